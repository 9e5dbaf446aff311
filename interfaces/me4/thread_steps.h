// Steps the three acquisition threads of vq4_cl_me4 (driver_thread,
// rolling_thread, global_thread) take alike: the frame memory and start of an
// acquisition, the oldest queued buffer, the length check of a grabber image,
// the end of a buffer and the stop on a cancel. `who` is the thread's log
// prefix ("driver_thread:", ...); what the threads log differently comes in
// as parameters, so each keeps its own lines.
#pragma once

#include "acquisition.h"
#include "grabber.h"

#include "cl_log.h"
#include "cl_port.h"
#include "os/event.h"
#include "os/clock.h"

#include "nyx_types.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace nyx::me4 {

// Milliseconds since a performance-counter reading.
double msSince(LONGLONG then);
// Whether the log takes lines of the level: a per-image line whose values
// cost a lock or a runtime call is skipped whole when it does not.
bool logWanted(DWORD level);
// Buffers queued (read under the queue's lock).
int pendingCount(AcqState& a);
// The queue's AQ_RUNNING follows the grabber's ACQ_RUNNING.
void syncRunning(AcqState& a, const GrabberState& g);
// Stops the acquisition under the grabber lock.
DWORD stopAcquisition(nyx::cl::DriverEntry& e, AcqState& a, GrabberState& g);

// Index of the queued entry of a buffer count, or -1 (queue lock held).
int findEntry(const AcqState& a, uint64_t bufcount);
// Ends the entry of a finished buffer with `code`: the caller's status word
// and event (signalBuffer) under the queue's lock, so a caller that queues
// the buffer again meanwhile never sees this end for its new request; then
// frees it. Returns whether it was withdrawn meanwhile and the set count left.
bool finishEntry(AcqState& a, uint64_t bufcount, DWORD& left, DWORD id, const char* who, DWORD code);
// After a thread's wait for image `num`: 0 when the entry it took at `idx` is
// still the caller's request for buffer count `bufcount` (not ended, not
// removed and not withdrawn by a new request of the same buffer), else
// ME4_ERR_CANCELLED, logged. The caller of an entry that is not may have
// released the memory: the image is not copied into it.
DWORD stillQueuedFor(AcqState& a, int idx, uint64_t bufcount, DWORD id, const char* who, frameindex_t num);
// The caller learns the status word first, then its event is set (unless
// only valid images get an event).
void signalBuffer(DWORD id, const char* who, const std::shared_ptr<nyx::os::Event>& ev, DWORD* status, DWORD code);

// The oldest queued buffer, copied out under the queue's lock.
struct QueuedBuffer {
    int idx = -1;
    uint64_t bufcount = 0;
    std::shared_ptr<nyx::os::Event> ev;
    DWORD* status = nullptr;
    void* buffer = nullptr;
    DWORD len = 0;
    std::shared_ptr<void> keep;
};
// false (after logging `noneText` at `noneLevel`) when nothing is queued.
bool takeOldestBuffer(AcqState& a, DWORD id, const char* who, DWORD noneLevel, const char* noneText, QueuedBuffer& out);

// How a thread sizes its frame memory at the start of an acquisition.
struct StartPlan {
    std::function<int()> firstCount;  // called under the grabber lock, without memory only
    int retryCount;                   // after a failed allocation
    int retryLogged;                  // the "try %d" of the log line
    const char* startedFormat;        // with the buffer count, after a started acquisition
};
// Allocates the frame memory (when there is none), starts the acquisition
// and sets the thread priority, all under the grabber lock; then resets the
// picture count, sets ImageReadyEvent and returns whether it started.
bool startAcquisition(nyx::cl::DriverEntry& e, AcqState& a, GrabberState& g, DWORD id, const char* who,
                      int threadPriority, const StartPlan& plan, LONGLONG& lastCall);

// 0, or ME4_ERR_SHORT when the grabber received fewer or more bytes than an
// image has; the length is logged at `okLevel` when it fits. While the last
// size given to the grabber stands refused, no image fits: the refusal's
// error (geometryLock held).
DWORD checkTransferLength(GrabberState& g, DWORD id, const char* who, Fg_Mem* mem, frameindex_t num, DWORD len,
                          DWORD okLevel);

// Back to normal thread priority; `prefixedError` puts `who` before the
// failure line too.
void setNormalPriority(DWORD id, DWORD level, const char* who, const char* what, bool prefixedError);

// The log lines of a cancel that differ between the threads.
struct CancelTexts {
    DWORD level;               // of the thread's own lines
    const char* callText;      // before the stop
    bool prefixedPriorityError;
};
// Cancel_Event: with nothing queued any more the acquisition stops, the
// thread waits the idle time again and CancelWaitEvent tells the cancel.
void cancelAcquisition(nyx::cl::DriverEntry& e, AcqState& a, GrabberState& g, DWORD id, const char* who,
                       const CancelTexts& texts, DWORD& timeout, DWORD idleWait);

// The wait loop all three acquisition threads run: a cancel, a new buffer
// (served unless the thread is closing), the idle time-out, or a failed wait
// (logged by the thread in its own words, then a short pause). `t` provides
// id, onCancel(timeout), serve() and onTimeout(timeout).
template <class Thread, class LogWaitFailed>
void runWaitLoop(nyx::cl::DriverEntry& entry, AcqState& a, Thread& t, DWORD idleWait, const char* closingText,
                 LogWaitFailed logWaitFailed)
{
    DWORD timeout = idleWait;
    while (a.threadRun.load() == 1) {
        nyx::os::Event* list[2] = {a.Cancel_Event.get(), a.NewBufferEvent.get()};
        const DWORD w = nyx::os::waitAny(list, 2, timeout);
        if (w == WAIT_OBJECT_0) {
            t.onCancel(timeout);
        } else if (w == WAIT_OBJECT_0 + 1) {
            if (a.threadRun.load() != 1) {
                nyx::cl::log_line(nyx::cl::LOG_IMAGE, t.id, "%s", closingText);
                break;
            }
            timeout = entry.threadTimeout.load();
            a.NewBufferEvent->reset();
            t.serve();
        } else if (w == WAIT_TIMEOUT) {
            t.onTimeout(timeout);
        } else {
            logWaitFailed();
            nyx::os::sleepMs(20);
        }
    }
}

}  // namespace nyx::me4
