// NYX_Conv: converter life cycle, parameter exchange and the display tables.
#include "conv_internal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>

namespace nyxconv {

#ifdef NYX_CONV_RECORD
namespace {
std::mutex g_traceLock;
}
void trace(const char* entry, const void* handle) {
    const char* path = std::getenv("NYX_CONV_TRACE");
    if (!path || !*path) return;
    // One lock covers open, append and close, so the lines of concurrent callers stay whole.
    // Closing flushes each line before the entry point goes on.
    std::lock_guard<std::mutex> lk(g_traceLock);
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s %p\n", entry, handle);
        std::fclose(f);
    }
}
#else
void trace(const char*, const void*) {}
#endif

bool failing(const char* entry) {
    const char* list = std::getenv("NYX_CONV_FAIL");
    if (!list || !*list) return false;
    // "<entry>@<n>": from its n-th call on, counted since the list was set
    static std::mutex lock;
    static std::string countedFor;
    static std::map<std::string, int> calls;
    const std::lock_guard<std::mutex> hold(lock);
    // The counts belong to one list text; a different text starts them again from zero.
    if (countedFor != list) {
        countedFor = list;
        calls.clear();
    }
    const std::size_t n = std::strlen(entry);
    for (const char* p = list; (p = std::strstr(p, entry)) != nullptr; p += n) {
        // A hit must be a whole list item, so an entry name that merely begins or sits inside a
        // longer one is passed over.
        const bool starts = p == list || p[-1] == ',';
        const bool ends = p[n] == '\0' || p[n] == ',';
        if (starts && ends) return true;
        // For "NYX_ConvertGet@3" the first two calls return false and the third and later ones
        // true. atoi stops at a following comma.
        if (starts && p[n] == '@') return ++calls[entry] >= std::atoi(p + n + 1);
    }
    return false;
}

namespace {

void setSizes(ConvertParams& p) {
    p.wSize = sizeof(ConvertParams);
    p.stDisplay.wSize = sizeof(ConvertDisplay);
    p.stBayer.wSize = sizeof(ConvertBayer);
    p.stFilter.wSize = sizeof(ConvertFilter);
    p.stSensor.wSize = sizeof(ConvertSensorInfo);
}

// A depth of zero or less counts as unset and becomes 16; larger depths are cut to 16, so full
// never exceeds 65535.
int clampBits(int bits) { return bits < 1 ? 16 : std::min(bits, 16); }

// A built-in pseudo-colour table until one is loaded: black, blue, cyan,
// green, yellow, red, white.
void defaultPseudo(std::array<Rgb8, 256>& table) {
    static const double stops[7][3] = {{0, 0, 0},     {0, 0, 255},   {0, 255, 255}, {0, 255, 0},
                                       {255, 255, 0}, {255, 0, 0},   {255, 255, 255}};
    for (int i = 0; i < 256; ++i) {
        const double pos = i * 6.0 / 255.0;
        // At i = 255 pos is 6.0; capping k at 5 keeps stops[k + 1] inside the table and gives f =
        // 1, pure white. For i = 100, pos is 2.353, so k = 2 and the colour is 0, 255, 165.
        const int k = std::min(static_cast<int>(pos), 5);
        const double f = pos - k;
        auto mix = [&](int ch) {
            return static_cast<std::uint8_t>(std::lround(stops[k][ch] + (stops[k + 1][ch] - stops[k][ch]) * f));
        };
        table[i] = {mix(0), mix(1), mix(2)};
    }
}

// The search steps of lutData8 (see Converter::steps).
void buildSteps(Converter& c) {
    // Cleared before the check below, so a table that falls anywhere leaves steps empty, which
    // sends NYX_Convert16TO8 to its plain lookups.
    c.steps.clear();
    const std::vector<std::uint8_t>& lut = c.lutData8;
    for (int x = 1; x <= c.full; ++x)
        if (lut[x] < lut[x - 1]) return;
    // first[k]: the smallest data value mapped to k or more
    std::array<std::uint32_t, 256> first{};
    // x is never reset between values of k: the table rises, so the first entry reaching k cannot
    // lie before the one reaching k - 1.
    int x = 0;
    for (int k = 1; k < 256; ++k) {
        while (x <= c.full && lut[x] < k) ++x;
        // A value never reached gets full + 1. At 12 bits that is 4096, which a pixel limited to
        // 4095 cannot reach; at 16 bits it is cut to 65535 below, a real pixel value, hence fixTop
        // in the search.
        first[k] = static_cast<std::uint32_t>(x);
    }
    // Each level has 128 slots, the need of the last one; level n fills its first 2^n.
    c.steps.assign(8 * 128, 0);
    // Level 0 holds the step to 128, level 1 those to 64 and 192, level 7 those to the odd values.
    // A pixel whose result is 200 passes 128 and 192, fails 224 and 208, passes 200, then fails
    // 204, 202 and 201: bits 11001000.
    for (int level = 0; level < 8; ++level)
        for (int p = 0; p < (1 << level); ++p)
            c.steps[level * 128 + p] =
                static_cast<std::uint16_t>(std::min<std::uint32_t>(first[(2 * p + 1) << (7 - level)], 65535));
}

Converter* fromHandle(void* handle) { return static_cast<Converter*>(handle); }

}  // namespace

