/*
 * Writes small images with the FITS, BMP, TIFF and text exporters and checks the resulting files
 * down to single bytes. The fixture selects the program texts and a scratch directory first; a
 * test then writes into that directory and reads the file back with readBytes or text. fitsverify,
 * ImageMagick and tifffile act as independent readers, and tests that depend on them skip when
 * they are not installed. Row order matters throughout: BMP and TIFF input is bottom-up with blue
 * first, while FITS input is top-down and gets flipped in the file. Refused or failed writes must
 * leave no file behind.
 */
#include "formats/asciifile.h"
#include "formats/bmpfile.h"
#include "formats/fitsfile.h"
#include "formats/tiffwriter.h"

#include "../formats_test_util.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>

using namespace fmt_test;

namespace {

// Shared by the export tests. SetUp must finish before a writer runs, because path() builds on
// dir_ and the FITS and TIFF texts checked below contain the 3.17 chosen there.
class Export : public ::testing::Test {
protected:
    void SetUp() override {
        selectProgramTexts();
        dir_ = nyx::test::makeTempDir("exp");
    }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    // Single quotes keep the shell from splitting or expanding the path, so the path itself must
    // not contain a single quote.
    std::string q(const std::string& name) const { return "'" + path(name) + "'"; }
    // The bytes come from a binary read, so CR LF pairs and header blanks reach the comparisons
    // unchanged.
    std::string text(const std::string& name) const {
        const auto b = readBytes(path(name));
        return std::string(b.begin(), b.end());
    }
    // Reads a TIFF with tifffile; returns "dtype shape" and leaves the
    // pixels as raw little-endian bytes in <name>.raw.
    std::string tifffile(const std::string& name) const {
        // The conversion to '<' fixes the byte order of the raw dump whatever the TIFF uses, so
        // u16() can decode the 16-bit samples. The printed line is what callers compare, for
        // example "uint8 (3, 5)" for three rows of five pixels.
        const std::string script =
            "import sys, tifffile\n"
            "a = tifffile.imread(sys.argv[1])\n"
            "a.astype(a.dtype.newbyteorder('<')).tofile(sys.argv[2])\n"
            "print(a.dtype, a.shape)\n";
        writeBytes(path("read.py"), std::vector<std::uint8_t>(script.begin(), script.end()));
        // Arguments are the script, the TIFF and the dump file. run() merges stderr into the
        // output here, so a Python error shows up in the failure message.
        const ToolResult r = run("/usr/bin/python3 " + q("read.py") + " " + q(name) + " " + q(name + ".raw"));
        EXPECT_EQ(r.status, 0) << r.out;
        return r.out;
    }
    // The software field holds zero bytes between its two texts, which
    // ImageMagick reports as a warning on stderr; it still reads the file.
    std::string identify(const std::string& name) const {
        const ToolResult r = run("/usr/bin/identify -format '%m %w %h %z %r\\n' " + q(name), false);
        EXPECT_EQ(r.status, 0) << r.out;
        // The format string ends in a newline; trimming it, with any blanks before it, lets
        // callers compare against plain text.
        std::string out = r.out;
        while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
        return out;
    }
    std::string dir_;
};

// Header cards are 80 characters with no line breaks, so card i starts at i * 80, counting from 0:
// card 9 covers bytes 720 to 799.
std::string card(const std::string& header, int i) { return header.substr(static_cast<std::size_t>(i) * 80, 80); }
// Expects at most 80 characters; the subtraction is unsigned and would wrap for a longer text.
std::string padded(const std::string& s) { return s + std::string(80 - s.size(), ' '); }

// "DATE    = 'YYYY-MM-DDThh:mm:ss'" padded with blanks.
bool isDateCard(const std::string& c) {
    // A 9 stands for any digit, since the time of writing differs from run to run. Other
    // characters must match exactly, and positions past the shape must be blank up to the end of
    // the card.
    const std::string shape = "DATE    = '9999-99-99T99:99:99'";
    for (std::size_t i = 0; i < c.size(); ++i) {
        const char want = i < shape.size() ? shape[i] : ' ';
        if (want == '9' ? !std::isdigit(static_cast<unsigned char>(c[i])) : c[i] != want) return false;
    }
    return true;
}

// FITS files grow in blocks of 2880 bytes: one for the header here, then the data rounded up. 1440
// x 1 gives exactly 2880 data bytes and must not gain an empty block; 30 x 4 gives 240, padded to
// 2880; 100 x 100 gives 20000, padded to 7 * 2880 = 20160.
TEST_F(Export, FitsLayoutAndPadding) {
    const struct {
        int w, h;
        std::size_t size;
    } cases[] = {{1440, 1, 5760}, {30, 4, 5760}, {100, 100, 2880 + 20160}};
    for (const auto& c : cases) {
        std::vector<std::uint16_t> px(std::size_t(c.w) * c.h, 0x0102);
        ASSERT_EQ(WriteFits(path("a.fits").c_str(), c.w, c.h, 0, px.data(), 0), 0);
        const auto b = readBytes(path("a.fits"));
        ASSERT_EQ(b.size(), c.size) << c.w << "x" << c.h;
        const std::size_t data = std::size_t(c.w) * c.h * 2;
        // 0x0102 is stored high byte first, so the data starts with 1 and ends with 2; a swapped
        // order would fail both checks.
        EXPECT_EQ(b[2880], 1);
        EXPECT_EQ(b[2880 + data - 1], 2);
        for (std::size_t i = 2880 + data; i < b.size(); ++i) ASSERT_EQ(b[i], 0) << i;
    }
}

TEST_F(Export, FitsCardsAndValues) {
    // Two rows: the bottom row is stored first.
    const std::vector<std::uint16_t> px = {0, 1, 40000, 7, 8, 9};
    // The fourth argument picks the COLOR or B/W comment and the last one the 32768 offset. The
    // two files differ in both, so one pair of writes covers the four settings.
    ASSERT_EQ(WriteFits(path("off.fits").c_str(), 3, 2, 1, px.data(), 1), 0);
    ASSERT_EQ(WriteFits(path("raw.fits").c_str(), 3, 2, 0, px.data(), 0), 0);
    const std::string off = text("off.fits"), raw = text("raw.fits");
    EXPECT_EQ(card(off, 0), padded("SIMPLE  =                    T"));
    EXPECT_EQ(card(off, 1), padded("BITPIX  =                   16"));
    EXPECT_EQ(card(off, 2), padded("NAXIS   =                    2"));
    EXPECT_EQ(card(off, 3), padded("NAXIS1  =                    3"));
    EXPECT_EQ(card(off, 4), padded("NAXIS2  =                    2"));
    EXPECT_EQ(card(off, 5), padded("BZERO   =                32768"));
    EXPECT_EQ(card(off, 6), padded("BSCALE  =                    1"));
    EXPECT_EQ(card(off, 7), padded("ORIGIN  = 'Velmora File-Program 3.17 '"));
    EXPECT_EQ(card(off, 8), padded("COMMENT Version: COLOR"));
    EXPECT_TRUE(isDateCard(card(off, 9))) << card(off, 9);
    EXPECT_EQ(card(off, 10), padded("END"));
    // Cards 0 to 10 end at byte 880, and blanks must fill the rest of the block. The search stops
    // at 2880 because the first data byte is 0x80, not a blank.
    EXPECT_EQ(off.find_first_not_of(' ', 11 * 80), 2880u);
    // Without the offset there are no BZERO and BSCALE cards, so ORIGIN moves up from card 7 to
    // card 5.
    EXPECT_EQ(card(raw, 5), padded("ORIGIN  = 'Velmora File-Program 3.17 '"));
    EXPECT_EQ(card(raw, 6), padded("COMMENT Version: B/W"));

    auto at = [](const std::string& s, std::size_t i) { return static_cast<unsigned char>(s[2880 + i]); };
    // Offset: value - 32768 (bottom row 7, 8, 9 first, then 0, 1, 40000).
    EXPECT_EQ(at(off, 0), 0x80);
    // 7 - 32768 is 0x8007 in two's complement. Byte 6 begins the fourth value, the 0 of the top
    // row, stored as 0x8000.
    EXPECT_EQ(at(off, 1), 0x07);
    EXPECT_EQ(at(off, 6), 0x80);
    EXPECT_EQ(at(off, 7), 0x00);
    EXPECT_EQ(at(off, 8), 0x80);
    EXPECT_EQ(at(off, 9), 0x01);
    // Without it the value as it stands.
    EXPECT_EQ(at(raw, 10), 0x9C);
    // 40000 is 0x9C40 and is the sixth value in the file, hence bytes 10 and 11.
    EXPECT_EQ(at(raw, 11), 0x40);
}

TEST_F(Export, FitsverifyPassesEveryFile) {
    REQUIRE_TOOL("/usr/bin/fitsverify");
    std::vector<std::uint16_t> px(30 * 4);
    // The largest value is 119 * 541 = 64379, so nothing wraps and both halves of the 16-bit range
    // occur.
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint16_t>(i * 541);
    const struct {
        int w, h, color, offset;
    } cases[] = {{30, 4, 0, 1}, {30, 4, 1, 0}, {1440, 1, 0, 1}};
    // The 1440-wide case needs its own buffer because px holds only 120 values. With the offset,
    // 65535 becomes 32767, the top of the signed 16-bit range.
    std::vector<std::uint16_t> wide(1440, 65535);
    for (const auto& c : cases) {
        ASSERT_EQ(WriteFits(path("v.fits").c_str(), c.w, c.h, c.color, c.w == 1440 ? wide.data() : px.data(),
                            c.offset),
                  0);
        const ToolResult r = run("/usr/bin/fitsverify " + q("v.fits"));
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("0 warning(s) and 0 error(s)"), std::string::npos) << r.out;
    }
}

