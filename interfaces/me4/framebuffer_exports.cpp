// The frame-buffer interface (exports 50 to 57): the grabber's own frame
// buffers for callers that do not use the image queue. The library's own
// set-up and threads free, allocate, start and stop through the same code.
#include "grabber.h"

#include "cl_log.h"

#include "os/page_memory.h"

#include <cstring>

// Gives a caller frame buffers on the grabber and runs acquisitions into them: choose the buffer
// management, allocate, start, wait for a picture, take its address, unblock it where the mode
// blocks buffers, then stop and free. The calls share the GrabberState behind the handle. Its
// buf_manager_flag selects the family of Fg_ functions, so the management bit must stay the same
// from allocation until the buffers are freed. The aquire_status set at the start decides how
// waiting and unblocking behave. Failures are logged under the entry's id and come back as error
// codes.
#define NYX_EXPORT extern "C" __attribute__((visibility("default")))

using namespace nyx::cl;
using namespace nyx::me4;

namespace {


// The entry, or null after logging "<fn>: No entry found".
DriverEntry* entryFor(HANDLE h, const char* noEntry)
{
    DriverEntry* e = findEntry(h);
    if (e == nullptr) log_line(LOG_ERROR, idOf(h), "%s", noEntry);
    return e;
}

// The memory handle in use; false when the buffer management is unknown.
bool memoryInUse(const GrabberState& g, Fg_Mem*& mem)
{
    // The bits are tested in the same order as in allocate_framebuffer and free_framebuffer, so
    // with several bits set they all settle on the same kind. A null mem together with true is a
    // valid answer: under BUF_NO_HEAD there is no handle, and the callers switch to the Fg_
    // functions that take only the DMA port.
    if (g.buf_manager_flag & BUF_EXTERNAL) mem = g.memHead;
    else if (g.buf_manager_flag & BUF_INTERNAL) mem = g.memBlock;
    else if (g.buf_manager_flag & BUF_NO_HEAD) mem = nullptr;
    else return false;
    return true;
}

// Gives back page buffer i of the library's own table and empties its slot, so a second call for
// the same index does nothing. It also does nothing while ownTable is false, which lets a clean-up
// loop run over a table supplied by the caller without releasing the caller's memory.
void releaseOwn(GrabberState& g, size_t i)
{
    if (!g.ownTable || i >= g.ownBuffers.size() || g.ownBuffers[i] == nullptr) return;
    // Both calls need the size the pages were allocated with. framebufferSize holds it, so it must
    // not change while own buffers exist. Unlocking comes first because it needs pages that are
    // still allocated.
    nyx::os::unlockPages(g.ownBuffers[i], g.framebufferSize);
    nyx::os::freePages(g.ownBuffers[i], g.framebufferSize);
    g.ownBuffers[i] = nullptr;
}

}  // namespace

