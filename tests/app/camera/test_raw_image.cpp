// Compressed raw images (random generator, expansion table, expansion of
// packed images) and camera time stamps.
#include "camera/rawdecompress.h"
#include "camera/timestamp.h"
#include "raw_test_util.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

using namespace raw_test;

namespace {

TEST(RawRandom, GeneratorSequenceIsPerThread) {
    SeedRandom(1);
    // The draws expected after seed 1 are fixed numbers, 41, 18467 and 6334, so another generator
    // or another seeding breaks this test even if it is just as random.
    EXPECT_EQ(DrawRandom(), 41);
    // Another thread's draws do not move this thread's sequence.
    std::thread other([] {
        SeedRandom(7);
        for (int i = 0; i < 100; ++i) DrawRandom();
    });
    // Joining first makes sure that all the other thread's draws are done before the next one
    // here; a shared generator would then no longer give 18467.
    other.join();
    EXPECT_EQ(DrawRandom(), 18467);
    EXPECT_EQ(DrawRandom(), 6334);

    std::uint8_t bytes[4] = {};
    // The last argument is the seed: three draws were already made, yet the bytes start again at
    // 41. Each byte is the low part of a draw, 18467 & 255 = 35 and 6334 & 255 = 190, and the
    // fourth byte stays 0 because only three were asked for.
    EXPECT_EQ(FillRandomImage(255, 3, bytes, 1), 0);
    EXPECT_EQ(bytes[0], 41);
    EXPECT_EQ(bytes[1], 18467 & 255);
    EXPECT_EQ(bytes[2], 6334 & 255);
    EXPECT_EQ(bytes[3], 0);
    // RandomPixelValue continues the sequence: 0x20000 gives the draw times 4.
    const int next = RandomPixelValue(0x20000);
    // The fill used three draws, so the pixel value came from the fourth. Seeding again and
    // skipping three reaches that same draw.
    SeedRandom(1);
    for (int i = 0; i < 3; ++i) DrawRandom();
    EXPECT_EQ(next, DrawRandom() * 4);
    // 255 is the largest limit that fits a byte, so 256 is refused. The cast is needed because the
    // error code lies above the positive range of int.
    EXPECT_EQ(FillRandomImage(256, 3, bytes, 1), static_cast<int>(0xA0104001u));
}

TEST(RawLut, ExpansionTableValues) {
    const auto lut = Lut();
    const std::uint16_t* t = lut.get();
    struct Case {
        int code, d;
        std::uint16_t value;
    };
    // The d column is the signed dither added to a code, and the rows sit on both sides of a step:
    // code 100 stays 100 with 27 and becomes 101 with 28. The last rows check that the ends clamp,
    // 4095 with 127 to 65535 and 0 with -128 to 0.
    const Case cases[] = {
        {0, 0, 0},        {100, 0, 100},  {100, 27, 100}, {100, 28, 101},  {255, 31, 260}, {255, 17, 256},
        {254, 31, 257},   {253, 22, 254}, {252, 25, 253}, {252, 24, 252},  {256, 0, 257},  {1000, 0, 3914},
        {4091, 0, 65504}, {4092, 0, 65535}, {4095, 0, 65535}, {4095, 127, 65535}, {0, -128, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(Entry(t, c.code, c.d), c.value) << c.code << "+" << c.d;
    // Saturated up to entry 131,520, zero after it.
    EXPECT_EQ(t[131519], 65535);
    // Counted from zero, index 131519 still holds the maximum and 131520 is the first zero.
    EXPECT_EQ(t[131520], 0);
    EXPECT_EQ(t[RAW_DECOMPRESS_LUT_ENTRIES - 1], 0);
    // Only 12-bit codes to 16-bit values are built; the table stays as it was.
    std::uint16_t* same = lut.get();
    // The call gets a copy of the raw pointer, so lut keeps ownership whatever happens to the
    // copy.
    EXPECT_EQ(BuildDecompressLut(10, 16, &same), static_cast<int>(0xA0104001u));
    EXPECT_EQ(same, lut.get());
}

struct Expanded {
    std::vector<std::uint16_t> pixels;
    std::uint32_t offset;
};

// The offset is passed by value and advanced only inside the result, so a caller can reuse its
// start value for a second run. EXPECT is used because ASSERT cannot return from a function that
// has a result.
Expanded Expand(const Packed& p, const std::uint16_t* lut, const std::uint8_t* random, std::uint32_t offset) {
    Expanded e{std::vector<std::uint16_t>(p.codes.size()), offset};
    EXPECT_EQ(DecompressImage(p.width, p.height, e.pixels.data(), p.words.data(), lut, random, &e.offset), 0);
    return e;
}

// The expansion written out plainly: line 0 undithered (its random position
// moves 4 bytes once the line has three groups of 8), each further line one
// signed random byte per pixel, the position folded back below 50,000 after
// every line.
Expanded Reference(const Packed& p, const std::uint16_t* lut, const std::uint8_t* random, std::uint32_t offset) {
    Expanded e{std::vector<std::uint16_t>(p.codes.size()), offset};
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const int d = y == 0 ? 0 : static_cast<std::int8_t>(random[e.offset + x]);
            e.pixels[std::size_t(y) * p.width + x] = Entry(lut, p.codes[std::size_t(y) * p.width + x], d);
        }
        // One subtraction may not be enough: start 131068 with width 64 becomes 131072, then
        // 81073, then 31074. Position 49999 itself is left alone, while 50000 becomes 1.
        e.offset += y == 0 ? (p.width >= 24 ? 4 : 0) : p.width;
        while (e.offset > 49999) e.offset -= 49999;
    }
    return e;
}

TEST(RawExpand, PackedImagesExpandReproduciblyWithUnditheredFirstLine) {
    const auto lut = Lut();
    std::vector<std::uint8_t> random(RAW_RANDOM_TABLE_BYTES);
    ASSERT_EQ(FillRandomImage(255, RAW_RANDOM_TABLE_BYTES, random.data(), 12345), 0);
    const Packed p(64, 12);

    for (std::uint32_t offset : {0u, 1000u, 49990u, 131068u}) {
        const Expanded a = Expand(p, lut.get(), random.data(), offset);
        const Expanded ref = Reference(p, lut.get(), random.data(), offset);
        EXPECT_EQ(a.pixels, ref.pixels) << offset;
        EXPECT_EQ(a.offset, ref.offset) << offset;
        // A second run from the same offset must give the same pixels, so no state may carry over
        // between calls.
        EXPECT_EQ(Expand(p, lut.get(), random.data(), offset).pixels, a.pixels) << offset;
    }
    const Expanded a = Expand(p, lut.get(), random.data(), 100);
    const Expanded b = Expand(p, lut.get(), random.data(), 200);
    for (int x = 0; x < p.width; ++x) {
        EXPECT_EQ(a.pixels[x], Entry(lut.get(), p.codes[x])) << x;
        EXPECT_EQ(a.pixels[x], b.pixels[x]) << x;
    }
    EXPECT_NE(std::vector<std::uint16_t>(a.pixels.begin() + p.width, a.pixels.end()),
              std::vector<std::uint16_t>(b.pixels.begin() + p.width, b.pixels.end()));

    // A line of 16 pixels has two first-line groups: no position step.
    const Packed narrow(16, 3);
    EXPECT_EQ(Expand(narrow, lut.get(), random.data(), 7).pixels, Reference(narrow, lut.get(), random.data(), 7).pixels);
    EXPECT_EQ(Expand(narrow, lut.get(), random.data(), 7).offset, 7u + 16 + 16);
}

// The packed words of p placed so that they end right at an inaccessible
// page: any read past the image faults.
class SourceAtPageEnd {
public:
    explicit SourceAtPageEnd(const Packed& p) {
        const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
        const std::size_t bytes = p.words.size() * sizeof(std::uint16_t);
        // Whole pages for the data plus one guard page. With 4096-byte pages, 100 bytes take 8192,
        // and the words start at 8192 - 4096 - 100 = 3996.
        size_ = (bytes + page - 1) / page * page + page;
        void* m = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // On failure both pointers stay null: the destructor then unmaps nothing and the test
        // stops at its null check.
        if (m == MAP_FAILED) return;
        base_ = static_cast<std::uint8_t*>(m);
        mprotect(base_ + size_ - page, page, PROT_NONE);
        words_ = reinterpret_cast<std::uint16_t*>(base_ + size_ - page - bytes);
        std::memcpy(words_, p.words.data(), bytes);
    }
    ~SourceAtPageEnd() {
        if (base_) munmap(base_, size_);
    }
    // A copy would unmap the same range a second time.
    SourceAtPageEnd(const SourceAtPageEnd&) = delete;
    SourceAtPageEnd& operator=(const SourceAtPageEnd&) = delete;
    const std::uint16_t* words() const { return words_; }

private:
    std::uint8_t* base_ = nullptr;
    std::size_t size_ = 0;
    std::uint16_t* words_ = nullptr;
};

TEST(RawExpand, EverySizeAndOffsetMatchesThePlainExpansion) {
    const auto lut = Lut();
    std::vector<std::uint8_t> random(RAW_RANDOM_TABLE_BYTES);
    ASSERT_EQ(FillRandomImage(255, RAW_RANDOM_TABLE_BYTES, random.data(), 777), 0);
    struct Case {
        int width, height;
        std::uint32_t offset;
    };
    const Case cases[] = {
        {16, 1, 0},     {16, 2, 49999},       {32, 3, 5},      {48, 2, 49990},
        {80, 4, 49984}, {2560, 3, 1234},      {4096, 5, 0},    {RAW_MAX_WIDTH, 3, 49999},
        {RAW_MAX_WIDTH - 16, 2, 17},
    };
    for (const Case& c : cases) {
        const Packed p(c.width, c.height);
        const SourceAtPageEnd source(p);
        ASSERT_NE(source.words(), nullptr);
        Expanded e{std::vector<std::uint16_t>(p.codes.size()), c.offset};
        ASSERT_EQ(DecompressImage(p.width, p.height, e.pixels.data(), source.words(), lut.get(), random.data(),
                                  &e.offset),
                  0);
        const Expanded ref = Reference(p, lut.get(), random.data(), c.offset);
        EXPECT_EQ(e.pixels, ref.pixels) << c.width << " x " << c.height << " from " << c.offset;
        EXPECT_EQ(e.offset, ref.offset) << c.width << " x " << c.height << " from " << c.offset;
    }
}

TEST(RawExpand, SizesThatCannotBePackedAreRefused) {
    const auto lut = Lut();
    std::vector<std::uint8_t> random(RAW_RANDOM_TABLE_BYTES);
    // The marker 0xBEEF shows whether a refused call wrote to the destination.
    std::vector<std::uint16_t> source(64), dest(64, 0xBEEF);
    // Zero, negative, not a multiple of 16, and one step above the maximum. A refusal must also
    // leave the offset at 5.
    for (int width : {0, -16, 20, RAW_MAX_WIDTH + 16}) {
        std::uint32_t offset = 5;
        EXPECT_EQ(DecompressImage(width, 1, dest.data(), source.data(), lut.get(), random.data(), &offset),
                  static_cast<int>(0xA0104001u))
            << width;
        EXPECT_EQ(offset, 5u);
    }
    std::uint32_t offset = 5;
    EXPECT_EQ(DecompressImage(16, 0, dest.data(), source.data(), lut.get(), random.data(), &offset),
              static_cast<int>(0xA0104001u));
    EXPECT_EQ(dest[0], 0xBEEF);
}

TEST(TimeStamp, DecodesBcdPixels) {
    // counter 12345678, 2026-12-14 09:41:07.123456
    const std::uint16_t lower[14] = {0x12, 0x34, 0x56, 0x78, 0x20, 0x26, 0x12, 0x14, 0x09, 0x41, 0x07, 0x12, 0x34, 0x56};
    TimeStampRec rec;
    // Decoding must leave this field alone, so 99 has to survive.
    rec.iPrevCounter = 99;
    ASSERT_EQ(DecodeTimestamp(&rec, lower, false, 14), 0);
    EXPECT_EQ(rec.iImageCounter, 12345678);
    EXPECT_EQ(rec.iPrevCounter, 99);
    EXPECT_EQ(rec.iYear, 2026);
    EXPECT_EQ(rec.iMonth, 12);
    EXPECT_EQ(rec.iDay, 14);
    EXPECT_EQ(rec.iHour, 9);
    EXPECT_EQ(rec.iMinute, 41);
    EXPECT_EQ(rec.iSecond, 7);
    EXPECT_EQ(rec.iMicroSeconds, 123456);
    // The date does not count, only the time of day: 34867 seconds. The ll suffix is needed
    // because 34867123456 does not fit 32 bits.
    EXPECT_EQ(TimestampToMicroseconds(rec), ((9 * 3600 + 41 * 60 + 7) * 1000000ll) + 123456);

    // 14-bit data aligned to the top of the word: each pixel is shifted by 2.
    std::uint16_t upper[14];
    for (int k = 0; k < 14; ++k) upper[k] = static_cast<std::uint16_t>(lower[k] << 2);
    TimeStampRec shifted;
    ASSERT_EQ(DecodeTimestamp(&shifted, upper, true, 14), 0);
    EXPECT_EQ(std::memcmp(&shifted.iImageCounter, &rec.iImageCounter, sizeof(std::int32_t)), 0);
    EXPECT_EQ(shifted.iMicroSeconds, 123456);
    // Never set here, so this is the value a new record starts with.
    EXPECT_EQ(shifted.iPrevCounter, -1);
    // 0x48 is 0x12 shifted up by 2. It fills the highest of the four counter pairs and the rest
    // are zero, which gives 12000000.
    const std::uint16_t one[14] = {0x48};
    DecodeTimestamp(&shifted, one, true, 14);
    EXPECT_EQ(shifted.iImageCounter, 12 * 1000000);

    // Here the lowest pair comes first, the reverse of the pixel order: 56 + 34 * 100 + 12 *
    // 10000.
    const std::uint8_t bcd[3] = {0x56, 0x34, 0x12};
    EXPECT_EQ(BcdToInt(bcd, 3), 123456);
    EXPECT_EQ(BcdToInt(bcd, 0), 0);
}

}  // namespace