TEST_F(Export, BmpHeaderAndPalette) {
    // Sized for the largest form, 32 bits per pixel: 4 * 5 * 3 = 60 bytes. The 8-bit form needs 8
    // * 3 and the 24-bit form 16 * 3, as rows are padded to multiples of four bytes.
    std::vector<std::uint8_t> data(4 * 5 * 3, 0x11);
    ASSERT_EQ(WriteBmp(path("g.bmp").c_str(), 5, 3, 0, data.data()), 0);
    const auto b = readBytes(path("g.bmp"));
    // Pixels start at 54 header bytes plus 256 palette entries of 4 bytes, 1078. Three rows of 5
    // pixels padded to 8 add 24, giving the 1102 found in the size field.
    ASSERT_EQ(b.size(), 1078u + 8 * 3);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(u32(b, 2), 1102u);
    EXPECT_EQ(u32(b, 10), 1078u);
    EXPECT_EQ(u32(b, 14), 40u);
    EXPECT_EQ(i32(b, 18), 5);
    EXPECT_EQ(i32(b, 22), 3);
    EXPECT_EQ(u16(b, 26), 1);
    EXPECT_EQ(u16(b, 28), 8);
    EXPECT_EQ(u32(b, 34), 24u);
    EXPECT_EQ(u32(b, 54 + 4 * 200), 0x00C8C8C8u);
    EXPECT_EQ(u32(b, 54 + 4 * 255), 0x00FFFFFFu);

    const struct {
        int type, bits;
        std::uint32_t offset, image;
    } cases[] = {{1, 24, 54, 16 * 3}, {2, 32, 54, 4 * 5 * 3}};
    for (const auto& c : cases) {
        ASSERT_EQ(WriteBmp(path("c.bmp").c_str(), 5, 3, c.type, data.data()), 0);
        const auto d = readBytes(path("c.bmp"));
        EXPECT_EQ(d.size(), c.offset + c.image);
        EXPECT_EQ(u32(d, 10), c.offset);
        EXPECT_EQ(u16(d, 28), c.bits);
        EXPECT_EQ(u32(d, 34), c.image);
    }
    // Type 3 is refused before a file appears on disk.
    EXPECT_EQ(WriteBmp(path("x.bmp").c_str(), 5, 3, 3, data.data()), BMP_UNKNOWN_TYPE);
    EXPECT_FALSE(exists(path("x.bmp")));
}

