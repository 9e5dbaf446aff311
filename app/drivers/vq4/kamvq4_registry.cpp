// Settings of a VQ4 camera kept per serial number in the registry: loading
// them with their validity rules, the colour coefficients beside them and
// the settings adjusters of the modulation mode and the hardware signals.
#include "drivers/vq4/kamvq4.h"

#include "drivers/vq4/vq4_rules.h"
#include "services/registryvalues.h"

#include <algorithm>
#include <utility>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Nanoseconds per millisecond. Times are compared in nanoseconds, while the upper limits come in
// milliseconds and are multiplied by this first.
constexpr std::uint64_t kMs = 1000000ull;

// Gives the nanoseconds in one unit of a time base: 0 is ns, 1 is µs, 2 is ms. Any other base
// counts as ns, so the result is never 0 and can be divided by.
std::uint64_t timeBaseFactor(WORD base) { return base == 2 ? kMs : base == 1 ? 1000ull : 1ull; }

// Reads a value as far as its stored size and the field allow; the field
// keeps its default when the value is missing.
bool readValue(const char* key, const char* name, void* field, unsigned size) {
    std::vector<unsigned char> buffer(256);
    unsigned stored = static_cast<unsigned>(buffer.size());
    LONG r = ReadRegistryValue(key, name, buffer.data(), &stored, nyx::os::HKEY_CURRENT_USER);
    // The first try uses 256 bytes. When the value is larger, stored holds the size needed, and
    // the second read runs with a buffer grown to it.
    if (r == static_cast<LONG>(ERROR_MORE_DATA) && stored > buffer.size()) {
        buffer.resize(stored);
        r = ReadRegistryValue(key, name, buffer.data(), &stored, nyx::os::HKEY_CURRENT_USER);
    }
    if (r != static_cast<LONG>(ERROR_SUCCESS)) return false;
    // The smaller of the two sizes is copied, so a long value can't overrun the field. A short one
    // overwrites only the leading bytes, and the rest keeps what the caller put there; the table
    // loaders rely on this.
    std::memcpy(field, buffer.data(), std::min(stored, size));
    return true;
}

template <class T>
T readOr(const char* key, const char* name, T fallback) {
    // Presetting the result is what makes the fallback work: readValue leaves it alone on failure,
    // so its return value can be ignored here.
    T value = fallback;
    readValue(key, name, &value, sizeof value);
    return value;
}

// A time in units of its base, clamped to [minNs, maxMs] and stored back.
void clampTime(DWORD& value, WORD base, std::uint64_t minNs, std::uint64_t maxMs) {
    const std::uint64_t factor = timeBaseFactor(base);
    // Widened to 64 bits before multiplying, because a 32-bit count of ms overflows as ns. For
    // example 2000 in base 2 is 2,000,000,000 ns; with maxMs 1000 it is cut to 1,000,000,000 ns
    // and stored back as 1000.
    std::uint64_t ns = static_cast<std::uint64_t>(value) * factor;
    if (ns < minNs) ns = minNs;
    if (ns > maxMs * kMs) ns = maxMs * kMs;
    value = static_cast<DWORD>(ns / factor);
}

bool isType(WORD type, std::initializer_list<WORD> types) {
    return std::find(types.begin(), types.end(), type) != types.end();
}

using vq4::hasModulation;

// Index of the lowest set bit of a mask as a value (0 for an empty mask).
WORD lowestBit(WORD mask) { return static_cast<WORD>(mask & (~mask + 1u)); }

// Limits of the current IR setting, in ns (minima) and ms (maxima).
struct TimeLimits {
    std::uint64_t minDelay, maxDelayMs, minExposure, maxExposureMs;
};
// Picks the limits by wIRSensitivity as it stands in the settings, so that field must be final
// before loadTiming or loadFrameRate calls this.
TimeLimits timeLimits(const NYX_Camera& c) {
    const NYX_Description& d = c.strSensor.strDescription;
    if (c.strSensor.wIRSensitivity)
        return {d.dwMinDelayIRDESC, d.dwMaxDelayIRDESC, d.dwMinExposureIRDESC, d.dwMaxExposureIRDESC};
    return {d.dwMinDelayDESC, d.dwMaxDelayDESC, d.dwMinExposureDESC, d.dwMaxExposureDESC};
}

}  // namespace

