// NYX_Conv: colour conversions of mosaic data, white balance and the
// white-point model.
#include "conv_internal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <immintrin.h>

// Every path of the colour pipeline rounds each product before it is added:
// no fused multiply-add where a vector target offers one.
#if defined(__clang__)
#pragma clang fp contract(off)
#else
#pragma GCC optimize("fp-contract=off")
#endif

using nyxconv::Converter;

namespace nyxconv {

namespace {

// Black-body radiance at a wavelength (m) and temperature (K), unscaled.
double planck(double lambda, double kelvin) {
    return 1.0 / (std::pow(lambda, 5.0) * (std::exp(1.4388e-2 / (lambda * kelvin)) - 1.0));
}

constexpr double kRed = 610e-9, kGreen = 550e-9, kBlue = 465e-9;
constexpr double kMinKelvin = 1000.0, kMaxKelvin = 20000.0;

// Illuminant colour of red and blue relative to green.
void illuminant(double kelvin, double& red, double& blue) {
    const double g = planck(kGreen, kelvin);
    red = planck(kRed, kelvin) / g;
    blue = planck(kBlue, kelvin) / g;
}

}  // namespace

void whitePointGains(double kelvin, double tint, double gains[3]) {
    kelvin = std::clamp(kelvin, kMinKelvin, kMaxKelvin);
    double r0, b0, r, b;
    illuminant(6500.0, r0, b0);
    illuminant(kelvin, r, b);
    gains[0] = r0 / r;
    gains[1] = std::exp2(-std::clamp(tint, -100.0, 100.0) / 200.0);
    gains[2] = b0 / b;
}

void solveWhitePoint(double red, double green, double blue, double* kelvin, double* tint) {
    red = std::max(red, 1e-9), green = std::max(green, 1e-9), blue = std::max(blue, 1e-9);
    // gain blue / gain red = red / blue; that ratio falls as the temperature rises.
    const double target = std::log(red / blue);
    auto ratio = [](double t) {
        double g[3];
        whitePointGains(t, 0.0, g);
        return std::log(g[2] / g[0]);
    };
    double lo = std::log(kMinKelvin), hi = std::log(kMaxKelvin);
    if (ratio(kMinKelvin) <= target) {
        hi = lo;
    } else if (ratio(kMaxKelvin) >= target) {
        lo = hi;
    } else {
        for (int i = 0; i < 60; ++i) {
            const double mid = 0.5 * (lo + hi);
            (ratio(std::exp(mid)) > target ? lo : hi) = mid;
        }
    }
    const double t = std::exp(0.5 * (lo + hi));
    double g[3];
    whitePointGains(t, 0.0, g);
    // gain green = gain red x red / green.
    *kelvin = t;
    *tint = std::clamp(-200.0 * std::log2(g[0] * red / green), -100.0, 100.0);
}

}  // namespace nyxconv

