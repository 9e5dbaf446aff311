// NYX_GetTimingStruct and NYX_SetTimingStruct: the whole timing part of the
// camera object read or written through the single timing and signal
// exports. A member the camera does not support is skipped.
#include "vq4_cam.h"

#include "family_common.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

using namespace nyx::sdk;

namespace {

// Fills or applies a whole NYX_Timing block by calling the single getters or setters one after
// another, so those calls keep their own checks. Both directions take the block size from its
// first WORD, accept a block that ends before strSignal, and leave out the frame rate and signals
// unless the block has full size. An error that ends the call leaves the steps before it in
// effect; nothing is rolled back. The camera object supplies the capability tests, and the setter
// also stores three values in its strTiming.
constexpr WORD kTimingSize = sizeof(NYX_Timing);
// Older callers pass a shorter structure that ends before the signals; no
// call accepts less.
constexpr WORD kShortTimingEnd = offsetof(NYX_Timing, strSignal);

// Only the first WORD is checked before the size is known, and the rest of the block once the size
// has passed its range test. Members are then written in a fixed order, so an error part-way
// leaves the earlier ones already filled.
NYX_ErrorCode getTimingStruct(HANDLE ph, NYX_Timing* s) {
    const char* name = "NYX_GetTimingStruct";
    Frame f(ph, name);
    if (!f.writable(s, sizeof(WORD))) return f.result();
    if (!f.handle()) return f.result();
    WORD size = 0;
    std::memcpy(&size, s, sizeof size);
    // every field below the signals is written: a block too short to hold
    // them all is refused untouched
    if (size < kShortTimingEnd || size > kTimingSize) return refuseBare(name, NYX_ERROR_SDK_STRUCTSIZE);
    if (!f.writable(s, size)) return f.result();
    NYX_Camera& cam = f.camera();

    NYX_ErrorCode r;
    // The result is assigned inside the stops() argument, so the code that ends the call is the
    // one returned. A code that stops() lets through is dropped, and a later return can still be
    // NYX_NOERROR.
    if (stops(r = NYX_GetTriggerMode(ph, &s->wTriggerMode))) return r;
    if (stops(r = NYX_GetCameraBusyStatus(ph, &s->wCameraBusyStatus))) return r;
    // Cameras without this descriptor flag are not asked; zeros are written so the caller does not
    // read its own old values.
    if (cam.strSensor.strDescription.wPowerDownModeDESC == 1) {
        if (stops(r = NYX_GetPowerDownMode(ph, &s->wPowerDownMode))) return r;
        if (stops(r = NYX_GetUserPowerDownTime(ph, &s->dwPowerDownTime))) return r;
    } else {
        s->wPowerDownMode = 0;
        s->dwPowerDownTime = 0;
    }
    if (stops(r = NYX_GetExpTrigSignalStatus(ph, &s->wExpTrigSignalStatus))) return r;
    if (stops(r = NYX_GetFPSExposureMode(ph, &s->wFPSExposureMode, &s->dwFPSExposureTime))) return r;

    // The full 16-entry table is tried first. When that result is masked, a single delay and
    // exposure pair is read into entry 0 instead. The test after it is strict: there is no further
    // fallback, so any remaining error ends the call.
    r = NYX_GetDelayExposureTimeTable(ph, s->dwDelayTable, s->dwExposureTable, &s->wTimeBaseDelay,
                                      &s->wTimeBaseExposure, 16);
    if (masked(r))
        r = NYX_GetDelayExposureTime(ph, &s->dwDelayTable[0], &s->dwExposureTable[0], &s->wTimeBaseDelay,
                                     &s->wTimeBaseExposure);
    if (r != NYX_NOERROR) return r;
    // Not queried from the camera; the caller gets 0 here on each call that reaches this line.
    s->wForceTrigger = 0;

    if (hasModulation(cam)) {
        r = NYX_GetModulationMode(ph, &s->wModulationMode, &s->dwPeriodicalTime, &s->wTimebasePeriodical,
                                  &s->dwNumberOfExposures, &s->dwMonitorOffset);
        if (stops(r)) return r;
    } else {
        s->wModulationMode = 0;
        s->dwPeriodicalTime = 0;
        s->wTimebasePeriodical = 0;
        s->dwNumberOfExposures = 0;
        s->dwMonitorOffset = 0;
    }
    // Any size below the full one ends here, even if it reaches part of the way into the signals,
    // so nothing from the frame rate on is written to a block that may not hold it.
    if (size < kTimingSize) return NYX_NOERROR;

    if (stops(r = NYX_GetFrameRate(ph, &s->wFrameRateStatus, &s->dwFrameRate, &s->dwFrameRateExposure))) return r;
    if (caps(cam) & NYX_CAPS_HW_IO_SIGNALS) {
        // The call is made when no signal count is known yet. The local count is not used
        // afterwards: the loop takes its bound from the camera object through usableSignals.
        if (cam.strSensor.strSignalDesc.wNumOfSignals == 0) {
            WORD count = 0;
            if ((r = NYX_GetHWIOSignalCount(ph, &count)) != NYX_NOERROR) return r;
        }
        // the structure holds 20 records; a camera reporting more gets 20
        for (WORD i = 0; i < usableSignals(cam); ++i) {
            s->strSignal[i].wSize = sizeof(NYX_Signal);
            if ((r = NYX_GetHWIOSignal(ph, i, &s->strSignal[i])) != NYX_NOERROR) return r;
        }
    }
    return NYX_NOERROR;
}

// Settings are sent in a fixed order, each through its own export, so a failure leaves those
// before it applied.
NYX_ErrorCode setTimingStruct(HANDLE ph, NYX_Timing* s) {
    const char* name = "NYX_SetTimingStruct";
    Frame f(ph, name);
    if (!f.input(s, sizeof(WORD))) return f.result();
    if (!f.handle()) return f.result();
    WORD size = 0;
    std::memcpy(&size, s, sizeof size);
    if (size == kTimingSize) {
        if (!f.input(s, kTimingSize)) return f.result();
        // The reserved words are looked at only after the full block has been found readable. One
        // word equal to 0xCDCD is enough to log the warning, and the call still goes on.
        if (std::any_of(std::begin(s->wReserved5), std::end(s->wReserved5), [](WORD v) { return v == 0xCDCD; }))
            logText(0, "---NYX_SetTimingStruct warning! Set struct to zero!!\r\n"
                       "       Please do a memset(&strTiming.wSize, 0, sizeof(strTiming));\r\n");
    }
    // every field below the signals is read: a shorter block is refused
    if (size < kShortTimingEnd || size > kTimingSize) return refuseBare(name, NYX_ERROR_SDK_STRUCTSIZE);
    if (!f.input(s, size)) return f.result();
    NYX_Camera& cam = f.camera();
    NYX_Timing& cached = cam.strTiming;
    const bool powerDown = cam.strSensor.strDescription.wPowerDownModeDESC == 1;

    NYX_ErrorCode r;
    if (stops(r = NYX_SetTriggerMode(ph, s->wTriggerMode))) return r;
    if (powerDown) {
        if (stops(r = NYX_SetPowerDownMode(ph, s->wPowerDownMode))) return r;
        if (stops(r = NYX_SetUserPowerDownTime(ph, s->dwPowerDownTime))) return r;
    }
    // Reached only when no setter above has stopped the call. The two power-down values are stored
    // even when the camera lacks the mode and their setters were skipped.
    cached.wTriggerMode = s->wTriggerMode;
    cached.wPowerDownMode = s->wPowerDownMode;
    cached.dwPowerDownTime = s->dwPowerDownTime;

    // The second exposure entry decides the form. Exposures {10, 20, 0, ...} send all 16 entries;
    // {10, 0, ...} sends only the pair in entry 0.
    if (s->dwExposureTable[1] != 0) {
        r = NYX_SetDelayExposureTimeTable(ph, s->dwDelayTable, s->dwExposureTable, s->wTimeBaseDelay,
                                          s->wTimeBaseExposure, 16);
        if (stops(r)) return r;
    } else {
        r = NYX_SetDelayExposureTime(ph, s->dwDelayTable[0], s->dwExposureTable[0], s->wTimeBaseDelay,
                                     s->wTimeBaseExposure);
        if (r != NYX_NOERROR) return r;
    }

    if (hasModulation(cam)) {
        r = NYX_SetModulationMode(ph, s->wModulationMode, s->dwPeriodicalTime, s->wTimebasePeriodical,
                                  s->dwNumberOfExposures, s->dwMonitorOffset);
        if (stops(r)) return r;
    }
    if (size < kTimingSize) return NYX_NOERROR;

    // The frame rate is sent only on request through wTimingControlMode. Status, rate and exposure
    // go by address, so the callee can write adjusted values into the caller's block.
    if (s->wTimingControlMode == 1) {
        r = NYX_SetFrameRate(ph, &s->wFrameRateStatus, s->wFrameRateMode, &s->dwFrameRate, &s->dwFrameRateExposure);
        if (stops(r)) return r;
    }
    if (caps(cam) & NYX_CAPS_HW_IO_SIGNALS) {
        // Unlike the getter, this does not fetch the signal descriptor itself, so the caller has
        // to do that first. The timing, modulation and frame rate steps have already run when this
        // refusal is returned.
        if (cam.strSensor.strSignalDesc.wNumOfSignals == 0) {
            logText(NYX_ERROR_SDK_WRONGVALUE,
                    "---NYX_SetTimingStruct wNumOfSignals not initialized. Get signal descriptor, first!\r\n");
            return NYX_ERROR_SDK_WRONGVALUE;
        }
        for (WORD i = 0; i < usableSignals(cam); ++i) {
            if ((r = NYX_SetHWIOSignal(ph, i, &s->strSignal[i])) != NYX_NOERROR) return r;
        }
    }
    return NYX_NOERROR;
}

}  // namespace

// The lambda captures the parameters by reference, so it is valid only while this call is running.
extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetTimingStruct(HANDLE ph, NYX_Timing* strTiming) {
    return guarded([&] { return getTimingStruct(ph, strTiming); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_SetTimingStruct(HANDLE ph, NYX_Timing* strTiming) {
    return guarded([&] { return setTimingStruct(ph, strTiming); });
}
