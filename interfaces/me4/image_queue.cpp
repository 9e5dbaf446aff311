// The image queue of vq4_cl_me4: the exports that hand caller buffers to a
// port's acquisition thread (Set_Image_Buffer), count them, withdraw them
// (Cancel_Images, with or without stopping the grabber at once), and set the
// image size and the software ROI the thread works with.
#include "acquisition.h"
#include "grabber.h"

#include "cl_log.h"
#include "cl_param.h"

#include "me4_sort.h"

#include "os/clock.h"
#include "os/handles.h"

#include <algorithm>
#include <cstring>

// C linkage keeps the plain function name in the symbol table, and default visibility exports it
// even if the library is built with hidden symbols.
#define NYX_EXPORT extern "C" __attribute__((visibility("default")))

using namespace nyx::cl;

namespace nyx::me4 {

namespace {

// Freed by the library's detach after it closed the ports, never by the
// static destructors: at process exit those run before the detach.
AcqState* g_acq = new AcqState[kPortCount];



// Time allowed for the thread to set up its frame buffers: 4 ms for each buffer of the largest of
// the three settings. Settings of 16, 32 and 8 give 128 ms; the 1 in the list keeps the wait at 4
// ms or more.
DWORD maxbufWait()
{
    const GeneralParams gp = generalParams();
    const int most = std::max({gp.maxbuf[0], gp.maxbuf[1], gp.maxbuf[2], 1});
    return static_cast<DWORD>(4 * most);
}

// Waits for the cancel mutex as queueing and cancelling do; false on time-out.
bool takeCancelMutex(DWORD id, AcqState& a, const char* fn)
{
    // 5 ms for each configured entry: 32 entries give 160 ms, and a count of 0 or less still waits
    // 5 ms.
    const DWORD waitMs = static_cast<DWORD>(std::max(1, generalParams().bufferentry_count)) * 5;
    const DWORD w = a.CancelMutex->wait(waitMs);
    if (w == WAIT_OBJECT_0) {
        log_line(LOG_PARAM, id, "%s: Wait CancelMutex WAIT_OBJECT_0", fn);
        return true;
    }
    // Abandoned means the former owner ended without releasing the mutex. The waiter owns it all
    // the same, so this counts as success and the caller has to release it.
    if (w == WAIT_ABANDONED) {
        log_line(LOG_PARAM, id, "%s: Wait CancelMutex WAIT_ABANDONED", fn);
        return true;
    }
    log_line(LOG_ERROR, id, "%s: Wait CancelMutex Timeout", fn);
    return false;
}

// Must follow every successful takeCancelMutex, on error paths too, or later queueing and
// cancelling calls run into their time-out.
void giveCancelMutex(DWORD id, AcqState& a, const char* fn)
{
    if (a.CancelMutex->release())
        log_line(LOG_PARAM, id, "%s: release CancelMutex done", fn);
    else
        log_line(LOG_ERROR, id, "%s: release CancelMutex failed", fn);
}

// Flags the entries in use, recognised by their event, and removes none of them: they stay counted
// until they are ended. The caller must hold buffer_entry_crisec.
void markAllCancelled(AcqState& a)
{
    for (auto& b : a.bufferentries)
        if (b.AppEvent) b.synch |= SYNCH_CANCEL;
}

// Stops the grabber acquisition at once by the buffer mode; results ignored.
void stopNow(DriverEntry& e, const char* fn)
{
    GrabberState& g = grabberOf(e);
    const DWORD id = e.id();
    // the thread may be stopping and freeing the frame memory right now
    std::lock_guard lock(acqOf(e).grabber_crisec);
    // Checked under the lock, because without a grabber handle there is nothing to stop. This also
    // makes repeated calls from the stop loops harmless after the thread has closed it.
    if (g.fg == nullptr) return;
    // The two buffer modes differ in the memory handle that the stop call needs; without such a
    // handle the plain stop is used.
    if (g.buf_manager_flag & BUF_EXTERNAL) {
        Fg_stopAcquireEx(g.fg, g.dma_port, g.memHead, 0);
        log_line(LOG_IMAGE, id, "%s: Fg_stopAcquireEx NYX_VQ4_CL_EXTERNAL_BUFFER done", fn);
    } else if (g.buf_manager_flag & BUF_INTERNAL) {
        Fg_stopAcquireEx(g.fg, g.dma_port, g.memBlock, 0);
        log_line(LOG_IMAGE, id, "%s: Fg_stopAcquireEx NYX_VQ4_CL_INTERNAL_BUFFER done", fn);
    } else {
        Fg_stopAcquire(g.fg, g.dma_port);
        log_line(LOG_IMAGE, id, "%s: Fg_stopAcquire NYX_VQ4_CL_NO_BUFFER_HEAD done", fn);
    }
}

// Reads the count under its lock for loops that must not hold that lock while they wait, as the
// thread needs it to end entries.
DWORD setCount(AcqState& a)
{
    std::lock_guard lock(a.buffer_entry_crisec);
    return a.set_count;
}

// Cancels in two stages: first the thread is woken until it has ended the flagged entries, then
// Cancel_Event makes it stop the acquisition. The cancel mutex is held throughout, so no new
// buffer can be queued in between.
DWORD cancelImagesStandard(DriverEntry& e, AcqState& a)
{
    const DWORD id = e.id();
    const char* fn = "Cancel_Images";
    if (!takeCancelMutex(id, a, fn)) return CL_ERR_TIMEOUT;
    DWORD result = 0;
    log_line(LOG_IMAGE | 0x2, id, "Cancel_Images: set flag on buffers before stop");
    {
        std::lock_guard lock(a.buffer_entry_crisec);
        markAllCancelled(a);
    }
    int failed = 0;
    while (setCount(a) > 0) {
        {
            std::lock_guard lock(a.buffer_entry_crisec);
            log_line(LOG_IMAGE, id, "Cancel_Images: set flag on buffers count %d", static_cast<int>(a.set_count));
            markAllCancelled(a);
        }
        // Reset before the thread is woken: a signal left from earlier would end the wait at once,
        // while a reset after the wake-up could lose the new one.
        a.CancelWaitEvent->reset();
        a.NewBufferEvent->set();
        // Only rounds without a signal count as failed. The loop gives up at the eleventh, after
        // 27.5 s of fruitless waiting, and goes on to the stop with entries still queued.
        if (a.CancelWaitEvent->wait(2500) == WAIT_OBJECT_0) {
            log_line(LOG_IMAGE, id, "Cancel_Images: canceled buffers event done");
            a.CancelWaitEvent->reset();
        } else if (++failed > 10) {
            break;
        }
    }
    // Signals from the first stage are dropped, so that the next one belongs to the stop of the
    // acquisition.
    a.CancelWaitEvent->reset();
    a.Cancel_Event->set();
    nyx::os::sleepMs(0);
    // The thread stops the acquisition on Cancel_Event once the queue is
    // empty. Its running bit is what ends the wait: a stop flag raised here
    // could come after the thread had already cleared it and never fall.
    int misses = 0;
    while (a.flags.load() & AQ_RUNNING) {
        log_line(LOG_IMAGE, id, "Cancel_Images: Wait for stop_acquire");
        // The event just shortens the wait; the loop condition decides. Eleven misses of 200 ms,
        // about 2.2 s, end it with a time-out.
        if (a.CancelWaitEvent->wait(200) == WAIT_OBJECT_0) {
            log_line(LOG_IMAGE, id, "Cancel_Images: wait stop_acquire done");
            a.CancelWaitEvent->reset();
        } else if (++misses > 10) {
            log_line(LOG_ERROR, id, "Cancel_Images: thread did not stop the acquisition");
            result = CL_ERR_TIMEOUT;
            break;
        }
    }
    {
        std::lock_guard lock(a.buffer_entry_crisec);
        // Cancel_Event is withdrawn only with an empty queue. If entries are left it stays set, so
        // the thread can still stop once they are gone.
        if (a.set_count == 0) {
            for (auto& b : a.bufferentries) b.bufcount = 0;
            log_line(LOG_IMAGE, id, "Cancel_Images: no pending Buffer");
            a.Cancel_Event->reset();
        } else {
            log_line(LOG_IMAGE, id, "Cancel_Images: %d Buffer set return", static_cast<int>(a.set_count));
        }
    }
    giveCancelMutex(id, a, fn);
    return result;
}

// A recorded image the thread has asked for is on its way: the grabber stops
// once it is in (within the image time-out), or the next acquisition would
// take it for its own first image and every buffer after it the one before.
void waitForImagesOnTheirWay(DriverEntry& e, AcqState& a, const char* fn)
{
    const DWORD id = e.id();
    // The wait lasts for the image time-out of the port, but at least 100 ms when that is set very
    // short.
    const ULONGLONG deadline = nyx::os::tickCount64() + std::max<DWORD>(e.imageTimeout.load(), 100);
    for (int n = 0;; ++n) {
        {
            std::lock_guard lock(a.buffer_entry_crisec);
            // Both conditions are looked at under the queue lock: nothing on its way, or an
            // acquisition that is no longer running and so cannot deliver it.
            if (!recordedImageOnItsWay(a) || (a.flags.load() & AQ_RUNNING) == 0) return;
        }
        if (nyx::os::tickCount64() >= deadline) {
            log_line(LOG_ERROR, id, "%s: requested image did not arrive, stop", fn);
            return;
        }
        if (n == 0) log_line(LOG_IMAGE, id, "%s: wait for requested image before stop", fn);
        // The result is not needed, since the loop checks the state itself. The event merely ends
        // the 25 ms pause early.
        if (a.CancelWaitEvent->wait(25) == WAIT_OBJECT_0) a.CancelWaitEvent->reset();
    }
}

// Unlike the standard cancel, this stops the grabber from the calling thread and does so before
// the queue is empty. Afterwards it waits for the acquisition thread to finish its own part, which
// is shown by AQ_STOP_PENDING falling.
DWORD cancelImagesStop(DriverEntry& e, AcqState& a)
{
    const DWORD id = e.id();
    const char* fn = "Cancel_Images_stop";
    if (!takeCancelMutex(id, a, fn)) return CL_ERR_TIMEOUT;
    DWORD result = 0;
    // Raised before the entries are flagged, so the thread finds the stop request together with
    // them. queue_buffer also waits for this flag to fall before it adds an entry.
    a.flags |= AQ_STOP_PENDING;
    {
        std::lock_guard lock(a.buffer_entry_crisec);
        log_line(LOG_IMAGE, id, "Cancel_Images_stop: set flag on buffers before stop");
        markAllCancelled(a);
    }
    // Has to come before stopNow; after the stop, the requested image could no longer arrive.
    waitForImagesOnTheirWay(e, a, fn);
    stopNow(e, fn);
    int failed = 0;
    while (setCount(a) > 0) {
        log_line(LOG_IMAGE, id, "Cancel_Images_stop: image_set_count %d", static_cast<int>(setCount(a)));
        // A stopped grabber delivers no image that would wake the thread, so it is woken here to
        // end the flagged entries.
        a.NewBufferEvent->set();
        if (a.CancelWaitEvent->wait(25) == WAIT_OBJECT_0) {
            log_line(LOG_IMAGE, id, "Cancel_Images_stop: wait for event done x=%d", failed);
            // The 21st miss of 25 ms, after about half a second, flags the entries again, repeats
            // the stop and leaves the loop.
            a.CancelWaitEvent->reset();
        } else if (++failed > 20) {
            {
                std::lock_guard lock(a.buffer_entry_crisec);
                log_line(LOG_IMAGE, id, "Cancel_Images_stop: set flag on buffers count %d", static_cast<int>(a.set_count));
                markAllCancelled(a);
            }
            stopNow(e, fn);
            break;
        }
    }
    a.CancelWaitEvent->reset();
    a.Cancel_Event->set();
    nyx::os::sleepMs(0);
    log_line(LOG_IMAGE, id, "Cancel_Images_stop: Wait until thread is stopped");
    // Waits at least once, even if the flag has fallen already, then checks it after each 100 ms.
    // Rounds 5, 10, 15 and 20 repeat the stop in case an earlier one had no effect; round 21 ends
    // the wait after at most 2.1 s.
    for (int n = 1;; ++n) {
        if (a.CancelWaitEvent->wait(100) == WAIT_OBJECT_0) {
            log_line(LOG_IMAGE, id, "Cancel_Images_stop: wait stop_acquire done");
            a.CancelWaitEvent->reset();
        } else {
            log_line(LOG_PARAM, id, "Cancel_Images_stop: wait 100ms failed %d", n);
        }
        if (n % 5 == 0) stopNow(e, fn);
        if (n == 21) {
            // On a time-out the flag is taken back here. If it stayed set, each later queue_buffer
            // would wait for it and fail.
            if (a.flags.load() & AQ_STOP_PENDING) {
                log_line(LOG_ERROR, id, "Cancel_Images_stop: Timeout");
                a.flags &= ~static_cast<DWORD>(AQ_STOP_PENDING);
                result = CL_ERR_TIMEOUT;
            }
            break;
        }
        if ((a.flags.load() & AQ_STOP_PENDING) == 0) break;
    }
    {
        std::lock_guard lock(a.buffer_entry_crisec);
        if (a.set_count == 0) {
            for (auto& b : a.bufferentries) b.bufcount = 0;
            log_line(LOG_IMAGE, id, "Cancel_Images_stop: no pending Buffer return");
        } else {
            log_line(LOG_IMAGE, id, "Cancel_Images_stop: %d Buffer set", static_cast<int>(a.set_count));
        }
    }
    giveCancelMutex(id, a, fn);
    return result;
}

}  // namespace

// The states are parallel to the driver entries and found by position, so `e` must be the element
// inside driverlist() itself; a copy of an entry would give a meaningless index.
AcqState& acqOf(const DriverEntry& e)
{
    return g_acq[static_cast<size_t>(&e - driverlist().entries)];
}

// After this acqOf has no states to refer to, so it must not be called any more. A second call is
// harmless, as deleting a null pointer does nothing.
void freeAcqStates()
{
    delete[] g_acq;
    g_acq = nullptr;
}

// The release order makes everything written before the status, such as the image data, visible to
// a reader that loads the new status with acquire order.
void storeStatus(DWORD* status, DWORD value)
{
    if (status != nullptr) __atomic_store_n(status, value, __ATOMIC_RELEASE);
}

// Smallest buffer the thread can fill with the present settings, at two bytes a sample.
// Set_Image_Buffer refuses shorter ones, so this must agree with what the thread copies.
uint64_t requiredImageBytes(DriverEntry& e)
{
    GrabberState& g = grabberOf(e);
    AcqState& a = acqOf(e);
    {
        std::lock_guard lock(a.buffer_entry_crisec);
        // the metadata lines the thread copies behind the image belong to it
        if (a.swroi_active == 1)
            return (uint64_t{a.swroi.dwY} + ((a.swroi.dwFlags & ROI_FLAG_META) ? a.swroi.dwMetaLines : 0)) *
                   a.swroi.dwX * 2;
    }
    // In these cases the caller receives rows without gaps, so the image size counts and not the
    // length of the transfer.
    if ((generalParams().general_bits & GL_SOFTWARE_CALC) || g.act_width != g.line_width)
        return uint64_t{g.act_height} * g.act_width * 2;
    return g.act_dmalength;
}

// Enters one request into the queue and, if the acquisition is not running, waits until the thread
// has started it. The cancel mutex is held from here to the return, so requests and cancels cannot
// overlap. On 0 the thread owns the request until it signals `ev`; on an error the buffer is not
// queued.
DWORD queue_buffer(DriverEntry& e, std::shared_ptr<nyx::os::Event> ev, DWORD segment, DWORD start, DWORD end,
                   DWORD synch, void* buffer, DWORD len, DWORD* status, std::shared_ptr<void> keep)
{
    const DWORD id = e.id();
    AcqState& a = acqOf(e);
    if (!a.CancelMutex || a.bufferentries.empty()) {
        log_line(LOG_ERROR, id, "Set_Image_Buffer: no buffer entries");
        return CL_ERR_NODRIVER;
    }
    if (!takeCancelMutex(id, a, "Set_Image_Buffer")) return CL_ERR_TIMEOUT;
    // A fast stop is still under way. The wait is 101 rounds of 25 ms, about 2.5 s, before the
    // request is refused.
    for (int k = 0; a.flags.load() & AQ_STOP_PENDING; ++k) {
        if (k == 101) {
            log_line(LOG_ERROR, id, "Set_Image_Buffer: timeout waiting NYX_VQ4_CL_STOP_PENDING flag 0x%x", a.flags.load());
            giveCancelMutex(id, a, "Set_Image_Buffer");
            return CL_ERR_TIMEOUT;
        }
        log_line(LOG_IMAGE, id, "Set_Image_Buffer: waiting !NYX_VQ4_CL_STOP_PENDING flag 0x%x", a.flags.load());
        nyx::os::sleepMs(25);
    }
    size_t slot = 0;
    uint64_t bufcount = 0;
    {
        std::lock_guard lock(a.buffer_entry_crisec);
        log_line(LOG_PARAM, id, "Set_Image_Buffer: EnterCriticalSection(&entry->buffer_entry_crisec) done");
        uint64_t highest = 0;
        for (auto& b : a.bufferentries) {
            if (!b.AppEvent) continue;
            // Counts rise with the order of queueing; the new entry gets the highest one in use
            // plus 1, so an empty queue starts again at 1.
            highest = std::max(highest, b.bufcount);
            // an older request of this buffer that a cancel did not end: it
            // is withdrawn, and its end must not be taken for this request's
            if (!b.detached && (b.AppEvent == ev || b.status == status)) {
                b.detached = true;
                b.synch |= SYNCH_CANCEL;
                log_line(LOG_IMAGE, id, "Set_Image_Buffer: buffer still queued as count %d, that entry withdrawn",
                         static_cast<int>(b.bufcount));
            }
        }
        log_line(LOG_PARAM, id, "Set_Image_Buffer: high_bufcount c %d", static_cast<int>(highest));
        // The array size stands for "no free entry" and is tested again after the lock is
        // released.
        slot = a.bufferentries.size();
        for (size_t k = 0; k < a.bufferentries.size(); ++k)
            if (!a.bufferentries[k].AppEvent) {
                slot = k;
                break;
            }
        log_line(LOG_PARAM, id, "Set_Image_Buffer: found y %d", static_cast<int>(slot));
        if (slot == a.bufferentries.size()) {
            log_line(LOG_ERROR, id, "Set_Image_Buffer: No free bufferentry found");
        } else {
            BufferEntry& b = a.bufferentries[slot];
            b.AppEvent = ev;
            b.bufcount = bufcount = highest + 1;
            b.segment = segment;
            b.start = start;
            b.end = end;
            // The caller supplies the low 16 bits; cancelling later adds its flag to this field.
            b.synch = synch & 0xFFFF;
            b.buffer = buffer;
            b.len = len;
            b.status = status;
            // Shares ownership of the memory behind the buffer, if the caller passed any, until
            // the entry is cleared.
            b.keep = std::move(keep);
            storeStatus(status, ME4_STATUS_QUEUED);
            // A signal left from an earlier use of this event would look like the end of the new
            // request.
            ev->reset();
            // Counted under the same lock that filled the entry, so the thread cannot see a count
            // without its entry.
            ++a.set_count;
            log_line(LOG_IMAGE, id, "Set_Image_Buffer: setup set_count %d Appevent 0x%x count %d",
                     static_cast<int>(a.set_count), ptrBits(ev.get()), static_cast<int>(bufcount));
        }
    }
    if (slot == a.bufferentries.size()) {
        giveCancelMutex(id, a, "Set_Image_Buffer");
        return ME4_ERR_NOBUFFER;
    }
    // Cleared before the thread is woken, so the wait below cannot be ended by an old setup
    // signal.
    a.ImageReadyEvent->reset();
    a.NewBufferEvent->set();
    nyx::os::sleepMs(0);

    if ((a.flags.load() & AQ_RUNNING) == 0) {
        // A time-out here is not yet a failure: the state checked under the grabber lock below
        // decides.
        const bool setUp = a.ImageReadyEvent->wait(maxbufWait()) == WAIT_OBJECT_0;
        if (setUp)
            log_line(LOG_IMAGE, id, "Set_Image_Buffer: wait for setup event done");
        else
            log_line(LOG_ERROR, id, "Set_Image_Buffer: waiting for thread setup failed");
        a.ImageReadyEvent->reset();
        // The thread allocates and starts under the grabber lock: held here,
        // it has either started (the buffer stays queued and is served, so
        // the caller is told it is queued however long the start took) or it
        // has not, and the entry goes before the thread can take it. A
        // buffer reported as refused must never be written afterwards: its
        // caller may release it at once.
        std::unique_lock glock(a.grabber_crisec);
        // Both are needed: frame buffers allocated and the acquisition running.
        const bool started = grabberOf(e).buffer_count != 0 && (a.flags.load() & AQ_RUNNING) != 0;
        if (started && !setUp) log_line(LOG_ERROR, id, "Set_Image_Buffer: thread setup done late, buffer stays queued");
        if (!started) {
            log_line(LOG_ERROR, id, "Set_Image_Buffer: buffer allocation in thread failed");
            bool removed = false;
            {
                std::lock_guard lock(a.buffer_entry_crisec);
                BufferEntry& b = a.bufferentries[slot];
                // The slot may have been ended by the thread in the meantime. Event and count
                // together identify this request, so an entry that is no longer ours stays as it
                // is and set_count is not lowered twice.
                if (b.AppEvent == ev && b.bufcount == bufcount) {
                    if (a.set_count > 0) --a.set_count;
                    // Clearing the entry empties AppEvent, which frees the slot, and gives up the
                    // share in `keep`.
                    b = BufferEntry{};
                    removed = true;
                }
                log_line(LOG_IMAGE, id, "Set_Image_Buffer: remove this buffer set_count now %d",
                         static_cast<int>(a.set_count));
            }
            glock.unlock();
            // If the entry was already gone, whoever ended it has reported its outcome, and status
            // and event are left alone. Otherwise the status is stored before the event, so a
            // waiter woken by it reads the final value.
            if (removed) {
                storeStatus(status, ME4_ERR_MEMORY);
                ev->set();
            }
            giveCancelMutex(id, a, "Set_Image_Buffer");
            return ME4_ERR_MEMORY;
        }
    } else {
        log_line(LOG_IMAGE, id, "Set_Image_Buffer: aquire_status_flag already set");
    }
    giveCancelMutex(id, a, "Set_Image_Buffer");
    return 0;
}

// ME4_FAST_STOP chooses between stopping the grabber at once and letting the thread finish and
// stop by itself.
DWORD cancel_images(DriverEntry& e)
{
    AcqState& a = acqOf(e);
    if (!a.CancelMutex || !a.Cancel_Event) return 0;  // serial-only ports queue nothing
    if (generalParams().general_bits & ME4_FAST_STOP) return cancelImagesStop(e, a);
    return cancelImagesStandard(e, a);
}

}  // namespace nyx::me4

