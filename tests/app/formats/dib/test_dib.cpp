// Packed DIBs for the clipboard: header, colour table and rows in one block.
#include "formats/dibutil.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {
nyx::BitmapInfoHeader headerOf(const std::vector<std::uint8_t>& block) {
    nyx::BitmapInfoHeader h;
    std::memcpy(&h, block.data(), sizeof h);
    return h;
}
}  // namespace

TEST(BitmapToDIB, BlockSizesAndHeader) {
    struct Case { int w, h, bpp; std::size_t table, row; };
    const Case cases[] = {{100, 50, 24, 0, 300}, {101, 50, 8, 256, 104}, {3, 2, 32, 0, 12}, {1, 1, 24, 0, 4}};
    for (const Case& c : cases) {
        nyx::Bitmap bmp(c.w, c.h, c.bpp);
        ASSERT_FALSE(bmp.isNull());
        for (std::size_t i = 0; i < bmp.sizeImage(); ++i) bmp.bits()[i] = static_cast<std::uint8_t>(i * 7);
        const auto block = BitmapToDIB(&bmp, 0, 0, nullptr);
        ASSERT_EQ(block.size(), 40 + c.table * 4 + c.row * c.h) << c.w << "x" << c.h;
        const auto h = headerOf(block);
        EXPECT_EQ(h.biSize, 40u);
        EXPECT_EQ(h.biWidth, c.w);
        EXPECT_EQ(h.biHeight, c.h);
        EXPECT_EQ(h.biPlanes, 1);
        EXPECT_EQ(h.biBitCount, c.bpp);
        EXPECT_EQ(h.biCompression, 0u);
        EXPECT_EQ(h.biSizeImage, c.row * c.h);
        // The rows as the bitmap keeps them: bottom-up, padded.
        EXPECT_EQ(0, std::memcmp(block.data() + 40 + c.table * 4, bmp.bits(), bmp.sizeImage()));
    }
}

TEST(BitmapToDIB, ColourTableAndConversion) {
    nyx::Bitmap bmp(2, 1, 8);
    bmp.bits()[0] = 1;
    bmp.bits()[1] = 200;
    // Without a palette of its own or given: a grey ramp.
    auto block = BitmapToDIB(&bmp, 0, 0, nullptr);
    ASSERT_EQ(block.size(), 40u + 1024 + 4);
    EXPECT_EQ(block[40 + 4 * 200 + 0], 200);
    EXPECT_EQ(block[40 + 4 * 200 + 2], 200);
    // A given palette fills the table; 24 bits per pixel asked of an
    // 8-bit bitmap gives the colours of its entries.
    std::vector<nyx::RgbQuad> pal(201);
    pal[1] = {10, 20, 30, 0};
    pal[200] = {40, 50, 60, 0};
    block = BitmapToDIB(&bmp, 0, 0, &pal);
    EXPECT_EQ(block[40 + 4 * 1 + 1], 20);
    EXPECT_EQ(block[40 + 4 * 255], 0);  // entries past the palette are zero
    block = BitmapToDIB(&bmp, 0, 24, &pal);
    ASSERT_EQ(block.size(), 40u + 8);
    const std::uint8_t want[] = {10, 20, 30, 40, 50, 60};
    EXPECT_EQ(0, std::memcmp(block.data() + 40, want, 6));
    // The bitmap's own palette wins over the given one.
    std::vector<nyx::RgbQuad> own(256);
    own[1] = {1, 2, 3, 0};
    ASSERT_TRUE(bmp.setPalette(own));
    block = BitmapToDIB(&bmp, 0, 32, &pal);
    ASSERT_EQ(block.size(), 40u + 8);
    EXPECT_EQ(block[40], 1);
    EXPECT_EQ(block[42], 3);
}

TEST(BitmapToDIB, NothingForNoBitmapOrUnofferedForms) {
    EXPECT_TRUE(BitmapToDIB(nullptr, 0, 0, nullptr).empty());
    nyx::Bitmap empty;
    EXPECT_TRUE(BitmapToDIB(&empty, 0, 0, nullptr).empty());
    nyx::Bitmap bmp(4, 4, 24);
    EXPECT_TRUE(BitmapToDIB(&bmp, 1, 0, nullptr).empty());  // run-length compression
    EXPECT_TRUE(BitmapToDIB(&bmp, 0, 8, nullptr).empty());  // colour to palette
    EXPECT_TRUE(BitmapToDIB(&bmp, 0, 4, nullptr).empty());
}