void refresh(Converter& c) {
    const ConvertDisplay& d = c.params.stDisplay;
    const ConvertSensorInfo& s = c.params.stSensor;
    // valid starts false, so the first call builds whatever the block holds. After that a
    // difference in any byte of the two sub-blocks causes a full rebuild.
    if (c.valid && std::memcmp(&d, &c.builtDisplay, sizeof d) == 0 &&
        std::memcmp(&s, &c.builtSensor, sizeof s) == 0)
        return;
    c.builtDisplay = d;
    c.builtSensor = s;
    c.bits = clampBits(s.iBitDepth);
    // Data kept in the upper bits is moved down first: at 12 bits the shift is 4 and a stored
    // 0xFFF0 becomes 4095.
    c.shift = (s.iFlags & CONV_SENSOR_UPPER) ? 16 - c.bits : 0;
    c.full = (1 << c.bits) - 1;

    const double lo = d.iMin;
    // An empty or reversed range becomes one step wide, which avoids a division by zero: with both
    // ends at 100, data 100 gives black and 101 white.
    const double hi = d.iMax > d.iMin ? d.iMax : d.iMin + 1.0;
    // Contrast is a slope about mid-grey, doubling every 50 units: 50 gives 2, so t = 0.6 becomes
    // 0.7, and -50 gives one half.
    const double contrast = std::pow(2.0, std::clamp(d.iContrast, -100, 100) / 50.0);
    // Gamma 200 gives the exponent 0.5, which brightens the middle tones. The floor of 1 prevents
    // a division by zero.
    const double exponent = 100.0 / std::max(d.iGamma, 1);
    c.lutData8.resize(static_cast<std::size_t>(c.full) + 1);
    c.lutData16.resize(static_cast<std::size_t>(c.full) + 1);
    for (int x = 0; x <= c.full; ++x) {
        double t = std::clamp((x - lo) / (hi - lo), 0.0, 1.0);
        if (d.iContrast != 0) t = std::clamp(0.5 + (t - 0.5) * contrast, 0.0, 1.0);
        if (d.iGamma != 100) t = std::pow(t, exponent);
        c.lutData8[x] = static_cast<std::uint8_t>(std::lround(t * 255.0));
        c.lutData16[x] = static_cast<std::uint16_t>(std::lround(t * 65535.0));
    }
    c.lutStored8.resize(65536 + 4);  // room for 4-byte gathers at the last entry
    // Indexed by the raw stored word, so conversions need no shift or range check. Words above the
    // depth take the last entry: at 12 bits unshifted, 5000 reads entry 4095.
    for (int v = 0; v < 65536; ++v) c.lutStored8[v] = c.lutData8[std::min(v >> c.shift, c.full)];
    buildSteps(c);

    // Colour: out = saturation x matrix x diag(gains) x in.
    double gains[3];
    whitePointGains(d.iColorTemp, d.iTint, gains);
    // Dividing by the smallest gain makes the lowest one exactly 1, so balancing does not scale
    // any channel down.
    const double smallest = std::min({gains[0], gains[1], gains[2]});
    const double sat = 1.0 + std::clamp(d.iSaturation, -100, 100) / 100.0;
    static const double luma[3] = {0.299, 0.587, 0.114};
    // Each row sums to 1, so greys pass unchanged at any saturation. At -100 sat is 0 and all
    // three rows are the luma weights, which gives grey.
    double S[9];
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) S[r * 3 + k] = (r == k ? sat : 0.0) + (1.0 - sat) * luma[k];
    const double* M = s.dColorMatrix;
    // Despite its name, this becomes true when all nine coefficients are zero.
    bool identity = true;
    for (int i = 0; i < 9; ++i) identity = identity && M[i] == 0.0;
    static const double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    if (identity) M = kIdentity;  // an unset matrix means none
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) {
            double sum = 0.0;
            for (int j = 0; j < 3; ++j) sum += S[r * 3 + j] * M[j * 3 + k];
            // The gain index is the column k, because gains apply to the input channels before the
            // matrix mixes them.
            c.colorMatrix[r * 3 + k] = static_cast<float>(sum * gains[k] / smallest);
        }
    c.vibrance = std::clamp(d.iVibrance, -100, 100) / 100.0f;
    c.valid = true;
}

}  // namespace nyxconv

