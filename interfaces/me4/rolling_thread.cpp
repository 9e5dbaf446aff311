// The acquisition thread of the rolling-shutter sCMOS cameras. Its queue
// handling is the standard thread's (start at the first buffer, oldest buffer
// first, stop on cancel or idle time-out), but the camera streams by itself:
// no image is ever requested and nothing is pre-requested. Every grabber
// image goes back to the grabber as soon as it was converted (the acquisition
// blocks), and the DMA fill level is watched after each buffer.
#include "rs_thread.h"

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

constexpr DWORD kRollingIdleWait = 60000;
constexpr int kRolling = 1;  // index of the ROLLING buffer parameters


struct Rolling {
    DriverEntry& e;
    AcqState& a;
    GrabberState& g;
    DWORD id;
    // per acquisition
    int64_t lostBlock = 0;
    int64_t lastNum = 0;
    uint32_t lastTag = 0;
    LONGLONG lastCall = 0;
    FillLevelWatch fill;

    bool startAcquisition()
    {
        lostBlock = lastNum = 0;
        lastTag = 0;
        const GeneralParams gp = generalParams();
        const int minBuf = std::max(1, gp.minbuf[kRolling]);
        StartPlan plan{[&] {
                           // the camera streams in any case, so the memory budget decides
                           return std::max(1, rollingBufferCount(g.act_dmalength, static_cast<DWORD>(minBuf),
                                                                 static_cast<DWORD>(std::max(0, gp.maxmem[kRolling])),
                                                                 static_cast<DWORD>(std::max(1, gp.maxbuf[kRolling]))));
                       },
                       minBuf, minBuf, "rolling_thread: Start_aquire done, %d buffers allocated"};
        return nyx::me4::startAcquisition(e, a, g, id, "rolling_thread:", gp.thread_priority, plan, lastCall);
    }

    // What the image is converted with: the port's values now, and the
    // software ROI with the camera's time-stamp bits.
    RollingImage imageValues()
    {
        RollingImage im;
        {
            std::lock_guard lock(a.buffer_entry_crisec);
            im.swroi = a.swroi;
            im.swroi_active = a.swroi_active != 0;
        }
        im.swroi.dwFlags = (im.swroi.dwFlags & ~0x30u) | (g.swroiFlags & 0x30u);
        im.DataFormat = e.transfer.DataFormat;
        // The line-sort applet has put the lines into image order already.
        if (g.hap_type == HAP_LINE_SORT) im.DataFormat &= ~0xFF00u;
        im.Transmit = e.transfer.Transmit;
        im.timestamp_mode = g.timestamp_mode;
        im.act_width = g.act_width;
        im.act_height = g.act_height;
        im.line_width = g.line_width;
        im.lut_format = e.lut_format;
        im.metadata = e.metadata.load();
        return im;
    }

