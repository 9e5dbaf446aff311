// The port table of a Camera Link interface library (ten entries, one per
// opened port, interface handle = port + 256) and the record that every
// process loading the library shares, with the marks of the ports that some
// process has open.
#pragma once

#include "nyx_types.h"
#include "vq4_interface.h"

#include "os/mutex.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace nyx::cl {

constexpr int kPortCount = 10;
constexpr uintptr_t kHandleBase = 256;

// serialRef of a port whose serial channel is not open.
inline void* const kNoSerialRef = reinterpret_cast<void*>(~uintptr_t{0});

// Driver-layer codes of the Camera Link driver device.
enum : DWORD {
    CL_ERR_NOCAMERA = 0x80332001u,
    CL_ERR_WRONGSYSTEM = 0x80332005u,
    CL_ERR_NODRIVER = 0x80332006u,
    CL_ERR_IOFAILURE = 0x80332007u,
    CL_ERR_CHECKSUM = 0x80332008u,
    CL_ERR_NOFREEENTRY = 0x8033200Bu,
    CL_ERR_DEVICEBUSY = 0x8033200Bu,  // the port is held by another process
    CL_ERR_DATAFAILURE = 0x8033200Cu,
    CL_ERR_NOFUNCTION = 0x8033200Du,
    CL_ERR_WRONGVALUE = 0xA0332001u,
    CL_ERR_INVALIDHANDLE = 0xA0332002u,
    CL_ERR_TIMEOUT = 0xA0332005u,
    CL_ERR_SERIALLIB = 0xA0330004u,
};

// Open flags beyond the port number.
enum : DWORD {
    OPEN_FLAG_DUAL_APPLET = 0x20,
};

struct DriverEntry {
    void* serialRef = kNoSerialRef;
    int openCount = 0;
    char configFileName[260] = {};
    std::atomic<DWORD> firmware{0};  // main processor (low 16 bits) and main FPGA (high 16 bits) versions
    DWORD camera_type = 0;
    std::atomic<DWORD> serialNumber{0};  // 0 until the camera has answered GET_CAMERA_TYPE
    DWORD open_flags = 0;
    HANDLE handle = nullptr;  // port + 256; null = free
    int port = -1;
    bool markedSibling = false;  // the open marked the other port of the board busy too
    std::shared_ptr<nyx::os::NamedMutex> hComMutex;
    std::atomic<DWORD> commandTimeout{200};
    std::atomic<DWORD> imageTimeout{3000};
    std::atomic<DWORD> threadTimeout{200};
    VQ4_CLTransferParam transfer{9600, 0, 0, 1, 0};
    DWORD lut_format = 0;
    BYTE description[153] = {};
    std::atomic<DWORD> cameraError{0};  // the last error reply of this port
    // The camera's metadata mode as its last metadata-mode reply on this port
    // said: mode in the low word, metadata bytes per image in the high word;
    // 0 after a failed exchange (the caller's view of the mode is cleared then too).
    std::atomic<DWORD> metadata{0};

    void reset();
    DWORD id() const { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(handle)); }
};

// The metadata lines behind each image `width` pixels wide under a
// DriverEntry::metadata value: ceil(bytes / width) and at least 1 with the mode
// on, 0 with it off.
inline DWORD metadataLineCount(DWORD metadata, DWORD width)
{
    if ((metadata & 1u) == 0 || width == 0) return 0;
    const DWORD lines = ((metadata >> 16) + width - 1) / width;
    return lines == 0 ? 1 : lines;
}

// The process-local table; `crisec` guards lookups, allocation and release.
struct DriverList {
    std::recursive_mutex crisec;  // driver_entry_crisec
    DriverEntry entries[kPortCount];

    DriverEntry* find(HANDLE h);  // caller holds crisec
    int findPort(int port);        // caller holds crisec; index or -1
    void resetAll();
};

DriverList& driverlist();
// At detach, after every entry is closed.
void destroyDriverlist();

inline HANDLE handleForPort(int port)
{
    return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(port) + kHandleBase);
}

// ---- shared information ---------------------------------------------------

#pragma pack(push, 4)
// The record every process loading the library maps (820 bytes), followed by
// the owner of each port mark, so that a mark whose process has ended can be
// taken over.
struct NYXCLCommonInfo {
    DWORD DWDllOpened;
    DWORD reserved;
    BYTE driver_opened[kPortCount];
    char logPath[260];
    char paramPath[260];
    char dataFolder[260];
    char reserved2[22];
};
struct PortOwner {
    DWORD pid;
    DWORD reserved;
    uint64_t startTime;  // the process's start time, so a reused pid is not taken for the owner
};
struct NYXCLSharedRecord {
    NYXCLCommonInfo info;
    PortOwner owner[kPortCount];
};
#pragma pack(pop)
static_assert(sizeof(NYXCLCommonInfo) == 820);
static_assert(offsetof(NYXCLCommonInfo, driver_opened) == 8);
static_assert(offsetof(NYXCLCommonInfo, logPath) == 18);
static_assert(offsetof(NYXCLCommonInfo, paramPath) == 278);
static_assert(offsetof(NYXCLCommonInfo, dataFolder) == 538);
static_assert(offsetof(NYXCLSharedRecord, owner) == 820);

// Start time of a process (clock ticks since boot), 0 when it does not exist.
uint64_t processStartTime(DWORD pid);

// Port marks: set records this process as the owner; busy is true while a
// live process other than a dead owner holds the mark. A mark whose owner has
// ended is cleared (staleOwner returns its pid).
void markPort(NYXCLSharedRecord& rec, int port);
void clearPortMark(NYXCLSharedRecord& rec, int port);
bool portMarked(NYXCLSharedRecord& rec, int port, DWORD* staleOwner);

}  // namespace nyx::cl
