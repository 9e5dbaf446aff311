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

namespace {

// Code `i` of a packed line (four codes in three words, most significant bit first).
inline uint32_t codeAt(const WORD* p, uint32_t i)
{
    const uint32_t bit = 12 * i, w = bit / 16, off = bit % 16;
    return off <= 4 ? (uint32_t(p[w]) >> (4 - off)) & 0xFFFu
                    : ((uint32_t(p[w]) << (off - 4)) | (uint32_t(p[w + 1]) >> (20 - off))) & 0xFFFu;
}

// Codes x0 .. x0 + n - 1 of a packed line; x0 is a multiple of four.
inline void unpackCodes(const WORD* p, uint32_t x0, uint32_t n, uint16_t* out)
{
    const WORD* g = p + x0 / 4 * 3;
    uint32_t i = 0;
    for (; i + 4 <= n; i += 4, g += 3) {
        const uint32_t w0 = g[0], w1 = g[1], w2 = g[2];
        out[i] = uint16_t(w0 >> 4);
        out[i + 1] = uint16_t(((w0 & 0xFu) << 8) | (w1 >> 8));
        out[i + 2] = uint16_t(((w1 & 0xFFu) << 4) | (w2 >> 12));
        out[i + 3] = uint16_t(w2 & 0xFFFu);
    }
    for (; i < n; ++i)
        out[i] = uint16_t(codeAt(p, x0 + i));
}

}  // namespace

void C_GS_CONVERT::calc_line(uint32_t width, WORD* dst, const WORD* a, const WORD* b, const int32_t*& rnd) const
{
    // Codes are unpacked a block at a time; the arithmetic then runs without
    // branches over the block, which the compiler turns into vector code.
    constexpr uint32_t kBlock = 512;
    uint16_t ca[kBlock], cb[kBlock];
    const int32_t* r = rnd;
    const int32_t off = scaled_offset_, out = output_offset_;
    for (uint32_t x0 = 0; x0 < width; x0 += kBlock) {
        const uint32_t n = width - x0 < kBlock ? width - x0 : kBlock;
        unpackCodes(a, x0, n, ca);
        unpackCodes(b, x0, n, cb);
        WORD* d = dst + x0;
        for (uint32_t i = 0; i < n; ++i) {
            const int32_t s = cb[i], x = r[i];
            const int32_t low = (s << 8) + x - off;
            const int32_t high = (((s & 0x7FF) << 8) + x - off) * 10;
            const int32_t e = (s & 0x800) ? high : low;
            int32_t v = ((e + off - (int32_t(ca[i]) << 8)) >> 6) + out;
            v = v < 0 ? 0 : v;
            d[i] = WORD(v > 65535 ? 65535 : v);
        }
        r += n;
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