namespace {

bool badColorArgs(void* converter, int width, int height, const void* source, const void* destination) {
    return !converter || !source || !destination || width < 1 || height < 1 || width > 65535 || height > 65535;
}

inline int reflect(int i, int n) {
    if (n == 1) return 0;
    if (i < 0) return 1;
    if (i >= n) return n - 2;
    return i;
}

// The three source rows around an image row as data values, each with one
// reflected value at either end (index x + 1 holds pixel x).
struct Neighbours {
    const float* up;
    const float* mid;
    const float* down;
    bool redRow;
    int redCol;  // 0 or 1: the column parity of the red (red row) or green (blue row) sites
};

// Bilinear demosaic, colour matrix, vibrance and rounding of pixels
// x0..x1 - 1 of one row into data values 0..full. Every path computes each
// value with the same operations in the same order, so that all give the
// same pixels.
void colorPixels(const Converter& c, const Neighbours& n, int x0, int x1, std::int32_t* R, std::int32_t* G,
                 std::int32_t* B) {
    const float* m = c.colorMatrix;
    const float full = static_cast<float>(c.full);
    const float vib = c.vibrance;
    const float* up = n.up;
    const float* mid = n.mid;
    const float* down = n.down;
    for (int x = x0; x < x1; ++x) {
        const int i = x + 1;
        const float v = mid[i];
        const float vertical = up[i] + down[i];
        const float cross = 0.25f * (vertical + mid[i - 1] + mid[i + 1]);
        const float diagonal = 0.25f * (up[i - 1] + up[i + 1] + down[i - 1] + down[i + 1]);
        const float h2 = 0.5f * (mid[i - 1] + mid[i + 1]);
        const float v2 = 0.5f * vertical;
        // own: the site in the red column (red in a red row, green in a blue row)
        const bool own = (x & 1) == n.redCol;
        float r0, g0, b0;
        if (n.redRow) {
            if (own) r0 = v, g0 = cross, b0 = diagonal;
            else r0 = h2, g0 = v, b0 = v2;
        } else {
            if (own) r0 = v2, g0 = v, b0 = h2;
            else r0 = diagonal, g0 = cross, b0 = v;
        }
        float r = m[0] * r0 + m[1] * g0 + m[2] * b0;
        float g = m[3] * r0 + m[4] * g0 + m[5] * b0;
        float b = m[6] * r0 + m[7] * g0 + m[8] * b0;
        if (vib != 0.0f) {
            const float hi = std::max({r, g, b}), lo = std::min({r, g, b});
            const float chroma = hi > 0.0f ? (hi - lo) / hi : 0.0f;
            const float f = 1.0f + vib * (1.0f - chroma);
            const float Y = 0.299f * r + 0.587f * g + 0.114f * b;
            r = Y + (r - Y) * f, g = Y + (g - Y) * f, b = Y + (b - Y) * f;
        }
        R[x] = static_cast<std::int32_t>(std::min(std::max(r + 0.5f, 0.0f), full));
        G[x] = static_cast<std::int32_t>(std::min(std::max(g + 0.5f, 0.0f), full));
        B[x] = static_cast<std::int32_t>(std::min(std::max(b + 0.5f, 0.0f), full));
    }
}

void fillRow(const WORD* in, int width, int shift, float* p) {
    for (int x = 0; x < width; ++x) p[x + 1] = static_cast<float>(in[x] >> shift);
}

#define NYX_AVX2 __attribute__((target("avx2")))

// One row of the colour matrix: (m0 r + m1 g) + m2 b.
NYX_AVX2 inline __m256 matrixRow(const __m256* m, __m256 r, __m256 g, __m256 b) {
    return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(m[0], r), _mm256_mul_ps(m[1], g)), _mm256_mul_ps(m[2], b));
}

// The data value of a channel: rounded, then clamped to 0..full.
NYX_AVX2 inline __m256i level(__m256 value, __m256 full) {
    return _mm256_cvttps_epi32(
        _mm256_min_ps(_mm256_max_ps(_mm256_add_ps(value, _mm256_set1_ps(0.5f)), _mm256_setzero_ps()), full));
}

// colorPixels eight pixels at a time (no fused multiply-add: each product is
// rounded before it is added, as in the plain code). The pixels past the
// last full eight go through colorPixels.
// With bytes set, the row goes straight into its 24-bit destination row
// (blue, green, red; right to left when mirrored) through the 8-bit table;
// R, G and B then only carry the last pixels.
struct ByteRow {
    const std::uint8_t* lut = nullptr;  // Converter::lutData8
    BYTE* out = nullptr;
    bool mirror = false;
};

