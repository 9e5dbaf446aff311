// Unpacking of packed 12-bit lines: eight pixels per twelve bytes with one
// byte shuffle where the processor has SSSE3, else the scalar form.
#include "sort_detail.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace nyx::me4::detail {

namespace {

void unpackScalar(uint8_t* dst, const uint8_t* src, uint32_t width)
{
    unpack12(src, width, [dst](uint32_t x, uint32_t v) { store16(dst + 2 * size_t(x), uint16_t(v)); });
}

#if defined(__x86_64__)
__attribute__((target("ssse3"))) void unpackSsse3(uint8_t* dst, const uint8_t* src, uint32_t width)
{
    // Per group of six bytes b0..b5 the lanes (lo, hi) = (b0, b1), (b3, b0),
    // (b5, b2), (b4, b5): even lanes shifted right by 4, odd lanes masked.
    const __m128i shuffle = _mm_setr_epi8(0, 1, 3, 0, 5, 2, 4, 5, 6, 7, 9, 6, 11, 8, 10, 11);
    const __m128i odd = _mm_setr_epi16(0, -1, 0, -1, 0, -1, 0, -1);
    const __m128i low12 = _mm_set1_epi16(0x0FFF);
    uint32_t x = 0;
    // A 16-byte load reads four bytes past the eight pixels: stop while the
    // line still has them.
    for (; x + 12 <= width; x += 8, src += 12, dst += 16) {
        const __m128i v = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src)), shuffle);
        const __m128i r = _mm_or_si128(_mm_andnot_si128(odd, _mm_srli_epi16(v, 4)),
                                       _mm_and_si128(odd, _mm_and_si128(v, low12)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), r);
    }
    unpackScalar(dst, src, width - x);
}

using Fn = void (*)(uint8_t*, const uint8_t*, uint32_t);
Fn pick()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") ? unpackSsse3 : unpackScalar;
}
#endif

}  // namespace

void unpack12Line(uint8_t* dst, const uint8_t* src, uint32_t width)
{
#if defined(__x86_64__)
    static const Fn fn = pick();
    fn(dst, src, width);
#else
    unpackScalar(dst, src, width);
#endif
}

}  // namespace nyx::me4::detail
