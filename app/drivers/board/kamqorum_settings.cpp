// CKamQorum: writing settings to the board (setcoc), checking them
// (testcoc), exchanging them with the tool window, sizes and buffers, and
// the exposure in nanoseconds.
#include "drivers/board/kamqorum.h"

#include "drivers/board/boardcodes.h"
#include "drivers/board/qorumdialog.h"
#include "drivers/board/qorumdriver.h"
#include "drivers/board/qorumsettings.h"
#include "camera/cambuffer.h"
#include "os/mutex.h"
#include "os/number_format.h"
#include "os/prompt.h"
#include "qt/clock.h"
#include "qt/gui_thread.h"
#include "qt/message.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using board::kDriverMissing;

namespace {

// Longest wait in milliseconds for the camera mutex, after which setcoc gives up and returns -1.
constexpr DWORD kKamqorumSettingsMutexWaitMs = 800;
constexpr int kOutOfRange = -3;
// testcoc's answer when it had to change the exposure text, the gain or value12. Changes to mode,
// trigger, ROI and binning are made without it.
constexpr int kCorrected = 103;
constexpr int kTextTooShort = 104;

void kamqorumSettingsPause(std::uint32_t ms) { nyx::qt::clock().sleepMs(ms); }

// Writes value/1000 as the table text: "%6.3f" from 10 on, else "%5.3f".
void writeExposureText(char* text, std::size_t size, double value) {
    // The value is printed as it comes, so callers divide thousandths by 1000 first. Both widths
    // fit their numbers exactly, 9.5 giving "9.500" and 12 giving "12.000", so no leading blank
    // gets into the text.
    nyx::os::formatC(text, size, value >= 10 ? "%6.3f" : "%5.3f", value);
}

void copyText(char* dst, const char* src) {
    // A null source gives an empty text and a long one is cut to leave room for the terminator.
    // memmove allows source and target to overlap.
    std::size_t n = src ? std::strlen(src) : 0;
    n = std::min<std::size_t>(n, CamSettingSet::kTimingSize - 1);
    if (src) std::memmove(dst, src, n);
    dst[n] = '\0';
}

}  // namespace

