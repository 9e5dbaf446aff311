/*
 * Draws simulated camera images together with the time they carry. stampTimeAt turns the camera's
 * clock setting and the camera time passed since into a date and time, which the stamps and the
 * metadata record both write out. renderImage is the common path: pattern, dark range, hot pixels,
 * stamps, and last the metadata lines below the picture. That order matters, because each step
 * overwrites pixels of the ones before. The public render functions differ in the pattern routine
 * they pick and in where their settings come from.
 */
#include "sim/frame_stamps.h"

#include "sim/image_source.h"

#include <cstdio>
#include <cstring>

namespace nyx::sim {

namespace {

// Days since 1970-01-01 of a Gregorian date, and back.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // Years are counted from March, which puts the leap day at the very end; January and February
    // therefore belong to the year before.
    y -= m <= 2;
    // An era is 400 years, after which the calendar repeats. The adjustment makes the division
    // round down for negative years too.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Months run from March = 0, and (153 * month + 2) / 5 gives the days before each one, with
    // its mix of 30 and 31.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era has 146097 days, and 719468 moves day 0 from 1 March of year 0 to 1 January 1970. For
    // 1 March 2000, era is 5 and doe is 0, so the result is 730485 - 719468 = 11017.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Undoes daysFromCivil step by step: 11017 becomes 730485, which is era 5 with day 0 left over,
// hence 1 March 2000.
void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days first, so that dividing by 365 gives the year within the era, 0 to
    // 399.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    // Turns the March-based month back: 0 is March, 9 is December, 10 and 11 are January and
    // February, for which the next line moves the year on.
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

// Two decimal digits in one byte: 47 gives 0x47. Higher digits are dropped, so 123 gives 0x23.
uint8_t bcd(unsigned v) { return static_cast<uint8_t>(((v / 10) % 10) << 4 | (v % 10)); }

// Alignment 0 moves the value to the top of the 16-bit sample, any other leaves it at the bottom:
// 5 in 12 bits becomes 80 or stays 5. A bit depth of 0 or above 16 counts as 16.
uint16_t place(uint16_t value, uint16_t bits, uint16_t alignment)
{
    const uint16_t b = bits == 0 || bits > 16 ? 16 : bits;
    return alignment == 0 ? static_cast<uint16_t>(value << (16 - b)) : value;
}

// 8x8 cells; the bottom row of every cell stays empty, so the eighth text
// line is 0 where the text starts.
struct Glyph {
    char c;
    // Top row first, the leftmost column in the highest bit, which is how renderStamps tests them.
    uint8_t rows[7];
};
// Has every character asciiStampText writes except the space, which is drawn as an empty cell.
constexpr Glyph kFont[] = {
    {'0', {0x38, 0x44, 0x4C, 0x54, 0x64, 0x44, 0x38}}, {'1', {0x10, 0x30, 0x10, 0x10, 0x10, 0x10, 0x38}},
    {'2', {0x38, 0x44, 0x04, 0x08, 0x10, 0x20, 0x7C}}, {'3', {0x7C, 0x08, 0x10, 0x08, 0x04, 0x44, 0x38}},
    {'4', {0x08, 0x18, 0x28, 0x48, 0x7C, 0x08, 0x08}}, {'5', {0x7C, 0x40, 0x78, 0x04, 0x04, 0x44, 0x38}},
    {'6', {0x18, 0x20, 0x40, 0x78, 0x44, 0x44, 0x38}}, {'7', {0x7C, 0x04, 0x08, 0x10, 0x20, 0x20, 0x20}},
    {'8', {0x38, 0x44, 0x44, 0x38, 0x44, 0x44, 0x38}}, {'9', {0x38, 0x44, 0x44, 0x3C, 0x04, 0x08, 0x30}},
    {':', {0x00, 0x30, 0x30, 0x00, 0x30, 0x30, 0x00}}, {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x30, 0x30}},
    {'-', {0x00, 0x00, 0x00, 0x7C, 0x00, 0x00, 0x00}},
};

const uint8_t* glyphRows(char c)
{
    for (const Glyph& g : kFont)
        if (g.c == c) return g.rows;
    return nullptr;  // blank
}

}  // namespace

