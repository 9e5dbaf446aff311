// NYX_Conv: conversions of monochrome data (8-bit grey, 24-bit grey and
// pseudo colour). One table lookup a pixel.
#include "conv_internal.h"

#include <cstring>
#include <immintrin.h>

using nyxconv::Converter;

namespace {

bool badArgs(void* converter, int width, int height, const void* source, const void* destination) {
    return !converter || !source || !destination || width < 1 || height < 1 || width > 65535 || height > 65535;
}

int stride(int width, int bytesPerPixel) { return ((width * bytesPerPixel) + 3) & ~3; }

// Eight pixels a step: one 16-byte load and one 8-byte store, eight
// independent table reads in between.
void lookupRow(const std::uint8_t* lut, const WORD* in, BYTE* out, int width) {
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        std::uint64_t a, b;
        std::memcpy(&a, in + x, 8);
        std::memcpy(&b, in + x + 4, 8);
        const std::uint64_t v = std::uint64_t{lut[a & 0xFFFF]} | std::uint64_t{lut[(a >> 16) & 0xFFFF]} << 8 |
                                std::uint64_t{lut[(a >> 32) & 0xFFFF]} << 16 | std::uint64_t{lut[a >> 48]} << 24 |
                                std::uint64_t{lut[b & 0xFFFF]} << 32 | std::uint64_t{lut[(b >> 16) & 0xFFFF]} << 40 |
                                std::uint64_t{lut[(b >> 32) & 0xFFFF]} << 48 | std::uint64_t{lut[b >> 48]} << 56;
        std::memcpy(out + x, &v, 8);
    }
    for (; x < width; ++x) out[x] = lut[in[x]];
}

// The same with 32-bit gathers, 16 pixels a step; the table has 3 spare
// bytes behind its end for the 4-byte reads.
__attribute__((target("avx2"))) void lookupRowAvx2(const std::uint8_t* lut, const WORD* in, BYTE* out, int width) {
    const __m256i low = _mm256_set1_epi32(0xFF);
    const int* table = reinterpret_cast<const int*>(lut);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + x));
        const __m256i i0 = _mm256_cvtepu16_epi32(_mm256_castsi256_si128(v));
        const __m256i i1 = _mm256_cvtepu16_epi32(_mm256_extracti128_si256(v, 1));
        const __m256i a = _mm256_and_si256(_mm256_i32gather_epi32(table, i0, 1), low);
        const __m256i b = _mm256_and_si256(_mm256_i32gather_epi32(table, i1, 1), low);
        const __m256i words = _mm256_permute4x64_epi64(_mm256_packus_epi32(a, b), 0xD8);
        const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), bytes);
    }
    lookupRow(lut, in + x, out + x, width - x);
}

// A rising table as a binary search over its 255 steps, 32 pixels a vector:
// eight rounds of a 16-bit table permute and a compare, no memory read but
// the pixels. Same bytes as the table lookup.
//
// Each pixel carries the prefix p of its 8-bit value found so far (its first
// k bits after round k); round k + 1 compares the pixel with the step of that
// prefix and appends the result, p = 2p or 2p + 1. A permute reads only the
// low bits of its index, so the prefix needs no shift or mask before it.
// One round of one vector is a chain of a permute, a compare and an add:
// sixteen vectors go through each round together, so the chains overlap
// instead of leaving the permute and compare units waiting on each other.
struct SearchSteps {
    const std::uint16_t* steps;  // Converter::steps
    int shift, full;
    std::uint8_t top;            // the table's value at 65535
};

#define NYX_AVX512 __attribute__((target("avx512f,avx512bw")))

struct SearchTables {
    __m512i full, t0, t1, t2, t3, t4, t5, t6a, t6b, t7a, t7b, t7c, t7d, top;
    bool fixTop;  // only a 16-bit table has a value beyond its last step
};

// p = 2p + (v >= step): the doubled prefix, less -1 where the pixel reaches
// its step.
NYX_AVX512 inline __m512i appendBit(const __m512i& p, const __m512i& v, const __m512i& step) {
    const __m512i twice = _mm512_add_epi16(p, p);
    return _mm512_mask_sub_epi16(twice, _mm512_cmpge_epu16_mask(v, step), twice, _mm512_set1_epi16(-1));
}

