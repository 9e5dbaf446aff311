// Reference side of the kernel tests: what the camera does to an image before
// it reaches the grabber, written from the description of the readout orders
// and the packed format, independently of the kernels.
#pragma once

#include <cstdint>
#include <vector>

namespace sortref {

// Destination row of transferred line `line` (-1: not used).
inline int rowOf(int order, int line, int h)
{
    if (order == 0)
        return line;
    const int i = line / 2, half = h / 2;
    if (i >= half)
        return -1;
    const bool odd = line % 2;
    switch (order) {
    case 1: return odd ? h - 1 - i : i;           // top and bottom towards the centre
    case 2: return odd ? half + i : half - 1 - i;  // centre outwards
    case 3: return odd ? h - 1 - i : half - 1 - i;
    case 4: return odd ? half + i : i;
    }
    return -1;
}

// Transferred line order of a sorted image of h rows of `rowLen` elements;
// an unused last line (odd h, orders 1-4) carries `marker`.
template <class T>
std::vector<T> transfer(const std::vector<T>& sorted, int order, int h, size_t rowLen, T marker)
{
    std::vector<T> out(sorted.size(), marker);
    for (int line = 0; line < h; ++line) {
        const int row = rowOf(order, line, h);
        if (row >= 0)
            for (size_t x = 0; x < rowLen; ++x)
                out[line * rowLen + x] = sorted[row * rowLen + x];
    }
    return out;
}

// Four 12-bit pixels in three little-endian words, most significant bit first;
// a short last group is filled with zero pixels. Lines of `pitchWords` words.
inline std::vector<uint16_t> pack12(const std::vector<uint16_t>& px, int w, int h, size_t pitchWords)
{
    std::vector<uint16_t> out(pitchWords * h + 3, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; x += 4) {
            uint16_t p[4] = {};
            for (int k = 0; k < 4 && x + k < w; ++k)
                p[k] = px[size_t(y) * w + x + k] & 0xFFF;
            uint16_t* o = &out[y * pitchWords + x / 4 * 3];
            o[0] = uint16_t(p[0] << 4 | p[1] >> 8);
            o[1] = uint16_t((p[1] & 0xFF) << 8 | p[2] >> 4);
            o[2] = uint16_t((p[2] & 0xF) << 12 | p[3]);
        }
    out.resize(pitchWords * h);
    return out;
}

// A value per pixel that tells rows and columns apart.
inline uint16_t pattern(int x, int y, unsigned mask = 0xFFFF) { return uint16_t((97 * x + 389 * y + 7) & mask); }

}  // namespace sortref
