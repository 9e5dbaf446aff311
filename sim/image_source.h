// The first image source: 16-bit frames of a known pattern. Every pixel's
// value encodes the frame number and its position, so a misplaced line or
// column, a repeated frame or a wrong alignment shows up in an exact compare.
#pragma once

#include "sim/export.h"

#include <cstddef>
#include <cstdint>

namespace nyx::sim {

struct PatternGeometry {
    uint16_t width = 0, height = 0;  // pixels of the transmitted image
    uint16_t originX = 0, originY = 0;  // sensor position of pixel (0, 0), 0-based
    uint16_t bits = 16;               // dynamic range
    uint16_t alignment = 0;           // 0 MSB-aligned, 1 LSB-aligned
};

// The value (before alignment) of pixel (x, y) of the sensor in frame n.
NYXSIM_API uint16_t patternValue(uint32_t x, uint32_t y, uint32_t n, uint16_t bits);

// The pixel as transmitted: the value placed by the bit alignment.
NYXSIM_API uint16_t patternPixel(const PatternGeometry& g, uint32_t x, uint32_t y, uint32_t n);

// Fills width*height pixels pixel by pixel from the formula; returns false
// when dst is too small. The reference the fast source is checked against.
NYXSIM_API bool renderPattern(const PatternGeometry& g, uint32_t n, uint16_t* dst, size_t dstBytes);

// The same frame from a precomputed pattern of this geometry: frame n is the
// pattern of frame 0 plus 1009 n, wrapped at the dynamic range, which costs
// about as much as copying the frame. Patterns of the last few geometries
// are kept (process-wide, thread-safe).
NYXSIM_API bool renderPatternFast(const PatternGeometry& g, uint32_t n, uint16_t* dst, size_t dstBytes);

// Metadata: with the camera's metadata mode on, every image carries the
// 58-byte metadata record in lines after its image lines, one byte per pixel
// (high byte MSB-aligned, low byte LSB-aligned), the rest of the lines 0.
// Record: WORD 58, WORD version 1, the image counter as 8 BCD digits, low
// byte first, then zeros.
constexpr uint16_t kMetadataRecordBytes = 58;
// Lines for an image of this width: ceil(58 / width), at least 1; 0 when off.
NYXSIM_API uint16_t metadataLines(uint16_t width, bool on);
// Writes `lines` metadata lines of `width` pixels at dst.
NYXSIM_API void renderMetadata(uint16_t* dst, uint16_t width, uint16_t lines, uint32_t imageNumber,
                               uint16_t alignment);

}  // namespace nyx::sim
