// The acquisition thread of a port: starts the grabber when the first buffer
// arrives, asks the camera for each image, takes the grabber's next image,
// checks it and copies (or sorts) it into the oldest queued buffer, writes the
// status word and only then sets the caller's event. The next queued image is
// requested before the current one is copied. A cancel, or a thread time-out
// with nothing queued, stops the acquisition again.
#include "acquisition.h"
#include "grabber.h"
#include "rs_thread.h"
#include "thread_steps.h"

#include "cl_channel.h"
#include "cl_log.h"
#include "cl_param.h"

#include "me4_sort.h"

#include "os/clock.h"

#include <algorithm>
#include <cstring>
#include <span>

using namespace nyx::cl;

extern "C" NYX_ErrorCode Start_Aquire(HANDLE hIface, int count, DWORD flags);

namespace nyx::me4 {

namespace {
// Time-out the wait loop starts with, and the one onCancel() and onTimeout() go back to once the
// grabber is stopped.
constexpr DWORD kIdleWait = 60000;
// In blocking mode the grabber does not reuse a frame until it is released, so a path in serve()
// that took an image has to release it with FG_UNBLOCK, even when the image is not copied.
constexpr int kStartFlags = ACQ_FLAG_UNLIMITED | ACQ_FLAG_BLOCKING;
}  // namespace

// ---- steps the acquisition threads share ------------------------------------------

double msSince(LONGLONG then)
{
    // A frequency that is not positive yields 0.0 instead of a division by zero. With 1000000
    // ticks per second, a difference of 2500 ticks gives 2.5 ms.
    const LONGLONG f = nyx::os::perfFrequency();
    return f > 0 ? static_cast<double>(nyx::os::perfCounter() - then) * 1000.0 / static_cast<double>(f) : 0.0;
}

// One matching bit in level is enough. Callers test this first where building the log arguments
// itself costs something, such as status reads from the runtime.
bool logWanted(DWORD level) { return (logSettings().log_bits & level) != 0; }

// The number can be out of date as soon as the lock is released, so it suits a log line but not a
// decision.
int pendingCount(AcqState& a)
{
    std::lock_guard lock(a.buffer_entry_crisec);
    return static_cast<int>(a.set_count);
}

// Takes AQ_RUNNING from the grabber's own status instead of from the result of a start or stop
// call. Only this one bit is touched, so a pending AQ_STOP_PENDING survives. The callers here hold
// grabber_crisec.
void syncRunning(AcqState& a, const GrabberState& g)
{
    if (g.aquire_status_flag & ACQ_RUNNING)
        a.flags |= AQ_RUNNING;
    else
        a.flags &= ~static_cast<DWORD>(AQ_RUNNING);
}

// Stop and flag update happen under one lock, so a start on this port cannot come between them. If
// the stop fails and the grabber still reports running, AQ_RUNNING stays set as well.
DWORD stopAcquisition(DriverEntry& e, AcqState& a, GrabberState& g)
{
    std::lock_guard lock(a.grabber_crisec);
    const DWORD err = stop_aquire(e.handle);
    syncRunning(a, g);
    return err;
}

// The caller holds buffer_entry_crisec, and the index is good only as long as it does. An entry
// without an AppEvent is a free slot and is skipped even if its count matches.
int findEntry(const AcqState& a, uint64_t bufcount)
{
    for (size_t k = 0; k < a.bufferentries.size(); ++k)
        if (a.bufferentries[k].AppEvent && a.bufferentries[k].bufcount == bufcount) return static_cast<int>(k);
    return -1;
}

// Ends one queued buffer: reports the status, frees the slot and lowers the count in one locked
// step. The entry is looked up by its count because its slot may have changed hands since the
// thread picked it. Returns whether a cancel was set on it; left is filled in even when the entry
// is gone.
bool finishEntry(AcqState& a, uint64_t bufcount, DWORD& left, DWORD id, const char* who, DWORD code)
{
    std::lock_guard lock(a.buffer_entry_crisec);
    bool cancelled = false;
    const int k = findEntry(a, bufcount);
    if (k >= 0) {
        BufferEntry& b = a.bufferentries[static_cast<size_t>(k)];
        cancelled = (b.synch & SYNCH_CANCEL) != 0;
        // The status word and event of a detached entry now serve the newer queueing of the same
        // buffer. Reporting here would announce that one as finished too early.
        if (b.detached)
            log_line(LOG_IMAGE, id, "%s buffer queued again meanwhile, status 0x%x not passed on", who, code);
        else
            signalBuffer(id, who, b.AppEvent, b.status, code);
        // The guard keeps the count from stepping below zero.
        if (a.set_count > 0) --a.set_count;
        ++a.completed;
        // Dropping the AppEvent reference is what marks the slot as free for findEntry() and
        // takeOldestBuffer(). It has to come after signalBuffer(), which still needs the event and
        // the status pointer.
        b = BufferEntry{};
    }
    left = a.set_count;
    return cancelled;
}

// Returns 0 when the slot still holds the same queueing, otherwise ME4_ERR_CANCELLED. The index
// alone proves nothing, because the slot may have been freed and filled again, so the count is
// compared too.
DWORD stillQueuedFor(AcqState& a, int idx, uint64_t bufcount, DWORD id, const char* who, frameindex_t num)
{
    {
        // The lock ends with this block, so the log line below is written without holding it.
        std::lock_guard lock(a.buffer_entry_crisec);
        if (idx >= 0 && static_cast<size_t>(idx) < a.bufferentries.size()) {
            const BufferEntry& b = a.bufferentries[static_cast<size_t>(idx)];
            if (b.AppEvent && b.bufcount == bufcount && !b.detached) return 0;
        }
    }
    log_line(LOG_ERROR, id, "%s buffer of count %d queued again or removed meanwhile, num %d not copied", who,
             static_cast<int>(bufcount), static_cast<int>(num));
    return ME4_ERR_CANCELLED;
}

// The status is stored before the event is set, so a caller woken by the event reads the final
// value.
void signalBuffer(DWORD id, const char* who, const std::shared_ptr<nyx::os::Event>& ev, DWORD* status, DWORD code)
{
    storeStatus(status, code);
    // In this mode a failed buffer gets its status word but no event. A caller that waits on the
    // event alone is not woken for it.
    if ((generalParams().general_bits & ONLY_VALID_IMA_EVENT) && code != 0) {
        log_line(LOG_IMAGE, id, "%s ONLY_VALID_IMA_EVENT status 0x%x no appevent", who, code);
        return;
    }
    if (ev) ev->set();
}

// Looks for an entry that is cancelled although its recorded image (start not 0) was already asked
// for. It takes no lock itself, so the caller has to hold buffer_entry_crisec.
bool recordedImageOnItsWay(const AcqState& a)
{
    for (const BufferEntry& b : a.bufferentries)
        if (b.AppEvent && b.start != 0 && (b.synch & SYNCH_CANCEL) && (b.synch & SYNCH_REQUESTED)) return true;
    return false;
}

// Oldest means the smallest nonzero bufcount, not the lowest slot: with counts 7, 5 and 0 in slots
// 0 to 2 the result is slot 1. The entry stays queued; its fields are copied to out so that they
// can be used after the lock is released. With nothing queued, out.idx is -1 and the result is
// false.
bool takeOldestBuffer(AcqState& a, DWORD id, const char* who, DWORD noneLevel, const char* noneText, QueuedBuffer& out)
{
    std::lock_guard lock(a.buffer_entry_crisec);
    int idx = -1;
    for (size_t k = 0; k < a.bufferentries.size(); ++k) {
        const BufferEntry& b = a.bufferentries[k];
        if (b.AppEvent && b.bufcount != 0 && (idx < 0 || b.bufcount < a.bufferentries[static_cast<size_t>(idx)].bufcount))
            idx = static_cast<int>(k);
    }
    log_line(LOG_PARAM, id, "%s bufent 0x%x set %d", who, static_cast<unsigned>(idx), static_cast<int>(a.set_count));
    out.idx = idx;
    if (idx < 0) {
        log_line(noneLevel, id, "%s %s", who, noneText);
        return false;
    }
    const BufferEntry& b = a.bufferentries[static_cast<size_t>(idx)];
    out.bufcount = b.bufcount;
    out.ev = b.AppEvent;
    out.status = b.status;
    out.buffer = b.buffer;
    out.len = b.len;
    out.keep = b.keep;
    return true;
}

// Makes sure there are frames, starts the grabber and then raises the thread priority, all under
// grabber_crisec. It must run on the acquisition thread, because the priority is set for the
// calling thread. A false result leaves the queued buffers as they are.
bool startAcquisition(DriverEntry& e, AcqState& a, GrabberState& g, DWORD id, const char* who, int threadPriority,
                      const StartPlan& plan, LONGLONG& lastCall)
{
    bool ok = true;
    std::unique_lock lock(a.grabber_crisec);
    // Frames that exist already are used as they are. BUF_FREE_AT_STOP is set here only for frames
    // allocated here, and the failure path below frees nothing without it.
    if (g.buffer_count == 0) {
        int count = plan.firstCount();
        DWORD err = allocate_framebuffer(e.handle, count, nullptr);
        if (err != 0) {
            log_line(LOG_ERROR, id, "%s allocation of %d buffer failed, try %d", who, count, plan.retryLogged);
            // The second and last attempt uses the plan's fallback count, which may be smaller
            // than the first one.
            count = plan.retryCount;
            err = allocate_framebuffer(e.handle, count, nullptr);
        }
        if (err != 0) {
            log_line(LOG_ERROR, id, "%s allocation failed,break", who);
            ok = false;
        } else {
            log_line(LOG_IMAGE, id, "%s %d buffer start allocated", who, count);
            g.buf_manager_flag |= BUF_FREE_AT_STOP;
        }
    }
    if (ok) {
        const DWORD err = Start_Aquire(e.handle, 0, kStartFlags);
        if (err != 0) {
            log_line(LOG_ERROR, id, "%s Start_aquire failed err 0x%x", who, err);
            if (g.buf_manager_flag & BUF_FREE_AT_STOP) {
                free_framebuffer(e.handle, nullptr);
                // Cleared together with the frames, so the flag cannot later be applied to frames
                // somebody else allocates.
                g.buf_manager_flag &= ~static_cast<DWORD>(BUF_FREE_AT_STOP);
            }
            ok = false;
        } else {
            // The format text comes from the plan, carries its own prefix and must take exactly
            // one integer, the buffer count.
            log_line(LOG_IMAGE | 0x2, id, plan.startedFormat, g.buffer_count);
            const int prio = threadPriority;
            // These are the values SetThreadPriority knows for normal priority classes: idle
            // (-15), lowest to highest (-2 to 2) and time critical (15). A wrong value or a failed
            // call is only logged; the acquisition goes on at the old priority.
            if (prio == -15 || (prio >= -2 && prio <= 2) || prio == 15) {
                log_line(LOG_INFO, id, "%s SetThreadPriority %d", who, prio);
                if (!nyx::os::setCurrentThreadPriority(prio))
                    log_line(LOG_ERROR, id, "%s SetThreadPriority failed GetLastError() 0x%x", who, nyx::os::getLastError());
            } else {
                log_line(LOG_ERROR, id, "%s SetThreadPriority wrong thread_priority value %d", who, prio);
            }
        }
    }
    syncRunning(a, g);
    // Released before the event is set, so a thread woken by it does not run straight into this
    // lock.
    lock.unlock();
    lastCall = nyx::os::perfCounter();
    // Image numbers begin again with each start. The wait without a memory handle in serve() asks
    // for last_picnr + 1, which is now image 1.
    a.last_picnr = 0;
    // Set after a failed start too, so that a waiter is released either way. The event therefore
    // says that the attempt is over, not that it succeeded.
    a.ImageReadyEvent->set();
    if (!ok) log_line(LOG_ERROR, id, "%s after SetEvent(ImageReadyEvent) break because error", who);
    return ok;
}

// Returns 0 only if the frame holds exactly act_dmalength bytes. With 2000000 expected, both
// 1999000 and 2001000 give ME4_ERR_SHORT. The caller copies nothing on a nonzero result and passes
// the code on as the buffer's status.
DWORD checkTransferLength(GrabberState& g, DWORD id, const char* who, Fg_Mem* mem, frameindex_t num, DWORD len,
                          DWORD okLevel)
{
    // After a refused size the grabber cuts the camera's images to the size
    // it still holds: none of them is the image the caller set up for.
    if (g.size_refused != 0) {
        log_line(LOG_ERROR, id, "%s num %d not handed out: the image size was refused with 0x%x", who,
                 static_cast<int>(num), g.size_refused);
        // The code of the refusal itself is passed on, so the caller's status word shows the
        // reason and not just a short image.
        return g.size_refused;
    }
    size_t transferred = 0;
    if (Fg_getParameterEx(g.fg, FG_TRANSFER_LEN, &transferred, g.dma_port, mem, num) < 0) {
        log_fg_error(g.fg, id);
        // A failed query counts as nothing transferred, which ends in the "too short" branch below
        // as long as an image length is set.
        transferred = 0;
    }
    // An image larger than the frame it came in (the size changed after the
    // memory was allocated) would be read beyond that frame.
    if (g.frameBytes != 0 && g.act_dmalength > g.frameBytes) {
        log_line(LOG_ERROR, id, "%s image of %d bytes larger than its frame buffer of %d", who,
                 static_cast<int>(g.act_dmalength), static_cast<int>(g.frameBytes));
        return ME4_ERR_SHORT;
    }
    if (transferred < g.act_dmalength) {
        log_line(LOG_ERROR, id, "%s dmaLenght %d < %d set error on this buffer", who, static_cast<int>(transferred),
                 static_cast<int>(g.act_dmalength));
        return ME4_ERR_SHORT;
    }
    if (transferred > g.act_dmalength) {
        log_line(LOG_ERROR, id, "%s dmaLenght %d != %d set error on this buffer", who, static_cast<int>(transferred),
                 static_cast<int>(g.act_dmalength));
        return ME4_ERR_SHORT;
    }
    log_line(okLevel, id, "%s num %d dmaLenght %d bufent->len %d act_dmalength %d", who, static_cast<int>(num),
             static_cast<int>(transferred), static_cast<int>(len), static_cast<int>(g.act_dmalength));
    return 0;
}

// Takes back the priority startAcquisition() gave the calling thread, so that an idle acquisition
// thread does not keep it. A failure is only logged.
void setNormalPriority(DWORD id, DWORD level, const char* who, const char* what, bool prefixedError)
{
    log_line(level, id, "%s %s SetThreadPriority THREAD_PRIORITY_NORMAL", who, what);
    if (!nyx::os::setCurrentThreadPriority(THREAD_PRIORITY_NORMAL)) {
        if (prefixedError)
            log_line(LOG_ERROR, id, "%s SetThreadPriority failed GetLastError() 0x%x", who, nyx::os::getLastError());
        else
            log_line(LOG_ERROR, id, "SetThreadPriority failed GetLastError() 0x%x", nyx::os::getLastError());
    }
}

// Stops the grabber after a cancel, but only if no buffer is queued any more. On the early return
// the acquisition keeps running, the time-out is unchanged and CancelWaitEvent is not set here;
// serve() sets it when it finishes a cancelled buffer.
void cancelAcquisition(DriverEntry& e, AcqState& a, GrabberState& g, DWORD id, const char* who,
                       const CancelTexts& texts, DWORD& timeout, DWORD idleWait)
{
    // Both events are reset before the queue is looked at. Resetting them afterwards could swallow
    // the signal of a buffer queued in between.
    a.Cancel_Event->reset();
    a.NewBufferEvent->reset();
    {
        std::lock_guard lock(a.buffer_entry_crisec);
        if (a.set_count > 0) {
            log_line(texts.level, id, "%s Cancel but buffers set, break", who);
            return;
        }
        // Set while the lock is still held, so the empty queue and the pending stop form one step
        // for code that queues under the same lock.
        a.flags |= AQ_STOP_PENDING;
    }
    if (a.flags.load() & AQ_RUNNING) {
        log_line(texts.level, id, "%s %s", who, texts.callText);
        const DWORD err = stopAcquisition(e, a, g);
        log_line(texts.level, id, "%s Cancel_Event Stop_Acquire done err %d", who, static_cast<int>(err));
    }
    timeout = idleWait;
    setNormalPriority(id, LOG_PARAM, who, "Cancel_Event", texts.prefixedPriorityError);
    a.flags &= ~static_cast<DWORD>(AQ_STOP_PENDING);
    // Comes last, so whoever waits for the cancel finds the stop call done and the pending flag
    // cleared.
    a.CancelWaitEvent->set();
}

namespace {


// Working state of one acquisition thread. It lives on the stack of driver_thread(); the
// references reach the port's shared state, which needs its locks, while the counters are plain
// members without one.
struct Thread {
    DriverEntry& e;
    AcqState& a;
    GrabberState& g;
    DWORD id;
    // per acquisition
    int64_t lostBlock = 0, lost = 0;
    int64_t lastNum = 0;
    uint32_t lastTag = 0;
    // Time of the last start or the last return from a wait; used for the times in the log only.
    LONGLONG lastCall = 0;

