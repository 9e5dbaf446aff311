// CKamVQ4: the camera base's twelve-value setting sets on a VQ4 camera:
// write them to the camera (setcoc), read them back (getsettings), correct
// them to the camera's limits (testcoc) and place them in the settings copy
// and the open dialog (setdialogcam).
#include "drivers/vq4/kamvq4.h"

#include "drivers/vq4/camera_hold.h"
#include "drivers/vq4/vq4_rules.h"
#include "drivers/vq4/vq4_setrules.h"
#include "os/hwnd.h"
#include "services/logfile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

constexpr DWORD kSettingsMutexWaitMs = 800;
// As an int this is -1; setcoc returns it when the camera mutex could not be held.
constexpr int kMutexTimeout = static_cast<int>(0xFFFFFFFFu);
// "Function call with wrong parameter." in the program's own device.
constexpr int kWrongParameter = static_cast<int>(0xA0104001u);
constexpr NYX_ErrorCode kOptionNotAvailable = 0x800A3004u;

// Errors that getsettings and setcoc report without stopping: the camera lacks the function, so
// the earlier value stays in force.
bool forgiven(NYX_ErrorCode r) { return vq4::notAvailable(r) || vq4::notSupported(r); }

bool isSettingType(WORD type, std::initializer_list<WORD> types) {
    return std::find(types.begin(), types.end(), type) != types.end();
}

// The output must have room for kTimingSize characters. Longer text is cut and still terminated,
// and a null text becomes an empty one.
void copyText(char* out, const char* text) {
    std::snprintf(out, CamSettingSet::kTimingSize, "%s", text ? text : "");
}

}  // namespace

