// ASCII export: one text line of pixel values per image row, top row first.
#pragma once

#include "formats/fileresult.h"
#include <cstdint>

// separator: 0 tab, 1 blank, 2 ';', 3 ':', 4 ',', 5 '-', 6 '/', 7 '\'.
// format: when its high 16 bits are non-zero, the low 16 bits give the bit
// depth of upper-aligned pixels, which are then printed shifted down to it.
// 0 or 0xA0104004 (also for an unknown separator; no file is left behind).
std::int32_t WriteAscii(const char* fileName, int width, int height, int separator, std::uint32_t format,
                        const std::uint16_t* pixels);