NYX_AVX2 void colorRowAvx2(const Converter& c, const Neighbours& n, int width, std::int32_t* R, std::int32_t* G,
                           std::int32_t* B, const ByteRow* bytes) {
    const float* mf = c.colorMatrix;
    __m256 m[9];
    for (int k = 0; k < 9; ++k) m[k] = _mm256_set1_ps(mf[k]);
    const __m256 full = _mm256_set1_ps(static_cast<float>(c.full));
    const float vibScalar = c.vibrance;
    const __m256 vib = _mm256_set1_ps(vibScalar);
    const __m256 quarter = _mm256_set1_ps(0.25f), half = _mm256_set1_ps(0.5f), one = _mm256_set1_ps(1.0f);
    const __m256 zero = _mm256_setzero_ps();
    const __m256 kr = _mm256_set1_ps(0.299f), kg = _mm256_set1_ps(0.587f), kb = _mm256_set1_ps(0.114f);
    // lanes of own sites: a block starts on an even column
    const __m256 own = n.redCol == 0 ? _mm256_castsi256_ps(_mm256_setr_epi32(-1, 0, -1, 0, -1, 0, -1, 0))
                                     : _mm256_castsi256_ps(_mm256_setr_epi32(0, -1, 0, -1, 0, -1, 0, -1));
    const float* up = n.up;
    const float* mid = n.mid;
    const float* down = n.down;
    const int blocks = width & ~7;
    for (int x = 0; x < blocks; x += 8) {
        const __m256 v = _mm256_loadu_ps(mid + x + 1);
        const __m256 left = _mm256_loadu_ps(mid + x), right = _mm256_loadu_ps(mid + x + 2);
        const __m256 vertical = _mm256_add_ps(_mm256_loadu_ps(up + x + 1), _mm256_loadu_ps(down + x + 1));
        const __m256 cross = _mm256_mul_ps(quarter, _mm256_add_ps(_mm256_add_ps(vertical, left), right));
        const __m256 diagonal = _mm256_mul_ps(
            quarter, _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_loadu_ps(up + x), _mm256_loadu_ps(up + x + 2)),
                                                 _mm256_loadu_ps(down + x)),
                                   _mm256_loadu_ps(down + x + 2)));
        const __m256 h2 = _mm256_mul_ps(half, _mm256_add_ps(left, right));
        const __m256 v2 = _mm256_mul_ps(half, vertical);
        __m256 r0, g0, b0;
        if (n.redRow) {
            r0 = _mm256_blendv_ps(h2, v, own);
            g0 = _mm256_blendv_ps(v, cross, own);
            b0 = _mm256_blendv_ps(v2, diagonal, own);
        } else {
            r0 = _mm256_blendv_ps(diagonal, v2, own);
            g0 = _mm256_blendv_ps(cross, v, own);
            b0 = _mm256_blendv_ps(v, h2, own);
        }
        __m256 r = matrixRow(m, r0, g0, b0), g = matrixRow(m + 3, r0, g0, b0), b = matrixRow(m + 6, r0, g0, b0);
        if (vibScalar != 0.0f) {
            const __m256 hi = _mm256_max_ps(_mm256_max_ps(r, g), b);
            const __m256 lo = _mm256_min_ps(_mm256_min_ps(r, g), b);
            const __m256 chroma = _mm256_and_ps(_mm256_cmp_ps(hi, zero, _CMP_GT_OQ),
                                                _mm256_div_ps(_mm256_sub_ps(hi, lo), hi));
            const __m256 f = _mm256_add_ps(one, _mm256_mul_ps(vib, _mm256_sub_ps(one, chroma)));
            const __m256 Y = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(kr, r), _mm256_mul_ps(kg, g)),
                                           _mm256_mul_ps(kb, b));
            r = _mm256_add_ps(Y, _mm256_mul_ps(_mm256_sub_ps(r, Y), f));
            g = _mm256_add_ps(Y, _mm256_mul_ps(_mm256_sub_ps(g, Y), f));
            b = _mm256_add_ps(Y, _mm256_mul_ps(_mm256_sub_ps(b, Y), f));
        }
        if (bytes) {
            // table reads one by one: a gather is slower on several processors
            alignas(32) std::int32_t level8[3][8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(level8[0]), level(b, full));
            _mm256_store_si256(reinterpret_cast<__m256i*>(level8[1]), level(g, full));
            _mm256_store_si256(reinterpret_cast<__m256i*>(level8[2]), level(r, full));
            std::uint64_t packed[3];
            auto* bgr = reinterpret_cast<std::uint8_t*>(packed);
            const std::uint8_t* lut = bytes->lut;
            if (bytes->mirror) {
                for (int k = 0; k < 8; ++k)
                    for (int ch = 0; ch < 3; ++ch) bgr[3 * (7 - k) + ch] = lut[level8[ch][k]];
                std::memcpy(bytes->out + 3 * (width - 8 - x), packed, 24);
            } else {
                for (int k = 0; k < 8; ++k)
                    for (int ch = 0; ch < 3; ++ch) bgr[3 * k + ch] = lut[level8[ch][k]];
                std::memcpy(bytes->out + 3 * x, packed, 24);
            }
        } else {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(R + x), level(r, full));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(G + x), level(g, full));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(B + x), level(b, full));
        }
    }
    _mm256_zeroupper();
    colorPixels(c, n, blocks, width, R, G, B);
}

