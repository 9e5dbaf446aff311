#include "camera/rawdecompress.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define RAW_HAVE_AVX2_PATH 1
#endif

namespace {

constexpr int kWrongParameter = static_cast<int>(0xA0104001u);

thread_local std::uint32_t t_randomState = 1;

// Table layout for 12-bit codes and 16-bit values.
constexpr std::uint32_t kStepsPerCode = 32;     // n = 2 * 4096 / 256
constexpr std::uint32_t kLinearCodes = 256;     // codes that stand for themselves
constexpr std::uint32_t kCodes = 4096;          // f
constexpr std::uint32_t kLead = 4 * kStepsPerCode;  // 128 zero entries below code 0
constexpr std::uint32_t kSaturatedEnd = kStepsPerCode * (kCodes + 10);

// Hand-set ends of the last linear codes (written from the block's last
// entry backwards), so the linear part joins the square-root curve smoothly.
constexpr std::uint16_t kEnd255[] = {260, 259, 259, 259, 258, 258, 258, 257, 257, 257, 257, 256, 256, 256, 256};
constexpr std::uint16_t kEnd254[] = {257, 257, 256, 256, 256, 256, 256, 256, 256, 255, 255};
constexpr std::uint16_t kEnd253[] = {256, 256, 256, 256, 255, 255, 255, 255, 254, 254};
constexpr std::uint16_t kEnd252[] = {254, 254, 253, 253, 253, 253, 253};

template <std::size_t N>
void setBlockEnd(std::uint16_t* table, std::uint32_t code, const std::uint16_t (&values)[N]) {
    std::uint16_t* last = table + kLead + code * kStepsPerCode + kStepsPerCode - 1;
    for (std::size_t k = 0; k < N; ++k) *(last - k) = values[k];
}

inline std::uint64_t load64(const std::uint16_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline std::uint32_t load32(const std::uint16_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store64(std::uint16_t* p, std::uint64_t v) { std::memcpy(p, &v, sizeof v); }

inline void store32(std::uint16_t* p, std::uint32_t v) { std::memcpy(p, &v, sizeof v); }

// Four codes of one 48-bit group whose words are w0 (most significant), w1, w2.
struct Codes4 {
    std::uint32_t c0, c1, c2, c3;
};

inline Codes4 splitGroup(std::uint64_t w0, std::uint64_t w1, std::uint64_t w2) {
    const std::uint64_t g = (w0 << 32) | (w1 << 16) | w2;
    return {static_cast<std::uint32_t>(g >> 36), static_cast<std::uint32_t>(g >> 24) & 0xFFF,
            static_cast<std::uint32_t>(g >> 12) & 0xFFF, static_cast<std::uint32_t>(g) & 0xFFF};
}

// Four pixels of a group, looked up with the dither bytes d (signed).
inline std::uint64_t expand4(const std::uint16_t* lut, const Codes4& c, const std::int8_t* d) {
    // signed index: a dither below 0 reaches into the entries below the code
    auto at = [lut](std::uint32_t code, std::int8_t dither) {
        return std::uint64_t(lut[static_cast<std::ptrdiff_t>(code << 5) + dither]);
    };
    return at(c.c0, d[0]) | (at(c.c1, d[1]) << 16) | (at(c.c2, d[2]) << 32) | (at(c.c3, d[3]) << 48);
}

// Line 0: groups of 8 pixels from three 32-bit words, no dither. The random
// position moves on by one 4-byte word after the third group.
void expandFirstLine(int width, std::uint16_t* dest, const std::uint16_t* src, const std::uint16_t* lut,
                     std::uint32_t& position) {
    for (int x = 0, group = 0; x < width; x += 8, src += 6, dest += 8, ++group) {
        const std::uint32_t a = load32(src), b = load32(src + 2), c = load32(src + 4);
        const Codes4 g0 = splitGroup(a & 0xFFFF, a >> 16, b & 0xFFFF);
        const Codes4 g1 = splitGroup(b >> 16, c & 0xFFFF, c >> 16);
        store32(dest, lut[g0.c0 << 5] | (std::uint32_t(lut[g0.c1 << 5]) << 16));
        store32(dest + 2, lut[g0.c2 << 5] | (std::uint32_t(lut[g0.c3 << 5]) << 16));
        store32(dest + 4, lut[g1.c0 << 5] | (std::uint32_t(lut[g1.c1 << 5]) << 16));
        store32(dest + 6, lut[g1.c2 << 5] | (std::uint32_t(lut[g1.c3 << 5]) << 16));
        if (group == 2) position += 4;
    }
}

// Every further line: groups of 16 pixels from three 64-bit words, each pixel
// dithered by one signed byte of the random table.
void expandLine(int width, std::uint16_t* dest, const std::uint16_t* src, const std::uint16_t* lut,
                const std::uint8_t* random, std::uint32_t& position) {
    for (int x = 0; x < width; x += 16, src += 12, dest += 16) {
        const std::uint64_t a = load64(src), b = load64(src + 4), c = load64(src + 8);
        const auto* d = reinterpret_cast<const std::int8_t*>(random + position);
        position += 16;
        const Codes4 g0 = splitGroup(a & 0xFFFF, (a >> 16) & 0xFFFF, (a >> 32) & 0xFFFF);
        const Codes4 g1 = splitGroup(a >> 48, b & 0xFFFF, (b >> 16) & 0xFFFF);
        const Codes4 g2 = splitGroup((b >> 32) & 0xFFFF, b >> 48, c & 0xFFFF);
        const Codes4 g3 = splitGroup((c >> 16) & 0xFFFF, (c >> 32) & 0xFFFF, c >> 48);
        store64(dest, expand4(lut, g0, d));
        store64(dest + 4, expand4(lut, g1, d + 4));
        store64(dest + 8, expand4(lut, g2, d + 8));
        store64(dest + 12, expand4(lut, g3, d + 12));
    }
}

#ifdef RAW_HAVE_AVX2_PATH
// Table indices (from the table's start) of eight pixels of two groups at g
// with the dither bytes d. Each 16-byte load needs only the 6 bytes of its
// group. Per group w0 w1 w2: c0 = w0 >> 4, c1 = (w0:w1) >> 8,
// c2 = (w1:w2) >> 12, c3 = w2, each cut to 12 bits; one group per 128-bit half.
__attribute__((target("avx2"))) inline __m256i index8Avx2(const std::uint8_t* g, const std::uint8_t* d) {
    const __m256i pick = _mm256_setr_epi8(0, 1, -1, -1, 2, 3, 0, 1, 4, 5, 2, 3, 4, 5, -1, -1,  //
                                          0, 1, -1, -1, 2, 3, 0, 1, 4, 5, 2, 3, 4, 5, -1, -1);
    const __m256i raw = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(g))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + 6)), 1);
    const __m256i codes = _mm256_and_si256(
        _mm256_srlv_epi32(_mm256_shuffle_epi8(raw, pick), _mm256_setr_epi32(4, 8, 12, 0, 4, 8, 12, 0)),
        _mm256_set1_epi32(0xFFF));
    const __m256i dither = _mm256_cvtepi8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(d)));
    return _mm256_add_epi32(_mm256_add_epi32(_mm256_slli_epi32(codes, 5), dither), _mm256_set1_epi32(int(kLead)));
}

