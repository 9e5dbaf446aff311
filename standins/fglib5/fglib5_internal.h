// Inside the grabber runtime stand-in: handles, channels, memory and applet
// models. One process-wide lock guards all of it; the channels' frame threads
// take it only to hand a finished frame over.
#pragma once

#include "fglib5.h"

#include "sim/camera.h"
#include "sim/grabber_link.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace nyx::fg {

enum class AppletKind { DualArea16, Line, FullArea8, LineSort, GlobalShutter };

struct AppletInfo {
    const char* name;
    AppletKind kind;
    int channels;      // DMA channels (ports of the board it serves)
    int appletId;
    bool maker;        // the camera maker's applet: only from a file that exists
};

// Runtime-owned frame memory: whole pages, committed when allocated (as a
// driver pins its DMA memory), so no frame waits on a page fault.
class PageBlock {
public:
    PageBlock() = default;
    PageBlock(const PageBlock&) = delete;
    PageBlock& operator=(const PageBlock&) = delete;
    ~PageBlock();
    bool allocate(size_t bytes);
    uint8_t* get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    uint8_t* p_ = nullptr;
    size_t bytes_ = 0;
};

struct Memory {
    Fg_Struct* fg = nullptr;
    bool head = false;                   // buffers added by the caller
    int dma = -1;                        // Fg_AllocMem memory: its channel
    std::vector<uint8_t*> buffers;       // by index; null = none
    std::vector<size_t> sizes;
    PageBlock block;                     // runtime-owned memory
};

struct Channel {
    std::map<int, double> params;
    Memory* plain = nullptr;             // Fg_AllocMem memory
    // acquisition
    bool running = false;
    bool stopRequested = false;
    bool writing = false;                // a frame is being written into a buffer
    uint64_t stopGeneration = 0;
    Memory* mem = nullptr;
    int mode = ACQ_STANDARD;
    int64_t limit = -1;
    std::thread thread;
    int64_t picture = 0;                 // last picture that arrived
    int64_t handedOut = 0;               // last picture that a get-image call returned
    int64_t grabbed = 0, lost = 0, blockLost = 0;
    std::vector<int64_t> slotPicture;
    std::vector<bool> blocked;
    std::vector<size_t> slotLength;
    std::vector<uint32_t> slotTag;
    int64_t lossAtStatus = 0;            // lost frames when the DMA status was last read
    uint64_t armedNs = 0;                // camera time the engine was armed: frames from then on are taken
    bool engineReady = false;            // the DMA thread is armed (the start call waits for it)
    std::condition_variable cv;
};

// The DMA status word (FG_CAMSTATUS_EXTENDED) of a channel: bits 6-7 the
// fill level of its ring (frames waiting for the reader: >25 %, >50 %,
// >75 %), bit 5 an overflow (a frame was lost since the last read).
int dmaStatusOf(Channel& c);

}  // namespace nyx::fg

namespace nyx::fg {
extern std::mutex g_lock;  // every handle, channel and memory
bool validHandle(Fg_Struct* fg);
// Records the error for the handle (when valid) and the runtime; returns code.
int setError(Fg_Struct* fg, int code, const char* text);
// From 5.1.4 a stop ends a get-image call that waits.
bool fastStop();
std::shared_ptr<nyx::sim::Camera> channelCamera(const Fg_Struct* fg, unsigned dma);
void forgetHandle(Fg_Struct* fg);
}  // namespace nyx::fg

struct Fg_Struct {
    unsigned boardIndex = 0;
    unsigned boardNumber = 0;
    const nyx::fg::AppletInfo* applet = nullptr;
    std::string file;                    // as loaded
    uint32_t hapVersion = 0;
    nyx::fg::Channel ch[2];
    std::set<nyx::fg::Memory*> mems;
    std::map<int, std::vector<int64_t>> named;
    std::map<int, std::string> lookedUp;  // applet parameter ids handed out, with their names
    int lastError = 0;
    std::string lastText;
};