// Builds the key name from the serial number in hex: serial 0x1a2 with "Timing" gives "VQ4
// 1a2\Timing". Without a sub key the backslash is left out too. The longest name built here, with
// "Sensor\ColCoeff", fits the callers' 64 bytes.
void CKamVQ4::registryKey(char* out, std::size_t size, const char* sub) const {
    std::snprintf(out, size, "VQ4 %x%s%s", CamStruct.strGeneral.strCamType.dwSerialNumber, sub ? "\\" : "",
                  sub ? sub : "");
}

// Loads the groups in dependency order: time bases and IR first, then the times that are scaled
// and limited by them, then modulation, which adjusts those times. Returns 0, or the error of
// loadSignals.
int CKamVQ4::LoadRegistry() {
    NYX_Camera& c = CamStruct;
    const NYX_Description& d = c.strSensor.strDescription;
    NYX_Timing& t = c.strTiming;
    char timing[64], sensor[64];
    registryKey(timing, sizeof timing, "Timing");
    registryKey(sensor, sizeof sensor, "Sensor");

    WORD trigger = readOr<WORD>(timing, "TriggerMode", 0);
    // Modes 0 to 6 and 258 are accepted; anything else, such as 7, falls back to 0.
    t.wTriggerMode = (trigger <= 6 || trigger == 258) ? trigger : 0;
    t.wTimeBaseExposure = readOr<WORD>(timing, "TimeBaseExposure", 1);
    if (t.wTimeBaseExposure > 2) t.wTimeBaseExposure = 0;
    t.wTimeBaseDelay = readOr<WORD>(timing, "TimeBaseDelay", 0);
    if (t.wTimeBaseDelay > 2) t.wTimeBaseDelay = 0;
    t.wPowerDownMode = readOr<WORD>(timing, "PowerDownMode", 0);
    t.dwPowerDownTime = readOr<DWORD>(timing, "PowerDownTime", 0);
    // A camera whose description has no power-down mode gets zeros, whatever the registry holds.
    if (!d.wPowerDownModeDESC) {
        t.wPowerDownMode = 0;
        t.dwPowerDownTime = 0;
    }
    t.wCameraSynchMode = readOr<WORD>(timing, "CameraSynchMode", 0);

    // The IR value chooses the time limits, so it comes first.
    WORD ir = readOr<WORD>(sensor, "IR", 0);
    c.strSensor.wIRSensitivity = (!d.wIRSensitivityDESC || ir > 1) ? 0 : ir;
    WORD cdi = readOr<WORD>(sensor, "CDIMode", 0);
    c.strSensor.wCDIMode = (!(d.dwGeneralCapsDESC1 & 0x10000u) || cdi > 1) ? 0 : cdi;

    // Must run before loadModulation, whose limit calculations read the first entries of the
    // exposure and delay tables.
    loadTiming();
    if (hasModulation(c)) loadModulation();
    if (d.dwGeneralCapsDESC1 & 0x40000000u) {
        const int r = loadSignals();
        // An error ends the load here, so frame rate, sensor, recorder and storage settings keep
        // their previous contents.
        if (r != 0) return r;
    }
    if (vq4::hasFrameRateTiming(c)) loadFrameRate();
    if (d.dwGeneralCapsDESC1 & 0x2000u) t.wFastTimingMode = readOr<WORD>(timing, "FastTimingMode", 0);
    loadSensor();
    loadRecorder();
    loadStorage();
    // For other camera types or another iHdSdiKind, wHdSdiFormat is left as it was.
    if (isType(c.strGeneral.strCamType.wCameraType, {0x1000, 0x1010, 0x1020}) && iHdSdiKind == 1) {
        char setup[64];
        registryKey(setup, sizeof setup, "Setup");
        wHdSdiFormat = readOr<WORD>(setup, "HDSDIMode", 0);
    }
    return 0;
}

