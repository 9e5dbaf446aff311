// vq4_cl_nat: the image queue behind Set_Image_Buffer and Get_Image_Queued,
// and the acquisition thread of a port that fills the queued buffers, oldest
// first, from the IMAQ ring: it asks the camera for each image, takes the next
// filled ring buffer, copies it into the caller's buffer, writes the status
// word and only then signals the caller's event.
#include "nat.h"

#include "cl_channel.h"
#include "cl_log.h"

#include "vq4_interface.h"

#include "os/clock.h"
#include "os/handles.h"

#include <algorithm>
#include <cstring>

// Gives the public calls C linkage and default visibility, so they are exported under their plain,
// unmangled names.
#define NYX_EXPORT extern "C" __attribute__((visibility("default")))

using namespace nyx::cl;

namespace nyx::nat {

namespace {

// Selects the two interface types for which serve() moves the first image line by one pixel.
// queueBuffer() and Get_Image_Queued() use it to decide whether to raise first_image.
bool firstLineBoard(const NatEntry& n)
{
    return n.interfaceType == 0x1426 || n.interfaceType == 0x1428;
}

// Used entry with the smallest bufcount (first in table order among equals), or -1.
int oldest(const NatEntry& n)
{
    // Table position says nothing about age, because freed slots are reused; only bufcount gives
    // the order. With bufcounts 4, 2, 0, 3 in four slots the result is index 1, as 0 marks a slot
    // that is not queued. The caller must hold buffer_entry_crisec.
    int best = -1;
    for (size_t i = 0; i < n.bufferentries.size(); ++i) {
        const BufferEntry& b = n.bufferentries[i];
        if (b.AppEvent && b.bufcount != 0 && (best < 0 || b.bufcount < n.bufferentries[static_cast<size_t>(best)].bufcount))
            best = static_cast<int>(i);
    }
    return best;
}

// Completes entry i: status word first, then the caller's event. Caller holds buffer_entry_crisec.
void complete(DWORD id, NatEntry& n, size_t i, DWORD status)
{
    BufferEntry& b = n.bufferentries[i];
    if (b.status != nullptr) *b.status = status;
    // The count drops before the event is signalled, so a caller woken by the event no longer
    // finds its own buffer among the pending ones.
    if (n.set_count != 0) --n.set_count;
    b.bufcount = 0;
    b.synch = 0;
    log_line(LOG_IMAGE, id, "AppEvent %x, set_count=%d status=0x%x",
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(b.AppEvent.get())), static_cast<int>(n.set_count), status);
    b.AppEvent->set();
    // Clearing the entry frees the slot and drops its references to the event and to keep. For a
    // synchronous read keep may be the last owner of the status word, so this must stay behind the
    // status write and the signal.
    b = BufferEntry{};
}

// Asks the camera for the image of entry i (a recorded image or, unless the
// camera transmits by itself, a live one). Sets the sent bit on success.
DWORD sendFor(DriverEntry& e, NatEntry& n, size_t i, bool next, int poll)
{
    // The request values are copied out under the lock, so the lock is not held while the camera
    // is being asked and other threads can go on queueing or cancelling.
    DWORD start, end, segment;
    {
        std::lock_guard lock(n.buffer_entry_crisec);
        start = n.bufferentries[i].start;
        end = n.bufferentries[i].end;
        segment = n.bufferentries[i].segment;
    }
    const DWORD id = e.id();
    DWORD err = 0;
    // A start of 0 means a live image; any other value is the number of a recorded image in the
    // segment.
    if (start != 0) {
        err = Send_Read_Images_from_Segment(e.handle, static_cast<WORD>(segment), start, end);
        if (next)
            log_line(LOG_IMAGE, id, "bufent->next send_read_image start %d e %x", static_cast<int>(start), err);
        else
            log_line(LOG_IMAGE, id, "send read_ima %d %d done. err %x", static_cast<int>(start), static_cast<int>(end), err);
    } else if ((e.transfer.Transmit & 1) == 0) {
        err = Send_Request_Image(e.handle);
        log_line(LOG_IMAGE, id, next ? "bufent->next send_request err %x" : "send_request err %x", err);
        DWORD height;
        {
            std::lock_guard geometry(n.geometry_crisec);
            height = n.act_height;
        }
        // The early return leaves SYNCH_SENT clear, so the loop in serve() asks again on its next
        // pass. With no image arriving, requests go out at poll 0, 1 and 2, and only the third
        // sets the bit. A request made ahead for the next buffer is excluded from this.
        if (err == 0 && !next && height == 2001 && poll < 2) {
            log_line(LOG_IMAGE, id, "debug send_request again for height 2001 poll<2");
            return 0;
        }
    } else {
        // A camera that transmits by itself needs no request. The sent bit stays clear, so serve()
        // comes through here on each poll, without effect.
        return 0;
    }
    if (err == 0) {
        std::lock_guard lock(n.buffer_entry_crisec);
        // The bit is or-ed in because a cancel may have set SYNCH_CANCELLED while the request was
        // under way; a plain assignment would lose it.
        n.bufferentries[i].synch |= SYNCH_SENT;
    }
    return err;
}

// Serves the oldest queued buffer.
void serve(DriverEntry& e, NatEntry& n)
{
    // Works in four steps: pick the oldest entry, poll the ring until an image, an error or a
    // cancel ends the loop, ask for the following image, then copy and complete. The index stays
    // valid between the locked sections because the entry remains marked as used until it is
    // completed.
    const DWORD id = e.id();
    int idx;
    DWORD bufcount;
    {
        std::lock_guard lock(n.buffer_entry_crisec);
        idx = oldest(n);
        log_line(LOG_IMAGE, id, "WAIT_OBJECT3 bufent 0x%x set %d", static_cast<unsigned>(idx),
                 static_cast<int>(n.set_count));
        if (idx < 0) return;
        bufcount = n.bufferentries[static_cast<size_t>(idx)].bufcount;
    }
    const size_t i = static_cast<size_t>(idx);
    {
        // While the last window stands refused the session was stopped and
        // holds no window the caller set up for: the buffer ends with the
        // refusal, the camera is not asked.
        std::lock_guard geometry(n.geometry_crisec);
        if (n.size_refused != 0) {
            log_line(LOG_ERROR, id, "bufent 0x%x not served: the image window was refused with 0x%x",
                     static_cast<unsigned>(idx), n.size_refused);
            std::lock_guard lock(n.buffer_entry_crisec);
            complete(id, n, i, n.size_refused);
            // driver_thread() has reset the event before this call and one call serves one buffer,
            // so the event must be raised again while others wait. Without it they would stay
            // queued until the next Set_Image_Buffer.
            if (n.set_count != 0) n.NewBufferEvent->set();
            return;
        }
    }
    DWORD result = 0;
    int poll = 0;
    void* address = nullptr;
    bool ending = false;  // the close gave up waiting: nothing more is written
    for (;;) {
        DWORD synch;
        {
            std::lock_guard lock(n.buffer_entry_crisec);
            synch = n.bufferentries[i].synch;
        }
        // Any bit in synch suppresses the request: the image was already asked for, perhaps ahead
        // of time during the previous buffer's copy, or the entry has been cancelled and the
        // camera need not send anything.
        if (synch == 0) {
            const DWORD err = sendFor(e, n, i, false, poll);
            if (err != 0) {
                log_line(LOG_IMAGE, id, "break image waiting loop on err 0x%x", err);
                result = err;
                break;
            }
        } else {
            log_line(LOG_IMAGE, id, "no read no request bufent->synch=0x%x", synch);
        }
        {
            // Read again because a cancel can arrive while sendFor() is talking to the camera.
            std::lock_guard lock(n.buffer_entry_crisec);
            synch = n.bufferentries[i].synch;
        }
        if (synch & SYNCH_CANCELLED) {
            log_line(LOG_IMAGE, id, "break whileloop on cancel set");
            result = NAT_ERR_CANCELLED;
            break;
        }
        uint32_t inProgress = 0;
        imgGetAttribute(n.sid, IMG_ATTR_IMAGES_IN_PROGRESS, &inProgress);
        log_line(LOG_IMAGE, id, "IMAGES_IN_PROGRESS: %d last_picnr %d", static_cast<int>(inProgress),
                 static_cast<int>(n.last_picnr));
        uint32_t number = 0;
        void* addr = nullptr;
        // last_picnr is the cumulative number of the image wanted; number returns the one really
        // obtained. On success the ring buffer stays held, so it is not refilled until
        // imgSessionReleaseBuffer() is called after the copy.
        const IMG_ERR r = imgSessionExamineBuffer2(n.sid, n.last_picnr, &number, &addr);
        ++poll;
        DWORD setCount;
        {
            std::lock_guard lock(n.buffer_entry_crisec);
            setCount = n.set_count;
        }
        log_line(LOG_IMAGE, id, "number: %d set_count: %d poll %d bufadr 0x%x", static_cast<int>(number),
                 static_cast<int>(setCount), poll, static_cast<unsigned>(reinterpret_cast<uintptr_t>(addr)));
        // A close that gave up waiting for this thread has cleared the run
        // flag: the image is not copied, the thread ends.
        if (n.threadRun.load() != 1) {
            // Checked before the examine result, so even an image that has just arrived is
            // dropped. With ending set the caller's image memory is neither filled nor zeroed, and
            // no further image is requested.
            log_line(LOG_IMAGE, id, "break image waiting loop on thread end");
            result = NAT_ERR_CANCELLED;
            ending = true;
            break;
        }
        if (r == IMG_ERR_GOOD) {
            // Continues from the number obtained, not the one asked for. If image 7 was wanted and
            // 9 came back, the next buffer waits for 10.
            n.last_picnr = number + 1;
            address = addr;
            break;
        }
        imgSessionReleaseBuffer(n.sid);
        // Errors other than a timeout are tolerated on the first two polls and end the buffer on
        // the third. Timeouts have no limit here: the loop then goes on until an image, a failed
        // request, a cancel or the end of the thread.
        if (poll > 2 && r != IMG_ERR_TIMO) {
            log_line(LOG_ERROR, id, "poll>2 and error 0x%x !=IMG_ERR_TIMO (0x%x)", static_cast<unsigned>(r),
                     static_cast<unsigned>(IMG_ERR_TIMO));
            result = CL_ERR_IOFAILURE;
            break;
        }
    }

    // the camera sends the next image while this one is copied
    int next = -1;
    {
        // Numbers are handed out consecutively, so the successor is the entry with bufcount + 1.
        // It is skipped when its synch is not 0, since it was then already requested or cancelled.
        std::lock_guard lock(n.buffer_entry_crisec);
        for (size_t k = 0; k < n.bufferentries.size(); ++k)
            if (n.bufferentries[k].AppEvent && n.bufferentries[k].bufcount == bufcount + 1) next = static_cast<int>(k);
        if (next >= 0 && n.bufferentries[static_cast<size_t>(next)].synch != 0) next = -1;
    }
    if (next >= 0 && !ending) sendFor(e, n, static_cast<size_t>(next), true, 2);

    // The ring buffer is copied with the geometry it was filled with: a size
    // change waits until it is released.
    std::unique_lock geometry(n.geometry_crisec);
    // Buffer and length are read only now, with geometry_crisec already held. Where serve() needs
    // both locks it takes geometry_crisec first and buffer_entry_crisec inside it; keep that order
    // to avoid a deadlock.
    void* buffer;
    DWORD len;
    {
        std::lock_guard lock(n.buffer_entry_crisec);
        buffer = n.bufferentries[i].buffer;
        len = n.bufferentries[i].len;
    }
    if (address != nullptr && buffer != nullptr) {
        // never more than the ring buffer holds, should its window have changed since
        const size_t bytes = static_cast<size_t>(std::min<uint64_t>(len, n.frameBufferSize));
        if (n.softShift == 0) {
            std::memcpy(buffer, address, bytes);
            log_line(LOG_IMAGE, id, "after memcpy %d bytes err=0x%x", static_cast<int>(bytes), result);
        } else {
            // The shift works on whole 32-bit words, so bits leaving the lower 16-bit pixel move
            // into the upper one. Each word goes through memcpy because neither pointer is known
            // to be aligned for 32-bit access.
            const size_t words = bytes / 4;
            auto* dst = static_cast<uint8_t*>(buffer);
            const auto* src = static_cast<const uint8_t*>(address);
            for (size_t k = 0; k < words; ++k) {
                uint32_t w;
                std::memcpy(&w, src + 4 * k, 4);
                w <<= n.softShift;
                std::memcpy(dst + 4 * k, &w, 4);
            }
            log_line(LOG_IMAGE, id, "after %d shift of %d bytes err=0x%x", static_cast<int>(n.softShift),
                     static_cast<int>(bytes), result);
        }
        if (n.first_image == 1) {
            log_line(LOG_IMAGE, id, "first_image is TRUE, correct first line 0x1426/0x1428 only?");
            // Both values start at 0, so a failed width query makes the test below skip the
            // correction instead of using an undefined width.
            uint32_t w = 0, bpp = 0;
            if (imgGetAttribute(n.sid, IMG_ATTR_ROI_WIDTH, &w) != IMG_ERR_GOOD)
                log_line(LOG_ERROR, id, "get_actual_size: get IMG_ATTR_ROI_WIDTH failed");
            if (imgGetAttribute(n.sid, IMG_ATTR_BITSPERPIXEL, &bpp) != IMG_ERR_GOOD)
                log_line(LOG_ERROR, id, "get_actual_size: get IMG_ATTR_BITSPERPIXEL failed");
            const DWORD fmt = e.transfer.DataFormat & 0xF;
            // step is the size in bytes of one unit of the line: with 16 bits per pixel it is 2
            // for format 1 and 4 for format 2, and 1 for other formats.
            size_t step = 1;
            if (fmt == 1) step = (bpp + 7) / 8;
            else if (fmt == 2) step = 2 * ((bpp + 7) / 8);
            if (w > 1 && step * w <= bytes) {
                auto* p = static_cast<uint8_t*>(buffer);
                // Moves the first line right by one step; its first element stays and so appears
                // twice, and its last one is dropped. For a width of 2048 and a step of 4, 8188
                // bytes move from offset 0 to offset 4. The ranges overlap, hence memmove.
                std::memmove(p + step, p, (w - 1) * step);
            }
        }
        // Cleared only after an image has been copied, so a buffer that failed leaves the
        // correction pending for the next good image.
        n.first_image = 0;
    } else if (!ending) {
        // A buffer that gets no image is zeroed, so the caller does not mistake old contents for a
        // new picture. An entry queued with a null buffer also ends here, with CL_ERR_DATAFAILURE
        // even though an image arrived.
        if (buffer != nullptr) std::memset(buffer, 0, len);
        if (result == 0) result = CL_ERR_DATAFAILURE;
    }
    imgSessionReleaseBuffer(n.sid);
    geometry.unlock();
    std::lock_guard lock(n.buffer_entry_crisec);
    // Completion comes after the copy and after the ring buffer is released, so the event tells
    // the caller that its memory is final.
    complete(id, n, i, result);
    if (n.set_count != 0) n.NewBufferEvent->set();
}

}  // namespace

