// The acquisition thread of the global-shutter sCMOS camera. The camera
// streams by itself, so the thread never asks it for an image: it takes the
// grabber's next image, runs the global-shutter passes (software calculation
// of the reset and data frames, averaging, subtraction, defect replacement,
// saving, software ROI) into the oldest queued buffer, writes the status word
// and only then sets the caller's event. Queue handling, cancel and time-out
// are the standard thread's.
#include "global_thread.h"

#include "acquisition.h"
#include "converters.h"
#include "grabber.h"
#include "thread_steps.h"

#include "cl_log.h"
#include "cl_param.h"

#include "os/clock.h"

#include <algorithm>
#include <span>

using namespace nyx::cl;

namespace nyx::me4 {

namespace {

// Wait length given to the loop while no acquisition runs; the cancel and time-out handlers get it
// to put back once the camera is stopped.
constexpr DWORD kGlobalIdleWait = 60000;
constexpr int kGlobal = 2;  // MAXMEM_GLOBAL, MINBUF_GLOBAL, MAXBUF_GLOBAL


// One object lives for the whole thread and is handed to the wait loop, so its fields carry what
// serve and watchDma remember from one image to the next. The references point at state shared
// with the calling threads; the plain fields belong to this thread.
struct GlobalThread {
    DriverEntry& e;
    AcqState& a;
    GrabberState& g;
    DWORD id;
    // Loss counts as the runtime last reported them. serve acts on a change, not on the value: a
    // count going from 0 to 3 is logged once, and the next image that still reports 3 passes
    // silently.
    int64_t lostBlock = 0, lost = 0;
    int64_t lastNum = 0;
    LONGLONG lastCall = 0;
    // Last DMA fill step seen by watchDma: 0, 25, 50 or 75.
    int fillLevel = 0;

    bool startAcquisition()
    {
        // Values left from an earlier acquisition are dropped, so the first image's loss counts
        // are compared with zero.
        lostBlock = lost = lastNum = 0;
        const GeneralParams gp = generalParams();
        const int minBuf = std::max(1, gp.minbuf[kGlobal]);
        StartPlan plan{[&] {
                           // the camera always streams: as many buffers as the budget holds
                           int count = minBuf;
                           // With no transfer length known yet the division is skipped and the
                           // count stays at minBuf.
                           if (g.act_dmalength > 0) {
                               // maxmem counts megabytes, hence the shift by 20. With 512 and
                               // frames of 11059200 bytes, 536870912 / 11059200 gives 48 buffers;
                               // a maxbuf of 32 then cuts that to 32. A result not above minBuf
                               // leaves minBuf in force.
                               const uint64_t fit = (uint64_t(std::max(0, gp.maxmem[kGlobal])) << 20) / g.act_dmalength;
                               if (fit > uint64_t(count))
                                   count = static_cast<int>(std::min<uint64_t>(fit, uint64_t(std::max(1, gp.maxbuf[kGlobal]))));
                           }
                           return count;
                       },
                       minBuf, minBuf, "global_thread: Start_aquire done, %d buffers allocated"};
        return nyx::me4::startAcquisition(e, a, g, id, "global_thread:", gp.thread_priority, plan, lastCall);
    }

    // Called by serve after an image has been handed over, so a slow status read does not hold
    // back the caller's event. An overflow is logged on each call that sees it, the fill level
    // just when it changes.
    void watchDma()
    {
        int st = 0;
        if (Fg_getParameter(g.fg, FG_CAMSTATUS_EXTENDED, &st, g.dma_port) < 0) {
            log_line(LOG_ERROR, id, "global_thread: Error read FG_CAMSTATUS_EXTENDED");
            return;
        }
        log_line(LOG_PARAM, id, "global_thread: dmaStatus 0x%x", static_cast<unsigned>(st));
        if (st & 0x20) log_line(LOG_ERROR, id, "global_thread: Buffer Overflow");
        // The two bits form one of four steps. A status of 0xA0 has the overflow bit 0x20 set and
        // leaves 0x80 here, which is the 50 step.
        const int bits = st & 0xC0;
        const int level = bits == 0x40 ? 25 : bits == 0x80 ? 50 : bits == 0xC0 ? 75 : 0;
        if (level == fillLevel) return;
        if (level == 25) log_line(LOG_INFO, id, "global_thread: fill level >25%%");
        else if (level == 50) log_line(LOG_INFO, id, "global_thread: fill level >50%%");
        else if (level == 75) log_line(LOG_ERROR, id, "global_thread: fill level >75%%");
        // A fall to 0 is stored without a log line, so a later rise to 25 is reported again.
        fillLevel = level;
    }