// Stores the set in stReqSettings, derives mode word, time-out and exposure from it, then stops
// the board, programs it with SETMODE and brings it back to the state it was in. Values are not
// range-checked here apart from the SETMODE retry, so callers wanting that run testcoc first.
int CKamQorum::setcoc(int mode, int trigger, int roiX1, int roiX2, int roiY1, int roiY2, int binHorz, int binVert,
                      const char* timing, int gain, int value11, int value12) {
    if (!bDriverBound || !hBoard) return kDriverMissing;
    const qorum::DriverTable& d = qorum::driver();
    CamSettingSet& cur = stReqSettings;
    // 1. what changes, as the current set stands on entry
    const bool changed = cur.iMode != stPrevSettings.iMode || cur.iBinHorz != stPrevSettings.iBinHorz ||
                         cur.iBinVert != stPrevSettings.iBinVert || cur.iGain != stPrevSettings.iGain;
    // Assign overwrites the set that the comparison above reads, so it has to come after it. The
    // exposure is then parsed from the stored text, not from the argument.
    cur.Assign(mode, trigger, roiX1, roiX2, roiY1, roiY2, binHorz, binVert, timing, gain, value11, value12);

    // 2.-4. the driver mode
    const int trig = (bPreview || (bOneImage && !bThreaded)) ? 1 : (trigger & 0xFFFF);
    // Trigger 0 means the camera waits for an outside signal, so CamReady must not take a long
    // wait for a hung board and restart it.
    bNoTimeout = trig == 0 ? 1 : 0;
    // The upper 16 bits of trigger are the level. The unsigned shift keeps the sign bit from
    // spreading: 0x80000001 gives 0x8000.
    int level = static_cast<int>(static_cast<unsigned>(trigger) >> 16);
    int exposure = qorum::exposureThousandths(cur.szTiming);
    // The upper half of mode picks the base and the trigger is added: mode 0x20008 with trigger 1
    // gives 0x31. takeImage, CalcTimeout and prepareRun test these bits later.
    switch (mode >> 16) {
    case 0:
        iModeWord = 0x10 + trig;
        break;
    case 1:
        iModeWord = 0x20 + trig;
        break;
    case 2:
        iModeWord = 0x30 + trig;
        break;
    case 3:
        iModeWord = 0x40 + trig;
        level &= 0xFF;
        break;
    default:
        break;  // the applied mode word stays
    }
    const int camMode = mode >> 16;
    bDoubleImage = camMode == 1 ? 1 : 0;
    bLongExposure = camMode == 2 ? 1 : 0;
    // The same number has two units. Text "10.000" gives 10000: microseconds in modes 0 and 1, so
    // a time-out of 5010 ms, but milliseconds in mode 2, so 15000 ms. Mode 3 sets neither value
    // here; takeImage fills qwExposureNs from the buffer status.
    if (camMode == 0 || camMode == 1) {
        iTimeoutMs = exposure / 1000 + 5000;
        qwExposureNs = static_cast<std::int64_t>(exposure) * 1000;
    } else if (camMode == 2) {
        iTimeoutMs = exposure + 5000;
        qwExposureNs = static_cast<std::int64_t>(exposure) * 1000000;
    }
    // Bit 0 of value12 travels in bit 16 of the binning word: binHorz 1 with value12 1 gives
    // 0x10001.
    iBinWord = (binHorz & 0xFFFF) | ((value12 & 1) << 16);
    iBinVert = binVert;
    iGain = gain;
    iValue11 = value11;

    // 5. the board's state
    std::int32_t par[10] = {};
    // Read before STOP_CAMERA below, since afterwards the board could no longer tell whether it
    // had been running and triggered.
    d.GETBOARDPAR(hBoard, par, sizeof par);
    const bool running = (par[1] & 1) != 0;
    const bool triggered = (par[4] & 1) != 0;

    // 6. the board is reprogrammed only while no image is taken
    if (mxMutex->wait(kKamqorumSettingsMutexWaitMs) == WAIT_TIMEOUT) return -1;
    d.STOP_CAMERA(hBoard);
    kamqorumSettingsPause(100);
    for (CCamBuffer* b : pCamBuf) {
        if (b) b->RemoveFromList();
    }

    // 7. SETMODE, once more with the exposure in range
    int r = d.SETMODE(hBoard, iModeWord, level, exposure, iBinWord, iBinVert, iGain, iValue11, 12, 0);
    // Only an exposure outside 10 to 10000 is worth a second try; any other cause of this code
    // would fail again. 5 becomes 10 and the text "0.010", and the text is rewritten only once the
    // board has accepted the value.
    if (r == kOutOfRange && (exposure < 10 || exposure > 10000)) {
        exposure = std::clamp(exposure, 10, 10000);
        r = d.SETMODE(hBoard, iModeWord, level, exposure, iBinWord, iBinVert, iGain, iValue11, 12, 0);
        if (r == 0) writeExposureText(cur.szTiming, sizeof cur.szTiming, exposure / 1000.0);
    }
    iExposure = exposure;
    // 8.
    if (r != 0) {
        char box[80];
        std::snprintf(box, sizeof box, "Error %d in SETMODE!\n\rTry to restart program.", r);
        nyx::os::messageBox(box, "", nyx::os::MB_OK | nyx::os::MB_ICONERROR);
    } else {
        setdialogcam(cur.iMode, cur.iRoiX1, cur.iRoiX2, cur.iRoiY1, cur.iRoiY2, cur.iBinHorz, cur.iBinVert,
                     cur.szTiming, cur.iGain, cur.iValue11);
    }
    // 9. a running board runs on; 10. an idle one exposes once to settle the sensor
    if (running) {
        if (r == 0) {
            // The buffers were taken off the list before SETMODE, so a running board needs them
            // queued again before START_CAMERA.
            if (!bFlowRecord) {
                for (CCamBuffer* b : pCamBuf) {
                    // A missing buffer counts as error -1. The mutex has to be released before
                    // this early return, or every later StopCam and setcoc from another thread
                    // would time out on it.
                    const int q = b ? b->AddToList(0, 0, nullptr) : -1;
                    if (q != 0) {
                        mxMutex->release();
                        return q;
                    }
                }
            }
            d.START_CAMERA(hBoard);
            if (triggered) {
                kamqorumSettingsPause(25);
                // Trigger errors are added to the result, so a nonzero return after a good SETMODE
                // can be the sum of two driver codes.
                r += d.TRIGGER_CAMERA(hBoard);
                kamqorumSettingsPause(25);
                r += d.TRIGGER_CAMERA(hBoard);
            }
            // CamReady sets both buffer events on its passes while this is set; takeImage clears
            // it with the next good image.
            bSignalBoth = 1;
        }
    } else if (changed) {
        // The buffers stay off the list during this exposure; prepareRun queues them when a run
        // starts.
        d.START_CAMERA(hBoard);
        kamqorumSettingsPause(25);
        d.TRIGGER_CAMERA(hBoard);
        kamqorumSettingsPause(25);
        d.TRIGGER_CAMERA(hBoard);
        kamqorumSettingsPause(1000);
        d.STOP_CAMERA(hBoard);
        kamqorumSettingsPause(100);
        GetNLDoubleShutter();
    }
    mxMutex->release();
    return r;
}