// Waits for either a new buffer or a cancel. Each new-buffer wake-up serves one entry, and serve()
// raises the event again while more are queued. After a timeout with nothing queued the
// acquisition is stopped; queueBuffer() starts it again on demand.
void driver_thread(DriverEntry* e, NatEntry* n)
{
    const DWORD id = e->id();
    // No idle timeout applies until a buffer has been served, nor after a cancel or an idle stop,
    // because there is then no running acquisition to shut down.
    DWORD timeout = INFINITE;
    while (n->threadRun.load() == 1) {
        nyx::os::Event* events[2] = {n->NewBufferEvent.get(), n->Cancel_Event.get()};
        const DWORD w = nyx::os::waitAny(events, 2, timeout);
        if (w == WAIT_OBJECT_0) {
            if (n->threadRun.load() != 1) {
                log_line(LOG_IMAGE, id, "Thread is closing");
                break;
            }
            // Reset before serving, not after, so a buffer queued during the copy leaves the event
            // set and is seen on the next wait.
            n->NewBufferEvent->reset();
            // Loaded anew for each buffer, so a changed timeout takes effect from the next one
            // served.
            timeout = e->threadTimeout.load();
            serve(*e, *n);
            nyx::os::sleepMs(0);
        } else if (w == WAIT_OBJECT_0 + 1) {
            n->aquire_status_flag |= AQ_CANCEL;
            n->Cancel_Event->reset();
            n->NewBufferEvent->reset();
            {
                std::lock_guard lock(n->buffer_entry_crisec);
                log_line(LOG_IMAGE, id, "Cancel and buffers set bufent 0x%x", static_cast<unsigned>(oldest(*n)));
                // complete() empties the entry, so oldest() is asked again on each pass and the
                // buffers end in the order they were queued.
                for (int k = oldest(*n); k >= 0; k = oldest(*n)) complete(id, *n, static_cast<size_t>(k), NAT_ERR_CANCELLED);
                if (n->aquire_status_flag & AQ_RUNNING) {
                    log_line(LOG_IMAGE, id, "Cancel called, call Stop_Acquire");
                    stopAquire(id, *n);
                }
            }
            log_line(LOG_IMAGE, id, "cancel set timeout INFINITE");
            // The flag must be down before the event is raised: cancelImages() tests the flag once
            // it wakes and would otherwise go back to waiting.
            n->aquire_status_flag &= ~AQ_CANCEL;
            n->CancelWaitEvent->set();
            timeout = INFINITE;
        } else if (w == WAIT_TIMEOUT) {
            log_line(LOG_PARAM, id, "WAIT_TIMEOUT in driver_thread with handle 0x%x", id);
            if (!n->NewBufferEvent->isSet()) {
                n->aquire_status_flag |= AQ_CANCEL;
                std::unique_lock lock(n->buffer_entry_crisec);
                // The count is checked under the lock because a buffer may have been queued since
                // the wait timed out; in that case the acquisition keeps running and the timeout
                // stays as it is.
                if ((n->aquire_status_flag & AQ_RUNNING) && n->set_count == 0) {
                    log_line(LOG_IMAGE, id, "WAIT_TIMEOUT and aquire started call Stop_Acquire");
                    stopAquire(id, *n);
                    lock.unlock();
                    n->NewBufferEvent->reset();
                    log_line(LOG_IMAGE, id, "set timeout INFINITE");
                    timeout = INFINITE;
                }
                n->aquire_status_flag &= ~AQ_CANCEL;
            }
        } else {
            log_line(LOG_PARAM, id, "WAIT_FAILED in driver_thread GetLastError=%d", static_cast<int>(nyx::os::getLastError()));
            nyx::os::sleepMs(20);
        }
    }
    // Buffers a close withdrew while this thread could not answer end here.
    {
        // The loop above may end through threadRun without passing the cancel branch, so entries
        // marked by cancelImages() may still be waiting for their event.
        std::lock_guard lock(n->buffer_entry_crisec);
        for (size_t k = 0; k < n->bufferentries.size(); ++k)
            if (n->bufferentries[k].AppEvent && (n->bufferentries[k].synch & SYNCH_CANCELLED))
                complete(id, *n, k, NAT_ERR_CANCELLED);
    }
    // Bounded: a close that gave up on its cancel must still see this thread end.
    for (int k = 0; k < 500; ++k) {
        {
            std::lock_guard lock(n->buffer_entry_crisec);
            // Gives entries that are still counted up to 500 pauses of 20 ms, about 10 seconds, to
            // be withdrawn before the thread returns.
            if (n->set_count == 0) break;
            log_line(LOG_IMAGE, id, "wait until image_set_count is 0 actual %d", static_cast<int>(n->set_count));
        }
        nyx::os::sleepMs(20);
    }
}