namespace nyx::me4 {

// Allocates count buffers in the way buf_manager_flag selects and records the result in
// GrabberState. The table in buffers matters only for BUF_EXTERNAL without BUF_HEAD_ONLY: its
// memory is used if given, and pages are allocated here if it is null. The other kinds ignore it.
DWORD allocate_framebuffer(HANDLE h, int count, void** buffers)
{
    DriverEntry* e = entryFor(h, "Allocate_Framebuffer: No entry found");
    if (e == nullptr) return CL_ERR_NODRIVER;
    GrabberState& g = grabberOf(*e);
    const DWORD id = e->id();
    if (g.fg == nullptr) {
        log_line(LOG_ERROR, id, "Allocate_Framebuffer: No driver opened");
        return CL_ERR_NODRIVER;
    }
    // A second allocation would overwrite memHead, memBlock or ownBuffers and lose the only
    // reference to the first memory, so the old buffers have to be freed before.
    if (g.buffer_count > 0) {
        log_line(LOG_PARAM, id, "Allocate_Framebuffer: buffers already allocated");
        return ME4_ERR_ALLOCATED;
    }
    if (count < 1) {
        log_line(LOG_ERROR, id, "Allocate_Framebuffer: wrongvalue count %d", count);
        return CL_ERR_WRONGVALUE;
    }
    const size_t size = g.act_dmalength;
    // Computed in 64 bits whatever the width of size_t: 300 buffers of 18874368 bytes make
    // 5662310400, which does not fit into 32 bits.
    uint64_t total = static_cast<uint64_t>(count) * size;
    if (e->open_flags & GRAB_LINE_APPLET) total *= 2;
    // The share of one buffer in the total: size itself, or twice size with the line applet. For
    // count 4 and size 1000 the applet gives 8000 / 4 = 2000. The divisor cannot be zero because a
    // count below 1 was refused above.
    g.frameBytes = total / static_cast<uint64_t>(count);

    if (g.buf_manager_flag & BUF_EXTERNAL) {
        // The head only describes count buffers of total bytes together; the memory behind it is
        // attached one buffer at a time with Fg_AddMem further down.
        g.memHead = Fg_AllocMemHead(g.fg, total, count);
        if (g.memHead == nullptr) {
            log_fg_error(g.fg, id);
            log_line(LOG_ERROR, id, "Allocate_Framebuffer: Fg_AllocMemHead failed");
            return ME4_ERR_MEMORY;
        }
        // With BUF_HEAD_ONLY the call ends with an empty head. No memory is attached here, and the
        // caller's table is not looked at.
        if (g.buf_manager_flag & BUF_HEAD_ONLY) {
            g.buffer_count = count;
            return 0;
        }
        void** table = buffers;
        // A table from the caller must hold count entries, each either null or pointing to at
        // least act_dmalength bytes. Ownership stays with the caller: ownTable is false, so
        // releaseOwn leaves these buffers alone.
        if (buffers != nullptr) {
            g.ownTable = false;
            g.ownBuffers.clear();
            g.buffer_count = count;
        } else {
            g.ownTable = true;
            g.ownBuffers.assign(static_cast<size_t>(count), nullptr);
            // Set before the first page is allocated, because releaseOwn takes the size from here
            // if attaching a buffer fails later.
            g.framebufferSize = size;
            int made = 0;
            for (; made < count; ++made) {
                void* p = nyx::os::allocatePages(size, nullptr, true);
                if (p == nullptr) break;
                g.ownBuffers[static_cast<size_t>(made)] = p;
            }
            // The loop above ends at the first failed allocation, so this is the number of buffers
            // that exist: if the sixth of 8 fails, buffer_count is 5 and the last three slots stay
            // null.
            g.buffer_count = made;
            table = g.ownBuffers.data();
        }
        for (int i = 0; i < g.buffer_count; ++i) {
            // An empty slot is left out but keeps its index, so the table position and the index
            // known to the grabber stay equal. free_framebuffer relies on this when it detaches by
            // index.
            if (table[i] == nullptr) continue;
            if (Fg_AddMem(g.fg, table[i], size, i, g.memHead) >= 0) continue;
            log_fg_error(g.fg, id);
            log_line(LOG_ERROR, id, "Allocate_Framebuffer: Fg_AddMem failed");
            // Undoes the whole allocation after buffer i was refused. Only indexes below i were
            // attached and need Fg_DelMem, while own pages exist for the later ones too and are
            // released for each j. If buffer 2 of 4 fails, 0 and 1 are detached and 0 to 3
            // released.
            for (int j = 0; j < g.buffer_count; ++j) {
                if (table[j] == nullptr) continue;
                if (j < i && Fg_DelMem(g.fg, g.memHead, j) != 0) {
                    log_fg_error(g.fg, id);
                    log_line(LOG_ERROR, id, "Allocate_Framebuffer: Fg_DelMem failed");
                }
                releaseOwn(g, static_cast<size_t>(j));
            }
            // Cleared only after the loop, since releaseOwn needs both the table and ownTable.
            // With buffer_count back at 0 a new attempt to allocate is accepted.
            g.ownBuffers.clear();
            g.ownTable = false;
            g.buffer_count = 0;
            if (Fg_FreeMemHead(g.fg, g.memHead) != 0) {
                log_fg_error(g.fg, id);
                log_line(LOG_ERROR, id, "Allocate_Framebuffer: Fg_FreeMemHead failed");
            }
            g.memHead = nullptr;
            return ME4_ERR_MEMORY;
        }
        g.framebufferSize = size;
        return 0;
    }
    if (g.buf_manager_flag & BUF_INTERNAL) {
        // Here the grabber library provides the memory itself. The returned memBlock is the handle
        // that start, wait, stop and free pass on, so it has to be kept until Fg_FreeMemEx.
        g.memBlock = Fg_AllocMemEx(g.fg, total, count);
        if (g.memBlock == nullptr) {
            log_fg_error(g.fg, id);
            log_line(LOG_ERROR, id, "Allocate_Framebuffer: Fg_AllocMemEx failed");
            return ME4_ERR_MEMORY;
        }
        g.buffer_count = count;
        return 0;
    }
    if (g.buf_manager_flag & BUF_NO_HEAD) {
        // The returned pointer is only tested, not stored. This memory is bound to the DMA port,
        // and the later calls reach it through dma_port alone.
        if (Fg_AllocMem(g.fg, total, count, g.dma_port) == nullptr) {
            log_fg_error(g.fg, id);
            log_line(LOG_ERROR, id, "Allocate_Framebuffer: Fg_AllocMem failed");
            return ME4_ERR_MEMORY;
        }
        g.buffer_count = count;
        return 0;
    }
    log_line(LOG_ERROR, id, "Allocate_Framebuffer: buf_manager_flag  0x%x not supported", g.buf_manager_flag);
    return CL_ERR_WRONGVALUE;
}

// Releases what allocate_framebuffer set up, choosing the branch by the same flag bits. A caller
// that supplied its own table must pass it again, because the table is not stored: with null and
// no own table the detaching loop is skipped and only the head is freed.
DWORD free_framebuffer(HANDLE h, void** buffers)
{
    DriverEntry* e = entryFor(h, "Free_Framebuffer:: No entry found");
    if (e == nullptr) return CL_ERR_NODRIVER;
    GrabberState& g = grabberOf(*e);
    const DWORD id = e->id();
    // Tested before the driver, so freeing with nothing allocated succeeds even when no driver is
    // open.
    if (g.buffer_count == 0) return 0;
    if (g.fg == nullptr) {
        log_line(LOG_ERROR, id, "Free_Framebuffer: No driver opened");
        return CL_ERR_NODRIVER;
    }
    if (g.buf_manager_flag & BUF_EXTERNAL) {
        DWORD result = 0;
        if ((g.buf_manager_flag & BUF_HEAD_ONLY) == 0) {
            void** table = buffers != nullptr ? buffers : (g.ownTable ? g.ownBuffers.data() : nullptr);
            for (int i = 0; table != nullptr && i < g.buffer_count; ++i) {
                if (table[i] == nullptr) continue;
                // The buffer is detached before its pages are released, so the grabber does not
                // keep an address of freed memory. A failure is remembered in result, but the loop
                // goes on so that the remaining buffers are still given back.
                if (Fg_DelMem(g.fg, g.memHead, i) != 0) {
                    log_fg_error(g.fg, id);
                    log_line(LOG_ERROR, id, "Free_Framebuffer: Fg_DelMem failed");
                    result = ME4_ERR_MEMORY;
                }
                // Only pages allocated by this library are released. Buffers from a table passed
                // in are merely detached and remain the caller's to free.
                if (buffers == nullptr) releaseOwn(g, static_cast<size_t>(i));
            }
            g.ownBuffers.clear();
            g.ownTable = false;
            g.buffer_count = 0;
        }
        if (Fg_FreeMemHead(g.fg, g.memHead) != 0) {
            log_fg_error(g.fg, id);
            log_line(LOG_ERROR, id, "Free_Framebuffer: Fg_FreeMemHead failed");
            return ME4_ERR_MEMORY;
        }
        g.memHead = nullptr;
        return result;
    }
    if (g.buf_manager_flag & BUF_INTERNAL) {
        // The count and the handle are reset only on success. After a failure they still describe
        // the memory, so the call can be repeated.
        if (Fg_FreeMemEx(g.fg, g.memBlock) == 0) {
            g.buffer_count = 0;
            g.memBlock = nullptr;
            return 0;
        }
        log_fg_error(g.fg, id);
        log_line(LOG_ERROR, id, "Free_Framebuffer: Fg_FreeMemEx failed");
        return ME4_ERR_MEMORY;
    }
    if (g.buf_manager_flag & BUF_NO_HEAD) {
        if (Fg_FreeMem(g.fg, g.dma_port) == 0) {
            g.buffer_count = 0;
            g.ownBuffers.clear();
            g.ownTable = false;
            return 0;
        }
        log_fg_error(g.fg, id);
        log_line(LOG_ERROR, id, "Free_Framebuffer: Fg_FreeMem failed");
        return ME4_ERR_MEMORY;
    }
    log_line(LOG_ERROR, id, "Free_Framebuffer: buf_manager_flag  0x%x not supported", g.buf_manager_flag);
    return CL_ERR_WRONGVALUE;
}

// Stops the acquisition on the port and, if BUF_FREE_AT_STOP is set, frees the buffers afterwards.
// With a memory handle it first logs the grabber's counters, while the run they describe is still
// in place.
DWORD stop_aquire(HANDLE h)
{
    DriverEntry* e = entryFor(h, "Stop_Acquire: No entry found");
    if (e == nullptr) return CL_ERR_NODRIVER;
    GrabberState& g = grabberOf(*e);
    const DWORD id = e->id();
    if (g.fg == nullptr) {
        log_line(LOG_ERROR, id, "Stop_Acquire: No driver opened");
        return CL_ERR_NODRIVER;
    }
    Fg_Mem* mem = nullptr;
    if (!memoryInUse(g, mem)) {
        log_line(LOG_ERROR, id, "Stop_Acquire: buf_manager_flag  0x%x not supported", g.buf_manager_flag);
        return CL_ERR_WRONGVALUE;
    }
    log_line(LOG_IMAGE, id, "Stop_Acquire: pMem %x port %d", static_cast<unsigned>(reinterpret_cast<uintptr_t>(mem)),
             e->port);
    DWORD result = 0;
    // Reads one counter through the memory handle. It is called only in the branch where mem is
    // not null.
    auto status = [&](int sid) { return static_cast<int>(Fg_getStatusEx(g.fg, sid, 0, g.dma_port, mem)); };
    if (mem != nullptr) {
        log_line(LOG_PARAM, id, "Stop_Acquire: GRABBED_IMAGES: %d", status(NUMBER_OF_GRABBED_IMAGES));
        log_line(LOG_PARAM, id, "Stop_Acquire: LOST_IMAGES: %d", status(NUMBER_OF_LOST_IMAGES));
        if (g.aquire_status == 2) {
            log_line(LOG_PARAM, id, "Stop_Acquire: BLOCK_LOST_IMAGES: %d", status(NUMBER_OF_BLOCK_LOST_IMAGES));
            log_line(LOG_PARAM, id, "Stop_Acquire: BLOCKED_IMAGES: %d", status(NUMBER_OF_BLOCKED_IMAGES));
        }
        log_line(LOG_PARAM, id, "Stop_Acquire: ACTUAL_IMAGE: %d", status(NUMBER_OF_ACT_IMAGE));
        log_line(LOG_PARAM, id, "Stop_Acquire: LAST_IMAGE: %d", status(NUMBER_OF_LAST_IMAGE));
        log_line(LOG_PARAM, id, "Stop_Acquire: NEXT_IMAGE: %d", status(NUMBER_OF_NEXT_IMAGE));
        log_line(LOG_PARAM, id, "Stop_Acquire: IMAGES_IN_PROGRESS: %d", status(NUMBER_OF_IMAGES_IN_PROGRESS));
        const int r = Fg_stopAcquireEx(g.fg, g.dma_port, mem, 0);
        // FG_TRANSFER_NOT_ACTIVE means that the run had already ended, for example after the
        // requested number of images. That is the state wanted here, so it does not count as a
        // failure.
        if (r != 0 && r != FG_TRANSFER_NOT_ACTIVE) {
            log_fg_error(g.fg, id);
            log_line(LOG_ERROR, id, "Stop_Acquire: Fg_stopAcquireEx failed %d", r);
            result = ME4_ERR_ACQUIRE;
        }
        log_line(LOG_IMAGE, id, "Stop_Acquire: Fg_stopAcquireEx return 0x%x", static_cast<unsigned>(r));
        // Releases buffers still blocked by the caller, so that none of them stays withheld from a
        // later run. A failure is logged but does not change the result of the stop.
        if (Fg_setStatusEx(g.fg, FG_UNBLOCK_ALL, g.buffer_count, g.dma_port, mem) < 0) {
            log_fg_error(g.fg, id);
            log_line(LOG_ERROR, id, "Stop_Acquire: setEx FG_UNBLOCK_ALL failed");
        }
        log_line(LOG_PARAM, id, "Stop_Acquire: BLOCKED_IMAGES: %d", status(NUMBER_OF_BLOCKED_IMAGES));
    } else if ((g.aquire_status_flag & ACQ_FLAG_BLOCKING) == 0) {
        const int r = Fg_stopAcquire(g.fg, g.dma_port);
        if (r != 0 && r != FG_TRANSFER_NOT_ACTIVE) {
            log_fg_error(g.fg, id);
            log_line(LOG_ERROR, id, "Stop_Acquire: Fg_stopAcquire failed %d", r);
            result = ME4_ERR_ACQUIRE;
        }
        log_line(LOG_IMAGE, id, "Stop_Acquire: Fg_stopAcquire return 0x%x", static_cast<unsigned>(r));
    }
    // Freeing has to follow the stop, because the grabber may write into the buffers as long as
    // the transfer runs. The flag is cleared afterwards, so one request frees once.
    if (g.buf_manager_flag & BUF_FREE_AT_STOP) {
        result = free_framebuffer(h, nullptr);
        g.buf_manager_flag &= ~static_cast<DWORD>(BUF_FREE_AT_STOP);
        log_line(LOG_IMAGE, id, "Stop_Acquire: Free_Framebuffer return %d", static_cast<int>(result));
    }
    // ACQ_RUNNING is dropped only after success. After an error the state still says that an
    // acquisition may be running.
    if (result == 0) g.aquire_status_flag &= ~static_cast<DWORD>(ACQ_RUNNING);
    log_line(LOG_IMAGE, id, "Stop_Acquire: Fg_stopAquire() and Free_Framebuffer done");
    return result;
}

}  // namespace nyx::me4

