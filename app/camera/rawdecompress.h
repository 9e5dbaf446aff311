// Compressed raw images: some cameras send every pixel as a 12-bit code
// (square-root curve above 256) packed four codes into three 16-bit words.
// They are expanded to 16-bit values through a table indexed in 1/32 steps
// of a code, with a reproducible pseudo-random dither: the image carries the
// seed of the random table and its start offset, so the same data always
// expands to the same pixels.
#pragma once

#include <cstddef>
#include <cstdint>

// Size of the random table in bytes.
constexpr std::uint32_t RAW_RANDOM_TABLE_BYTES = 0x20000;
// Entries of the expansion table built by BuildDecompressLut(12, 16).
constexpr std::uint32_t RAW_DECOMPRESS_LUT_ENTRIES = 131680;
// The dither position runs over the first this many bytes of the random table.
constexpr std::uint32_t RAW_RANDOM_WRAP = 49999;
// Widest image DecompressImage accepts: a line after the first reads its width
// in random bytes from a position of at most RAW_RANDOM_WRAP.
constexpr std::int32_t RAW_MAX_WIDTH = static_cast<std::int32_t>(RAW_RANDOM_TABLE_BYTES - RAW_RANDOM_WRAP - 1);

// The random generator the stored tables depend on: a 32-bit state per
// thread, state = state * 214013 + 2531011, each draw bits 16..30 (0..32767).
// A thread starts with state 1.
void SeedRandom(std::uint32_t seed);
int DrawRandom();

// Seeds the calling thread's generator and writes count bytes, each a draw
// AND maximum. Only byte tables exist: maxima of 256 and above are refused
// with 0xA0104001 and nothing is written. Returns 0.
int FillRandomImage(int maximum, std::uint32_t count, void* buffer, std::uint32_t seed);

// One value from the calling thread's current sequence: for a maximum above
// 65535 the integer part of draw / 32768.0 * maximum (0x20000 gives draw * 4),
// else draw AND maximum.
int RandomPixelValue(int maximum);

// Builds the expansion table for 12-bit codes and 16-bit values: entry
// 128 + code * 32 + d is the value of code + d / 32. A null *table is
// allocated with new[] (RAW_DECOMPRESS_LUT_ENTRIES entries; the caller frees
// it with delete[]). Other bit counts are refused with 0xA0104001 and the
// table is left as it was. Returns 0.
int BuildDecompressLut(int codeBits, int valueBits, std::uint16_t** table);

// Expands one packed image (height lines of width * 12 / 16 little-endian
// words) into width * height 16-bit pixels. Line 0 is expanded without
// dither; every further line takes one signed random byte per pixel from
// random + position. *offset is the start position in the random table and
// receives the final one. Returns 0, or 0xA0104001 without touching anything
// when the width is not a positive multiple of 16 up to RAW_MAX_WIDTH, the
// height is not positive or a pointer is null.
int DecompressImage(int width, int height, std::uint16_t* dest, const std::uint16_t* source,
                    const std::uint16_t* table, const std::uint8_t* random, std::uint32_t* offset);

// The tables a camera object keeps for expanding its compressed images, and
// the dither seed it stamps onto them. Frees what it holds.
struct RawDecompressTables {
    std::uint8_t* pRandom = nullptr;  // RAW_RANDOM_TABLE_BYTES, filled from iRandomSeed
    std::uint32_t iRandomSeed = 0;
    std::uint16_t* pLut = nullptr;    // RAW_DECOMPRESS_LUT_ENTRIES
    std::int32_t iDitherSeed = 0;     // current seed of new compressed images
    // The work image as this object last sized it (its size is known only
    // while the pointer is unchanged).
    const std::uint16_t* pSizedWork = nullptr;
    std::size_t iSizedWorkPixels = 0;

    RawDecompressTables() = default;
    ~RawDecompressTables() { Free(); }
    RawDecompressTables(const RawDecompressTables&) = delete;
    RawDecompressTables& operator=(const RawDecompressTables&) = delete;

    // Fills the random table from seed (allocating it when missing), makes
    // seed the current dither seed and builds the expansion table anew.
    void Build(std::int32_t seed);
    bool HasTables(std::int32_t seed) const {
        return pRandom && pLut && iRandomSeed == static_cast<std::uint32_t>(seed);
    }
    void Free();
};