// The camera is asked item by item, and the answers gather in stReqSettings. The caller's
// variables are filled at the very end, so an error return leaves them as they were, while
// stReqSettings may already hold some of the new values.
int CKamVQ4::getsettings(int* mode, int* trigger, int* roiX1, int* roiX2, int* roiY1, int* roiY2, int* binHorz,
                         int* binVert, char* timing, int* gain, int* value11, int* value12) {
    if (!mode || !trigger) return kWrongParameter;
    auto give = [&](const CamSettingSet& s) {
        s.CopyTo(mode, trigger, roiX1, roiX2, roiY1, roiY2, binHorz, binVert, timing, gain, value11, value12);
    };
    // The set of the last run, without asking the camera.
    if (*mode == -1 && *trigger == -1) {
        give(stCamSettings);
        return 0;
    }

    const ::SdkFunctions& f = SdkFunctions;
    const NYX_Description& d = CamStruct.strSensor.strDescription;
    const WORD type = vq4::cameraType(CamStruct);
    // This is a reference to the member, not a fresh set. A value whose read fails with a forgiven
    // error therefore keeps what the previous read or setcoc left in it.
    CamSettingSet& cur = stReqSettings;
    auto fail = [&](NYX_ErrorCode r, const char* text) {
        ReportError(static_cast<int>(r), text, 0);
        return static_cast<int>(r);
    };

    // The mode word starts at 2 and gains one bit for each option found on; setcoc takes most of
    // the same bits apart again. A camera with ADC operation 2 and its noise filter on, and
    // nothing else, gives 2 + 0x10 + 0x80 = 0x92.
    int word = 2;
    WORD w = 0;
    NYX_ErrorCode r = 0;
    if (d.wNumADCsDESC > 1) {
        r = f.NYX_GetADCOperation(hCamera, &w);
        // An option the camera says is not available counts as off; any other error ends the read.
        if (r != 0 && r != kOptionNotAvailable) return fail(r, "Error in getsettings/GETADCOPERATION!\r\n");
        if (r == 0 && w == 2) word |= 0x10;
    }
    if (d.wOffsetRegulationDESC == 1) {
        r = f.NYX_GetOffsetMode(hCamera, &w);
        if (r != 0 && r != kOptionNotAvailable) return fail(r, "Error in getsettings/GETOFFSETMODE!\r\n");
        if (r == 0 && w == 1) word |= 0x20;
    }
    if (d.wIRSensitivityDESC == 1) {
        r = f.NYX_GetIRSensitivity(hCamera, &w);
        if (r != 0 && r != kOptionNotAvailable) return fail(r, "Error in getsettings/GETIRSENSITIVITY!\r\n");
        if (r == 0 && w == 1) word |= 0x40;
    }
    if (d.dwGeneralCapsDESC1 & NYX_CAPS_NOISE_FILTER) {
        r = f.NYX_GetNoiseFilterMode(hCamera, &w);
        if (r != 0 && r != kOptionNotAvailable) return fail(r, "Error in getsettings/GETNOISEFILTERMODE!\r\n");
        // Both 1 and 257 count as on. The word does not keep the difference, so setcoc writes 1
        // for either.
        if (r == 0 && (w == 1 || w == 257)) word |= 0x80;
    }
    if (d.wDoubleImageDESC) {
        r = f.NYX_GetDoubleImageMode(hCamera, &w);
        if (r != 0) return fail(r, "Error in getsettings/GETDOUBLEIMAGEMODE!\r\n");
        // Bit 0x4000 says that the camera has the double image mode, 0x8000 that it is switched
        // on. setcoc looks at 0x8000 alone.
        word |= 0x4000;
        if (w == 1) word |= 0x8000;
    }
    if (vq4::isFrameRateType(type)) {
        r = f.NYX_GetCameraSynchMode(hCamera, &w);
        if (r != 0 && r != kOptionNotAvailable) return fail(r, "Error in getsettings/GETCAMERASYNCHMODE!\r\n");
        // At most one of the two synch bits is set; synch mode 0 leaves both clear.
        if (r == 0 && w == 1) word |= 0x1000;
        if (r == 0 && w == 2) word |= 0x2000;
    }

    DWORD rate = 0;
    r = f.NYX_GetPixelRate(hCamera, &rate);
    if (r != 0) {
        ReportError(static_cast<int>(r), "Error in Init!getsettings/GETPIXELRATE\r\n", 0);
        if (!forgiven(r)) return static_cast<int>(r);
    } else {
        cur.iValue11 = static_cast<int>(rate);
    }
    WORD factor = 0;
    r = f.NYX_GetConversionFactor(hCamera, &factor);
    if (r != 0) {
        ReportError(static_cast<int>(r), "Error in Init!getsettings/GETCONVERSIONFACTOR\r\n", 0);
        if (!forgiven(r)) return static_cast<int>(r);
    } else {
        cur.iGain = factor;
    }

    WORD trig = 0;
    r = f.NYX_GetTriggerMode(hCamera, &trig);
    if (r != 0) return fail(r, "Error in getsettings/GETTRIGGERMODE!\r\n");
    WORD x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    r = f.NYX_GetROI(hCamera, &x0, &y0, &x1, &y1);
    if (r != 0) return fail(r, "Error in getsettings/GETROI!\r\n");
    cur.iTrigger = trig;
    cur.iRoiX1 = x0;
    cur.iRoiX2 = x1;
    cur.iRoiY1 = y0;
    cur.iRoiY2 = y1;
    WORD bh = 0, bv = 0;
    r = f.NYX_GetBinning(hCamera, &bh, &bv);
    if (r != 0) {
        ReportError(static_cast<int>(r), "Error in Init!getsettings/GETBINNING\r\n", 0);
        if (!forgiven(r)) return static_cast<int>(r);
    } else {
        cur.iBinHorz = bh;
        cur.iBinVert = bv;
    }

    // The timing text.
    std::string text;
    // The timing text has three forms, tried in turn; an empty text passes on to the next. This
    // first one applies only when the camera reports its FPS exposure mode as 1.
    if (type == 0x0100) {
        WORD fpsMode = 0;
        DWORD fpsTime = 0;
        r = f.NYX_GetFPSExposureMode(hCamera, &fpsMode, &fpsTime);
        if (r != 0) {
            ReportError(static_cast<int>(r), "Error in Init!getsettings/GETFPSEXPOSUREMODE\r\n", 0);
            if (!forgiven(r)) return static_cast<int>(r);
        } else if (fpsMode == 1) {
            text = vq4::formatFpsExposure(fpsTime / 1000000.0);
        }
    }
    // The control mode comes from the settings copy, where placeSetInCopy stores it, and not from
    // the camera. The scaling undoes that of setcoc: a rate of 25000 becomes 25 and an exposure of
    // 10000000 becomes 10.
    if (text.empty() && vq4::takesFrameRateText(type) && CamStruct.strTiming.wTimingControlMode == 1) {
        WORD status = 0;
        DWORD fr = 0, exposure = 0;
        r = f.NYX_GetFrameRate(hCamera, &status, &fr, &exposure);
        if (r != 0) return fail(r, "Error in getsettings/GETFRAMERATE!\r\n");
        text = vq4::formatFrameRate(fr / 1000.0, exposure / 1000000.0);
        if (CamStruct.strTiming.wCameraSynchMode == 2) word |= 0x100;
    }
    // The fallback for every camera whose text is still empty. Delay and exposure each come with
    // their own time base, so each is converted to milliseconds separately.
    if (text.empty()) {
        DWORD delay = 0, exposure = 0;
        WORD delayBase = 0, exposureBase = 0;
        r = f.NYX_GetDelayExposureTime(hCamera, &delay, &exposure, &delayBase, &exposureBase);
        if (r != 0) return fail(r, "Error in getsettings/GETDELAYEXPOSURETIME!\r\n");
        text = vq4::formatDelayExposure(vq4::msFromTime(delay, delayBase), vq4::msFromTime(exposure, exposureBase));
    }
    // The word is stored only now because the frame rate branch above can still add 0x100.
    cur.iMode = word;
    copyText(cur.szTiming, text.c_str());
    // No camera value stands behind this one: after a read from the camera it is 0, whatever
    // setcoc was given before.
    cur.iValue12 = 0;
    give(cur);
    return 0;
}