// Corrects the values in place; any pointer may be null and is then skipped. The ROI is not
// checked but set to the full image in units of 32 pixels, so a width of 1280 gives 1 to 40.
int CKamQorum::testcoc(int* mode, int* trigger, int* roiX1, int* roiX2, int* roiY1, int* roiY2, int* binHorz,
                       int* binVert, char* timing, int timingSize, int* gain, int* value11, int* value12) {
    int result = 0;
    if (mode) {
        // After this the mode's upper half lies between 0 and 3, which the exposure limit below
        // and the switch in setcoc rely on.
        if (*mode > 0x3FFFF) *mode = 0x30008;
        else if (*mode < 0) *mode = 8;
    }
    if (trigger && (*trigger & 0xFF) > 1) *trigger = 1;
    if (roiX1) *roiX1 = 1;
    if (roiX2) *roiX2 = iActWidth / 32;
    if (roiY1) *roiY1 = 1;
    if (roiY2) *roiY2 = iActHeight / 32;
    if (binHorz) *binHorz = std::clamp(*binHorz, 0, 1);
    if (binVert) *binVert = std::clamp(*binVert, 0, 2);
    if (timing) {
        const int camMode = mode ? (*mode >> 16) : 0;
        // The lower limit is 5 thousandths in mode 0 and 1 in the others; without a mode pointer,
        // mode 0 is assumed.
        const int low = camMode == 0 ? 5 : 1;
        int exposure = qorum::exposureThousandths(timing);
        bool corrected = false;
        if (exposure > 65535) {
            exposure = 65535;
            corrected = true;
        } else if (exposure < low) {
            exposure = low;
            corrected = true;
        }
        if (corrected) {
            // The longest text written is "65.535". A shorter buffer ends the check here, before
            // gain and value12 are looked at.
            if (timingSize < 9) return kTextTooShort;
            writeExposureText(timing, static_cast<std::size_t>(timingSize), exposure / 1000.0);
            result = kCorrected;
        }
    }
    if (gain && (*gain < 0 || *gain > 1)) {
        *gain = std::clamp(*gain, 0, 1);
        result = kCorrected;
    }
    if (value12 && (*value12 & 0xFFFE)) {
        *value12 &= 1;
        result = kCorrected;
    }
    (void)value11;
    return result;
}

int CKamQorum::getsettings(int* mode, int* trigger, int* roiX1, int* roiX2, int* roiY1, int* roiY2, int* binHorz,
                           int* binVert, char* timing, int* gain, int* value11, int* value12) {
    // mode and trigger are inputs too: -1 in both asks for stCamSettings. Otherwise the window's
    // current values are first read into stReqSettings.
    const bool runSet = mode && trigger && *mode == -1 && *trigger == -1;
    CamSettingSet& s = runSet ? stCamSettings : stReqSettings;
    if (!runSet && pDialog) {
        pDialog->GetValues(&s.iMode, &s.iTrigger, &s.iBinHorz, &s.iBinVert, s.szTiming, &s.iGain, &s.iValue11,
                           &s.iValue12);
    }
    s.CopyTo(mode, trigger, roiX1, roiX2, roiY1, roiY2, binHorz, binVert, timing, gain, value11, value12);
    return 0;
}