// Replaces the whole flag word without checking it; a mode with no supported bit is refused by the
// later calls. Set it before allocating: changing the management bit while buffers exist would
// send free, start and stop to the wrong handle.
NYX_EXPORT NYX_ErrorCode Set_buffer_management(HANDLE hIface, int mode)
{
    DriverEntry* e = entryFor(hIface, "Set_buffer_management: No entry found");
    if (e == nullptr) return CL_ERR_NODRIVER;
    grabberOf(*e).buf_manager_flag = static_cast<DWORD>(mode);
    return 0;
}

NYX_EXPORT NYX_ErrorCode Allocate_Framebuffer(HANDLE hIface, int count, void** buffers)
{
    return allocate_framebuffer(hIface, count, buffers);
}

NYX_EXPORT NYX_ErrorCode Free_Framebuffer(HANDLE hIface, void** buffers)
{
    return free_framebuffer(hIface, buffers);
}

// Starts an acquisition of count images into the allocated buffers. Exactly one mode takes effect:
// non-blocking is tested first and wins if both bits are set, and with neither the call is
// refused. The mode stored in aquire_status later steers Wait_for_image and Unblock_image_buffer.
NYX_EXPORT NYX_ErrorCode Start_Aquire(HANDLE hIface, int count, DWORD flags)
{
    DriverEntry* e = entryFor(hIface, "Start_Aquire: No entry found");
    if (e == nullptr) return CL_ERR_NODRIVER;
    GrabberState& g = grabberOf(*e);
    const DWORD id = e->id();
    if (g.fg == nullptr) {
        log_line(LOG_ERROR, id, "Start_Acquire: No driver opened");
        return CL_ERR_NODRIVER;
    }
    g.aquire_status_flag &= ~0x7u;
    frameindex_t images = count;
    // The grabber takes -1 as endless. A count of 0 or less therefore runs without limit too, but
    // ACQ_FLAG_UNLIMITED is recorded only when the caller asked for it by flag.
    if ((flags & ACQ_FLAG_UNLIMITED) || count <= 0) {
        images = -1;
        if (flags & ACQ_FLAG_UNLIMITED) g.aquire_status_flag |= ACQ_FLAG_UNLIMITED;
    }
    Fg_Mem* mem = nullptr;
    if (!memoryInUse(g, mem)) {
        log_line(LOG_ERROR, id, "Start_Aquire: buf_manager_flag  0x%x not supported", g.buf_manager_flag);
        return CL_ERR_WRONGVALUE;
    }
    if (flags & ACQ_FLAG_NON_BLOCKING) {
        g.aquire_status_flag |= ACQ_FLAG_NON_BLOCKING;
        g.aquire_status = ACQ_STANDARD;
        log_line(LOG_IMAGE, id, "Start_Aquire: aquire_flag  NYX_VQ4_CL_NON_BLOCKING_BUFFER");
    } else if (flags & ACQ_FLAG_BLOCKING) {
        g.aquire_status_flag |= ACQ_FLAG_BLOCKING;
        g.aquire_status = ACQ_BLOCK;
        log_line(LOG_IMAGE, id, "Start_Aquire: aquire_flag  NYX_VQ4_CL_BLOCKING_BUFFER");
        // Buffers left blocked by an earlier run would not be filled again, so all of them are
        // released before a blocking run. A failure here is only logged and the start goes on.
        if (mem != nullptr) {
            if (Fg_setStatusEx(g.fg, FG_UNBLOCK_ALL, g.buffer_count, g.dma_port, mem) < 0) {
                log_fg_error(g.fg, id);
                log_line(LOG_ERROR, id, "Start_Aquire: setStatusEx FG_UNBLOCK_ALL failed");
            }
        } else if (Fg_setStatus(g.fg, FG_UNBLOCK_ALL, g.buffer_count, g.dma_port) < 0) {
            log_fg_error(g.fg, id);
            log_line(LOG_ERROR, id, "Start_Aquire: setStatus FG_UNBLOCK_ALL failed");
        }
    } else {
        g.aquire_status_flag &= ~0x7u;
        log_line(LOG_ERROR, id, "Start_Aquire: aquire_flag  0x%x not supported", flags);
        return CL_ERR_WRONGVALUE;
    }
    DWORD result = 0;
    if (mem != nullptr) {
        if (Fg_AcquireEx(g.fg, g.dma_port, images, g.aquire_status, mem) != 0) {
            log_fg_error(g.fg, id);
            log_line(LOG_ERROR, id, "Start_Aquire: Fg_AcquireEx failed");
            result = ME4_ERR_ACQUIRE;
        }
        log_line(LOG_IMAGE, id, "Start_Aquire: Start IMAGES_IN_PROGRESS: %d",
                 static_cast<int>(Fg_getStatusEx(g.fg, NUMBER_OF_IMAGES_IN_PROGRESS, 0, g.dma_port, mem)));
    } else {
        if (Fg_Acquire(g.fg, g.dma_port, images) != 0) {
            log_fg_error(g.fg, id);
            log_line(LOG_ERROR, id, "Start_Aquire: Fg_Acquire failed");
            result = ME4_ERR_ACQUIRE;
        }
        log_line(LOG_IMAGE, id, "Start_Aquire: Start IMAGES_IN_PROGRESS: %d",
                 static_cast<int>(Fg_getStatus(g.fg, NUMBER_OF_IMAGES_IN_PROGRESS, 0, g.dma_port)));
    }
    // ACQ_RUNNING follows the result of the start call, so a failed start also removes a bit left
    // from before.
    if (result == 0) g.aquire_status_flag |= ACQ_RUNNING;
    else g.aquire_status_flag &= ~static_cast<DWORD>(ACQ_RUNNING);
    return result;
}

