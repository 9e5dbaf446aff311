// The recording family's commands: arming, recording state with its wait,
// the mode setters, stop event and stop, and NYX_SetRecordingStruct.
#include "vq4_cam.h"

#include "family_common.h"
#include "recorder_memory.h"

#include "os/probe.h"

#include <cstring>

using namespace nyx::sdk;

namespace {

// Sends the recording commands and mirrors settings in the camera's strRecording. The helpers
// check the handle through a Frame before they touch f.camera(), and the single setters update the
// mirror only after a successful send. setRecordingState also polls the camera until the new state
// shows, then refreshes the active segment's record. setRecordingStruct fills the mirror from the
// caller's structure and replays it through the exported setters, so their range checks and cache
// updates apply there as well.
constexpr WORD kRecordingSize = sizeof(NYX_Recording);
constexpr WORD kRecordingFill = 0xCDCD;
constexpr DWORD kArmTimeoutMs = 10000;
constexpr int kWaitStepMs = 50;
constexpr NYX_ErrorCode kWarningBit = 0x40000000u;
const char* const kInvalidConnection = "Tried to call function, but handle is invalid.";

// Raises the command time-out for the arm and puts the normal one back whether the arm succeeded
// or not, provided the camera is still connected. The arm's own result is what the caller gets.
NYX_ErrorCode armCamera(HANDLE ph) {
    const char* name = "NYX_ArmCamera";
    Frame f(ph, name);
    if (!f.handle()) return f.result();
    NYX_Camera& cam = f.camera();
    if (!connected(cam)) return refuse(name, kInvalidConnection, NYX_ERROR_SDK_INVALIDHANDLE);
    setCommandTimeout(cam, kArmTimeoutMs);
    Reply r;
    const NYX_ErrorCode arm = f.send(Telegram(ARM_CAMERA, 5), r, 5);
    // a camera that dropped off during the arm keeps the long time-out: there
    // is no connection left to set it on
    if (!connected(cam)) return refuse(name, kInvalidConnection, NYX_ERROR_SDK_INVALIDHANDLE);
    setCommandTimeout(cam, kCommandTimeoutMs);
    return arm;
}

// A WORD setting of the recording part: range test, telegram, the value sent
// cached on success.
NYX_ErrorCode setRecordingWord(HANDLE ph, const char* name, WORD code, WORD value, WORD max,
                               WORD NYX_Recording::*field) {
    Frame f(ph, name);
    if (!f.handle()) return f.result();
    // A value above max ends the call before any telegram goes out, and the cached field keeps its
    // value.
    if (value > max) return NYX_ERROR_SDK_WRONGVALUE;
    Telegram t(code, 7);
    t.u16(4, value);
    Reply r;
    if (f.send(t, r, 7) != NYX_NOERROR) return f.result();
    // The pointer to member selects the field to cache, so one body serves storage mode, recorder
    // submode and acquire mode.
    f.camera().strRecording.*field = value;
    return NYX_NOERROR;
}

NYX_ErrorCode setTimestampMode(HANDLE ph, WORD mode) {
    const char* name = "NYX_SetTimestampMode";
    Frame f(ph, name);
    if (!f.handle()) return f.result();
    // The upper limit depends on the camera, so this must follow the handle check. Mode 3 passes
    // only with the capability bit set; otherwise 2 is the highest.
    const WORD max = (caps(f.camera()) & NYX_CAPS_TIMESTAMP_MODE3) ? 3 : 2;
    if (!f.limits(mode <= max, "Check wTimeStampMode")) return f.result();
    Telegram t(SET_TIMESTAMP_MODE, 7);
    t.u16(4, mode);
    Reply r;
    if (f.send(t, r, 7) != NYX_NOERROR) return f.result();
    f.camera().strRecording.wTimeStampMode = mode;
    return NYX_NOERROR;
}

NYX_ErrorCode setAcquireModeEx(HANDLE ph, WORD mode, DWORD images, const DWORD* reserved) {
    Frame f(ph, "NYX_SetAcquireModeEx");
    if (reserved && !f.input(reserved, 4 * sizeof(DWORD))) return f.result();
    if (!f.handle()) return f.result();
    Telegram t(SET_ACQUIRE_MODE_EX, 27);
    t.u16(4, mode).u32(6, images);
    // A null reserved pointer is sent as four zeros; a non-null one must offer four readable
    // DWORDs.
    for (int i = 0; i < 4; ++i) t.u32(10 + 4 * i, reserved ? reserved[i] : 0);
    Reply r;
    if (f.send(t, r, 27) != NYX_NOERROR) return f.result();
    NYX_Recording& rec = f.camera().strRecording;
    // The mirror takes the camera's answer, not the arguments, so it stays right if the camera
    // adjusts a value.
    rec.wAcquMode = r.u16(4);
    rec.dwAcquModeExNumberImages = r.u32(6);
    for (int i = 0; i < 4; ++i) rec.dwAcquModeExReserved[i] = r.u32(10 + 4 * i);
    return NYX_NOERROR;
}

NYX_ErrorCode setRecordStopEvent(HANDLE ph, WORD mode, DWORD delayImages) {
    Frame f(ph, "NYX_SetRecordStopEvent");
    if (!f.handle()) return f.result();
    Telegram t(SET_RECORD_STOP_EVENT, 11);
    t.u16(4, mode).u32(6, delayImages);
    Reply r;
    if (f.send(t, r, 11) != NYX_NOERROR) return f.result();
    NYX_Recording& rec = f.camera().strRecording;
    // As in setAcquireModeEx, the reply and not the request is cached.
    rec.wRecordStopEventMode = r.u16(4);
    rec.dwRecordStopDelayImages = r.u32(6);
    return NYX_NOERROR;
}

// Sends zero for both fields and does not touch the cached recording state. It does not wait for
// the camera to stop either, unlike setRecordingState.
NYX_ErrorCode stopRecord(HANDLE ph) {
    Frame f(ph, "NYX_StopRecord");
    if (!f.handle()) return f.result();
    Telegram t(STOP_RECORD, 11);
    t.u16(4, 0).u32(6, 0);
    Reply r;
    f.send(t, r, 11);
    return f.result();
}

// The active segment's record takes the software ROI the images of the
// recording will be cut to.
void softRoiIntoActiveSegment(NYX_Camera& cam) {
    // Segments count from 1 and the array from 0, so a number outside 1 to 4 must not be used as
    // an index.
    const WORD act = cam.strStorage.wActSeg;
    if (act < 1 || act > 4) return;
    const NYX_APIManagement& api = cam.strAPIManager;
    NYX_Segment& s = cam.strImage.strSegment[act - 1];
    s.wSoftRoiX0 = api.wSoftRoiX0;
    s.wSoftRoiY0 = api.wSoftRoiY0;
    s.wSoftRoiX1 = api.wSoftRoiX1;
    s.wSoftRoiY1 = api.wSoftRoiY1;
    // Both corners belong to the region, hence the + 1: X0 = 101 and X1 = 300 give a width of 200.
    s.wSoftRoiWidth = static_cast<WORD>(api.wSoftRoiX1 - api.wSoftRoiX0 + 1);
    s.wSoftRoiHeight = static_cast<WORD>(api.wSoftRoiY1 - api.wSoftRoiY0 + 1);
    s.wSoftRoiDouble = cam.strSensor.wDoubleImage;
    // With double images on, the record covers both, so a region of 100 lines is stored as 200.
    if (s.wSoftRoiDouble == 1) s.wSoftRoiHeight = static_cast<WORD>(s.wSoftRoiHeight * 2);
}

// Sends the state and then waits for the camera to report it. The wait also ends when a query
// fails, the budget runs out or, on a start, the segment is full. Errors that are not masked
// return before the mirror is updated.
NYX_ErrorCode setRecordingState(HANDLE ph, WORD state) {
    const char* name = "NYX_SetRecordingState";
    Frame f(ph, name);
    if (!f.handle()) return f.result();
    if (state > 1) return NYX_ERROR_SDK_WRONGVALUE;
    NYX_Camera& cam = f.camera();
    Telegram t(SET_RECORDING_STATE, 7);
    t.u16(4, state);
    Reply reply;
    if (f.send(t, reply, 7) != NYX_NOERROR) return f.result();

    // Stopping may take the rest of the current image cycle.
    long long budget = 1000;
    if (state == 0) {
        DWORD seconds = 0, nanoseconds = 0;
        const NYX_ErrorCode r = NYX_GetCOCRuntime(ph, &seconds, &nanoseconds);
        if (r != NYX_NOERROR) return r;
        // The runtime is padded by one second: 2 s and 500000000 ns give 3000 + 500 = 3500 ms.
        budget = (static_cast<long long>(seconds) + 1) * 1000 + nanoseconds / 1000000;
    }
    WORD current = 0;
    // A first query without any sleep: a camera already in the wanted state skips the loop.
    NYX_ErrorCode result = NYX_GetRecordingState(ph, &current);
    if (result != NYX_NOERROR) return result;
    // The budget counts steps, not clock time, so the time the queries take is not included. A
    // start begins at 1000 and reaches 100 after at most 18 rounds of 50.
    while (current != state && budget > 100) {
        budget -= kWaitStepMs;
        result = NYX_GetRecordingState(ph, &current);
        if (result != NYX_NOERROR) break;
        // Without this test a short recording could be over before a poll sees it running, and the
        // wait would end as a time-out.
        if (state == 1 && HasRecorderMemory(cam)) {
            DWORD count = 0, capacity = 0;
            result = NYX_GetNumberOfImagesInSegment(ph, cam.strStorage.wActSeg, &count, &capacity);
            if (result != NYX_NOERROR) break;
            if (count == capacity) break;  // the camera filled its segment and stopped on its own
        }
        // Leaves before the sleep, so reaching the state costs no extra step.
        if (current == state) break;
        recordingWaitSleep(kWaitStepMs);
    }
    // A masked code from the queries counts as success here, so the segment update below still
    // runs.
    if (masked(result)) result = NYX_NOERROR;
    if (result != NYX_NOERROR) return result;

    if (state == 1) {
        if (cam.strAPIManager.wAPIFlags & NYX_APIFLAG_SOFTROI) softRoiIntoActiveSegment(cam);
        if (!(caps(cam) & NYX_CAPS_NO_RECORDER)) {
            const WORD act = cam.strStorage.wActSeg;
            // The fallback to entry 0 keeps the index inside the array when the active segment is
            // not 1 to 4.
            NYX_Segment& s = cam.strImage.strSegment[act >= 1 && act <= 4 ? act - 1 : 0];
            s.wSize = sizeof(NYX_Segment);
            result = NYX_GetSegmentStruct(ph, act, &s);
            if (masked(result)) result = NYX_NOERROR;
        }
    }
    if (budget <= 100) {
        result = refuse(name, state == 1 ? "on failed" : "off failed", NYX_ERROR_SDK_TIMEOUT);
    }
    // Stores the state last read, not the one asked for: after a start that filled its segment at
    // once this can be 0.
    cam.strRecording.wRecState = current;
    return result;
}

// The setters run in a fixed order and the first serious error ends the sequence, so settings sent
// before it stay in force on the camera.
NYX_ErrorCode setRecordingStruct(HANDLE ph, NYX_Recording* s) {
    const char* name = "NYX_SetRecordingStruct";
    Frame f(ph, name);
    if (!f.input(s, sizeof(WORD))) return f.result();
    if (!f.handle()) return f.result();
    // the reserved tail is looked at only where the caller's structure has it
    if (s->wSize >= kRecordingSize && f.input(s, kRecordingSize)) {
        for (WORD w : s->wReserved2) {
            if (w == kRecordingFill) {
                logText(0,
                        "---NYX_SetRecordingStruct warning! Set struct to zero!!\r\n"
                        "       Please do a memset(&strRecording.wSize, 0, sizeof(strRecording));\r\n");
                break;
            }
        }
    }
    if (!f.structSize(s->wSize, kRecordingSize)) return f.result();
    if (!f.input(s, s->wSize)) return f.result();
    NYX_Camera& cam = f.camera();
    // The copy starts behind wSize, so the mirror keeps its own size. If the caller's structure is
    // shorter, the fields beyond it keep their cached values and are sent again below.
    std::memcpy(reinterpret_cast<BYTE*>(&cam.strRecording) + 2, reinterpret_cast<const BYTE*>(s) + 2,
                s->wSize - 2u);
    // The setters write to the mirror while the sequence runs, so the values to send are taken
    // from a separate copy.
    const NYX_Recording v = cam.strRecording;
    NYX_ErrorCode r = NYX_SetStorageMode(ph, v.wStorageMode);
    if (stops(r)) return r;
    r = NYX_SetRecorderSubmode(ph, v.wRecSubmode);
    if (stops(r)) return r;
    r = NYX_SetRecordingState(ph, v.wRecState);
    // Unlike the other steps, this one lets every code with the warning bit pass.
    if (r != NYX_NOERROR && !(r & kWarningBit)) return r;
    r = NYX_SetAcquireMode(ph, v.wAcquMode);
    if (stops(r)) return r;
    r = NYX_SetDateTime(ph, v.ucDay, v.ucMonth, v.wYear, v.wHour, v.ucMin, v.ucSec);
    if (stops(r)) return r;
    r = NYX_SetTimestampMode(ph, v.wTimeStampMode);
    if (stops(r)) return r;
    // Cameras without this capability are not sent the stop event command, so its two fields are
    // ignored for them.
    if (caps(cam) & NYX_CAPS_RECORD_STOP) {
        r = NYX_SetRecordStopEvent(ph, v.wRecordStopEventMode, v.dwRecordStopDelayImages);
        if (stops(r)) return r;
    }
    // Only the last setter's code is looked at here; a masked one is reported as success.
    return masked(r) ? NYX_NOERROR : r;
}

}  // namespace

