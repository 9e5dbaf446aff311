// vq4_cl_nat: the frame-buffer interface (exports 50 to 57) over an IMAQ
// session: an IMAQ ring whose buffers IMAQ allocates, or an IMAQ buffer list
// of the caller's or the library's own buffers.
#include "nat.h"

#include "cl_log.h"

#include "vq4_interface.h"

// Gives a port its frame buffers and starts and stops the acquisition into them through IMAQ. The
// mode bits in buf_manager_flag pick the path: external mode builds a buffer list from the
// caller's or newly created buffers, internal mode has IMAQ allocate a ring. The exports look the
// handle up, check for an open session where they need one, and pass the entry on to the functions
// in nyx::nat, which the grabber set-up also calls directly. The mode has to be set before buffers
// are allocated and stay the same until they are freed, because allocating, starting and freeing
// each read it again.
#define NYX_EXPORT extern "C" __attribute__((visibility("default")))

using namespace nyx::cl;

namespace nyx::nat {

namespace {

// Turns an IMAQ status into a bool and reports a failure through imaqError, so a caller only has
// to log which step failed.
bool imgOk(DWORD id, IMG_ERR status)
{
    if (status == IMG_ERR_GOOD) return true;
    imaqError(id, status);
    return false;
}

// Takes the buffers of a list out of it again after a failed set-up.
void undoList(DWORD id, NatEntry& n, const std::vector<void*>& addresses)
{
    // Set-ups that failed before imgMemLock get here too; a refused unlock is reported and the
    // clean-up goes on.
    imgOk(id, imgMemUnlock(n.bid));
    for (DWORD i = 0; i < n.buffer_count && i < addresses.size(); ++i) {
        if (addresses[i] == nullptr) continue;
        // The address is taken out of the list before the buffer is disposed, so that the list
        // does not go on pointing at released memory.
        if (!imgOk(id, imgSetBufferElement2(n.bid, i, IMG_BUFF_ADDRESS, 0)))
            log_line(LOG_ERROR, id, "Allocate_Framebuffer: imgSetBufferElement(IMG_BUFF_ADDRESS,%d,NULL) failed",
                     static_cast<int>(i));
        // Only buffers made with imgCreateBuffer are disposed here; the caller's buffers stay the
        // caller's.
        if (n.ownBuffersCreated && !imgOk(id, imgDisposeBuffer(addresses[i])))
            log_line(LOG_ERROR, id, "Allocate_Framebuffer: imgDisposeBuffer(%d) failed", static_cast<int>(i));
    }
    n.ownTable.clear();
    n.ownBuffersCreated = false;
    // With the count and, below, the list id back at 0, the next allocateFramebuffer gets past its
    // check for existing buffers.
    n.buffer_count = 0;
    if (!imgOk(id, imgDisposeBufList(n.bid, 0))) log_line(LOG_ERROR, id, "Allocate_Framebuffer: imgDisposeBufList failed");
    n.bid = 0;
}

}  // namespace

// Sets up count frame buffers in the mode of buf_manager_flag. External mode is tested first and
// wins when both mode bits are set; freeFramebuffer and startAquire test in the same order. In
// external mode a null `buffers` makes the library create them, otherwise it must hold count
// pointers. Internal mode ignores the argument.
DWORD allocateFramebuffer(DWORD id, NatEntry& n, DWORD count, void** buffers)
{
    if (n.buffer_count > 0 || n.bid != 0) {
        log_line(LOG_PARAM, id, "Allocate_Framebuffer: buffers already allocated");
        return NAT_ERR_ALLOCATED;
    }
    // The size is read before anything is created, so a failed read leaves the entry as it was.
    uint64_t size = 0;
    if (const DWORD err = get_actual_size(id, n, size); err != 0) return err;

    if (n.buf_manager_flag & NYX_VQ4_CL_EXTERNAL_BUFFER) {
        const IMG_ERR cr = imgCreateBufList(count, &n.bid);
        if (cr != IMG_ERR_GOOD) {
            imaqError(id, cr);
            log_line(LOG_ERROR, id, "Allocate_Framebuffer: imgCreateBufList(%d) failed", static_cast<int>(count));
            n.bid = 0;
        }
        // List-only mode ends here: the count is recorded, but no address, size or command is set
        // and the list is neither locked nor configured on the session.
        if (n.buf_manager_flag & BUF_LIST_ONLY) {
            n.buffer_count = count;
            log_line(LOG_PARAM, id, "Allocate_Framebuffer: allocate external setup %d", static_cast<int>(count));
            return 0;
        }
        std::vector<void*> addresses;
        if (buffers != nullptr) {
            n.ownTable.clear();
            n.ownBuffersCreated = false;
            // The pointers are copied for the set-up loop only. ownTable stays empty, so freeing
            // later without a table finds no addresses to clear.
            addresses.assign(buffers, buffers + count);
            n.buffer_count = count;
        } else {
            n.ownTable.assign(count, nullptr);
            n.ownBuffersCreated = true;
            DWORD made = 0;
            for (; made < count; ++made) {
                if (!imgOk(id, imgCreateBuffer(n.sid, 0, 0, &n.ownTable[made]))) {
                    log_line(LOG_ERROR, id, "Allocate_Framebuffer: imgCreateBuffer(%d) failed", static_cast<int>(made));
                    n.ownTable[made] = nullptr;
                    break;
                }
            }
            // A refused buffer does not fail the call by itself. With 8 asked for and the sixth
            // refused, made is 5 and the list is set up with those 5.
            n.buffer_count = made;
            addresses = n.ownTable;
            log_line(LOG_PARAM, id, "Allocate_Framebuffer: allocate external virtual %d", static_cast<int>(made));
        }
        // A failed element is noted and the loop runs on, so each failing element gets its own log
        // line; locking and configuring are then skipped.
        DWORD result = 0;
        for (DWORD i = 0; i < n.buffer_count; ++i) {
            if (addresses[i] == nullptr) continue;
            if (!imgOk(id, imgSetBufferElement2(n.bid, i, IMG_BUFF_ADDRESS, reinterpret_cast<uintptr_t>(addresses[i])))) {
                log_line(LOG_ERROR, id, "Allocate_Framebuffer: imgSetBufferElement(IMG_BUFF_ADDRESS,%d) failed",
                         static_cast<int>(i));
                result = NAT_ERR_SETUP;
            }
            if (!imgOk(id, imgSetBufferElement2(n.bid, i, IMG_BUFF_SIZE, size))) {
                log_line(LOG_ERROR, id, "Allocate_Framebuffer: imgSetBufferElement(IMG_BUFF_SIZE,%d) failed",
                         static_cast<int>(i));
                result = NAT_ERR_SETUP;
            }
            // The last element loops back to the first, which makes the list a ring. With 4
            // buffers, elements 0 to 2 get IMG_CMD_NEXT and element 3 gets IMG_CMD_LOOP.
            const uint32_t cmd = i + 1 == n.buffer_count ? IMG_CMD_LOOP : IMG_CMD_NEXT;
            if (!imgOk(id, imgSetBufferElement2(n.bid, i, IMG_BUFF_COMMAND, cmd))) {
                log_line(LOG_ERROR, id, "Allocate_Framebuffer: imgSetBufferElement(IMG_BUFF_COMMAND,%d) failed",
                         static_cast<int>(i));
                result = NAT_ERR_SETUP;
            }
        }
        // Locking waits until every element has been set without error, and the session is
        // configured only with a locked list.
        if (result == 0 && !imgOk(id, imgMemLock(n.bid))) {
            log_line(LOG_ERROR, id, "Allocate_Framebuffer: imgMemLock failed");
            result = NAT_ERR_SETUP;
        }
        if (result == 0 && !imgOk(id, imgSessionConfigure(n.sid, n.bid))) {
            log_line(LOG_ERROR, id, "Allocate_Framebuffer: imgSessionConfigure failed");
            result = NAT_ERR_SETUP;
        }
        if (result == 0) {
            log_line(LOG_PARAM, id, "Allocate_Framebuffer: imgSessionConfigure done Sid 0x%x Bid 0x%x", n.sid, n.bid);
            // Remembers the image size these buffers were set up for; setlut compares it with
            // act_dmalength to find out whether they still fit.
            n.frameBufferSize = size;
            log_line(LOG_PARAM, id, "Allocate_Framebuffer: allocate external setup %d", static_cast<int>(n.buffer_count));
            return 0;
        }
        // a failed list creation leaves the created buffers for Free_Framebuffer
        if (n.bid != 0) undoList(id, n, addresses);
        log_line(LOG_PARAM, id, "Allocate_Framebuffer: allocate external setup %d", static_cast<int>(n.buffer_count));
        return NAT_ERR_SETUP;
    }

    if (n.buf_manager_flag & NYX_VQ4_CL_INTERNAL_BUFFER) {
        n.ownTable.assign(count, nullptr);
        // The table goes in filled with nulls, which asks IMAQ to allocate the buffers and write
        // their addresses back. The last two arguments mean no skipped frames and no immediate
        // start; startAquire starts the ring.
        const IMG_ERR r = imgRingSetup(n.sid, count, n.ownTable.data(), 0, 0);
        DWORD result = 0;
        if (r != IMG_ERR_GOOD) {
            imaqError(id, r);
            log_line(LOG_ERROR, id, "Allocate_Framebuffer: imgRingSeup failed");
            n.buffer_count = 0;
            result = NAT_ERR_SETUP;
        } else {
            n.buffer_count = count;
            n.frameBufferSize = size;
        }
        log_line(LOG_PARAM, id, "Allocate_Framebuffer: imgRingSetup(%d) done", static_cast<int>(n.buffer_count));
        return result;
    }
    log_line(LOG_ERROR, id, "Allocate_Framebuffer: buf_manager_flag  0x%x not supported", n.buf_manager_flag);
    return CL_ERR_WRONGVALUE;
}

// Does nothing and returns 0 while buffer_count is 0, so a repeated call after a completed free is
// allowed. IMAQ errors on the way are logged but do not stop the release.
DWORD freeFramebuffer(DWORD id, NatEntry& n, void** buffers)
{
    if (n.buffer_count == 0) return 0;
    if (n.buf_manager_flag & NYX_VQ4_CL_EXTERNAL_BUFFER) {
        if (!(n.buf_manager_flag & BUF_LIST_ONLY)) imgOk(id, imgMemUnlock(n.bid));
        // The caller's table is preferred, then the library's own. Caller buffers freed with a
        // null argument have neither, so their addresses are not cleared one by one before the
        // list is disposed.
        void** table = buffers != nullptr ? buffers : (n.ownTable.empty() ? nullptr : n.ownTable.data());
        if (table != nullptr) {
            for (DWORD i = 0; i < n.buffer_count; ++i) {
                if (table[i] == nullptr) continue;
                if (!imgOk(id, imgSetBufferElement2(n.bid, i, IMG_BUFF_ADDRESS, 0)))
                    log_line(LOG_ERROR, id, "Free_Framebuffer: imgSetBufferElement(IMG_BUFF_ADDRESS,%d,NULL) failed",
                             static_cast<int>(i));
                // Disposal goes by the address in the library's own table, and both tables then
                // get a null so that neither keeps a pointer to a released buffer.
                if (n.ownBuffersCreated && i < n.ownTable.size() && n.ownTable[i] != nullptr) {
                    if (!imgOk(id, imgDisposeBuffer(n.ownTable[i])))
                        log_line(LOG_ERROR, id, "Free_Framebuffer: imgDisposeBuffer(%d) failed", static_cast<int>(i));
                    n.ownTable[i] = nullptr;
                    table[i] = nullptr;
                }
            }
        }
        n.ownTable.clear();
        n.ownBuffersCreated = false;
        if (!(n.buf_manager_flag & BUF_LIST_ONLY)) n.buffer_count = 0;
        if (n.bid != 0 && !imgOk(id, imgDisposeBufList(n.bid, 0)))
            log_line(LOG_ERROR, id, "Free_Framebuffer: imgDisposeBufList failed");
        n.bid = 0;
        return 0;
    }
    if (n.buf_manager_flag & NYX_VQ4_CL_INTERNAL_BUFFER) {
        n.ownTable.clear();  // the ring's buffers stay IMAQ's
        n.buffer_count = 0;
        return 0;
    }
    // This mode has no IMAQ objects to release here, only the count and the table to drop.
    if (n.buf_manager_flag & NYX_VQ4_CL_NO_BUFFER_HEAD) {
        n.buffer_count = 0;
        n.ownTable.clear();
        return 0;
    }
    log_line(LOG_ERROR, id, "Free_Framebuffer: buf_manager_flag  0x%x not supported", n.buf_manager_flag);
    return CL_ERR_WRONGVALUE;
}

DWORD startAquire(DWORD id, NatEntry& n)
{
    // Clears the three lowest bits and leaves the others, AQ_CANCEL among them, as they are.
    n.aquire_status_flag &= ~0x7u;
    if (n.buf_manager_flag & NYX_VQ4_CL_EXTERNAL_BUFFER) {
        // The list is configured again on each start, because imgSessionAcquire fills the list the
        // session was last configured with.
        if (!imgOk(id, imgSessionConfigure(n.sid, n.bid))) {
            log_line(LOG_ERROR, id, "Start_Aquire: imgSessionConfigure failed");
            return NAT_ERR_NOBUFFER;
        }
        log_line(LOG_IMAGE, id, "Start_Aquire: imgSessionConfigure done");
        // The 1 asks for an asynchronous acquisition: the call returns without waiting for images,
        // and no callback is given.
        if (!imgOk(id, imgSessionAcquire(n.sid, 1, nullptr))) {
            log_line(LOG_ERROR, id, "Start_Aquire: imgSessionAcquire failed");
            return NAT_ERR_NOBUFFER;
        }
        log_line(LOG_IMAGE, id, "Start_Aquire: imgSessionAcquire done");
    } else if (n.buf_manager_flag & NYX_VQ4_CL_INTERNAL_BUFFER) {
        log_line(LOG_IMAGE, id, "Start_Aquire: before imgSessionStartAcquisition");
        if (!imgOk(id, imgSessionStartAcquisition(n.sid))) {
            log_line(LOG_ERROR, id, "Start_Aquire: imgSessionStartAcquisition failed");
            return NAT_ERR_NOBUFFER;
        }
        log_line(LOG_IMAGE, id, "Start_Aquire: imgSessionStartAcquisition done");
    }
    // Set only after the start calls have succeeded; a failed start has returned before this and
    // adds no running mark.
    n.aquire_status_flag |= AQ_RUNNING;
    return 0;
}

DWORD stopAquire(DWORD id, NatEntry& n)
{
    // A refused stop is reported, but the buffers and the running mark are still dealt with.
    const IMG_ERR r = imgSessionStopAcquisition(n.sid);
    if (r != IMG_ERR_GOOD) imaqError(id, r);
    log_line(LOG_IMAGE, id, "Grabbers stop return %d", static_cast<int>(r));
    // BUF_QUEUE_ALLOCATED marks buffers that end with the acquisition. Without it they stay
    // allocated for the next start.
    if (n.buf_manager_flag & BUF_QUEUE_ALLOCATED) {
        const DWORD err = freeFramebuffer(id, n, nullptr);
        n.buf_manager_flag &= ~BUF_QUEUE_ALLOCATED;
        log_line(LOG_IMAGE, id, "Stop_Acquire: Free_Framebuffer return %d", static_cast<int>(err));
        if (err != 0) return err;
    }
    n.aquire_status_flag &= ~AQ_RUNNING;
    return 0;
}

}  // namespace nyx::nat

