// FITS export of a 16-bit image: one 2880-byte header block and the pixels as
// big-endian 16-bit values, bottom row first.
#pragma once

#include "formats/fileresult.h"
#include <cstdint>

constexpr int FITS_BLOCK = 2880;

// With offsetFlag set, 32768 is subtracted from every pixel and the header
// says BZERO = 32768, so FITS readers see the unsigned values; without it the
// pixels are stored as signed values. 0 or 0xA0104004 (no file is left behind).
std::int32_t WriteFits(const char* fileName, int width, int height, int color, const std::uint16_t* pixels,
                       int offsetFlag);
