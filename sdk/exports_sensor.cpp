// Exports of the sensor settings: format, ROI (with the software ROI),
// binning, pixel rate, conversion factor, double image, ADCs, IR
// sensitivity, cooling, offset regulation, noise filter, CDI and DSNU.
#include "vq4_cam.h"

#include "camera_list.h"
#include "family_common.h"
#include "sdk_config.h"

#include "os/probe.h"

#include <algorithm>
#include <cstring>

using namespace nyx::sdk;

namespace {

// Gets and sets the camera's sensor settings by telegram and keeps a copy of them in strSensor.
// Settings with a single value run through getSetting and setSetting; those with several values or
// special checks have functions of their own. Setters cache what the camera reports back, not what
// was asked for. The cached values link the calls: setRoi takes its limits from the cached sensor
// format and binning, and its symmetry partly from the cached ADC operation. While the software
// ROI flag is set, setRoi sends an enclosing camera range and keeps the requested rectangle in
// strAPIManager, from where getRoi returns it.
constexpr WORD kSensorCoolingSetpointsBlock = 10;  // COOLING_SETPOINTS_BLOCKSIZE
// Command timeout in milliseconds that applies only while setAdcOperation waits for its answer.
constexpr DWORD kAdcTimeoutMs = 5000;

using Availability = bool (*)(const NYX_Camera&);

// These predicates judge by the cached description alone and send nothing. They share the
// Availability signature so that getSetting and setSetting can take them as an argument.
bool doubleImageExists(const NYX_Camera& c) { return c.strSensor.strDescription.wDoubleImageDESC != 0; }
bool irExists(const NYX_Camera& c) { return c.strSensor.strDescription.wIRSensitivityDESC != 0; }
bool offsetExists(const NYX_Camera& c) { return c.strSensor.strDescription.wOffsetRegulationDESC != 0; }
bool noiseFilterExists(const NYX_Camera& c) { return (caps(c) & NYX_CAPS_NOISE_FILTER) != 0; }
// Cooling counts as missing only when three things hold together: a default of 0, a maximum at
// most one above the minimum, and no setpoint capability. A default of 0 with limits 0 and 1 is
// missing (0 + 1 >= 1); with limits -20 and 10 it exists, since -19 is below 10.
bool coolingExists(const NYX_Camera& c) {
    const NYX_Description& d = c.strSensor.strDescription;
    const bool missing = d.sDefaultCoolSetDESC == 0 && d.sMinCoolSetDESC + 1 >= d.sMaxCoolSetDESC &&
                         (d.dwGeneralCapsDESC1 & NYX_CAPS_COOLING_SETPOINTS) == 0;
    return !missing;
}

// The family's getter of one WORD (or SHORT) setting at reply offset 4. A
// camera without the setting caches 0 and gets 0x800A3004.
template <typename T>
NYX_ErrorCode getSetting(HANDLE ph, const char* name, WORD code, WORD replySize, T* value, T NYX_Sensor::*field,
                         Availability available = nullptr, bool logAvailability = true) {
    // Pointer and handle are tested before availability, because the predicate reads the
    // description out of the camera object.
    Frame f(ph, name);
    if (!f.outputs({out(value)})) return f.result();
    if (!f.handle()) return f.result();
    NYX_Sensor& s = f.camera().strSensor;
    // A null predicate means the setting is not tested for availability, and the request goes
    // straight to the camera.
    if (available && !available(f.camera())) {
        s.*field = 0;
        // The caller gets the same error code either way; the flag only suppresses the log line.
        if (!logAvailability) return NYX_ERROR_SDK_NOTAVAILABLE;
        return refuse(name, "Check availability", NYX_ERROR_SDK_NOTAVAILABLE);
    }
    Telegram t(code, 5);
    Reply r;
    if (f.send(t, r, replySize) != NYX_NOERROR) {
        s.*field = 0;
        return f.result();
    }
    T v;
    // Copying sizeof v bytes lets one template serve WORD, SHORT and DWORD fields. replySize has
    // to match the type: a WORD comes in 7 bytes, the DWORD of the pixel rate in 9.
    std::memcpy(&v, r.at(4), sizeof v);
    s.*field = v;
    *value = v;
    return NYX_NOERROR;
}

// The family's setter of one WORD (or SHORT) setting at offset 4: the camera
// confirms the value in its reply, which is cached. limitStep null: a range
// refusal without a log line.
template <typename T>
NYX_ErrorCode setSetting(HANDLE ph, const char* name, WORD code, WORD size, T value, T NYX_Sensor::*field,
                         Availability available, bool inRange, const char* limitStep = nullptr) {
    // The caller works out inRange beforehand, but it is judged last. A bad handle or a missing
    // feature is therefore reported ahead of a wrong value.
    Frame f(ph, name);
    if (!f.handle()) return f.result();
    if (available && !f.available(available(f.camera()))) return f.result();
    if (!inRange) return limitStep ? refuse(name, limitStep, NYX_ERROR_SDK_WRONGVALUE) : NYX_ERROR_SDK_WRONGVALUE;
    Telegram t(code, size);
    std::memcpy(t.data() + 4, &value, sizeof value);
    // The reply overwrites the telegram buffer, so after this line offset 4 holds the camera's
    // answer and no longer the value sent. A failed send leaves the cached setting as it was.
    if (f.sendInPlace(t, size) != NYX_NOERROR) return f.result();
    T v;
    std::memcpy(&v, t.data() + 4, sizeof v);
    f.camera().strSensor.*field = v;
    return NYX_NOERROR;
}

// The ROI limits of the current sensor format.
void roiLimits(const NYX_Sensor& s, WORD& width, WORD& height) {
    // Format 0 selects the standard maximum size, and any other format the extended one. The
    // result is in unbinned pixels; setRoi divides it by the binning.
    const NYX_Description& d = s.strDescription;
    width = s.wSensorFormat == 0 ? d.wMaxWidthStdDESC : d.wMaxWidthExtDESC;
    height = s.wSensorFormat == 0 ? d.wMaxHeightStdDESC : d.wMaxHeightExtDESC;
}

// This flag decides for both getRoi and setRoi whether the caller's rectangle and the camera's own
// ROI are kept apart.
bool softRoiOnExportsSensor(const NYX_Camera& c) { return (c.strAPIManager.wAPIFlags & NYX_APIFLAG_SOFTROI) != 0; }

// One axis of the camera ROI around a software ROI [a, b]: the smallest
// range the camera takes that contains it. The camera takes a range that
// starts on its step grid, ends on the grid or at the edge of the binned
// sensor, is at least the minimum size (where the sensor is that large) and,
// where the camera reads out symmetrically, lies mirrored about the centre.
// A binned sensor off the step grid leaves few such ranges, so they are
// searched rather than widened step by step. False when the request does
// not lie inside the binned sensor.
bool cameraAxis(int a, int b, int step, int minimum, int edge, bool mirrored, int& lo, int& hi) {
    // A step of 0 in the description would divide by zero below, so it counts as 1, meaning no
    // grid.
    if (step < 1) step = 1;
    // Coordinates count from 1 and both ends are inclusive, so a start of 0 is refused.
    if (a < 1 || b > edge || a > b) return false;
    // A minimum larger than the binned sensor is cut down to its edge; otherwise not even the full
    // range could satisfy it.
    minimum = std::min(std::max(minimum, 1), edge);
    int bestLo = 1, bestHi = edge;  // the whole binned sensor always fits the rules
    // Starts at the last grid position not beyond a and walks towards 1. With a = 10 and step 4,
    // the first start is 1 + 9 / 4 * 4 = 9, then 5, then 1.
    for (int l = 1 + (a - 1) / step * step; l >= 1; l -= step) {
        int h = 0;
        if (mirrored) {
            // Mirroring fixes the end once the start is chosen: with edge 100 and start 9 it is
            // 92. With edge 50 and step 4, the ends 46, 42 and so on miss the grid, which leaves
            // only the whole range 1 to 50.
            h = edge - (l - 1);
            if (h < b || h - l + 1 < minimum || (h % step != 0 && h != edge)) continue;
        } else {
            // The end must cover both b and the minimum size, and is then rounded up to the grid.
            // For a = 10, b = 50, step 4, minimum 16 and edge 100, this gives 9 to 52.
            h = std::max(b, l + minimum - 1);
            if (h % step != 0) h = (h / step + 1) * step;
            if (h > edge) h = edge;
            // Cutting the end at the edge can leave the range too short, and then an earlier start
            // is tried. With a = 90, b = 98, step 4, minimum 16 and edge 100, start 89 would need
            // end 104 and fails, while start 85 gives 85 to 100.
            if (h < std::max(b, l + minimum - 1)) continue;
        }
        // The comparison is strict, so the whole sensor stays the answer when no smaller range
        // passes the tests.
        if (h - l < bestHi - bestLo) {
            bestLo = l;
            bestHi = h;
        }
        // a smaller start only grows the range without mirroring
        if (!mirrored) break;
    }
    lo = bestLo;
    hi = bestHi;
    return true;
}

// Reads the ROI from the camera on each call, even when the caller is then given the software ROI.
// The cached wRoi fields thus keep describing the camera's own range.
NYX_ErrorCode getRoi(HANDLE ph, WORD* x0, WORD* y0, WORD* x1, WORD* y1) {
    Frame f(ph, "NYX_GetROI");
    // the camera settings dialog asks for the camera ROI with these values
    bool cameraRoiWanted = false;
    // The four values serve as input here, before outputs() has tested the pointers, so each one
    // is tested for null and readability first.
    if (x0 && y0 && x1 && y1 && nyx::os::canRead(x0, 2) && nyx::os::canRead(y0, 2) && nyx::os::canRead(x1, 2) &&
        nyx::os::canRead(y1, 2))
        cameraRoiWanted = *x0 == 14 && *y0 == 6 && *x1 == 19 && *y1 == 65;
    if (!f.outputs({out(x0), out(y0), out(x1), out(y1)})) return f.result();
    if (!f.handle()) return f.result();
    NYX_Camera& cam = f.camera();
    NYX_Sensor& s = cam.strSensor;
    Telegram t(GET_ROI, 5);
    Reply r;
    // Four words in bytes 4 to 11 make up the 13 byte reply. On failure the cached ROI becomes 0
    // in all four fields.
    if (f.send(t, r, 13) != NYX_NOERROR) {
        s.wRoiX0 = s.wRoiY0 = s.wRoiX1 = s.wRoiY1 = 0;
        return f.result();
    }
    s.wRoiX0 = r.u16(4);
    s.wRoiY0 = r.u16(6);
    s.wRoiX1 = r.u16(8);
    s.wRoiY1 = r.u16(10);
    *x0 = s.wRoiX0;
    *y0 = s.wRoiY0;
    *x1 = s.wRoiX1;
    *y1 = s.wRoiY1;
    // Only the caller's values are replaced by the software ROI; the cache filled above is left
    // alone.
    if (softRoiOnExportsSensor(cam) && !cameraRoiWanted) {
        const NYX_APIManagement& api = cam.strAPIManager;
        *x0 = api.wSoftRoiX0;
        *y0 = api.wSoftRoiY0;
        *x1 = api.wSoftRoiX1;
        *y1 = api.wSoftRoiY1;
        logFormat(kLogNoTimeStamp, "***NYX_GetROI SoftROI x0: %d y0: %d x1: %d y1: %d\r\n", api.wSoftRoiX0,
                  api.wSoftRoiY0, api.wSoftRoiX1, api.wSoftRoiY1);
        logFormat(kLogNoTimeStamp, "***NYX_GetROI Cam.ROI x0: %d y0: %d x1: %d y1: %d\r\n", s.wRoiX0, s.wRoiY0,
                  s.wRoiX1, s.wRoiY1);
    }
    return NYX_NOERROR;
}

// Tests the rectangle, widens it to a range the camera accepts when the software ROI is on, sends
// it and caches the reply. Sensor format and binning should be set before the ROI, since the
// limits come from their cached values.
NYX_ErrorCode setRoi(HANDLE ph, WORD x0, WORD y0, WORD x1, WORD y1) {
    const char* name = "NYX_SetROI";
    Frame f(ph, name);
    if (!f.handle()) return f.result();
    NYX_Camera& cam = f.camera();
    NYX_Sensor& s = cam.strSensor;
    WORD width = 0, height = 0;
    roiLimits(s, width, height);
    // Guards the divisions below against a cached binning of 0. A width of 2048 with horizontal
    // binning 2 gives a limit of 1024.
    const WORD binH = std::max<WORD>(1, s.wBinHorz), binV = std::max<WORD>(1, s.wBinVert);
    // every failing test is logged before the call returns
    NYX_ErrorCode r = NYX_NOERROR;
    // r collects a refusal while the later tests still run, so one call can log several reasons.
    // The caller gets the code after the last test.
    if (x1 > width) r = refuse(name, "Check ROIX limits", NYX_ERROR_SDK_WRONGVALUE);
    if (y1 > height) r = refuse(name, "Check ROIY limits", NYX_ERROR_SDK_WRONGVALUE);
    // Exceeding the binned size is logged here but does not change r. With the software ROI on,
    // cameraAxis refuses it further down; without it, the camera's answer decides.
    if (x1 > width / binH) logText(r, "---NYX_SetROI Check ROIX limits related to binning\r\n");
    if (y1 > height / binV) logText(r, "---NYX_SetROI Check ROIY limits related to binning\r\n");
    if (x0 >= x1) r = refuse(name, "Check ROIX order", NYX_ERROR_SDK_WRONGVALUE);
    if (y0 >= y1) return refuse(name, "Check ROIY order", NYX_ERROR_SDK_WRONGVALUE);
    if (r != NYX_NOERROR) return r;

    // Wider copies are needed because cameraAxis returns its results through int references. With
    // the software ROI off they keep the requested values and go to the camera unchanged.
    int X0 = x0, Y0 = y0, X1 = x1, Y1 = y1;
    const bool soft = softRoiOnExportsSensor(cam);
    if (soft) {
        const NYX_Description& d = s.strDescription;
        const WORD type = cameraType(cam);
        const bool type1000 = type == 0x1000 || type == 0x1010 || type == 0x1020;
        // Horizontal symmetry also depends on the cached ADC operation: with the value 2 the range
        // must be mirrored. The same rectangle can therefore lead to another camera ROI after
        // NYX_SetADCOperation.
        const bool symH = s.wADCOperation == 2 || (d.dwGeneralCapsDESC1 & NYX_CAPS_ROI_HORZ_SYMM) || type1000;
        const bool symV = (d.dwGeneralCapsDESC1 & NYX_CAPS_ROI_VERT_SYMM) || type1000 || type == 0x1300 ||
                          type == 0x1302 || type == 0x1310;
        // a rectangle beyond the binned sensor cannot be cut from any image
        if (!cameraAxis(x0, x1, d.wRoiHorzStepDESC, d.wMinRoiWidthDESC, width / binH, symH, X0, X1))
            return refuse(name, "Check ROIX limits related to binning", NYX_ERROR_SDK_WRONGVALUE);
        // Each axis is solved separately, with its own step, minimum, edge and symmetry.
        if (!cameraAxis(y0, y1, d.wRoiVertStepDESC, d.wMinRoiHeightDESC, height / binV, symV, Y0, Y1))
            return refuse(name, "Check ROIY limits related to binning", NYX_ERROR_SDK_WRONGVALUE);
    }
    Telegram t(SET_ROI, 13);
    t.u16(4, static_cast<WORD>(X0)).u16(6, static_cast<WORD>(Y0)).u16(8, static_cast<WORD>(X1)).u16(10, static_cast<WORD>(Y1));
    if (f.sendInPlace(t, 13) != NYX_NOERROR) return f.result();
    const BYTE* rep = t.data();
    // The camera's confirmed range is cached, which may differ from the one sent.
    std::memcpy(&s.wRoiX0, rep + 4, 2);
    std::memcpy(&s.wRoiY0, rep + 6, 2);
    std::memcpy(&s.wRoiX1, rep + 8, 2);
    std::memcpy(&s.wRoiY1, rep + 10, 2);
    // The requested rectangle is stored only after the camera has accepted the enclosing range. A
    // failed call thus leaves the former software ROI in force.
    if (soft) {
        NYX_APIManagement& api = cam.strAPIManager;
        api.wSoftRoiX0 = x0;
        api.wSoftRoiY0 = y0;
        api.wSoftRoiX1 = x1;
        api.wSoftRoiY1 = y1;
        logFormat(kLogNoTimeStamp, "***NYX_SetROI SoftROI x0: %d y0: %d x1: %d y1: %d\r\n", x0, y0, x1, y1);
        logFormat(kLogNoTimeStamp, "***NYX_SetROI Cam.ROI x0: %d y0: %d x1: %d y1: %d\r\n", s.wRoiX0, s.wRoiY0,
                  s.wRoiX1, s.wRoiY1);
    }
    return NYX_NOERROR;
}

// Reads both binning factors from one 9 byte reply. A failed read hands 1 x 1 to the caller as
// well, together with the error.
NYX_ErrorCode getBinning(HANDLE ph, WORD* h, WORD* v) {
    Frame f(ph, "NYX_GetBinning");
    if (!f.outputs({out(h), out(v)})) return f.result();
    if (!f.handle()) return f.result();
    NYX_Sensor& s = f.camera().strSensor;
    Telegram t(GET_BINNING, 5);
    Reply r;
    // the ROI limits divide by the binning: a failed read caches 1 x 1
    if (f.send(t, r, 9) != NYX_NOERROR) {
        s.wBinHorz = s.wBinVert = 1;
        *h = *v = 1;
        return f.result();
    }
    // The cached factors are held at 1 or more because they serve as divisors; the caller gets the
    // words exactly as the camera sent them.
    s.wBinHorz = std::max<WORD>(1, r.u16(4));
    s.wBinVert = std::max<WORD>(1, r.u16(6));
    *h = r.u16(4);
    *v = r.u16(6);
    return NYX_NOERROR;
}

// Tests both factors against the description, sends them in one telegram and caches the confirmed
// pair. Since setRoi divides by that pair, a change here alters which ROIs it accepts.
NYX_ErrorCode setBinning(HANDLE ph, WORD h, WORD v) {
    const char* name = "NYX_SetBinning";
    Frame f(ph, name);
    if (!f.handle()) return f.result();
    NYX_Sensor& s = f.camera().strSensor;
    const NYX_Description& d = s.strDescription;
    if (!f.limits(h <= d.wMaxBinHorzDESC && v <= d.wMaxBinVertDESC)) return f.result();
    // With a stepping value of 0, odd factors above 1 are refused: 1, 2 and 4 pass and 3 does not.
    // With any other stepping value only the maximum counts.
    if (!f.limits(!(h > 1 && d.wBinHorzSteppingDESC == 0 && (h & 1)), "Check stepping horizontal")) return f.result();
    if (!f.limits(!(v > 1 && d.wBinVertSteppingDESC == 0 && (v & 1)), "Check stepping vertical")) return f.result();
    Telegram t(SET_BINNING, 9);
    t.u16(4, h).u16(6, v);
    if (f.sendInPlace(t, 9) != NYX_NOERROR) return f.result();
    WORD rh = 0, rv = 0;
    std::memcpy(&rh, t.data() + 4, 2);
    std::memcpy(&rv, t.data() + 6, 2);
    // A confirmed factor of 0 is cached as 1, as in getBinning, to keep the divisor rule.
    s.wBinHorz = std::max<WORD>(1, rh);
    s.wBinVert = std::max<WORD>(1, rv);
    return NYX_NOERROR;
}

// Accepts only a rate that appears in the description's table of four. The value is a DWORD, hence
// 9 bytes where a WORD setting needs 7.
NYX_ErrorCode setPixelRate(HANDLE ph, DWORD rate) {
    Frame f(ph, "NYX_SetPixelRate");
    if (!f.handle()) return f.result();
    const DWORD* rates = f.camera().strSensor.strDescription.dwPixelRateDESC;
    if (!f.limits(std::find(rates, rates + 4, rate) != rates + 4, "Check existence")) return f.result();
    Telegram t(SET_PIXELRATE, 9);
    t.u32(4, rate);
    if (f.sendInPlace(t, 9) != NYX_NOERROR) return f.result();
    std::memcpy(&f.camera().strSensor.dwPixelRate, t.data() + 4, 4);
    return NYX_NOERROR;
}

// Unlike the pixel rate, an unknown factor is not refused but replaced by the first table entry.
// The call can then succeed with another factor than the one asked for, which only the log and a
// later read show.
NYX_ErrorCode setConversionFactor(HANDLE ph, WORD factor) {
    Frame f(ph, "NYX_SetConversionFactor");
    if (!f.handle()) return f.result();
    const WORD* factors = f.camera().strSensor.strDescription.wConvFactDESC;
    if (std::find(factors, factors + 4, factor) == factors + 4) {
        logText(0, "---NYX_SetConversionFactor wrong value, setting to wConvFactDESC[0]\r\n");
        factor = factors[0];
    }
    Telegram t(SET_CONVERSION_FACTOR, 7);
    t.u16(4, factor);
    if (f.sendInPlace(t, 7) != NYX_NOERROR) return f.result();
    std::memcpy(&f.camera().strSensor.wConvFact, t.data() + 4, 2);
    return NYX_NOERROR;
}

// Sends the ADC count under a timeout of its own. The connection is tested before each of the two
// timeout changes, so neither is made on a camera that is no longer connected.
NYX_ErrorCode setAdcOperation(HANDLE ph, WORD count) {
    const char* name = "NYX_SetADCOperation";
    Frame f(ph, name);
    if (!f.handle()) return f.result();
    NYX_Camera& cam = f.camera();
    if (!f.limits(count <= cam.strSensor.strDescription.wNumADCsDESC, "Check availability")) return f.result();
    const char* lost = "Tried to call function, but handle is invalid.";
    if (!connected(cam)) return refuse(name, lost, NYX_ERROR_SDK_INVALIDHANDLE);
    setCommandTimeout(cam, kAdcTimeoutMs);
    Telegram t(SET_ADC_OPERATION, 7);
    t.u16(4, count);
    // The result is kept rather than returned at once, because the normal timeout has to be
    // restored after a failed send too.
    const NYX_ErrorCode r = f.sendInPlace(t, 7);
    // The connection can be lost during the send, so the test from before the telegram no longer
    // counts. On this path the timeout is not set back.
    if (!connected(cam)) return refuse(name, lost, NYX_ERROR_SDK_INVALIDHANDLE);
    setCommandTimeout(cam, kCommandTimeoutMs);
    if (r != NYX_NOERROR) return f.result();
    std::memcpy(&cam.strSensor.wADCOperation, t.data() + 4, 2);
    return NYX_NOERROR;
}

// Reads one block of cooling setpoints. On entry *count is the number wanted and on return the
// number the camera reports; values must have room for a full block of 10 whatever number is
// wanted.
NYX_ErrorCode getCoolingSetpoints(HANDLE ph, WORD block, WORD* count, SHORT* values) {
    const char* name = "NYX_GetCoolingSetpoints";
    Frame f(ph, name);
    // count is read (the number wanted) and written
    if (!f.buffer(values, kSensorCoolingSetpointsBlock * sizeof(SHORT)) || !f.writable(count, sizeof *count))
        return f.result();
    // The pointers were tested first, so the count can be cleared here even though the handle was
    // refused.
    if (!f.handle()) {
        *count = 0;
        return f.result();
    }
    NYX_Description& d = f.camera().strSensor.strDescription;
    if (!f.available((d.dwGeneralCapsDESC1 & NYX_CAPS_COOLING_SETPOINTS) != 0)) return f.result();
    Telegram t(GET_COOLING_SETPOINTS, 7);
    t.u16(4, block);
    Reply r;
    // The count at offset 6 is followed by ten SHORTs in bytes 8 to 27, which with one closing
    // byte makes 29.
    if (f.send(t, r, 29) != NYX_NOERROR) return f.result();
    // The wanted number has to be saved before *count is overwritten with the camera's figure.
    const WORD wanted = *count;
    const WORD has = r.u16(6);
    *count = has;
    d.wNumCoolingSetpointsDESC = has;
    // Bounded by the request, the block size and the camera's count. With 4 wanted and 10
    // reported, 4 values are copied while *count says 10; with 20 wanted and 10 reported, all 10
    // are copied.
    const WORD n = std::min<WORD>(std::min<WORD>(wanted, kSensorCoolingSetpointsBlock), has);
    for (WORD i = 0; i < n; ++i) {
        values[i] = r.s16(8 + 2 * i);
        d.sCoolingSetpointsDESC[i] = values[i];
    }
    return NYX_NOERROR;
}

// Sets the noise filter after testing availability and the mode bits. The mode actually sent can
// differ from the argument when the ini flag is set.
NYX_ErrorCode setNoiseFilterMode(HANDLE ph, WORD mode) {
    const char* name = "NYX_SetNoiseFilterMode";
    Frame f(ph, name);
    if (!f.handle()) return f.result();
    if (!f.available(noiseFilterExists(f.camera()))) return f.result();
    // The mask leaves bits 0 and 8 free, so 0x0000, 0x0001, 0x0100 and 0x0101 are the accepted
    // modes.
    if (!f.limits((mode & 0xFEFEu) == 0)) return f.result();
    if (initFlags().disableNoiseFilter) {
        logText(0, "NYX_SetNoiseFilterMode=on is disabled. See ini-file.\r\n");
        // Only bit 0 is cleared and bit 8 stays as given: 0x0101 goes out as 0x0100.
        mode = static_cast<WORD>(mode & ~1u);
    }
    Telegram t(SET_NOISE_FILTER_MODE, 7);
    t.u16(4, mode);
    if (f.sendInPlace(t, 7) != NYX_NOERROR) return f.result();
    std::memcpy(&f.camera().strSensor.wNoiseFilterMode, t.data() + 4, 2);
    return NYX_NOERROR;
}

// Reads the adjust mode and the word behind it. Both pointers are required, but only the mode is
// cached.
NYX_ErrorCode getDsnu(HANDLE ph, WORD* mode, WORD* reserved) {
    Frame f(ph, "NYX_GetDSNUAdjustMode");
    if (!f.outputs({out(mode), out(reserved)})) return f.result();
    if (!f.handle()) return f.result();
    NYX_Sensor& s = f.camera().strSensor;
    Telegram t(GET_DSNU_ADJUST_MODE, 5);
    Reply r;
    if (f.send(t, r, 9) != NYX_NOERROR) {
        s.wDSNUAdjustMode = 0;
        return f.result();
    }
    s.wDSNUAdjustMode = *mode = r.u16(4);
    *reserved = r.u16(6);
    return NYX_NOERROR;
}

// SET_DSNU_ADJUST_MODE and INIT_DSNU_ADJUSTMENT: the reserved word goes to
// the camera as given, with a warning when it is not 0.
NYX_ErrorCode setDsnu(HANDLE ph, const char* name, WORD code, WORD mode, WORD reserved) {
    // Both commands share this body because their telegrams have the same layout and both confirm
    // a mode that lands in wDSNUAdjustMode.
    Frame f(ph, name);
    if (!f.handle()) return f.result();
    NYX_Sensor& s = f.camera().strSensor;
    if (reserved != 0) {
        logFormat(kLogNoTimeStamp, "---Warning %s\r\n", name);
        logText(kLogNoTimeStamp, "wReserved is not zero!!! Set to zero please.\r\n");
    }
    Telegram t(code, 9);
    t.u16(4, mode).u16(6, reserved);
    // A failed send clears the cached mode, unlike setSetting, which keeps the former value.
    if (f.sendInPlace(t, 9) != NYX_NOERROR) {
        s.wDSNUAdjustMode = 0;
        return f.result();
    }
    std::memcpy(&s.wDSNUAdjustMode, t.data() + 4, 2);
    return NYX_NOERROR;
}

}  // namespace

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetSensorFormat(HANDLE ph, WORD* wSensor) {
    return guarded([&] {
        return getSetting(ph, "NYX_GetSensorFormat", GET_SENSOR_FORMAT, 7, wSensor, &NYX_Sensor::wSensorFormat);
    });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_SetSensorFormat(HANDLE ph, WORD wSensor) {
    return guarded([&] {
        // Only formats 0 and 1 pass. No limit text is given, so a wrong format is refused without
        // a log line.
        return setSetting(ph, "NYX_SetSensorFormat", SET_SENSOR_FORMAT, 7, wSensor, &NYX_Sensor::wSensorFormat,
                          nullptr, wSensor <= 1);
    });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetROI(HANDLE ph, WORD* wRoiX0, WORD* wRoiY0, WORD* wRoiX1, WORD* wRoiY1) {
    return guarded([&] { return getRoi(ph, wRoiX0, wRoiY0, wRoiX1, wRoiY1); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_SetROI(HANDLE ph, WORD wRoiX0, WORD wRoiY0, WORD wRoiX1, WORD wRoiY1) {
    return guarded([&] { return setRoi(ph, wRoiX0, wRoiY0, wRoiX1, wRoiY1); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetBinning(HANDLE ph, WORD* wBinHorz, WORD* wBinVert) {
    return guarded([&] { return getBinning(ph, wBinHorz, wBinVert); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_SetBinning(HANDLE ph, WORD wBinHorz, WORD wBinVert) {
    return guarded([&] { return setBinning(ph, wBinHorz, wBinVert); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetPixelRate(HANDLE ph, DWORD* dwPixelRate) {
    return guarded([&] {
        return getSetting(ph, "NYX_GetPixelRate", GET_PIXELRATE, 9, dwPixelRate, &NYX_Sensor::dwPixelRate);
    });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_SetPixelRate(HANDLE ph, DWORD dwPixelRate) {
    return guarded([&] { return setPixelRate(ph, dwPixelRate); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetConversionFactor(HANDLE ph, WORD* wConvFact) {
    return guarded([&] {
        return getSetting(ph, "NYX_GetConversionFactor", GET_CONVERSION_FACTOR, 7, wConvFact, &NYX_Sensor::wConvFact);
    });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_SetConversionFactor(HANDLE ph, WORD wConvFact) {
    return guarded([&] { return setConversionFactor(ph, wConvFact); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetDoubleImageMode(HANDLE ph, WORD* wDoubleImage) {
    return guarded([&] {
        // The final false keeps a camera without double image from logging a refusal on each
        // query; the error code is still returned.
        return getSetting(ph, "NYX_GetDoubleImageMode", GET_DOUBLE_IMAGE_MODE, 7, wDoubleImage,
                          &NYX_Sensor::wDoubleImage, doubleImageExists, false);
    });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_SetDoubleImageMode(HANDLE ph, WORD wDoubleImage) {
    return guarded([&] {
        return setSetting(ph, "NYX_SetDoubleImageMode", SET_DOUBLE_IMAGE_MODE, 7, wDoubleImage,
                          &NYX_Sensor::wDoubleImage, doubleImageExists, wDoubleImage <= 1);
    });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetADCOperation(HANDLE ph, WORD* wADCOperation) {
    return guarded([&] {
        return getSetting(ph, "NYX_GetADCOperation", GET_ADC_OPERATION, 7, wADCOperation, &NYX_Sensor::wADCOperation);
    });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_SetADCOperation(HANDLE ph, WORD wADCOperation) {
    return guarded([&] { return setAdcOperation(ph, wADCOperation); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetIRSensitivity(HANDLE ph, WORD* wIR) {
    return guarded([&] {
        return getSetting(ph, "NYX_GetIRSensitivity", GET_IR_SENSITIVITY, 7, wIR, &NYX_Sensor::wIRSensitivity,
                          irExists);
    });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_SetIRSensitivity(HANDLE ph, WORD wIR) {
    return guarded([&] {
        return setSetting(ph, "NYX_SetIRSensitivity", SET_IR_SENSITIVITY, 7, wIR, &NYX_Sensor::wIRSensitivity,
                          irExists, wIR <= 1);
    });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetCoolingSetpointTemperature(HANDLE ph, SHORT* sCoolSet) {
    return guarded([&] {
        return getSetting(ph, "NYX_GetCoolingSetpointTemperature", GET_COOLING_SETPOINT_TEMPERATURE, 7, sCoolSet,
                          &NYX_Sensor::sCoolSet, coolingExists);
    });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_SetCoolingSetpointTemperature(HANDLE ph, SHORT sCoolSet) {
    return guarded([&]() -> NYX_ErrorCode {
        // The limits lie in the camera object, so the handle must be tested before the cast. With
        // a bad handle inRange stays false, but setSetting tests the handle first and reports that
        // error instead of a wrong value.
        bool inRange = false;
        if (CheckHandle(ph)) {
            const NYX_Description& d = static_cast<NYX_Camera*>(ph)->strSensor.strDescription;
            inRange = sCoolSet >= d.sMinCoolSetDESC && sCoolSet <= d.sMaxCoolSetDESC;
        }
        return setSetting(ph, "NYX_SetCoolingSetpointTemperature", SET_COOLING_SETPOINT_TEMPERATURE, 7, sCoolSet,
                          &NYX_Sensor::sCoolSet, coolingExists, inRange, "Check limits");
    });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetCoolingSetpoints(HANDLE ph, WORD wBlockID, WORD* wNumSetPoints,
                                                            SHORT* sCoolSetpoints) {
    return guarded([&] { return getCoolingSetpoints(ph, wBlockID, wNumSetPoints, sCoolSetpoints); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetOffsetMode(HANDLE ph, WORD* wOffsetRegulation) {
    return guarded([&] {
        return getSetting(ph, "NYX_GetOffsetMode", GET_OFFSET_MODE, 7, wOffsetRegulation,
                          &NYX_Sensor::wOffsetRegulation, offsetExists);
    });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_SetOffsetMode(HANDLE ph, WORD wOffsetRegulation) {
    return guarded([&] {
        // Offset mode takes 0 or 1. Unlike the sensor format, a value beyond that is logged with
        // the given text.
        return setSetting(ph, "NYX_SetOffsetMode", SET_OFFSET_MODE, 7, wOffsetRegulation,
                          &NYX_Sensor::wOffsetRegulation, offsetExists, wOffsetRegulation <= 1, "Check limits");
    });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetNoiseFilterMode(HANDLE ph, WORD* wNoiseFilterMode) {
    return guarded([&] {
        return getSetting(ph, "NYX_GetNoiseFilterMode", GET_NOISE_FILTER_MODE, 7, wNoiseFilterMode,
                          &NYX_Sensor::wNoiseFilterMode, noiseFilterExists);
    });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_SetNoiseFilterMode(HANDLE ph, WORD wNoiseFilterMode) {
    return guarded([&] { return setNoiseFilterMode(ph, wNoiseFilterMode); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetCDIMode(HANDLE ph, WORD* wParam) {
    // The reply is 9 bytes long, but only the word at offset 4 is used.
    return guarded([&] { return getSetting(ph, "NYX_GetCDIMode", GET_CDI_MODE, 9, wParam, &NYX_Sensor::wCDIMode); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_SetCDIMode(HANDLE ph, WORD wParam) {
    // the mode travels with a WORD 0 behind it
    return guarded([&] {
        // There is no availability or range test here, so any mode is sent and the camera's answer
        // decides.
        return setSetting(ph, "NYX_SetCDIMode", SET_CDI_MODE, 9, wParam, &NYX_Sensor::wCDIMode, nullptr, true);
    });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetDSNUAdjustMode(HANDLE ph, WORD* wDSNUAdjustMode, WORD* wReserved) {
    return guarded([&] { return getDsnu(ph, wDSNUAdjustMode, wReserved); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_SetDSNUAdjustMode(HANDLE ph, WORD wDSNUAdjustMode, WORD wReserved) {
    return guarded([&] {
        return setDsnu(ph, "NYX_SetDSNUAdjustMode", SET_DSNU_ADJUST_MODE, wDSNUAdjustMode, wReserved);
    });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_InitDSNUAdjustment(HANDLE ph, WORD wDSNUAdjustMode, WORD wReserved) {
    return guarded([&] {
        // A successful init also overwrites the cached adjust mode with the word the camera
        // returns.
        return setDsnu(ph, "NYX_InitDSNUAdjustment", INIT_DSNU_ADJUSTMENT, wDSNUAdjustMode, wReserved);
    });
}
