/*
 * Keeps a board camera's setting set, frame counters and injected faults, and turns the set into
 * image sizes, times and pattern images. A set enters through program(), which accepts it only if
 * correct() would leave it alone; size, timing and pixels are then derived from the current set at
 * each call. m_ guards the changing state and is not recursive, so code holding it may call only
 * helpers that do not lock, such as correct() and defaultSet(). Those read just the sensor size
 * and model, which stay fixed after construction.
 */
#include "sim/lorvanta_board.h"

#include "sim/image_source.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace nyx::sim {

namespace {

constexpr const char* kDefaultTable = "0,10,-1,-1";

// Base 0 lets the text choose its notation: "0x10" reads as 16 and "010" as 8. The whole text must
// be used up, and out is written only on success.
bool number(const char* text, long long lo, long long hi, long long& out) {
    if (text == nullptr || *text == '\0') return false;
    // strtoll sets errno on overflow but never clears it, so an old error would otherwise refuse a
    // good number.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0' || v < lo || v > hi) return false;
    out = v;
    return true;
}

// Reads a comma-separated list of integers; false on anything else.
bool readNumbers(const std::string& text, std::vector<long long>& out) {
    const char* p = text.c_str();
    while (*p) {
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
        if (*p == '\0') break;
        errno = 0;
        char* end = nullptr;
        const long long v = std::strtoll(p, &end, 10);
        if (end == p || errno != 0) return false;
        out.push_back(v);
        p = end;
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
        if (*p == ',') ++p;
        else if (*p != '\0') return false;
    }
    return true;
}

}  // namespace

// The outputs are written only on success. Further pairs between the first one and the closing
// -1,-1 are accepted but not used.
bool parseLorvantaTable(const std::string& table, int model, int* delayMs, int* exposureMs) {
    std::vector<long long> v;
    if (!readNumbers(table, v)) return false;
    // For model 5 the pair follows four leading numbers: "0,0,0,0,0,10,-1,-1" gives delay 0 and
    // exposure 10 from v[4] and v[5].
    const std::size_t first = model == 5 ? 4 : 0;
    // Room for the pair and the closing -1,-1. An empty text reads as an empty list and ends here,
    // before the indexing from the end.
    if (v.size() < first + 4) return false;
    // closed by -1,-1
    if (v[v.size() - 1] != -1 || v[v.size() - 2] != -1) return false;
    const long long d = v[first], e = v[first + 1];
    if (d < 0 || e < 1 || d > 1000000 || e > 1000000) return false;
    *delayMs = static_cast<int>(d);
    *exposureMs = static_cast<int>(e);
    return true;
}

LorvantaBoard::LorvantaBoard(const LorvantaConfig& config) : config_(config) { set_ = defaultSet(); }

LorvantaConfig LorvantaBoard::config() const {
    std::lock_guard lk(m_);
    return config_;
}

LorvantaSet LorvantaBoard::defaultSet() const {
    LorvantaSet s;
    s.x2 = unitsX();
    s.y2 = unitsY();
    s.table = config_.model == 5 ? std::string("0,0,0,0,") + kDefaultTable : kDefaultTable;
    return s;
}

// Takes no lock because program() calls it with m_ held.
bool LorvantaBoard::correct(LorvantaSet& s) const {
    const LorvantaSet before = s;
    s.binHorz = std::clamp(s.binHorz, 1, kMaxBinning);
    s.binVert = std::clamp(s.binVert, 1, kMaxBinning);
    // Each start is clamped before its end, as it is the end's lower limit. On a sensor 1280 wide
    // (40 units), x1 = 50 and x2 = 10 both become 40.
    s.x1 = std::clamp(s.x1, 1, unitsX());
    s.x2 = std::clamp(s.x2, s.x1, unitsX());
    s.y1 = std::clamp(s.y1, 1, unitsY());
    s.y2 = std::clamp(s.y2, s.y1, unitsY());
    int d = 0, e = 0;
    if (!parseLorvantaTable(s.table, config_.model, &d, &e)) s.table = defaultSet().table;
    return !(s == before);
}

