/*
 * Passes one image buffer between the program and the driver that owns its memory, through
 * function pointers looked up by name at construction. The operations branch on isSdk(): the SDK
 * side casts untyped pointers back to their declared signatures, the board side uses the typed
 * table that board() picks by generation. A buffer goes from Allocate through rounds of AddToList
 * and RemoveFromList to Free or Release. iBufNr carries that state: -1 means the driver holds
 * nothing for this object.
 */
#include "camera/cambuffer.h"

#include "nyx_structures.h"
#include "os/handles.h"
#include "os/library.h"
#include "vq4_cam.h"

#include <cstring>

namespace {

using FnAllocate = decltype(&NYX_AllocateBuffer);
using FnFree = decltype(&NYX_FreeBuffer);
using FnAddEx = decltype(&NYX_AddBufferEx);
using FnAddExtern = decltype(&NYX_AddBufferExtern);
using FnRemove = decltype(&NYX_RemoveBuffer);
using FnStatus = decltype(&NYX_GetBufferStatus);

// The SDK pointers are stored as void*, so the caller names the matching decltype alias here; a
// wrong alias would still compile and call with the wrong signature.
template <class Fn>
Fn fn(void* p) {
    return reinterpret_cast<Fn>(p);
}

// Binds name into *slot; false (binding stops) when it is missing.
template <class T>
bool bind(void* module, const char* name, T* slot) {
    void* p = module ? nyx::os::librarySymbol(module, name) : nullptr;
    *slot = reinterpret_cast<T>(p);
    // The slot is written on failure too, so a missing name leaves null there; allocateBoard
    // relies on this to see that mapEx is absent.
    return p != nullptr;
}

}  // namespace

CCamBuffer::CCamBuffer(void* driver, void* module, int kind) : iKind(kind), pDriver(driver) {
    // Must be set before BindFunctions runs, because board() picks the table to fill by this flag.
    bSecondGen = kind == kKindSecondGeneration ? 1 : 0;
    bBound = BindFunctions(module);
}

CCamBuffer::~CCamBuffer() { Release(); }

std::uint8_t CCamBuffer::BindFunctions(void* module) {
    if (isSdk()) {
        return bind(module, "NYX_AllocateBuffer", &m_sdk.allocate) && bind(module, "NYX_FreeBuffer", &m_sdk.free) &&
               bind(module, "NYX_AddBufferEx", &m_sdk.addEx) &&
               bind(module, "NYX_AddBufferExtern", &m_sdk.addExtern) &&
               bind(module, "NYX_RemoveBuffer", &m_sdk.remove) &&
               bind(module, "NYX_GetBufferStatus", &m_sdk.status);
    }
    BoardFunctions& f = board();
    const bool common = bind(module, "GETSIZES", &f.getSizes) && bind(module, "GETBUFFER_STATUS", &f.getStatus) &&
                        bind(module, "ADD_BUFFER_TO_LIST", &f.add) &&
                        bind(module, "REMOVE_BUFFER_FROM_LIST", &f.remove) &&
                        bind(module, "ALLOCATE_BUFFER", &f.allocate) && bind(module, "FREE_BUFFER", &f.free) &&
                        bind(module, "SETBUFFER_EVENT", &f.setEvent) && bind(module, "MAP_BUFFER", &f.map);
    if (!common) return 0;
    if (!bSecondGen) bind(module, "MAP_BUFFER_EX", &f.mapEx);  // optional
    return bind(module, "UNMAP_BUFFER", &f.unmap) ? 1 : 0;
}

int CCamBuffer::Allocate(int size, int width, int height, int bits) {
    if (iBufNr != -1) return kErrHasBuffer;
    if (!bBound) return kErrNotBound;
    iReqSize = size;
    if (isSdk()) {
        SHORT nr = -1;
        WORD* pixels = nullptr;
        HANDLE event = nullptr;
        const int r = static_cast<int>(
            fn<FnAllocate>(m_sdk.allocate)(pDriver, &nr, static_cast<DWORD>(size), &pixels, &event));
        if (r != 0) return r;
        iBufNr = nr;
        pPixels = pixels;
        hEvent = event;  // the SDK's: it closes it when the buffer is freed
        // For the SDK the whole request counts as usable; allocateBoard instead derives the size
        // from the driver's image format.
        iUsableSize = size;
    } else {
        const int r = allocateBoard(size);
        if (r != 0) return r;
    }
    iWidth = width;
    iHeight = height;
    iBits = bits;
    iList1 = 0;
    iList2 = 0;
    // A signal already present on the event would otherwise pass for a finished image.
    ResetEvent();
    return 0;
}

int CCamBuffer::allocateBoard(int size) {
    BoardFunctions& f = board();
    int nr = -1;
    int allocated = size;
    int r = f.allocate(pDriver, &nr, &allocated);
    if (r != 0) return r;
    // Recorded before the remaining steps, so that Release can still hand the buffer back when
    // mapping or the event fails. Until then another Allocate answers -10.
    iBufNr = nr;
    void* address = nullptr;
    r = (!bSecondGen && f.mapEx) ? f.mapEx(pDriver, nr, &address, 0) : f.map(pDriver, nr, &address, 0);
    if (r != 0) return r;
    pPixels = address;
    HANDLE event = nullptr;
    r = f.setEvent(pDriver, nr, &event);
    if (r != 0) return r;
    hEvent = event;
    int sensorW = 0, sensorH = 0, w = 0, h = 0, b = 0;
    r = f.getSizes(pDriver, &sensorW, &sensorH, &w, &h, &b);
    if (r != 0) return r;
    // The driver's format only sizes what a frame fills; other depths keep
    // the usable size as it was.
    long long usable = iUsableSize;
    // Twelve-bit pixels take two bytes each: 1280 x 1024 gives 2,621,440 bytes at 12 bits and
    // 1,310,720 at 8. The product is formed in long long and cut to the requested size before it
    // is narrowed to int.
    if (b == 12) usable = 2LL * w * h;
    else if (b == 8) usable = 1LL * w * h;
    if (usable > size) usable = size;
    iUsableSize = static_cast<int>(usable);
    return 0;
}