// Trigger and value12 are not parameters, so the stored ones stay, and the stored trigger is what
// the window gets.
int CKamQorum::setdialogcam(int mode, int roiX1, int roiX2, int roiY1, int roiY2, int binHorz, int binVert,
                            const char* timing, int gain, int value11) {
    CamSettingSet& s = stReqSettings;
    s.iMode = mode;
    s.iRoiX1 = roiX1;
    s.iRoiX2 = roiX2;
    s.iRoiY1 = roiY1;
    s.iRoiY2 = roiY2;
    s.iBinHorz = binHorz;
    s.iBinVert = binVert;
    if (timing != s.szTiming) copyText(s.szTiming, timing);
    s.iGain = gain;
    s.iValue11 = value11;
    if (pDialog && !nyx::qt::onGuiThread()) {
        // A run's flow file applies sets on the acquisition thread: the
        // window takes them on its own thread.
        const CamSettingSet copy = s;
        // The lambda holds its own copy because stReqSettings may change before the GUI thread
        // runs it. With the dialog as context, Qt drops the call if the dialog is destroyed first.
        QMetaObject::invokeMethod(
            pDialog,
            [dialog = pDialog, copy] {
                dialog->SetValues(copy.iMode, copy.iTrigger, copy.iBinHorz, copy.iBinVert, copy.szTiming, copy.iGain);
            },
            Qt::QueuedConnection);
    } else if (pDialog) {
        pDialog->SetValues(s.iMode, s.iTrigger, s.iBinHorz, s.iBinVert, s.szTiming, s.iGain);
        PumpMessages(hDialog);
    }
    return 0;
}

int CKamQorum::SetValues2Cam(int, int) {
    if (!bDriverBound || !hBoard) return kDriverMissing;
    // Saved before the window is read: setcoc compares mode, binning and gain with this set to
    // decide whether an idle board needs its settling exposure.
    stPrevSettings = stReqSettings;
    CamSettingSet& s = stReqSettings;
    if (pDialog) {
        pDialog->GetValues(&s.iMode, &s.iTrigger, &s.iBinHorz, &s.iBinVert, s.szTiming, &s.iGain, &s.iValue11,
                           &s.iValue12);
    }
    testcoc(&s.iMode, &s.iTrigger, &s.iRoiX1, &s.iRoiX2, &s.iRoiY1, &s.iRoiY2, &s.iBinHorz, &s.iBinVert,
            s.szTiming, CamSettingSet::kTimingSize, &s.iGain, &s.iValue11, &s.iValue12);
    // setcoc assigns into stReqSettings, so passing its own timing text would make source and
    // target the same memory.
    const CamSettingSet copy = s;
    const int r = setcoc(copy.iMode, copy.iTrigger, copy.iRoiX1, copy.iRoiX2, copy.iRoiY1, copy.iRoiY2,
                         copy.iBinHorz, copy.iBinVert, copy.szTiming, copy.iGain, copy.iValue11, copy.iValue12);
    GetNLDoubleShutter();
    // Recomputed from iExposure, which holds the value after setcoc's clamping.
    CalcTimeout();
    return r;
}

