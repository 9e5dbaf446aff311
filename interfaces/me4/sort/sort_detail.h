// Helpers shared by the sorting and expansion kernels.
#pragma once

#include "nyx_types.h"

#include <cstdint>
#include <cstring>

namespace nyx::me4::detail {

inline uint16_t load16(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

inline void store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

// Unpacks `width` 12-bit pixels from `src` (little-endian words, four pixels
// in three words) and hands each code to put(index, code). Reads only the
// words the pixels lie in.
template <class Put>
inline void unpack12(const uint8_t* src, uint32_t width, Put&& put)
{
    // Bytes b0..b5 of one group hold the words W0 = b1:b0, W1 = b3:b2, W2 = b5:b4.
    uint32_t x = 0;
    for (; x + 4 <= width; x += 4, src += 6) {
        const uint32_t b0 = src[0], b1 = src[1], b2 = src[2], b3 = src[3], b4 = src[4], b5 = src[5];
        put(x, (b1 << 4) | (b0 >> 4));
        put(x + 1, ((b0 & 0xFu) << 8) | b3);
        put(x + 2, (b2 << 4) | (b5 >> 4));
        put(x + 3, ((b5 & 0xFu) << 8) | b4);
    }
    const uint32_t tail = width - x;
    if (tail == 0)
        return;
    put(x, (uint32_t(src[1]) << 4) | (src[0] >> 4));
    if (tail == 1)
        return;
    put(x + 1, ((src[0] & 0xFu) << 8) | src[3]);
    if (tail == 2)
        return;
    put(x + 2, (uint32_t(src[2]) << 4) | (src[5] >> 4));
}

// Unpacks `width` pixels into 16-bit samples (dst need not be aligned); reads
// only the bytes the pixels lie in.
void unpack12Line(uint8_t* dst, const uint8_t* src, uint32_t width);

}  // namespace nyx::me4::detail
