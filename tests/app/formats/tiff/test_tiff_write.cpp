/*
 * Pins down the bytes WriteTif16 produces, first by reading them back at fixed offsets and then by
 * letting tiffinfo, tiffdump and Python's tifffile parse the same kind of file. The layout is a
 * header, a directory at byte 16, per-row strip tables, resolution, software text and information
 * block, with the pixels last. Offsets behind the tables grow with the image height, so the tests
 * spell them out as formulas in H. The remaining tests cover alignment shifts and writes that must
 * fail without leaving a file.
 */
#include "formats/tiffreader.h"
#include "formats/tiffwriter.h"

#include "../formats_test_util.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace fmt_test;

namespace {

class TifWrite : public ::testing::Test {
protected:
    void SetUp() override {
        selectProgramTexts();
        dir_ = nyx::test::makeTempDir("tifw");
    }
    std::string path(const char* name) const { return dir_ + "/" + name; }
    std::string dir_;
};

// What one directory entry should hold; `value` is either the value itself or the file offset of
// data too long for the entry.
struct Expected {
    std::uint16_t tag, type;
    std::uint32_t count, value;
};

void checkEntries(const std::vector<std::uint8_t>& b, const std::vector<Expected>& want) {
    // A wrong entry count ends only this helper, not the calling test, which goes on with its own
    // checks.
    ASSERT_EQ(u16(b, 16), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        const std::size_t e = 18 + 12 * i;
        EXPECT_EQ(u16(b, e), want[i].tag) << i;
        EXPECT_EQ(u16(b, e + 2), want[i].type) << want[i].tag;
        EXPECT_EQ(u32(b, e + 4), want[i].count) << want[i].tag;
        // A single 16-bit value fills only the first two bytes of the field, so just those are
        // read; for the rest all four bytes count.
        const std::uint32_t v = want[i].type == 3 && want[i].count == 1 ? u16(b, e + 8) : u32(b, e + 8);
        EXPECT_EQ(v, want[i].value) << want[i].tag;
    }
}

TEST_F(TifWrite, SixteenBitLayoutIsByteExact) {
    OwnedImage img(3, 2);
    img.pixels = {1, 2, 3, 0x1234, 0xFFFF, 7};
    img.rec.pixels = img.pixels.data();
    // An older number on purpose: the writer puts 308 into the caller's record, and the stored
    // block must match the record after that change.
    img.rec.info.iVersion = 301;
    ASSERT_EQ(WriteTif16(path("a.tif").c_str(), &img.rec, 0), 0);
    const auto b = readBytes(path("a.tif"));
    // The sum of the parts: 224 up to the strip tables, 8 per row for them, 16 for the two
    // resolutions, 70 for the text and 904 for the block. With H = 2 the pixels start at 1230 and
    // the file ends at 1242.
    const std::uint32_t H = 2, W = 3, data = 1214 + 8 * H;
    ASSERT_EQ(b.size(), data + 2 * W * H);
    EXPECT_EQ(b[0], 'I');
    EXPECT_EQ(b[1], 'I');
    EXPECT_EQ(u16(b, 2), 42);
    EXPECT_EQ(u32(b, 4), 16u);
    for (int o = 8; o < 16; ++o) EXPECT_EQ(b[o], 0);
    checkEntries(b, {{254, 4, 1, 0},
                     {256, 4, 1, W},
                     {257, 4, 1, H},
                     {258, 3, 1, 16},
                     {259, 3, 1, 1},
                     {262, 3, 1, 1},
                     {273, 4, H, 224},
                     {277, 3, 1, 1},
                     {278, 4, 1, 1},
                     {279, 4, H, 224 + 4 * H},
                     {282, 5, 1, 224 + 8 * H},
                     {283, 5, 1, 232 + 8 * H},
                     {284, 3, 1, 1},
                     {296, 3, 1, 1},
                     {305, 2, 70, 240 + 8 * H},
                     {50495, 1, 904, 310 + 8 * H}});
    // Sixteen entries end at 18 + 16 * 12 = 210, where a zero says that no further directory
    // follows; zeros fill the gap up to the tables at 224.
    EXPECT_EQ(u32(b, 210), 0u);
    for (int o = 214; o < 224; ++o) EXPECT_EQ(b[o], 0);
    for (std::uint32_t i = 0; i < H; ++i) {
        // One strip per row, so row 1 starts 2 * W = 6 bytes after row 0, at 1236.
        EXPECT_EQ(u32(b, 224 + 4 * i), data + 2 * W * i);
        EXPECT_EQ(u32(b, 224 + 4 * H + 4 * i), 2 * W);
    }
    // Numerator and denominator are equal, so each resolution is the fraction 1.
    EXPECT_EQ(u32(b, 224 + 8 * H), W);
    EXPECT_EQ(u32(b, 228 + 8 * H), W);
    EXPECT_EQ(u32(b, 232 + 8 * H), H);
    EXPECT_EQ(u32(b, 236 + 8 * H), H);
    const std::string software(reinterpret_cast<const char*>(&b[240 + 8 * H]), 70);
    // The parts are 29 + 21 + 16 + 3 + 1 = 70 characters, which puts the word "Version" at offset
    // 50, where the one-row test looks for it.
    EXPECT_EQ(software, std::string("Velmora File-Program 3.17    ") + std::string(21, ' ') +
                            "Version: B/W    " + "   " + std::string(1, '\0'));
    const std::size_t tag = 310 + 8 * H;
    // The block length as two words, low half first. These 4 bytes, the 896 of the block and 4
    // zero bytes make up the 904 of the entry.
    EXPECT_EQ(u16(b, tag), 896);
    EXPECT_EQ(u16(b, tag + 2), 0);
    EXPECT_EQ(img.rec.info.iVersion, 308);
    EXPECT_EQ(0, std::memcmp(&b[tag + 4], &img.rec.info, sizeof(ImageInfo)));
    EXPECT_EQ(u32(b, tag + 900), 0u);
    // Six bytes in is the first pixel of the second row, so the rows are stored top first without
    // padding.
    EXPECT_EQ(u16(b, data + 6), 0x1234);
    EXPECT_EQ(u16(b, data + 10), 7);
}

TEST_F(TifWrite, SizesOfAVgaImage) {
    OwnedImage img(640, 480);
    ASSERT_EQ(WriteTif16(path("vga.tif").c_str(), &img.rec, 0), 0);
    const auto b = readBytes(path("vga.tif"));
    // 1214 + 8 * 480 = 5054; adding 640 * 480 * 2 = 614400 bytes of pixels gives the file size.
    // The last strip starts 479 * 1280 bytes after the first.
    EXPECT_EQ(Tif16HeaderSize(480), 5054u);
    EXPECT_EQ(b.size(), 619454u);
    EXPECT_EQ(u32(b, 224), 5054u);
    EXPECT_EQ(u32(b, 224 + 4 * 479), 618174u);
}

TEST_F(TifWrite, OneRowKeepsItsStripInTheEntries) {
    OwnedImage img(5, 1);
    img.rec.info.iColor = 1;
    ASSERT_EQ(WriteTif16(path("row.tif").c_str(), &img.rec, 0), 0);
    const auto b = readBytes(path("row.tif"));
    ASSERT_EQ(b.size(), 1222u + 10);
    // A table of one element fits into the entry, so the entry must hold the strip's offset and
    // size directly; a pointer to the table would be read as the strip itself. The pixels still
    // start at 1214 + 8.
    EXPECT_EQ(u32(b, 18 + 6 * 12 + 8), 1222u);  // entry 273
    EXPECT_EQ(u32(b, 18 + 9 * 12 + 8), 10u);    // entry 279
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[240 + 8 + 50]), 19), "Version: COLOR     ");
}

