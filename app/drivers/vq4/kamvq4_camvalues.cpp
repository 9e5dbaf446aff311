// LoadCameraValues: the settings copy filled from the camera's current
// values, each read with its own error text. A "not available" answer of
// the SDK and a "not supported" answer of the firmware are logged and then
// tolerated; some reads tolerate the latter silently.
#include "drivers/vq4/kamvq4.h"
#include "drivers/vq4/vq4_rules.h"

#include <algorithm>
#include <cstdio>

namespace {

using vq4::isFrameRateType;
using vq4::notSupported;

// Only decides whether the load may go on; the logging happens before this in check, so a
// tolerated error still leaves a trace unless the step asked for silence.
bool tolerated(NYX_ErrorCode r) { return vq4::notAvailable(r) || vq4::notSupported(r); }

}  // namespace

// Fills CamStruct only; CamStructSet is not touched here. The camera type and the sensor
// description must already be in CamStruct, since they decide which values are asked for. A value
// the camera does not offer is mostly set to a neutral 0 instead of being read. An error that is
// not tolerated ends the load at once with the SDK's code: fields read before it are new, later
// ones keep what they held.
int CKamVQ4::LoadCameraValues() {
    NYX_Camera& c = CamStruct;
    const NYX_Description& d = c.strSensor.strDescription;
    // caps and type are copied once at the start, while t, s and rec refer into CamStruct, so the
    // SDK calls below write straight into the settings copy.
    const DWORD caps = d.dwGeneralCapsDESC1;
    const WORD type = c.strGeneral.strCamType.wCameraType;
    NYX_Timing& t = c.strTiming;
    NYX_Sensor& s = c.strSensor;
    NYX_Recording& rec = c.strRecording;
    const ::SdkFunctions& f = SdkFunctions;
    HANDLE h = hCamera;

    // Logs an error with its text; true when the load goes on.
    auto check = [&](NYX_ErrorCode r, const char* step, bool silentNotSupported = false) {
        if (r == 0) return true;
        // With the silent flag, a "not supported" answer passes without a report; a "not
        // available" answer is still logged before it is tolerated.
        if (silentNotSupported && notSupported(r)) return true;
        char text[96];
        std::snprintf(text, sizeof text, "Error in Init!LoadCameraValues/%s\r\n", step);
        ReportError(static_cast<int>(r), text, 0);
        return tolerated(r);
    };
// The return in here leaves LoadCameraValues itself. The do/while(0) makes each step a single
// statement, so it can stand unbraced between an if and its else.
#define NYX_STEP(call, step, ...)                      \
    do {                                               \
        const NYX_ErrorCode r_ = (call);               \
        if (!check(r_, step, ##__VA_ARGS__)) return static_cast<int>(r_); \
    } while (0)

    NYX_STEP(f.NYX_GetTriggerMode(h, &t.wTriggerMode), "GETTRIGGERMODE");
    auto delayExposure = [&] {
        return f.NYX_GetDelayExposureTime(h, &t.dwDelayTable[0], &t.dwExposureTable[0], &t.wTimeBaseDelay,
                                          &t.wTimeBaseExposure);
    };
    auto frameRate = [&] { return f.NYX_GetFrameRate(h, &t.wFrameRateStatus, &t.dwFrameRate, &t.dwFrameRateExposure); };
    // Cameras with frame rate timing get both reads in either branch. Bit 0x10 of the health
    // status chooses wTimingControlMode and which of the two reads comes last.
    if (vq4::hasFrameRateTiming(c)) {
        if (dwHealthStatus & 0x10u) {
            NYX_STEP(delayExposure(), "GETDELAYEXPOSURETIME");
            t.wTimingControlMode = 1;
            NYX_STEP(frameRate(), "GETFRAMERATE");
        } else {
            NYX_STEP(frameRate(), "GETFRAMERATE");
            t.wTimingControlMode = 0;
            NYX_STEP(delayExposure(), "GETDELAYEXPOSURETIME");
        }
        if (isFrameRateType(type)) NYX_STEP(f.NYX_GetCameraSynchMode(h, &t.wCameraSynchMode), "GETCAMERASYNCHMODE");
    } else {
        t.wCameraSynchMode = 0;
        t.wTimingControlMode = 0;
        NYX_STEP(delayExposure(), "GETDELAYEXPOSURETIME");
    }
    t.wPowerDownMode = 0;
    t.dwPowerDownTime = 0;
    if (d.wIRSensitivityDESC) NYX_STEP(f.NYX_GetIRSensitivity(h, &s.wIRSensitivity), "GETIRSENSITIVITY");
    else s.wIRSensitivity = 0;
    if (caps & 0x10000u) NYX_STEP(f.NYX_GetCDIMode(h, &s.wCDIMode), "GETCDIMODE");
    else s.wCDIMode = 0;
    if (d.wNumADCsDESC > 1) NYX_STEP(f.NYX_GetADCOperation(h, &s.wADCOperation), "GETADCOPERATION");
    else s.wADCOperation = 0;
    if (type == 0x0100)
        NYX_STEP(f.NYX_GetFPSExposureMode(h, &t.wFPSExposureMode, &t.dwFPSExposureTime), "GETFPSEXPOSUREMODE");
    {
        // Kept out of the macro because the fallback must come before the check: after any error
        // the copy holds a binning of 1 x 1, never 0, whether the load goes on or stops.
        const NYX_ErrorCode r = f.NYX_GetBinning(h, &s.wBinHorz, &s.wBinVert);
        if (r != 0) s.wBinHorz = s.wBinVert = 1;
        if (!check(r, "GETBINNING")) return static_cast<int>(r);
    }
    NYX_STEP(f.NYX_GetConversionFactor(h, &s.wConvFact), "GETCONVERSIONFACTOR");
    if (caps & 0x2000u) NYX_STEP(f.NYX_GetFastTimingMode(h, &t.wFastTimingMode), "GETFASTTIMINGMODE");
    else t.wFastTimingMode = 0;
    if (d.wDoubleImageDESC) NYX_STEP(f.NYX_GetDoubleImageMode(h, &s.wDoubleImage), "GETDOUBLEIMAGEMODE");
    else s.wDoubleImage = 0;
    if (d.wOffsetRegulationDESC) NYX_STEP(f.NYX_GetOffsetMode(h, &s.wOffsetRegulation), "GETOFFSETMODE");
    else s.wOffsetRegulation = 0;
    if (caps & 0x1u) NYX_STEP(f.NYX_GetNoiseFilterMode(h, &s.wNoiseFilterMode), "GETNOISEFILTERMODE");
    else s.wNoiseFilterMode = 0;
    NYX_STEP(f.NYX_GetSensorFormat(h, &s.wSensorFormat), "GETSENSORFORMAT");
    NYX_STEP(f.NYX_GetROI(h, &s.wRoiX0, &s.wRoiY0, &s.wRoiX1, &s.wRoiY1), "GETROI");
    // A maximum set point of 1 counts as no cooling range. With default 0, maximum 1 and minimum 0
    // the read is skipped and sCoolSet keeps its value; with a minimum of -30 it takes place.
    if (d.sDefaultCoolSetDESC != 0 || (d.sMaxCoolSetDESC != 0 && d.sMaxCoolSetDESC != 1) || d.sMinCoolSetDESC != 0)
        NYX_STEP(f.NYX_GetCoolingSetpointTemperature(h, &s.sCoolSet), "GETCOOLINGSETPOINTTEMPERATURE");
    NYX_STEP(f.NYX_GetPixelRate(h, &s.dwPixelRate), "GETPIXELRATE");

    NYX_STEP(f.NYX_GetStorageMode(h, &rec.wStorageMode), "GETSTORAGEMODE", true);
    // The load also changes the camera here: a storage mode other than 0 is set back to 0, then
    // read again so that the copy holds what the camera really uses.
    if (rec.wStorageMode != 0) {
        NYX_STEP(f.NYX_SetStorageMode(h, 0), "SETSTORAGEMODE", true);
        NYX_STEP(f.NYX_GetStorageMode(h, &rec.wStorageMode), "GETSTORAGEMODE 2nd");
    }
    NYX_STEP(f.NYX_GetRecorderSubmode(h, &rec.wRecSubmode), "GETRECORDERSUBMODE", true);
    // The extended call needs both the capability bit and a loaded function pointer, as the
    // pointer may be null; otherwise the plain call reads the mode alone, without the number of
    // images.
    if ((caps & 0x200000u) && f.NYX_GetAcquireModeEx) {
        NYX_STEP(f.NYX_GetAcquireModeEx(h, &rec.wAcquMode, &rec.dwAcquModeExNumberImages, rec.dwAcquModeExReserved),
                 "GETACQUIREMODE", true);
    } else {
        NYX_STEP(f.NYX_GetAcquireMode(h, &rec.wAcquMode), "GETACQUIREMODE", true);
    }
    NYX_STEP(f.NYX_GetTimestampMode(h, &rec.wTimeStampMode), "GETTIMESTAMPMODE");
    // Overrides the value just read for these cameras. With mode 0, CaptureTimeFromStamp looks for
    // no stamp in their images.
    if ((caps & 0x100u) || type == 0x0200 || type == 0x0800 || type == 0x0820 || type == 0x0830 || type == 0x0840)
        rec.wTimeStampMode = 0;
    NYX_STEP(f.NYX_GetActiveRamSegment(h, &c.strStorage.wActSeg), "GETACTIVERAMSEGMENT", true);
    NYX_STEP(f.NYX_GetCameraRamSegmentSize(h, c.strStorage.dwRamSegSize), "GETCAMERARAMSEGMENTSIZE", true);
    if (caps & 0x20u) {
        NYX_STEP(f.NYX_GetRecordStopEvent(h, &rec.wRecordStopEventMode, &rec.dwRecordStopDelayImages),
                 "GETRECORDSTOPEVENT");
    } else {
        rec.wRecordStopEventMode = 0;
        rec.dwRecordStopDelayImages = 0;
    }
    if (vq4::hasModulation(c)) {
        const NYX_ErrorCode r = f.NYX_GetModulationMode(h, &t.wModulationMode, &t.dwPeriodicalTime,
                                                        &t.wTimebasePeriodical, &t.dwNumberOfExposures,
                                                        &t.dwMonitorOffset);
        // Stands before the check of r, so the limits are calculated whenever the copy says mode
        // 1, even if the load then stops.
        if (t.wModulationMode == 1) {
            CalcExposureLimits();
            CalcFrameLimits();
        }
        if (!check(r, "GETMODULATIONMODE")) return static_cast<int>(r);
    }
    if (caps & 0x40000000u) {
        WORD count = 0;
        f.NYX_GetHWIOSignalCount(h, &count);
        // Without this limit a larger count would make the loop write past the end of strSignal.
        count = std::min<WORD>(count, NYX_MAX_SIGNALS);  // the record holds 20 signals
        for (WORD n = 0; n < count; ++n) {
            // The size is filled in before the call, so that the SDK can tell which layout of the
            // structure it is given. A signal that cannot be read does not stop the load.
            t.strSignal[n].wSize = sizeof(NYX_Signal);
            f.NYX_GetHWIOSignal(h, n, &t.strSignal[n]);
        }
    }
    if (isFrameRateType(type) && iHdSdiKind == 1) {
        // Read into locals, so a failed call leaves wHdSdiFormat as it was. GetImageFromCam plays
        // a read image on the HD-SDI output only if this format is not 0.
        WORD iface = 1, format = 0, reserved1 = 0, reserved2 = 0;
        if (f.NYX_GetInterfaceOutputFormat(h, &iface, &format, &reserved1, &reserved2) == 0) wHdSdiFormat = format;
    }
#undef NYX_STEP
    return 0;
}
