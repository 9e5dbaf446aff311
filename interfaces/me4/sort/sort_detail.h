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
    uint32_t x = 0;
    for (; x + 4 <= width; x += 4, src += 6) {
        const uint32_t w0 = load16(src), w1 = load16(src + 2), w2 = load16(src + 4);
        put(x, w0 >> 4);
        put(x + 1, ((w0 & 0xFu) << 8) | (w1 >> 8));
        put(x + 2, ((w1 & 0xFFu) << 4) | (w2 >> 12));
        put(x + 3, w2 & 0xFFFu);
    }
    const uint32_t tail = width - x;
    if (tail == 0)
        return;
    const uint32_t w0 = load16(src);
    put(x, w0 >> 4);
    if (tail == 1)
        return;
    const uint32_t w1 = load16(src + 2);
    put(x + 1, ((w0 & 0xFu) << 8) | (w1 >> 8));
    if (tail == 2)
        return;
    const uint32_t w2 = load16(src + 4);
    put(x + 2, ((w1 & 0xFFu) << 4) | (w2 >> 12));
}

}  // namespace nyx::me4::detail
