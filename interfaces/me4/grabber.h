// The grabber side of vq4_cl_me4: one microEnable IV grabber per opened
// port, bound through the grabber runtime (fglib5). The state lives beside
// the port's entry of the port table (same index), so the table shared with
// the NI library keeps only what both libraries use.
#pragma once

#include "cl_port.h"
#include "gs_data.h"

#include "fglib5.h"
#include "nyx_types.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace nyx::me4 {

class Converters;

// Results of the grabber side beyond the common driver codes.
enum : DWORD {
    ME4_ERR_FORMAT_LUT = 0x80332026u,      // look-up-table format the grabber cannot take
    ME4_ERR_FORMAT = 0x80332027u,          // transfer format the grabber cannot take
    ME4_ERR_ACQUIRE = 0x80332020u,         // acquisition start or stop failed
    ME4_ERR_CAMERA_FORMAT = 0x80331020u,   // the camera cannot send the format
    ME4_ERR_ALLOCATED = 0x8033300Bu,       // frame buffers already allocated
    ME4_ERR_MEMORY = 0xA0332003u,          // runtime memory allocation or release failed
    ME4_ERR_WRONG_STATUS = 0xA0330001u,    // unblock in the non-blocking mode
};

// Grabber bits of open_flags.
enum : DWORD {
    GRAB_AREA_APPLET = 0x0001,
    GRAB_LINE_APPLET = 0x0002,
    GRAB_SINGLE_LINE = 0x0010,
    GRAB_DUAL_APPLET = 0x0020,
    GRAB_APPLET_SELECT = 0x0F00,
    GRAB_CONFIG_NAME = 0x4000,
};

// Applet kinds (hap_type).
enum : DWORD { HAP_STANDARD = 0, HAP_LINE_SORT = 3, HAP_GLOBAL_SHUTTER = 4 };

// Buffer management (buf_manager_flag) and Start_Aquire flags.
enum : DWORD {
    BUF_FREE_AT_STOP = 0x1,
    BUF_EXTERNAL = 0x2,  // NYX_VQ4_CL_EXTERNAL_BUFFER
    BUF_INTERNAL = 0x4,  // NYX_VQ4_CL_INTERNAL_BUFFER
    BUF_HEAD_ONLY = 0x8,
    BUF_NO_HEAD = 0x20,  // NYX_VQ4_CL_NO_BUFFER_HEAD
    ACQ_FLAG_UNLIMITED = 0x1,
    ACQ_FLAG_NON_BLOCKING = 0x2,  // NYX_VQ4_CL_NON_BLOCKING_BUFFER
    ACQ_FLAG_BLOCKING = 0x4,      // NYX_VQ4_CL_BLOCKING_BUFFER
    ACQ_RUNNING = 0x10,
};

// Camera types with their own handling.
constexpr DWORD kCameraGlobalShutter = 0x1310;

struct GrabberState {
    Fg_Struct* fg = nullptr;  // shared with the sibling entry for a dual applet
    DWORD dma_port = 0;
    int board_index = -1;

    // frame buffers
    Fg_Mem* memHead = nullptr;
    Fg_Mem* memBlock = nullptr;
    std::vector<void*> ownBuffers;  // buffers the library allocated itself
    bool ownTable = false;
    size_t framebufferSize = 0;
    // Bytes of one frame of the grabber memory the acquisition reads from
    // (0 until memory is allocated): the most an image may fill.
    uint64_t frameBytes = 0;
    // The bytes of the current image that lie inside its frame.
    size_t imageBytesInFrame() const
    {
        return static_cast<size_t>(frameBytes != 0 && frameBytes < act_dmalength ? frameBytes : act_dmalength);
    }
    int buffer_count = 0;
    DWORD buf_manager_flag = 0;
    DWORD aquire_status_flag = 0;
    int aquire_status = 0;  // 1 standard (ring), 2 blocking

    // applet and image size
    DWORD reopen_pending = 0;
    DWORD hap_type = HAP_STANDARD;
    int32_t hap_version = 0;
    DWORD act_width = 0, act_height = 0, act_dmalength = 0;
    DWORD lut_bits = 0;
    DWORD line_width = 0;
    DWORD bitAlignment = 0;  // 0 MSB, 1 LSB as the camera reports
    // The error with which the grabber refused the last size it was given
    // (0 once a size is accepted). The grabber then still holds the former
    // size while the camera sends the new one: no image is handed out, every
    // buffer ends with this error until a size is accepted. Set and read
    // under geometryLock.
    DWORD size_refused = 0;
    DWORD fg_wait_seconds = 0;
    std::vector<uint8_t> linebuf;