void CKamVQ4::loadTiming() {
    NYX_Timing& t = CamStruct.strTiming;
    char key[64];
    registryKey(key, sizeof key, "Timing");
    const TimeLimits lim = timeLimits(CamStruct);

    DWORD exposure = readOr<DWORD>(key, "Exposure", 10000);
    DWORD delay = readOr<DWORD>(key, "Delay", 0);
    clampTime(delay, t.wTimeBaseDelay, lim.minDelay, lim.maxDelayMs);

    DWORD table[16];
    // Prefilled because a stored table may be shorter than 16 entries: with four values stored,
    // entries 4 to 15 take the single exposure value.
    std::fill_n(table, 16, exposure);
    if (readValue(key, "ExposureTable", table, sizeof table)) {
        std::memcpy(t.dwExposureTable, table, sizeof table);
    } else {
        std::fill_n(t.dwExposureTable, 16, exposure);
    }
    // Only entry 0 is clamped; entries 1 to 15 stay as loaded. With the defaults, 10000 in base 1
    // is 10,000,000 ns before the limits apply.
    clampTime(t.dwExposureTable[0], t.wTimeBaseExposure, lim.minExposure, lim.maxExposureMs);

    // The table supersedes the single value; without it every delay is 0.
    std::fill_n(table, 16, 0u);
    if (readValue(key, "DelayTable", table, sizeof table)) {
        std::memcpy(t.dwDelayTable, table, sizeof table);
    } else {
        std::fill_n(t.dwDelayTable, 16, 0u);
    }
}

// Loads the modulation settings, limited by the second description: d2[0] is the shortest period
// in ns, d2[1] the longest in ms, d2[4] and d2[5] bound the monitor offset. LoadRegistry calls it
// only for cameras with modulation.
void CKamVQ4::loadModulation() {
    NYX_Timing& t = CamStruct.strTiming;
    const DWORD* d2 = CamStruct.strSensor.strDescription2.dwValuesDESC2;
    char key[64];
    registryKey(key, sizeof key, "Timing");
    t.wModulationMode = readOr<WORD>(key, "ModulationMode", 0);
    if (t.wModulationMode > 1) t.wModulationMode = 0;
    t.wTimebasePeriodical = readOr<WORD>(key, "TimebasePeriodical", 1);
    if (t.wTimebasePeriodical > 2) t.wTimebasePeriodical = 1;
    t.dwPeriodicalTime = readOr<DWORD>(key, "PeriodicalTime", 100000);
    clampTime(t.dwPeriodicalTime, t.wTimebasePeriodical, d2[0], d2[1]);
    t.dwNumberOfExposures = readOr<DWORD>(key, "NumberOfExposures", 1);
    std::int32_t offset = readOr<std::int32_t>(key, "MonitorOffset", 0);
    // The lower bound is read as signed, since the monitor offset may be negative.
    offset = std::max(offset, static_cast<std::int32_t>(d2[4]));
    // Compared in 64 bits because d2[5] is unsigned; squeezed into 32 signed bits, a large bound
    // would turn negative. The result is never above the offset, so it fits back.
    offset = std::min<std::int64_t>(offset, d2[5]);
    t.dwMonitorOffset = static_cast<DWORD>(offset);
    // Both calculations work on the settings stored above and by loadTiming, and write their
    // corrections to the same place, so their return values aren't needed here.
    if (t.wModulationMode == 1) {
        CalcExposureLimits();
        CalcFrameLimits();
    }
}