NYX_EXPORT NYX_ErrorCode Stop_Aquire(HANDLE hIface)
{
    return stop_aquire(hIface);
}

// Waits for a picture and returns its number in picture. In ACQ_STANDARD picture is also an input:
// the number to wait for. In ACQ_BLOCK the input value is not used.
NYX_EXPORT NYX_ErrorCode Wait_for_image(HANDLE hIface, int* picture)
{
    DriverEntry* e = entryFor(hIface, "Wait_for_image: No entry found");
    if (e == nullptr) return CL_ERR_NODRIVER;
    GrabberState& g = grabberOf(*e);
    const DWORD id = e->id();
    if (g.fg == nullptr) {
        log_line(LOG_ERROR, id, "Wait_for_image: No driver opened");
        return CL_ERR_NODRIVER;
    }
    if (picture == nullptr) {
        log_line(LOG_ERROR, id, "Wait_for_image: wrongvalue picture pointer");
        return CL_ERR_WRONGVALUE;
    }
    Fg_Mem* mem = nullptr;
    if (!memoryInUse(g, mem)) {
        log_line(LOG_ERROR, id, "Wait_for_image: buf_manager_flag  0x%x not supported", g.buf_manager_flag);
        return CL_ERR_WRONGVALUE;
    }
    frameindex_t r = -1;
    // Returns once picture number *picture has arrived, or fails after 7 seconds. The number
    // returned is that of the last picture, so it can be higher than the one asked for: waiting
    // for 3 may give 5.
    if (g.aquire_status == ACQ_STANDARD) {
        r = mem != nullptr ? Fg_getLastPicNumberBlockingEx(g.fg, *picture, g.dma_port, 7, mem)
                           : Fg_getLastPicNumberBlocking(g.fg, *picture, g.dma_port, 7);
    } else if (g.aquire_status == ACQ_BLOCK) {
        // Picture numbers start at 1, so 0 means that there is no picture yet and the request is
        // repeated. A negative value ends the loop as an error.
        do {
            r = mem != nullptr ? Fg_getImageEx(g.fg, SEL_ACT_IMAGE, 0, g.dma_port, 6, mem)
                               : Fg_getImage(g.fg, SEL_ACT_IMAGE, 0, g.dma_port, 6);
        } while (r == 0);
    } else {
        // No acquisition was started: nothing to wait for.
        log_line(LOG_ERROR, id, "Wait_for_image: no acquisition started");
        return CL_ERR_WRONGVALUE;
    }
    if (r >= 0) {
        *picture = static_cast<int>(r);
        return 0;
    }
    // Every negative result ends here and is reported as a timeout. The line logged from the
    // grabber's own error tells the actual cause.
    log_fg_error(g.fg, id);
    log_line(LOG_ERROR, id, "Wait_for_image: timeout");
    return CL_ERR_TIMEOUT;
}