using nyxconv::Converter;

NYX_CONV_API INT NYX_ConvertCreate(void** converter, const ConvertSensorInfo* sensor, INT type) {
    if (!converter || !sensor || type < CONV_TYPE_BW || type > CONV_TYPE_COLOR16) return CONV_ERR_ARGUMENT;
    auto* c = new (std::nothrow) Converter();
    if (!c) return CONV_ERR_MEMORY;
    std::memset(&c->params, 0, sizeof c->params);
    c->params.stSensor = *sensor;
    // Must follow the sensor copy, which brings the caller's wSize with it.
    nyxconv::setSizes(c->params);
    c->type = type;
    const int bits = nyxconv::clampBits(sensor->iBitDepth);
    ConvertDisplay& d = c->params.stDisplay;
    d.iMin = 0;
    // The full range of the depth, 4095 for 12 bits. With gamma 100 and the zeroed contrast the
    // display curve starts out as a straight line.
    d.iMax = (1 << bits) - 1;
    d.iColorTemp = 6500;
    d.iGamma = 100;
    nyxconv::defaultPseudo(c->pseudo);
    *converter = c;
    nyxconv::trace("NYX_ConvertCreate", c);
    return CONV_OK;
}

// The lock is part of the object being freed, so it cannot protect this call: no other call may
// still be using the handle.
NYX_CONV_API INT NYX_ConvertDelete(void* converter) {
    if (!converter) return CONV_ERR_ARGUMENT;
    nyxconv::trace("NYX_ConvertDelete", converter);
    delete nyxconv::fromHandle(converter);
    return CONV_OK;
}

NYX_CONV_API INT NYX_ConvertGet(void* converter, ConvertParams* params) {
    if (!converter || !params) return CONV_ERR_ARGUMENT;
    nyxconv::trace("NYX_ConvertGet", converter);
    std::memcpy(params, &nyxconv::fromHandle(converter)->params, sizeof *params);
    return CONV_OK;
}

NYX_CONV_API INT NYX_ConvertSetDisplay(void* converter, const ConvertDisplay* display) {
    if (!converter || !display) return CONV_ERR_ARGUMENT;
    nyxconv::trace("NYX_ConvertSetDisplay", converter);
    Converter* c = nyxconv::fromHandle(converter);
    // Conversions hold this lock while they run, so a change waits for the current frame. The
    // tables are not touched here; the next refresh notices the new values.
    std::lock_guard<std::mutex> lk(c->lock);
    ConvertDisplay& d = c->params.stDisplay;
    d.iMin = display->iMin;
    d.iMax = display->iMax;
    d.iColorTemp = display->iColorTemp;
    d.iTint = display->iTint;
    d.iSaturation = display->iSaturation;
    d.iVibrance = display->iVibrance;
    d.iContrast = display->iContrast;
    d.iGamma = display->iGamma;
    return CONV_OK;
}

NYX_CONV_API INT NYX_ConvertSetBayer(void* converter, const ConvertBayer* bayer) {
    if (!converter || !bayer) return CONV_ERR_ARGUMENT;
    nyxconv::trace("NYX_ConvertSetBayer", converter);
    Converter* c = nyxconv::fromHandle(converter);
    std::lock_guard<std::mutex> lk(c->lock);
    // Copies the data alone, so the block's own wSize stays. refresh does not compare this block,
    // so no table is rebuilt.
    std::memcpy(c->params.stBayer.bData, bayer->bData, sizeof bayer->bData);
    return CONV_OK;
}

NYX_CONV_API INT NYX_ConvertSetFilter(void* converter, const ConvertFilter* filter) {
    if (!converter || !filter) return CONV_ERR_ARGUMENT;
    nyxconv::trace("NYX_ConvertSetFilter", converter);
    Converter* c = nyxconv::fromHandle(converter);
    std::lock_guard<std::mutex> lk(c->lock);
    std::memcpy(c->params.stFilter.bData, filter->bData, sizeof filter->bData);
    return CONV_OK;
}