// Works in two passes: the records are first requested from the camera, then the user's choices
// from the registry are laid over them. The second pass needs dwFunctionality from the first.
int CKamVQ4::loadSignals() {
    NYX_Timing& t = CamStruct.strTiming;
    char key[64];
    registryKey(key, sizeof key, "Timing");
    WORD count = 0;
    SdkFunctions.NYX_GetHWIOSignalCount(hCamera, &count);
    count = std::min<WORD>(count, NYX_MAX_SIGNALS);  // the record holds 20 signals
    NYX_ErrorCode r = 0;
    for (WORD n = 0; n < count; ++n) {
        t.strSignal[n].wSize = sizeof(NYX_Signal);
        r = SdkFunctions.NYX_GetHWIOSignal(hCamera, n, &t.strSignal[n]);
    }
    if (r != 0) return static_cast<int>(r);
    for (WORD n = 0; n < count; ++n) {
        NYX_Signal& s = t.strSignal[n];
        char name[48];
        // Appends the signal index to the base name, so signal 2 reads "HWIOSignalType2". The name
        // buffer is reused by each call.
        auto word = [&](const char* base, WORD fallback) {
            std::snprintf(name, sizeof name, "%s%d", base, n);
            return readOr<WORD>(key, name, fallback);
        };
        s.wSelector = word("HWIOSignalSelector", 0);
        s.wEnable = word("HWIOSignalEnable", 1);
        s.wType = word("HWIOSignalType", 0);
        s.wFilter = word("HWIOSignalFilter", 0);
        s.wPolarity = word("HWIOSignalPolarity", 0);
        for (int j = 0; j < 4; ++j) {
            std::snprintf(name, sizeof name, "HWIOSignalParameter%d_%d", n, j);
            DWORD p = readOr<DWORD>(key, name, 0);
            // With functionality 7 the parameter must lie in 1 to 4; a missing value (0) or a 5
            // becomes 1.
            if (s.dwFunctionality[j] == 7 && (p == 0 || p > 4)) p = 1;
            s.dwParameter[j] = p;
        }
    }
    // Stored values may not suit this camera's signals, so they are fitted to its descriptors
    // before anyone uses them.
    CheckHWIOSignals(&CamStruct);
    return 0;
}

void CKamVQ4::loadFrameRate() {
    NYX_Timing& t = CamStruct.strTiming;
    char key[64];
    registryKey(key, sizeof key, "Timing");
    t.wFrameRateStatus = 0;
    t.wFrameRateMode = 0;
    t.wTimingControlMode = readOr<WORD>(key, "TimingControlMode", 0);
    t.dwFrameRate = readOr<DWORD>(key, "FrameRate", 100000);
    // Zero would be a division by zero in the exposure cap below.
    if (t.dwFrameRate == 0) t.dwFrameRate = 100000;
    const TimeLimits lim = timeLimits(CamStruct);
    std::uint64_t exposure = readOr<DWORD>(key, "FrameRateExposure", 10000000);
    // The upper bound is raised to at least minExposure because std::clamp has undefined behaviour
    // when its bounds are reversed.
    exposure = std::clamp<std::uint64_t>(exposure, lim.minExposure, std::max(lim.minExposure, lim.maxExposureMs * kMs));
    // Keeps the exposure within one frame period: a rate of 100000 allows 1,000,000,000,000 /
    // 100000 = 10,000,000 ns, exactly the default exposure.
    exposure = std::min<std::uint64_t>(exposure, 1000000000000ull / t.dwFrameRate);
    t.dwFrameRateExposure = static_cast<DWORD>(exposure);
}

