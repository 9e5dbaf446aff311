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

// Asked on first use: the library does no work while it is being loaded.
bool haveAvx2() {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}

// The table row of one image row; writes bytes per pixel into out (mirrored
// when mode bit 1 is set).
template <int Bpp, class Put>
void convertRows(const Converter& c, int mode, int width, int height, const WORD* source, BYTE* destination,
                 Put put) {
    const int rowBytes = stride(width, Bpp);
    const std::uint8_t* lut = c.lutStored8.data();
    const bool mirror = (mode & 2) != 0;
    for (int y = 0; y < height; ++y) {
        const WORD* in = source + static_cast<std::size_t>(y) * width;
        BYTE* out = destination + static_cast<std::size_t>(nyxconv::storedRow(mode, y, height)) * rowBytes;
        if (mirror) {
            for (int x = 0; x < width; ++x) put(out + (width - 1 - x) * Bpp, lut[in[x]]);
        } else {
            for (int x = 0; x < width; ++x) put(out + x * Bpp, lut[in[x]]);
        }
        std::memset(out + width * Bpp, 0, static_cast<std::size_t>(rowBytes - width * Bpp));
    }
}

}  // namespace

NYX_CONV_API INT NYX_Convert16TO8(void* converter, INT mode, INT, INT width, INT height, const WORD* source,
                                  BYTE* destination) {
    if (badArgs(converter, width, height, source, destination)) return CONV_ERR_ARGUMENT;
    nyxconv::trace("NYX_Convert16TO8", converter);
    Converter& c = *static_cast<Converter*>(converter);
    std::lock_guard<std::mutex> lk(c.lock);
    nyxconv::refresh(c);
    const int rowBytes = stride(width, 1);
    const std::uint8_t* lut = c.lutStored8.data();
    for (int y = 0; y < height; ++y) {
        const WORD* in = source + static_cast<std::size_t>(y) * width;
        BYTE* out = destination + static_cast<std::size_t>(nyxconv::storedRow(mode, y, height)) * rowBytes;
        if (mode & 2) {
            BYTE* last = out + width - 1;
            for (int x = 0; x < width; ++x) last[-x] = lut[in[x]];
        } else {
            if (haveAvx2())
                lookupRowAvx2(lut, in, out, width);
            else
                lookupRow(lut, in, out, width);
        }
        for (int x = width; x < rowBytes; ++x) out[x] = 0;
    }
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
