// Helpers of the global-shutter tests: 12-bit packing written out bit by bit
// (independent of the library's unpacking) and small image utilities.
#pragma once

#include "nyx_types.h"

#include <cstdint>
#include <vector>

namespace gs_test {

// Packs 12-bit codes into 16-bit words, most significant bit first, four
// codes in three words; the line is padded to whole words.
inline std::vector<WORD> pack12(const std::vector<uint16_t>& codes)
{
    std::vector<WORD> out((codes.size() * 12 + 15) / 16, 0);
    size_t bit = 0;
    for (uint16_t c : codes)
        for (int b = 11; b >= 0; --b, ++bit)
            if (c >> b & 1)
                out[bit / 16] |= WORD(0x8000u >> (bit % 16));
    return out;
}

// The calculation as the camera's documentation states it: with bit 11 of the
// data code, E = (((S & 0x7FF) << 8) + x - 76800) * 10, else
// E = (S << 8) + x - 76800; result ((E + 76800 - (R << 8)) >> 6) + 300,
// limited to 0 .. 65535 (the shift rounds toward minus infinity).
inline int referenceCalc(int r, int s, int x)
{
    const long long e = (s & 0x800) ? ((((long long)(s & 0x7FF) << 8) + x - 76800) * 10) : ((long long)s * 256 + x - 76800);
    long long num = e + 76800 - (long long)r * 256;
    long long q = num >= 0 ? num / 64 : -((-num + 63) / 64);
    long long v = q + 300;
    return int(v < 0 ? 0 : (v > 65535 ? 65535 : v));
}

// Row of line l of a half image of n lines in readout order 1.
inline uint32_t order1Row(uint32_t l, uint32_t n) { return (l & 1) ? n - 1 - l / 2 : l / 2; }

}  // namespace gs_test
