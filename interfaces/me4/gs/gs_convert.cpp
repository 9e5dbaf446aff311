// Software global-shutter calculation: two packed frames in, one image out.
#include "gs_convert.h"

#include "me4_sort.h"

#include <cstdlib>
#include <new>

namespace nyx::me4 {

DWORD C_GS_CONVERT::Build_Random(int32_t seed, int32_t size)
{
    if (size < 49999)
        size = 65536;
    if (size != list_size_) {
        try {
            std::vector<int32_t> fresh(size_t(size), 0);
            random_list_.swap(fresh);
        } catch (const std::bad_alloc&) {
            return CONVERT_ERR_MEMORY;
        }
        list_size_ = size;
    }
    rng_.seed(uint32_t(seed));
    seed_ = seed;
    std::fill(random_list_.begin(), random_list_.end(), 0);
    build_random_list(rng_, random_minimum_, random_limit_, list_size_, random_list_.data());
    list_position_ = 0;
    return 0;
}

void C_GS_CONVERT::destroy()
{
    std::vector<int32_t>().swap(random_list_);
    seed_ = list_size_ = 0;
    list_position_ = 0;
}

void C_GS_CONVERT::calc_line(uint32_t width, WORD* dst, const WORD* a, const WORD* b, const int32_t*& rnd) const
{
    const int32_t* r = rnd;
    uint32_t x = 0;
    // Four codes in three words, most significant bit first.
    for (; x + 4 <= width; x += 4, a += 3, b += 3, r += 4) {
        const uint32_t a0 = a[0], a1 = a[1], a2 = a[2];
        const uint32_t b0 = b[0], b1 = b[1], b2 = b[2];
        dst[x] = WORD(calc(a0 >> 4, b0 >> 4, r[0]));
        dst[x + 1] = WORD(calc(((a0 & 0xFu) << 8) | (a1 >> 8), ((b0 & 0xFu) << 8) | (b1 >> 8), r[1]));
        dst[x + 2] = WORD(calc(((a1 & 0xFFu) << 4) | (a2 >> 12), ((b1 & 0xFFu) << 4) | (b2 >> 12), r[2]));
        dst[x + 3] = WORD(calc(a2 & 0xFFFu, b2 & 0xFFFu, r[3]));
    }
    // A width that is not a multiple of four ends inside a group.
    for (uint32_t k = 0; x < width; ++x, ++k) {
        const uint32_t bit = 12 * k, w = bit / 16, off = bit % 16;
        auto code = [&](const WORD* p) {
            return off <= 4 ? (uint32_t(p[w]) >> (4 - off)) & 0xFFFu
                            : ((uint32_t(p[w]) << (off - 4)) | (uint32_t(p[w + 1]) >> (20 - off))) & 0xFFFu;
        };
        dst[x] = WORD(calc(code(a), code(b), *r++));
    }
    rnd = r;
}

DWORD C_GS_CONVERT::NYX_Calculate_GS(DWORD width, DWORD height, std::span<const WORD> src, std::span<WORD> dst)
{
    const uint32_t halves = double_image_ ? 2 : 1;
    const uint64_t h = height / halves;
    if (width == 0 || h == 0)
        return 0;
    const uint64_t stride = packedLineWords(width);
    const uint64_t lines = 2 * h * halves;
    if ((lines - 1) * stride + packedWordsTouched(width) > src.size() || uint64_t(width) * h * halves > dst.size())
        return SORT_ERR_BUFFER;
    // After a jump the position is at most 254 and a whole line must fit.
    if (random_list_.empty() || uint64_t(width) + 255 > uint64_t(list_size_))
        return SORT_ERR_GEOMETRY;

    const int32_t* list = random_list_.data();
    uint32_t pos = list_position_ < uint32_t(list_size_) ? list_position_ : 0;
    uint32_t jump = pos / 2;
    auto check = [&] {
        if (uint32_t(list_size_) - pos < width) {
            pos = uint32_t(std::abs(list[jump]));
            if (++jump >= uint32_t(list_size_))
                jump = 0;
        }
    };
    check();  // the width may have changed since the last image
    for (uint32_t k = 0; k < halves; ++k) {
        const WORD* a = src.data() + k * 2 * h * stride;
        const WORD* b = a + h * stride;
        WORD* out = dst.data() + k * h * width;
        for (uint64_t l = 0; l < h; ++l) {
            const uint64_t row = (l & 1) ? h - 1 - l / 2 : l / 2;
            const int32_t* r = list + pos;
            calc_line(width, out + row * width, a + l * stride, b + l * stride, r);
            pos = uint32_t(r - list);
            check();
        }
    }
    list_position_ = pos;
    return 0;
}

}  // namespace nyx::me4
