// Checks on images recorded from a simulated 16-bit camera with the binary
// time stamp on: the frame counter the stamp carries, and whether the rest of
// the image is that frame of the pattern.
#pragma once

#include "sim/image_source.h"

#include <cstdint>
#include <string>

namespace streamcheck {

// The counter of the binary time stamp (BCD in the first four samples).
inline uint32_t stampCounter(const uint16_t* img)
{
    uint32_t n = 0;
    for (int i = 0; i < 4; ++i) {
        const unsigned b = img[i] & 0xFF;
        n = n * 100 + (b >> 4) * 10 + (b & 15);
    }
    return n;
}

// Samples that differ from frame n of the pattern (the stamp left out).
inline long torn(const uint16_t* img, const nyx::sim::PatternGeometry& g, uint32_t n)
{
    long bad = 0;
    for (uint32_t y = 0; y < g.height; ++y)
        for (uint32_t x = y == 0 ? 14 : 0; x < g.width; ++x)
            bad += img[y * g.width + x] != nyx::sim::patternPixel(g, x, y, n);
    return bad;
}

inline long occurrences(const std::string& text, const std::string& what)
{
    long n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace streamcheck
