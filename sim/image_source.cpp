#include "sim/image_source.h"

#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

namespace nyx::sim {

uint16_t patternValue(uint32_t x, uint32_t y, uint32_t n, uint16_t bits)
{
    // Odd, mutually prime factors: neighbouring rows, columns and frames
    // never share a value sequence.
    const uint64_t v = 97ull * x + 389ull * y + 1009ull * n + 7ull;
    const uint16_t b = bits == 0 || bits > 16 ? 16 : bits;
    return static_cast<uint16_t>(v & ((1ull << b) - 1));
}

uint16_t patternPixel(const PatternGeometry& g, uint32_t x, uint32_t y, uint32_t n)
{
    const uint16_t bits = g.bits == 0 || g.bits > 16 ? 16 : g.bits;
    const uint16_t v = patternValue(g.originX + x, g.originY + y, n, bits);
    return g.alignment == 0 ? static_cast<uint16_t>(v << (16 - bits)) : v;
}

bool renderPattern(const PatternGeometry& g, uint32_t n, uint16_t* dst, size_t dstBytes)
{
    const size_t pixels = static_cast<size_t>(g.width) * g.height;
    if (dst == nullptr || dstBytes < pixels * 2) return false;
    for (uint32_t y = 0; y < g.height; ++y) {
        uint16_t* row = dst + static_cast<size_t>(y) * g.width;
        for (uint32_t x = 0; x < g.width; ++x) row[x] = patternPixel(g, x, y, n);
    }
    return true;
}

namespace {

// Frame 0 of the pattern row by row, in the arithmetic of patternValue
// reduced to the value's bits (the products' carries beyond them drop out),
// so the loop vectorises: a recording's first frame must not wait for a
// pixel-by-pixel render of a whole sCMOS sensor.
void renderFrame0(const PatternGeometry& g, uint16_t* dst)
{
    const uint32_t bits = g.bits == 0 || g.bits > 16 ? 16 : g.bits;
    const uint32_t mask = (1u << bits) - 1u;
    const unsigned shift = g.alignment == 0 ? 16 - bits : 0;
    for (uint32_t y = 0; y < g.height; ++y) {
        const uint32_t base = 97u * g.originX + 389u * (uint32_t{g.originY} + y) + 7u;
        uint16_t* __restrict row = dst + static_cast<size_t>(y) * g.width;
        for (uint32_t x = 0; x < g.width; ++x) row[x] = static_cast<uint16_t>(((base + 97u * x) & mask) << shift);
    }
}

struct CachedPattern {
    PatternGeometry g;
    std::vector<uint16_t> frame0;  // frame 0 placed by the alignment
};

bool sameGeometry(const PatternGeometry& a, const PatternGeometry& b)
{
    return a.width == b.width && a.height == b.height && a.originX == b.originX && a.originY == b.originY &&
           a.bits == b.bits && a.alignment == b.alignment;
}

// A few geometries: the live size, a region and a stored image's settings
// may alternate; more would only hold memory (11 MB per sCMOS frame).
constexpr size_t kCachedPatterns = 4;

std::shared_ptr<const CachedPattern> patternFor(const PatternGeometry& g)
{
    // never destroyed: frame threads render until the detach stops them at exit
    static auto& m = *new std::mutex;
    static auto& cache = *new std::list<std::shared_ptr<const CachedPattern>>;  // most recent first
    {
        std::lock_guard lock(m);
        for (auto it = cache.begin(); it != cache.end(); ++it)
            if (sameGeometry((*it)->g, g)) {
                auto p = *it;
                cache.splice(cache.begin(), cache, it);
                return p;
            }
    }
    auto p = std::make_shared<CachedPattern>();
    p->g = g;
    p->frame0.resize(static_cast<size_t>(g.width) * g.height);
    renderFrame0(g, p->frame0.data());
    std::lock_guard lock(m);
    cache.push_front(p);
    if (cache.size() > kCachedPatterns) cache.pop_back();
    return p;
}

// Kept apart so the loop vectorises: one add and one mask per pixel.
void addWrapped(const uint16_t* __restrict src, uint16_t* __restrict dst, size_t n, uint16_t add, uint16_t mask)
{
    for (size_t i = 0; i < n; ++i) dst[i] = static_cast<uint16_t>((src[i] + add) & mask);
}

}  // namespace

bool renderPatternFast(const PatternGeometry& g, uint32_t n, uint16_t* dst, size_t dstBytes)
{
    const size_t pixels = static_cast<size_t>(g.width) * g.height;
    if (dst == nullptr || dstBytes < pixels * 2) return false;
    if (pixels == 0) return true;
    const auto p = patternFor(g);
    // value(n) = (value(0) + 1009 n) mod 2^bits; MSB-aligned values carry it
    // shifted, and the shift drops the carry out of the 16 bits by itself.
    const uint16_t bits = g.bits == 0 || g.bits > 16 ? 16 : g.bits;
    const uint32_t valueMask = (1u << bits) - 1u;
    const uint32_t step = (1009ull * n) & valueMask;
    const bool msb = g.alignment == 0;
    const auto add = static_cast<uint16_t>(msb ? step << (16 - bits) : step);
    const auto mask = static_cast<uint16_t>(msb ? 0xFFFFu : valueMask);
    addWrapped(p->frame0.data(), dst, pixels, add, mask);
    return true;
}

uint16_t metadataLines(uint16_t width, bool on)
{
    if (!on || width == 0) return 0;
    const uint16_t lines = static_cast<uint16_t>((kMetadataRecordBytes + width - 1) / width);
    return lines < 1 ? 1 : lines;
}

void renderMetadata(uint16_t* dst, uint16_t width, uint16_t lines, uint32_t imageNumber, uint16_t alignment)
{
    const size_t pixels = static_cast<size_t>(width) * lines;
    std::memset(dst, 0, pixels * 2);
    uint8_t record[kMetadataRecordBytes] = {};
    record[0] = kMetadataRecordBytes;
    record[2] = 1;  // version
    uint32_t n = imageNumber;
    for (int i = 4; i < 8; ++i, n /= 100) record[i] = static_cast<uint8_t>(((n % 100) / 10) << 4 | (n % 10));
    for (size_t i = 0; i < kMetadataRecordBytes && i < pixels; ++i)
        dst[i] = alignment == 0 ? static_cast<uint16_t>(record[i] << 8) : record[i];
}

}  // namespace nyx::sim