// Marks the queued entries and leaves their completion to the acquisition thread, which may be
// copying into one of them at this moment. It acts on the whole port, so buffers from other
// callers are withdrawn too. Returns 0 once the thread has answered, CL_ERR_TIMEOUT if it does
// not.
DWORD cancelImages(DriverEntry& e, NatEntry& n)
{
    const DWORD id = e.id();
    {
        std::lock_guard lock(n.buffer_entry_crisec);
        // With nothing pending the thread is not disturbed, and a running acquisition is not
        // stopped here.
        if (n.set_count == 0) {
            log_line(LOG_IMAGE, id, "Cancel_Images() no pending Buffer");
            return 0;
        }
        log_line(LOG_IMAGE, id, "Cancel_Images: set flag on buffers count %d", static_cast<int>(n.set_count));
        for (auto& b : n.bufferentries)
            if (b.AppEvent) b.synch |= SYNCH_CANCELLED;
    }
    // The flag goes up and the wait event down before the thread is told, so
    // a thread that finishes at once is not missed.
    n.aquire_status_flag |= AQ_CANCEL;
    n.CancelWaitEvent->reset();
    n.Cancel_Event->set();
    nyx::os::sleepMs(0);
    log_line(LOG_IMAGE, id, "Cancel_Images: Wait until thread is stopped");
    // Each wait lasts up to twice the thread timeout: at 500 ms the call gives up after ten waits
    // of 1000 ms, about 10 seconds. The flag decides success, not the result of the wait.
    for (int k = 0; k < 10; ++k) {
        n.CancelWaitEvent->wait(2 * e.threadTimeout.load());
        if ((n.aquire_status_flag & AQ_CANCEL) == 0) return 0;
    }
    log_line(LOG_IMAGE, id, "Cancel_Images: Wait failed");
    return CL_ERR_TIMEOUT;
}