NYX_CONV_API INT NYX_ConvertSetSensorInfo(void* converter, const ConvertSensorInfo* sensor) {
    if (!converter || !sensor) return CONV_ERR_ARGUMENT;
    nyxconv::trace("NYX_ConvertSetSensorInfo", converter);
    Converter* c = nyxconv::fromHandle(converter);
    std::lock_guard<std::mutex> lk(c->lock);
    // The display range is left as it was: going from 12 to 16 bits keeps the old iMax.
    c->params.stSensor = *sensor;
    c->params.stSensor.wSize = sizeof(ConvertSensorInfo);
    return CONV_OK;
}

namespace {

// A table file: a regular file only (a FIFO must not block the caller, a
// device must not feed it endlessly), binary tables exactly their 768 bytes,
// text tables at most 1 MiB of numbers and comments.
FILE* openTableFile(const char* fileName, bool text) {
    struct stat st {};
    if (::stat(fileName, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    // The path may have changed since stat, so O_NONBLOCK keeps a FIFO put in its place from
    // blocking the open.
    const int fd = ::open(fileName, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat now {};
    // Inode and device must match those seen by stat, proving it is the same file. A binary table
    // that is too short passes here and fails at the read.
    if (::fstat(fd, &now) != 0 || !S_ISREG(now.st_mode) || now.st_ino != st.st_ino || now.st_dev != st.st_dev ||
        now.st_size > (text ? (1 << 20) : 768)) {
        ::close(fd);
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE* f = ::fdopen(fd, text ? "r" : "rb");
    // After success the stream owns the descriptor and fclose closes it; after failure it is still
    // ours to close.
    if (!f) ::close(fd);
    return f;
}

}  // namespace

// Reads and checks the whole file into local arrays and takes the lock just for the final copy, so
// slow file access does not hold up conversions.
NYX_CONV_API INT NYX_LoadPseudoLut(void* converter, INT format, const char* fileName) {
    // format: 0 binary r g b triples, 1 binary planes (256 r, 256 g, 256 b),
    // 2 text triples, 3 text planes
    if (!converter || !fileName || format < 0 || format > 3) return CONV_ERR_ARGUMENT;
    nyxconv::trace("NYX_LoadPseudoLut", converter);
    const bool text = format >= 2;
    const bool planes = format == 1 || format == 3;
    FILE* f = openTableFile(fileName, text);
    if (!f) return CONV_ERR_FILE;
    std::array<std::uint8_t, 768> values{};
    int n = 0;  // values read
    if (!text) {
        // The extra fgetc must hit the end, which rejects a file that has grown since its size was
        // checked.
        n = std::fread(values.data(), 1, values.size(), f) == values.size() && std::fgetc(f) == EOF ? 768 : 0;
    } else {
        // whitespace-separated numbers 0..255, '#' starts a comment up to the line end
        char line[256];
        bool bad = false;
        while (!bad && std::fgets(line, sizeof line, f)) {
            // Without this a number could be split between two reads, 123 becoming 12 and 3. A
            // last line with no newline is still accepted.
            if (std::strchr(line, '\n') == nullptr && !std::feof(f)) {
                bad = true;  // a line longer than any table line
                break;
            }
            if (char* hash = std::strchr(line, '#')) *hash = '\0';
            const char* p = line;
            for (;;) {
                while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
                if (*p == '\0') break;
                char* endp = nullptr;
                const long v = std::strtol(p, &endp, 10);
                // Rejects words, signs below zero, "12x", "1,2" and a 769th number. The n test
                // also guards the write below.
                if (endp == p || v < 0 || v > 255 || n >= 768 ||
                    (*endp != '\0' && *endp != ' ' && *endp != '\t' && *endp != '\r' && *endp != '\n')) {
                    bad = true;
                    break;
                }
                values[n++] = static_cast<std::uint8_t>(v);
                p = endp;
            }
        }
        // Needed because the error may come after 768 good values were already stored.
        if (bad) n = 0;
    }
    std::fclose(f);
    if (n != 768) return CONV_ERR_FILE;  // the converter keeps its table
    std::array<nyxconv::Rgb8, 256> table{};
    for (int i = 0; i < 256; ++i)
        table[i] = planes ? nyxconv::Rgb8{values[i], values[256 + i], values[512 + i]}
                          : nyxconv::Rgb8{values[3 * i], values[3 * i + 1], values[3 * i + 2]};
    Converter* c = nyxconv::fromHandle(converter);
    std::lock_guard<std::mutex> lk(c->lock);
    // No rebuild is needed: the pseudo-colour conversion looks this table up directly with the
    // 8-bit result.
    c->pseudo = table;
    return CONV_OK;
}