int LorvantaBoard::program(const LorvantaSet& set) {
    std::lock_guard lk(m_);
    // An injected refusal comes before the check and leaves the set and the programming count
    // alone. A negative count is not lowered, so it refuses until refuseSetCoc is called again.
    if (refuseCount_ != 0) {
        if (refuseCount_ > 0) --refuseCount_;
        return refuseCode_;
    }
    // The correction runs on a copy and serves only as a test; a set out of limits is refused, not
    // repaired.
    LorvantaSet checked = set;
    if (correct(checked)) return kErrParameter;
    set_ = set;
    ++programs_;
    return 0;
}

LorvantaSet LorvantaBoard::current() const {
    std::lock_guard lk(m_);
    return set_;
}

void LorvantaBoard::imageSize(int* width, int* height) const {
    const LorvantaSet s = current();
    // The end is cut to the sensor because the last unit may be partial: a width of 1000 has 32
    // units, and 32 x 32 = 1024 becomes 1000. Units 2 to 3 give 96 - 32 = 64 pixels, or 32 with
    // binning 2.
    const int w = std::min(s.x2 * 32, config_.width) - (s.x1 - 1) * 32;
    const int h = std::min(s.y2 * 32, config_.height) - (s.y1 - 1) * 32;
    *width = w / s.binHorz;
    *height = h / s.binVert;
}

void LorvantaBoard::timing(int* delayMs, int* exposureMs) const {
    const LorvantaSet s = current();
    if (!parseLorvantaTable(s.table, config_.model, delayMs, exposureMs)) {
        *delayMs = 0;
        *exposureMs = 10;
    }
}

// The lock is taken after timing(), which locks m_ itself. 0 + 10 ms at time scale 2 gives
// 5,000,000 ns.
std::int64_t LorvantaBoard::exposureNs() const {
    int d = 0, e = 0;
    timing(&d, &e);
    std::lock_guard lk(m_);
    return static_cast<std::int64_t>((d + e) * 1e6 / config_.timeScale);
}

std::int64_t LorvantaBoard::periodNs() const {
    int w = 0, h = 0, d = 0, e = 0;
    imageSize(&w, &h);
    timing(&d, &e);
    const double readoutNs = static_cast<double>(w) * h / kPixelClock * 1e9;
    std::lock_guard lk(m_);
    // The slower of exposure and readout sets the pace: 1280 x 1024 pixels at 16e6 per second take
    // 81.92 ms, so a 10 ms exposure does not shorten the period.
    return static_cast<std::int64_t>(std::max((d + e) * 1e6, readoutNs) / config_.timeScale);
}

std::uint16_t LorvantaBoard::pixel(int x, int y, std::uint32_t n) const {
    const LorvantaSet s = current();
    PatternGeometry g;
    int w = 0, h = 0;
    imageSize(&w, &h);
    g.width = static_cast<uint16_t>(w);
    g.height = static_cast<uint16_t>(h);
    // The origin counts binned pixels: x1 = 3 with binning 2 starts at 64 / 2 = 32. renderNext
    // must use the same geometry, or checks against this pixel fail.
    g.originX = static_cast<uint16_t>((s.x1 - 1) * 32 / s.binHorz);
    g.originY = static_cast<uint16_t>((s.y1 - 1) * 32 / s.binVert);
    g.bits = static_cast<uint16_t>(config_.bits);
    g.alignment = 1;
    return patternPixel(g, static_cast<uint32_t>(x), static_cast<uint32_t>(y), n);
}

std::int64_t LorvantaBoard::renderNext(std::uint16_t* dst, std::size_t bytes) {
    const LorvantaSet s = current();
    int w = 0, h = 0;
    imageSize(&w, &h);
    PatternGeometry g;
    g.width = static_cast<uint16_t>(w);
    g.height = static_cast<uint16_t>(h);
    g.originX = static_cast<uint16_t>((s.x1 - 1) * 32 / s.binHorz);
    g.originY = static_cast<uint16_t>((s.y1 - 1) * 32 / s.binVert);
    g.bits = static_cast<uint16_t>(config_.bits);
    g.alignment = 1;
    std::uint32_t n = 0;
    {
        // The number is taken under the lock, but the rendering runs outside it, so a large image
        // does not hold up other callers.
        std::lock_guard lk(m_);
        n = frames_++;
        // A lost frame still uses up a number, so the next delivered image shows a gap. The null
        // dst then makes the render fail and the call return -1.
        if (dst == nullptr) ++lost_;
    }
    if (!renderPatternFast(g, n, dst, bytes)) return -1;
    return n;
}

