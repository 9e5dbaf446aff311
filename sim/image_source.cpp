#include "sim/image_source.h"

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

}  // namespace nyx::sim
