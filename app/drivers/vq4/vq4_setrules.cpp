/*
 * Converts timing texts and exposure times to camera units and back, and fits regions of interest
 * to a camera's step, binning and symmetry rules. The functions work on their arguments alone and
 * keep no state between calls. Timing text goes through the small scan helpers, each of which
 * moves a shared read pointer forward, and times end in one rounding helper. For regions, a
 * symmetry function first decides which axes must lie centred on the sensor, and its result is an
 * input to the functions that snap, mirror and clamp the rectangle. Rectangles count from 1 and
 * include both ends.
 */
#include "drivers/vq4/vq4_setrules.h"

#include "os/number_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace vq4 {

namespace {

// Integer camera units from a product of doubles: truncated, as the camera
// counts them, but a product that lies a rounding error below an integer
// (4.35 ms x 1000) still gives that integer.
DWORD toUnits(double value) {
    // Written as a negated test so that NaN gives 0 as well, like zero and negative values.
    if (!(value > 0.0)) return 0;
    const double v = std::floor(value + 1e-6);
    // Converting a double beyond the DWORD range is undefined, so large values stop at the
    // maximum.
    if (v >= 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<DWORD>(v);
}

// A fixed set of characters, so the result does not depend on the locale as std::isspace does.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// scanf's %lf and %d without the locale: leading white space, an optional sign.
bool scanDouble(const char*& p, double& out) {
    while (isSpace(*p)) ++p;
    const char* s = p;
    bool negative = false;
    // std::from_chars accepts no leading '+' and would take a '-' itself, so the sign is read here
    // and a second one is refused below. On failure out is unchanged, though p has already passed
    // the white space.
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    if (*s == '+' || *s == '-') return false;  // one sign only, as scanf reads a number
    const char* end = s + std::strlen(s);
    double v = 0.0;
    const auto r = std::from_chars(s, end, v, std::chars_format::general);
    if (r.ec != std::errc() || r.ptr == s) return false;
    out = negative ? -v : v;
    p = r.ptr;
    return true;
}

bool scanInt(const char*& p, int& out) {
    while (isSpace(*p)) ++p;
    const char* s = p;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    if (*s == '+' || *s == '-') return false;  // one sign only, as scanf reads a number
    const char* end = s + std::strlen(s);
    long long v = 0;
    const auto r = std::from_chars(s, end, v);
    if (r.ec != std::errc() || r.ptr == s) return false;
    out = static_cast<int>(negative ? -v : v);
    p = r.ptr;
    return true;
}

bool scanLiteral(const char*& p, const char* literal) {
    const std::size_t n = std::strlen(literal);
    if (std::strncmp(p, literal, n) != 0) return false;
    p += n;
    return true;
}

bool isRuleType(WORD type, std::initializer_list<WORD> types) {
    return std::find(types.begin(), types.end(), type) != types.end();
}

}  // namespace

// Picks the finest base whose count stays at or below 10000: 0.005 ms gives 5000 in base 0 (ns),
// 4.35 ms gives 4350 in base 1 (µs), and 25.7 ms gives 25 in base 2 (ms), losing the fraction.
TimeInBase timeFromMs(double ms) {
    if (ms <= 0.01) return {toUnits(ms * 1000000.0), 0};
    if (ms <= 10.0) return {toUnits(ms * 1000.0), 1};
    return {toUnits(ms), 2};
}

double msFromTime(DWORD value, WORD base) {
    const double factor = base == 0 ? 0.000001 : base == 1 ? 0.001 : 1.0;
    return static_cast<double>(value) * factor;
}

DWORD truncatedDword(double value) { return toUnits(value); }

// Needs two numbers to succeed; on failure out.items still tells how many were read. White space
// may precede a number but not "fps" or a comma: "25fps, 10" passes for a frame-rate camera, "25
// fps, 10" does not.
bool parseTimingText(const char* text, bool frameRateCamera, TimingText& out) {
    out = TimingText{};
    if (!text) return false;
    out.frameRate = frameRateCamera && std::strstr(text, "fps") != nullptr;
    const char* p = text;
    int a = 0, b = 0;
    if (!scanDouble(p, out.first)) return false;
    out.items = 1;
    if (out.frameRate && !scanLiteral(p, "fps")) return false;
    if (!scanLiteral(p, ",") || !scanDouble(p, out.exposure)) return false;
    out.items = 2;
    // The third and fourth numbers are optional and only counted; their values are dropped.
    if (scanLiteral(p, ",") && scanInt(p, a)) {
        out.items = 3;
        if (scanLiteral(p, ",") && scanInt(p, b)) out.items = 4;
    }
    return true;
}

std::string formatDelayExposure(double delayMs, double exposureMs) {
    return nyx::os::stringFormatC("%f, %f, -1, -1", delayMs, exposureMs);
}

std::string formatFrameRate(double fps, double exposureMs) {
    return nyx::os::stringFormatC("%ffps, %f, -1, -1", fps, exposureMs);
}

std::string formatFpsExposure(double exposureMs) { return nyx::os::stringFormatC("0.000, %f, -1, -1", exposureMs); }

bool takesFrameRateText(WORD cameraType) {
    return isRuleType(cameraType, {0x1300, 0x1310, 0x1320, 0x1302, 0x1000, 0x1010, 0x1020});
}

DWORD choosePixelRate(DWORD wanted, const DWORD rates[4]) {
    // Zero entries are skipped, so a wanted rate of 0 also falls back to the first entry.
    for (int i = 0; i < 4; ++i)
        if (rates[i] != 0 && rates[i] == wanted) return wanted;
    return rates[0];
}

Symmetry setcocSymmetry(DWORD caps, WORD cameraType, WORD adcOperation, bool softRoi) {
    Symmetry s;
    if (softRoi) return s;
    s.horizontal = adcOperation > 1 || (caps & 0x1000000u);
    s.vertical = (caps & 0x800000u) != 0;
    if (isRuleType(cameraType, {0x1000, 0x1010, 0x1020})) s.horizontal = s.vertical = true;
    if (isRuleType(cameraType, {0x1300, 0x1310, 0x1302})) s.vertical = true;
    return s;
}

Symmetry testcocSymmetry(DWORD caps, WORD cameraType, bool softRoi) {
    Symmetry s;
    if (softRoi) return s;
    const bool both = isRuleType(cameraType, {0x1000, 0x1010, 0x1020});
    s.horizontal = (caps & 0x1000000u) || both;
    s.vertical = (caps & 0x800000u) || both || isRuleType(cameraType, {0x1300, 0x1302, 0x1310});
    return s;
}

// With more than one ADC the operation mode alone decides the horizontal capability rule, and the
// capability bit counts only for a single ADC. The camera types below force symmetry either way.
Symmetry setNewRoiSymmetry(DWORD caps, WORD cameraType, WORD adcCount, WORD adcOperation, bool softRoi) {
    Symmetry s;
    if (softRoi) return s;
    s.horizontal = adcCount > 1 ? adcOperation != 1 : (caps & 0x1000000u) != 0;
    s.vertical = (caps & 0x800000u) != 0;
    if (isRuleType(cameraType, {0x1000, 0x1010, 0x1020})) s.horizontal = s.vertical = true;
    if (isRuleType(cameraType, {0x1300, 0x1310, 0x1302})) s.vertical = true;
    return s;
}

// Makes first + last equal size + 1, keeping the start if it lies in the lower half and the end
// otherwise. With size 2048, 101 sets last to 1948; a region 1200 to 1500 gets first = 549.
void mirrorAxis(int& first, int& last, int size) {
    if (first < size / 2) {
        last = size - first + 1;
    } else {
        first = size - last + 1;
    }
}

RoiRect setcocRoi(const RoiRect& set, int hs, int vs, int width, int height, int hbin, int vbin, Symmetry sym) {
    hs = std::max(hs, 1);
    vs = std::max(vs, 1);
    RoiRect r;
    // Starts lie one past a multiple of the step and ends on a multiple, both rounded down: with
    // step 8, 14 to 100 becomes 9 to 96.
    r.x0 = ((set.x0 - 1) / hs) * hs + 1;
    r.x1 = (set.x1 / hs) * hs;
    r.y0 = ((set.y0 - 1) / vs) * vs + 1;
    r.y1 = (set.y1 / vs) * vs;
    if (sym.horizontal) mirrorAxis(r.x0, r.x1, width / std::max(hbin, 1));
    if (sym.vertical) mirrorAxis(r.y0, r.y1, height / std::max(vbin, 1));
    return r;
}

namespace {

// testcoc step 1 for one axis; true when corrected.
bool testAxisGrid(int& first, int& last, int step, int size) {
    bool corrected = false;
    // Step 0 means the axis cannot be cut, so the full size is forced; this also keeps the modulo
    // below from dividing by zero.
    if (step == 0) {
        corrected = !(first == 1 && last == size);
        first = 1;
        last = size;
        return corrected;
    }
    if (first > 1 && first % step != 0) {
        first = (first / step) * step + 1;
        corrected = true;
    }
    if (last % step != 0) {
        last = std::max((last / step) * step, 1);
        corrected = true;
    }
    if (first >= last) {
        first = 1;
        last = size;
        corrected = true;
    }
    return corrected;
}

// testcoc step 5 for one axis; true when corrected.
bool testAxisBinned(int& first, int& last, int step, int size, int bin) {
    if (bin <= 1) return false;
    bool corrected = false;
    // Limits the end to the binned size: 2048 pixels at binning 2 allow at most 1024.
    if (size / bin < last) {
        last = size / bin;
        corrected = true;
    }
    if (last < first) {
        // A start below the first row would be no region at all.
        first = std::max(last - step, 1);
        corrected = true;
    }
    return corrected;
}

}  // namespace

int testcocRoi(RoiRect& roi, int& hbin, int& vbin, const RoiLimits& l) {
    bool corrected = testAxisGrid(roi.x0, roi.x1, l.hs, l.width);
    corrected |= testAxisGrid(roi.y0, roi.y1, l.vs, l.height);
    auto limitBinning = [&]() {
        // The lower bound is applied last, so even a limit of 0 leaves a binning of 1 and the
        // divisions below stay defined.
        hbin = std::max(std::min(hbin, l.maxBinH), 1);
        vbin = std::max(std::min(vbin, l.maxBinV), 1);
    };
    limitBinning();
    if (l.sym.horizontal) mirrorAxis(roi.x0, roi.x1, l.widthSensor / hbin);
    if (l.sym.vertical) mirrorAxis(roi.y0, roi.y1, l.heightSensor / vbin);
    limitBinning();
    corrected |= testAxisBinned(roi.x0, roi.x1, l.hs, l.width, hbin);
    corrected |= testAxisBinned(roi.y0, roi.y1, l.vs, l.height, vbin);
    // These types need a minimum height. A shorter region is replaced by one around the centre: h
    // = 1024 gives rows 504 to 521.
    if (isRuleType(l.cameraType, {0x1300, 0x1302, 0x1310}) && roi.y1 - roi.y0 < 16) {
        const int h = l.heightSensor / vbin;
        roi.y0 = h / 2 - 8;
        roi.y1 = h - roi.y0 + 1;
    }
    // 103 reports grid and binned-range corrections only; mirroring, limited binning and the
    // minimum height change the values without it.
    return corrected ? 103 : 0;
}

RoiRect newRoiToBinned(RoiRect r, const NewRoiInput& in) {
    const int hs = std::max(in.hs, 1);
    if (r.x0 % hs != 0) r.x0 = (r.x0 / hs) * hs + 1;
    if (r.x1 % hs != 0) r.x1 = (r.x1 / hs) * hs;
    // Reversing an axis swaps its ends: in a width of 2048, 101 to 300 becomes 1749 to 1948. This
    // must precede the division, since in.width counts unbinned pixels.
    if (in.mirror) r = RoiRect{in.width + 1 - r.x1, in.width + 1 - r.x0, r.y0, r.y1};
    if (in.flip) r = RoiRect{r.x0, r.x1, in.height + 1 - r.y1, in.height + 1 - r.y0};
    const int hbin = std::max(in.hbin, 1), vbin = std::max(in.vbin, 1);
    // Division can turn a start of 1 into 0, which is raised to 1 again.
    r.x0 = std::max(r.x0 / hbin, 1);
    r.x1 = std::min(r.x1 / hbin, in.width / hbin);
    r.y0 = std::max(r.y0 / vbin, 1);
    r.y1 = std::min(r.y1 / vbin, in.height / vbin);
    const int b = std::max(in.copyHbin, 1), v = std::max(in.copyVbin, 1);
    if (in.sym.horizontal) {
        // Same centring as mirrorAxis, but the axis length comes from symWidth and copyHbin: 2048
        // at 2 with x0 = 51 gives x1 = 974.
        if (r.x0 < in.symWidth / (b * 2)) r.x1 = in.symWidth / b - r.x0 + 1;
        else r.x0 = in.symWidth / b - r.x1 + 1;
    }
    if (in.sym.vertical) {
        if (r.y0 < in.symHeight / (v * 2)) r.y1 = in.symHeight / v - r.y0 + 1;
        else r.y0 = in.symHeight / v - r.y1 + 1;
    }
    return r;
}

void oldRoiPosition(const RoiRect& roi, int hbin, int vbin, int width, int height, bool mirror, bool flip,
                    int& column, int& row) {
    // Gives a position counted from 0. At binning 1, x0 = 101 gives column 100; mirrored, x1 =
    // 1948 in a width of 2048 gives 100 too.
    column = mirror ? width - roi.x1 * hbin : roi.x0 * hbin - 1;
    row = flip ? height - roi.y1 * vbin : roi.y0 * vbin - 1;
}

std::int64_t imageBytes(std::int64_t width, std::int64_t height) {
    if (width <= 0 || height <= 0) return 0;
    // At two bytes per pixel such a side exceeds the limit by itself, so it is refused before the
    // multiplication. 0 stands for both an empty and a too large image.
    if (width > kMaxImageBytes / 2 || height > kMaxImageBytes / 2) return 0;
    const std::int64_t bytes = width * height * 2;
    return bytes > kMaxImageBytes ? 0 : bytes;
}

}  // namespace vq4
