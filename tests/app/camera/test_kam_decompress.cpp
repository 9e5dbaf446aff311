// The camera base expands a compressed image record in place, with the
// dither its information block names.
#include "ckamtest.h"
#include "formats/textmodule.h"
#include "raw_test_util.h"

#include <gtest/gtest.h>

#include <vector>

using namespace raw_test;

namespace {

struct Camera : nyx::test::CKamTest {
    using CKamBase::stDecompTables;
};

// A record of p's size whose pixel buffer holds p's packed words.
struct CompressedRecord {
    std::vector<std::uint16_t> pixels;
    ImageRecord rec{};
    CompressedRecord(const Packed& p, std::int32_t seed, std::int32_t offset)
        : pixels(std::size_t(p.width) * p.height, 0) {
        std::copy(p.words.begin(), p.words.end(), pixels.begin());
        rec.pixels = pixels.data();
        rec.info.iWidth = p.width;
        rec.info.iHeight = p.height;
        rec.info.iCompression = 1;
        rec.info.iCompressionParam = seed;
        rec.info.iCompressionValue = offset;
    }
};

// The expansion by the free functions with tables made from seed.
std::vector<std::uint16_t> Expected(const Packed& p, std::uint32_t seed, std::uint32_t offset) {
    const auto lut = Lut();
    std::vector<std::uint8_t> random(RAW_RANDOM_TABLE_BYTES);
    FillRandomImage(255, RAW_RANDOM_TABLE_BYTES, random.data(), seed);
    std::vector<std::uint16_t> out(p.codes.size());
    EXPECT_EQ(DecompressImage(p.width, p.height, out.data(), p.words.data(), lut.get(), random.data(), &offset), 0);
    return out;
}

class KamDecompress : public ::testing::Test {
protected:
    void SetUp() override { InitLib(TEXTMODULE_ROW_VELMORA); }
    void TearDown() override { InitLib(TEXTMODULE_ROW_RELEASE); }
};

TEST_F(KamDecompress, ExpandsInPlaceReproduciblyPerSeed) {
    const Packed p(64, 12);
    Camera cam;
    cam.iActWidth = 64;
    cam.iActHeight = 12;
    const std::vector<std::uint16_t> expected = Expected(p, 4711, 1000);

    CompressedRecord first(p, 4711, 1000);
    ASSERT_EQ(cam.DecompressImage(&first.rec), 0);
    EXPECT_EQ(static_cast<std::uint32_t>(first.rec.info.iCompression), 0x80000001u);
    EXPECT_EQ(first.rec.info.iCompressionValue, 1000);
    EXPECT_EQ(first.pixels, expected);
    EXPECT_EQ(cam.stDecompTables.iDitherSeed, 4711);
    ASSERT_NE(cam.stWorkImage.pixels, nullptr);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), cam.stWorkImage.pixels));

    // The same data again: the same pixels, with the tables kept.
    const std::uint8_t* table = cam.stDecompTables.pRandom;
    CompressedRecord again(p, 4711, 1000);
    ASSERT_EQ(cam.DecompressImage(&again.rec), 0);
    EXPECT_EQ(again.pixels, expected);
    EXPECT_EQ(cam.stDecompTables.pRandom, table);

    // Another seed fills the table again: line 0 stays, the dithered lines change.
    CompressedRecord other(p, 99, 1000);
    ASSERT_EQ(cam.DecompressImage(&other.rec), 0);
    EXPECT_EQ(other.pixels, Expected(p, 99, 1000));
    EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + p.width, other.pixels.begin()));
    EXPECT_NE(other.pixels, expected);
    EXPECT_EQ(cam.stDecompTables.iDitherSeed, 99);
}

TEST_F(KamDecompress, ARecordLargerThanTheWorkImageGetsALargerOne) {
    // The work image was made for a smaller format (as the start preparation
    // makes it); a larger record must not run past it.
    const Packed p(64, 12);
    Camera cam;
    cam.iActWidth = 32;
    cam.iActHeight = 4;
    cam.stWorkImage.pixels = CKamBase::AllocPixels(32 * 4);
    CompressedRecord big(p, 5, 0);
    ASSERT_EQ(cam.DecompressImage(&big.rec), 0);
    EXPECT_EQ(big.pixels, Expected(p, 5, 0));
}

TEST_F(KamDecompress, SizesThatCannotBePackedLeaveTheRecordAlone) {
    Camera cam;
    cam.iActWidth = 20;
    cam.iActHeight = 2;
    std::vector<std::uint16_t> pixels(40, 7);
    ImageRecord rec{};
    rec.pixels = pixels.data();
    rec.info.iWidth = 20;
    rec.info.iHeight = 2;
    rec.info.iCompression = 1;
    EXPECT_EQ(cam.DecompressImage(&rec), static_cast<int>(0xA0104001u));
    EXPECT_EQ(rec.info.iCompression, 1);
    EXPECT_EQ(pixels, std::vector<std::uint16_t>(40, 7));
    EXPECT_EQ(cam.DecompressImage(nullptr), static_cast<int>(0xA0104001u));
}

}  // namespace