// Hands a buffer back to the grabber after a blocking run delivered it. picture is the number that
// Wait_for_image returned.
NYX_EXPORT NYX_ErrorCode Unblock_image_buffer(HANDLE hIface, int picture)
{
    DriverEntry* e = entryFor(hIface, "Unblock_image_buffer: No entry found");
    if (e == nullptr) return CL_ERR_NODRIVER;
    GrabberState& g = grabberOf(*e);
    const DWORD id = e->id();
    if (g.fg == nullptr) {
        log_line(LOG_ERROR, id, "Unblock_image_buffer: No driver opened");
        return CL_ERR_NODRIVER;
    }
    // In ACQ_STANDARD the grabber overwrites buffers without waiting for the caller, so there is
    // nothing to unblock.
    if (g.aquire_status == ACQ_STANDARD) {
        log_line(LOG_ERROR, id, "Unblock_image_buffer: wrong aquire_status ACQ_STANDARD");
        return ME4_ERR_WRONG_STATUS;
    }
    Fg_Mem* mem = nullptr;
    if (!memoryInUse(g, mem)) {
        log_line(LOG_ERROR, id, "Unblock_image_buffer: buf_manager_flag  0x%x not supported", g.buf_manager_flag);
        return CL_ERR_WRONGVALUE;
    }
    if (mem != nullptr) Fg_setStatusEx(g.fg, FG_UNBLOCK, picture, g.dma_port, mem);
    else Fg_setStatus(g.fg, FG_UNBLOCK, picture, g.dma_port);
    return 0;
}