    // Null means the frames belong to neither kind. serve() then uses the runtime calls that take
    // no memory handle.
    Fg_Mem* memory() const
    {
        if (g.buf_manager_flag & BUF_EXTERNAL) return g.memHead;
        if (g.buf_manager_flag & BUF_INTERNAL) return g.memBlock;
        return nullptr;
    }

    // Asks the camera for the image of a queued buffer: a recorded one, or a
    // live one unless the camera sends every image by itself.
    DWORD request(DWORD segment, DWORD start, DWORD end, bool next)
    {
        if (start != 0) {
            const DWORD err = Send_Read_Images_from_Segment(e.handle, static_cast<WORD>(segment), start, end);
            if (err != 0) log_line(LOG_ERROR, id, "Send_Read_Images_from_Segment: err 0x%x, com 0x%x", err, 0x0515u);
            if (next)
                log_line(LOG_IMAGE, id, "driver_thread: bufent->next send_read_image start %d err %x", static_cast<int>(start), err);
            else
                log_line(LOG_IMAGE, id, "driver_thread: send read_ima %d %d done. err %x", static_cast<int>(start),
                         static_cast<int>(end), err);
            return err;
        }
        // Nothing is sent here, yet 0 counts as success, so the caller leaves the entry marked
        // SYNCH_REQUESTED.
        if (e.transfer.Transmit & 1) return 0;
        const DWORD err = Send_Request_Image(e.handle);
        if (err != 0) log_line(LOG_ERROR, id, "Send_Request_Image: err 0x%x com 0x%x", err, 0x0615u);
        log_line(LOG_IMAGE, id, next ? "driver_thread: bufent->next send_request err %x" : "driver_thread: send_request err %x",
                 err);
        return err;
    }

