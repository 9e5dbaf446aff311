// Packed device-independent bitmaps for the clipboard: header, colour table
// and rows in one block, as the clipboard's DIB format expects.
#pragma once

#include "os/bitmap.h"

#include <cstdint>
#include <vector>

// The packed DIB of a bitmap: a 40-byte BITMAPINFOHEADER, the colour table
// (256 entries for 8 bits per pixel, none for 24 and 32) and the rows
// bottom-up, each padded to 4 bytes. bitsPerPixel 0 keeps the bitmap's own;
// 24 and 32 may also be asked of any bitmap, 8 only of an 8-bit one. The
// colour table is the bitmap's palette, else the given one, else a grey ramp.
// An empty block for no bitmap, a compression other than 0 (uncompressed)
// or a conversion that is not offered. The caller owns the block.
std::vector<std::uint8_t> BitmapToDIB(const nyx::Bitmap* bitmap, std::uint32_t compression, int bitsPerPixel,
                                      const std::vector<nyx::RgbQuad>* palette);
