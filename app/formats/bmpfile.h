// BMP export of a display image, handed over as the display bitmap holds it:
// bottom-up rows padded to 4 bytes.
#pragma once

#include "formats/fileresult.h"
#include <cstdint>

constexpr std::int32_t BMP_UNKNOWN_TYPE = -3;

// type 0 = 8-bit grey with a grey palette, 1 = 24-bit, 2 = 32-bit. 0; -3 for
// another type (nothing written); 0xA0104004 on a file error.
std::int32_t WriteBmp(const char* fileName, int width, int height, int type, const std::uint8_t* data);