    bool startAcquisition()
    {
        // The grabber's loss counters are compared with these, so a new acquisition has to begin
        // at 0 and not at the totals of the last one.
        lostBlock = lost = lastNum = 0;
        lastTag = 0;
        const GeneralParams gp = generalParams();
        // The first count is worked out only if frames really have to be allocated. The lambda
        // refers to locals of this method, so the plan must not be kept beyond this call.
        StartPlan plan{[&] {
                           int count = std::max(1, gp.minbuf[0]);
                           if ((e.transfer.Transmit & 1) && g.act_dmalength > 0) {
                               // Number of images that fit into maxmem megabytes, used when the
                               // camera sends by itself. With minbuf 4, maxmem 64 and images of
                               // 8388608 bytes, 67108864 / 8388608 gives 8; a maxbuf of 6 then
                               // limits it to 6. The shift is done in 64 bits because 4096 MB and
                               // more would overflow 32.
                               const uint64_t fit = (uint64_t(std::max(0, gp.maxmem[0])) << 20) / g.act_dmalength;
                               if (fit > uint64_t(count))
                                   count = static_cast<int>(std::min<uint64_t>(fit, uint64_t(std::max(1, gp.maxbuf[0]))));
                           }
                           return count;
                       },
                       std::max(1, gp.minbuf[0]), gp.minbuf[0], "driver_thread: Start_aquire done, use %d buffers"};
        return nyx::me4::startAcquisition(e, a, g, id, "driver_thread:", gp.thread_priority, plan, lastCall);
    }