// Only the region and the binning are checked, and they are corrected in place; the remaining
// arguments are ignored. The limits come from the description and sensor format in CamStruct, so
// the camera is not asked.
int CKamVQ4::testcoc(int* mode, int* trigger, int* roiX1, int* roiX2, int* roiY1, int* roiY2, int* binHorz,
                     int* binVert, char* timing, int timingSize, int* gain, int* value11, int* value12) {
    (void)mode, (void)trigger, (void)timing, (void)timingSize, (void)gain, (void)value11, (void)value12;
    if (!roiX1 || !roiX2 || !roiY1 || !roiY2 || !binHorz || !binVert) return kWrongParameter;
    const NYX_Sensor& s = CamStruct.strSensor;
    const NYX_Description& d = s.strDescription;
    vq4::RoiLimits l;
    l.hs = d.wRoiHorzStepDESC;
    l.vs = d.wRoiVertStepDESC;
    l.width = d.wMaxWidthStdDESC;
    l.height = d.wMaxHeightStdDESC;
    // The sensor limits follow the sensor format while the plain limits keep the standard size.
    // With a standard width of 2000 and an extended one of 2100, a format other than 0 gives 2000
    // and 2100.
    l.widthSensor = s.wSensorFormat != 0 ? d.wMaxWidthExtDESC : d.wMaxWidthStdDESC;
    l.heightSensor = s.wSensorFormat != 0 ? d.wMaxHeightExtDESC : d.wMaxHeightStdDESC;
    l.maxBinH = d.wMaxBinHorzDESC;
    l.maxBinV = d.wMaxBinVertDESC;
    l.cameraType = vq4::cameraType(CamStruct);
    l.sym = vq4::testcocSymmetry(d.dwGeneralCapsDESC1, l.cameraType, CamStruct.strAPIManager.wAPIFlags & 1u);
    vq4::RoiRect roi{*roiX1, *roiX2, *roiY1, *roiY2};
    // The region and binning are changed by this call, and the region is copied back whatever the
    // result is, so callers must expect new values even with a result other than 0.
    const int result = vq4::testcocRoi(roi, *binHorz, *binVert, l);
    *roiX1 = roi.x0;
    *roiX2 = roi.x1;
    *roiY1 = roi.y0;
    *roiY2 = roi.y1;
    return result;
}