using namespace nyx::nat;

namespace {


// The entry of a handle with an IMAQ session, or the export's refusal.
DWORD lookup(HANDLE h, const char* who, const char* whoNoDriver, Found& f)
{
    f = findEntry(h);
    if (!f) {
        log_line(LOG_ERROR, idOf(h), "%s: No entry found", who);
        return CL_ERR_NODRIVER;
    }
    // A null whoNoDriver leaves out the session check, for exports that may be called before a
    // session is open or that test it themselves. Both refusals return the same code; only the log
    // text tells them apart.
    if (whoNoDriver != nullptr && f.n->sid == 0) {
        log_line(LOG_ERROR, idOf(h), "%s: No driver opened", whoNoDriver);
        return CL_ERR_NODRIVER;
    }
    return 0;
}

}  // namespace

NYX_EXPORT NYX_ErrorCode Set_buffer_management(HANDLE hIface, int mode)
{
    Found f;
    if (DWORD err = lookup(hIface, "Set_buffer_management", nullptr, f); err != 0) return err;
    // Replaces the whole word, so the internal mode set by open_grabber and BUF_QUEUE_ALLOCATED
    // are lost unless mode carries them.
    f.n->buf_manager_flag = static_cast<DWORD>(mode);
    return 0;
}

NYX_EXPORT NYX_ErrorCode Allocate_Framebuffer(HANDLE hIface, int count, void** buffers)
{
    Found f;
    if (DWORD err = lookup(hIface, "Allocate_Framebuffer", "Allocate_Framebuffer", f); err != 0) return err;
    // Tested while still signed: -1 cast to DWORD would ask for 4294967295 buffers.
    if (count <= 0) return CL_ERR_WRONGVALUE;
    return allocateFramebuffer(idOf(hIface), *f.n, static_cast<DWORD>(count), buffers);
}