StampTime stampTimeAt(const DateTime& clock, uint64_t clockSetNs, uint64_t nowNs)
{
    // A time before the clock was set counts as no time passed; the unsigned difference would
    // otherwise wrap to a huge value.
    const uint64_t elapsedUs = nowNs > clockSetNs ? (nowNs - clockSetNs) / 1000 : 0;
    // A month or day of 0 is read as 1, since the day formula needs a real date.
    const int64_t base = daysFromCivil(clock.year, clock.month == 0 ? 1 : clock.month, clock.day == 0 ? 1 : clock.day);
    const uint64_t startUs = (uint64_t{clock.hour} * 3600 + uint64_t{clock.minute} * 60 + clock.second) * 1000000ull;
    const uint64_t totalUs = startUs + elapsedUs;
    const uint64_t dayUs = 86400ull * 1000000ull;
    int64_t y = 0;
    unsigned m = 1, d = 1;
    // Whole days carry into the date: a clock set to 23:59:59 reads 00:00:01 of the next day two
    // seconds later, also across a month or year end.
    civilFromDays(base + static_cast<int64_t>(totalUs / dayUs), y, m, d);
    const uint64_t inDay = totalUs % dayUs;
    StampTime t;
    t.year = static_cast<uint16_t>(y);
    t.month = static_cast<uint8_t>(m);
    t.day = static_cast<uint8_t>(d);
    t.hour = static_cast<uint8_t>(inDay / 3600000000ull);
    t.minute = static_cast<uint8_t>(inDay / 60000000ull % 60);
    t.second = static_cast<uint8_t>(inDay / 1000000ull % 60);
    t.micro = static_cast<uint32_t>(inDay % 1000000ull);
    return t;
}

void binaryStampBytes(uint32_t counter, const StampTime& t, uint8_t out[kBinaryStampSamples])
{
    // The stamp has room for eight digits, so the counter starts again at 0 after 99999999. The
    // highest pair comes first: 12345678 gives 0x12, 0x34, 0x56, 0x78.
    const uint32_t c = counter % 100000000u;
    out[0] = bcd(c / 1000000);
    out[1] = bcd(c / 10000 % 100);
    out[2] = bcd(c / 100 % 100);
    out[3] = bcd(c % 100);
    out[4] = bcd(t.year / 100);
    out[5] = bcd(t.year % 100);
    out[6] = bcd(t.month);
    out[7] = bcd(t.day);
    out[8] = bcd(t.hour);
    out[9] = bcd(t.minute);
    out[10] = bcd(t.second);
    // Microseconds are split the same way: 123456 gives 0x12, 0x34, 0x56.
    out[11] = bcd(t.micro / 10000);
    out[12] = bcd(t.micro / 100 % 100);
    out[13] = bcd(t.micro % 100);
}

void asciiStampText(uint32_t counter, const StampTime& t, char* out, size_t size)
{
    // The text is 35 characters for a four-digit year, and snprintf cuts and terminates it if the
    // buffer is smaller.
    std::snprintf(out, size, "%08u %02u.%02u.%04u %02u:%02u:%02u.%06u", counter % 100000000u, t.day, t.month, t.year,
                  t.hour, t.minute, t.second, t.micro);
}

uint32_t stampRow(unsigned order, uint32_t textLine, uint32_t lines)
{
    const uint32_t half = lines / 2;
    switch (order) {
    case 1:
    case 4: return textLine;
    case 2:
    case 3: return textLine < half ? half - 1 - textLine : lines;
    default: return textLine;
    }
}

void renderStamps(uint16_t* img, uint16_t width, uint16_t height, uint16_t mode, uint32_t counter, const StampTime& t,
                  uint16_t bits, uint16_t alignment, unsigned order, uint32_t lines)
{
    if (img == nullptr || width == 0 || height == 0 || mode == 0 || mode > 3) return;
    if (order > 4) order = 0;
    if (lines == 0) lines = height;
    // Null stands for a row outside the image, so low images lose the stamp lines that do not fit.
    auto rowOf = [&](uint32_t k) -> uint16_t* {
        const uint32_t r = stampRow(order, k, lines);
        return r < height ? img + static_cast<size_t>(r) * width : nullptr;
    };
    if (mode == kStampBoth || mode == kStampAsciiOnly) {
        char text[64];
        asciiStampText(counter, t, text, sizeof text);
        // Text is drawn at full scale: 12 bits give 4095, or 65520 with alignment 0.
        const uint16_t on = place(static_cast<uint16_t>((1u << (bits == 0 || bits > 16 ? 16 : bits)) - 1u), bits,
                                  alignment);
        const size_t chars = std::strlen(text);
        for (uint32_t row = 0; row < kAsciiStampLines; ++row) {
            uint16_t* line = rowOf(row);
            if (line == nullptr) continue;
            for (uint32_t col = 0; col < kAsciiStampWidth && kAsciiStampColumn + col < width; ++col) {
                const size_t ch = col / 8;
                const uint8_t* g = ch < chars ? glyphRows(text[ch]) : nullptr;
                // The test for row 7 also keeps the index inside the glyph's seven rows.
                const bool lit = g != nullptr && row < 7 && (g[row] & (0x80u >> (col % 8))) != 0;
                // Unlit samples are set to 0, which gives the text a black background whatever the
                // picture shows.
                line[kAsciiStampColumn + col] = lit ? on : 0;
            }
        }
        // The text starts at the first empty sample of the eighth line after
        // column 14: the samples before column 20 are never 0.
        if (uint16_t* line = rowOf(kAsciiStampLines - 1)) {
            for (uint32_t col = 14; col < kAsciiStampColumn && col < width; ++col)
                if (line[col] == 0) line[col] = place(1, bits, alignment);
        }
    }
    if (mode == kStampBinaryOnly || mode == kStampBoth) {
        uint8_t b[kBinaryStampSamples];
        binaryStampBytes(counter, t, b);
        // One BCD byte per sample from column 0; an image narrower than the stamp cuts it off.
        if (uint16_t* line = rowOf(0))
            for (uint32_t i = 0; i < kBinaryStampSamples && i < width; ++i) line[i] = place(b[i], bits, alignment);
    }
}

