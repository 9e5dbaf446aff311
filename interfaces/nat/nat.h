// vq4_cl_nat inside: the IMAQ side of a port (session, frame buffers, image
// queue and acquisition thread), kept beside the shared port table entry of
// the same index, and the functions the library's parts call on each other.
#pragma once

#include "cl_port.h"

#include "imaq.h"
#include "nyx_types.h"

#include "os/event.h"
#include "os/mutex.h"
#include "os/thread.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace nyx::nat {

// Result codes beyond the shared ones.
enum : DWORD {
    NAT_ERR_FORMAT = 0x80332027u,
    NAT_ERR_NOBUFFER = 0x80332020u,
    NAT_ERR_CANCELLED = 0x80332010u,
    NAT_ERR_QUEUED = 0x80332033u,
    NAT_ERR_ALLOCATED = 0x8033300Bu,
    NAT_ERR_SETUP = 0xA0332003u,
};

// buf_manager_flag
enum : DWORD {
    BUF_QUEUE_ALLOCATED = 0x1,
    NYX_VQ4_CL_EXTERNAL_BUFFER = 0x2,
    NYX_VQ4_CL_INTERNAL_BUFFER = 0x4,
    BUF_LIST_ONLY = 0x8,
    NYX_VQ4_CL_NO_BUFFER_HEAD = 0x20,
};

// aquire_status_flag
enum : DWORD {
    AQ_RUNNING = 0x10,
    AQ_CANCEL = 0x80,
};

// synch bits of a queued buffer
enum : DWORD {
    SYNCH_SENT = 0x10,
    SYNCH_CANCELLED = 0x20,
};

constexpr int kQueueMax = 32;

// One queued caller buffer. `keep` holds whatever the status word and the
// event live in, so the thread never writes into memory that has gone.
struct BufferEntry {
    std::shared_ptr<nyx::os::Event> AppEvent;  // null = free
    DWORD bufcount = 0;
    DWORD segment = 0;
    DWORD start = 0;
    DWORD end = 0;
    DWORD synch = 0;
    void* buffer = nullptr;
    DWORD len = 0;
    DWORD* status = nullptr;
    std::shared_ptr<void> keep;
};

struct NatEntry {
    // IMAQ set-up
    INTERFACE_ID iid = 0;
    SESSION_ID sid = 0;
    BUFLIST_ID bid = 0;
    uint32_t maxClock = 0;
    uint32_t ramSize = 0;
    uint32_t interfaceType = 0;
    WORD bitAlignment = 0xFFFF;
    DWORD softShift = 0;
    DWORD act_width = 0, act_height = 0, act_dmalength = 0;
    // The error with which the session refused the last window it was given
    // (0 once a window is accepted). The session may then hold part of the
    // refused window: no image is handed out, every queued buffer ends with
    // this error until a window is accepted. Under geometry_crisec.
    DWORD size_refused = 0;
    // frame buffers
    std::vector<void*> ownTable;  // own frame-buffer table; empty when the caller supplied the buffers
    bool ownBuffersCreated = false;  // the library created the list buffers with imgCreateBuffer
    uint64_t frameBufferSize = 0;
    DWORD buffer_count = 0;
    DWORD buf_manager_flag = 0;
    std::atomic<DWORD> aquire_status_flag{0};
    DWORD last_picnr = 0;
    std::atomic<DWORD> first_image{0};
    // image queue
    std::recursive_mutex buffer_entry_crisec;
    std::vector<BufferEntry> bufferentries;
    DWORD set_count = 0;
    std::unique_ptr<nyx::os::Event> NewBufferEvent, Cancel_Event, CancelWaitEvent, ImageReadyEvent;
    std::unique_ptr<nyx::os::Thread> thread;
    std::atomic<int> threadRun{0};
    std::shared_ptr<nyx::os::NamedMutex> cancelMutex;
    // The image geometry (act_width, act_height, act_dmalength, the frame
    // buffers and their size, the software shift) against the thread's copy
    // of a ring buffer: a size or format change sets it under this lock
    // while the thread may hold a buffer. Recursive: a format change sets the
    // size too. Taken before buffer_entry_crisec, never after it.
    std::recursive_mutex geometry_crisec;

    void reset();
};

// The IMAQ side of the port table entry e.
NatEntry& natOf(const nyx::cl::DriverEntry& e);
// At detach, after every port is closed; kept for good once a thread did not end.
void destroyNatTable();
void keepNatTable();
// The entry of a handle with its IMAQ side, looked up under driver_entry_crisec.
struct Found {
    nyx::cl::DriverEntry* e = nullptr;
    NatEntry* n = nullptr;
    explicit operator bool() const { return e != nullptr; }
};
Found findEntry(HANDLE h);

// The IMAQ error report.
void imaqError(DWORD id, IMG_ERR status);

// Grabber set-up.
DWORD open_grabber(HANDLE h);
DWORD set_grabber_par(HANDLE h, DWORD format);
DWORD grabber_format_support(HANDLE h, DWORD format);
DWORD setlut(HANDLE h, DWORD format);
DWORD set_actual_size(HANDLE h, DWORD width, DWORD height);
DWORD close_grabber(HANDLE h);
// Frame-buffer size from the session, 0x8033200C when a read fails.
DWORD get_actual_size(DWORD id, const NatEntry& n, uint64_t& bytes);
// Frame buffers for an image of `imageBytes` under the parameter file's budget.
DWORD frameBufferCount(DWORD cameraType, uint64_t imageBytes);

// Frame-buffer interface, on the entry (the exports look up and call these).
DWORD allocateFramebuffer(DWORD id, NatEntry& n, DWORD count, void** buffers);
DWORD freeFramebuffer(DWORD id, NatEntry& n, void** buffers);
DWORD startAquire(DWORD id, NatEntry& n);
DWORD stopAquire(DWORD id, NatEntry& n);

// Image queue.
DWORD cancelImages(nyx::cl::DriverEntry& e, NatEntry& n);
void driver_thread(nyx::cl::DriverEntry* e, NatEntry* n);

}  // namespace nyx::nat