extern "C" NYX_SDK_API NYX_ErrorCode NYX_ArmCamera(HANDLE ph) {
    return guarded([&] { return armCamera(ph); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_SetRecordingState(HANDLE ph, WORD wRecState) {
    return guarded([&] { return setRecordingState(ph, wRecState); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_SetStorageMode(HANDLE ph, WORD wStorageMode) {
    return guarded([&] {
        return setRecordingWord(ph, "NYX_SetStorageMode", SET_STORAGE_MODE, wStorageMode, 1,
                                &NYX_Recording::wStorageMode);
    });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_SetRecorderSubmode(HANDLE ph, WORD wRecSubmode) {
    return guarded([&] {
        return setRecordingWord(ph, "NYX_SetRecorderSubmode", SET_RECORDER_SUBMODE, wRecSubmode, 1,
                                &NYX_Recording::wRecSubmode);
    });
}

// Modes 0 to 4 are accepted.
extern "C" NYX_SDK_API NYX_ErrorCode NYX_SetAcquireMode(HANDLE ph, WORD wAcquMode) {
    return guarded([&] {
        return setRecordingWord(ph, "NYX_SetAcquireMode", SET_ACQUIRE_MODE, wAcquMode, 4, &NYX_Recording::wAcquMode);
    });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_SetAcquireModeEx(HANDLE ph, WORD wAcquMode, DWORD dwNumberImages,
                                                          DWORD* dwReserved) {
    return guarded([&] { return setAcquireModeEx(ph, wAcquMode, dwNumberImages, dwReserved); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_SetRecordStopEvent(HANDLE ph, WORD wRecordStopEventMode,
                                                            DWORD dwRecordStopDelayImages) {
    return guarded([&] { return setRecordStopEvent(ph, wRecordStopEventMode, dwRecordStopDelayImages); });
}

// Nothing is read or written through the two unnamed pointers, so they may be null.
extern "C" NYX_SDK_API NYX_ErrorCode NYX_StopRecord(HANDLE ph, WORD*, DWORD*) {
    return guarded([&] { return stopRecord(ph); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_SetTimestampMode(HANDLE ph, WORD wTimeStampMode) {
    return guarded([&] { return setTimestampMode(ph, wTimeStampMode); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_SetRecordingStruct(HANDLE ph, NYX_Recording* strRecording) {
    return guarded([&] { return setRecordingStruct(ph, strRecording); });
}