std::uint32_t LorvantaBoard::framesTaken() const {
    std::lock_guard lk(m_);
    return frames_;
}

std::uint32_t LorvantaBoard::framesLost() const {
    std::lock_guard lk(m_);
    return lost_;
}

void LorvantaBoard::setTimeScale(double scale) {
    std::lock_guard lk(m_);
    // The scale is a divisor in exposureNs and periodNs; zero, negative values and NaN leave the
    // old one in force.
    if (scale > 0) config_.timeScale = scale;
}
void LorvantaBoard::setStall(bool on) {
    std::lock_guard lk(m_);
    stall_ = on;
}
bool LorvantaBoard::stalled() const {
    std::lock_guard lk(m_);
    return stall_;
}
void LorvantaBoard::setErrorStatus(std::uint32_t bits) {
    std::lock_guard lk(m_);
    errorStatus_ = bits & 0xF000u;
}
std::uint32_t LorvantaBoard::errorStatus() const {
    std::lock_guard lk(m_);
    return errorStatus_;
}
void LorvantaBoard::refuseSetCoc(int code, int count) {
    std::lock_guard lk(m_);
    refuseCode_ = code;
    // Code 0 means success to the caller of program(), so it switches the refusal off.
    refuseCount_ = code == 0 ? 0 : count;
}
void LorvantaBoard::setInitFailure(int code) {
    std::lock_guard lk(m_);
    initFailure_ = code;
}
int LorvantaBoard::initFailure() const {
    std::lock_guard lk(m_);
    return initFailure_;
}
void LorvantaBoard::setTemperatures(int sensor, int electronics) {
    std::lock_guard lk(m_);
    config_.sensorTemp = sensor;
    config_.electronicsTemp = electronics;
}
int LorvantaBoard::programCount() const {
    std::lock_guard lk(m_);
    return programs_;
}

std::shared_ptr<LorvantaBoard> parseLorvantaSection(unsigned board,
                                                    const std::function<const char*(const char*)>& value,
                                                    std::string* error) {
    LorvantaConfig c;
    c.board = board;
    // Each entry ties a key to its range and to the field of c it fills; the ranges fit an int,
    // which makes the cast in the loop lossless.
    struct Key {
        const char* name;
        long long lo, hi;
        int* field;
    } keys[] = {
        {"Model", 0, 255, &c.model},          {"Sensor", 0, 255, &c.sensor},
        {"CameraNumber", 0, 0x7FFFFFFF, &c.cameraNumber},
        {"Width", 32, 8192, &c.width},        {"Height", 32, 8192, &c.height},
        {"Bits", 8, 16, &c.bits},             {"SensorTemp", -100, 100, &c.sensorTemp},
        {"ElectronicsTemp", -100, 150, &c.electronicsTemp}, {"Gain", 0, 0xFFFF, &c.gain},
    };
    for (const Key& k : keys) {
        const char* v = value(k.name);
        // A missing key keeps the default from LorvantaConfig.
        if (v == nullptr) continue;
        long long n = 0;
        if (!number(v, k.lo, k.hi, n)) {
            if (error) *error = std::string(k.name) + "=" + v + ": not a number in range; board skipped";
            return nullptr;
        }
        *k.field = static_cast<int>(n);
    }
    if (const char* d = value("DialogLibrary")) {
        if (std::strlen(d) > 18) {
            if (error) *error = std::string("DialogLibrary=") + d + ": longer than 18 characters; board skipped";
            return nullptr;
        }
        c.dialogLibrary = d;
    }
    if (const char* ts = value("TimeScale")) {
        char* end = nullptr;
        const double s = std::strtod(ts, &end);
        // Written as !(s > 0.0) so that NaN, which strtod accepts, is refused too.
        if (end == ts || *end != '\0' || !(s > 0.0) || s > 1e9) {
            if (error) *error = std::string("TimeScale=") + ts + ": not a positive number; board skipped";
            return nullptr;
        }
        c.timeScale = s;
    }
    // The constructor derives the default set from size and model, so the config has to be
    // complete by now.
    return std::make_shared<LorvantaBoard>(c);
}

}  // namespace nyx::sim