// The same as expandLine, 16 pixels a step: the indices are worked out in
// vector registers, the table is read with plain loads (faster here than
// gathers while the table lives outside the first-level cache). The last
// group's load reads 10 bytes past the line: a line may go this way only
// when more source follows.
__attribute__((target("avx2"))) void expandLineAvx2(int width, std::uint16_t* dest, const std::uint16_t* src,
                                                    const std::uint16_t* table, const std::uint8_t* random,
                                                    std::uint32_t& position) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(src);
    std::uint32_t at = position;
    alignas(32) std::uint32_t index[16];
    for (int x = 0; x < width; x += 16, bytes += 24, dest += 16, at += 16) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(index), index8Avx2(bytes, random + at));
        _mm256_store_si256(reinterpret_cast<__m256i*>(index + 8), index8Avx2(bytes + 12, random + at + 8));
        for (int k = 0; k < 16; ++k) dest[k] = table[index[k]];
    }
    position = at;
}

bool useAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

}  // namespace

void SeedRandom(std::uint32_t seed) { t_randomState = seed; }

int DrawRandom() {
    t_randomState = t_randomState * 214013u + 2531011u;
    return static_cast<int>((t_randomState >> 16) & 0x7FFF);
}

int FillRandomImage(int maximum, std::uint32_t count, void* buffer, std::uint32_t seed) {
    if (maximum < 0 || maximum > 255 || (count && !buffer)) return kWrongParameter;
    SeedRandom(seed);
    auto* out = static_cast<std::uint8_t*>(buffer);
    for (std::uint32_t i = 0; i < count; ++i) out[i] = static_cast<std::uint8_t>(DrawRandom() & maximum);
    return 0;
}