namespace {

// One request on its way into the table. keep holds whatever owns the status word for as long as
// the entry is queued; it is null when the caller looks after that memory itself.
struct Queued {
    std::shared_ptr<nyx::os::Event> event;
    WORD segment;
    DWORD start, end;
    void* buffer;
    DWORD len;
    DWORD* status;
    std::shared_ptr<void> keep;
};

// Enters the buffer in the table first, then starts the acquisition if it is not running, and
// wakes the thread last, so the thread finds both the entry and a running session.
DWORD queueBuffer(DriverEntry& e, NatEntry& n, const Queued& q)
{
    const DWORD id = e.id();
    {
        std::lock_guard lock(n.buffer_entry_crisec);
        log_line(LOG_PARAM, id, "Set_Image_Buffer: EnterCriticalSection(&entry->buffer_entry_crisec) done");
        // The new number is one above the highest still queued. With 5 and 6 waiting the next is
        // 7; with an empty queue numbering starts again at 1, so 0 stays free to mark unused
        // slots.
        DWORD highest = 0;
        for (const auto& b : n.bufferentries)
            if (b.AppEvent) highest = std::max(highest, b.bufcount);
        BufferEntry* slot = nullptr;
        const size_t limit = std::min<size_t>(n.bufferentries.size(), kQueueMax);
        for (size_t k = 0; k < limit && slot == nullptr; ++k)
            if (!n.bufferentries[k].AppEvent) slot = &n.bufferentries[k];
        if (slot == nullptr) {
            log_line(LOG_ERROR, id, "Set_Image_Buffer: No free bufferentry found");
            return NAT_ERR_NOBUFFER;
        }
        slot->AppEvent = q.event;
        slot->bufcount = highest + 1;
        slot->segment = q.segment;
        slot->start = q.start;
        slot->end = q.end;
        slot->synch = 0;
        slot->buffer = q.buffer;
        slot->len = q.len;
        slot->status = q.status;
        slot->keep = q.keep;
        // Clears a signal left from an earlier use, which would otherwise end the caller's wait
        // before this image arrives. It happens under the lock, so the thread cannot complete the
        // entry first.
        q.event->reset();
        ++n.set_count;
        log_line(LOG_IMAGE, id, "Set_Image_Buffer: setup set_count %d %d bufent 0x%x count %d",
                 static_cast<int>(n.set_count), static_cast<int>(slot->bufcount),
                 static_cast<unsigned>(slot - n.bufferentries.data()), static_cast<int>(n.bufferentries.size()));
    }
    if ((n.aquire_status_flag & AQ_RUNNING) == 0) {
        DWORD err = 0;
        // A ring that already exists is kept; only when there is none are five buffers allocated.
        // The flag records that the queue made this ring.
        if (n.buffer_count == 0) {
            err = allocateFramebuffer(id, n, 5, nullptr);
            if (err == 0) {
                n.buf_manager_flag |= BUF_QUEUE_ALLOCATED;
                log_line(LOG_IMAGE, id, "Set_Image_Buffer: %d buffer start allocated", 5);
            } else {
                log_line(LOG_ERROR, id, "Set_Image_Buffer: Allocate_Framebuffer failed 0x%x", err);
            }
        }
        if (err == 0) {
            err = startAquire(id, n);
            if (err != 0)
                log_line(LOG_ERROR, id, "Set_Image_Buffer: Start_Aquire failed 0x%x", err);
            else
                log_line(LOG_IMAGE, id, "Set_Image_Buffer: Start_Aquire done");
        }
        // The restarted acquisition counts its images from 0, so the number wanted next must go
        // back as well.
        n.last_picnr = 0;
        // The correction is armed only where images come on request: a recorded image, or a live
        // one from a camera that does not transmit by itself.
        if (firstLineBoard(n) && (q.start != 0 || (e.transfer.Transmit & 1) == 0)) n.first_image = 1;
        if (err != 0) {
            std::lock_guard lock(n.buffer_entry_crisec);
            for (auto& b : n.bufferentries) {
                // Looks for the entry by event and status word, so nothing is removed if it has
                // already been completed in the meantime. The caller learns of the failure from
                // the return value; this path does not signal the event.
                if (b.AppEvent == q.event && b.status == q.status) {
                    b = BufferEntry{};
                    if (n.set_count != 0) --n.set_count;
                    break;
                }
            }
            return err;
        }
    }
    n.NewBufferEvent->set();
    nyx::os::sleepMs(0);
    return 0;
}

}  // namespace

}  // namespace nyx::nat

