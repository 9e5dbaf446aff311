#include "sim/image_source.h"

#include <cstring>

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