#define NYX_AVX512 __attribute__((target("avx512f,avx512bw")))

// The compiler's own headers leave the upper part of some results undefined
// on purpose, which it then reports.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// The data values of colorPixels, sixteen pixels at a time, into levels:
// blue, green and red rows of width values each, in destination order
// (right to left when mirrored), for the table search. The pixels past the
// last full sixteen go through colorPixels (into R, G and B) and then into
// levels.
NYX_AVX512 void colorLevelsAvx512(const Converter& c, const Neighbours& n, int width, std::int32_t* R,
                                  std::int32_t* G, std::int32_t* B, std::uint16_t* levels, bool mirror) {
    const float* mf = c.colorMatrix;
    __m512 m[9];
    for (int k = 0; k < 9; ++k) m[k] = _mm512_set1_ps(mf[k]);
    const __m512 full = _mm512_set1_ps(static_cast<float>(c.full));
    const float vibScalar = c.vibrance;
    const __m512 vib = _mm512_set1_ps(vibScalar);
    const __m512 quarter = _mm512_set1_ps(0.25f), half = _mm512_set1_ps(0.5f), one = _mm512_set1_ps(1.0f);
    const __m512 zero = _mm512_setzero_ps();
    const __m512 kr = _mm512_set1_ps(0.299f), kg = _mm512_set1_ps(0.587f), kb = _mm512_set1_ps(0.114f);
    const __m512i reverse = _mm512_setr_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    // lanes of own sites: a block starts on an even column
    const __mmask16 own = n.redCol == 0 ? 0x5555 : 0xAAAA;
    const float* up = n.up;
    const float* mid = n.mid;
    const float* down = n.down;
    const int blocks = width & ~15;
    std::uint16_t* blue = levels;
    std::uint16_t* green = levels + width;
    std::uint16_t* red = levels + 2 * width;
    for (int x = 0; x < blocks; x += 16) {
        const __m512 v = _mm512_loadu_ps(mid + x + 1);
        const __m512 left = _mm512_loadu_ps(mid + x), right = _mm512_loadu_ps(mid + x + 2);
        const __m512 vertical = _mm512_add_ps(_mm512_loadu_ps(up + x + 1), _mm512_loadu_ps(down + x + 1));
        const __m512 cross = _mm512_mul_ps(quarter, _mm512_add_ps(_mm512_add_ps(vertical, left), right));
        const __m512 diagonal = _mm512_mul_ps(
            quarter, _mm512_add_ps(_mm512_add_ps(_mm512_add_ps(_mm512_loadu_ps(up + x), _mm512_loadu_ps(up + x + 2)),
                                                 _mm512_loadu_ps(down + x)),
                                   _mm512_loadu_ps(down + x + 2)));
        const __m512 h2 = _mm512_mul_ps(half, _mm512_add_ps(left, right));
        const __m512 v2 = _mm512_mul_ps(half, vertical);
        __m512 r0, g0, b0;  // blend(k, a, b): b in the lanes of k
        if (n.redRow) {
            r0 = _mm512_mask_blend_ps(own, h2, v);
            g0 = _mm512_mask_blend_ps(own, v, cross);
            b0 = _mm512_mask_blend_ps(own, v2, diagonal);
        } else {
            r0 = _mm512_mask_blend_ps(own, diagonal, v2);
            g0 = _mm512_mask_blend_ps(own, cross, v);
            b0 = _mm512_mask_blend_ps(own, v, h2);
        }
        __m512 r = _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(m[0], r0), _mm512_mul_ps(m[1], g0)), _mm512_mul_ps(m[2], b0));
        __m512 g = _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(m[3], r0), _mm512_mul_ps(m[4], g0)), _mm512_mul_ps(m[5], b0));
        __m512 b = _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(m[6], r0), _mm512_mul_ps(m[7], g0)), _mm512_mul_ps(m[8], b0));
        if (vibScalar != 0.0f) {
            const __m512 hi = _mm512_max_ps(_mm512_max_ps(r, g), b);
            const __m512 lo = _mm512_min_ps(_mm512_min_ps(r, g), b);
            const __m512 chroma = _mm512_maskz_div_ps(_mm512_cmp_ps_mask(hi, zero, _CMP_GT_OQ), _mm512_sub_ps(hi, lo), hi);
            const __m512 f = _mm512_add_ps(one, _mm512_mul_ps(vib, _mm512_sub_ps(one, chroma)));
            const __m512 Y = _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(kr, r), _mm512_mul_ps(kg, g)),
                                           _mm512_mul_ps(kb, b));
            r = _mm512_add_ps(Y, _mm512_mul_ps(_mm512_sub_ps(r, Y), f));
            g = _mm512_add_ps(Y, _mm512_mul_ps(_mm512_sub_ps(g, Y), f));
            b = _mm512_add_ps(Y, _mm512_mul_ps(_mm512_sub_ps(b, Y), f));
        }
        __m512 channel[3] = {b, g, r};
        std::uint16_t* rows[3] = {blue, green, red};
        const int at = mirror ? width - 16 - x : x;
        for (int ch = 0; ch < 3; ++ch) {
            __m512i value = _mm512_cvttps_epi32(_mm512_min_ps(_mm512_max_ps(_mm512_add_ps(channel[ch], half), zero), full));
            if (mirror) value = _mm512_permutexvar_epi32(reverse, value);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(rows[ch] + at), _mm512_cvtusepi32_epi16(value));
        }
    }
    _mm256_zeroupper();
    colorPixels(c, n, blocks, width, R, G, B);
    for (int x = blocks; x < width; ++x) {
        const int at = mirror ? width - 1 - x : x;
        blue[at] = static_cast<std::uint16_t>(B[x]);
        green[at] = static_cast<std::uint16_t>(G[x]);
        red[at] = static_cast<std::uint16_t>(R[x]);
    }
}
#pragma GCC diagnostic pop