// Checks each setting against the camera description. ADC operation, binning and sensor format
// must be set before loadRoi, which takes its symmetry, scaling and frame size from them.
void CKamVQ4::loadSensor() {
    NYX_Sensor& s = CamStruct.strSensor;
    const NYX_Description& d = s.strDescription;
    const WORD type = CamStruct.strGeneral.strCamType.wCameraType;
    char key[64];
    registryKey(key, sizeof key, "Sensor");

    s.wADCOperation = readOr<WORD>(key, "ADCOperation", 1);
    if (s.wADCOperation == 0 || s.wADCOperation > d.wNumADCsDESC) s.wADCOperation = 1;
    s.wBinHorz = readOr<WORD>(key, "BinHorz", 1);
    if (s.wBinHorz == 0 || s.wBinHorz > d.wMaxBinHorzDESC) s.wBinHorz = 1;
    s.wBinVert = readOr<WORD>(key, "BinVert", 1);
    if (s.wBinVert == 0 || s.wBinVert > d.wMaxBinVertDESC) s.wBinVert = 1;
    const WORD conv = readOr<WORD>(key, "ConvFact", d.wConvFactDESC[0]);
    // Starts from the first factor in the description and takes the stored one only if the list
    // contains it. Zero entries are unused slots and never match.
    s.wConvFact = d.wConvFactDESC[0];
    for (WORD f : d.wConvFactDESC)
        if (f != 0 && f == conv) s.wConvFact = conv;
    s.wDoubleImage = d.wDoubleImageDESC ? readOr<WORD>(key, "DoubleImage", 0) : 0;
    s.wOffsetRegulation = d.wOffsetRegulationDESC ? readOr<WORD>(key, "OffsetRegulation", 0) : 0;
    // Only the default depends on the camera type; a stored value wins where the camera has the
    // filter.
    const WORD noise = isType(type, {0x1300, 0x1310, 0x1320, 0x1302}) ? 1 : 0;
    s.wNoiseFilterMode = (d.dwGeneralCapsDESC1 & 0x1u) ? readOr<WORD>(key, "NoiseFilterMode", noise) : 0;
    s.wSensorFormat = readOr<WORD>(key, "Sensorformat", 0);
    if (s.wSensorFormat > 1) s.wSensorFormat = 1;
    loadRoi();
    const SHORT cool = readOr<SHORT>(key, "CoolSet", d.sDefaultCoolSetDESC);
    // An out-of-range set point becomes the default, not the nearest limit: with a range of -30 to
    // 20, a stored 25 does not become 20.
    s.sCoolSet = (cool < d.sMinCoolSetDESC || cool > d.sMaxCoolSetDESC) ? d.sDefaultCoolSetDESC : cool;
    const DWORD rate = readOr<DWORD>(key, "PixelRate", d.dwPixelRateDESC[0]);
    s.dwPixelRate = d.dwPixelRateDESC[0];
    for (DWORD r : d.dwPixelRateDESC)
        if (r != 0 && r == rate) s.dwPixelRate = rate;
}

namespace {

// One axis of the ROI rules: first and last (1-based, inclusive), the
// maximum size W, binning, step, minimum size and whether it must be
// symmetric about the sensor's centre.
void fitAxis(int& first, int& last, int W, int bin, int step, int minSize, bool symmetric) {
    // Treats a binning of 0 as 1 to keep the divisions below valid.
    bin = std::max(bin, 1);
    const int limit = W / bin;
    // Edges snap to the step grid: with step 8, first 13 becomes 9 and last 100 becomes 96,
    // leaving 88 pixels, a multiple of 8. Step 0 means the axis can't be windowed and spans its
    // full length; step 1 leaves the edges free.
    if (step > 1) first = (first / step) * step + 1;
    else if (step == 0) first = 1;
    if (first < 1) first = 1;
    if (step > 1) last = (last / step) * step;
    else if (step == 0) last = limit;
    if (last > limit) last = limit;
    if (first > last) first = last - 1;
    // A window below the minimum is replaced by one of exactly that size around the centre. With W
    // 1000, no binning and minSize 64, first is 500 - 32 + 1 = 469 and last 532, leaving 468
    // pixels on either side.
    if (last - first + 1 < minSize) {
        const int centre = W / (2 * bin);
        first = centre - minSize / 2 + 1;
        last = first + minSize - 1;
    }
    // A stored window the steps pushed off the sensor (a last edge rounded
    // down to 0) would give a corner of 0 or below: take the whole axis.
    if (first < 1 || last < first || last > limit) {
        first = 1;
        last = limit;
    }
    if (symmetric) {
        // The edge that is kept depends on where the window starts. On a 1000 pixel axis, first
        // 101 lies left of the centre and sets last to 900; a window 601 to 800 keeps its last
        // edge and gets first 201.
        if (first < W / (2 * bin)) last = limit - first + 1;
        else first = limit - last + 1;
        // Mirroring a last edge that lies just left of the centre (an odd
        // binned width) puts the first edge behind it: keep them in order.
        if (first > last) std::swap(first, last);
    }
}

}  // namespace