TEST_F(Export, ImageMagickReadsBmpAndTiffExports) {
    REQUIRE_TOOL("/usr/bin/identify");
    const int w = 5, h = 3;
    std::vector<std::uint8_t> grey(8 * h, 0), bgr(16 * h, 0), bgra(4 * w * h, 0);
    // Bottom-up: the first buffer row is the image's last. Pixel (0, 0) red.
    bgr[16 * (h - 1) + 2] = 255;
    // Offset 2 within a pixel is red, since the input order is blue, green, red. The 48-bit buffer
    // has no row padding, so its last row starts at 3 * w * (h - 1) samples.
    bgra[4 * w * (h - 1) + 2] = 255;
    std::vector<std::uint16_t> rgb48(std::size_t(3) * w * h, 0);
    rgb48[std::size_t(3) * w * (h - 1) + 2] = 65535;
    grey[3] = 200;
    ASSERT_EQ(WriteBmp(path("g.bmp").c_str(), w, h, 0, grey.data()), 0);
    ASSERT_EQ(WriteBmp(path("c.bmp").c_str(), w, h, 1, bgr.data()), 0);
    ASSERT_EQ(WriteBmp(path("a.bmp").c_str(), w, h, 2, bgra.data()), 0);
    ASSERT_EQ(WriteTif8(path("g.tif").c_str(), w, h, 0, grey.data()), 0);
    ASSERT_EQ(WriteTif24(path("c.tif").c_str(), w, h, 1, bgr.data()), 0);
    ASSERT_EQ(WriteTif48(path("c48.tif").c_str(), w, h, 1, rgb48.data()), 0);
    EXPECT_EQ(identify("g.bmp"), "BMP3 5 3 8 PseudoClass Gray");  // 256-entry grey palette
    EXPECT_EQ(identify("c.bmp"), "BMP3 5 3 8 DirectClass sRGB");
    // Only the start is compared, so identify may append further text to the class and colour
    // space.
    EXPECT_EQ(identify("a.bmp").rfind("BMP3 5 3 8 DirectClass sRGB", 0), 0u) << identify("a.bmp");
    EXPECT_EQ(identify("g.tif"), "TIFF 5 3 8 DirectClass Gray");
    EXPECT_EQ(identify("c.tif"), "TIFF 5 3 8 DirectClass sRGB");
    EXPECT_EQ(identify("c48.tif"), "TIFF 5 3 16 DirectClass sRGB");
    for (const char* f : {"c.bmp", "a.bmp", "c.tif", "c48.tif"}) {
        // Pixel (0,0) is the top left one. Red there shows at once that the rows were not left
        // upside down and that red and blue were not exchanged.
        const ToolResult r = run(std::string("/usr/bin/convert ") + q(f) + " -format '%[pixel:p{0,0}]' info:", false);
        EXPECT_EQ(r.out, "srgb(255,0,0)") << f;
    }
}