// Builds the record's camera data from settings alone. Fields that settings do not supply, such as
// the sensor temperature, keep their defaults.
MetadataCamera metadataCameraOf(const Settings& s)
{
    MetadataCamera m;
    m.exposureTimebase = s.exposureTimebase;
    m.exposure = s.exposure;
    m.binH = static_cast<uint8_t>(s.binH);
    m.binV = static_cast<uint8_t>(s.binV);
    m.pixelRate = s.pixelRate;
    m.convFactor = s.convFactor;
    m.triggerMode = static_cast<uint8_t>(s.triggerMode);
    m.syncMode = static_cast<uint8_t>(s.syncMode);
    // In mode 0 the frame rate also keeps its default.
    if (s.frameRateMode != 0) m.frameRateMilliHz = s.frameRateMilliHz;
    return m;
}

void renderMetadataRecord(uint16_t* dst, uint16_t width, uint16_t lines, uint32_t counter, const StampTime& t,
                          uint16_t alignment, const MetadataCamera& cam)
{
    const size_t pixels = static_cast<size_t>(width) * lines;
    // Clears all metadata lines, as the record may fill only part of them.
    std::memset(dst, 0, pixels * 2);
    uint8_t record[kMetadataRecordBytes] = {};
    record[0] = kMetadataRecordBytes;
    record[2] = 1;  // version
    uint32_t n = counter;
    // The lowest pair comes first here, the reverse of binaryStampBytes: 12345678 gives 0x78,
    // 0x56, 0x34, 0x12. The microseconds below follow the same rule.
    for (int i = 4; i < 8; ++i, n /= 100) record[i] = bcd(n % 100);
    uint32_t us = t.micro;
    for (int i = 8; i < 11; ++i, us /= 100) record[i] = bcd(us % 100);
    record[11] = bcd(t.second);
    record[12] = bcd(t.minute);
    record[13] = bcd(t.hour);
    record[14] = bcd(t.day);
    record[15] = bcd(t.month);
    // Only years from 2000 on can be told apart, as two digits; earlier ones are written as 0.
    record[16] = bcd(t.year >= 2000 ? t.year - 2000u : 0u);
    // Copies as many bytes as the value's type has, in host byte order. The field types of
    // MetadataCamera are thus part of the record layout, and a wider type would run into the next
    // field.
    const auto put = [&record](size_t at, auto value) { std::memcpy(record + at, &value, sizeof value); };
    put(18, cam.exposureTimebase);
    put(20, cam.exposure);
    put(24, cam.frameRateMilliHz);
    put(28, cam.sensorTemp);
    record[34] = cam.binH;
    record[35] = cam.binV;
    put(36, cam.pixelRate);
    put(40, cam.convFactor);
    put(50, cam.darkOffset);
    record[52] = cam.triggerMode;
    record[54] = cam.syncMode;
    // One record byte per sample, in the high byte for alignment 0. The image's bit depth plays no
    // part, unlike in place.
    for (size_t i = 0; i < kMetadataRecordBytes && i < pixels; ++i)
        dst[i] = alignment == 0 ? static_cast<uint16_t>(record[i] << 8) : record[i];
}

