// The camera memory family's reads that the open sequence needs: memory
// size, segment sizes, active segment and NYX_GetStorageStruct.
#include "vq4_cam.h"

#include "family_common.h"

#include "os/probe.h"

#include <cstring>

using namespace nyx::sdk;

namespace {

// Largest structure size a caller may announce; shorter ones are accepted as well.
constexpr WORD kStorageReadSize = sizeof(NYX_Storage);

NYX_ErrorCode getRamSize(HANDLE ph, DWORD* ramSize, WORD* pageSize) {
    Frame f(ph, "NYX_GetCameraRamSize");
    if (!f.outputs({out(ramSize), out(pageSize)})) return f.result();
    if (!f.handle()) return f.result();
    NYX_Storage& st = f.camera().strStorage;
    Reply r;
    // After a failed read the cache holds zeros rather than values from an earlier read.
    if (f.send(Telegram(GET_CAMERA_RAM_SIZE, 5), r, 11) != NYX_NOERROR) {
        st.dwRamSize = 0;
        st.wPageSize = 0;
        return f.result();
    }
    // Cache and caller get the same values: the size from offset 4, the page size from the WORD
    // behind it at 8.
    st.dwRamSize = *ramSize = r.u32(4);
    st.wPageSize = *pageSize = r.u16(8);
    return NYX_NOERROR;
}

NYX_ErrorCode getSegmentSizes(HANDLE ph, DWORD* sizes) {
    const char* name = "NYX_GetCameraRamSegmentSize";
    Frame f(ph, name);
    // Null and unwritable memory give the same error code and differ only in the logged text.
    if (sizes == nullptr) return refuse(name, "Check pointer", NYX_ERROR_SDK_BADMEMORY);
    if (!nyx::os::canWrite(sizes, 4 * sizeof(DWORD))) return refuse(name, "Check existence", NYX_ERROR_SDK_BADMEMORY);
    // Clearing comes before the handle check, so a caller with a bad handle or a failed read finds
    // four zeros, not old contents.
    std::memset(sizes, 0, 4 * sizeof(DWORD));
    if (!f.handle()) return f.result();
    NYX_Storage& st = f.camera().strStorage;
    Reply r;
    if (f.send(Telegram(GET_CAMERA_RAM_SEGMENT_SIZE, 5), r, 21) != NYX_NOERROR) {
        std::memset(st.dwRamSegSize, 0, sizeof st.dwRamSegSize);
        return f.result();
    }
    // Segment i + 1 sits at offset 4 + 4 * i, so segment 3 is read from offset 12.
    for (int i = 0; i < 4; ++i) st.dwRamSegSize[i] = sizes[i] = r.u32(4 + 4 * i);
    return NYX_NOERROR;
}

NYX_ErrorCode getActiveSegment(HANDLE ph, WORD* segment) {
    Frame f(ph, "NYX_GetActiveRamSegment");
    if (!f.outputs({out(segment)})) return f.result();
    if (!f.handle()) return f.result();
    NYX_Storage& st = f.camera().strStorage;
    Reply r;
    // segment 1 is the one a camera records into when nothing else is known
    if (f.send(Telegram(GET_ACTIVE_RAM_SEGMENT, 5), r, 7) != NYX_NOERROR) {
        st.wActSeg = *segment = 1;
        return f.result();
    }
    st.wActSeg = *segment = r.u16(4);
    return NYX_NOERROR;
}

NYX_ErrorCode getStorageStruct(HANDLE ph, NYX_Storage* s) {
    const char* name = "NYX_GetStorageStruct";
    Frame f(ph, name);
    // Only the size field can be probed at first, because the length of the caller's structure is
    // not known until it is read.
    if (!f.writable(s, sizeof(WORD))) return f.result();
    if (!f.handle()) return f.result();
    WORD size = 0;
    std::memcpy(&size, s, sizeof size);
    // The size must cover at least one byte beyond the two-byte size field and must not exceed the
    // local copy that is filled below.
    if (size < 3 || size > kStorageReadSize) return refuseBare(name, NYX_ERROR_SDK_STRUCTSIZE);
    if (!f.writable(s, size)) return f.result();
    // filled in a full copy: a shorter structure gets its own bytes only
    NYX_Storage w;
    std::memset(&w, 0, sizeof w);
    // Starting from the caller's bytes lets fields that the three reads do not set return
    // unchanged.
    std::memcpy(&w, s, size);
    // Each read goes through its export, which also updates the camera's cache. A stopping error
    // skips the remaining reads.
    NYX_ErrorCode r = NYX_GetCameraRamSize(ph, &w.dwRamSize, &w.wPageSize);
    if (!stops(r)) r = NYX_GetCameraRamSegmentSize(ph, w.dwRamSegSize);
    if (!stops(r)) r = NYX_GetActiveRamSegment(ph, &w.wActSeg);
    // The copy back happens after errors too, so the caller gets what was read up to then. With
    // size 6, just the first 6 bytes are written.
    std::memcpy(s, &w, size);
    return masked(r) ? NYX_NOERROR : r;
}

}  // namespace

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetCameraRamSize(HANDLE ph, DWORD* dwRamSize, WORD* wPageSize) {
    return guarded([&] { return getRamSize(ph, dwRamSize, wPageSize); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetCameraRamSegmentSize(HANDLE ph, DWORD* dwRamSegSize) {
    return guarded([&] { return getSegmentSizes(ph, dwRamSegSize); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetActiveRamSegment(HANDLE ph, WORD* wActSeg) {
    return guarded([&] { return getActiveSegment(ph, wActSeg); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetStorageStruct(HANDLE ph, NYX_Storage* strStorage) {
    return guarded([&] { return getStorageStruct(ph, strStorage); });
}
