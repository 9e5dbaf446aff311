// Synchronous reads of one or more images into one caller buffer. Plain
// 16-bit images, while no acquisition runs, go straight from the grabber
// into the caller's memory (a memory head over it) with the camera paced by
// this call; everything that needs work after the transfer, or a port whose
// acquisition already runs, goes through the image queue and its thread.
#include "acquisition.h"
#include "grabber.h"

#include "cl_channel.h"
#include "cl_log.h"
#include "me4_sort.h"

#include "os/clock.h"

#include <algorithm>
#include <cstring>

// Fetches images into one caller buffer and returns when they are complete or an error ends the
// read. The exported call checks driver, format and region, then either hands over to a helper
// that cuts the buffer into slices and keeps up to two of them queued, or runs its own acquisition
// directly on the caller's memory. In the direct case it starts the grabber first, then requests
// images from the camera and waits for each. Both ways end by withdrawing the caller's memory from
// the grabber or the queue before returning.
#define NYX_EXPORT extern "C" __attribute__((visibility("default")))

using namespace nyx::cl;
using namespace nyx::me4;

namespace {


// Transmission bits of a direct read.
enum : DWORD {
    // Images arrive without a request for each one. While this bit is clear, the read asks for
    // every image separately.
    TX_CONTINUOUS = 0x100,
    // Transmission has been switched off again near the end of the run, and the last images are
    // fetched by request.
    TX_SWITCHED_OFF = 0x200,
    // This call switched transmission on and therefore has to switch it off again.
    TX_SWITCHED_ON = 0x400,
    // Transmission was already on at entry; this is the state to restore at the end.
    TX_WAS_ON = 0x800,
};

// Events and status words of a read through the queue. Shared with the
// queued entries, so a thread that finishes a buffer after this call has
// returned still writes into live memory.
struct SyncBlock {
    // Two events are enough because at most two slices are queued at a time: slices with an even
    // index use the first, those with an odd index the second.
    std::shared_ptr<nyx::os::Event> ev[2] = {std::make_shared<nyx::os::Event>(true),
                                             std::make_shared<nyx::os::Event>(true)};
    // Result word of the slice that uses the event with the same index. It is read only after that
    // event was signalled.
    DWORD status[2] = {0, 0};
};

// The thread writes the word, this call reads it. Acquire ordering makes the writes the thread
// published before its store visible here as well.
DWORD readStatus(const DWORD* s) { return __atomic_load_n(s, __ATOMIC_ACQUIRE); }

// Reads n images through the queue, two slices deep, so that the next buffer is already waiting
// while the current one is filled. For n = 3 it queues 0 and 1, waits for 0, queues 2, waits for
// 1, and finally waits for 2. The first error stops the queueing, and the remaining entries are
// cancelled.
DWORD getImageQueuedX(DriverEntry& e, DWORD timeoutMs, WORD segment, DWORD start, DWORD end, DWORD synch,
                      void* buffer, DWORD len)
{
    const DWORD id = e.id();
    GrabberState& g = grabberOf(e);
    AcqState& a = acqOf(e);
    log_line(LOG_IMAGE, id, "Get_Image_Queued_x: %d,%d,%d,%d,%p,%d", segment, static_cast<int>(start),
             static_cast<int>(end), static_cast<int>(synch), buffer, static_cast<int>(len));
    uint64_t p;
    {
        std::lock_guard lock(a.buffer_entry_crisec);
        // Bytes of one delivered image at 2 bytes a pixel, read under the lock so that region and
        // flags belong together. A region of 1024 x 1024 gives 2097152 bytes, and one metadata
        // line adds 2048.
        p = a.swroi_active == 1 ? 2ull * a.swroi.dwX * a.swroi.dwY : 2ull * g.act_width * g.act_height;
        // The metadata lines the thread copies behind each image belong to it.
        if (a.swroi_active == 1 && (a.swroi.dwFlags & ROI_FLAG_META)) p += 2ull * a.swroi.dwX * a.swroi.dwMetaLines;
    }
    // A zero size must be refused here because the next line divides by it.
    if (p == 0 || buffer == nullptr) return CL_ERR_WRONGVALUE;
    // With a start number the range sets the count, both ends included: 10 to 12 is 3 images.
    // Without one, as many whole images as fit are read: 5000000 bytes at 2097152 each give 2, and
    // the rest of the buffer stays unused. The 64-bit sum also holds a range that reaches the
    // largest DWORD.
    uint64_t n = start != 0 ? uint64_t{end} - start + 1 : len / p;
    // the caller's buffer must hold every image asked for
    if (start != 0 && end < start) n = 0;
    if (n == 0 || n * p > len) {
        log_line(LOG_ERROR, id, "Get_Image_Queued_x: wrong parameter len is %d must be greater than %d",
                 static_cast<int>(len), static_cast<int>(std::max<uint64_t>(n, 1) * p));
        return CL_ERR_WRONGVALUE;
    }
    // A timeout of 0 selects twice the configured image timeout. It applies to each wait, not to
    // the whole read.
    const DWORD timeout = timeoutMs == 0 ? 2 * e.imageTimeout.load() : timeoutMs;
    auto block = std::make_shared<SyncBlock>();
    log_line(LOG_IMAGE, id, "Get_Image_Queued_x: picsize %d len %d nr_of_buffer %d", static_cast<int>(p),
             static_cast<int>(len), static_cast<int>(n));
    // Queues slice k at byte offset k * p. Recorded images are asked for one at a time as start +
    // k, and 0 stands for a live image. Passing block along keeps the event and status word alive
    // for as long as the entry holds it.
    auto queue = [&](uint64_t k, int which) {
        const DWORD nr = start != 0 ? static_cast<DWORD>(start + k) : 0;
        return queue_buffer(e, block->ev[which], segment, nr, nr, synch, static_cast<uint8_t*>(buffer) + k * p,
                            static_cast<DWORD>(p), &block->status[which], block);
    };
    // Waits for one slice and turns the outcome into an error code. A signalled event alone is not
    // success; the status word must be 0 as well.
    auto check = [&](int which, const char* statusText) -> DWORD {
        const DWORD w = block->ev[which]->wait(timeout);
        if (w == WAIT_TIMEOUT) {
            log_line(LOG_ERROR, id, "Get_Image_Queued_x: WAIT_TIMEOUT");
            return CL_ERR_TIMEOUT;
        }
        if (w != WAIT_OBJECT_0) {
            log_line(LOG_ERROR, id, "Get_Image_Queued_x: wait returned GetLastErr() %d",
                     static_cast<int>(nyx::os::getLastError()));
            return CL_ERR_IOFAILURE;
        }
        const DWORD s = readStatus(&block->status[which]);
        if (s != 0) log_line(LOG_ERROR, id, statusText, s);
        return s;
    };

    DWORD err = queue(0, 0);
    if (err != 0) return err;
    if (n == 1) {
        const DWORD w = block->ev[0]->wait(timeout);
        if (w == WAIT_TIMEOUT) {
            log_line(LOG_ERROR, id, "Get_Image_Queued_x: WAIT_TIMEOUT");
            block->ev[0]->reset();
            std::lock_guard lock(a.buffer_entry_crisec);
            // Looks for the waiting entry with the lowest non-zero bufcount, taken as the oldest,
            // and marks it as cancelled. Search and mark stay under one lock, since the index
            // would be worthless if the list changed in between. -1 means that no entry qualified.
            int oldest = -1;
            for (size_t k = 0; k < a.bufferentries.size(); ++k) {
                const BufferEntry& b = a.bufferentries[k];
                if (b.AppEvent && b.bufcount != 0 &&
                    (oldest < 0 || b.bufcount < a.bufferentries[static_cast<size_t>(oldest)].bufcount))
                    oldest = static_cast<int>(k);
            }
            if (oldest >= 0) a.bufferentries[static_cast<size_t>(oldest)].synch |= SYNCH_CANCEL;
            err = CL_ERR_TIMEOUT;
        } else {
            err = readStatus(&block->status[0]);
            if (err != 0) log_line(LOG_ERROR, id, "Get_Image_Queued_x: wrong status 0x%x", err);
        }
    } else {
        for (uint64_t k = 1; k < n && err == 0; ++k) {
            // Slice k takes the pair that slice k - 2 used. That pair is free again because the
            // previous pass waited for it, so its status word has already been read.
            const int cur = static_cast<int>(k & 1);  // odd: B, even: A
            err = queue(k, cur);
            if (err != 0) break;
            err = check(1 - cur, "Get_Image_Queued_x: break on status 0x%x");
        }
        // The loop leaves the last slice still queued. For n = 4 that is slice 3, which uses the
        // second event.
        if (err == 0) err = check(static_cast<int>((n - 1) & 1), "Get_Image_Queued_x: status 0x%x");
    }
    // Runs after success and after errors, so no entry pointing into the caller's buffer stays
    // queued. If cancelling fails, the loop waits until this call holds the only reference to
    // block, for at most 1000 x 10 ms, or 10 seconds.
    if (cancel_images(e) != 0) {
        log_line(LOG_ERROR, id, "Get_Image_Queued_x: CancelImages() failed");
        // The thread may still be finishing one of the buffers: the caller's
        // memory must not be written once this call has returned.
        for (int k = 0; k < 1000 && block.use_count() > 1; ++k) nyx::os::sleepMs(10);
    }
    log_line(LOG_IMAGE, id, "Get_Image_Queued_x: return errval 0x%x", err);
    return err;
}

}  // namespace

