/*
 * Turns camera settings into numbers and text without touching a widget, and keeps no state
 * between calls. Exposure text goes through parseExposure, on which the value, the thousandths and
 * the typing correction all rest, and comes back through formatExposure. infoLine looks up the
 * camera type's row for its picture size and line time, then combines it with the caller's
 * InfoState to build one line per call.
 */
#include "drivers/board/qorumsettings.h"

#include "os/number_format.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cmath>

namespace qorum {

namespace {

struct TypeRow {
    int types[4];
    int count;
    CameraTypeRow row;
};

constexpr TypeRow kRows[] = {
    {{0, 1}, 2, {640, 480, 50}},           {{16, 17}, 2, {1280, 1024, 77}},
    {{32, 33}, 2, {1360, 1024, 100}},      {{48}, 1, {752, 290, 110}},
    {{8, 9}, 2, {640, 480, 40}},           {{10, 11}, 2, {640, 480, 50}},
    {{64, 65, 66, 67}, 4, {1392, 1040, 103}}, {{72, 73, 74, 75}, 4, {1360, 1024, 103}},
    {{80, 81}, 2, {1624, 1236, 95}},       {{96, 97}, 2, {1392, 1024, 85}},
    {{128, 129}, 2, {1280, 1024, 50}},     {{144, 145}, 2, {1280, 1024, 40}},
};

}  // namespace

CameraTypeRow cameraTypeRow(int type) {
    for (const TypeRow& r : kRows) {
        // The search stops at count because unused slots of types are filled with 0, which is
        // itself a valid type.
        if (std::find(r.types, r.types + r.count, type) != r.types + r.count) return r.row;
    }
    // A type in no row gets the struct's defaults, 512x512 at 100 µs, so callers always have
    // usable numbers.
    return CameraTypeRow{};
}

const char* modelWord(int type) {
    if ((type >= 0 && type <= 1) || (type >= 8 && type <= 11)) return "VGA (";
    if (type == 16 || type == 17) return "SVGA (";
    if (type == 32 || type == 33) return "HiRes (";
    if ((type >= 64 && type <= 67) || (type >= 72 && type <= 75) || type == 80 || type == 81 || type == 96 ||
        type == 97)
        return "QE (";
    return "";
}

bool allowsBinning4(int type) { return (type & 0x30) == 0; }

std::string formatExposure(double value) {
    return nyx::os::stringFormatC(value < 10 ? "%5.3f" : "%6.3f", value);
}

bool parseExposure(const std::string& text, double& value) {
    std::size_t b = text.find_first_not_of(' ');
    if (b == std::string::npos) return false;
    const char* first = text.data() + b;
    const char* last = text.data() + text.size();
    while (last > first && last[-1] == ' ') --last;
    // std::from_chars accepts a minus but no leading plus, so the plus is skipped here.
    if (first < last && *first == '+') ++first;
    double v = 0;
    const auto r = std::from_chars(first, last, v);
    // The whole text must be consumed, so "1.5x" fails; from_chars would take "5.", hence the
    // extra test. On failure value stays untouched.
    if (r.ec != std::errc() || r.ptr != last || last[-1] == '.') return false;
    value = v;
    return true;
}

double exposureValue(const std::string& text) {
    double v = 0;
    return parseExposure(text, v) ? v : 0.0;
}

int exposureThousandths(const std::string& text) {
    const double v = exposureValue(text) * 1000.0;
    const double t = std::trunc(v + (v >= 0 ? 1e-6 : -1e-6));
    // Converting a double outside int's range is undefined, so both ends are limited before the
    // cast.
    if (t >= 2147483647.0) return 2147483647;
    if (t <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(t);
}

bool isExposureStart(const std::string& text) {
    if (text.empty() || text[0] != '0') return false;
    if (text.size() == 1) return true;
    if (text[1] != '.' || text.size() > 4) return false;
    return text.find_first_not_of('0', 2) == std::string::npos;
}

bool correctTypedExposure(const std::string& text, double minimum, std::string& corrected) {
    // This must precede the limits: "0.00" parses as 0 and would be replaced by the minimum while
    // still being typed. "0.000" is no longer a start and is raised.
    if (isExposureStart(text)) return false;
    double v = 0;
    if (!parseExposure(text, v)) return false;
    const std::size_t dot = text.find('.');
    std::size_t decimals = 0;
    if (dot != std::string::npos) {
        // Digits are counted in the text, not the value, so "1.0000" is rewritten as "1.000".
        while (dot + 1 + decimals < text.size() && std::isdigit(static_cast<unsigned char>(text[dot + 1 + decimals])))
            ++decimals;
    }
    if (v >= minimum && v <= kExposureMax && decimals <= 3) return false;
    // Cutting comes before limiting, so the cut cannot leave a value below the minimum: 1.2345
    // becomes "1.234", 0.0004 with minimum 0.001 becomes "0.001", and 70 becomes "65.500".
    v = std::trunc(v * 1000.0 + 1e-9) / 1000.0;
    v = std::clamp(v, minimum, kExposureMax);
    corrected = formatExposure(v);
    return true;
}

std::string infoLine(const InfoState& s, int n) {
    using nyx::os::stringFormatC;
    const CameraTypeRow row = cameraTypeRow(s.cameraType);
    switch (n) {
    case 0:
        return std::string("Brevisto: ") + modelWord(s.cameraType) + stringFormatC("%dx%d) ", row.width, row.height) +
               ((s.cameraType & 1) ? "color" : "black/white") + ", " +
               (s.doubleImage ? "DoubleShutter" : "no DoubleShutter");
    case 1:
        // The literal is split because C is a hex digit and would otherwise be read as part of the
        // \xB0 escape.
        return std::string("Electronic temperature:") + stringFormatC(" %d \xC2\xB0" "C", s.temperature);
    case 2: {
        // Lines times microseconds per line, halved per binning step: 480 lines at 50 µs take 24.0
        // ms, or 12.0 ms at index 1.
        const double readoutMs = row.height * row.lineTimeUs / std::pow(2.0, s.vbinIndex) / 1000.0;
        std::string t = "Exposure Time:";
        if (s.longMode) t += stringFormatC(s.exposure < 10 ? " %5.3f s  " : " %6.3f s  ", s.exposure);
        else t += stringFormatC(s.exposure < 10 ? " %5.3f ms  " : " %6.3f ms  ", s.exposure);
        t += "Readout:" + stringFormatC(" %3.1f ms ", readoutMs);
        // images per second from the times in milliseconds
        const double exposureMs = s.longMode ? s.exposure * 1000.0 : s.exposure;
        // Long mode counts exposure and readout as overlapping, short mode as consecutive. With 24
        // ms readout and 20 ms exposure that gives 41.7 or 22.7 fps.
        const double periodMs = s.longMode ? std::max(readoutMs, exposureMs) : readoutMs + exposureMs;
        t += "max fps:" + stringFormatC(" %5.1f", periodMs > 0 ? 1000.0 / periodMs : 0.0);
        return t;
    }
    case 3: {
        // Indexes become factors 1, 2 and 4; clamping first keeps the shift valid and the divisors
        // nonzero.
        const int fh = 1 << std::clamp(s.hbinIndex, 0, 1), fv = 1 << std::clamp(s.vbinIndex, 0, 2);
        return "Image size:" + stringFormatC(" %d x %d  ", s.sensorWidth / fh, s.sensorHeight / fv) + "Binning:" +
               " " + "Horz." + stringFormatC(" %d ", fh) + "Vert." + stringFormatC(" %d", fv);
    }
    case 4: {
        static const char* const kModes[] = {"Async Shutter", "Double Shutter", "Video", "Auto Exposure"};
        return std::string("Trigger mode:") + " " + (s.triggerIndex ? "intern" : "extern") + "  " + "Camera Mode:" +
               " " + kModes[std::clamp(s.modeIndex, 0, 3)];
    }
    case 5:
        return std::string("Analog Values:") + " " + "Gain" + (s.gainIndex ? " high" : " normal");
    default:
        return {};
    }
}

}  // namespace qorum