    // The global-shutter passes of one image from the grabber image into the
    // caller's buffer (or the work buffer first, for a software ROI).
    DWORD passes(void* address, void* buffer, DWORD len)
    {
        GsFrame f;
        {
            // The ROI is copied under the buffer lock, and the passes work on the copy. A caller
            // that sets a new ROI during the calculation therefore affects the next image, not
            // half of this one. The lock ends with this block, before the correction lock is
            // taken.
            std::lock_guard lock(a.buffer_entry_crisec);
            f.swroiActive = a.swroi_active != 0;
            roi_ = a.swroi;
        }
        f.swroi = &roi_;
        f.swroiFlags = g.swroiFlags & 0x30u;
        f.image.width = g.act_width;
        f.image.height = g.act_height;
        f.image.pitch = g.line_width;
        f.image.dataFormat = e.transfer.DataFormat;
        f.image.doubleMode = g.double_mode != 0;
        f.general_bits = generalParams().general_bits;
        // Both spans count 16-bit words while the lengths are in bytes, so 2000000 bytes become
        // 1000000 words.
        f.grabber = std::span<WORD>(static_cast<WORD*>(address), g.imageBytesInFrame() / 2);
        f.caller = std::span<WORD>(static_cast<WORD*>(buffer), len / 2);
        // Held until the passes return, because they read the correction data and write the work
        // buffer that the configuring thread may release or resize.
        std::lock_guard lock(gsLock(e));
        // The span points into the vector's own storage and would dangle after a resize, so it has
        // to be made after the lock is taken.
        f.camsize = std::span<WORD>(g.global_buf_camsize.data(), g.global_buf_camsize.size());
        C_GS_CONVERT* calc = g.converters ? &g.converters->gs : nullptr;
        return global_image_passes(g.gs, g.action_flag, calc, f, id);
    }