// Fits the stored window to the sensor format, binning, steps and symmetry rules, one axis at a
// time through fitAxis. loadSensor must have set wSensorFormat, wADCOperation and the binning.
void CKamVQ4::loadRoi() {
    NYX_Sensor& s = CamStruct.strSensor;
    const NYX_Description& d = s.strDescription;
    const WORD type = CamStruct.strGeneral.strCamType.wCameraType;
    char key[64];
    registryKey(key, sizeof key, "Sensor");
    const bool ext = s.wSensorFormat == 1;
    const int W = ext ? d.wMaxWidthExtDESC : d.wMaxWidthStdDESC;
    const int H = ext ? d.wMaxHeightExtDESC : d.wMaxHeightStdDESC;
    const bool softRoi = (CamStruct.strAPIManager.wAPIFlags & 0x1u) != 0;
    const int stepH = softRoi ? d.wSoftRoiHorzStepDESC : d.wRoiHorzStepDESC;
    const int stepV = softRoi ? d.wSoftRoiVertStepDESC : d.wRoiVertStepDESC;

    bool symH = (d.dwGeneralCapsDESC1 & 0x1000000u) != 0;
    // With several ADCs the ADC setting replaces the capability flag: any operation other than 1
    // requires horizontal symmetry.
    if (d.wNumADCsDESC > 1) symH = s.wADCOperation != 1;
    bool symV = (d.dwGeneralCapsDESC1 & 0x800000u) != 0;
    if (isType(type, {0x1000, 0x1010, 0x1020})) symH = symV = true;
    if (isType(type, {0x1300, 0x1310, 0x1302})) symV = true;
    // Must stay after the type rules above, because the soft ROI lifts the symmetry they demand.
    if (softRoi) symH = symV = false;

    int x0 = readOr<WORD>(key, "RoiX0", 1);
    // The default is the unbinned standard width. fitAxis cuts it to the binned limit, so a width
    // of 1392 with binning 2 ends at 696.
    int x1 = readOr<WORD>(key, "RoiX1", d.wMaxWidthStdDESC);
    int y0 = readOr<WORD>(key, "RoiY0", 1);
    int y1 = readOr<WORD>(key, "RoiY1", d.wMaxHeightStdDESC);
    if (y1 > H) y1 = H;
    fitAxis(x0, x1, W, s.wBinHorz, stepH, d.wMinRoiWidthDESC, symH);
    fitAxis(y0, y1, H, s.wBinVert, stepV, d.wMinRoiHeightDESC, symV);
    s.wRoiX0 = static_cast<WORD>(x0);
    s.wRoiX1 = static_cast<WORD>(x1);
    s.wRoiY0 = static_cast<WORD>(y0);
    s.wRoiY1 = static_cast<WORD>(y1);
}

void CKamVQ4::loadRecorder() {
    NYX_Recording& r = CamStruct.strRecording;
    const DWORD caps = CamStruct.strSensor.strDescription.dwGeneralCapsDESC1;
    const WORD type = CamStruct.strGeneral.strCamType.wCameraType;
    char key[64];
    registryKey(key, sizeof key, "Recorder");
    r.wStorageMode = readOr<WORD>(key, "StorageMode", 0);
    if (r.wStorageMode > 1) r.wStorageMode = 0;
    r.wRecSubmode = readOr<WORD>(key, "RecSubmode", 0);
    if (r.wRecSubmode > 1) r.wRecSubmode = 0;
    const WORD acquire = readOr<WORD>(key, "AcquMode", 0);
    // With the capability bit, modes 0, 1, 2 and 4 are valid; without it only 0 and 1. Mode 3 is
    // refused in both cases.
    const bool allowed = (caps & 0x200000u) ? (acquire <= 2 || acquire == 4) : acquire <= 1;
    r.wAcquMode = allowed ? acquire : 0;
    r.dwAcquModeExNumberImages = readOr<DWORD>(key, "AcquModeNumImages", 0);
    WORD stamp = readOr<WORD>(key, "TimeStampMode", 0);
    if ((caps & 0x100u) || isType(type, {0x0200, 0x0800, 0x0820, 0x0830, 0x0840})) stamp = 0;
    // Mode 3 needs capability bit 0x8; otherwise 2 is the highest. A mode above the limit turns
    // the stamp setting to 0 instead of lowering it.
    if (stamp > ((caps & 0x8u) ? 3 : 2)) stamp = 0;
    r.wTimeStampMode = stamp;
    if (caps & 0x20u) {
        r.wRecordStopEventMode = readOr<WORD>(key, "RecordStopEventMode", 0);
        r.dwRecordStopDelayImages = readOr<DWORD>(key, "RecordStopDelayImages", 0);
    } else {
        r.wRecordStopEventMode = 0;
        r.dwRecordStopDelayImages = 0;
    }
}