template <int N>
NYX_AVX512 inline void searchVectors(__m512i* p, const __m512i* v, const SearchTables& t) {
    for (int u = 0; u < N; ++u) p[u] = _mm512_maskz_mov_epi16(_mm512_cmpge_epu16_mask(v[u], t.t0), _mm512_set1_epi16(1));
    // rounds 2 to 6: tables of 2 to 32 steps, one register each (kept a
    // loop: unrolled, the compiler spills far more of the sixteen vectors)
    const __m512i* const tables[5] = {&t.t1, &t.t2, &t.t3, &t.t4, &t.t5};
#pragma GCC unroll 1
    for (int r = 0; r < 5; ++r)
        for (int u = 0; u < N; ++u) p[u] = appendBit(p[u], v[u], _mm512_permutexvar_epi16(p[u], *tables[r]));
    // 64 steps: two registers
    for (int u = 0; u < N; ++u) p[u] = appendBit(p[u], v[u], _mm512_permutex2var_epi16(t.t6a, p[u], t.t6b));
    // 128 steps: two pairs, chosen by the prefix's top bit
    for (int u = 0; u < N; ++u) {
        const __m512i step = _mm512_mask_blend_epi16(_mm512_test_epi16_mask(p[u], _mm512_set1_epi16(64)),
                                                     _mm512_permutex2var_epi16(t.t7a, p[u], t.t7b),
                                                     _mm512_permutex2var_epi16(t.t7c, p[u], t.t7d));
        p[u] = appendBit(p[u], v[u], step);
        if (t.fixTop) p[u] = _mm512_mask_mov_epi16(p[u], _mm512_cmpeq_epi16_mask(v[u], t.full), t.top);
    }
}

template <int N>
NYX_AVX512 inline void searchPixels(const SearchTables& t, const __m128i& shift, const WORD* in, BYTE* out) {
    __m512i v[N], p[N];
    for (int u = 0; u < N; ++u)
        v[u] = _mm512_min_epu16(_mm512_srl_epi16(_mm512_loadu_si512(in + 32 * u), shift), t.full);
    searchVectors<N>(p, v, t);
    for (int u = 0; u < N; ++u)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * u), _mm512_maskz_cvtepi16_epi8(~__mmask32{0}, p[u]));
}

NYX_AVX512 void searchRowAvx512(const SearchSteps& s, const std::uint8_t* lut, const WORD* in, BYTE* out,
                                int width) {
    const std::uint16_t* p = s.steps;
    SearchTables t;
    t.full = _mm512_set1_epi16(static_cast<short>(s.full));
    t.t0 = _mm512_set1_epi16(static_cast<short>(p[0]));
    t.t1 = _mm512_loadu_si512(p + 128);
    t.t2 = _mm512_loadu_si512(p + 256);
    t.t3 = _mm512_loadu_si512(p + 384);
    t.t4 = _mm512_loadu_si512(p + 512);
    t.t5 = _mm512_loadu_si512(p + 640);
    t.t6a = _mm512_loadu_si512(p + 768);
    t.t6b = _mm512_loadu_si512(p + 800);
    t.t7a = _mm512_loadu_si512(p + 896);
    t.t7b = _mm512_loadu_si512(p + 928);
    t.t7c = _mm512_loadu_si512(p + 960);
    t.t7d = _mm512_loadu_si512(p + 992);
    t.top = _mm512_set1_epi16(s.top);
    t.fixTop = s.full == 65535;
    const __m128i shift = _mm_cvtsi32_si128(s.shift);
    int x = 0;
    for (; x + 512 <= width; x += 512) searchPixels<16>(t, shift, in + x, out + x);
    for (; x + 128 <= width; x += 128) searchPixels<4>(t, shift, in + x, out + x);
    for (; x + 32 <= width; x += 32) searchPixels<1>(t, shift, in + x, out + x);
    // The upper register halves are cleared before plain code runs again:
    // left set, they slow every SSE instruction that follows (the colour
    // conversion four times over).
    _mm256_zeroupper();
    lookupRow(lut, in + x, out + x, width - x);
}

// Asked on first use: the library does no work while it is being loaded.
bool haveAvx2() {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}
bool haveAvx512() {
    static const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    return avx512;
}