    // camera modes read after every arm
    WORD double_mode = 0;
    WORD timestamp_mode = 0;
    DWORD pixelrate = 0;
    DWORD swroiFlags = 0;  // time-stamp bits 0x10 / 0x20 of the software ROI
    WORD gsRoi[4] = {};    // x0, x1, y0, y1 of the global-shutter region, 0-based

    DWORD action_flag = 0;  // global-shutter action and state bits
    GsCorrection gs;        // global-shutter correction data (files named by the camera's serial number)
    std::vector<uint16_t> global_buf_camsize;  // global-shutter frame buffer

    std::shared_ptr<Converters> converters;  // made by the grabber open
};

// The grabber state of an entry of the port table.
GrabberState& grabberOf(const nyx::cl::DriverEntry& e);
// The image geometry of a port's grabber state (act_width, act_height,
// act_dmalength, line_width, linebuf) against the acquisition thread's check
// and copy of an image: a size, software-ROI or format change sets it under
// this lock while the thread may be filling a buffer. Taken before the
// queue's lock and the global-shutter lock, never after them.
std::mutex& geometryLock(const nyx::cl::DriverEntry& e);
// Ends the per-port grabber states; the library's last step at detach.
void freeGrabberStates();
// Clears the state of an entry that is being filled or released (no runtime calls).
void resetGrabberState(const nyx::cl::DriverEntry& e);
// The entry of a handle (under the table lock for the lookup only); null when none.
nyx::cl::DriverEntry* findEntry(HANDLE h);

// ---- grabber set-up --------------------------------------------------------
DWORD open_grabber(HANDLE h);
DWORD close_grabber(HANDLE h);
DWORD init_grabber(nyx::cl::DriverEntry& e);
// The runtime's last error of fg (of the runtime when null) as an error line.
void log_fg_error(Fg_Struct* fg, DWORD id);
// Runtime version as major, minor, patch ({0,0,0} when unreadable).
struct RuntimeVersion {
    int major = 0, minor = 0, patch = 0;
};
RuntimeVersion runtimeVersion();

// ---- formats and image size ------------------------------------------------
DWORD set_grabber_par(nyx::cl::DriverEntry& e, DWORD format);
DWORD set_actual_size(nyx::cl::DriverEntry& e, DWORD w, DWORD h);
DWORD get_actual_size(nyx::cl::DriverEntry& e, DWORD* w, DWORD* h, DWORD* depth);
DWORD grabber_format_support(nyx::cl::DriverEntry& e, DWORD code);
DWORD setlut(nyx::cl::DriverEntry& e, DWORD format);
// Run by Control_Command after a successful ARM_CAMERA (command mutex held).
DWORD grabber_post_arm(HANDLE h);
DWORD Send_Get_Double_Image_Mode(HANDLE h, WORD& out);
DWORD Send_Get_Timestamp_Mode(HANDLE h, WORD& out);
bool isFullFormat(DWORD code);
bool isPacked12(DWORD code);
// Bytes of the line buffer for the entry: 4 x the widest line it may see.
size_t lineBufferBytes(const nyx::cl::DriverEntry& e, DWORD width);

// ---- sCMOS applet sizes (the applets' own named parameters) ----------------
DWORD set_sccmos_size(nyx::cl::DriverEntry& e, DWORD w, DWORD h);
DWORD set_actual_size_global_shutter(nyx::cl::DriverEntry& e, DWORD w, DWORD h);
DWORD Send_Get_Noisefilter_Mode(nyx::cl::DriverEntry& e);
DWORD set_applet_timestamp(nyx::cl::DriverEntry& e);
// Line offset of image row L in the region table of the line-sort applet
// (readout orders 1 to 4).
DWORD regionLineOffset(unsigned order, DWORD row, DWORD height);

// ---- transfer parameters -----------------------------------------------------
DWORD set_cl_config(HANDLE h, const VQ4_CLTransferParam& rec);

// ---- frame buffers (the exports' bodies, also used inside the library) ----
DWORD free_framebuffer(HANDLE h, void** buffers);
DWORD allocate_framebuffer(HANDLE h, int count, void** buffers);
DWORD stop_aquire(HANDLE h);

// ---- telegrams ---------------------------------------------------------------
// Sends a telegram of `size` bytes (code and size word filled in here) and
// reads a reply of replySize bytes.
DWORD sendTelegram(HANDLE h, WORD code, BYTE* tel, DWORD size, BYTE* reply, DWORD replySize);
inline WORD getWord(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }
inline DWORD getDword(const BYTE* p)
{
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
           (static_cast<DWORD>(p[3]) << 24);
}
inline void putWord(BYTE* p, WORD v)
{
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
}
inline void putDword(BYTE* p, DWORD v)
{
    putWord(p, static_cast<WORD>(v));
    putWord(p + 2, static_cast<WORD>(v >> 16));
}

}  // namespace nyx::me4