// Reads live images when dwStart is 0, as many as fit into pBuffer, or the recorded images dwStart
// to dwEnd of wSegment. The call blocks until the last image is in. Errors after the acquisition
// was started do not return at once but run through the common clean-up at the end.
NYX_EXPORT NYX_ErrorCode Get_Image_Queued(HANDLE hIface, DWORD dwTimeoutMs, WORD wSegment, DWORD dwStart, DWORD dwEnd,
                                          DWORD dwSynch, void* pBuffer, DWORD dwLen)
{
    const DWORD id = idOf(hIface);
    DriverEntry* ep = findEntry(hIface);
    if (ep == nullptr) {
        log_line(LOG_ERROR, id, "Get_Image_Queued: No entry found");
        return CL_ERR_NODRIVER;
    }
    DriverEntry& e = *ep;
    GrabberState& g = grabberOf(e);
    AcqState& a = acqOf(e);
    if (g.fg == nullptr || !a.NewBufferEvent) {
        log_line(LOG_ERROR, id, "Get_Image_Queued: No driver opened");
        return CL_ERR_NODRIVER;
    }
    if (pBuffer == nullptr) {
        log_line(LOG_ERROR, id, "Get_Image_Queued: buffer needed");
        return CL_ERR_WRONGVALUE;
    }
    const DWORD format = e.transfer.DataFormat;
    const DWORD code = format & 0xF;
    int roiActive;
    {
        std::lock_guard lock(a.buffer_entry_crisec);
        roiActive = a.swroi_active;
    }
    // A direct transfer leaves no step in which the data could be changed, so formats and layouts
    // that need one go to the queue. A format of 0x0102 has code 2, which is not listed, but its
    // second byte is not zero and sends it there too.
    if ((format & 0xFF00) != 0 || roiActive == 1 || g.line_width != g.act_width || code == 5 || code == 7 ||
        code == 8 || code == 9 || code == 10)
        return getImageQueuedX(e, dwTimeoutMs, wSegment, dwStart, dwEnd, dwSynch, pBuffer, dwLen);

    log_line(LOG_IMAGE, id, "Get_Image_Queued: %d,%d,%d,%d,%p,%d", wSegment, static_cast<int>(dwStart),
             static_cast<int>(dwEnd), static_cast<int>(dwSynch), pBuffer, static_cast<int>(dwLen));
    const DWORD timeout = dwTimeoutMs == 0 ? 2 * e.imageTimeout.load() : dwTimeoutMs;

    int camStatus = 0;
    if (Fg_getParameter(g.fg, FG_CAMSTATUS, &camStatus, g.dma_port) < 0) {
        log_fg_error(g.fg, id);
        log_line(LOG_ERROR, id, "Get_Image_Queued: get FG_CAMSTATUS failed");
        return CL_ERR_DATAFAILURE;
    }
    if (camStatus == 0) {
        log_line(LOG_ERROR, id, "Get_Image_Queued: camera connection lost");
        return ME4_ERR_CONNECTION;
    }
    // The port is already in use by the running acquisition, so a second one cannot be started on
    // it. The timeout passed on has already been resolved and is not doubled again.
    if (a.flags.load() & AQ_RUNNING)
        return getImageQueuedX(e, timeout, wSegment, dwStart, dwEnd, dwSynch, pBuffer, dwLen);
    {
        // as the acquisition threads: no image while the grabber's size stands refused
        std::lock_guard geometry(geometryLock(e));
        if (g.size_refused != 0) {
            log_line(LOG_ERROR, id, "Get_Image_Queued: the image size was refused with 0x%x", g.size_refused);
            return g.size_refused;
        }
    }

    DWORD w = 0, h = 0, depth = 0;
    if (const DWORD err = get_actual_size(e, &w, &h, &depth); err != 0) return err;
    // The depth is rounded up to whole bytes, so 12 bits take 2. An image of 1024 x 1024 then
    // needs 2097152 bytes.
    const uint64_t size = uint64_t{(depth + 7) / 8} * w * h;
    DWORD transmitMs = 21;
    // Estimates how long one image is on the link, in milliseconds. 3072 x 3072 pixels at 80000000
    // Hz give 9437184 / 80000 = 117, halved to 58 for code 2. Clocks below 1000 would make the
    // divisor zero and keep the default of 21, which is also the lower limit.
    if (e.transfer.ClockFrequency >= 1000) {
        uint64_t t = uint64_t{w} * h / (e.transfer.ClockFrequency / 1000);
        if (code == 2) t /= 2;
        transmitMs = static_cast<DWORD>(std::max<uint64_t>(t, 21));
    }
    log_line(LOG_PARAM, id, "Get_Image_Queued: transmit_time is %d", static_cast<int>(transmitMs));
    uint64_t n = size == 0 ? 0 : dwLen / size;
    if (n < 1) {
        log_line(LOG_ERROR, id, "Get_Image_Queued: wrong parameter len is %d must be greater than %d",
                 static_cast<int>(dwLen), static_cast<int>(size));
        return CL_ERR_WRONGVALUE;
    }
    if (dwStart != 0) {
        // a range of recorded images must fit into the caller's buffer
        n = dwEnd >= dwStart ? uint64_t{dwEnd} - dwStart + 1 : 0;
        if (n == 0 || n * size > dwLen) {
            log_line(LOG_ERROR, id, "Get_Image_Queued: wrong parameter len is %d must be greater than %d",
                     static_cast<int>(dwLen), static_cast<int>(std::max<uint64_t>(n, 1) * size));
            return CL_ERR_WRONGVALUE;
        }
    }

    // The head is placed over the caller's own memory, so the grabber writes each image straight
    // to its final position. From here on, every way out has to detach the slices and free the
    // head.
    Fg_Mem* head = Fg_AllocMemHead(g.fg, static_cast<size_t>(n * size), static_cast<frameindex_t>(n));
    if (head == nullptr) {
        log_fg_error(g.fg, id);
        log_line(LOG_ERROR, id, "Get_Image_Queued: Fg_AllocMem failed");
        return ME4_ERR_MEMORY;
    }
    for (uint64_t i = 0; i < n; ++i) {
        if (Fg_AddMem(g.fg, static_cast<uint8_t*>(pBuffer) + i * size, static_cast<size_t>(size),
                      static_cast<frameindex_t>(i), head) < 0) {
            log_fg_error(g.fg, id);
            log_line(LOG_ERROR, id, "Get_Image_Queued: Fg_AddMem failed");
            // Only the i slices attached so far may be detached, and the head can go only after
            // them.
            for (uint64_t j = 0; j < i; ++j) Fg_DelMem(g.fg, head, static_cast<frameindex_t>(j));
            Fg_FreeMemHead(g.fg, head);
            return ME4_ERR_MEMORY;
        }
    }

    DWORD result = 0;
    // The grabber is armed before the camera is asked for anything, otherwise the first image
    // could arrive with nobody to receive it. On failure result skips the requests and the wait
    // loop, but the clean-up still runs.
    if (Fg_AcquireEx(g.fg, g.dma_port, static_cast<frameindex_t>(n), ACQ_STANDARD, head) != 0) {
        log_fg_error(g.fg, id);
        log_line(LOG_ERROR, id, "Get_Image_Queued: Fg_AquireEx failed");
        result = ME4_ERR_NOBUFFER;
    }
    DWORD tx = (e.transfer.Transmit & 1) ? DWORD{TX_WAS_ON} : 0u;
    // Several images in synch mode 2 would be slow with one request each, so transmission is
    // switched on for the run if it was off.
    if (result == 0 && (e.transfer.Transmit & 1) == 0 && (dwSynch & 0xFFFF) == 2 && n > 1) {
        tx |= TX_SWITCHED_ON;
        result = set_transmitbit(e.handle, true);
        log_line(LOG_IMAGE, id, "Get_Image_Queued: transmitbit set");
    }
    // Transmit is looked at again because set_transmitbit may have run since the first test.
    if (e.transfer.Transmit & 1) tx |= TX_CONTINUOUS;

    if (result == 0) {
        // Without continuous transmission only the first image is requested here; the wait loop
        // requests each next one once its predecessor is in. With it, a recorded range is
        // requested in one go and live images need no request.
        if ((tx & TX_CONTINUOUS) == 0) {
            if (dwStart == 0) {
                log_line(LOG_IMAGE, id, "Get_Image_Queued: Send_Request_Image");
                result = Send_Request_Image(e.handle);
            } else {
                log_line(LOG_IMAGE, id, "Get_Image_Queued: Send_Read_Images_from_Segment(h,%d,%d,%d)", wSegment,
                         static_cast<int>(dwStart), static_cast<int>(dwStart));
                result = Send_Read_Images_from_Segment(e.handle, wSegment, dwStart, dwStart);
            }
        } else if (dwStart != 0) {
            log_line(LOG_IMAGE, id, "Get_Image_Queued: Send_Read_Images_from_Segment(h,%d,%d,%d)", wSegment,
                     static_cast<int>(dwStart), static_cast<int>(dwEnd));
            result = Send_Read_Images_from_Segment(e.handle, wSegment, dwStart, dwEnd);
        }
    }

    // Converts the timeout to the whole seconds the grabber expects, with a reserve: 5000 ms give
    // 5100 / 1000 + 2 = 7. The limit holds for each image.
    const int waitSeconds = static_cast<int>((timeout + 100) / 1000 + 2);
    for (uint64_t i = 1; i <= n && result == 0; ++i) {
        // Images count from 1 here, although the slices count from 0. The result is the number of
        // the last image received, so got can be ahead of i when several arrived together.
        const frameindex_t got =
            Fg_getLastPicNumberBlockingEx(g.fg, static_cast<frameindex_t>(i), g.dma_port, waitSeconds, head);
        if (got < 0) {
            log_fg_error(g.fg, id);
            log_line(LOG_ERROR, id, "Get_Image_Queued: Fg_getLastPicNumberBlockingEx failed");
            result = ME4_ERR_NOBUFFER;
            break;
        }
        size_t transferred = 0;
        // If the length cannot be read, it counts as 0 and the image is rejected as short, so an
        // unverified image is not reported as good.
        if (Fg_getParameterEx(g.fg, FG_TRANSFER_LEN, &transferred, g.dma_port, head, got) < 0) {
            log_fg_error(g.fg, id);
            transferred = 0;
        }
        if (transferred < size) {
            log_line(LOG_ERROR, id, "Get_Image_Queued: dmaLenght %d != %d return error", static_cast<int>(transferred),
                     static_cast<int>(size));
            result = ME4_ERR_SHORT;
            break;
        }
        log_line(LOG_IMAGE, id, "Get_Image_Queued: picture in, has been waiting for %d, got %d  flag 0x%x",
                 static_cast<int>(i), static_cast<int>(got), tx & TX_CONTINUOUS);
        if ((tx & TX_CONTINUOUS) == 0 && static_cast<uint64_t>(got) < n) {
            if (dwStart == 0) {
                log_line(LOG_IMAGE, id, "Get_Image_Queued: Send_Request_Image");
                result = Send_Request_Image(e.handle);
            } else {
                // Image i has just arrived, so the next one is dwStart + i: for a range starting
                // at 10, the request after the first image is for 11.
                const DWORD nr = static_cast<DWORD>(dwStart + i);
                log_line(LOG_IMAGE, id, "Get_Image_Queued: Send_Read_Images_from_Segment(h,%d,%d,%d)", wSegment,
                         static_cast<int>(nr), static_cast<int>(nr));
                result = Send_Read_Images_from_Segment(e.handle, wSegment, nr, nr);
            }
            if (result != 0) break;
        }
        if (dwStart == 0) {
            // Switches transmission off two images before the end, so the camera does not go on
            // sending beyond n. For n = 5 this happens at got = 3. The comparison over all three
            // bits makes it happen once, and only if this call had switched transmission on.
            if (static_cast<uint64_t>(got) + 2 >= n && (tx & (TX_SWITCHED_OFF | TX_SWITCHED_ON | TX_WAS_ON)) == TX_SWITCHED_ON) {
                log_line(LOG_IMAGE, id, "Get_Image_Queued: transmitbit reset");
                result = set_transmitbit(e.handle, false);
                tx &= ~static_cast<DWORD>(TX_CONTINUOUS);
                // An image may already be on its way when transmission is switched off. Waiting
                // for one transmit time plus 21 ms lets it arrive before the check below decides
                // about a request.
                nyx::os::sleepMs(transmitMs + 21);
                log_line(LOG_IMAGE, id, "Get_Image_Queued: do synchron readout of next images");
                tx |= TX_SWITCHED_OFF;
            }
            if (result == 0 && (tx & TX_SWITCHED_OFF) && static_cast<uint64_t>(got) < n) {
                const frameindex_t actual = Fg_getStatusEx(g.fg, NUMBER_OF_ACT_IMAGE, 0, g.dma_port, head);
                log_line(LOG_IMAGE, id, "Get_Image_Queued: ACTUAL_IMAGE: %d", static_cast<int>(actual));
                // A count above got means that the next image came in during the wait, and asking
                // again would bring one too many. Otherwise it is requested now.
                if (actual > got) {
                    log_line(LOG_IMAGE, id, "Get_Image_Queued: waiting for next image was successfull %d",
                             static_cast<int>(actual));
                } else {
                    result = Send_Request_Image(e.handle);
                    log_line(LOG_IMAGE, id, "Get_Image_Queued: Send_Request_Image NYX_VQ4_CL_TRANSMIT_DISABLED");
                }
            }
            if (result != 0) break;
        }
    }

    // Reached after success and after each break, so the camera does not stay switched over when
    // the read fails.
    if (tx & (TX_SWITCHED_ON | TX_SWITCHED_OFF)) {
        log_line(LOG_IMAGE, id, "Get_Image_Queued: transmitbit set to previous state %d", (tx & TX_WAS_ON) ? 1 : 0);
        set_transmitbit(e.handle, (tx & TX_WAS_ON) != 0);
    }
    // The order matters: stop the transfer, detach the slices, free the head. Until the transfer
    // is stopped, the grabber may still write into the caller's memory.
    if (Fg_stopAcquireEx(g.fg, g.dma_port, head, 0) != 0) {
        // a run of n images has ended by itself: nothing to stop
        if (Fg_getLastErrorNumber(g.fg) != FG_TRANSFER_NOT_ACTIVE) {
            log_fg_error(g.fg, id);
            log_line(LOG_ERROR, id, "Get_Image_Queued: Fg_stopAquireEx failed");
            if (result == 0) result = ME4_ERR_NOBUFFER;
        }
    }
    // A failure does not end the clean-up, so the remaining slices and the head are still
    // released. result changes only if it was 0, so the caller gets the first error and not a
    // later one.
    for (uint64_t i = 0; i < n; ++i) {
        if (Fg_DelMem(g.fg, head, static_cast<frameindex_t>(i)) != 0) {
            log_line(LOG_ERROR, id, "Get_Image_Queued: Fg_DelMem failed");
            if (result == 0) result = ME4_ERR_MEMORY;
        }
    }
    if (Fg_FreeMemHead(g.fg, head) != 0) {
        log_line(LOG_ERROR, id, "Get_Image_Queued: Fg_FreeMemHead failed");
        if (result == 0) result = ME4_ERR_MEMORY;
    }
    log_line(LOG_DETAIL, id, "Get_Image_Queued: end");
    return result;
}