TEST_F(Export, TiffExportLayoutsAndPixels) {
    const int w = 5, h = 3;
    // 0xEE (238) marks the row padding. Real samples reach at most 24 in grey and 224 in bgr, so a
    // padding byte that slips into the output cannot pass for a pixel.
    std::vector<std::uint8_t> grey(8 * h, 0xEE), bgr(16 * h, 0xEE);
    std::vector<std::uint16_t> rgb48(std::size_t(3) * w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int row = h - 1 - y;  // bottom-up input
            grey[std::size_t(row) * 8 + x] = static_cast<std::uint8_t>(y * 10 + x);
            for (int c = 0; c < 3; ++c) {
                bgr[std::size_t(row) * 16 + 3 * x + c] = static_cast<std::uint8_t>(100 * c + y * 10 + x);
                rgb48[(std::size_t(row) * w + x) * 3 + c] = static_cast<std::uint16_t>(20000 * c + y * 100 + x);
            }
        }
    ASSERT_EQ(WriteTif8(path("g.tif").c_str(), w, h, 0, grey.data()), 0);
    ASSERT_EQ(WriteTif24(path("c.tif").c_str(), w, h, 1, bgr.data()), 0);
    ASSERT_EQ(WriteTif48(path("c48.tif").c_str(), w, h, 0, rgb48.data()), 0);

    const auto c = readBytes(path("c.tif"));
    // The header grows by 8 bytes per row: 310 + 8 * 3 = 334.
    const std::uint32_t header = 310 + 8 * h;
    EXPECT_EQ(TifExportHeaderSize(3), 334u);
    ASSERT_EQ(c.size(), header + 3u * w * h);
    EXPECT_EQ(u16(c, 16), 15);
    EXPECT_EQ(u32(c, 198), 0u);
    EXPECT_EQ(u16(c, 8), 8);
    EXPECT_EQ(u16(c, 12), 8);
    // The table at byte 224 holds a 4-byte file offset per row. Row 2 starts 30 bytes after row 0,
    // as the file drops the padding and stores 15 bytes per row.
    EXPECT_EQ(u32(c, 224), header);
    EXPECT_EQ(u32(c, 224 + 8), header + 30);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&c[240 + 8 * h]), 32),
              std::string("Velmora File-Program 3.17     ") + std::string(2, ' '));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&c[240 + 8 * h + 50]), 19), "Version: COLOR     ");
    // Top row first, red-green-blue.
    EXPECT_EQ(c[header], 200);
    EXPECT_EQ(c[header + 2], 0);
    const auto c48 = readBytes(path("c48.tif"));
    EXPECT_EQ(u16(c48, 8), 16);
    EXPECT_EQ(c48.size(), header + 6u * w * h);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&c48[240 + 8 * h + 25]), 5), std::string("     ", 5));

    // Placed after the byte checks so that those still run without tifffile; the skip leaves the
    // test at this point.
    if (!havePythonModule("tifffile")) GTEST_SKIP() << "python3 tifffile is not installed";
    EXPECT_EQ(tifffile("g.tif"), "uint8 (3, 5)\n");
    EXPECT_EQ(tifffile("c.tif"), "uint8 (3, 5, 3)\n");
    EXPECT_EQ(tifffile("c48.tif"), "uint16 (3, 5, 3)\n");
    const auto g = readBytes(path("g.tif.raw"));
    const auto rgb = readBytes(path("c.tif.raw"));
    const auto rgb16 = readBytes(path("c48.tif.raw"));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The dump is top-down and unpadded. For y = 1, x = 2 the red sample is 200 + 12 = 212
            // in 8 bits and 40000 + 102 = 40102 in 16 bits.
            const std::size_t i = std::size_t(y) * w + x;
            EXPECT_EQ(g[i], y * 10 + x);
            for (int ch = 0; ch < 3; ++ch) {
                // File channel ch (R, G, B) is input channel 2 - ch (B, G, R).
                EXPECT_EQ(rgb[i * 3 + ch], 100 * (2 - ch) + y * 10 + x);
                EXPECT_EQ(u16(rgb16, (i * 3 + ch) * 2), 20000 * (2 - ch) + y * 100 + x);
            }
        }
}

