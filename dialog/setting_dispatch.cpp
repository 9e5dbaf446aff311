// Every edited setting passes through OnSettingChanged: the Accept button
// shows, the other pages hear of it, and (unless the caller only wants to be
// told) the changed item of the group is written to the camera at once, each
// group's write at its page's place in the order.
#include "options_dlg.h"

#include "dlg_log.h"
#include "option_page.h"

#include "vq4_cam.h"

#include <cstdio>

namespace nyx::dlg {
namespace {

// Tested in dwGeneralCapsDESC1 before the CDI mode is written.
constexpr DWORD kCapsCdi = 0x10000;

}  // namespace

// Passes the result through unchanged, so a write can be wrapped in it directly within a return
// statement.
NYX_ErrorCode CVQ4OptionsDlg::logged(const char* call, NYX_ErrorCode result) const {
    // the protocol stays as it is (the caller still hears of the change); the refusal is logged
    if (result != 0) {
        char line[160];
        std::snprintf(line, sizeof line, "%s refused by the camera: 0x%08X", call, static_cast<unsigned>(result));
        logLine(line);
    }
    return result;
}

void CVQ4OptionsDlg::OnSettingChanged(WORD group, DWORD item, bool pending) {
    // In notify-only mode the Write calls are skipped, while the Accept button and the other pages
    // behave as usual.
    const bool write = !(setup_.flags & kFlagNotifyOnly);
    const int g = group, i = static_cast<int>(item);
    // Only the first pending change shows the button and pushes the status to the pages; later
    // ones find it shown. Group 6 never brings it up.
    if (g != 6 && pending && !acceptShown()) {
        showAccept(true);
        update();
        status_ |= kStatusPending;
        PushStatusToPages();
    }
    if (auto* timing = page(PageSlot::Timing)) {
        // The Timing page hears of its own group only when the selected camera has modulation, and
        // of the other groups in any case. The empty check has to come before front().
        const bool modulation = !choice_.empty() && choice_.front().modulation;
        if (modulation || g != 1) timing->OnOtherPageChanged(g, i);
    }
    if (g == 1 && write) WriteTimingGroup(item);
    if (g == 2 && write) WriteSizeGroup(item);
    // The size page is told before the group 3 write below. After a change of the ADC operation it
    // sets the ROI to the full frame, so the settings already hold that ROI when the ADC write
    // goes out.
    if (g != 2)
        if (auto* p = page(PageSlot::SensorSize)) p->OnOtherPageChanged(g, i);
    if (g == 3) {
        if (write) WriteSensorMiscGroup(item);
    } else if (auto* p = page(PageSlot::SensorMisc)) {
        p->OnOtherPageChanged(g, i);
    }
    if (g == 4) {
        if (write) WriteMemoryGroup(item);
    } else if (auto* p = page(PageSlot::Memory)) {
        p->OnOtherPageChanged(g, i);
    }
    if (g == 5) {
        if (write) WriteRecordingGroup(item);
    } else if (auto* p = page(PageSlot::Recording)) {
        p->OnOtherPageChanged(g, i);
    }
    // Of this group only items 1 to 5 lead to a write.
    if (g == 6 && item >= 1 && item <= 5 && write) WriteCameraLinkGroup(item);
    if (g == 7 && write) WriteHwioGroup(item);
}

NYX_ErrorCode CVQ4OptionsDlg::WriteTimingGroup(DWORD item) {
    HANDLE cam = setup_.camera;
    NYX_Timing& t = copy().strTiming;
    switch (item) {
    case 1: return logged("NYX_SetTriggerMode", NYX_SetTriggerMode(cam, t.wTriggerMode));
    // Delay and exposure share one path, because the camera calls below take both together or, for
    // frame-rate cameras, rate and exposure.
    case 2:
    case 3:
        if (isFrameRateCamera(copy()) && t.wTimingControlMode != 0) {
            WORD st = 0;
            DWORD rate = t.dwFrameRate, exposure = t.dwExposureTable[0];
            // NYX_SetFrameRate is given no time base, so the exposure is first scaled to the unit
            // of base 0: 20 in base 2 becomes 20000000.
            if (t.wTimeBaseExposure == 1) exposure *= 1000u;
            else if (t.wTimeBaseExposure == 2) exposure *= 1000000u;
            // Rate and exposure are passed as local copies, so the settings keep the user's own
            // values and time base; only the status is stored back.
            const NYX_ErrorCode r = NYX_SetFrameRate(cam, &st, 1, &rate, &exposure);
            t.wFrameRateStatus = st;
            return logged("NYX_SetFrameRate", r);
        }
        // Only the first entry of the delay and exposure tables is written.
        return logged("NYX_SetDelayExposureTime",
                      NYX_SetDelayExposureTime(cam, t.dwDelayTable[0], t.dwExposureTable[0], t.wTimeBaseDelay,
                                               t.wTimeBaseExposure));
    // The exposure time goes in by address, so the call can fill in the value in the settings.
    case 4: return logged("NYX_SetFPSExposureMode", NYX_SetFPSExposureMode(cam, t.wFPSExposureMode, &t.dwFPSExposureTime));
    case 5:
    case 6:
    case 7:
    case 8:
        // One call carries all modulation values, so a change of any of the four items sends the
        // whole set.
        return logged("NYX_SetModulationMode",
                      NYX_SetModulationMode(cam, t.wModulationMode, t.dwPeriodicalTime, t.wTimebasePeriodical,
                                            t.dwNumberOfExposures, t.dwMonitorOffset));
    case 9: return logged("NYX_SetCameraSynchMode", NYX_SetCameraSynchMode(cam, t.wCameraSynchMode));
    default: return 0;
    }
}

NYX_ErrorCode CVQ4OptionsDlg::WriteSizeGroup(DWORD item) {
    HANDLE cam = setup_.camera;
    const NYX_Sensor& s = copy().strSensor;
    switch (item) {
    case 1:
    // Either axis sends both binning values, as the camera takes them in a single call.
    case 2: return logged("NYX_SetBinning", NYX_SetBinning(cam, s.wBinHorz, s.wBinVert));
    case 3: return logged("NYX_SetSensorFormat", NYX_SetSensorFormat(cam, s.wSensorFormat));
    // Sends the camera ROI; the size page keeps it filled even when the software ROI is on.
    case 4: return logged("NYX_SetROI", NYX_SetROI(cam, s.wRoiX0, s.wRoiY0, s.wRoiX1, s.wRoiY1));
    default: return 0;
    }
}

NYX_ErrorCode CVQ4OptionsDlg::WriteSensorMiscGroup(DWORD item) {
    HANDLE cam = setup_.camera;
    const NYX_Sensor& s = copy().strSensor;
    const NYX_Description& d = s.strDescription;
    switch (item) {
    // With a single ADC there is nothing to choose: no call is made and 0 is returned as for a
    // success.
    case 1: return d.wNumADCsDESC > 1 ? logged("NYX_SetADCOperation", NYX_SetADCOperation(cam, s.wADCOperation)) : 0;
    case 2:
        return d.wDoubleImageDESC == 1 ? logged("NYX_SetDoubleImageMode", NYX_SetDoubleImageMode(cam, s.wDoubleImage))
                                       : 0;
    // One item covers two independent features, and each is written only if the camera has it.
    // With both present the returned value is that of the CDI call, while a refusal of the first
    // is in the log.
    case 3: {
        NYX_ErrorCode r = 0;
        if (d.wIRSensitivityDESC == 1) r = logged("NYX_SetIRSensitivity", NYX_SetIRSensitivity(cam, s.wIRSensitivity));
        if (d.dwGeneralCapsDESC1 & kCapsCdi) r = logged("NYX_SetCDIMode", NYX_SetCDIMode(cam, s.wCDIMode));
        return r;
    }
    case 4:
        return d.wOffsetRegulationDESC == 1 ? logged("NYX_SetOffsetMode", NYX_SetOffsetMode(cam, s.wOffsetRegulation))
                                            : 0;
    case 5: return logged("NYX_SetPixelRate", NYX_SetPixelRate(cam, s.dwPixelRate));
    case 6: return logged("NYX_SetConversionFactor", NYX_SetConversionFactor(cam, s.wConvFact));
    case 7: return logged("NYX_SetCoolingSetpointTemperature", NYX_SetCoolingSetpointTemperature(cam, s.sCoolSet));
    case 8: return logged("NYX_SetNoiseFilterMode", NYX_SetNoiseFilterMode(cam, s.wNoiseFilterMode));
    default: return 0;
    }
}

NYX_ErrorCode CVQ4OptionsDlg::WriteMemoryGroup(DWORD item) {
    NYX_Storage& st = copy().strStorage;
    switch (item) {
    case 1: return logged("NYX_SetCameraRamSegmentSize", NYX_SetCameraRamSegmentSize(setup_.camera, st.dwRamSegSize));
    case 2: return logged("NYX_SetActiveRamSegment", NYX_SetActiveRamSegment(setup_.camera, st.wActSeg));
    default: return 0;
    }
}

NYX_ErrorCode CVQ4OptionsDlg::WriteRecordingGroup(DWORD item) {
    HANDLE cam = setup_.camera;
    const NYX_Recording& r = copy().strRecording;
    switch (item) {
    case 1: return logged("NYX_SetStorageMode", NYX_SetStorageMode(cam, r.wStorageMode));
    case 2: return logged("NYX_SetRecorderSubmode", NYX_SetRecorderSubmode(cam, r.wRecSubmode));
    case 3: return logged("NYX_SetAcquireMode", NYX_SetAcquireMode(cam, r.wAcquMode));
    case 4: return logged("NYX_SetTimestampMode", NYX_SetTimestampMode(cam, r.wTimeStampMode));
    // The alignment is kept with the image settings, not with the recording settings used by the
    // other items.
    case 5: return logged("NYX_SetBitAlignment", NYX_SetBitAlignment(cam, copy().strImage.wBitAlignment));
    case 6:
        return logged("NYX_SetRecordStopEvent",
                      NYX_SetRecordStopEvent(cam, r.wRecordStopEventMode, r.dwRecordStopDelayImages));
    default: return 0;
    }
}

// The parameters are sent as one block, so it does not matter which item changed and the argument
// stays unnamed.
NYX_ErrorCode CVQ4OptionsDlg::WriteCameraLinkGroup(DWORD) {
    return logged("NYX_SetTransferParameter",
                  NYX_SetTransferParameter(setup_.camera, copy().strAPIManager.dwTransferParams, 20));
}

NYX_ErrorCode CVQ4OptionsDlg::WriteHwioGroup(DWORD item) {
    // Any of the five items rewrites all four signals, so the item itself is not needed further
    // down.
    if (item < 1 || item > 5) return 0;
    for (WORD k = 0; k < 4; ++k) {
        const NYX_ErrorCode r = logged("NYX_SetHWIOSignal", NYX_SetHWIOSignal(setup_.camera, k, &copy().strTiming.strSignal[k]));
        // Stops at the first refusal and returns it: if signal 1 is refused, signal 0 is already
        // set and signals 2 and 3 keep their former state.
        if (r != 0) return r;  // later signals of this pass are not written
    }
    return 0;
}

}  // namespace nyx::dlg
