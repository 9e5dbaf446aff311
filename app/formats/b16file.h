// The b16 file: the system's own raw format for one 16-bit image, a 1024-byte
// header with the image information block followed by the pixels.
#pragma once

#include "formats/fileio.h"
#include "formats/imageinfo.h"

#include <cstddef>
#include <cstdint>

constexpr std::int32_t B16_HEADER_SIZE = 1024;
constexpr std::int32_t B16_DOUBLE_MARK = 21316;  // "DS" in file order

// Writes the record; sets its iVersion to 308 and, for a single image, copies
// stRangesA into stRangesB. 0 or 0xA0104004 (no file is left behind then).
std::int32_t WriteB16(const char* fileName, ImageRecord* record);

// Reads a b16 file into the record. The record's iWidth and iHeight must equal
// the file's (ReadB16Size first) and its pixels hold that many values; a file
// of another size is refused. 0; 0xA0104004 for a missing, short, foreign or
// damaged file (a short pixel read keeps what was read); 0xA0104003 when the
// file holds more pixel data than the image. On refusal the record is unchanged.
std::int32_t ReadB16(const char* fileName, ImageRecord* record);
std::int32_t ReadB16From(const nyx::formats::ByteSource& src, ImageRecord* record);

// Width, height and double-image flag of a b16 file; 0 or 0xA0104004 (the
// outputs are then not written), also for sizes no b16 file can hold.
std::int32_t ReadB16Size(const char* fileName, int* width, int* height, int* doubleImage);
std::int32_t ReadB16SizeFrom(const nyx::formats::ByteSource& src, int* width, int* height, int* doubleImage);

// Shifts each value left (direction non-zero, low 16 bits kept) or right by
// bits modulo 32.
void ShiftPixels(std::uint16_t* pixels, std::size_t count, int direction, int bits);
// Copies count values; values of 4096 or more become 4095.
void ClipTo12Bit(std::uint16_t* dst, const std::uint16_t* src, std::size_t count);