    // Handles one queued buffer per call: starts the camera if needed, takes the oldest buffer,
    // polls for an image, then ends the entry either with an error code alone or with the
    // processed image. NewBufferEvent is set again when more buffers wait, which brings the loop
    // back for the next one.
    void serve()
    {
        // A failed start returns before a buffer is taken from the queue here.
        if ((a.flags.load() & AQ_RUNNING) == 0 && !startAcquisition()) return;
        Fg_Mem* mem = g.memBlock;

        QueuedBuffer q;
        if (!takeOldestBuffer(a, id, "global_thread:", LOG_IMAGE, "no buffer found break", q)) return;
        const int idx = q.idx;
        const uint64_t bufcount = q.bufcount;
        const std::shared_ptr<nyx::os::Event>& ev = q.ev;
        DWORD* const status = q.status;
        void* const buffer = q.buffer;
        const DWORD len = q.len;

        DWORD code = 0;
        frameindex_t num = 0;
        // Left in three ways: the buffer was withdrawn (num 0), images were lost and that counts
        // as an error (num above 0), or an image arrived (code 0). Without an image it goes round
        // again, checking for a cancel before each wait.
        for (int poll = 0;; ++poll) {
            log_line(LOG_IMAGE, id, "global_thread: BLOCKED_IMAGES: %d ACTUAL_IMAGE: %d",
                     static_cast<int>(Fg_getStatusEx(g.fg, NUMBER_OF_BLOCKED_IMAGES, 0, g.dma_port, mem)),
                     static_cast<int>(Fg_getStatusEx(g.fg, NUMBER_OF_ACT_IMAGE, 0, g.dma_port, mem)));
            bool withdrawn;
            {
                std::lock_guard lock(a.buffer_entry_crisec);
                // (or the thread outlived a close, which cleared the run flag)
                withdrawn = (a.bufferentries[static_cast<size_t>(idx)].synch & SYNCH_CANCEL) != 0 ||
                            a.threadRun.load() != 1;
            }
            if (withdrawn) {
                log_line(LOG_IMAGE, id, "global_thread: break poll loop on cancel set");
                code = ME4_ERR_CANCELLED;
                // Zero tells the error path below that there is no frame to unblock.
                num = 0;
                break;
            }
            // a zero wait would spin; the runtime's own waits are whole seconds
            num = Fg_getImageEx(g.fg, SEL_NEXT_IMAGE, 0, g.dma_port, std::max<DWORD>(g.fg_wait_seconds, 1), mem);
            if (num > 0) {
                // Read anew for each image, so a changed setting takes effect while the camera
                // runs.
                const bool lostIsError = (generalParams().general_bits & GENERAL_LOST_IMAGE_ERROR) != 0;
                const int64_t bl = Fg_getStatusEx(g.fg, NUMBER_OF_BLOCK_LOST_IMAGES, num, g.dma_port, mem);
                if (bl != lostBlock) {
                    log_line(LOG_ERROR, id, "global_thread: BLOCK_LOST_IMAGES: %d", static_cast<int>(bl));
                    lostBlock = bl;
                    if (lostIsError) {
                        log_line(LOG_IMAGE, id, "global_thread: BLOCK_LOST_IMAGES break");
                        // num stays above zero here: the image did arrive and its frame must still
                        // be given back below.
                        code = ME4_ERR_LOST;
                        break;
                    }
                }
                const int64_t lo = Fg_getStatusEx(g.fg, NUMBER_OF_LOST_IMAGES, num, g.dma_port, mem);
                if (lo != lost) {
                    log_line(LOG_ERROR, id, "global_thread: LOST_IMAGES: %d", static_cast<int>(lo));
                    lost = lo;
                    if (lostIsError) {
                        log_line(LOG_IMAGE, id, "global_thread: LOST_IMAGES break");
                        code = ME4_ERR_LOST;
                        break;
                    }
                }
            }
            if (logWanted(LOG_IMAGE))
                log_line(LOG_IMAGE, id, "global_thread: Fg_getImageEx SEL_NEXT %4.6f set_count %d poll %d",
                         msSince(lastCall), pendingCount(a), poll);
            lastCall = nyx::os::perfCounter();
            log_line(LOG_IMAGE, id, "global_thread: num %ld last_num %ld", static_cast<long>(num),
                     static_cast<long>(lastNum));
            if (num > 0) {
                lastNum = num;
                break;
            }
            log_line(LOG_PARAM, id, "global_thread: %4.6f failure return num %d bufent %d", msSince(lastCall),
                     static_cast<int>(num), idx);
            // No image came within the wait. Frames still blocked are given back so the grabber
            // can fill them before the next try.
            if (Fg_setStatusEx(g.fg, FG_UNBLOCK_ALL, g.buffer_count, g.dma_port, mem) < 0) log_fg_error(g.fg, id);
            log_line(LOG_IMAGE, id, "global_thread: continue poll loop");
        }

        // The error path runs no passes, so the caller's buffer gets no pixels from this image.
        if (code != 0) {
            DWORD left = 0;
            finishEntry(a, bufcount, left, id, "global_thread:", code);
            if (num > 0) {
                Fg_setStatusEx(g.fg, FG_UNBLOCK, num, g.dma_port, mem);
                log_line(LOG_IMAGE, id, "global_thread: num %d FG_UNBLOCK", static_cast<int>(num));
            }
            log_line(LOG_IMAGE, id, "global_thread: AppEvent 0x%x , set_count=%d status=0x%x", ptrBits(ev.get()),
                     static_cast<int>(left), code);
            // Set after finishEntry, so whoever waits for the cancel finds the entry already
            // finished.
            if (code == ME4_ERR_CANCELLED) a.CancelWaitEvent->set();
            if (left > 0) a.NewBufferEvent->set();
            nyx::os::sleepMs(0);
            return;
        }

        // Held from the length check to the end of the passes, so the size that was checked is the
        // size they work with. passes takes the buffer lock and the correction lock while this one
        // is held; code that needs several of them must keep that order.
        std::unique_lock geometry(geometryLock(e));
        code = checkTransferLength(g, id, "global_thread:", mem, num, len, LOG_PARAM);
        // The wait for the image may have been long: the buffer is written
        // only while it is still queued for its caller.
        if (code == 0) code = stillQueuedFor(a, idx, bufcount, id, "global_thread:", num);
        // The pointer leads into the runtime's frame, which may be overwritten once num is
        // unblocked. The unblock therefore comes after the passes.
        void* address = Fg_getImagePtrEx(g.fg, num, g.dma_port, mem);
        if (address != nullptr && buffer != nullptr && code == 0) {
            ++a.last_picnr;
            const LONGLONG t0 = nyx::os::perfCounter();
            code = passes(address, buffer, len);
            log_line(LOG_GSLIST, id, "global_thread: num %d copy time %2.6f entry->last_picnr %d", static_cast<int>(num),
                     msSince(t0), a.last_picnr.load());
        } else if (code == 0) {
            // Reached with a null frame or buffer pointer and no earlier error; a code from the
            // two checks above is kept as it is.
            code = CL_ERR_DATAFAILURE;
        }
        geometry.unlock();
        if (Fg_setStatusEx(g.fg, FG_UNBLOCK, num, g.dma_port, mem) < 0) log_fg_error(g.fg, id);
        DWORD left = 0;
        // A cancel can also arrive during the passes. finishEntry reports it, and the waiting
        // canceller is then released here, since the poll loop is already behind.
        const bool cancelled = finishEntry(a, bufcount, left, id, "global_thread:", code);
        if (cancelled) {
            log_line(LOG_PARAM, id, "global_thread: bufent->synch NYX_VQ4_CL_SYNCH_CANCEL 0x%x set entry->CancelWaitEvent",
                     static_cast<unsigned>(SYNCH_CANCEL));
            a.CancelWaitEvent->set();
        }
        log_line(LOG_IMAGE, id, "global_thread: num %d FG_UNBLOCK  AppEvent 0x%x set_count %d status 0x%x %p",
                 static_cast<int>(num), ptrBits(ev.get()), static_cast<int>(left), code, static_cast<void*>(status));
        watchDma();
        if (left > 0) a.NewBufferEvent->set();
        nyx::os::sleepMs(0);
    }