    // Requests the image of the buffer queued after this one while this one is
    // checked and copied. A withdrawn buffer asks the camera for nothing.
    void requestNext(uint64_t bufcount)
    {
        DWORD segment = 0, start = 0, end = 0;
        bool send = false, exists = false;
        {
            std::lock_guard lock(a.buffer_entry_crisec);
            // The buffer that follows has the next count. If there is none yet, nothing is
            // requested ahead and serve() asks for the image when it gets to that buffer.
            const int k = findEntry(a, bufcount + 1);
            if (k < 0) return;
            exists = true;
            BufferEntry& b = a.bufferentries[static_cast<size_t>(k)];
            // Either nothing has been done for the entry yet or a request is explicitly wanted.
            // Afterwards synch is nonzero without SYNCH_REQUEST, which is how serve() knows not to
            // ask for the same image twice.
            if ((b.synch == 0 || (b.synch & SYNCH_REQUEST)) && (b.synch & SYNCH_CANCEL) == 0) {
                // marked before the telegram: a cancel from now on knows the image is coming
                b.synch = (b.synch & ~static_cast<DWORD>(SYNCH_REQUEST)) | SYNCH_REQUESTED;
                segment = b.segment;
                start = b.start;
                end = b.end;
                send = true;
            }
        }
        // The telegram goes out without the lock, so the entry has to be looked up again by its
        // count. Taking the mark back turns a synch that was 0 into 0 again, and serve() repeats
        // the request when this buffer's turn comes.
        if (send && request(segment, start, end, true) != 0) unmarkRequested(bufcount + 1);
        // Also set when no request was sent, for instance for a cancelled entry, because serve()
        // still has to finish that buffer.
        if (exists) a.NewBufferEvent->set();
    }