TEST_F(Export, AsciiLinesAndSeparators) {
    const std::vector<std::uint16_t> px = {7, 12345, 42};
    // Separator 2 is the semicolon. Values are zero-filled to four digits, and wider ones such as
    // 12345 print in full; the last value is followed by CR LF instead of a separator.
    ASSERT_EQ(WriteAscii(path("a.txt").c_str(), 3, 1, 2, 0, px.data()), 0);
    EXPECT_EQ(text("a.txt"), "0007;12345;0042\r\n");
    const char seps[] = {'\t', ' ', ';', ':', ',', '-', '/', '\\'};
    const std::vector<std::uint16_t> two = {1, 2, 3, 65535};
    for (int s = 0; s < 8; ++s) {
        ASSERT_EQ(WriteAscii(path("s.txt").c_str(), 2, 2, s, 0, two.data()), 0);
        EXPECT_EQ(text("s.txt"), std::string("0001") + seps[s] + "0002\r\n0003" + seps[s] + "65535\r\n");
    }
    const std::vector<std::uint16_t> upper = {160, 0xFFF0};
    // 0x1000C carries the upper-alignment mark in the high word and 12 bits in the low word, so
    // values are shifted right by 16 - 12 = 4: 160 prints as 0010 and 0xFFF0 as 4095.
    ASSERT_EQ(WriteAscii(path("u.txt").c_str(), 2, 1, 1, 0x1000C, upper.data()), 0);
    EXPECT_EQ(text("u.txt"), "0010 4095\r\n");
    // Low word alone (no upper-alignment mark): printed as they are.
    ASSERT_EQ(WriteAscii(path("n.txt").c_str(), 2, 1, 1, 0xC, upper.data()), 0);
    EXPECT_EQ(text("n.txt"), "0160 65520\r\n");

    // Separators run from 0 to 7; 8 is refused without creating a file.
    EXPECT_EQ(WriteAscii(path("x.txt").c_str(), 2, 1, 8, 0, upper.data()), FILE_ERROR);
    EXPECT_FALSE(exists(path("x.txt")));
}