    // timeout is the loop's own wait length, passed by reference so that the cancel can change it.
    void onCancel(DWORD& timeout)
    {
        cancelAcquisition(e, a, g, id, "global_thread:", CancelTexts{LOG_PARAM, "Cancel_Event call Stop_Acquire", false},
                          timeout, kGlobalIdleWait);
    }

    void onTimeout(DWORD& timeout)
    {
        log_line(LOG_SCAN, id, "global_thread: WAIT_TIMEOUT ");
        // A buffer was queued just as the wait ran out; the camera keeps running and the loop
        // finds the event set.
        if (a.NewBufferEvent->isSet()) return;
        setNormalPriority(id, LOG_PARAM, "global_thread:", "WAIT_TIMEOUT", false);
        // Stays set over the check and the stop, and is cleared at the end whichever branch was
        // taken.
        a.flags |= AQ_STOP_PENDING;
        bool stop = false;
        {
            std::lock_guard lock(a.buffer_entry_crisec);
            // Running with an empty queue means stop; not running means idle wait; running with
            // buffers still queued changes nothing. The decision is made under the lock, the stop
            // itself after it is released.
            if ((a.flags.load() & AQ_RUNNING) && a.set_count == 0) stop = true;
            else if ((a.flags.load() & AQ_RUNNING) == 0) timeout = kGlobalIdleWait;
        }
        if (stop) {
            const DWORD err = stopAcquisition(e, a, g);
            log_line(LOG_IMAGE, id, "global_thread: WAIT_TIMEOUT and aquire started Stop_Acquire done err 0x%x", err);
            a.Cancel_Event->reset();
            a.NewBufferEvent->reset();
            timeout = kGlobalIdleWait;
        }
        a.flags &= ~static_cast<DWORD>(AQ_STOP_PENDING);
    }

    // A member and not a local, since the frame description holds a pointer to it; overwritten at
    // the start of each call of passes.
    VQ4_SoftROIStruct roi_{};  // the software ROI of the image in work
};

}  // namespace

void global_thread(DriverEntry* entry)
{
    AcqState& a = acqOf(*entry);
    GlobalThread t{*entry, a, grabberOf(*entry), entry->id()};
    // The frames live in the runtime's own memory (BUF_INTERNAL): every
    // grabber open sets that, and the configuring thread may still be
    // reopening the grabber while this thread starts.
    log_line(LOG_PARAM, t.id, "global_thread: waitobj: [0] %d, [1] %d, [2] %d, [3] %d, [4] %d",
             ptrBits(a.Cancel_Event.get()), ptrBits(a.NewBufferEvent.get()), 0, 0, 0);
    // Returns when the thread is to close. t is a local of this function, so it outlives each
    // handler call the loop makes.
    runWaitLoop(*entry, a, t, kGlobalIdleWait, "global_thread: Thread is closing", [&] {
        log_line(LOG_SCAN, t.id, "global_thread: WAIT_FAILED GetLastError() 0x%x", nyx::os::getLastError());
    });
    log_line(LOG_IMAGE, t.id, "global_thread: before thread return");
}

}  // namespace nyx::me4