using namespace nyx::nat;

namespace {

// Keeps only the low 32 bits of the handle, which serve as the id in the log lines.
DWORD idOfHandle(HANDLE h)
{
    return static_cast<DWORD>(reinterpret_cast<uintptr_t>(h));
}

// The two events and status words of a synchronous read. Shared with the
// queued entries, so a thread that finishes a buffer after the read has
// returned still writes into live memory.
struct SyncBlock {
    std::shared_ptr<nyx::os::Event> ev[2] = {std::make_shared<nyx::os::Event>(true),
                                             std::make_shared<nyx::os::Event>(true)};
    DWORD status[2] = {0, 0};
};

}  // namespace

// Queues one buffer and returns without waiting for the image. The event, the image memory and the
// status word must stay valid until the event is signalled, since the entry keeps the bare
// pointers. A null pBuffer is not refused here.
NYX_EXPORT NYX_ErrorCode Set_Image_Buffer(HANDLE hIface, HANDLE hEvent, WORD wSegment, DWORD dwStart, DWORD dwEnd,
                                          DWORD dwSynch, void* pBuffer, DWORD dwLen, DWORD* pdwStatus)
{
    const DWORD id = idOfHandle(hIface);
    log_line(LOG_IMAGE, id, "Set_Image_Buffer: %x,%d,%d,%d,%d,%x,%d", static_cast<unsigned>(reinterpret_cast<uintptr_t>(hEvent)),
             wSegment, static_cast<int>(dwStart), static_cast<int>(dwEnd), static_cast<int>(dwSynch),
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(pBuffer)), static_cast<int>(dwLen));
    std::shared_ptr<nyx::os::Event> ev = hEvent == nullptr ? nullptr : nyx::os::eventFromHandle(hEvent);
    if (!ev) {
        log_line(LOG_ERROR, id, "Set_Image_Buffer: Wrong Handle for hEvent");
        return CL_ERR_WRONGVALUE;
    }
    Found f = findEntry(hIface);
    if (!f) {
        log_line(LOG_ERROR, id, "Set_Image_Buffer: No entry found");
        return CL_ERR_NODRIVER;
    }
    if (pdwStatus == nullptr) {
        log_line(LOG_ERROR, id, "Set_Image_Buffer: status word needed");
        return CL_ERR_WRONGVALUE;
    }
    // One entry stands for one image, so a recorded range has to be queued image by image; 5 to 5
    // is accepted, 5 to 8 is not.
    if (dwStart != 0 && dwStart != dwEnd) {
        log_line(LOG_ERROR, id, "Set_Image_Buffer: Wrong values start must be equal to end");
        return CL_ERR_WRONGVALUE;
    }
    uint64_t size = 0;
    if (const DWORD err = get_actual_size(id, *f.n, size); err != 0) return err;
    // The quotient is 0 when the buffer is smaller than one image. For images of 8388608 bytes a
    // length of 8000000 is refused, while 10000000 is accepted and cut to 8388608 in the queued
    // entry.
    if (size == 0 || dwLen / size == 0) {
        log_line(LOG_ERROR, id, "Set_Image_Buffer: wrong parameter len is %d must be greater than %d",
                 static_cast<int>(dwLen), static_cast<int>(size));
        return CL_ERR_WRONGVALUE;
    }
    if (f.n->bufferentries.empty() || !f.n->NewBufferEvent) return CL_ERR_NODRIVER;
    Queued q{ev, wSegment, dwStart, dwEnd, pBuffer, static_cast<DWORD>(std::min<uint64_t>(dwLen, size)), pdwStatus, nullptr};
    return queueBuffer(*f.e, *f.n, q);
}

