// The camera memory family's setters: segment sizes, the active segment,
// clearing it and NYX_SetStorageStruct.
#include "vq4_cam.h"

#include "family_common.h"

#include "os/probe.h"

#include <cstring>

using namespace nyx::sdk;

namespace {

constexpr WORD kStorageSize = sizeof(NYX_Storage);
// The MSVC debug runtime fills new heap memory with 0xCD bytes, so a reserved WORD with this value
// suggests a structure that was not cleared.
constexpr WORD kFill = 0xCDCD;

// The array is probed before the handle is checked, so a bad pointer is reported first even when
// the handle is bad too.
NYX_ErrorCode setSegmentSizes(HANDLE ph, const DWORD* sizes) {
    const char* name = "NYX_SetCameraRamSegmentSize";
    Frame f(ph, name);
    if (!nyx::os::canRead(sizes, 4 * sizeof(DWORD))) return refuse(name, "Check existence", NYX_ERROR_SDK_BADMEMORY);
    if (!f.handle()) return f.result();
    Telegram t(SET_CAMERA_RAM_SEGMENT_SIZE, 21);
    // The four sizes go to offsets 4, 8, 12 and 16.
    for (int i = 0; i < 4; ++i) t.u32(4 + 4 * i, sizes[i]);
    Reply r;
    if (f.send(t, r, 21) != NYX_NOERROR) return f.result();
    NYX_Storage& st = f.camera().strStorage;
    // The cache takes the sizes the camera answered with, not the requested ones.
    for (int i = 0; i < 4; ++i) st.dwRamSegSize[i] = r.u32(4 + 4 * i);
    return NYX_NOERROR;
}

// No segment number is sent with this telegram, and nothing in the cache changes.
NYX_ErrorCode clearRamSegment(HANDLE ph) {
    Frame f(ph, "NYX_ClearRamSegment");
    if (!f.handle()) return f.result();
    Reply r;
    f.send(Telegram(CLEAR_RAM_SEGMENT, 5), r, 5);
    return f.result();
}

NYX_ErrorCode setActiveSegment(HANDLE ph, WORD segment) {
    Frame f(ph, "NYX_SetActiveRamSegment");
    if (!f.handle()) return f.result();
    // Segments count from 1, so 0 is refused before anything is sent.
    if (!f.limits(segment >= 1 && segment <= 4)) return f.result();
    Telegram t(SET_ACTIVE_RAM_SEGMENT, 7);
    t.u16(4, segment);
    Reply r;
    if (f.send(t, r, 7) != NYX_NOERROR) return f.result();
    // The software ROI code picks its segment by this cached number, so it changes only once the
    // camera has answered.
    f.camera().strStorage.wActSeg = r.u16(4);
    return NYX_NOERROR;
}

NYX_ErrorCode setStorageStruct(HANDLE ph, NYX_Storage* s) {
    const char* name = "NYX_SetStorageStruct";
    Frame f(ph, name);
    // segment sizes and active segment are read whatever wSize says
    if (!f.input(s, sizeof *s)) return f.result();
    if (!f.handle()) return f.result();
    // This only warns, once at most because of the break, and it comes before the size check so
    // that a structure refused there is reported as well.
    for (WORD w : s->wReserved4) {
        if (w == kFill) {
            logText(0,
                    "---NYX_SetStorageStruct warning! Set struct to zero!!\r\n"
                    "       Please do a memset(&strStorage.wSize, 0, sizeof(strStorage));\r\n");
            break;
        }
    }
    if (!f.structSize(s->wSize, kStorageSize)) return f.result();
    DWORD sizes[4];
    std::memcpy(sizes, s->dwRamSegSize, sizeof sizes);
    // Sizes go first, then the active segment. Both go through the exports, which do their own
    // checks and cache updates.
    NYX_ErrorCode r = NYX_SetCameraRamSegmentSize(ph, sizes);
    // An error that counts as stopping leaves the active segment unset; other errors let the
    // second step run.
    if (stops(r)) return r;
    r = NYX_SetActiveRamSegment(ph, s->wActSeg);
    // Errors that masked() accepts are reported to the caller as success.
    return masked(r) ? NYX_NOERROR : r;
}

}  // namespace

extern "C" NYX_SDK_API NYX_ErrorCode NYX_SetCameraRamSegmentSize(HANDLE ph, DWORD* dwRamSegSize) {
    return guarded([&] { return setSegmentSizes(ph, dwRamSegSize); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_ClearRamSegment(HANDLE ph) {
    return guarded([&] { return clearRamSegment(ph); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_SetActiveRamSegment(HANDLE ph, WORD wActSeg) {
    return guarded([&] { return setActiveSegment(ph, wActSeg); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_SetStorageStruct(HANDLE ph, NYX_Storage* strStorage) {
    return guarded([&] { return setStorageStruct(ph, strStorage); });
}