int RandomPixelValue(int maximum) {
    const int draw = DrawRandom();
    if (maximum > 65535) return static_cast<int>(draw / 32768.0 * maximum);
    return draw & maximum;
}

int BuildDecompressLut(int codeBits, int valueBits, std::uint16_t** table) {
    if (codeBits != 12 || valueBits != 16 || !table) return kWrongParameter;
    if (!*table) *table = new std::uint16_t[RAW_DECOMPRESS_LUT_ENTRIES];
    std::uint16_t* t = *table;
    std::memset(t, 0, RAW_DECOMPRESS_LUT_ENTRIES * sizeof *t);

    for (std::uint32_t code = 0; code < kLinearCodes; ++code) {
        std::uint16_t* block = t + kLead + code * kStepsPerCode;
        for (std::uint32_t d = 0; d < kStepsPerCode - 4; ++d) block[d] = static_cast<std::uint16_t>(code);
        for (std::uint32_t d = kStepsPerCode - 4; d < kStepsPerCode; ++d) block[d] = static_cast<std::uint16_t>(code + 1);
    }
    setBlockEnd(t, 255, kEnd255);
    setBlockEnd(t, 254, kEnd254);
    setBlockEnd(t, 253, kEnd253);
    setBlockEnd(t, 252, kEnd252);

    std::uint32_t i = kLinearCodes * kStepsPerCode;
    for (; i < kCodes * kStepsPerCode; ++i) {
        const double v = std::floor(double(i) * double(i) / 256.0 / 1022.0 + 0.5);
        const std::uint16_t value = v >= 65535.0 ? 65535 : static_cast<std::uint16_t>(v);
        t[kLead + i] = value;
        if (value == 65535) break;
    }
    for (; i < kSaturatedEnd; ++i) t[kLead + i] = 65535;
    return 0;
}

int DecompressImage(int width, int height, std::uint16_t* dest, const std::uint16_t* source,
                    const std::uint16_t* table, const std::uint8_t* random, std::uint32_t* offset) {
    if (width <= 0 || width % 16 != 0 || width > RAW_MAX_WIDTH || height <= 0 || !dest || !source || !table ||
        !random || !offset)
        return kWrongParameter;
    const std::uint16_t* lut = table + kLead;
    const std::size_t sourceWords = std::size_t(width) * 12 / 16;
    std::uint32_t position = *offset;
#ifdef RAW_HAVE_AVX2_PATH
    const bool vector = useAvx2();
#endif
    for (int y = 0; y < height; ++y) {
        if (y == 0)
            expandFirstLine(width, dest, source, lut, position);
#ifdef RAW_HAVE_AVX2_PATH
        else if (vector && y + 1 < height)  // the next line covers the vector loads' overrun
            expandLineAvx2(width, dest, source, table, random, position);
#endif
        else
            expandLine(width, dest, source, lut, random, position);
        // the same as subtracting RAW_RANDOM_WRAP while above it
        if (position > RAW_RANDOM_WRAP) position = (position - 1) % RAW_RANDOM_WRAP + 1;
        source += sourceWords;
        dest += width;
    }
    *offset = position;
    return 0;
}

void RawDecompressTables::Build(std::int32_t seed) {
    if (!pRandom) pRandom = new std::uint8_t[RAW_RANDOM_TABLE_BYTES];
    iDitherSeed = seed;
    iRandomSeed = static_cast<std::uint32_t>(seed);
    FillRandomImage(255, RAW_RANDOM_TABLE_BYTES, pRandom, iRandomSeed);
    delete[] pLut;
    pLut = nullptr;
    BuildDecompressLut(12, 16, &pLut);
}

void RawDecompressTables::Free() {
    delete[] pRandom;
    pRandom = nullptr;
    delete[] pLut;
    pLut = nullptr;
    pSizedWork = nullptr;
    iSizedWorkPixels = 0;
}