NYX_AVX2 void fillRowAvx2(const WORD* in, int width, int shift, float* p) {
    const __m128i count = _mm_cvtsi32_si128(shift);
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m256i words = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x)));
        _mm256_storeu_ps(p + x + 1, _mm256_cvtepi32_ps(_mm256_srl_epi32(words, count)));
    }
    _mm256_zeroupper();
    for (; x < width; ++x) p[x + 1] = static_cast<float>(in[x] >> shift);
}

// Three rows of bytes (blue, green, red) into one row of 24-bit pixels.
NYX_AVX2 void interleaveRow(const BYTE* blue, const BYTE* green, const BYTE* red, BYTE* out, int width) {
    // mask[k][ch]: the bytes of chunk k (16 of 48) that channel ch fills
    alignas(16) static const auto masks = [] {
        std::array<std::array<std::array<std::int8_t, 16>, 3>, 3> m{};
        for (int k = 0; k < 3; ++k)
            for (int ch = 0; ch < 3; ++ch)
                for (int t = 0; t < 16; ++t) {
                    const int j = 16 * k + t;
                    m[k][ch][t] = static_cast<std::int8_t>(j % 3 == ch ? j / 3 : -1);
                }
        return m;
    }();
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blue + x));
        const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(green + x));
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(red + x));
        for (int k = 0; k < 3; ++k) {
            auto mask = [&](int ch) { return _mm_load_si128(reinterpret_cast<const __m128i*>(masks[k][ch].data())); };
            const __m128i chunk = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(b, mask(0)), _mm_shuffle_epi8(g, mask(1))),
                                               _mm_shuffle_epi8(r, mask(2)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * x + 16 * k), chunk);
        }
    }
    for (; x < width; ++x) out[3 * x] = blue[x], out[3 * x + 1] = green[x], out[3 * x + 2] = red[x];
}

