// Our NYX_Conv: a converter is its 1296-byte parameter block followed by the
// tables built from it. The program writes into the block behind the
// library's back (white-balance results, dialog values), so every conversion
// first compares the display and sensor sub-blocks with the copies the
// tables were built from.
#pragma once

#include "nyx_conv.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#define NYX_CONV_API extern "C" __attribute__((visibility("default")))

namespace nyxconv {

struct Rgb8 {
    std::uint8_t r, g, b;
};

struct Converter {
    ConvertParams params;  // first: the handle is the block's address
    int type = 0;

    std::mutex lock;
    bool valid = false;
    ConvertDisplay builtDisplay{};
    ConvertSensorInfo builtSensor{};

    int bits = 16;
    int shift = 0;
    int full = 65535;
    std::vector<std::uint8_t> lutStored8;   // stored 16-bit value -> 8-bit
    std::vector<std::uint8_t> lutData8;     // data value 0..full -> 8-bit
    std::vector<std::uint16_t> lutData16;   // data value 0..full -> 16-bit
    // lutData8 as the search of a rising table: steps[level][p] is the
    // smallest data value whose 8-bit value reaches (2p + 1) << (7 - level)
    // (65535 for one never reached); empty when lutData8 is not rising.
    std::vector<std::uint16_t> steps;
    float colorMatrix[9] = {};              // saturation x matrix x gains
    float vibrance = 0.0f;
    std::array<Rgb8, 256> pseudo{};
};

// Checks the handle's block and rebuilds the tables when its values changed.
// Call with the converter's lock held.
void refresh(Converter& c);

// Gains (red, green, blue) that neutralise a black-body illuminant of the
// temperature, with tint; green-relative (6500 K, tint 0: 1, 1, 1).
void whitePointGains(double kelvin, double tint, double gains[3]);
// Temperature and tint whose gains make the three channel means equal.
void solveWhitePoint(double red, double green, double blue, double* kelvin, double* tint);

// Calls body(first, last) over the row ranges of [0, rows) that together
// cover it once, some of them on helper threads when the frame of `pixels`
// pixels is large; returns when every range is done.
void forRows(int rows, std::size_t pixels, const std::function<void(int, int)>& body);

// Recording build: appends "<entry> <handle>" to the file named by
// NYX_CONV_TRACE. Nothing in the normal build.
void trace(const char* entry, const void* handle);

// Fault injection for tests: true when the comma-separated list in
// NYX_CONV_FAIL names this entry point, which then fails as it would
// without memory ("<entry>@<n>": from its n-th call on).
bool failing(const char* entry);

// True when searchRow runs on this processor (AVX-512BW).
bool haveSearchRow();
// lutData8 of the data values 0..full of a row, as the binary search over
// the table's steps (c.steps not empty, haveSearchRow()).
void searchRow(const Converter& c, const WORD* data, BYTE* out, int width);

// Destination row (in bitmap storage order, bottom row first) of image row y.
inline int storedRow(int mode, int y, int height) { return (mode & 1) ? height - 1 - y : y; }

}  // namespace nyxconv