int CKamVQ4::setcoc(int mode, int trigger, int roiX1, int roiX2, int roiY1, int roiY2, int binHorz, int binVert,
                    const char* timing, int gain, int value11, int value12) {
    // The timing text is read before anything reaches the camera: a text
    // that cannot be read changes nothing.
    const WORD type = vq4::cameraType(CamStruct);
    // The write runs in a fixed order: options, binning, region and timing go straight to the
    // camera, then its memory is adapted, and at last the copy is filled and sent by
    // SetValues2Cam. An error stops it midway with the earlier writes in place. stReqSettings
    // takes the new set only after everything has succeeded.
    vq4::TimingText t;
    if (!vq4::parseTimingText(timing, vq4::takesFrameRateText(type), t)) {
        ReportError(kWrongParameter, "Error in setcoc/timing text!\r\n", 0);
        return kWrongParameter;
    }

    GetDialogCam();
    // From here to the release below, the direct writes to the camera run under the mutex.
    CameraHold hold(*mxMutex, kSettingsMutexWaitMs);
    if (!hold.held()) return kMutexTimeout;

    const ::SdkFunctions& f = SdkFunctions;
    const NYX_Sensor& s = CamStruct.strSensor;
    const NYX_Description& d = s.strDescription;
    auto fail = [&](NYX_ErrorCode r, const char* text) {
        ReportError(static_cast<int>(r), text, 0);
        return static_cast<int>(r);
    };

    // The pixel rate the camera takes; the copy and the current set keep the
    // same, so that a later write of the sensor sheet does not send a rate
    // the camera does not have.
    value11 = static_cast<int>(vq4::choosePixelRate(static_cast<DWORD>(value11), d.dwPixelRateDESC));

    WORD recording = 0;
    NYX_ErrorCode r = f.NYX_GetRecordingState(hCamera, &recording);
    if (r != 0) return fail(r, "Error in setcoc/GETRECORDINGSTATE!\r\n");
    if (recording && !bRunning && bRecordingUnconfirmed) {
        // A recording of an earlier run whose stop did not reach the camera:
        // no run waits for it, and the camera would refuse to be armed.
        if (const int e = endLeftRecording("before its settings"); e != 0) return e;
        // The state is read again because it decides below which settings may be written and
        // whether the time-outs are lengthened.
        r = f.NYX_GetRecordingState(hCamera, &recording);
        if (r != 0) return fail(r, "Error in setcoc/GETRECORDINGSTATE!\r\n");
    }

    // During a recording the options, pixel rate, trigger, binning and region are left out of the
    // direct writes, and only the timing is sent.
    if (!recording) {
        // Each option is written only if the description offers it, as the left side of && keeps
        // the call from being made. ADC operation is 1 or 2, where the other options take 0 or 1.
        if (d.wNumADCsDESC > 1 && (r = f.NYX_SetADCOperation(hCamera, (mode & 0x10) ? 2 : 1)) != 0)
            return fail(r, "Error in setcoc/SETADCOPERATION!\r\n");
        if (d.wOffsetRegulationDESC == 1 && (r = f.NYX_SetOffsetMode(hCamera, (mode & 0x20) ? 1 : 0)) != 0)
            return fail(r, "Error in setcoc/SETOFFSETMODE!\r\n");
        if (d.wIRSensitivityDESC == 1 && (r = f.NYX_SetIRSensitivity(hCamera, (mode & 0x40) ? 1 : 0)) != 0)
            return fail(r, "Error in setcoc/SETIRSENSITIVITY!\r\n");
        if ((d.dwGeneralCapsDESC1 & NYX_CAPS_NOISE_FILTER) &&
            (r = f.NYX_SetNoiseFilterMode(hCamera, (mode & 0x80) ? 1 : 0)) != 0)
            return fail(r, "Error in setcoc/SETNOISEFILTERMODE!\r\n");
        if (d.wDoubleImageDESC && (r = f.NYX_SetDoubleImageMode(hCamera, (mode & 0x8000) ? 1 : 0)) != 0)
            return fail(r, "Error in setcoc/SETDOUBLEIMAGEMODE!\r\n");
        if (vq4::isFrameRateType(type)) {
            // If both synch bits are set, 0x2000 wins and mode 2 is sent.
            const WORD sync = (mode & 0x2000) ? 2 : (mode & 0x1000) ? 1 : 0;
            r = f.NYX_SetCameraSynchMode(hCamera, sync);
            if (r != 0 && r != kOptionNotAvailable) return fail(r, "Error in setcoc/SETCAMERASYNCHMODE!\r\n");
        }
        r = f.NYX_SetPixelRate(hCamera, static_cast<DWORD>(value11));
        if (r != 0) return fail(r, "Error in setcoc/SETPIXELRATE!\r\n");
        if ((r = f.NYX_SetTriggerMode(hCamera, static_cast<WORD>(trigger))) != 0)
            return fail(r, "Error in setcoc/SETTRIGGERMODE!\r\n");

        // The binning goes first: the camera checks a region against the
        // binning it has when the region arrives, so a region sent before a
        // new binning would be refused whenever the binning drops and the
        // region grows (a settings file taken from this very camera).
        r = f.NYX_SetBinning(hCamera, static_cast<WORD>(binHorz), static_cast<WORD>(binVert));
        // After a forgiven error the camera still has its old binning. This flag makes the region
        // below use the copy's binning in place of the one asked for.
        const bool binned = r == 0;
        if (r != 0) {
            ReportError(static_cast<int>(r), "Error in Init!setcoc/SETBINNING\r\n", 0);
            if (!forgiven(r)) return static_cast<int>(r);
        }
        int hs = d.wRoiHorzStepDESC, vs = d.wRoiVertStepDESC;
        // With both steps 0 no region is sent at all. With just one of them 0, that one is taken
        // as 1 and the region is still written.
        if (hs != 0 || vs != 0) {
            if (hs == 0 || vs == 0) {
                g_LogFile.WriteText("setcoc: the camera describes a ROI step of 0; taken as 1.\r\n");
                hs = std::max(hs, 1);
                vs = std::max(vs, 1);
            }
            const bool ext = s.wSensorFormat != 0;
            const vq4::Symmetry sym =
                vq4::setcocSymmetry(d.dwGeneralCapsDESC1, type, s.wADCOperation, CamStruct.strAPIManager.wAPIFlags & 1u);
            // mirrored about the middle of the sensor in the binning now in force
            const int hbin = binned ? binHorz : s.wBinHorz, vbin = binned ? binVert : s.wBinVert;
            const vq4::RoiRect roi =
                vq4::setcocRoi({roiX1, roiX2, roiY1, roiY2}, hs, vs, ext ? d.wMaxWidthExtDESC : d.wMaxWidthStdDESC,
                               ext ? d.wMaxHeightExtDESC : d.wMaxHeightStdDESC, hbin, vbin, sym);
            // The order changes here: the rectangle and this class list both x values first, the
            // SDK wants the start corner and then the end corner.
            r = f.NYX_SetROI(hCamera, static_cast<WORD>(roi.x0), static_cast<WORD>(roi.y0), static_cast<WORD>(roi.x1),
                             static_cast<WORD>(roi.y1));
            if (r != 0) return fail(r, "Error in setcoc/SETROI!\r\n");
        }
    }

    // The timing; during a recording framed by longer interface time-outs,
    // which go back to the short ones whichever way the write ends.
    struct Timeouts {
        const ::SdkFunctions& f;
        HANDLE camera;
        bool set = false;
        // The flag is cleared before the call, so the short time-outs are sent once even if the
        // call fails. The destructor covers early returns but drops the error; the call after the
        // timing write is there to see it.
        NYX_ErrorCode restore() {
            if (!set) return 0;
            set = false;
            DWORD normal[3] = {200, 3000, 10};
            return f.NYX_SetTimeouts(camera, normal, sizeof normal);
        }
        ~Timeouts() { restore(); }
    } timeouts{f, hCamera};
    if (recording) {
        DWORD longer[3] = {1000, 3000, 10};
        // Set before the call, so that the short time-outs are sent back even when setting the
        // longer ones reports an error.
        timeouts.set = true;
        if ((r = f.NYX_SetTimeouts(hCamera, longer, sizeof longer)) != 0)
            return fail(r, "Error in setcoc/SETTIMEOUTS!\r\n");
    }
    if (t.frameRate) {
        WORD status = 0;
        // The SDK takes whole numbers, so the text's values are scaled and the rest is cut off: a
        // rate of 25.5 is sent as 25500 and an exposure of 10 as 10000000.
        DWORD rate = vq4::truncatedDword(t.first * 1000.0);
        DWORD exposure = vq4::truncatedDword(t.exposure * 1000000.0);
        r = f.NYX_SetFrameRate(hCamera, &status, 1, &rate, &exposure);
    } else {
        const vq4::TimeInBase delay = vq4::timeFromMs(t.first);
        const vq4::TimeInBase exposure = vq4::timeFromMs(t.exposure);
        r = f.NYX_SetDelayExposureTime(hCamera, delay.value, exposure.value, delay.base, exposure.base);
    }
    // One check serves both branches, so a refused frame rate is reported with this text too.
    if (r != 0) return fail(r, "Error in setcoc/SETDELAYEXPOSURETIME!\r\n");
    if ((r = timeouts.restore()) != 0) return fail(r, "Error in setcoc/SETTIMEOUTS!\r\n");
    // The memory, the copy and SetValues2Cam below are handled without this hold.
    hold.release();

    // The camera memory follows the new settings.
    const WORD appliedType = vq4::cameraType(CamStructSet);
    // Two types are compared here: CamStructSet decides whether the camera takes this branch,
    // CamStruct what happens in it. The first five listed types get their segments from
    // SetupSegments; the others only have the segment sizes in the copy set to 0. The remaining
    // cameras go to AdaptCameraMemory.
    if ((vq4::caps(CamStructSet) & NYX_CAPS_NO_RECORDER) ||
        isSettingType(appliedType, {0x0200, 0x0830, 0x0800, 0x0840, 0x0820, 0x1200, 0x1210, 0x1220, 0x1300, 0x1310})) {
        if (isSettingType(type, {0x0200, 0x0830, 0x0800, 0x0840, 0x0820})) {
            SetupSegments();
        } else {
            std::fill(std::begin(CamStruct.strStorage.dwRamSegSize), std::end(CamStruct.strStorage.dwRamSegSize), 0u);
        }
    } else {
        AdaptCameraMemory();
    }

    // The conversion factor has no write of its own above: the writer sends
    // it with the settings copy. One the description does not offer keeps
    // the camera's own.
    const bool offered =
        gain > 0 && std::find(std::begin(d.wConvFactDESC), std::end(d.wConvFactDESC), static_cast<WORD>(gain)) !=
                        std::end(d.wConvFactDESC);
    // A gain of 0 or less does not count as offered, even if the description's table holds a 0. A
    // gain of 0 thus means that the factor in the copy stays.
    if (!offered) gain = s.wConvFact;
    placeSetInCopy(mode, trigger, roiX1, roiX2, roiY1, roiY2, binHorz, binVert, timing, gain, value11);
    if (!recording) ChangeField.MarkChanged(3, 6);
    // The copy must be filled before this call, since the conversion factor reaches the camera
    // only from there. If it fails, the copy already holds the new set while stReqSettings does
    // not.
    if (const int a = SetValues2Cam(0, 0); a != 0) {
        ReportError(a, "Error in setcoc/SetValues2Cam!\r\n", 0);
        return a;
    }
    GetNLDoubleShutter();
    CamSettingSet& cur = stReqSettings;
    // Pixel rate and gain are stored as chosen above and can differ from the arguments. The region
    // is stored as passed in, before setcocRoi worked on it; the next getsettings replaces it with
    // the camera's own.
    cur.Assign(mode, trigger, roiX1, roiX2, roiY1, roiY2, binHorz, binVert, timing, gain, value11, value12);
    return 0;
}