TEST_F(Export, AsciiRowsWiderThanFiveThousandValues) {
    std::vector<std::uint16_t> px(6000 * 2, 65535);
    ASSERT_EQ(WriteAscii(path("w.txt").c_str(), 6000, 2, 0, 0, px.data()), 0);
    const std::string t = text("w.txt");
    // Each value takes five digits and a tab, less the tab after the last one, plus CR LF: 36001
    // bytes per row.
    EXPECT_EQ(t.size(), 2u * (6000 * 6 - 1 + 2));
    EXPECT_EQ(t.substr(t.size() - 8), "\t65535\r\n");
}

TEST_F(Export, FailedWritesLeaveNoFile) {
    // At 300 x 300 each export far exceeds 4000 bytes, so the limit strikes partway through. The
    // writers run in a child process, but the file would be visible here, and its absence also
    // gives the next writer a fresh start under the same name.
    std::vector<std::uint16_t> px(300 * 300, 1);
    std::vector<std::uint8_t> bytes(4 * 300 * 300, 1);
    const std::string f = path("full");
    EXPECT_EQ(withFileSizeLimit(4000, [&] { return WriteFits(f.c_str(), 300, 300, 0, px.data(), 1); }), FILE_ERROR);
    EXPECT_FALSE(exists(f));
    EXPECT_EQ(withFileSizeLimit(4000, [&] { return WriteBmp(f.c_str(), 300, 300, 1, bytes.data()); }), FILE_ERROR);
    EXPECT_FALSE(exists(f));
    EXPECT_EQ(withFileSizeLimit(4000, [&] { return WriteAscii(f.c_str(), 300, 300, 0, 0, px.data()); }), FILE_ERROR);
    EXPECT_FALSE(exists(f));
    EXPECT_EQ(withFileSizeLimit(4000, [&] { return WriteTif24(f.c_str(), 300, 300, 0, bytes.data()); }), FILE_ERROR);
    EXPECT_FALSE(exists(f));
    // The directory does not exist, so here opening the file fails rather than writing to it.
    EXPECT_EQ(WriteFits((dir_ + "/none/a.fits").c_str(), 2, 2, 0, px.data(), 0), FILE_ERROR);
    EXPECT_EQ(WriteTif48((dir_ + "/none/a.tif").c_str(), 2, 2, 0, px.data()), FILE_ERROR);
}

}  // namespace