    void unmarkRequested(uint64_t bufcount)
    {
        std::lock_guard lock(a.buffer_entry_crisec);
        const int k = findEntry(a, bufcount);
        if (k >= 0) a.bufferentries[static_cast<size_t>(k)].synch &= ~static_cast<DWORD>(SYNCH_REQUESTED);
    }

    // Chooses between four ways: plain copy, sorting a whole image, cutting lines, and cutting
    // while sorting. The result, 0 or an error code, becomes the buffer's status.
    DWORD copyImage(const void* address, void* buffer, DWORD len)
    {
        VQ4_SoftROIStruct roi;
        int active;
        {
            // The region is copied out under the lock, so a change made during the copy cannot mix
            // old and new values.
            std::lock_guard lock(a.buffer_entry_crisec);
            roi = a.swroi;
            active = a.swroi_active;
        }
        // Bits 0x30 come from the grabber's settings, the rest from the caller's region: flags
        // 0x31 with swroiFlags 0x20 become 0x21.
        roi.dwFlags = (roi.dwFlags & ~0x30u) | (g.swroiFlags & 0x30u);
        const DWORD format = e.transfer.DataFormat;
        // Keeps the readout order in the high byte and replaces the low format bits 1 to 3 by bit
        // 0: 0x0105 becomes 0x0101.
        const DWORD forced = (format & ~0xEu) | 1u;
        std::span<uint8_t> dst(static_cast<uint8_t*>(buffer), len);
        std::span<const uint8_t> src(static_cast<const uint8_t*>(address), g.imageBytesInFrame());
        // Views the bytes as 16-bit words; an odd last byte falls outside the view.
        auto words = [](std::span<uint8_t> s) { return std::span<WORD>(reinterpret_cast<WORD*>(s.data()), s.size() / 2); };
        auto cwords = [](std::span<const uint8_t> s) {
            return std::span<const WORD>(reinterpret_cast<const WORD*>(s.data()), s.size() / 2);
        };
        // A whole image sorted from a readout order keeps its metadata lines
        // out of the sort, as a cut one does.
        if ((format & 0xFF00) != 0 && active == 0 &&
            wholeImageMetaRecord(g.act_width, g.act_height, 0, e.metadata.load(), roi))
            active = 1;
        // Only without padding at the line ends and without a region is the image one block that
        // can be handled whole. Otherwise the lines are picked one by one below.
        if (g.line_width == g.act_width && active == 0) {
            if ((format & 0xFF00) == 0) {
                log_line(LOG_GSLIST, id, "driver_thread: call memcpy to %p", buffer);
                // Bounded by both sides, so neither the caller's buffer nor the image in the frame
                // is overrun.
                std::memcpy(buffer, address, std::min<size_t>(len, src.size()));
                return 0;
            }
            log_line(LOG_GSLIST, id, "driver_thread: call reorder_image with dataformat 0x%x was 0x%x", forced, format);
            return reorder_image(dst, src, g.act_width, g.act_height, forced);
        }
        if ((format & 0xFF00) == 0) {
            log_line(LOG_GSLIST, id, "driver_thread: softroi call copy_lines_ext in %d out %d to %p",
                     static_cast<int>(g.line_width), static_cast<int>(roi.dwX), buffer);
            DWORD err = copy_lines_ext(roi, g.line_width, g.act_height, words(dst), cwords(src));
            // Time stamp and metadata lines are added only after the step before them succeeded,
            // so the first error is the one returned.
            if (err == 0 && (roi.dwFlags & 0x30)) {
                log_line(LOG_GSLIST, id, "driver_thread: call copy_timestamp_ext mult 1");
                err = copy_timestamp_ext(roi, g.line_width, g.act_height, words(dst), cwords(src), 1);
            }
            if (err == 0 && (roi.dwFlags & ROI_FLAG_META)) err = copy_meta_lines(roi, g.line_width, g.act_height, words(dst), cwords(src));
            return err;
        }
        const unsigned tf = format & 0xFu;
        // the sorting kernels take the pitch in 16-bit words
        const DWORD pitch = (tf == TF_5X12 || tf == TF_5X12R) ? g.line_width / 2 : g.line_width;
        log_line(LOG_GSLIST, id, "driver_thread: call reorder_image_ext with dataformat 0x%x was 0x%x", forced, format);
        std::span<WORD> line(reinterpret_cast<WORD*>(g.linebuf.data()), g.linebuf.size() / 2);
        DWORD err = reorder_image_ext(dst, src, pitch, sortedRows(roi, g.act_height), forced, roi, line);
        // The metadata rows go behind the sorted image as behind a plain one.
        // The packed formats are not sorted here: under the forced 16-bit
        // format their lines are too short for the ROI and the image is
        // refused. The cameras that send them have the rolling-shutter thread.
        if (err == 0 && (roi.dwFlags & ROI_FLAG_META) && tf != TF_5X12 && tf != TF_5X12R && tf != TF_5X12L)
            err = copy_meta_lines(roi, pitch, g.act_height, words(dst), cwords(src));
        return err;
    }

