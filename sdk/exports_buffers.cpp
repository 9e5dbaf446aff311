// Exports of the buffer family: allocation and registration of image buffers,
// look-up, status, queueing at the interface library, cancel, pending count
// and the wait for any of a list of buffers.
#include "vq4_cam.h"

#include "buffers.h"
#include "camera_list.h"
#include "family_common.h"
#include "frames.h"
#include "sdk_library.h"
#include "sdk_log.h"

#include "os/handles.h"
#include "os/page_memory.h"
#include "os/probe.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

using namespace nyx::sdk;

namespace {

// The synch argument of buffers queued by number. NYX_AddBufferExtern passes on the caller's own
// value instead.
constexpr DWORD kSynchRequest = NYX_SYNCH_REQUEST_IMAGE;
// Block size in bytes (4096) for the FireWire rule in allocateBuffer: caller memory must be a
// multiple of it, and memory of our own is rounded up to one.
constexpr std::uint64_t kPage = 0x1000;

// Counterpart of refuse for messages that are complete texts already. It returns the code, so a
// check can log and leave in one statement.
NYX_ErrorCode refuseText(DWORD code, const char* text) {
    logText(code, text);
    return code;
}

constexpr const char* kAllocSizeText =
    "---NYX_AllocateBuffer Check pointer. Size does not fit to *wBuf.\r\n"
    "   If meta data mode is enabled the buffer has to be x*y*2 + metasize.\r\n"
    "   Whereas metasize is: x*2 for wMetaDataSize < x.\r\n"
    "   x*2*(wMetaDataSize / x) for wMetaDataSize % x == 0\r\n"
    "   x*2*(wMetaDataSize + 1 / x) for wMetaDataSize % x != 0\r\n";

constexpr const char* kAlloc4kText =
    "---NYX_AllocateBuffer CheckSizeParameter 4k\r\n"
    " if size % 0x1000 == 0 -> size = xres * yres * 2 + 0x1000\r\n"
    " if size % 0x1000 != 0 -> size = ((xres * yres * 2)/0x1000 + 2) * 0x1000\r\n"
    " If meta data mode is enabled the buffer has to be x*y*2 + metasize.\r\n"
    " Whereas metasize is: x*2 for wMetaDataSize < x.\r\n"
    " x*2*(wMetaDataSize / x) for wMetaDataSize % x == 0\r\n"
    " x*2*(wMetaDataSize + 1 / x) for wMetaDataSize % x != 0\r\n"
    " After this the following condition must be met:\r\n"
    " if size % 0x1000 == 0 -> size = xres * yres * 2 + metasize + 0x1000\r\n"
    " if size % 0x1000 != 0 -> size = ((xres * yres * 2 + metasize)/0x1000 + 2) * 0x1000\r\n";

// A buffer starts zeroed. Pages of our own come zeroed from the kernel, which
// also commits them here, so that the first image written pays no page fault
// (far cheaper than writing every page); the caller's memory is written.
void clearBuffer(void* mem, std::uint64_t bytes, bool ownPages) {
    // allocateBuffer has limited the size to 32 bits before it calls this, so the cast loses
    // nothing.
    const auto n = static_cast<std::size_t>(bytes);
    // If the pages cannot be committed this way, the code falls through to memset, so the buffer
    // is zeroed in both cases.
    if (ownPages && nyx::os::commitPages(mem, n)) return;
    std::memset(mem, 0, n);
}

// Looks at the buffers of this camera only. A null handle would match a record that has no event,
// so the caller tests for null first.
bool eventInUse(const NYX_Camera& cam, HANDLE ev) {
    for (const NYX_APIBuffer& b : cam.strAPIManager.strNYXBuf)
        if (b.hEvent == ev) return true;
    return false;
}

// Serves three requests. Number -1 with a null *wBuf allocates memory in a free record, and -1
// with an address registers the caller's memory there. A number from 0 up replaces the memory of
// an existing record, which keeps its number and event. The checks come before the record is
// changed, and the results go back through the same pointers that brought the arguments.
NYX_ErrorCode allocateBuffer(HANDLE ph, SHORT* sBufNr, DWORD size, WORD** wBuf, HANDLE* hEvent) {
    const char* name = "NYX_AllocateBuffer";
    // every argument pointer is read and written
    if (!nyx::os::canWrite(wBuf, sizeof *wBuf) || !nyx::os::canWrite(sBufNr, sizeof *sBufNr) ||
        !nyx::os::canWrite(hEvent, sizeof *hEvent))
        return refuse(name, "Check pointer (*sBufNr, **wBuf or *hEvent invalid)", NYX_ERROR_SDK_BADMEMORY);
    NYX_Camera* cam = cameraOf(ph);
    if (cam == nullptr) return refuse(name, "CheckHandle", NYX_ERROR_SDK_INVALIDHANDLE);
    if (size == 0) return refuse(name, "CheckSizeParameter", NYX_ERROR_SDK_WRONGVALUE);
    NYX_APIManagement& api = cam->strAPIManager;
    // a re-allocation releases the old memory: not while the library holds it,
    // and nothing is written before that is known
    if (*sBufNr >= 0 && *sBufNr < NYX_MAX_BUFFERS && listContains(api.strNYXBuf[*sBufNr].wBuf) &&
        stillQueued(*cam, *sBufNr))
        return refuse(name, "Buffer is queued. Call NYX_CancelImages first.", NYX_ERROR_SDK_BUFFER_QUEUED);

    // Tests the caller's address by writing its first word. An address that cannot be written is
    // dropped and the call goes on as if null had been passed, so with number -1 the SDK allocates
    // the memory itself.
    if (*wBuf != nullptr) {
        if (nyx::os::canWrite(*wBuf, sizeof(WORD))) {
            **wBuf = 0;
        } else {
            logText(0, "---NYX_AllocateBuffer Check pointer *wBuf. No memory allocated. Forced to NULL.\r\n");
            *wBuf = nullptr;
        }
    }
    // Read after the pointer test, because that test may have set *wBuf to null and so turned a
    // registration into an allocation.
    const SHORT number = *sBufNr;
    const bool newRegistration = *wBuf != nullptr && number < 0;

    WORD xAct = 0, yAct = 0, xMax = 0, yMax = 0;
    // The current image size is needed for the metadata and for the record. A failure here is
    // returned as it is, before any record is touched.
    NYX_ErrorCode r = NYX_GetSizes(ph, &xAct, &yAct, &xMax, &yMax);
    if (r != NYX_NOERROR) return r;
    // Two bytes per pixel, computed in 64 bits: two WORD sides can give more than 8 GB, which
    // would wrap in a DWORD.
    const std::uint64_t imageSize = 2ull * xAct * yAct;

    std::uint64_t working = size;
    // Metadata lines are added to the requested size, each as long as an image line: at a width of
    // 2048, one line adds 4096 bytes. For a new registration the size stays as given, since the
    // SDK cannot enlarge the caller's memory.
    if (!newRegistration) working += 2ull * xAct * metadataLines(*cam, xAct);

    // A number above the range is reported as exhausted buffers and one below -1 as a range error.
    // After these two lines the number is either -1 or a valid index.
    if (number >= NYX_MAX_BUFFERS) return refuse(name, "CheckBuffer availability", NYX_ERROR_SDK_BUFFERS_EXHAUSTED);
    if (number < -1) return refuse(name, "CheckBuffer number", NYX_ERROR_SDK_BUFNR_RANGE);

    // Probes the full length, not only the first word tested above, because clearBuffer is going
    // to write all of it.
    if (newRegistration && !nyx::os::canWrite(*wBuf, working))
        return refuseText(NYX_ERROR_SDK_BADMEMORY, kAllocSizeText);
    // Whether a record uses caller memory was fixed when it was registered. A later call with the
    // same number cannot change it, and *wBuf is then read only for external records.
    const bool recordExternal =
        number >= 0 && (api.strNYXBuf[number].dwStatusDll & NYX_BUFFER_EXTERNAL) != 0;
    if (recordExternal && *wBuf != nullptr && (!nyx::os::canWrite(*wBuf, working) || size < working))
        return refuseText(NYX_ERROR_SDK_BADMEMORY, kAllocSizeText);

    // For a new buffer the pointer decides who provides the memory; for an existing one the record
    // does.
    const bool callerMemory = number < 0 ? *wBuf != nullptr : recordExternal;
    if (api.wInterfaceType == NYX_INTERFACE_FIREWIRE) {
        if (callerMemory) {
            // The caller's memory cannot be padded here, so a size that is not a multiple of 4096
            // is refused.
            if (working % kPage != 0) return refuseText(NYX_ERROR_SDK_BUFFERSIZE, kAlloc4kText);
        } else {
            // Rounds up and leaves spare room beyond the data: 8192 bytes become 12288, and 10000
            // bytes become (2 + 2) * 4096 = 16384.
            working = working % kPage == 0 ? working + kPage : (working / kPage + 2) * kPage;
        }
    }
    // Checked after the metadata and the padding are added, because the record stores the size in
    // a DWORD.
    if (working > 0xFFFFFFFFull) return refuse(name, "CheckSizeParameter", NYX_ERROR_SDK_WRONGVALUE);

    if (number == -1) {
        if (api.wBufferCount >= NYX_MAX_BUFFERS)
            return refuse(name, "CheckBuffer availability", NYX_ERROR_SDK_BUFFERS_EXHAUSTED);
        // Takes the lowest record without memory. A null wBuf is what marks a record as free.
        int slot = -1;
        for (int i = 0; i < NYX_MAX_BUFFERS && slot < 0; ++i)
            if (api.strNYXBuf[i].wBuf == nullptr) slot = i;
        if (slot < 0)
            return refuse(name, "CheckBuffer availability. No more buffer available.", NYX_ERROR_SDK_BUFFERS_EXHAUSTED);
        // caller memory that is listed already is refused before an event is made
        if (callerMemory && listContains(*wBuf))
            return refuseText(NYX_ERROR_SDK_BUFFER_ASSIGNED,
                              "---NYX_AllocateBuffer BufferAssignment. wBuf is already in list.\r\n"
                              "Call FreeBuffer first before allocating again\r\n");
        DWORD status = 0;
        HANDLE ev = *hEvent;
        bool created = false;
        // Resetting does two jobs: it shows whether the caller's handle is usable, and it clears a
        // signal left from earlier use. A null handle or a failed reset leads to an event of our
        // own.
        if (ev != nullptr && nyx_ResetEvent(ev)) {
            // With one event for two buffers, a wait could not tell which image has arrived.
            if (eventInUse(*cam, ev))
                return refuse(name, "EventAssignment. Event is already assigned.", NYX_ERROR_SDK_EVENT_ASSIGNED);
        } else {
            ev = nyx_CreateEvent(TRUE, FALSE, nullptr);
            // Remembers that this call made the event, so that the failure path closes only that
            // one and leaves the caller's event alone.
            created = ev != nullptr;
            status |= NYX_BUFFER_EVENT_OWNED;
        }
        void* mem = nullptr;
        // Stays 0 for caller memory. addBuffer refuses a record with image size 0 and refers the
        // caller to NYX_AddBufferEx.
        DWORD recordImageSize = 0;
        if (callerMemory) {
            mem = *wBuf;
            status |= NYX_BUFFER_EXTERNAL;
        } else {
            mem = nyx::os::allocatePages(static_cast<std::size_t>(working));
            // Limits the value to what the DWORD field holds, so that a huge image does not wrap
            // to a small size.
            recordImageSize = static_cast<DWORD>(std::min<std::uint64_t>(imageSize, 0xFFFFFFFFull));
        }
        // Memory and event are checked together. Only what this call created is released, and
        // neither the record nor the caller's variables have been changed yet.
        if (mem == nullptr || ev == nullptr) {
            if (mem && !callerMemory) nyx::os::freePages(mem, static_cast<std::size_t>(working));
            if (created) nyx_CloseHandle(ev);
            return refuse(name, "BufferAllocation", NYX_ERROR_SDK_NOMEMORY);
        }
        clearBuffer(mem, working, !callerMemory);
        NYX_APIBuffer& b = api.strNYXBuf[slot];
        // The record is being reused, so a queue mark from its earlier use must not block a later
        // free or re-allocation.
        markNotQueued(*cam, slot);
        b.wSize = sizeof(NYX_APIBuffer);
        // The allocated bit is what addBuffer tests before it lets a number reach the library. The
        // external and event bits collected above are stored with it.
        b.dwStatusDll = status | NYX_BUFFER_ALLOCATED;
        b.hEvent = ev;
        b.wBuf = static_cast<WORD*>(mem);
        b.dwBufferSize = static_cast<DWORD>(working);
        b.dwImageSize = recordImageSize;
        // Enters the address in the list that later calls check, together with whether the memory
        // is ours. Without the entry, a re-allocation of this number would be refused.
        listAdd(mem, working, !callerMemory);
        *hEvent = ev;
        *sBufNr = static_cast<SHORT>(slot);
        *wBuf = b.wBuf;
        ++api.wBufferCount;
    } else {
        // Re-allocation in place. The record keeps its event, so *hEvent is neither used nor
        // written in this branch, and the buffer count does not change.
        NYX_APIBuffer& b = api.strNYXBuf[number];
        if (!listContains(b.wBuf)) return refuse(name, "CheckBuffer availability", NYX_ERROR_SDK_BUFFER_NOTAVAIL);
        void* old = b.wBuf;
        const DWORD oldSize = b.dwBufferSize;
        // Taken off the list before the memory is released, so the list does not hold a freed
        // address.
        listRemove(old);
        void* mem = nullptr;
        DWORD recordImageSize = 0;
        if (recordExternal) {
            // The caller supplies the new address. A null one ends in the failure branch below,
            // which clears the record.
            mem = *wBuf;
        } else {
            // The old memory goes before the new is requested, so the two blocks are not needed at
            // the same time. The price is that the old image is gone even when the allocation
            // fails.
            nyx::os::freePages(old, oldSize);
            mem = nyx::os::allocatePages(static_cast<std::size_t>(working), old);
            recordImageSize = static_cast<DWORD>(std::min<std::uint64_t>(imageSize, 0xFFFFFFFFull));
        }
        if (mem == nullptr) {
            // the record is left free; its old address is off the list and
            // its SDK memory released already, so only the record is cleared
            freeRecord(*cam, number);
            *wBuf = nullptr;
            // After this the number is no longer allocated. The caller has to start again with -1.
            return refuse(name, "BufferAllocation", NYX_ERROR_SDK_NOMEMORY);
        }
        // New memory is zeroed on re-allocation as well, so an old image is not taken for a new
        // one.
        clearBuffer(mem, working, !recordExternal);
        b.wBuf = static_cast<WORD*>(mem);
        b.dwBufferSize = static_cast<DWORD>(working);
        b.dwImageSize = recordImageSize;
        // Clears the low half of the status word for the new memory and keeps the upper half.
        b.dwStatusDll &= 0xFFFF0000u;
        listAdd(mem, working, !recordExternal);
        *wBuf = b.wBuf;
    }
    SdkLog& log = sdkLog();
    if (log.isOn()) {
        // The record is looked up through *sBufNr because for a new buffer the local number is
        // still -1.
        const NYX_APIBuffer& b = api.strNYXBuf[*sBufNr];
        log.writef(0, "NYX_AllocateBuffer Handle: %p BufNr %d Addr. %p Size %u Event %p Buf.Stat. %x", ph, *sBufNr,
                   static_cast<void*>(b.wBuf), b.dwBufferSize, b.hEvent, b.dwStatusDll);
        log.write(kLogNoTimeStamp, "OK\r\n\r\n");
    }
    return NYX_NOERROR;
}

// Releases one buffer. The number is checked before it is used as an index, and the queue test
// comes last because it needs a valid record.
NYX_ErrorCode freeBuffer(HANDLE ph, SHORT nr) {
    const char* name = "NYX_FreeBuffer";
    NYX_Camera* cam = cameraOf(ph);
    if (cam == nullptr) return refuse(name, "CheckHandle", NYX_ERROR_SDK_INVALIDHANDLE);
    if (nr < 0 || nr >= NYX_MAX_BUFFERS) return refuse(name, "CheckBufferNumber", NYX_ERROR_SDK_BUFNR_RANGE);
    if (!bufferAvailable(*cam, nr)) return refuse(name, "Buffer availability", NYX_ERROR_SDK_BUFFER_NOTAVAIL);
    // While a buffer is queued the library may still write an image into it, so its memory must
    // not be released.
    if (stillQueued(*cam, nr))
        return refuse(name, "Buffer is queued. Call NYX_CancelImages first.", NYX_ERROR_SDK_BUFFER_QUEUED);
    freeRecord(*cam, nr);
    SdkLog& log = sdkLog();
    if (log.isOn()) log.writef(0, "NYX_FreeBuffer Handle: %p BufNr %d OK %X\r\n", ph, nr, 0u);
    return NYX_NOERROR;
}

// Hands out the address and event of a buffer without giving up ownership: both stay with the
// record and become invalid once it is freed. The outputs are set to null before the handle is
// checked, so a refused handle or number leaves nulls behind, not stale values.
NYX_ErrorCode getBuffer(HANDLE ph, SHORT nr, WORD** wBuf, HANDLE* hEvent) {
    const char* name = "NYX_GetBuffer";
    if (!nyx::os::canWrite(wBuf, sizeof *wBuf) || !nyx::os::canWrite(hEvent, sizeof *hEvent))
        return refuse(name, "Check pointer", NYX_ERROR_SDK_BADMEMORY);
    *wBuf = nullptr;
    *hEvent = nullptr;
    NYX_Camera* cam = cameraOf(ph);
    if (cam == nullptr) return refuse(name, "CheckHandle", NYX_ERROR_SDK_INVALIDHANDLE);
    if (nr < 0 || nr >= NYX_MAX_BUFFERS) return refuse(name, "BufferNumber", NYX_ERROR_SDK_BUFNR_RANGE);
    if (!bufferAvailable(*cam, nr)) return refuse(name, "BufferHandle", NYX_ERROR_SDK_BUFFER_NOTAVAIL);
    const NYX_APIBuffer& b = cam->strAPIManager.strNYXBuf[nr];
    *wBuf = b.wBuf;
    *hEvent = b.hEvent;
    SdkLog& log = sdkLog();
    if (log.isOn())
        log.writef(0, "NYX_GetBuffer Handle: %p BufNr %d Buf.Ptr %p hEvent %p OK\r\n\r\n", ph, nr,
                   static_cast<void*>(*wBuf), *hEvent);
    return NYX_NOERROR;
}

// Reports two status words: the SDK's own, updated here from the event, and the one whose address
// addBuffer gives to the library. waitforBuffer passes false for logIt because it logs a summary
// of its own. The number is only checked for its range, so the words of a free record are returned
// too.
NYX_ErrorCode getBufferStatus(HANDLE ph, SHORT nr, DWORD* dll, DWORD* drv, bool logIt = true) {
    const char* name = "NYX_GetBufferStatus";
    if (!nyx::os::canWrite(dll, sizeof *dll) || !nyx::os::canWrite(drv, sizeof *drv))
        return refuse(name, "Check pointer", NYX_ERROR_SDK_BADMEMORY);
    *dll = 0;
    *drv = 0;
    NYX_Camera* cam = cameraOf(ph);
    if (cam == nullptr) return refuse(name, "CheckHandle", NYX_ERROR_SDK_INVALIDHANDLE);
    if (nr < 0 || nr >= NYX_MAX_BUFFERS) return refuse(name, "CheckBufferNumber", NYX_ERROR_SDK_BUFNR_RANGE);
    NYX_APIBuffer& b = cam->strAPIManager.strNYXBuf[nr];
    // A timeout of 0 makes this a poll that does not block. The flag is set or cleared on each
    // query, so it shows the event at that moment. A record without an event counts as not set.
    if (b.hEvent && nyx_WaitForSingleObject(b.hEvent, 0) == WAIT_OBJECT_0)
        b.dwStatusDll |= NYX_BUFFER_EVENT_SET;
    else
        b.dwStatusDll &= ~NYX_BUFFER_EVENT_SET;
    *dll = b.dwStatusDll;
    *drv = loadStatusWord(&b.dwStatusDrv);
    SdkLog& log = sdkLog();
    if (logIt && log.isOn())
        log.writef(0, "NYX_GetBufferStatus Handle: %p dwStatusDll %X dwStatusDrv %X hEvent %p OK Bufnr: %X\r\n", ph,
                   *dll, *drv, b.hEvent, static_cast<unsigned>(nr));
    return NYX_NOERROR;
}

// A buffer whose queueing was refused holds no new image: its event may
// still be set from the image before, so it is cleared, and the status word
// carries the refusal, so no wait or status query reports the old image as
// the one just asked for.
NYX_ErrorCode queueRefused(NYX_APIBuffer& b, NYX_ErrorCode r) {
    // Only the low half is cleared, so the buffer stays allocated and can be queued again.
    b.dwStatusDll &= 0xFFFF0000u;
    // Stored atomically because this word is shared with the interface library, which holds its
    // address after a queueing call.
    __atomic_store_n(&b.dwStatusDrv, r, __ATOMIC_RELEASE);
    if (b.hEvent) nyx_ResetEvent(b.hEvent);
    // Returns the code it was given, so callers can wrap it round refuse in a single return
    // statement.
    return r;
}

// Queues a numbered buffer for the images first to last. Refusals up to the image size check leave
// the record as it was; from the request size on they go through queueRefused, so the buffer no
// longer looks as if it held a new image.
NYX_ErrorCode addBuffer(HANDLE ph, DWORD first, DWORD last, SHORT nr) {
    const char* name = "NYX_AddBuffer";
    NYX_Camera* cam = cameraOf(ph);
    if (cam == nullptr) return refuse(name, "CheckHandle", NYX_ERROR_SDK_INVALIDHANDLE);
    if (nr < 0 || nr >= NYX_MAX_BUFFERS) return refuse(name, "CheckBufferNumber", NYX_ERROR_SDK_BUFNR_RANGE);
    NYX_APIManagement& api = cam->strAPIManager;
    NYX_APIBuffer& b = api.strNYXBuf[nr];
    // a freed number has no memory and no event: it never reaches the library
    if (!(b.dwStatusDll & NYX_BUFFER_ALLOCATED))
        return refuse(name, "CheckBuffer availability", NYX_ERROR_SDK_BUFFER_NOTAVAIL);
    // A size of 0 means caller memory whose picture size has not been given yet, so the number of
    // bytes to request is unknown.
    if (b.dwImageSize == 0)
        return refuse(name, "Buffer allocated externally: Please call NYX_AddBufferEx!", NYX_ERROR_SDK_BUFFERSIZE);
    const std::uint64_t request = requestSize(*cam, b, 0);
    // The library is told to deliver this many bytes, so a request larger than the memory would be
    // written past its end. The image may have grown since the buffer was allocated.
    if (request > b.dwBufferSize)
        return queueRefused(b, refuse(name, "Buffer too small for the image", NYX_ERROR_SDK_BUFFERSIZE));
    if (!interfaceConnected(*cam) || api.strEntryPoints.Set_Image_Buffer == nullptr)
        return queueRefused(
            b, refuse(name, "Tried to call function, but handle is invalid.", NYX_ERROR_SDK_INVALIDHANDLE));
    // Both status words are reset before the call. Once the library has the address of dwStatusDrv
    // it may write there at any time, and a later reset could wipe out its result.
    b.dwStatusDll &= 0xFFFF0000u;
    b.dwStatusDrv = 0;
    WORD segment = cam->strStorage.wActSeg;
    // The library gets the address of the status word inside the camera's own record, so the
    // record must stay in place while the buffer is queued.
    const NYX_ErrorCode r = api.strEntryPoints.Set_Image_Buffer(api.hInterface, b.hEvent, segment, first, last,
                                                                kSynchRequest, b.wBuf, static_cast<DWORD>(request),
                                                                &b.dwStatusDrv);
    // The mark is what makes freeBuffer and allocateBuffer refuse this number. It is set only when
    // the library has accepted the buffer.
    if (r == NYX_NOERROR)
        markQueued(*cam, nr);
    else
        queueRefused(b, r);
    SdkLog& log = sdkLog();
    if (log.isOn()) {
        // The result is passed as the log code, so this entry is written for refused calls too,
        // and the text is completed just below with OK or the error.
        log.writef(r, "NYX_AddBuffer Handle: %p 1stImg %u LastImg %u BufNr %d Addr. %p Requ.Size %u Ev. %p ImgSize %u "
                      "Buffer Size %u ",
                   ph, first, last, nr, static_cast<void*>(b.wBuf), static_cast<DWORD>(request), b.hEvent, b.dwImageSize,
                   b.dwBufferSize);
        if (r == NYX_NOERROR)
            log.write(kLogNoTimeStamp, "OK\r\n");
        else
            log.writef(kLogNoTimeStamp, "---Error %X\r\n", r);
    }
    return r;
}

// Sets the picture size for the record first and then queues it through addBuffer, so both exports
// obey the same checks. This is the way to queue caller memory. If the size is refused, nothing is
// queued.
NYX_ErrorCode addBufferEx(HANDLE ph, DWORD first, DWORD last, SHORT nr, WORD x, WORD y, WORD bits) {
    const NYX_ErrorCode sized = setPictureSize("NYX_AddBufferEx", ph, nr, x, y, bits);
    if (sized != NYX_NOERROR) return sized;
    SdkLog& log = sdkLog();
    if (log.isOn())
        log.writef(0, "NYX_AddBufferEx Handle: %p wXRes %d wYRes %d wBitPerPixel %d BufNr %d\r\n", ph, x, y, bits, nr);
    return addBuffer(ph, first, last, nr);
}

// Queues memory that has no record in the SDK. No number is marked as queued and no status is
// reset, so the caller has to keep the memory, the event and the status word valid until the
// library is done with them.
NYX_ErrorCode addBufferExtern(HANDLE ph, HANDLE ev, WORD seg, DWORD first, DWORD last, DWORD synch, void* buf,
                              DWORD len, DWORD* status) {
    const char* name = "NYX_AddBufferExtern";
    NYX_Camera* cam = cameraOf(ph);
    if (cam == nullptr) return refuse(name, "CheckHandle", NYX_ERROR_SDK_INVALIDHANDLE);
    NYX_APIManagement& api = cam->strAPIManager;
    if (api.strEntryPoints.Set_Image_Buffer == nullptr)
        return refuse(name, "Tried to call function, but handle is invalid.", NYX_ERROR_SDK_INVALIDHANDLE);
    const NYX_ErrorCode r =
        api.strEntryPoints.Set_Image_Buffer(api.hInterface, ev, seg, first, last, synch, buf, len, status);
    SdkLog& log = sdkLog();
    if (log.isOn()) {
        log.writef(r, "NYX_AddBufferExtern Handle: %p 1stImg %u LastImg %u Addr. %p Requ.Size %u Ev. %p", ph, first,
                   last, buf, len, ev);
        if (r == NYX_NOERROR)
            log.write(kLogNoTimeStamp, "OK\r\n");
        else
            log.writef(kLogNoTimeStamp, "---Error %X\r\n", r);
    }
    return r;
}

// Shared by NYX_RemoveBuffer and NYX_CancelImages, which differ only in the name written to the
// log. The call takes no buffer number, so it concerns all buffers queued at this interface.
NYX_ErrorCode cancel(HANDLE ph, const char* name) {
    NYX_Camera* cam = cameraOf(ph);
    if (cam == nullptr) return refuse(name, "CheckHandle", NYX_ERROR_SDK_INVALIDHANDLE);
    NYX_APIManagement& api = cam->strAPIManager;
    if (!interfaceConnected(*cam) || api.strEntryPoints.Cancel_Images == nullptr)
        return refuse(name, "Tried to call function, but handle is invalid.", NYX_ERROR_SDK_INVALIDHANDLE);
    const NYX_ErrorCode r = api.strEntryPoints.Cancel_Images(api.hInterface);
    // The marks are dropped only after the library reports success. After a failure it may still
    // hold buffers, so they stay protected from being freed.
    if (r == NYX_NOERROR) clearQueued(*cam);
    SdkLog& log = sdkLog();
    if (log.isOn()) {
        if (r == NYX_NOERROR)
            log.writef(0, "%s Handle: %p OK %X\r\n", name, ph, r);
        else
            log.writef(r, "%s Handle: %p ---Error %X\r\n\r\n", name, ph, r);
    }
    return r;
}

// Asks the library how many buffers are still queued. The answer also corrects the SDK's own queue
// marks when nothing is left.
NYX_ErrorCode getPendingBuffer(HANDLE ph, int* count) {
    const char* name = "NYX_GetPendingBuffer";
    if (!nyx::os::canWrite(count, sizeof *count)) return refuse(name, "Check pointer", NYX_ERROR_SDK_BADMEMORY);
    *count = 0;
    NYX_Camera* cam = cameraOf(ph);
    if (cam == nullptr) return refuse(name, "CheckHandle", NYX_ERROR_SDK_INVALIDHANDLE);
    NYX_APIManagement& api = cam->strAPIManager;
    if (!interfaceConnected(*cam) || api.strEntryPoints.Get_Pending_Buffer == nullptr)
        return refuse(name, "Tried to call function, but handle is invalid.", NYX_ERROR_SDK_INVALIDHANDLE);
    // The library writes a DWORD while the caller's variable is an int, hence the local. It starts
    // at 0, so a failing call that writes nothing reports 0.
    DWORD pending = 0;
    const NYX_ErrorCode r = api.strEntryPoints.Get_Pending_Buffer(api.hInterface, &pending);
    *count = static_cast<int>(pending);
    // A count of 0 means that no buffer is queued, so all marks can go. With 2 pending it is not
    // known which ones they are, and the marks stay.
    if (r == NYX_NOERROR && pending == 0) clearQueued(*cam);
    SdkLog& log = sdkLog();
    if (log.isOn()) {
        if (r == NYX_NOERROR)
            log.writef(0, "NYX_GetPendingBuffer Handle: %p Count %d OK %X\r\n", ph, *count, r);
        else
            log.writef(r, "NYX_GetPendingBuffer Handle: %p Count %d ---Error %X\r\n\r\n", ph, *count, r);
    }
    return r;
}

// Waits until the event of any listed buffer is set, then refreshes the status words of the whole
// list. The index of the event that ended the wait is not returned, so the caller has to look at
// each entry's status.
NYX_ErrorCode waitforBuffer(HANDLE ph, int count, NYX_Buflist* list, int timeout) {
    const char* name = "NYX_WaitforBuffer";
    if (list == nullptr) return refuse(name, "Check pointer NYX_Buflist", NYX_ERROR_SDK_BADMEMORY);
    NYX_Camera* cam = cameraOf(ph);
    if (cam == nullptr) return refuse(name, "CheckHandle", NYX_ERROR_SDK_INVALIDHANDLE);
    // The count has to be limited before it is used for the size of the list below. A negative
    // value would turn into a huge length.
    if (count < 1 || count > NYX_MAX_BUFFERS) return refuse(name, "Check nr_of_buffer", NYX_ERROR_SDK_WRONGVALUE);
    // the whole list is read and written, not only its first entry
    if (!nyx::os::canWrite(list, sizeof(NYX_Buflist) * static_cast<std::size_t>(count)))
        return refuse(name, "Check pointer NYX_Buflist", NYX_ERROR_SDK_BADMEMORY);
    std::vector<HANDLE> events;
    try {
        // Reserving the full count here means that push_back in the loop does not allocate, so
        // running out of memory is dealt with in this one place.
        events.reserve(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        return NYX_ERROR_NOMEMORY_WAIT;
    }
    SdkLog& log = sdkLog();
    // Adds a closing log line with the handle and the buffer number to the more specific message
    // written before it, and returns the code.
    auto fail = [&](NYX_ErrorCode code, SHORT nr) {
        if (log.isOn()) log.writef(code, "NYX_WaitforBuffer Handle: %p BufNr %d ---Error %X\r\n\r\n", ph, nr, code);
        return code;
    };
    // All entries are checked before the wait starts, so one bad number fails the call at once and
    // not after the timeout.
    for (int i = 0; i < count; ++i) {
        const SHORT nr = list[i].sBufNr;
        if (nr < 0 || nr >= NYX_MAX_BUFFERS)
            return fail(refuse("NYX_WaitforBuffer:", "Check buffer number in NYX_Buflist.", NYX_ERROR_SDK_BUFNR_RANGE),
                        nr);
        if (!bufferAvailable(*cam, nr))
            return fail(
                refuse("NYX_WaitforBuffer:", "Check buffer availability in NYX_Buflist", NYX_ERROR_SDK_BUFFER_NOTAVAIL),
                nr);
        // The events are in list order, one for each entry, so their number equals count in the
        // wait call.
        events.push_back(cam->strAPIManager.strNYXBuf[nr].hEvent);
    }
    // FALSE asks for any one event, not all of them. The cast turns a negative timeout into a
    // large unsigned value: -1 becomes 0xFFFFFFFF.
    const DWORD w = nyx_WaitForMultipleObjects(static_cast<DWORD>(count), events.data(), FALSE,
                                               static_cast<DWORD>(timeout));
    if (w == WAIT_TIMEOUT)
        return fail(refuse("NYX_WaitforBuffer:", "WaitForMultipleObjects timeout", NYX_ERROR_SDK_TIMEOUT),
                    list[0].sBufNr);
    // With 3 buffers a good result lies between WAIT_OBJECT_0 and WAIT_OBJECT_0 + 2. Whatever lies
    // above is a failed wait, which the caller also sees as a timeout; only the log tells the two
    // apart.
    if (w >= WAIT_OBJECT_0 + static_cast<DWORD>(count)) {
        if (log.isOn())
            log.writef(NYX_ERROR_SDK_TIMEOUT, "---NYX_WaitforBuffer: WaitForMultipleObjects unknown error %d.\r\n",
                       static_cast<int>(w));
        return fail(NYX_ERROR_SDK_TIMEOUT, list[0].sBufNr);
    }
    // Each entry is refreshed, not only the one that ended the wait, because several images may
    // have arrived by then.
    for (int i = 0; i < count; ++i) {
        const NYX_ErrorCode r = getBufferStatus(ph, list[i].sBufNr, &list[i].dwStatusDll, &list[i].dwStatusDrv, false);
        if (r != NYX_NOERROR) {
            logText(r, "---NYX_WaitforBuffer: NYX_GetBufferStatus error\r\n");
            return fail(r, list[i].sBufNr);
        }
    }
    if (log.isOn()) {
        std::string text = "NYX_WaitforBuffer:\r\n";
        // Enough for the longest line: a five-digit number and two eight-digit hex words give 54
        // characters.
        char line[96];
        for (int i = 0; i < count; ++i) {
            std::snprintf(line, sizeof line, "BufNr: %d state dll: %x state drv: %x\r\n", list[i].sBufNr,
                          list[i].dwStatusDll, list[i].dwStatusDrv);
            text += line;
        }
        log.write(0, text);
    }
    return NYX_NOERROR;
}

// Returns the API flags and, if the caller passes a structure, selected fields of the management
// data. A null copy is allowed and means that only the flags are wanted.
NYX_ErrorCode getAPIManagement(HANDLE ph, WORD* flags, NYX_APIManagement* copy) {
    const char* name = "NYX_GetAPIManagement";
    if (!nyx::os::canWrite(flags, sizeof *flags)) return refuse(name, "Check pointer", NYX_ERROR_SDK_BADMEMORY);
    *flags = 0;
    NYX_Camera* cam = cameraOf(ph);
    if (cam == nullptr) return refuse(name, "CheckHandle", NYX_ERROR_SDK_INVALIDHANDLE);
    const NYX_APIManagement& api = cam->strAPIManager;
    *flags = api.wAPIFlags;
    if (copy != nullptr) {
        // Tested only when a structure is given. The flags have been written by then, so they are
        // valid even if this check fails.
        if (!nyx::os::canWrite(copy, sizeof *copy)) return refuse(name, "Check pointer", NYX_ERROR_SDK_BADMEMORY);
        // Copied field by field. The buffer records and the library's entry points are left out,
        // and the other members of the caller's structure keep their values.
        copy->wCameraNum = api.wCameraNum;
        copy->hInterface = api.hInterface;
        copy->wAPIFlags = api.wAPIFlags;
        copy->wCameraNumAtInterface = api.wCameraNumAtInterface;
        copy->wInterfaceType = api.wInterfaceType;
        std::memcpy(copy->dwTransferParams, api.dwTransferParams, sizeof api.dwTransferParams);
        copy->wSoftRoiX0 = api.wSoftRoiX0;
        copy->wSoftRoiY0 = api.wSoftRoiY0;
        copy->wSoftRoiX1 = api.wSoftRoiX1;
        copy->wSoftRoiY1 = api.wSoftRoiY1;
    }
    SdkLog& log = sdkLog();
    if (log.isOn()) log.writef(0, "Handle:  %p\r\nNYX_GetAPIManagement: %x.\r\n", ph, *flags);
    return NYX_NOERROR;
}

}  // namespace

// The exports from here on hold no logic of their own: each hands its arguments by reference to
// the function of the same purpose above, run inside guarded. Checks and logging belong in those
// functions.
extern "C" NYX_SDK_API NYX_ErrorCode NYX_AllocateBuffer(HANDLE ph, SHORT* sBufNr, DWORD size, WORD** wBuf,
                                                      HANDLE* hEvent) {
    return guarded([&] { return allocateBuffer(ph, sBufNr, size, wBuf, hEvent); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_FreeBuffer(HANDLE ph, SHORT sBufNr) {
    return guarded([&] { return freeBuffer(ph, sBufNr); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetBuffer(HANDLE ph, SHORT sBufNr, WORD** wBuf, HANDLE* hEvent) {
    return guarded([&] { return getBuffer(ph, sBufNr, wBuf, hEvent); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetBufferStatus(HANDLE ph, SHORT sBufNr, DWORD* dwStatusDll,
                                                       DWORD* dwStatusDrv) {
    // logIt keeps its default here, so a direct query is logged, unlike the queries made by
    // waitforBuffer.
    return guarded([&] { return getBufferStatus(ph, sBufNr, dwStatusDll, dwStatusDrv); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_AddBuffer(HANDLE ph, DWORD dw1stImage, DWORD dwLastImage, SHORT sBufNr) {
    return guarded([&] { return addBuffer(ph, dw1stImage, dwLastImage, sBufNr); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_AddBufferEx(HANDLE ph, DWORD dw1stImage, DWORD dwLastImage, SHORT sBufNr,
                                                   WORD wXRes, WORD wYRes, WORD wBitPerPixel) {
    return guarded([&] { return addBufferEx(ph, dw1stImage, dwLastImage, sBufNr, wXRes, wYRes, wBitPerPixel); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_AddBufferExtern(HANDLE ph, HANDLE hEvent, WORD wActSeg, DWORD dw1stImage,
                                                       DWORD dwLastImage, DWORD dwSynch, void* pBuffer, DWORD dwLen,
                                                       DWORD* dwStatus) {
    return guarded([&] {
        return addBufferExtern(ph, hEvent, wActSeg, dw1stImage, dwLastImage, dwSynch, pBuffer, dwLen, dwStatus);
    });
}

// Has no buffer number and does the same as NYX_CancelImages: it removes all queued buffers, not a
// single one, and frees no memory.
extern "C" NYX_SDK_API NYX_ErrorCode NYX_RemoveBuffer(HANDLE ph) {
    return guarded([&] { return cancel(ph, "NYX_RemoveBuffer"); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_CancelImages(HANDLE ph) {
    return guarded([&] { return cancel(ph, "NYX_CancelImages"); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetPendingBuffer(HANDLE ph, int* count) {
    return guarded([&] { return getPendingBuffer(ph, count); });
}

// nr_of_buffer is the number of entries in bl, not a buffer number.
extern "C" NYX_SDK_API NYX_ErrorCode NYX_WaitforBuffer(HANDLE ph, int nr_of_buffer, NYX_Buflist* bl, int timeout) {
    return guarded([&] { return waitforBuffer(ph, nr_of_buffer, bl, timeout); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetAPIManagement(HANDLE ph, WORD* wFlags,
                                                        NYX_APIManagement* strApiManager) {
    return guarded([&] { return getAPIManagement(ph, wFlags, strApiManager); });
}
