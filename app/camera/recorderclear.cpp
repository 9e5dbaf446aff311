#include "camera/recorderclear.h"

#include "os/event.h"
#include "os/thread.h"
#include "os/wintypes.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

namespace {

// Rounds of waiting for a thread's done event. The clear is waited for to its
// end: a ring still being zeroed must not be recorded into or freed.
constexpr DWORD kDoneWaitMs = 20000;

enum : std::int32_t { PartFirstHalf = 0, PartSecondHalf = 1, PartAll = 2 };

struct ClearThreadBlock {
    std::atomic<bool> bRun{false};
    std::unique_ptr<nyx::os::Event> hStart;
    std::unique_ptr<nyx::os::Event> hDone;
    // Written before hStart is set, read by the thread after it woke.
    std::int32_t iPart = PartAll;
    ImageRecord* pImages = nullptr;
    std::uint32_t iEntries = 0;
    std::size_t iImageBytes = 0;
    std::unique_ptr<nyx::os::Thread> thread;
};

// Never destroyed: a thread may outlive static destruction at exit.
ClearThreadBlock* blocks() {
    static ClearThreadBlock* b = new ClearThreadBlock[2];
    return b;
}

void zeroRange(const ClearThreadBlock& b) {
    std::uint32_t first = 0, end = b.iEntries;
    if (b.iPart == PartFirstHalf) end = b.iEntries / 2;
    if (b.iPart == PartSecondHalf) first = b.iEntries / 2;
    for (std::uint32_t i = first; i < end; ++i)
        if (b.pImages[i].pixels) std::memset(b.pImages[i].pixels, 0, b.iImageBytes);
}

void clearLoop(ClearThreadBlock* b) {
    while (b->bRun.load()) {
        b->hStart->wait(INFINITE);
        if (b->bRun.load()) zeroRange(*b);
        b->hStart->reset();
        b->hDone->set();
    }
}

void startThread(ClearThreadBlock& b) {
    b.hStart = std::make_unique<nyx::os::Event>(true, false);
    b.hDone = std::make_unique<nyx::os::Event>(true, false);
    b.bRun.store(true);
    b.thread = std::make_unique<nyx::os::Thread>();
    if (!b.thread->start([pb = &b] { clearLoop(pb); })) {
        b.thread.reset();
        b.bRun.store(false);
        return;
    }
    // best effort: raising the priority needs privileges; ideal processors are not set
    b.thread->setPriority(THREAD_PRIORITY_TIME_CRITICAL);
}

bool running(const ClearThreadBlock& b) { return b.thread != nullptr; }

}  // namespace

void ClearRecorderImages(ImageRecord* images, std::uint32_t entries, std::size_t imageBytes) {
    if (!images || !entries) return;
    ClearThreadBlock* b = blocks();
    for (int k = 0; k < 2; ++k) {
        b[k].pImages = images;
        b[k].iEntries = entries;
        b[k].iImageBytes = imageBytes;
    }
    if (!running(b[0]) || !running(b[1])) {
        if (std::thread::hardware_concurrency() >= 2) {
            b[0].iPart = PartFirstHalf;
            b[1].iPart = PartSecondHalf;
            if (!running(b[1])) startThread(b[1]);
        } else {
            b[0].iPart = PartAll;
        }
        if (!running(b[0])) startThread(b[0]);
    }
    // A thread that could not be started leaves its part to this thread.
    if (running(b[0]) != running(b[1]) && b[0].iPart != PartAll) {
        ClearThreadBlock& missing = running(b[0]) ? b[1] : b[0];
        zeroRange(missing);
    } else if (!running(b[0]) && !running(b[1])) {
        ClearThreadBlock all;
        all.pImages = images;
        all.iEntries = entries;
        all.iImageBytes = imageBytes;
        zeroRange(all);
    }
    for (int k = 0; k < 2; ++k)
        if (running(b[k])) b[k].hStart->set();
    for (int k = 0; k < 2; ++k) {
        if (!running(b[k])) continue;
        while (b[k].hDone->wait(kDoneWaitMs) != WAIT_OBJECT_0) {
        }
        b[k].hDone->reset();
    }
}

void EndRecorderClearThreads() {
    ClearThreadBlock* b = blocks();
    for (int k = 0; k < 2; ++k) {
        if (!running(b[k])) continue;
        b[k].bRun.store(false);
        b[k].hStart->set();
        b[k].thread->join(INFINITE);
        b[k].thread.reset();
        b[k].hStart.reset();
        b[k].hDone.reset();
        b[k].pImages = nullptr;
        b[k].iEntries = 0;
    }
}

int RecorderClearThreadCount() {
    const ClearThreadBlock* b = blocks();
    return int(running(b[0])) + int(running(b[1]));
}
