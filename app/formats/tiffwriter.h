// Single-image TIFF files: the 16-bit file with the image information block
// in private tag 50495, and the 8-, 24- and 48-bit exports of display images.
// Uncompressed, little-endian, one strip per row.
#pragma once

#include "formats/fileresult.h"
#include "formats/imageinfo.h"

#include <cstdint>

constexpr std::uint16_t TIFF_TAG_IMAGEINFO = 50495;

// Header bytes in front of the pixels.
constexpr std::uint64_t Tif16HeaderSize(std::uint64_t height) { return 1214 + 8 * height; }
constexpr std::uint64_t TifExportHeaderSize(std::uint64_t height) { return 310 + 8 * height; }

// Writes the record as a 16-bit grey TIFF. memoryAlignUpper tells how the
// pixels lie in memory (1 = upper), the block's bAlignUpper how they are to be
// stored; when they differ the stored values are shifted by 16 - iBitDepth
// (the record's pixels stay as they are). Sets the record's iVersion to 308.
// 0 or 0xA0104004 (a partly written file is deleted).
std::int32_t WriteTif16(const char* fileName, ImageRecord* record, int memoryAlignUpper);

// Exports of display images, rows handed over bottom-up as the display
// bitmaps hold them; the files store them top-down and in RGB order.
// 8-bit grey rows padded to 4 bytes.
std::int32_t WriteTif8(const char* fileName, int width, int height, int color, const std::uint8_t* data);
// 24-bit blue-green-red rows padded to 4 bytes.
std::int32_t WriteTif24(const char* fileName, int width, int height, int color, const std::uint8_t* data);
// 16-bit blue-green-red values, rows not padded.
std::int32_t WriteTif48(const char* fileName, int width, int height, int color, const std::uint16_t* data);