// The table row of one image row; writes bytes per pixel into out (mirrored
// when mode bit 1 is set).
template <int Bpp, class Put>
void convertRows(const Converter& c, int mode, int width, int height, const WORD* source, BYTE* destination,
                 Put put) {
    const int rowBytes = stride(width, Bpp);
    const std::uint8_t* lut = c.lutStored8.data();
    const bool mirror = (mode & 2) != 0;
    nyxconv::forRows(height, static_cast<std::size_t>(width) * height, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            const WORD* in = source + static_cast<std::size_t>(y) * width;
            BYTE* out = destination + static_cast<std::size_t>(nyxconv::storedRow(mode, y, height)) * rowBytes;
            if (mirror) {
                for (int x = 0; x < width; ++x) put(out + (width - 1 - x) * Bpp, lut[in[x]]);
            } else {
                for (int x = 0; x < width; ++x) put(out + x * Bpp, lut[in[x]]);
            }
            std::memset(out + width * Bpp, 0, static_cast<std::size_t>(rowBytes - width * Bpp));
        }
    });
}

}  // namespace

namespace nyxconv {

bool haveSearchRow() { return haveAvx512(); }

void searchRow(const Converter& c, const WORD* data, BYTE* out, int width) {
    const SearchSteps steps{c.steps.data(), 0, c.full, c.lutData8[static_cast<std::size_t>(c.full)]};
    searchRowAvx512(steps, c.lutData8.data(), data, out, width);
}

}  // namespace nyxconv

NYX_CONV_API INT NYX_Convert16TO8(void* converter, INT mode, INT, INT width, INT height, const WORD* source,
                                  BYTE* destination) {
    if (badArgs(converter, width, height, source, destination)) return CONV_ERR_ARGUMENT;
    nyxconv::trace("NYX_Convert16TO8", converter);
    Converter& c = *static_cast<Converter*>(converter);
    std::lock_guard<std::mutex> lk(c.lock);
    nyxconv::refresh(c);
    const int rowBytes = stride(width, 1);
    const std::uint8_t* lut = c.lutStored8.data();
    const bool search = !c.steps.empty() && haveAvx512();
    const SearchSteps steps{c.steps.data(), c.shift, c.full, lut[65535]};
    nyxconv::forRows(height, static_cast<std::size_t>(width) * height, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            const WORD* in = source + static_cast<std::size_t>(y) * width;
            BYTE* out = destination + static_cast<std::size_t>(nyxconv::storedRow(mode, y, height)) * rowBytes;
            if (mode & 2) {
                BYTE* lastPixel = out + width - 1;
                for (int x = 0; x < width; ++x) lastPixel[-x] = lut[in[x]];
            } else if (search) {
                searchRowAvx512(steps, lut, in, out, width);
            } else if (haveAvx2()) {
                lookupRowAvx2(lut, in, out, width);
            } else {
                lookupRow(lut, in, out, width);
            }
            for (int x = width; x < rowBytes; ++x) out[x] = 0;
        }
    });
    return CONV_OK;
}

NYX_CONV_API INT NYX_Convert16TO24(void* converter, INT mode, INT, INT width, INT height, const WORD* source,
                                   BYTE* destination) {
    if (badArgs(converter, width, height, source, destination)) return CONV_ERR_ARGUMENT;
    nyxconv::trace("NYX_Convert16TO24", converter);
    Converter& c = *static_cast<Converter*>(converter);
    std::lock_guard<std::mutex> lk(c.lock);
    nyxconv::refresh(c);
    convertRows<3>(c, mode, width, height, source, destination, [](BYTE* px, std::uint8_t g) {
        px[0] = px[1] = px[2] = g;
    });
    return CONV_OK;
}

NYX_CONV_API INT NYX_Convert16TOPSEUDO(void* converter, INT mode, INT, INT width, INT height, const WORD* source,
                                       BYTE* destination) {
    if (badArgs(converter, width, height, source, destination)) return CONV_ERR_ARGUMENT;
    nyxconv::trace("NYX_Convert16TOPSEUDO", converter);
    Converter& c = *static_cast<Converter*>(converter);
    std::lock_guard<std::mutex> lk(c.lock);
    nyxconv::refresh(c);
    const auto& table = c.pseudo;
    convertRows<3>(c, mode, width, height, source, destination, [&table](BYTE* px, std::uint8_t g) {
        px[0] = table[g].b;
        px[1] = table[g].g;
        px[2] = table[g].r;
    });
    return CONV_OK;
}