// This call does not itself write settings to the camera: it changes the copy and, if open, the
// dialog. The trigger mode is the one in stReqSettings.
int CKamVQ4::setdialogcam(int mode, int roiX1, int roiX2, int roiY1, int roiY2, int binHorz, int binVert,
                          const char* timing, int gain, int value11) {
    return placeSetInCopy(mode, stReqSettings.iTrigger, roiX1, roiX2, roiY1, roiY2, binHorz, binVert, timing, gain,
                          value11);
}

// setdialogcam with the trigger mode, which the camera base's signature does
// not carry: setcoc passes its own, the frame's call the current set's.
int CKamVQ4::placeSetInCopy(int mode, int trigger, int roiX1, int roiX2, int roiY1, int roiY2, int binHorz,
                            int binVert, const char* timing, int gain, int value11) {
    // The text is read before the first assignment, so one that cannot be read leaves the copy and
    // the dialog as they were.
    vq4::TimingText t;
    if (!vq4::parseTimingText(timing, vq4::takesFrameRateText(vq4::cameraType(CamStruct)), t)) {
        ReportError(kWrongParameter, "Error in setdialogcam/timing text!\r\n", 0);
        return kWrongParameter;
    }
    NYX_Sensor& s = CamStruct.strSensor;
    NYX_Timing& tm = CamStruct.strTiming;
    // Only three bits of the mode word are stored in the copy here; noise filter, double image and
    // synch mode are not taken over.
    s.wADCOperation = (mode & 0x10) ? 2 : 1;
    s.wOffsetRegulation = (mode & 0x20) ? 1 : 0;
    s.wIRSensitivity = (mode & 0x40) ? 1 : 0;
    s.dwPixelRate = static_cast<DWORD>(value11);
    s.wConvFact = static_cast<WORD>(gain);
    tm.wTriggerMode = static_cast<WORD>(trigger);
    s.wBinHorz = static_cast<WORD>(binHorz);
    s.wBinVert = static_cast<WORD>(binVert);
    // The numbering shifts by one: arguments ending in 1 are the start and those ending in 2 the
    // end, while the copy uses 0 and 1. So roiX2 goes to wRoiX1.
    s.wRoiX0 = static_cast<WORD>(roiX1);
    s.wRoiY0 = static_cast<WORD>(roiY1);
    s.wRoiX1 = static_cast<WORD>(roiX2);
    s.wRoiY1 = static_cast<WORD>(roiY2);
    NYX_APIManagement& api = CamStruct.strAPIManager;
    // With this flag set the soft region is kept equal to the sensor region. The same bit enters
    // the symmetry rules in testcoc and setcoc.
    if (api.wAPIFlags & 1u) {
        api.wSoftRoiX0 = static_cast<WORD>(roiX1);
        api.wSoftRoiY0 = static_cast<WORD>(roiY1);
        api.wSoftRoiX1 = static_cast<WORD>(roiX2);
        api.wSoftRoiY1 = static_cast<WORD>(roiY2);
    }
    if (t.frameRate) {
        // getsettings reads this field to decide whether to ask for a frame rate, so it must match
        // the kind of text stored here.
        tm.wTimingControlMode = 1;
        tm.dwFrameRate = vq4::truncatedDword(t.first * 1000.0);
        tm.dwFrameRateExposure = vq4::truncatedDword(t.exposure * 1000000.0);
    } else {
        tm.wTimingControlMode = 0;
        const vq4::TimeInBase delay = vq4::timeFromMs(t.first);
        const vq4::TimeInBase exposure = vq4::timeFromMs(t.exposure);
        // Only the first entry of each table is written. Value and base belong together, because
        // the number means nothing without the unit it was converted to.
        tm.dwDelayTable[0] = delay.value;
        tm.dwExposureTable[0] = exposure.value;
        tm.wTimeBaseDelay = delay.base;
        tm.wTimeBaseExposure = exposure.base;
    }
    // The dialog comes last, after the copy is complete. If it refuses the set, the error is
    // returned but the copy keeps the new values. Waiting window messages are pumped before the
    // result is looked at.
    if (bDialogOpen && DialogHandle) {
        const NYX_ErrorCode r = SdkFunctions.NYX_SetDialogCam(DialogHandle, &CamStruct);
        std::this_thread::yield();
        PumpMessages(hWndMain);
        if (r != 0) {
            ReportError(static_cast<int>(r), "Error in setdialogcam/SETDIALOGCAM!\r\n", 0);
            return static_cast<int>(r);
        }
    }
    return 0;
}