using namespace nyx::me4;

// Checks everything that can be refused without the queue, then hands over to queue_buffer. The
// lengths are compared at this moment; a later change of size or ROI does not check buffers that
// are already queued.
NYX_EXPORT NYX_ErrorCode Set_Image_Buffer(HANDLE hIface, HANDLE hEvent, WORD wSegment, DWORD dwStart, DWORD dwEnd,
                                          DWORD dwSynch, void* pBuffer, DWORD dwLen, DWORD* pdwStatus)
{
    const DWORD id = idOf(hIface);
    log_line(LOG_IMAGE, id, "Set_Image_Buffer: %x,%d,%d,%d,%d,%p,%d", ptrBits(hEvent), wSegment,
             static_cast<int>(dwStart), static_cast<int>(dwEnd), static_cast<int>(dwSynch & 0xFFFF), pBuffer,
             static_cast<int>(dwLen));
    // The shared pointer travels into the queue entry, so the event object lives as long as the
    // entry refers to it.
    std::shared_ptr<nyx::os::Event> ev = hEvent == nullptr ? nullptr : nyx::os::eventFromHandle(hEvent);
    if (!ev) {
        log_line(LOG_ERROR, id, "Set_Image_Buffer: Wrong Handle for hEvent");
        return CL_ERR_WRONGVALUE;
    }
    DriverEntry* e = findEntry(hIface);
    if (e == nullptr) {
        log_line(LOG_ERROR, id, "Set_Image_Buffer: No entry found");
        return CL_ERR_NODRIVER;
    }
    // The thread writes the image and the status word: both must exist.
    if (pBuffer == nullptr || pdwStatus == nullptr) {
        log_line(LOG_ERROR, id, "Set_Image_Buffer: buffer and status word needed");
        return CL_ERR_WRONGVALUE;
    }
    // One buffer takes one image: 0 with any end, or start equal to end, is accepted, so (0, 5)
    // and (5, 5) pass and (1, 5) is refused.
    if (dwStart != 0 && dwStart != dwEnd) {
        log_line(LOG_ERROR, id, "Set_Image_Buffer: Wrong values start must be equal to end");
        return CL_ERR_WRONGVALUE;
    }
    const uint64_t need = requiredImageBytes(*e);
    // A need of 0 means no image size is known yet. A length of exactly `need` is enough.
    if (need == 0 || dwLen < need) {
        log_line(LOG_ERROR, id, "Set_Image_Buffer: wrong parameter len is %d must be greater than %d",
                 static_cast<int>(dwLen), static_cast<int>(need));
        return CL_ERR_WRONGVALUE;
    }
    // No `keep` is passed, so the memory remains the caller's, who must not release it before the
    // request has ended.
    return queue_buffer(*e, std::move(ev), wSegment, dwStart, dwEnd, dwSynch, pBuffer, dwLen, pdwStatus, nullptr);
}