void CCamBuffer::closeBoardEvent() {
    // An SDK event is only forgotten here, since the SDK closes it with the buffer. Clearing the
    // handle makes a second call harmless.
    if (hEvent && !isSdk()) nyx_CloseHandle(hEvent);
    hEvent = nullptr;
}

// A board driver that refuses to unmap or free ends the call early with number and pixels kept, so
// it can be repeated. The SDK's result is returned too, but the fields are cleared whatever it
// says.
int CCamBuffer::Free() {
    if (!bBound) return kErrNotBound;
    int r = 0;
    if (isSdk()) {
        if (iBufNr != -1) r = static_cast<int>(fn<FnFree>(m_sdk.free)(pDriver, static_cast<SHORT>(iBufNr)));
    } else if (iBufNr != -1) {
        BoardFunctions& f = board();
        // The mapping is undone before the memory behind it is given back.
        r = f.unmap(pDriver, iBufNr);
        if (r != 0) return r;
        r = f.free(pDriver, iBufNr);
        if (r != 0) return r;
    }
    closeBoardEvent();
    hEvent = nullptr;
    iBufNr = -1;
    pPixels = nullptr;
    iReqSize = 0;
    iUsableSize = 0;
    iWidth = 0;
    iHeight = 0;
    iBits = 0;
    iQueued = 0;
    return r;
}

// Unlike Free, this ignores the driver's answers, as the destructor has no one to report them to.
// After a successful Free, iBufNr is -1 and no driver call is made.
void CCamBuffer::Release() {
    if (iBufNr != -1 && bBound) {
        if (isSdk()) {
            fn<FnFree>(m_sdk.free)(pDriver, static_cast<SHORT>(iBufNr));
        } else {
            board().unmap(pDriver, iBufNr);
            board().free(pDriver, iBufNr);
        }
        iBufNr = -1;
    }
    closeBoardEvent();
    pPixels = nullptr;
}

int CCamBuffer::Clear() {
    if (!pPixels) return -1;
    if (iUsableSize > 0) std::memset(pPixels, 0, static_cast<std::size_t>(iUsableSize));
    return 0;
}

int CCamBuffer::AddToList(int first, int last, void* externalPixels, std::size_t externalBytes) {
    iQueued = 1;
    if (!bBound) return kErrNotBound;
    if (!isSdk()) {
        // If the signal of the previous image stayed set, the next wait would end before the new
        // image arrives. The board list takes neither the image range nor external memory, so
        // those arguments have no effect on this path.
        ResetEvent();
        return board().add(pDriver, iBufNr, iUsableSize, iList1, iList2);
    }
    if (externalPixels) {
        // The SDK reports the transfer in the status word of this buffer's
        // record in the camera structure; it is cleared before queuing.
        if (iBufNr < 0 || iBufNr >= NYX_MAX_BUFFERS || !pDriver) return kErrNotBound;
        // iBufNr indexes strNYXBuf, hence the range check above. The same address goes into the
        // call below, so the driver reports into the word cleared here.
        DWORD* status = &static_cast<NYX_Camera*>(pDriver)->strAPIManager.strNYXBuf[iBufNr].dwStatusDrv;
        __atomic_store_n(status, 0u, __ATOMIC_SEQ_CST);
        pExtPixels = externalPixels;
        // external memory may hold more than the usable size: lines the
        // camera sends behind the image
        const DWORD length = static_cast<DWORD>(externalBytes != 0 ? externalBytes : static_cast<std::size_t>(iUsableSize));
        // The transfer signals this buffer's own event, so a waiter need not know that the pixels
        // went to external memory.
        return static_cast<int>(fn<FnAddExtern>(m_sdk.addExtern)(pDriver, hEvent, 1, 0, 0, 0, externalPixels, length,
                                                                   status));
    }
    return static_cast<int>(fn<FnAddEx>(m_sdk.addEx)(
        pDriver, static_cast<DWORD>(first), static_cast<DWORD>(last), static_cast<SHORT>(iBufNr),
        static_cast<WORD>(iWidth), static_cast<WORD>(iHeight), static_cast<WORD>(iBits)));
}

int CCamBuffer::RemoveFromList() {
    iQueued = 0;
    if (!bBound) return kErrNotBound;
    // The SDK call names no buffer and so acts on the camera as a whole, while the board call
    // takes back just this one.
    if (isSdk()) return static_cast<int>(fn<FnRemove>(m_sdk.remove)(pDriver));
    return board().remove(pDriver, iBufNr);
}

int CCamBuffer::GetStatus(void* out1, void* out2, int size) {
    if (!bBound) return kErrNotBound;
    if (isSdk()) {
        // The SDK fills two DWORDs and size plays no part; the board driver gets out1 with its
        // size and leaves out2 untouched.
        return static_cast<int>(fn<FnStatus>(m_sdk.status)(pDriver, static_cast<SHORT>(iBufNr),
                                                             static_cast<DWORD*>(out1), static_cast<DWORD*>(out2)));
    }
    return board().getStatus(pDriver, iBufNr, 0, out1, size);
}

void CCamBuffer::ResetEvent() {
    if (hEvent) nyx_ResetEvent(hEvent);
}