// Reports how many buffers are not yet completed, including the one the thread is working on.
NYX_EXPORT NYX_ErrorCode Get_Pending_Buffer(HANDLE hIface, DWORD* pdwCount)
{
    Found f = findEntry(hIface);
    if (!f) {
        log_line(LOG_ERROR, idOfHandle(hIface), "Get_Pending_Buffer: No entry found");
        return CL_ERR_NODRIVER;
    }
    if (pdwCount == nullptr) return CL_ERR_WRONGVALUE;
    std::lock_guard lock(f.n->buffer_entry_crisec);
    *pdwCount = f.n->set_count;
    log_line(LOG_PARAM, idOfHandle(hIface), "Get_Pending_Buffer: set_count %d", static_cast<int>(f.n->set_count));
    return 0;
}

NYX_EXPORT NYX_ErrorCode Cancel_Images(HANDLE hIface)
{
    Found f = findEntry(hIface);
    if (!f) {
        log_line(LOG_ERROR, idOfHandle(hIface), "Cancel_Images: No entry found");
        return CL_ERR_NODRIVER;
    }
    if (!f.n->Cancel_Event) return 0;  // serial-only ports queue nothing
    return cancelImages(*f.e, *f.n);
}

// Reads one or more images and blocks until they are there. Two entries alternate, so while one
// image is awaited the next is already queued and can be requested early. Before returning it
// withdraws whatever is still queued.
NYX_EXPORT NYX_ErrorCode Get_Image_Queued(HANDLE hIface, DWORD dwTimeoutMs, WORD wSegment, DWORD dwStart, DWORD dwEnd,
                                          DWORD dwSynch, void* pBuffer, DWORD dwLen)
{
    const DWORD id = idOfHandle(hIface);
    Found f = findEntry(hIface);
    if (!f) {
        log_line(LOG_ERROR, id, "Get_Image_Queued: No entry found");
        return CL_ERR_NODRIVER;
    }
    NatEntry& n = *f.n;
    if (n.sid == 0 || !n.NewBufferEvent) {
        log_line(LOG_ERROR, id, "Get_Image_Queued: No driver opened");
        return CL_ERR_NODRIVER;
    }
    log_line(LOG_IMAGE, id, "Get_Image_Queued: %d,%d,%d,%d,0x%x,%d", wSegment, static_cast<int>(dwStart),
             static_cast<int>(dwEnd), static_cast<int>(dwSynch), static_cast<unsigned>(reinterpret_cast<uintptr_t>(pBuffer)),
             static_cast<int>(dwLen));
    uint64_t size = 0;
    if (const DWORD err = get_actual_size(id, n, size); err != 0) return err;
    if (pBuffer == nullptr || size == 0) return CL_ERR_WRONGVALUE;
    uint64_t count = 0;
    // A live read takes as many whole images as fit: 12582912 bytes at 4194304 per image give 3. A
    // recorded read is fixed by its range instead: 5 to 8 needs room for 4 images.
    if (dwStart == 0) {
        count = dwLen / size;
    } else {
        if (dwEnd < dwStart) return CL_ERR_WRONGVALUE;
        count = uint64_t{dwEnd} - dwStart + 1;
        if (firstLineBoard(n)) n.first_image = 1;
    }
    // the caller's buffer must hold every image asked for
    if (count == 0 || uint64_t{dwLen} < count * size) {
        log_line(LOG_ERROR, id, "Get_Image_Queued: buffer of %d bytes too small for %d images of %d bytes",
                 static_cast<int>(dwLen), static_cast<int>(count), static_cast<int>(size));
        return CL_ERR_WRONGVALUE;
    }
    // This limit applies to each wait for an image, not to the whole call, so a read of many
    // images may take several times as long.
    const DWORD timeout = dwTimeoutMs == 0 ? 2 * f.e->imageTimeout.load() : dwTimeoutMs;
    auto block = std::make_shared<SyncBlock>();
    auto queue = [&](uint64_t i, int which) {
        // Image i lands i * size bytes into the caller's buffer. Passing block as keep ties the
        // life of the event and status word to the queued entry.
        Queued q{block->ev[which], wSegment, dwStart == 0 ? 0 : static_cast<DWORD>(dwStart + i),
                 dwStart == 0 ? 0 : static_cast<DWORD>(dwStart + i), static_cast<uint8_t*>(pBuffer) + i * size,
                 static_cast<DWORD>(size), &block->status[which], block};
        return queueBuffer(*f.e, n, q);
    };
    auto check = [&](int which, bool last) -> DWORD {
        const DWORD w = block->ev[which]->wait(timeout);
        if (w == WAIT_TIMEOUT) {
            log_line(LOG_ERROR, id, "Get_Image_Queued: WAIT_TIMEOUT");
            return CL_ERR_TIMEOUT;
        }
        if (w != WAIT_OBJECT_0) {
            log_line(LOG_IMAGE, id, "Get_Image_Queued: wait returned error %d", static_cast<int>(nyx::os::getLastError()));
            return CL_ERR_IOFAILURE;
        }
        // Valid to read here because complete() writes the status word before it signals the
        // event.
        const DWORD s = block->status[which];
        if (s != 0) log_line(LOG_ERROR, id, last ? "Get_Image_Queued: status 0x%x" : "Get_Image_Queued: break on status 0x%x", s);
        return s;
    };
    DWORD err = queue(0, 0);
    // For three images: queue 0 on A, queue 1 on B, wait for A, queue 2 on A, wait for B. An event
    // and its status word are therefore reused only after their previous image has been checked.
    for (uint64_t i = 1; i < count && err == 0; ++i) {
        const int cur = static_cast<int>(i & 1);  // odd: B, even: A
        err = queue(i, cur);
        if (err == 0) err = check(1 - cur, false);
    }
    // The last image is still outstanding after the loop. Its index is count - 1, so an odd count
    // ends on A and an even one on B.
    if (err == 0) err = check(count % 2 == 1 ? 0 : 1, true);
    // After an error the other buffer may still be queued, so it is withdrawn before the caller
    // gets its memory back. The result of the cancel does not replace err.
    const DWORD cancel = cancelImages(*f.e, n);
    if (cancel != 0) {
        // The thread may still be finishing one of our buffers: the caller's
        // memory must not be written once this call has returned.
        for (int k = 0; k < 1000 && block.use_count() > 1; ++k) nyx::os::sleepMs(10);
    }
    if (err != 0) log_line(LOG_ERROR, id, "Get_Image_Queued: return error 0x%x", err);
    log_line(LOG_IMAGE, id, "Get_Image_Queued: done");
    return err;
}