    // Handles one buffer per call: start if needed, take the oldest entry, request, wait, copy,
    // report. If more are queued, it sets NewBufferEvent at the end so that the wait loop comes
    // back for the next one.
    void serve()
    {
        if ((a.flags.load() & AQ_RUNNING) == 0 && !startAcquisition()) return;
        Fg_Mem* mem = memory();

        QueuedBuffer q;
        if (!takeOldestBuffer(a, id, "driver_thread:", LOG_IMAGE, "found no buffer break", q)) return;
        const int idx = q.idx;
        const uint64_t bufcount = q.bufcount;
        const std::shared_ptr<nyx::os::Event>& ev = q.ev;
        DWORD* const status = q.status;
        void* const buffer = q.buffer;
        const DWORD len = q.len;

        DWORD code = 0;
        frameindex_t num = 0;
        bool requestFailed = false;
        bool waitFailed = false;  // a wait for the grabber's next image came back without one
        // Each turn sends a request if one is due, looks for a cancel and waits once for an image.
        // The loop ends with an image, a lost image treated as an error, a failed request, a
        // cancel or a cleared run flag; a wait that brings nothing starts another turn.
        for (int poll = 0;; ++poll) {
            DWORD synch, segment, start, end;
            bool send = false;
            {
                std::lock_guard lock(a.buffer_entry_crisec);
                BufferEntry& b = a.bufferentries[static_cast<size_t>(idx)];
                synch = b.synch;
                segment = b.segment;
                start = b.start;
                end = b.end;
                // Taken off once seen, so the next turn does not send the same request again.
                if (synch == 0 || (synch & SYNCH_REQUEST)) b.synch &= ~static_cast<DWORD>(SYNCH_REQUEST);
                // marked before the telegram: a cancel from now on knows the image is coming
                send = (synch == 0 || (synch & SYNCH_REQUEST)) && (synch & SYNCH_CANCEL) == 0;
                if (send) b.synch |= SYNCH_REQUESTED;
            }
            if (send) {
                const DWORD err = request(segment, start, end, false);
                if (err != 0) {
                    log_line(LOG_ERROR, id, "driver_thread: break image poll loop, on err 0x%x", err);
                    unmarkRequested(bufcount);
                    code = err;
                    requestFailed = true;
                    break;
                }
            } else if (poll == 0) {
                log_line(LOG_IMAGE, id, "driver_thread: no read no request bufent->synch 0x%x", synch);
            }
            // the two status reads take the runtime's lock: only for a log that keeps them
            if ((e.transfer.Transmit & 1) && mem != nullptr && logWanted(LOG_IMAGE))
                log_line(LOG_IMAGE, id, "driver_thread: BLOCKED_IMAGES: %d ACTUAL_IMAGE: %d",
                         static_cast<int>(Fg_getStatusEx(g.fg, NUMBER_OF_BLOCKED_IMAGES, 0, g.dma_port, mem)),
                         static_cast<int>(Fg_getStatusEx(g.fg, NUMBER_OF_ACT_IMAGE, 0, g.dma_port, mem)));
            {
                std::lock_guard lock(a.buffer_entry_crisec);
                // Read again because a cancel may have arrived while the telegram was being sent.
                synch = a.bufferentries[static_cast<size_t>(idx)].synch;
            }
            // A recorded image asked for before the cancel is on its way:
            // taken here it cannot reach the next acquisition as that one's
            // first image (one wait for it, then it counts as lost).
            const bool onItsWay = start != 0 && (synch & SYNCH_REQUESTED) && !waitFailed;
            if ((synch & SYNCH_CANCEL) && onItsWay && poll == 0)
                log_line(LOG_IMAGE, id, "driver_thread: cancel set, wait for requested image %d", static_cast<int>(start));
            // A close that gave up waiting for this thread has cleared the
            // run flag: the thread ends once the runtime answers again.
            if (((synch & SYNCH_CANCEL) && !onItsWay) || a.threadRun.load() != 1) {
                log_line(LOG_IMAGE, id, "driver_thread: break image poll loop on cancel set");
                code = ME4_ERR_CANCELLED;
                num = 0;
                break;
            }
            // a zero wait would spin; the runtime's own waits are whole seconds
            const unsigned waitSeconds = std::max<DWORD>(g.fg_wait_seconds, 1);
            // The call depends on how the frames were allocated and how the grabber was started.
            // The last form waits for a given number and for at least 2 seconds: an imageTimeout
            // of 3000 gives 3, one of 1500 gives 1 and is raised to 2.
            if (mem != nullptr)
                num = Fg_getImageEx(g.fg, SEL_NEXT_IMAGE, 0, g.dma_port, waitSeconds, mem);
            else if (g.aquire_status_flag & ACQ_FLAG_BLOCKING)
                num = Fg_getImage(g.fg, SEL_NEXT_IMAGE, 0, g.dma_port, waitSeconds);
            else
                num = Fg_getLastPicNumberBlocking(g.fg, a.last_picnr + 1, g.dma_port,
                                                  static_cast<int>(std::max<DWORD>(e.imageTimeout.load() / 1000, 2)));
            if (num > 0) {
                const int64_t bl = Fg_getStatusEx(g.fg, NUMBER_OF_BLOCK_LOST_IMAGES, num, g.dma_port, mem);
                // The runtime reports a running total, so only a change means a new loss. Without
                // GENERAL_LOST_IMAGE_ERROR it is just logged; with it the image at hand is given
                // up, and its frame is released below.
                if (bl != lostBlock) {
                    log_line(LOG_ERROR, id, "driver_thread: BLOCK_LOST_IMAGES: %d", static_cast<int>(bl));
                    lostBlock = bl;
                    if (generalParams().general_bits & GENERAL_LOST_IMAGE_ERROR) {
                        log_line(LOG_IMAGE, id, "driver_thread: BLOCK_LOST_IMAGES break");
                        code = ME4_ERR_LOST;
                        break;
                    }
                }
                const int64_t lo = Fg_getStatusEx(g.fg, NUMBER_OF_LOST_IMAGES, num, g.dma_port, mem);
                if (lo != lost) {
                    log_line(LOG_ERROR, id, "driver_thread: LOST_IMAGES: %d", static_cast<int>(lo));
                    lost = lo;
                    if (generalParams().general_bits & GENERAL_LOST_IMAGE_ERROR) {
                        log_line(LOG_IMAGE, id, "driver_thread: LOST_IMAGES break");
                        code = ME4_ERR_LOST;
                        break;
                    }
                }
            }
            unsigned int tag = 0;
            if (num > 0 && Fg_getParameterEx(g.fg, FG_IMAGE_TAG, &tag, g.dma_port, mem, num) < 0) log_fg_error(g.fg, id);
            if (logWanted(LOG_IMAGE))
                log_line(LOG_IMAGE, id, "driver_thread: Fg_getImageEx SEL_NEXT %4.6f set_count %d poll %d",
                         msSince(lastCall), pendingCount(a), poll);
            lastCall = nyx::os::perfCounter();
            log_line(LOG_IMAGE, id, "driver_thread: num %ld last_num %ld tag 0x%x %d last_imageTag 0x%x",
                     static_cast<long>(num), static_cast<long>(lastNum), tag, static_cast<int>(tag), lastTag);
            if (num > 0) {
                lastNum = num;
                lastTag = tag;
                break;
            }
            log_line(LOG_PARAM, id, "driver_thread: %4.6f failure return num %d bufent %d", msSince(lastCall),
                     static_cast<int>(num), idx);
            waitFailed = true;
            // Releases the frames still blocked, so that a grabber with no free frame left can go
            // on before the next wait.
            if (Fg_setStatusEx(g.fg, FG_UNBLOCK_ALL, g.buffer_count, g.dma_port, mem) < 0) log_fg_error(g.fg, id);
            log_line(LOG_IMAGE, id, "driver_thread: continue poll loop");
        }

        // Asked for before this image is checked and copied, so the camera works meanwhile. After
        // a failed request the camera is not troubled with another one in this call.
        if (!requestFailed) requestNext(bufcount);

        if (code != 0) {
            DWORD left = 0;
            finishEntry(a, bufcount, left, id, "driver_thread:", code);
            // After a lost-image error num names a real frame that must go back to the grabber.
            // After a cancel or a failed request there is none.
            if (num > 0) {
                Fg_setStatusEx(g.fg, FG_UNBLOCK, num, g.dma_port, mem);
                log_line(LOG_IMAGE, id, "driver_thread: num %d FG_UNBLOCK", static_cast<int>(num));
            }
            log_line(LOG_IMAGE, id, "driver_thread: AppEvent 0x%x set_count %d status 0x%x %p", ptrBits(ev.get()),
                     static_cast<int>(left), code, static_cast<void*>(status));
            if (code == ME4_ERR_CANCELLED) a.CancelWaitEvent->set();
            if (left > 0) a.NewBufferEvent->set();
            nyx::os::sleepMs(0);
            return;
        }

        // Held from the length check to the end of the copy, so the sizes that were checked are
        // the ones the copy uses.
        std::unique_lock geometry(geometryLock(e));
        code = checkTransferLength(g, id, "driver_thread:", mem, num, len, LOG_IMAGE);
        // Asked as late as possible, since the buffer may have been withdrawn or queued again
        // during the wait.
        if (code == 0) code = stillQueuedFor(a, idx, bufcount, id, "driver_thread:", num);
        const void* address = nullptr;
        if (g.buf_manager_flag & BUF_EXTERNAL) {
            if (!g.ownBuffers.empty() && g.buffer_count > 0)
                address = g.ownBuffers[static_cast<size_t>((num - 1) % g.buffer_count)];
        } else if (g.buf_manager_flag & BUF_INTERNAL) {
            address = Fg_getImagePtrEx(g.fg, num, g.dma_port, mem);
        } else if (g.buffer_count > 0) {
            address = Fg_getImagePtr(g.fg, ((num - 1) % g.buffer_count) + 1, g.dma_port);
        }
        if (address != nullptr && buffer != nullptr && code == 0) {
            // Counted before the copy, so an image whose copy is refused counts as well.
            ++a.last_picnr;
            const LONGLONG t0 = nyx::os::perfCounter();
            const DWORD err = copyImage(address, buffer, len);
            if (err != 0) {
                log_line(LOG_ERROR, id, "driver_thread: copy of num %d refused with 0x%x", static_cast<int>(num), err);
                code = err;
            }
            if (logWanted(LOG_GSLIST))
                log_line(LOG_GSLIST, id, "driver_thread: num %d copy time %2.6f entry->last_picnr %d",
                         static_cast<int>(num), msSince(t0), a.last_picnr.load());
        } else if (code == 0) {
            // The image itself was fine, but there is no frame address or no target buffer.
            code = CL_ERR_DATAFAILURE;
        }
        geometry.unlock();
        // Must follow the copy: once released, the frame may be overwritten by the grabber.
        if ((g.aquire_status_flag & ACQ_FLAG_BLOCKING) && Fg_setStatusEx(g.fg, FG_UNBLOCK, num, g.dma_port, mem) < 0)
            log_fg_error(g.fg, id);
        DWORD left = 0;
        // The caller's event is set in here, after copy and release are done. A cancel that came
        // too late to stop the image shows up in the return value, and its waiter is released
        // below although the buffer got its normal status.
        const bool cancelled = finishEntry(a, bufcount, left, id, "driver_thread:", code);
        log_line(LOG_IMAGE, id, "driver_thread: num %d FG_UNBLOCK  AppEvent 0x%x set_count %d status 0x%x %p",
                 static_cast<int>(num), ptrBits(ev.get()), static_cast<int>(left), code, static_cast<void*>(status));
        if (cancelled) {
            log_line(LOG_PARAM, id, "driver_thread: bufent->synch NYX_VQ4_CL_SYNCH_CANCEL 0x%x set entry->CancelWaitEvent",
                     static_cast<unsigned>(SYNCH_CANCEL));
            a.CancelWaitEvent->set();
        }
        if (left > 0) a.NewBufferEvent->set();
        nyx::os::sleepMs(0);
    }