// Asked on first use: the library does no work while it is being loaded.
// NYX_CONV_SIMD=off keeps every row on the plain code, NYX_CONV_SIMD=avx2 on
// the AVX2 code (to compare the paths on one processor).
bool simdIs(const char* name) {
    const char* v = std::getenv("NYX_CONV_SIMD");
    return v && std::strcmp(v, name) == 0;
}
bool useAvx2() {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 && !simdIs("off");
}

// Source rows as data values, each converted once for the three image rows
// that read it.
class SourceRows {
public:
    SourceRows(int width, int height, int shift, const WORD* source, bool avx2)
        : width_(width), height_(height), shift_(shift), source_(source), avx2_(avx2),
          rows_(3, std::vector<float>(static_cast<std::size_t>(width) + 2)) {}

    Neighbours around(int y, int pattern) {
        const int above = reflect(y - 1, height_), below = reflect(y + 1, height_);
        Neighbours n;
        n.up = cached(above, y, below);
        n.mid = cached(y, above, below);
        n.down = cached(below, above, y);
        n.redRow = (y & 1) == (pattern >> 1);
        n.redCol = pattern & 1;
        return n;
    }

private:
    // Keeps the slots of rows a and b.
    const float* cached(int y, int a, int b) {
        for (int s = 0; s < 3; ++s)
            if (cachedRow_[s] == y) return rows_[s].data();
        for (int s = 0; s < 3; ++s)
            if (cachedRow_[s] != a && cachedRow_[s] != b) {
                cachedRow_[s] = y;
                return fill(s, y);
            }
        return fill(0, y);  // not reached: three slots, at most two kept
    }

    const float* fill(int slot, int y) {
        float* p = rows_[slot].data();
        const WORD* in = source_ + static_cast<std::size_t>(y) * width_;
        if (avx2_)
            fillRowAvx2(in, width_, shift_, p);
        else
            fillRow(in, width_, shift_, p);
        p[0] = p[reflect(-1, width_) + 1];
        p[width_ + 1] = p[reflect(width_, width_) + 1];
        return p;
    }

    int width_, height_, shift_;
    const WORD* source_;
    bool avx2_;
    std::vector<std::vector<float>> rows_;
    int cachedRow_[3] = {-1, -1, -1};
};

// A 24-bit destination the vector path writes into itself.
struct ByteImage {
    const std::uint8_t* lut;  // Converter::lutData8
    BYTE* destination;
    int rowBytes;
};