namespace {

// Returns the bytes the image takes, metadata lines included, or 0 if the buffer is too small or
// the pattern fails.
size_t renderImage(const Profile& p, const Settings& s, const StampTime& t, uint32_t number, uint16_t* dst,
                   size_t dstBytes, unsigned order, bool reference, const MetadataCamera* cam = nullptr)
{
    PatternGeometry g;
    g.width = static_cast<uint16_t>(s.roiX1 - s.roiX0 + 1);
    g.height = static_cast<uint16_t>((s.roiY1 - s.roiY0 + 1) * (s.doubleImage ? 2 : 1));
    g.originX = static_cast<uint16_t>(s.roiX0 - 1);
    g.originY = static_cast<uint16_t>(s.roiY0 - 1);
    g.bits = p.desc.dynBits;
    g.alignment = s.bitAlignment;
    const uint16_t meta = metadataLines(g.width, s.metadataMode & 1);
    const size_t imagePixels = static_cast<size_t>(g.width) * g.height;
    const size_t total = (imagePixels + static_cast<size_t>(g.width) * meta) * 2;
    if (dstBytes < total) return 0;
    if (!(reference ? renderPattern(g, number, dst, dstBytes) : renderPatternFast(g, number, dst, dstBytes))) return 0;
    if (p.darkRange != 0) {
        const uint16_t b = g.bits == 0 || g.bits > 16 ? 16 : g.bits;
        // The value must come down from the top bits before the remainder is taken: with 12 bits,
        // alignment 0 and a dark range of 100, sample 0x1230 is 291, becomes 91 and is stored as
        // 1456.
        const int shift = g.alignment == 0 ? 16 - b : 0;
        for (size_t i = 0; i < imagePixels; ++i)
            dst[i] = place(static_cast<uint16_t>((dst[i] >> shift) % p.darkRange), g.bits, g.alignment);
    }
    if (s.hotPixelMode == 0) {
        const uint16_t full = place(static_cast<uint16_t>((1u << (g.bits == 0 || g.bits > 16 ? 16 : g.bits)) - 1u),
                                    g.bits, g.alignment);
        // Height of a single image, so in a double image the hot pixels show in the first half
        // only.
        const uint16_t rows = static_cast<uint16_t>(s.roiY1 - s.roiY0 + 1);
        for (const auto& [x, y] : p.hotPixels) {
            // Hot pixels have 0-based sensor coordinates. The tests against the origin come first,
            // so the differences after them cannot be negative.
            if (x < g.originX || y < g.originY || x - g.originX >= g.width || y - g.originY >= rows) continue;
            dst[static_cast<size_t>(y - g.originY) * g.width + (x - g.originX)] = full;
        }
    }
    // The height passed leaves out the metadata lines, so no stamp reaches them.
    renderStamps(dst, g.width, g.height, s.timestampMode, number, t, g.bits, g.alignment, order, g.height);
    if (meta)
        renderMetadataRecord(dst + imagePixels, g.width, meta, number, t, s.bitAlignment,
                             cam ? *cam : metadataCameraOf(s));
    return total;
}

}  // namespace

size_t renderCameraImage(const Profile& p, const Settings& s, const StampTime& t, uint32_t number, uint16_t* dst,
                         size_t dstBytes, unsigned order, const MetadataCamera* cam)
{
    return renderImage(p, s, t, number, dst, dstBytes, order, false, cam);
}

// Differs from renderCameraImage only in drawing with renderPattern instead of renderPatternFast,
// so if the two images differ, the pattern routines do.
size_t renderCameraReference(const Profile& p, const Settings& s, const StampTime& t, uint32_t number,
                             uint16_t* dst, size_t dstBytes, unsigned order, const MetadataCamera* cam)
{
    return renderImage(p, s, t, number, dst, dstBytes, order, true, cam);
}

size_t renderReferenceImage(Camera& cam, uint32_t number, uint64_t cameraTimeNs, uint16_t* dst, size_t dstBytes)
{
    DateTime clock;
    uint64_t setNs = 0;
    Settings settings;
    MetadataCamera meta;
    // Takes one consistent copy under the lock and renders after releasing it, so a large image
    // does not hold up the camera.
    cam.withLock([&] {
        clock = cam.internal().dateTime;
        setNs = cam.internal().dateTimeSetNs;
        settings = cam.internal().settings;
        meta = metadataCameraAt(cam.profile(), cam.internal(), settings, cameraTimeNs);
    });
    return renderCameraReference(cam.profile(), settings, stampTimeAt(clock, setNs, cameraTimeNs), number, dst,
                                 dstBytes, 0, &meta);
}

}  // namespace nyx::sim