    void onCancel(DWORD& timeout)
    {
        cancelAcquisition(e, a, g, id, "driver_thread:", CancelTexts{LOG_IMAGE, "Cancel_Event, call Stop_Acquire", true},
                          timeout, kIdleWait);
    }

    void onTimeout(DWORD& timeout)
    {
        log_line(LOG_SCAN, id, "driver_thread: WAIT_TIMEOUT in driver_thread with handle 0x%x", id);
        // A buffer arrived just as the wait ran out. The event stays set and the next turn of the
        // wait loop serves it.
        if (a.NewBufferEvent->isSet()) return;
        setNormalPriority(id, LOG_PARAM, "driver_thread:", "WAIT_TIMEOUT", true);
        a.flags |= AQ_STOP_PENDING;
        bool stop = false;
        {
            std::lock_guard lock(a.buffer_entry_crisec);
            // Running with an empty queue leads to a stop; not running only lengthens the wait.
            // Running with buffers still queued changes nothing, and the short time-out stays.
            if ((a.flags.load() & AQ_RUNNING) && a.set_count == 0) {
                log_line(LOG_IMAGE, id, "driver_thread: WAIT_TIMEOUT and aquire started call Stop_Acquire");
                stop = true;
            } else if ((a.flags.load() & AQ_RUNNING) == 0) {
                timeout = kIdleWait;
            }
        }
        // The stop is made after buffer_entry_crisec is released, because stopAcquisition() takes
        // grabber_crisec and calls into the grabber.
        if (stop) {
            stopAcquisition(e, a, g);
            a.Cancel_Event->reset();
            a.NewBufferEvent->reset();
            timeout = kIdleWait;
        }
        a.flags &= ~static_cast<DWORD>(AQ_STOP_PENDING);
    }
};

}  // namespace

// Body of the port's acquisition thread. It gathers the port's acquisition and grabber state and
// hands control to the wait loop; entry has to stay valid until this returns.
void driver_thread(DriverEntry* entry)
{
    AcqState& a = acqOf(*entry);
    Thread t{*entry, a, grabberOf(*entry), entry->id()};
    log_line(LOG_INFO, t.id, "driver_thread: started thread_id 0x%x", nyx::os::currentThreadId());
    log_line(LOG_PARAM, t.id, "driver_thread: waitobj: [0] %d, [1] %d, [2] %d, [3] %d, [4] %d",
             ptrBits(a.Cancel_Event.get()), ptrBits(a.NewBufferEvent.get()), 0, 0, 0);
    // The last argument only logs a failed wait. The time-out given here is a starting value,
    // which onCancel() and onTimeout() can change by reference.
    runWaitLoop(*entry, a, t, kIdleWait, "driver_thread: is closing", [&] {
        log_line(LOG_SCAN, t.id, "driver_thread: WAIT_FAILED in driver_thread with handle 0x%x error=%d", t.id,
                 static_cast<int>(nyx::os::getLastError()));
    });
    log_line(LOG_IMAGE, t.id, "driver_thread: before thread return");
}

}  // namespace nyx::me4