// The colour pipeline over image rows first..last - 1. put(stored row, red,
// green, blue, x0) takes the data values of pixels x0..width - 1; the pixels
// before x0 went into bytes's row already.
template <class Put>
void convertColorRows(const Converter& c, int mode, int pattern, int width, int height, const WORD* source, int first,
                      int last, const ByteImage* bytes, Put put) {
    const bool avx2 = useAvx2();
    SourceRows rows(width, height, c.shift, source, avx2);
    std::vector<std::int32_t> R(width), G(width), B(width);
    // 8-bit values of a rising table by its binary search, three channels a row
    const bool search = avx2 && bytes && !c.steps.empty() && nyxconv::haveSearchRow() && !simdIs("avx2");
    std::vector<std::uint16_t> levels(search ? 3 * static_cast<std::size_t>(width) : 0);
    std::vector<BYTE> channels(levels.size());
    for (int y = first; y < last; ++y) {
        const Neighbours n = rows.around(y, pattern & 3);
        const int row = nyxconv::storedRow(mode, y, height);
        int x0 = 0;
        if (avx2 && search) {
            BYTE* out = bytes->destination + static_cast<std::size_t>(row) * bytes->rowBytes;
            const bool mirror = (mode & 2) != 0;
            colorLevelsAvx512(c, n, width, R.data(), G.data(), B.data(), levels.data(), mirror);
            nyxconv::searchRow(c, levels.data(), channels.data(), 3 * width);
            interleaveRow(channels.data(), channels.data() + width, channels.data() + 2 * width, out, width);
            continue;
        }
        if (avx2 && bytes) {
            const ByteRow out{bytes->lut, bytes->destination + static_cast<std::size_t>(row) * bytes->rowBytes,
                              (mode & 2) != 0};
            colorRowAvx2(c, n, width, R.data(), G.data(), B.data(), &out);
            x0 = width & ~7;
        } else if (avx2) {
            colorRowAvx2(c, n, width, R.data(), G.data(), B.data(), nullptr);
        } else {
            colorPixels(c, n, 0, width, R.data(), G.data(), B.data());
        }
        put(row, R.data(), G.data(), B.data(), x0);
    }
}

// Runs the colour pipeline row by row (see convertColorRows); row ranges
// may run on helper threads at the same time.
template <class Put>
void convertColor(Converter& c, int mode, int pattern, int width, int height, const WORD* source,
                  const ByteImage* bytes, Put put) {
    nyxconv::forRows(height, static_cast<std::size_t>(width) * height, [&](int first, int last) {
        convertColorRows(c, mode, pattern, width, height, source, first, last, bytes, put);
    });
}

}  // namespace

NYX_CONV_API INT NYX_Convert16TOCOL(void* converter, INT mode, INT pattern, INT width, INT height,
                                    const WORD* source, BYTE* destination) {
    if (badColorArgs(converter, width, height, source, destination)) return CONV_ERR_ARGUMENT;
    nyxconv::trace("NYX_Convert16TOCOL", converter);
    Converter& c = *static_cast<Converter*>(converter);
    std::lock_guard<std::mutex> lk(c.lock);
    nyxconv::refresh(c);
    const int rowBytes = ((width * 3) + 3) & ~3;
    const std::uint8_t* lut = c.lutData8.data();
    for (int y = 0; y < height; ++y)
        std::memset(destination + static_cast<std::size_t>(y) * rowBytes + width * 3, 0,
                    static_cast<std::size_t>(rowBytes - width * 3));
    const bool mirror = (mode & 2) != 0;
    const ByteImage bytes{lut, destination, rowBytes};
    convertColor(c, mode, pattern, width, height, source, &bytes,
                 [lut, destination, rowBytes, mirror, width](int row, const int* R, const int* G, const int* B, int x0) {
        BYTE* out = destination + static_cast<std::size_t>(row) * rowBytes;
        for (int x = x0; x < width; ++x) {
            BYTE* px = out + 3 * (mirror ? width - 1 - x : x);
            px[0] = lut[B[x]], px[1] = lut[G[x]], px[2] = lut[R[x]];
        }
    });
    return CONV_OK;
}

