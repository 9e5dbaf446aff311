/*
 * Checks the layout and limits of an in-memory bitmap with 8, 24 or 32 bits per pixel: padded
 * rows, bottom-up storage, palette size and refused dimensions. Callers address pixels from the
 * top row down, while the raw bytes and the info header follow the bottom-up order. Each test
 * builds its own bitmap, so the tests share no state and can run in any order.
 */
#include "os/bitmap.h"

#include <gtest/gtest.h>

using nyx::Bitmap;
using nyx::RgbQuad;

namespace {

TEST(Bitmap, RowsArePaddedToFourBytes) {
    struct Row { int width, bpp, stride; };
    // The stride is the row's bits rounded up to whole 32-bit words: 3 pixels of 24 bits are 9
    // bytes, stored as 12.
    const Row rows[] = {
        {1, 8, 4},  {2, 8, 4},  {3, 8, 4},  {4, 8, 4},  {5, 8, 8},
        {1, 24, 4}, {2, 24, 8}, {3, 24, 12}, {4, 24, 12}, {5, 24, 16},
        {1, 32, 4}, {5, 32, 20}, {101, 8, 104}, {100, 24, 300},
    };
    for (const Row& r : rows) {
        Bitmap bmp(r.width, 3, r.bpp);
        ASSERT_FALSE(bmp.isNull()) << r.width << "x" << r.bpp;
        EXPECT_EQ(bmp.stride(), r.stride) << r.width << "x" << r.bpp;
        EXPECT_EQ(Bitmap::strideFor(r.width, r.bpp), r.stride);
        EXPECT_EQ(bmp.sizeImage(), static_cast<std::size_t>(r.stride) * 3);
        const nyx::BitmapInfoHeader h = bmp.infoHeader();
        EXPECT_EQ(h.biSize, 40u);
        EXPECT_EQ(h.biWidth, r.width);
        EXPECT_EQ(h.biHeight, 3);  // positive: bottom-up
        EXPECT_EQ(h.biPlanes, 1);
        EXPECT_EQ(h.biBitCount, r.bpp);
        EXPECT_EQ(h.biSizeImage, static_cast<std::uint32_t>(r.stride) * 3);
        EXPECT_EQ(h.biClrUsed, 0u);
    }
}

TEST(Bitmap, RowsAreStoredBottomUp) {
    Bitmap bmp(3, 4, 24);
    for (int y = 0; y < 4; ++y) bmp.pixel(2, y)[2] = static_cast<std::uint8_t>(10 + y);  // red of the last pixel
    // the first stored row is the bottom row of the picture
    EXPECT_EQ(bmp.bits()[2 * 3 + 2], 13);
    // Picture row 0 is stored last, 3 * 12 = 36 bytes in; its last pixel's red byte is at 36 + 8 =
    // 44.
    EXPECT_EQ(bmp.bits()[3 * bmp.stride() + 2 * 3 + 2], 10);
    EXPECT_EQ(bmp.scanLine(0), bmp.bits() + 3 * bmp.stride());
    EXPECT_EQ(bmp.scanLine(4), nullptr);
    EXPECT_EQ(bmp.scanLine(-1), nullptr);
    EXPECT_EQ(bmp.pixel(3, 0), nullptr);
    // padding bytes stay zero
    for (int y = 0; y < 4; ++y) EXPECT_EQ(bmp.scanLine(y)[9], 0);
}

TEST(Bitmap, PaletteUpTo256Entries) {
    Bitmap bmp(5, 2, 8);
    std::vector<RgbQuad> grey(256);
    for (int i = 0; i < 256; ++i) grey[i] = {std::uint8_t(i), std::uint8_t(i), std::uint8_t(i), 0};
    ASSERT_TRUE(bmp.setPalette(grey));
    EXPECT_EQ(bmp.palette()[200], (RgbQuad{200, 200, 200, 0}));
    EXPECT_EQ(bmp.infoHeader().biClrUsed, 256u);
    // One entry too many is refused whole, and the 256 entries set before stay.
    EXPECT_FALSE(bmp.setPalette(std::vector<RgbQuad>(257)));
    EXPECT_EQ(bmp.palette().size(), 256u);
    // a new size drops the old palette
    ASSERT_TRUE(bmp.create(7, 7, 8));
    EXPECT_TRUE(bmp.palette().empty());
}

TEST(Bitmap, BadArgumentsAreRefused) {
    Bitmap bmp(4, 4, 8);
    // The last two sizes overflow: 70000 * 4 * 70000 is 19.6 billion bytes, beyond 32 bits, and
    // 0x7FFFFFFF * 4 exceeds an int stride.
    for (auto [w, h, bpp] : {std::tuple{0, 4, 8}, {4, 0, 8}, {-1, 4, 24}, {4, 4, 16}, {4, 4, 1},
                             {70000, 70000, 32}, {0x7FFFFFFF, 1, 32}}) {
        EXPECT_FALSE(bmp.create(w, h, bpp)) << w << "x" << h << "x" << bpp;
        EXPECT_EQ(bmp.width(), 4);  // unchanged
        EXPECT_TRUE(Bitmap(w, h, bpp).isNull());
    }
    EXPECT_TRUE(Bitmap().isNull());
    bmp.reset();
    EXPECT_TRUE(bmp.isNull());
    EXPECT_EQ(bmp.infoHeader().biSizeImage, 0u);
}

}  // namespace
