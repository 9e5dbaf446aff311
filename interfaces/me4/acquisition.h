// The image path of vq4_cl_me4 beside the grabber set-up: the queue of caller
// buffers of a port, its acquisition thread, the synchronous reads, and the
// steps of the open and close that make and end them (including the first
// start of a camera that has just been powered up). The state lives beside
// the port's entry of the port table (same index), as the grabber's does.
#pragma once

#include "cl_port.h"

#include "nyx_types.h"
#include "vq4_interface.h"

#include "os/event.h"
#include "os/mutex.h"
#include "os/thread.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace nyx::me4 {

// Results of the image path.
enum : DWORD {
    ME4_ERR_CANCELLED = 0x80332010u,   // the buffer was withdrawn
    ME4_ERR_LOST = 0x80332018u,        // images were lost (only when asked for)
    ME4_ERR_NOBUFFER = 0x80332020u,    // no free queue entry, or acquisition start/wait/stop failed
    ME4_ERR_SHORT = 0x80332028u,       // the grabber received a short (or long) image
    ME4_STATUS_QUEUED = 0x80332033u,   // status word while the buffer waits
    ME4_ERR_CONNECTION = 0x80332009u,  // no camera on the grabber
};

// synch bits of a queued buffer
enum : DWORD {
    SYNCH_REQUEST = 0x01,
    SYNCH_REQUESTED = 0x10,
    SYNCH_CANCEL = 0x20,  // NYX_VQ4_CL_SYNCH_CANCEL
};

// State bits of the image path (the queue's view of aquire_status_flag).
enum : DWORD {
    AQ_RUNNING = 0x10,
    AQ_STOP_PENDING = 0x80,  // NYX_VQ4_CL_STOP_PENDING
};

// Waits of the queue for the thread's start of an acquisition: 4 x the
// largest of MAXBUF_ROLLING, MAXBUF_GLOBAL and MAXBUF_DRIVER.
constexpr DWORD kMaxBufDefault = 512;

// One queued caller buffer. `keep` holds whatever the status word and the
// event live in for reads of the library itself, so the thread never writes
// into memory that has gone.
struct BufferEntry {
    std::shared_ptr<nyx::os::Event> AppEvent;  // null = free
    uint64_t bufcount = 0;
    DWORD segment = 0;
    DWORD start = 0;
    DWORD end = 0;
    DWORD synch = 0;
    void* buffer = nullptr;
    DWORD len = 0;
    DWORD* status = nullptr;
    std::shared_ptr<void> keep;
    // The caller queued its buffer again (its event and status word) while
    // this older entry was still here: its end no longer reaches the caller.
    bool detached = false;
};

struct AcqState {
    std::mutex buffer_entry_crisec;
    // The grabber's frame memory and acquisition state (memory handles,
    // buffer count, buffer and acquisition flags): the thread allocates,
    // starts, stops and frees under it, and a cancel's immediate stop reads
    // the memory handle under it.
    std::mutex grabber_crisec;
    bool queueMade = false;  // buffer_entry_crisec is in use (grabber opens only)
    std::vector<BufferEntry> bufferentries;
    DWORD set_count = 0;
    DWORD completed = 0;

    std::unique_ptr<nyx::os::Event> ImageReadyEvent, Cancel_Event, CancelWaitEvent, NewBufferEvent;
    std::shared_ptr<nyx::os::NamedMutex> CancelMutex;
    std::unique_ptr<nyx::os::Thread> thread;
    std::atomic<int> threadRun{0};
    std::atomic<DWORD> flags{0};  // AQ_RUNNING, AQ_STOP_PENDING
    std::atomic<int> last_picnr{0};

    // software ROI (guarded by buffer_entry_crisec against the thread)
    VQ4_SoftROIStruct swroi{};
    int swroi_active = 0;

    // the transfer record a freshly powered camera gets
    VQ4_CLTransferParam prepared{};
};

AcqState& acqOf(const nyx::cl::DriverEntry& e);
// Ends the per-port acquisition states; the library's last step at detach.
void freeAcqStates();

// Copies the status word, then sets the event (the event is the caller's
// sign that the word holds its final value).
void storeStatus(DWORD* status, DWORD value);
// Whether a withdrawn recorded image was asked for and has not arrived yet
// (queue lock held): stopping the grabber now would leave it to the next
// acquisition, which would take it for its own first image.
bool recordedImageOnItsWay(const AcqState& a);

// ---- queue -------------------------------------------------------------------
DWORD queue_buffer(nyx::cl::DriverEntry& e, std::shared_ptr<nyx::os::Event> ev, DWORD segment, DWORD start, DWORD end,
                   DWORD synch, void* buffer, DWORD len, DWORD* status, std::shared_ptr<void> keep);
DWORD cancel_images(nyx::cl::DriverEntry& e);
// Bytes one queued image needs (act_dmalength, the 16-bit image, or the ROI).
uint64_t requiredImageBytes(nyx::cl::DriverEntry& e);

// ---- thread -------------------------------------------------------------------
void driver_thread(nyx::cl::DriverEntry* e);

// ---- open and close -------------------------------------------------------------
// Open steps 11 to 15: the prepared transfer record (from the scanned baud
// rate), the buffer entries, events, cancel mutex and the acquisition thread.
DWORD open_image_path(nyx::cl::DriverEntry& e, DWORD scannedBaud, const std::string& paramPath);
// Open steps 17 and 18: global-shutter actions and, for a camera in its
// default state, the first-start sequence. 0 or 0x80332001.
DWORD open_first_start(nyx::cl::DriverEntry& e);
// Close step 4: cancel what is queued and end the thread (without the port
// table's lock, which the thread's grabber calls take). 0 or 0xA0000005.
DWORD stop_image_thread(nyx::cl::DriverEntry& e);
// Close step 5 and the failure path of the open: events, cancel mutex, thread
// handle and buffer entries.
void release_image_path(nyx::cl::DriverEntry& e);

}  // namespace nyx::me4