// Returns the address of a picture in its frame buffer and, if width is not null, its width in
// pixels. No data is copied: the address points into the buffer itself and is valid only as long
// as that buffer is allocated.
NYX_EXPORT NYX_ErrorCode Get_image_buffer_adr(HANDLE hIface, int picture, WORD** address, DWORD* width)
{
    DriverEntry* e = entryFor(hIface, "Get_image_buffer_adr: No entry found");
    if (e == nullptr) return CL_ERR_NODRIVER;
    GrabberState& g = grabberOf(*e);
    const DWORD id = e->id();
    if (g.fg == nullptr) {
        log_line(LOG_ERROR, id, "Get_image_buffer_adr: No driver opened");
        return CL_ERR_NODRIVER;
    }
    Fg_Mem* mem = nullptr;
    if (!memoryInUse(g, mem)) {
        log_line(LOG_ERROR, id, "Get_image_buffer_adr: buf_manager_flag  0x%x not supported", g.buf_manager_flag);
        return CL_ERR_WRONGVALUE;
    }
    if (address == nullptr) {
        log_line(LOG_ERROR, id, "Get_image_buffer_adr: wrongvalue address pointer");
        return CL_ERR_WRONGVALUE;
    }
    *address = static_cast<WORD*>(mem != nullptr ? Fg_getImagePtrEx(g.fg, picture, g.dma_port, mem)
                                                 : Fg_getImagePtr(g.fg, picture, g.dma_port));
    if (width == nullptr) return 0;
    // For these two types the stored act_width is used. Otherwise the width is derived from the
    // grabber's FG_WIDTH with the corrections below.
    if (g.hap_type == HAP_LINE_SORT || g.hap_type == HAP_GLOBAL_SHUTTER) {
        *width = g.act_width;
        return 0;
    }
    int value = 0;
    if (Fg_getParameter(g.fg, FG_WIDTH, &value, g.dma_port) < 0) {
        log_fg_error(g.fg, id);
        log_line(LOG_ERROR, id, "get_actual_size: get FG_WIDTH failed");
        return 0;
    }
    DWORD w = static_cast<DWORD>(value);
    const DWORD code = e->transfer.DataFormat & 0xF;
    // The corrections are applied one after the other. With the line applet and code 4, a grabber
    // width of 4096 becomes 2048 and then 1024.
    if (e->open_flags & GRAB_LINE_APPLET) w /= 2;
    if (code == 4 || code == 5) w /= 2;
    // Packed 12-bit data takes 12 bits for a pixel, so the width counted in bytes is turned into
    // pixels: 3072 * 16 / 12 = 4096, halved to 2048. Multiplying first keeps the integer division
    // from losing precision.
    if (isPacked12(code)) w = ((w * 16) / 12) / 2;
    *width = w;
    return 0;
}