void CKamVQ4::loadStorage() {
    NYX_Storage& st = CamStruct.strStorage;
    char key[64];
    registryKey(key, sizeof key, "Storage");
    st.wActSeg = readOr<WORD>(key, "ActSeg", 1);
    if (st.wActSeg == 0 || st.wActSeg > 3) st.wActSeg = 1;  // segment 4 is the preview segment
    // Without a stored value the segment sizes already in the settings remain, and a shorter value
    // replaces only the first ones.
    readValue(key, "ActSegSize", st.dwRamSegSize, sizeof st.dwRamSegSize);
}

// Reads nine coefficients stored as text, row by row. A missing, unreadable or out-of-range one
// returns the error code, and matrix is written only after all nine pass, so a failure leaves it
// untouched.
int CKamVQ4::LoadColorCoefficients(double matrix[3][3]) {
    char key[64];
    registryKey(key, sizeof key, "Sensor\\ColCoeff");
    double values[9];
    for (int i = 0; i < 9; ++i) {
        char name[32];
        // Row and column count from 1 in the name: i = 5 gives "ColCoeff23".
        std::snprintf(name, sizeof name, "ColCoeff%d%d", i / 3 + 1, i % 3 + 1);
        char text[21] = {};
        // At most 20 of the 21 zeroed bytes are filled, so the text ends in a zero even if the
        // stored value has none.
        if (!readValue(key, name, text, sizeof text - 1)) return static_cast<int>(0xA0104001u);
        // Read with a decimal point whatever the process locale says.
        const char* begin = text;
        while (*begin == ' ' || *begin == '\t') ++begin;
        // std::from_chars skips no blanks and accepts no leading plus sign, so both are stepped
        // over by hand.
        if (*begin == '+') ++begin;
        double v = 0.0;
        const auto [end, ec] = std::from_chars(begin, text + std::strlen(text), v);
        // The range test is written as a negation so that NaN, for which every comparison is
        // false, is rejected as well.
        if (ec != std::errc() || end == begin || !(v >= -3.0 && v <= 3.0)) return static_cast<int>(0xA0104001u);
        values[i] = v;
    }
    for (int i = 0; i < 9; ++i) matrix[i / 3][i % 3] = values[i];
    return 0;
}

// Brings each signal's settings in line with its descriptor, in place. Returns 1 if anything was
// changed, otherwise 0, also for a null pointer.
int CKamVQ4::CheckHWIOSignals(NYX_Camera* settings) {
    if (!settings) return 0;
    const NYX_SignalDescriptors& desc = settings->strSensor.strSignalDesc;
    const int count = std::min<int>(desc.wNumOfSignals, NYX_MAX_SIGNALS);
    int changed = 0;
    auto fit = [&](WORD& value, WORD mask) {
        // A value sharing a bit with the mask is kept. With mask 0x6, 4 stays and 1 becomes 2. An
        // empty mask forces 0, and the second test keeps a value that is already 0 from counting
        // as a change.
        if ((value & mask) == 0 && value != lowestBit(mask)) {
            value = lowestBit(mask);
            changed = 1;
        }
    };
    for (int n = 0; n < count; ++n) {
        const NYX_SignalDescriptor& sd = desc.strSingleSignalDesc[n];
        NYX_Signal& s = settings->strTiming.strSignal[n];
        // Without definition bit 0x1 the signal can't be switched off, so wEnable is forced to 1.
        if ((sd.wSignalDefinitions & 0x1u) == 0 && s.wEnable != 1) {
            s.wEnable = 1;
            changed = 1;
        }
        fit(s.wType, sd.wSignalTypes);
        fit(s.wPolarity, sd.wSignalPolarity);
        fit(s.wFilter, sd.wSignalFilter);
    }
    return changed;
}