NYX_EXPORT NYX_ErrorCode Get_Pending_Buffer(HANDLE hIface, DWORD* pdwCount)
{
    const DWORD id = idOf(hIface);
    DriverList& list = driverlist();
    // The list lock is held to the end, so the entry found stays in the list while its count is
    // read. It is taken before the queue lock.
    std::lock_guard lock(list.crisec);
    DriverEntry* e = list.find(hIface);
    if (e == nullptr) {
        log_line(LOG_ERROR, id, "Get_Pending_Buffer: No entry found");
        return CL_ERR_NODRIVER;
    }
    if (pdwCount == nullptr) {
        log_line(LOG_ERROR, id, "Get_Pending_Buffer: count pointer needed");
        return CL_ERR_WRONGVALUE;
    }
    AcqState& a = acqOf(*e);
    std::lock_guard qlock(a.buffer_entry_crisec);
    *pdwCount = a.set_count;
    // The count includes buffers that are flagged as cancelled but not yet ended by the thread.
    log_line(LOG_PARAM, id, "Get_Pending_Buffer: set_count %d", static_cast<int>(a.set_count));
    return 0;
}

// Without an entry there is nothing to cancel, and the general bits then only decide which
// function name the message shows.
NYX_EXPORT NYX_ErrorCode Cancel_Images(HANDLE hIface)
{
    DriverEntry* e = findEntry(hIface);
    if (e == nullptr) {
        const bool fast = (nyx::cl::generalParams().general_bits & nyx::cl::ME4_FAST_STOP) != 0;
        log_line(LOG_ERROR, idOf(hIface), fast ? "Cancel_Images_stop: No entry found" : "Cancel_Images: No entry found");
        return CL_ERR_NODRIVER;
    }
    return cancel_images(*e);
}

