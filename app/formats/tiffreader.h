// Reading single-image TIFF files: ours (with the image information block in
// tag 50495) and those of other programs: little- or big-endian, 8- and 16-bit
// grey, 24- and 32-bit RGB, uncompressed, PackBits or LZW with or without the
// horizontal predictor. Only the first directory is read.
#pragma once

#include "formats/fileio.h"
#include "formats/imageinfo.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

// 1 for a little-endian TIFF, 3 for a big-endian one, 0 otherwise (also when
// the file cannot be opened). An open descriptor keeps its position.
int IsTifFile(const char* fileName);
int IsTifFile(int fd);
int IsTifFileFrom(const nyx::formats::ByteSource& src, bool* oldFile);

// Set by IsTifFile for little-endian files written by program versions 2.00
// to 2.19, which stored their software text at offset 8.
extern std::atomic<bool> g_bTifOldFile;

// Reads the first image of a TIFF file into the record. The record's iWidth
// and iHeight must equal the file's (ReadTifSize first) and its pixels hold
// that many values; the record's block describes the current camera until the
// file's own block replaces it. keepUpperAlign is the camera's alignment
// (1 = upper). 0; 0xA0104004 when the file cannot be opened, is no TIFF, has a
// BitsPerSample outside 8 to 16, an information tag of a wrong type, no or
// another size, or its strips cannot be read; 0xA0104001 for an unsupported
// or inconsistent layout. On refusal the record is unchanged.
std::int32_t ReadTif(const char* fileName, ImageRecord* record, int keepUpperAlign);
std::int32_t ReadTifFrom(const nyx::formats::ByteSource& src, ImageRecord* record, int keepUpperAlign);

// Width, height and the double-image flag of a stored block (version 200 or
// more). 0 when width and height were found, else 0xA0104004 (width and
// height are then 0 for a TIFF), also for images above 2^30 pixels.
std::int32_t ReadTifSize(const char* fileName, int* width, int* height, int* doubleImage);
std::int32_t ReadTifSizeFrom(const nyx::formats::ByteSource& src, int* width, int* height, int* doubleImage);

// Copies count bytes in reverse order.
void ReverseBytes(const void* src, void* dst, std::size_t count);

// Expands PackBits data into dst, never more than dstSize bytes and never past
// the end of the source; returns the bytes written.
std::size_t UnpackBits(const std::uint8_t* src, std::size_t srcSize, std::uint8_t* dst, std::size_t dstSize);