// Moves the monitor offset into the range allowed by the first exposure and delay entries and onto
// the step grid. Returns 1 and marks the field only when the offset really changes.
int CKamVQ4::CalcExposureLimits() {
    NYX_Timing& t = CamStruct.strTiming;
    const DWORD* d2 = CamStruct.strSensor.strDescription2.dwValuesDESC2;
    const std::int64_t e = static_cast<std::int64_t>(t.dwExposureTable[0]) * timeBaseFactor(t.wTimeBaseExposure);
    const std::int64_t d = static_cast<std::int64_t>(t.dwDelayTable[0]) * timeBaseFactor(t.wTimeBaseDelay);
    const std::int64_t minOffset = static_cast<std::int32_t>(d2[4]);
    const std::int64_t maxOffset = d2[5];
    const std::int64_t step = d2[8];
    // The offset may reach back by d2[7] plus the delay, but not below minOffset: 5000 and a delay
    // of 20000 ns give -25000.
    std::int64_t low = -(static_cast<std::int64_t>(d2[7]) + d);
    if (low < minOffset) low = minOffset;
    std::int64_t high = e - step;
    if (high > maxOffset) high = maxOffset;
    // The field is unsigned but carries a signed offset, so it is cast back before comparing.
    const std::int64_t old = static_cast<std::int32_t>(t.dwMonitorOffset);
    std::int64_t offset = old;
    if (offset < low) offset = low;
    // Applied last, so the upper limit wins if the two limits cross.
    if (offset > high) offset = high;
    // Division truncates, so with step 1000 an offset of -2500 becomes -2000, not -3000.
    if (step > 0 && offset % step != 0) offset = (offset / step) * step;  // toward zero
    if (offset == old) return 0;
    t.dwMonitorOffset = static_cast<DWORD>(static_cast<std::int32_t>(offset));
    ChangeField.MarkChanged(1, 8);
    return 1;
}

// Makes the period long enough for exposure, delay and the margin d2[2]. If even the longest
// period is too short, the exposure or delay is cut instead. The return value tells only whether
// the period changed; cuts to the times show in ChangeField.
int CKamVQ4::CalcFrameLimits() {
    NYX_Timing& t = CamStruct.strTiming;
    const DWORD* d2 = CamStruct.strSensor.strDescription2.dwValuesDESC2;
    const std::uint64_t fe = timeBaseFactor(t.wTimeBaseExposure);
    const std::uint64_t fd = timeBaseFactor(t.wTimeBaseDelay);
    const std::uint64_t fp = timeBaseFactor(t.wTimebasePeriodical);
    std::uint64_t e = t.dwExposureTable[0] * fe;
    std::uint64_t d = t.dwDelayTable[0] * fd;
    const std::uint64_t margin = d2[2];
    const std::uint64_t need = e + d + margin;
    const std::uint64_t max = static_cast<std::uint64_t>(d2[1]) * kMs;
    const std::uint64_t step = d2[6];

    const std::uint64_t old = t.dwPeriodicalTime * fp;
    std::uint64_t p = old;
    // The order matters: raise to the need, cap at the maximum, then round down to the step, so
    // rounding can't lift the period above the maximum. With step 1000, 1,234,567 ns becomes
    // 1,234,000.
    if (p < need) p = need;
    if (p > max) p = max;
    if (step > 0 && p % step != 0) p = (p / step) * step;

    // The longer of the two times gives way. With a maximum of 100 ms, margin 1 ms, delay 20 ms
    // and exposure 150 ms, the exposure drops to 79 ms. If both exceed the maximum, each becomes
    // 49 ms.
    if (max < need) {
        if (d > max && e > max) {
            d = e = 49000000;
        } else if (e >= d) {
            // The values are unsigned, so the comparison comes before the subtraction; otherwise a
            // shortfall would wrap to a huge time instead of giving 0.
            e = (max > margin + d) ? max - margin - d : 0;
        } else {
            d = (max > margin + e) ? max - margin - e : 0;
        }
        // Back from ns to the units of each time base; the division drops any fraction of a unit.
        t.dwExposureTable[0] = static_cast<DWORD>(e / fe);
        t.dwDelayTable[0] = static_cast<DWORD>(d / fd);
        ChangeField.MarkChanged(1, 2);
        ChangeField.MarkChanged(1, 3);
    }
    if (p == old) return 0;
    t.dwPeriodicalTime = static_cast<DWORD>(p / fp);
    ChangeField.MarkChanged(1, 7);
    return 1;
}