NYX_EXPORT NYX_ErrorCode Free_Framebuffer(HANDLE hIface, void** buffers)
{
    Found f;
    if (DWORD err = lookup(hIface, "Free_Framebuffer", nullptr, f); err != 0) return err;
    // Comes before the session check, so that freeing nothing succeeds on a port without a
    // session.
    if (f.n->buffer_count == 0) return 0;
    if (f.n->sid == 0) {
        log_line(LOG_ERROR, idOf(hIface), "Free_Framebuffer: No driver opened");
        return CL_ERR_NODRIVER;
    }
    return freeFramebuffer(idOf(hIface), *f.n, buffers);
}

NYX_EXPORT NYX_ErrorCode Start_Aquire(HANDLE hIface, int, DWORD)
{
    Found f;
    if (DWORD err = lookup(hIface, "Start_Aquire", "Start_Acquire", f); err != 0) return err;
    return startAquire(idOf(hIface), *f.n);
}

NYX_EXPORT NYX_ErrorCode Stop_Aquire(HANDLE hIface)
{
    Found f;
    if (DWORD err = lookup(hIface, "Stop_Acquire", "Stop_Acquire", f); err != 0) return err;
    return stopAquire(idOf(hIface), *f.n);
}

// Waiting for images is the acquisition thread's; the argument stays as it is.
NYX_EXPORT NYX_ErrorCode Wait_for_image(HANDLE hIface, int*)
{
    Found f;
    return lookup(hIface, "Wait_for_image", "Wait_for_image", f);
}