// Sets the image size and switches the software ROI off. Of the record, only the first two values,
// width and height, are used.
NYX_EXPORT NYX_ErrorCode Set_Image_Parameters(HANDLE hIface, VQ4_ImageParamStruct* pParams, DWORD dwLen)
{
    const DWORD id = idOf(hIface);
    DriverEntry* e = findEntry(hIface);
    if (e == nullptr) {
        log_line(LOG_ERROR, id, "Set_Image_Parameters: No entry found");
        return CL_ERR_NODRIVER;
    }
    GrabberState& g = grabberOf(*e);
    AcqState& a = acqOf(*e);
    DWORD block[4] = {0, 0, 0, 0};
    if (pParams == nullptr && dwLen != 0) {
        log_line(LOG_ERROR, id, "Set_Image_Parameters: parameter pointer needed");
        return CL_ERR_WRONGVALUE;
    }
    // the thread may be copying an image with the present geometry
    std::lock_guard geometry(geometryLock(*e));
    // The present size is the default for what the caller's record does not cover: a length of 4
    // changes the width and keeps the height. A null pointer with length 0 sets the present size
    // again.
    block[0] = g.act_width;
    block[1] = g.act_height;
    if (pParams != nullptr) std::memcpy(block, pParams, std::min<size_t>(dwLen, sizeof block));
    {
        std::lock_guard lock(a.buffer_entry_crisec);
        // Happens before the checks below, so the ROI is off even if this call then fails.
        a.swroi_active = 0;
    }
    if (g.fg == nullptr) {
        log_line(LOG_ERROR, id, "Set_Image_Parameters: No driver opened");
        return CL_ERR_NODRIVER;
    }
    const DWORD err = set_actual_size(*e, block[0], block[1]);
    if (err != 0) return err;
    log_line(LOG_IMAGE, id, "Set_Image_Parameters: w:%d h:%d done", static_cast<int>(block[0]),
             static_cast<int>(block[1]));
    std::lock_guard lock(a.buffer_entry_crisec);
    // The record describes the full image again, using the size that set_actual_size has just
    // stored. Set_SoftROI_Parameters starts from it when it is given a short record.
    a.swroi = VQ4_SoftROIStruct{};
    a.swroi.dwCameraX = a.swroi.dwX = g.act_width;
    a.swroi.dwCameraY = a.swroi.dwY = g.act_height;
    return 0;
}