NYX_CONV_API INT NYX_Convert16TOCOL16(void* converter, INT mode, INT pattern, INT width, INT height,
                                      const WORD* source, WORD* destination) {
    if (badColorArgs(converter, width, height, source, destination)) return CONV_ERR_ARGUMENT;
    nyxconv::trace("NYX_Convert16TOCOL16", converter);
    if (nyxconv::failing("NYX_Convert16TOCOL16")) return CONV_ERR_MEMORY;
    Converter& c = *static_cast<Converter*>(converter);
    std::lock_guard<std::mutex> lk(c.lock);
    nyxconv::refresh(c);
    const std::uint16_t* lut = c.lutData16.data();
    const bool mirror = (mode & 2) != 0;
    convertColor(c, mode, pattern, width, height, source, nullptr,
                 [lut, destination, mirror, width](int row, const int* R, const int* G, const int* B, int) {
        WORD* out = destination + static_cast<std::size_t>(row) * width * 3;
        for (int x = 0; x < width; ++x) {
            WORD* px = out + 3 * (mirror ? width - 1 - x : x);
            px[0] = lut[B[x]], px[1] = lut[G[x]], px[2] = lut[R[x]];
        }
    });
    return CONV_OK;
}

NYX_CONV_API INT NYX_GetWhiteBalance(void* converter, INT* colorTemp, INT* tint, INT flags, INT width, INT height,
                                     const WORD* image, INT x0, INT y0, INT x1, INT y1) {
    if (badColorArgs(converter, width, height, image, colorTemp) || !tint) return CONV_ERR_ARGUMENT;
    nyxconv::trace("NYX_GetWhiteBalance", converter);
    Converter& c = *static_cast<Converter*>(converter);
    int shift;
    {
        std::lock_guard<std::mutex> lk(c.lock);
        nyxconv::refresh(c);
        shift = c.shift;
    }
    x0 = std::clamp(x0, 0, width), x1 = std::clamp(x1, 0, width);
    y0 = std::clamp(y0, 0, height), y1 = std::clamp(y1, 0, height);
    if (x1 - x0 < 2 || y1 - y0 < 2) return CONV_ERR_ARGUMENT;
    // The pattern is that of the rectangle's first pixel.
    const int pattern = (flags & CONV_WB_PATTERN_MASK) >> CONV_WB_PATTERN_SHIFT;
    double sum[3] = {0, 0, 0};
    double count[3] = {0, 0, 0};
    for (int y = y0; y < y1; ++y) {
        const bool redRow = ((y - y0) & 1) == (pattern >> 1);
        const WORD* in = image + static_cast<std::size_t>(y) * width;
        for (int x = x0; x < x1; ++x) {
            const bool redCol = ((x - x0) & 1) == (pattern & 1);
            const int ch = redRow && redCol ? 0 : (!redRow && !redCol ? 2 : 1);
            sum[ch] += in[x] >> shift;
            count[ch] += 1.0;
        }
    }
    double kelvin, t;
    nyxconv::solveWhitePoint(sum[0] / count[0], sum[1] / count[1], sum[2] / count[2], &kelvin, &t);
    *colorTemp = static_cast<INT>(std::lround(kelvin));
    *tint = static_cast<INT>(std::lround(t));
    return CONV_OK;
}

#ifndef NYX_CONV_WITHOUT_COLOR_VALUES  // a test build lacking one entry
NYX_CONV_API INT NYX_GetColorValues(float* colorTemp, float* tint, INT red, INT green, INT blue) {
    if (!colorTemp || !tint || red <= 0 || green <= 0 || blue <= 0) return CONV_ERR_ARGUMENT;
    double kelvin, t;
    nyxconv::solveWhitePoint(red, green, blue, &kelvin, &t);
    *colorTemp = static_cast<float>(kelvin);
    *tint = static_cast<float>(t);
    return CONV_OK;
}
#endif

NYX_CONV_API INT NYX_GetMaxLimit(float* red, float* green, float* blue, float colorTemp, float tint, INT) {
    if (!red || !green || !blue) return CONV_ERR_ARGUMENT;
    double g[3];
    nyxconv::whitePointGains(colorTemp, tint, g);
    const double smallest = std::min({g[0], g[1], g[2]});
    *red = static_cast<float>(g[0] / smallest);
    *green = static_cast<float>(g[1] / smallest);
    *blue = static_cast<float>(g[2] / smallest);
    return CONV_OK;
}