TEST_F(TifWrite, StoredAlignmentFollowsTheBlock) {
    OwnedImage img(4, 1);
    img.pixels = {0xFFF0, 0x1230, 0x0010, 0};
    img.rec.pixels = img.pixels.data();
    img.rec.info.iBitDepth = 12;
    img.rec.info.bAlignUpper = 0;
    // The last argument says how the pixels in memory are aligned, the block's bAlignUpper how
    // they go into the file. They differ here, so 16 - 12 = 4 bits are shifted out: 0x1230 is
    // stored as 0x0123.
    ASSERT_EQ(WriteTif16(path("sh.tif").c_str(), &img.rec, 1), 0);
    const auto b = readBytes(path("sh.tif"));
    EXPECT_EQ(u16(b, 1222), 0x0FFF);
    EXPECT_EQ(u16(b, 1224), 0x0123);
    EXPECT_EQ(u16(b, 1226), 0x0001);
    // The shift must happen on the way to the file and leave the caller's pixels alone.
    EXPECT_EQ(img.pixels, (std::vector<std::uint16_t>{0xFFF0, 0x1230, 0x0010, 0}));

    img.pixels = {0x0FFF, 0x0123, 1, 0};
    img.rec.info.bAlignUpper = 1;
    // The opposite direction: lower-aligned pixels and an upper mark, so 0x0FFF is stored as
    // 0xFFF0.
    ASSERT_EQ(WriteTif16(path("sh2.tif").c_str(), &img.rec, 0), 0);
    const auto c = readBytes(path("sh2.tif"));
    EXPECT_EQ(u16(c, 1222), 0xFFF0);
    EXPECT_EQ(u16(c, 1226), 0x0010);
}