NYX_EXPORT NYX_ErrorCode Unblock_image_buffer(HANDLE hIface, int)
{
    Found f;
    if (DWORD err = lookup(hIface, "Unblock_image_buffer", "Unblock_image_buffer", f); err != 0) return err;
    // The buffer number is not used: IMAQ releases the buffer the session currently holds.
    const IMG_ERR r = imgSessionReleaseBuffer(f.n->sid);
    if (r != IMG_ERR_GOOD) {
        imaqError(idOf(hIface), r);
        log_line(LOG_ERROR, idOf(hIface), "Unblock_image_buffer: imgSessionReleaseBuffer failed");
        return NAT_ERR_NOBUFFER;
    }
    return 0;
}

NYX_EXPORT NYX_ErrorCode Get_image_buffer_adr(HANDLE hIface, int, WORD**, DWORD* width)
{
    Found f;
    if (DWORD err = lookup(hIface, "Get_image_buffer_adr", "Get_image_buffer_adr", f); err != 0) return err;
    // A null width is allowed. When the read fails, *width keeps its old value and the call still
    // returns 0.
    if (width != nullptr) {
        uint32_t w = 0;
        const IMG_ERR r = imgGetAttribute(f.n->sid, IMG_ATTR_ROI_WIDTH, &w);
        if (r == IMG_ERR_GOOD) {
            *width = w;
        } else {
            imaqError(idOf(hIface), r);
            log_line(LOG_ERROR, idOf(hIface), "get_actual_size: get IMG_ATTR_ROI_WIDTH failed");
        }
    }
    return 0;
}
