// Finding the hot pixels of a dark image and writing them as a ".hot" file:
// the arithmetic of the hot-pixel dialog, without a window.
#pragma once

#include "camera/hotpixel.h"

#include <cstdint>
#include <string>
#include <vector>

struct HotPixelCandidate {
    int x = 0;
    int y = 0;
    double value = 0;
    double deviation = 0;  // percent above the mean
};

// Mean of width x height pixels, each divided by scale, cut to two decimals.
double HotPixelMean(const std::uint16_t* pixels, int width, int height, double scale);

// The n brightest pixels above the mean, largest first (rows top to bottom,
// columns left to right; the first of equal values stays first); entries
// without a pixel stay zero, so the result always has n entries.
std::vector<HotPixelCandidate> FindHotPixels(const std::uint16_t* pixels, int width, int height, double mean,
                                             double scale, int n);

// The bytes of a ".hot" file listing the pixels in the given order, each
// with the flags of its direct neighbours that are listed too.
struct HotPixelPos {
    std::uint16_t x;
    std::uint16_t y;
};
std::vector<std::uint8_t> HotPixelFileBytes(const std::vector<HotPixelPos>& pixels);