TEST_F(TifWrite, TiffToolsWalkTheFileAndShowTheInformationTag) {
    REQUIRE_TOOL("/usr/bin/tiffinfo");
    REQUIRE_TOOL("/usr/bin/tiffdump");
    OwnedImage img(7, 5);
    img.fillPattern();
    ASSERT_EQ(WriteTif16(path("t.tif").c_str(), &img.rec, 0), 0);
    const ToolResult info = run("/usr/bin/tiffinfo -D '" + path("t.tif") + "'");
    EXPECT_EQ(info.status, 0) << info.out;
    EXPECT_NE(info.out.find("Image Width: 7 Image Length: 5"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Bits/Sample: 16"), std::string::npos) << info.out;
    // the whole software text, colour word included, without a truncation warning
    EXPECT_NE(info.out.find("Velmora File-Program 3.17"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Version: B/W"), std::string::npos) << info.out;
    EXPECT_EQ(info.out.find("null byte"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("50495"), std::string::npos) << info.out;
    // Without its first letter the word matches both "Error" and "error".
    EXPECT_EQ(info.out.find("rror"), std::string::npos) << info.out;
    const ToolResult dump = run("/usr/bin/tiffdump '" + path("t.tif") + "'");
    EXPECT_EQ(dump.status, 0) << dump.out;
    EXPECT_NE(dump.out.find("50495 (0xc53f) BYTE (1) 904<"), std::string::npos) << dump.out;
    EXPECT_NE(dump.out.find("StripOffsets (273) LONG (4) 5<"), std::string::npos) << dump.out;
}

// tifffile reads the pixels and the tag; the pixels come back as raw
// little-endian values, the tag as its length words and the block's version
// and size.
TEST_F(TifWrite, TifffileReadsPixelsAndBlock) {
    REQUIRE_PYTHON_MODULE("tifffile");
    const struct {
        int w, h;
    } shapes[] = {{7, 5}, {1, 10000}, {10000, 1}};
    for (const auto& s : shapes) {
        OwnedImage img(s.w, s.h);
        img.fillPattern(static_cast<std::uint32_t>(s.w + s.h));
        ASSERT_EQ(WriteTif16(path("p.tif").c_str(), &img.rec, 0), 0);
        const std::string script =
            "import sys, struct, tifffile\n"
            "with tifffile.TiffFile(sys.argv[1]) as t:\n"
            "    p = t.pages[0]\n"
            "    a = p.asarray()\n"
            "    a.astype('<u2').tofile(sys.argv[2])\n"
            "    v = bytes(p.tags[50495].value)\n"
            "    print(len(t.pages), a.dtype, a.shape, len(v), struct.unpack_from('<HH', v, 0),\n"
            "          struct.unpack_from('<iii', v, 4 + 20), struct.unpack_from('<i', v, 4 + 116)[0])\n";
        writeBytes(path("read.py"), std::vector<std::uint8_t>(script.begin(), script.end()));
        const ToolResult r = run("/usr/bin/python3 '" + path("read.py") + "' '" + path("p.tif") + "' '" +
                                 path("p.raw") + "'");
        ASSERT_EQ(r.status, 0) << r.out;
        char expect[200];
        // The array shape lists rows first, hence height before width, while the block stores
        // width before height.
        std::snprintf(expect, sizeof expect, "1 uint16 (%d, %d) 904 (896, 0) (%d, %d, 0) 308\n", s.h, s.w, s.w, s.h);
        EXPECT_EQ(r.out, expect);
        const auto raw = readBytes(path("p.raw"));
        ASSERT_EQ(raw.size(), img.pixels.size() * 2);
        // The script writes little-endian values, so this byte comparison relies on a
        // little-endian host.
        EXPECT_EQ(0, std::memcmp(raw.data(), img.pixels.data(), raw.size()));
    }
}

TEST_F(TifWrite, FailedWriteLeavesNoFile) {
    OwnedImage img(3, 2);
    EXPECT_EQ(WriteTif16((dir_ + "/missing/x.tif").c_str(), &img.rec, 0), FILE_ERROR);
    OwnedImage big(200, 200);
    const std::string full = path("full.tif");
    // The header of 1214 + 1600 = 2814 bytes fits below the limit, but the 80000 bytes of pixels
    // do not, so the write breaks off midway and the partial file has to be removed.
    EXPECT_EQ(withFileSizeLimit(5000, [&] { return WriteTif16(full.c_str(), &big.rec, 0); }), FILE_ERROR);
    EXPECT_FALSE(exists(full));
    OwnedImage none(0, 5);
    EXPECT_EQ(WriteTif16(path("zero.tif").c_str(), &none.rec, 0), FILE_ERROR);
    EXPECT_FALSE(exists(path("zero.tif")));
}

}  // namespace