// Takes the camera size and the region from one record. The size is applied first, because the
// region is checked against it; the region is stored only when all checks have passed.
NYX_EXPORT NYX_ErrorCode Set_SoftROI_Parameters(HANDLE hIface, VQ4_SoftROIStruct* pRoi, DWORD dwLen)
{
    const DWORD id = idOf(hIface);
    DriverEntry* e = findEntry(hIface);
    if (e == nullptr) {
        log_line(LOG_ERROR, id, "Set_SoftROI_Parameters: No entry found");
        return CL_ERR_NODRIVER;
    }
    GrabberState& g = grabberOf(*e);
    AcqState& a = acqOf(*e);
    if (pRoi == nullptr) {
        log_line(LOG_ERROR, id, "Set_SoftROI_Parameters: record pointer needed");
        return CL_ERR_WRONGVALUE;
    }
    if (g.fg == nullptr) {
        log_line(LOG_ERROR, id, "Set_SoftROI_Parameters: No driver opened");
        return CL_ERR_NODRIVER;
    }
    // The size, the line buffer and the record change together while the
    // thread may be copying an image with the present ones.
    std::lock_guard geometry(geometryLock(*e));
    VQ4_SoftROIStruct r;
    {
        std::lock_guard lock(a.buffer_entry_crisec);
        // Starting from the stored record, fields beyond `dwLen` keep their present values, and a
        // longer record is cut to the known size.
        r = a.swroi;
    }
    std::memcpy(&r, pRoi, std::min<size_t>(dwLen, sizeof r));
    // The new camera size takes effect here, ahead of the region checks, so a region refused below
    // leaves the previous ROI record beside the new size.
    DWORD err = set_actual_size(*e, r.dwCameraX, r.dwCameraY);
    if (err != 0) return err;
    log_line(LOG_IMAGE, id, "Set_SoftROI_Parameters: w:%d h:%d done", static_cast<int>(r.dwCameraX),
             static_cast<int>(r.dwCameraY));
    DWORD W = 0, H = 0;
    // For these two types the size kept in the state is the one to check against; for the others
    // the grabber is asked.
    if (g.hap_type == HAP_LINE_SORT || g.hap_type == HAP_GLOBAL_SHUTTER) {
        W = g.act_width;
        H = g.act_height;
    } else if ((err = get_actual_size(*e, &W, &H, nullptr)) != 0) {
        // without the grabber's size no region can be checked
        return err;
    }
    DWORD result = 0;
    // Records the error and goes on, so one call logs each wrong value; the return follows after
    // the checks.
    auto bad = [&](bool cond, const char* fmt, auto... args) {
        if (!cond) return;
        log_line(LOG_ERROR, id, fmt, args...);
        result = CL_ERR_WRONGVALUE;
    };
    // Widened to 64 bits so that a huge skip plus a size cannot wrap around to a small sum and
    // pass.
    const uint64_t xs = r.dwSkipX, ys = r.dwSkipY, xz = r.dwX, yz = r.dwY;
    bad(xs > W, "Set_SoftROI_Parameters: wrong xskip value %d", static_cast<int>(r.dwSkipX));
    bad(xz > W, "Set_SoftROI_Parameters: wrong xsize value %d", static_cast<int>(r.dwX));
    bad(ys > H, "Set_SoftROI_Parameters: wrong yskip value %d", static_cast<int>(r.dwSkipY));
    bad(yz > H, "Set_SoftROI_Parameters: wrong ysize value %d", static_cast<int>(r.dwY));
    // Skip and size can each fit and still reach too far: with W = 1280, 1000 + 300 = 1300 is
    // refused.
    bad(xs + xz > W, "Set_SoftROI_Parameters: wrong Pixel values %d+%d > %d", static_cast<int>(r.dwSkipX),
        static_cast<int>(r.dwX), static_cast<int>(W));
    bad(ys + yz > H, "Set_SoftROI_Parameters: wrong Line values %d+%d > %d", static_cast<int>(r.dwSkipY),
        static_cast<int>(r.dwY), static_cast<int>(H));
    if (r.dwFlags & ROI_FLAG_META) {
        // Returns at once, because the subtraction below needs an offset smaller than H.
        if (r.dwMetaOffset >= H) {
            log_line(LOG_ERROR, id, "Set_SoftROI_Parameters: wrong meta_off value %d", static_cast<int>(r.dwMetaOffset));
            return CL_ERR_WRONGVALUE;
        }
        // The metadata stream is read in lines of the transferred width.
        // Narrow rows may take more lines of it than the camera sends behind
        // a wider image; the copy takes the lines there are (the camera's
        // block fits both), so only a stream without any line is refused.
        if (r.dwCameraX == 0) {
            log_line(LOG_ERROR, id, "Set_SoftROI_Parameters: wrong meta_lines value %d", static_cast<int>(r.dwMetaLines));
            return CL_ERR_WRONGVALUE;
        }
        // Room for the lines from the metadata offset to the end of the image and one more, two
        // bytes a sample: H = 1024, offset 1000 and width 1280 give 24 * 2560 + 2560 = 64000.
        const size_t need = static_cast<size_t>((uint64_t{H} - r.dwMetaOffset) * r.dwCameraX * 2 + uint64_t{r.dwCameraX} * 2);
        // The buffer grows but does not shrink, so a later smaller request reuses it. The geometry
        // lock keeps the thread from copying with it meanwhile.
        if (g.linebuf.size() < need) g.linebuf.assign(need, 0);
    }
    // In this format skip and width must be multiples of 4 pixels: 8 is accepted, 10 is refused.
    if ((e->transfer.DataFormat & 0xF) == TF_5X12R) {
        if (r.dwSkipX % 4 != 0) {
            log_line(LOG_ERROR, id, "Set_SoftROI_Parameters: xskip granularity must be 4 pixel  in 5x12R");
            result = CL_ERR_WRONGVALUE;
        }
        if (r.dwX % 4 != 0) {
            log_line(LOG_ERROR, id, "Set_SoftROI_Parameters: xsize granularity must be 4 pixel  in 5x12R");
            return CL_ERR_WRONGVALUE;
        }
    }
    // Errors collected above end the call here, before the stored record is touched.
    if (result != 0) return result;
    // The two bits of 0x30 come from the grabber state; what the caller put there is ignored.
    r.dwFlags = (r.dwFlags & ~0x30u) | (g.swroiFlags & 0x30u);
    // A region equal to the whole image counts as inactive, and requiredImageBytes then uses the
    // full image size.
    const int active = (r.dwSkipX != 0 || r.dwSkipY != 0 || r.dwX != W || r.dwY != H) ? 1 : 0;
    {
        // Record and switch change under one lock, so a reader holding it cannot combine the new
        // region with the old switch.
        std::lock_guard lock(a.buffer_entry_crisec);
        a.swroi = r;
        a.swroi_active = active;
    }
    if (active)
        log_line(LOG_PARAM, id, "Set_SoftROI_Parameters: xskip %d xsize %d yskip %d ysize %d flag 0x%x",
                 static_cast<int>(r.dwSkipX), static_cast<int>(r.dwX), static_cast<int>(r.dwSkipY),
                 static_cast<int>(r.dwY), r.dwFlags);
    return 0;
}