    void serve()
    {
        if ((a.flags.load() & AQ_RUNNING) == 0 && !startAcquisition()) return;
        Fg_Mem* mem = g.memBlock;

        QueuedBuffer q;
        if (!takeOldestBuffer(a, id, "rolling_thread:", LOG_ERROR, "found no buffer break", q)) return;
        const int idx = q.idx;
        const uint64_t bufcount = q.bufcount;
        const std::shared_ptr<nyx::os::Event>& ev = q.ev;
        DWORD* const status = q.status;
        void* const buffer = q.buffer;
        const DWORD len = q.len;

        DWORD code = 0;
        frameindex_t num = 0;
        for (int poll = 0;; ++poll) {
            bool withdrawn;
            {
                std::lock_guard lock(a.buffer_entry_crisec);
                // (or the thread outlived a close, which cleared the run flag)
                withdrawn = (a.bufferentries[static_cast<size_t>(idx)].synch & SYNCH_CANCEL) != 0 ||
                            a.threadRun.load() != 1;
            }
            if (withdrawn) {
                log_line(LOG_IMAGE, id, "rolling_thread: break poll loop on cancel set");
                code = ME4_ERR_CANCELLED;
                break;
            }
            // a zero wait would spin; the runtime's own waits are whole seconds
            const unsigned waitSeconds = std::max<DWORD>(g.fg_wait_seconds, 1);
            num = Fg_getImageEx(g.fg, SEL_NEXT_IMAGE, 0, g.dma_port, waitSeconds, mem);
            if (num > 0) {
                const int64_t bl = Fg_getStatusEx(g.fg, NUMBER_OF_BLOCK_LOST_IMAGES, num, g.dma_port, mem);
                if (bl != lostBlock) {
                    log_line(LOG_ERROR, id, "rolling_thread: BLOCK_LOST_IMAGES: %d", static_cast<int>(bl));
                    lostBlock = bl;
                    if (generalParams().general_bits & GENERAL_LOST_IMAGE_ERROR) {
                        log_line(LOG_IMAGE, id, "rolling_thread: BLOCK_LOST_IMAGES break");
                        code = ME4_ERR_LOST;
                        break;
                    }
                }
            }
            unsigned int tag = 0;
            if (num > 0 && Fg_getParameterEx(g.fg, FG_IMAGE_TAG, &tag, g.dma_port, mem, num) < 0) log_fg_error(g.fg, id);
            if (logWanted(LOG_IMAGE))
                log_line(LOG_IMAGE, id, "rolling_thread: Fg_getImageEx SEL_NEXT %4.6f lastid %d set_count %d poll %d",
                         msSince(lastCall), static_cast<int>(lastNum), pendingCount(a), poll);
            lastCall = nyx::os::perfCounter();
            log_line(LOG_IMAGE, id, "rolling_thread: num %ld last_num %ld tag 0x%x %d last_imageTag 0x%x",
                     static_cast<long>(num), static_cast<long>(lastNum), tag, static_cast<int>(tag), lastTag);
            if (num > 0) {
                lastNum = num;
                lastTag = tag;
                break;
            }
            log_line(LOG_PARAM, id, "rolling_thread: %4.6f failure return num %d lastid %d bufent %d", msSince(lastCall),
                     static_cast<int>(num), static_cast<int>(lastNum), idx);
            if (Fg_setStatusEx(g.fg, FG_UNBLOCK_ALL, g.buffer_count, g.dma_port, mem) < 0) log_fg_error(g.fg, id);
            log_line(LOG_IMAGE, id, "rolling_thread: continue poll loop");
        }

        std::unique_lock geometry(geometryLock(e));
        if (code == 0) code = checkTransferLength(g, id, "rolling_thread:", mem, num, len, LOG_PARAM);
        // The wait for the image may have been long: the buffer is written
        // only while it is still queued for its caller.
        if (code == 0) code = stillQueuedFor(a, idx, bufcount, id, "rolling_thread:", num);
        if (code == 0) {
            const void* address = Fg_getImagePtrEx(g.fg, num, g.dma_port, mem);
            if (address != nullptr && buffer != nullptr && g.converters) {
                ++a.last_picnr;
                const LONGLONG t0 = nyx::os::perfCounter();
                std::span<uint8_t> dst(static_cast<uint8_t*>(buffer), len);
                std::span<const uint8_t> src(static_cast<const uint8_t*>(address), g.imageBytesInFrame());
                const DWORD err = rolling_convert(id, imageValues(), *g.converters, g.linebuf, dst, src);
                if (err != 0) {
                    log_line(LOG_ERROR, id, "rolling_thread: conversion of num %d refused with 0x%x", static_cast<int>(num), err);
                    code = err;
                }
                log_line(LOG_PARAM, id, "rolling_thread: num %d copy time %2.6f image_nr %d entry->last_picnr %d",
                         static_cast<int>(num), msSince(t0), static_cast<int>(lastTag), a.last_picnr.load());
            } else {
                code = CL_ERR_DATAFAILURE;
            }
        }
        geometry.unlock();
        // the acquisition blocks: every image that came back goes back
        if (num > 0 && Fg_setStatusEx(g.fg, FG_UNBLOCK, num, g.dma_port, mem) < 0) log_fg_error(g.fg, id);

        DWORD left = 0;
        const bool withdrawn = finishEntry(a, bufcount, left, id, "rolling_thread:", code);
        log_line(LOG_IMAGE, id, "rolling_thread: num %d FG_UNBLOCK  AppEvent 0x%x set_count %d status 0x%x %p",
                 static_cast<int>(num), ptrBits(ev.get()), static_cast<int>(left), code, static_cast<void*>(status));
        // A buffer withdrawn after its image arrived is waited for by the
        // cancel just as one that ended cancelled.
        if (code == ME4_ERR_CANCELLED || withdrawn) {
            log_line(LOG_PARAM, id, "rolling_thread: bufent->status CANCELLED 0x%x set entry->CancelWaitEvent", code);
            a.CancelWaitEvent->set();
        }
        q.keep.reset();

        int dmaStatus = 0;
        if (Fg_getParameter(g.fg, FG_CAMSTATUS_EXTENDED, &dmaStatus, g.dma_port) < 0)
            log_line(LOG_ERROR, id, "rolling_thread: Error read FG_CAMSTATUS_EXTENDED");
        else
            fill.update(id, dmaStatus);

        if (left > 0) a.NewBufferEvent->set();
        nyx::os::sleepMs(0);
    }