int CKamQorum::GetNLDoubleShutter() {
    // the window is read on its own thread only
    if (pDialog && !nyx::qt::onGuiThread()) return 0;
    int mode = 0;
    if (pDialog) pDialog->GetValues(&mode, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    // Off the GUI thread the method has already returned, and bDoubleImage keeps what setcoc
    // derived from the mode.
    bDoubleImage = (pDialog && (mode & 0x30000) == 0x10000) ? 1 : 0;
    return 0;
}

int CKamQorum::CalcTimeout() {
    // iExposure counts milliseconds when both 0x30 bits are set, else microseconds; 5000 ms are
    // added as margin.
    iTimeoutMs = (iModeWord & 0x30) == 0x30 ? iExposure + 5000 : iExposure / 1000 + 5000;
    return 0;
}

// ---- sizes and buffers -----------------------------------------------------------

std::uint8_t CKamQorum::ReloadSize() {
    if (!bDriverBound || !hBoard) return 0;
    int sw = 0, sh = 0, w = 0, h = 0, bits = 0;
    if (qorum::driver().GETSIZES(hBoard, &sw, &sh, &w, &h, &bits) != 0) return 0;
    // 0 also means that nothing changed, so callers can't read it as a failure.
    if (w == iActWidth && h == iActHeight) return 0;
    iActWidth = w;
    iActHeight = h;
    bSizeChanged = 1;
    bRecorderDirty = 1;  // the ring's entries are rebuilt for the new size
    return SetBuffer(0);
}

std::uint8_t CKamQorum::SetBuffer(std::uint8_t keep) {
    // Two bytes per pixel, four if the camera can take double images: 1280 x 1024 then needs
    // 5242880 bytes. The leading 1LL keeps the product from overflowing before the range check.
    const long long size = 1LL * iSensorWidth * iSensorHeight * (bCanDoubleImage ? 4 : 2);
    if (size <= 0 || size > 0x7FFFFFFF) return 0;
    return CKamBase::SetBuffer(keep, static_cast<int>(size));
}

int CKamQorum::ResizeBuffers(int keep) {
    // The sensor size only grows here, so the buffers computed from it hold at least the active
    // image.
    iSensorWidth = std::max(iSensorWidth, iActWidth);
    iSensorHeight = std::max(iSensorHeight, iActHeight);
    return SetBuffer(static_cast<std::uint8_t>(keep));
}

int CKamQorum::getccdsize(int* pixels, int* width, int* height) {
    if (!bDriverBound || !hBoard) return kDriverMissing;
    int sw = 0, sh = 0, w = 0, h = 0, bits = 0;
    const int r = qorum::driver().GETSIZES(hBoard, &sw, &sh, &w, &h, &bits);
    if (pixels) *pixels = sw * sh;
    if (width) *width = sw;
    if (height) *height = sh;
    return r;
}

// ---- exposure in nanoseconds ---------------------------------------------------

int CKamQorum::SetExposureDelayNs(std::int64_t*, std::int64_t* exposure) {
    if (!exposure) return 0;
    CamSettingSet& s = stReqSettings;
    const int camMode = s.iMode >> 16;
    const bool seconds = camMode == 2 || camMode == 3;
    const double unit = seconds ? 1e9 : 1e6;
    // The text is in seconds for modes 2 and 3, else in milliseconds: 20000000 ns in mode 0
    // becomes "20.000". One nanosecond prints as zero, is raised to "0.005" by testcoc and goes
    // back to the caller as 5000.
    nyx::os::formatC(s.szTiming, sizeof s.szTiming, "%6.3f", static_cast<double>(*exposure) / unit);
    if (testcoc(&s.iMode, &s.iTrigger, &s.iRoiX1, &s.iRoiX2, &s.iRoiY1, &s.iRoiY2, &s.iBinHorz, &s.iBinVert,
                s.szTiming, CamSettingSet::kTimingSize, &s.iGain, &s.iValue11, &s.iValue12) == kCorrected) {
        // the corrected text as a time in nanoseconds
        *exposure = static_cast<std::int64_t>(std::llround(qorum::exposureValue(s.szTiming) * unit));
    }
    const CamSettingSet copy = s;
    setcoc(copy.iMode, copy.iTrigger, copy.iRoiX1, copy.iRoiX2, copy.iRoiY1, copy.iRoiY2, copy.iBinHorz,
           copy.iBinVert, copy.szTiming, copy.iGain, copy.iValue11, copy.iValue12);
    return 0;
}

int CKamQorum::GetExposureDelayNs(std::int64_t* delay, std::int64_t* exposure) {
    // Not a plain read: this takes the window's values and programs the board, stopping it for a
    // moment, so that qwExposureNs matches the current settings.
    SetValues2Cam(0, 0);
    if (delay) *delay = 0;
    if (exposure) *exposure = qwExposureNs;
    return 0;
}
