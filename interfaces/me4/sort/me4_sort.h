// Readout line sorting of vq4_cl_me4: turns one transferred sCMOS image (lines
// in the camera's readout order, maybe packed 12-bit) into a top-to-bottom
// image in the caller's buffer, optionally cut to the software ROI, with the
// camera's time stamps moved back into the top-left corner and the metadata
// rows appended.
//
// Pure functions without state: safe on several ports' threads at once. Every
// buffer comes with its length; a call checks all extents before it writes
// anything, so a short buffer is refused instead of overrun.
#pragma once

#include "nyx_types.h"
#include "vq4_interface.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace nyx::me4 {

// Results beside 0.
enum : DWORD {
    SORT_ERR_BUFFER = 0x80332006u,    // a buffer is shorter than the image needs
    SORT_ERR_GEOMETRY = 0xA0332001u,  // ROI outside the image, or a wrong data format
};

// Transfer formats (DataFormat bits 0-3).
enum : unsigned {
    TF_1X16 = 1,
    TF_2X12 = 2,
    TF_4X16 = 4,
    TF_5X16 = 5,
    TF_5X12 = 7,
    TF_10X8 = 8,
    TF_5X12L = 9,
    TF_5X12R = 10,
};

// Software-ROI flag bits used by the copies.
enum : DWORD {
    ROI_FLAG_META = 0x01,
    ROI_FLAG_DOUBLE = 0x02,
    ROI_FLAG_TS_BINARY = 0x10,
    ROI_FLAG_TS_ASCII = 0x20,
    ROI_FLAG_PACKED = 0x40,  // widths in packed 16-bit words (5x12R)
};

inline unsigned transferFormat(DWORD format) { return format & 0xFu; }
inline unsigned readoutOrder(DWORD format) { return (format >> 8) & 0xFFu; }
// Letter of an order in the log texts: 'A' to 'D', '@' for the plain order.
inline char orderLetter(unsigned order) { return static_cast<char>(64 + order); }

// Row of the sorted image that transferred line `line` goes to in readout
// order 0 to 4 of an image of `height` lines; -1 when the line is not used
// (the last line of an odd height in orders 1 to 4, or an unknown order).
inline int64_t sortedRow(unsigned order, uint32_t line, uint32_t height)
{
    if (order == 0)
        return line < height ? int64_t(line) : -1;
    const uint32_t half = height / 2;
    const uint32_t i = line / 2;
    if (i >= half)
        return -1;
    const bool second = line & 1u;
    switch (order) {
    case 1: return second ? int64_t(height) - 1 - i : int64_t(i);
    case 2: return second ? int64_t(half) + i : int64_t(half) - 1 - i;
    case 3: return second ? int64_t(height) - 1 - i : int64_t(half) - 1 - i;
    case 4: return second ? int64_t(half) + i : int64_t(i);
    default: return -1;
    }
}

// 16-bit words of one densely packed 12-bit line of `width` pixels (the
// distance between lines), and the words a line of that width touches (one
// more when the width is not a multiple of 4).
inline uint64_t packedLineWords(uint64_t width) { return width * 12 / 16; }
inline uint64_t packedWordsTouched(uint64_t width) { return (width * 3 + 3) / 4; }

// Unpacks exactly `width` 12-bit pixels (four pixels in three little-endian
// words, most significant bit first) to 16-bit samples 0..4095. Reads
// packedWordsTouched(width) words; nothing past the width is written.
// 0, or SORT_ERR_BUFFER when either span is too short.
DWORD unpack_12_16_line(DWORD width, std::span<WORD> dst, std::span<const WORD> src);

// Whole image, no ROI. width and height are the image's; the source holds
// `height` lines at `width` samples (bytes for 10x8; width * 12 / 16 words for
// the packed formats); the destination `height` rows of `width` samples
// (width * 12 / 16 words for 5x12R, which stays packed). A format or order
// that is not sorted here does nothing and returns 0.
DWORD reorder_image(std::span<uint8_t> dst, std::span<const uint8_t> src, DWORD width, DWORD height,
                    DWORD format);

// With the software ROI: the destination receives xsize * ysize samples of
// the sorted image from row yskip and column xskip (5x12R: xsize * 12 / 16
// words per row), with the time stamps moved for 5x16 and 5x12R.
// pitch: distance between source lines, in 16-bit words for the 16-bit and
// packed formats (for 5x12 and 5x12R half the grabber's line width in bytes),
// in bytes for 10x8; the source holds `height` lines at that pitch. The
// line buffer is needed for 5x12 only and holds at
// least xskip + xsize samples. `height` is the number of transferred lines;
// roi.dwCameraY is the image height the B/C time-stamp move works with.
DWORD reorder_image_ext(std::span<uint8_t> dst, std::span<const uint8_t> src, DWORD pitch, DWORD height,
                        DWORD format, const VQ4_SoftROIStruct& roi, std::span<WORD> linebuf);

// Plain-order 16-bit ROI copy (also for the double image of flag 0x02).
DWORD copy_lines_ext(const VQ4_SoftROIStruct& roi, DWORD pitch, DWORD height, std::span<WORD> dst,
                     std::span<const WORD> src);

// Time-stamp moves into a ROI image of xsize * ysize samples from the image as
// transferred (orders 1, 4: lineFactor 2; order 0: 1; orders 2 and 3: the B/C
// variant). Rows and columns outside the ROI image are left out.
DWORD copy_timestamp_ext(const VQ4_SoftROIStruct& roi, DWORD pitch, DWORD height, std::span<WORD> dst,
                         std::span<const WORD> src, int lineFactor);
DWORD copy_timestamp_B_C_ext(const VQ4_SoftROIStruct& roi, DWORD pitch, DWORD height, std::span<WORD> dst,
                             std::span<const WORD> src);

// Appends meta_lines rows of xsize samples after the ROI image, read as one
// stream from source line meta_off on (lines of roi.dwCameraX samples at pitch).
DWORD copy_meta_lines(const VQ4_SoftROIStruct& roi, DWORD pitch, DWORD height, std::span<WORD> dst,
                      std::span<const WORD> src);

// The same for the packed 12-bit formats: the metadata lines (pitch in 16-bit
// words) are unpacked, or with `lut` expanded from their codes, into the line
// buffer (at least the metadata lines' width * lines samples) as 16-bit
// samples with the camera's byte in the high byte, then appended.
class C_RS_CONVERT;
DWORD copy_meta_lines_packed(const VQ4_SoftROIStruct& roi, DWORD pitch, DWORD height, std::span<WORD> dst,
                             std::span<const WORD> src, std::span<WORD> linebuf, C_RS_CONVERT* lut);

}  // namespace nyx::me4