    void onCancel(DWORD& timeout)
    {
        cancelAcquisition(e, a, g, id, "rolling_thread:", CancelTexts{LOG_IMAGE, "Cancel_Event call Stop_Acquire", true},
                          timeout, kRollingIdleWait);
    }

    void onTimeout(DWORD& timeout)
    {
        log_line(LOG_SCAN, id, "rolling_thread: WAIT_TIMEOUT");
        if (a.NewBufferEvent->isSet()) return;
        setNormalPriority(id, LOG_SCAN, "rolling_thread:", "WAIT_TIMEOUT", true);
        a.flags |= AQ_STOP_PENDING;
        bool stop = false;
        {
            std::lock_guard lock(a.buffer_entry_crisec);
            if ((a.flags.load() & AQ_RUNNING) && a.set_count == 0)
                stop = true;
            else if ((a.flags.load() & AQ_RUNNING) == 0)
                timeout = kRollingIdleWait;
        }
        if (stop) {
            const DWORD err = stopAcquisition(e, a, g);
            log_line(LOG_IMAGE | LOG_INFO, id, "rolling_thread: WAIT_TIMEOUT and aquire started Stop_Acquire done err 0x%x", err);
            a.Cancel_Event->reset();
            a.NewBufferEvent->reset();
            timeout = kRollingIdleWait;
        }
        a.flags &= ~static_cast<DWORD>(AQ_STOP_PENDING);
    }
};

}  // namespace

void rolling_thread(DriverEntry* entry)
{
    AcqState& a = acqOf(*entry);
    GrabberState& g = grabberOf(*entry);
    // The grabber open has chosen the runtime's own memory (internal head)
    // for the thread's images; the thread takes it from there.
    Rolling t{*entry, a, g, entry->id()};
    log_line(LOG_PARAM, t.id, "rolling_thread: waitobj: [0] %d, [1] %d, [2] %d, [3] %d, [4] %d",
             ptrBits(a.Cancel_Event.get()), ptrBits(a.NewBufferEvent.get()), 0, 0, 0);
    runWaitLoop(*entry, a, t, kRollingIdleWait, "rolling_thread: Thread is closing", [&] {
        log_line(LOG_SCAN, t.id, "rolling_thread: WAIT_FAILED GetLastError() 0x%x", nyx::os::getLastError());
    });
    log_line(LOG_IMAGE, t.id, "rolling_thread: before thread return");
}

}  // namespace nyx::me4
