/*
 * Reads TIFF files from three sources into image records: files of the project's own writers,
 * variants made by external tools, and files assembled byte by byte in HandTiff. Most tests write
 * a file into the fixture's fresh folder, size a record with target() or OwnedImage, call ReadTif
 * and compare pixels and information block. The record's size must match the file before the read,
 * and its bit depth, alignment and colour flag steer how 8-bit and RGB samples are converted.
 * Refusal codes, file recognition and the byte helpers are checked as well.
 */
#include "formats/b16file.h"
#include "formats/tiffreader.h"
#include "formats/tiffwriter.h"

#include "../formats_test_util.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <memory>

using namespace fmt_test;

namespace {

class TifRead : public ::testing::Test {
protected:
    void SetUp() override {
        selectProgramTexts();
        dir_ = nyx::test::makeTempDir("tifr");
    }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    // Single quotes keep the path one word in the shell command; a quote inside the name would
    // break it.
    std::string q(const std::string& name) const { return "'" + path(name) + "'"; }
    std::string dir_;
};

}  // namespace

namespace {

// Makes a record of the file's own size, because ReadTif refuses a record whose width or height
// differs. The other arguments describe the camera that the samples are converted for. A failing
// ReadTifSize is reported but does not stop the caller.
std::unique_ptr<OwnedImage> target(const std::string& file, int bits = 16, std::uint8_t upper = 0, int color = 0) {
    int w = 0, h = 0, d = 0;
    EXPECT_EQ(ReadTifSize(file.c_str(), &w, &h, &d), 0) << file;
    auto t = std::make_unique<OwnedImage>(w, h);
    ImageInfo& i = t->rec.info;
    i.iBitDepth = bits;
    i.bAlignUpper = upper;
    i.iColor = color;
    return t;
}

// A little-endian TIFF put together by hand: bytes 8..255 free for a text,
// pixel data from 256, tag data behind it, the directory last.
struct HandTiff {
    struct Tag {
        std::uint16_t tag, type;
        std::uint32_t count;
        std::vector<std::uint8_t> data;
    };
    std::string text;
    std::vector<std::uint8_t> pixels;
    std::vector<Tag> tags;

    // The count is taken as given and not checked against the data length, so the caller has to
    // keep type, count and bytes in step.
    void add(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::vector<std::uint8_t> data) {
        tags.push_back({tag, type, count, std::move(data)});
    }
    void shortTag(std::uint16_t tag, std::uint16_t v) { add(tag, 3, 1, {std::uint8_t(v), std::uint8_t(v >> 8)}); }
    void longTag(std::uint16_t tag, std::uint32_t v) {
        add(tag, 4, 1, {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)});
    }
    // Appends in the order in which offsets become known: pixels, then large tag data, then the
    // directory that refers to them. Entries come out in the order they were added, without
    // sorting.
    std::vector<std::uint8_t> build() const {
        std::vector<std::uint8_t> b(256, 0);
        b[0] = b[1] = 'I';
        b[2] = 42;
        // At most 31 characters are copied, so byte 39 stays zero and ends the text.
        std::memcpy(&b[8], text.data(), std::min<std::size_t>(text.size(), 31));
        b.insert(b.end(), pixels.begin(), pixels.end());
        std::vector<std::uint32_t> where(tags.size());
        for (std::size_t i = 0; i < tags.size(); ++i) {
            // An entry has four bytes for its value. Longer data goes outside and its offset is
            // remembered; for short data where[i] stays 0 and is not used.
            if (tags[i].data.size() > 4) {
                where[i] = static_cast<std::uint32_t>(b.size());
                b.insert(b.end(), tags[i].data.begin(), tags[i].data.end());
            }
        }
        const auto ifd = static_cast<std::uint32_t>(b.size());
        std::memcpy(&b[4], &ifd, 4);
        // Two bytes for the entry count, 12 per entry and four zero bytes that say no further
        // directory follows. Six tags take 2 + 72 + 4 = 78 bytes.
        b.resize(b.size() + 2 + 12 * tags.size() + 4, 0);
        const auto n = static_cast<std::uint16_t>(tags.size());
        std::memcpy(&b[ifd], &n, 2);
        for (std::size_t i = 0; i < tags.size(); ++i) {
            // Taken after the last resize, since growing the vector could move its storage and
            // leave this pointer dangling.
            std::uint8_t* e = &b[ifd + 2 + 12 * i];
            std::memcpy(e, &tags[i].tag, 2);
            std::memcpy(e + 2, &tags[i].type, 2);
            std::memcpy(e + 4, &tags[i].count, 4);
            if (tags[i].data.size() > 4) std::memcpy(e + 8, &where[i], 4);
            else std::memcpy(e + 8, tags[i].data.data(), tags[i].data.size());
        }
        return b;
    }
};

// A 16-bit grey HandTiff of w x h with the given pixels and, optionally, a block.
HandTiff grey16(int w, int h, const std::vector<std::uint16_t>& px) {
    HandTiff t;
    t.pixels.resize(px.size() * 2);
    std::memcpy(t.pixels.data(), px.data(), t.pixels.size());
    t.longTag(256, static_cast<std::uint32_t>(w));
    t.longTag(257, static_cast<std::uint32_t>(h));
    t.shortTag(258, 16);
    t.shortTag(259, 1);
    // Must equal the 256 bytes that build() reserves in front of the pixels.
    t.longTag(273, 256);
    // This is tags[5], which the long-form test below overwrites by index, so the order of these
    // calls matters.
    t.longTag(279, static_cast<std::uint32_t>(px.size() * 2));
    return t;
}

// Puts `lead` zero bytes before the block and four behind it. With a lead of 4 the result is 904
// bytes long, the count the tests give for the byte form, which makes the block itself 896 bytes.
std::vector<std::uint8_t> blockBytes(const ImageInfo& info, std::size_t lead) {
    std::vector<std::uint8_t> v(lead + sizeof(ImageInfo) + 4, 0);
    std::memcpy(&v[lead], &info, sizeof info);
    return v;
}

ImageInfo storedBlock(int w, int h, int bits, std::uint8_t upper) {
    ImageInfo i;
    // Clears padding as well, so the bytes copied into a file are fully defined.
    std::memset(&i, 0, sizeof i);
    i.iVersion = 308;
    i.iWidth = w;
    i.iHeight = h;
    i.iBitDepth = bits;
    i.bAlignUpper = upper;
    i.iColorTemp = 5000;
    i.iGammaLut = 100;
    // A recognisable number: finding it in a record after a read proves that the block came from
    // the file and not from the caller.
    i.iImageNumber = 4711;
    i.dColorMatrix[0] = i.dColorMatrix[4] = i.dColorMatrix[8] = 1;
    return i;
}

TEST_F(TifRead, OwnFileReadsBackWithItsBlock) {
    const struct {
        int w, h;
    } shapes[] = {{7, 5}, {1, 10000}, {10000, 1}};
    // Besides a small image, the two extremes: 10000 strips of one pixel each, and a single strip
    // of 10000 pixels.
    for (const auto& s : shapes) {
        OwnedImage img(s.w, s.h);
        img.fillPattern();
        img.rec.info.iImageNumber = 12;
        img.rec.info.bDoubleImage = 1;
        img.rec.info.iColorTemp = 5000;
        img.rec.info.iGammaLut = 100;
        img.rec.info.dColorMatrix[0] = img.rec.info.dColorMatrix[4] = img.rec.info.dColorMatrix[8] = 1;
        ASSERT_EQ(WriteTif16(path("o.tif").c_str(), &img.rec, 0), 0);
        int w = 0, h = 0, d = 0;
        ASSERT_EQ(ReadTifSize(path("o.tif").c_str(), &w, &h, &d), 0);
        EXPECT_EQ(w, s.w);
        EXPECT_EQ(h, s.h);
        EXPECT_EQ(d, 1);
        // The fresh record carries none of the values set above, so the comparison of the whole
        // block below holds only if ReadTif took it from the file.
        auto t = target(path("o.tif"));
        ASSERT_EQ(ReadTif(path("o.tif").c_str(), &t->rec, 1), 0);
        EXPECT_EQ(t->pixels, img.pixels);
        EXPECT_EQ(0, std::memcmp(&t->rec.info, &img.rec.info, sizeof(ImageInfo)));
    }
}

TEST_F(TifRead, TiffcpVariantsReadToTheSamePixels) {
    REQUIRE_TOOL("/usr/bin/tiffcp");
    OwnedImage img(37, 23);
    img.fillPattern(7);  // full 16-bit values: predictor sums carry between bytes
    ASSERT_EQ(WriteTif16(path("src.tif").c_str(), &img.rec, 0), 0);
    const char* options[] = {"-c lzw", "-c lzw:2", "-c packbits", "-B", "-B -c lzw:2", "-c lzw:2 -r 4", "-r 5"};
    for (const char* opt : options) {
        const ToolResult r = run(std::string("/usr/bin/tiffcp ") + opt + " " + q("src.tif") + " " + q("cp.tif"));
        ASSERT_EQ(r.status, 0) << opt << r.out;
        // The -B option makes tiffcp write big-endian, which IsTifFile reports as 3; little-endian
        // gives 1.
        EXPECT_EQ(IsTifFile(path("cp.tif").c_str()), std::string(opt).find("-B") != std::string::npos ? 3 : 1);
        auto t = target(path("cp.tif"));
        ASSERT_EQ(ReadTif(path("cp.tif").c_str(), &t->rec, 1), 0) << opt;
        EXPECT_EQ(t->pixels, img.pixels) << opt;
    }
}

TEST_F(TifRead, EightBitAndRgbFilesFromTiffcp) {
    REQUIRE_TOOL("/usr/bin/tiffcp");
    // Five grey pixels are padded to a row of 8 bytes, and five colour pixels, 15 bytes, to 16.
    const int w = 5, h = 3;
    // Bottom-up padded rows as the display bitmaps hold them.
    std::vector<std::uint8_t> grey(8 * h), bgr(16 * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The top image row goes to the end of the buffer: with h = 3, row 0 starts at byte 16
            // and row 2 at byte 0.
            grey[(h - 1 - y) * 8 + x] = static_cast<std::uint8_t>(10 * y + x + 1);
            std::uint8_t* p = &bgr[(h - 1 - y) * 16 + 3 * x];
            p[0] = static_cast<std::uint8_t>(200 + x);  // blue
            p[1] = static_cast<std::uint8_t>(50 * y);   // green
            p[2] = static_cast<std::uint8_t>(30 + x);   // red
        }
    ASSERT_EQ(WriteTif8(path("g8.tif").c_str(), w, h, 0, grey.data()), 0);
    ASSERT_EQ(WriteTif24(path("c24.tif").c_str(), w, h, 1, bgr.data()), 0);
    for (const char* opt : {"-c none", "-c lzw:2", "-c packbits", "-B -c lzw"}) {
        ASSERT_EQ(run(std::string("/usr/bin/tiffcp ") + opt + " " + q("g8.tif") + " " + q("g.tif")).status, 0);
        ASSERT_EQ(run(std::string("/usr/bin/tiffcp ") + opt + " " + q("c24.tif") + " " + q("c.tif")).status, 0);
        // 8-bit grey for an upper-aligned 12-bit camera: shifted left by 4.
        auto g = target(path("g.tif"), 12, 1);
        ASSERT_EQ(ReadTif(path("g.tif").c_str(), &g->rec, 1), 0) << opt;
        // The same file for a lower-aligned camera, where the 8-bit values must arrive unshifted.
        auto lower = target(path("g.tif"), 12, 0);
        ASSERT_EQ(ReadTif(path("g.tif").c_str(), &lower->rec, 1), 0) << opt;
        // RGB for a black-and-white camera: weighted grey; for a colour
        // camera: an RG/GB mosaic with an offset of 100.
        auto bw = target(path("c.tif"));
        ASSERT_EQ(ReadTif(path("c.tif").c_str(), &bw->rec, 1), 0) << opt;
        auto col = target(path("c.tif"), 14, 1, 1);
        ASSERT_EQ(ReadTif(path("c.tif").c_str(), &col->rec, 1), 0) << opt;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::size_t i = std::size_t(y) * w + x;
                const int v = 10 * y + x + 1, r = 30 + x, gr = 50 * y, b = 200 + x;
                // Twelve bits in a 16-bit word leave four free at the bottom, so the first pixel,
                // 1, is expected as 16.
                EXPECT_EQ(g->pixels[i], v << 4) << opt;
                EXPECT_EQ(lower->pixels[i], v) << opt;
                // Integer division cuts the fraction: at x = 0, y = 1 the sum is 900 + 2950 + 2200
                // = 6050, giving 60.
                EXPECT_EQ(bw->pixels[i], (30 * r + 59 * gr + 11 * b) / 100) << opt;
                // Each mosaic pixel keeps one colour: red and green alternate on even rows, green
                // and blue on odd ones.
                const int c = (y % 2 == 0) ? (x % 2 == 0 ? r : gr) : (x % 2 == 0 ? gr : b);
                // The offset is added before the shift of 16 - 14 = 2 bits, so red 30 at the
                // origin becomes (30 + 100) << 2 = 520.
                EXPECT_EQ(col->pixels[i], (c + 100) << 2) << opt << " " << x << "," << y;
            }
    }
}

TEST_F(TifRead, RgbaFileSkipsTheFourthByte) {
    REQUIRE_TOOL("/usr/bin/convert");
    std::vector<std::uint8_t> bgr(16 * 2);
    // The largest value is 31 * 7 = 217, so the cast to a byte loses nothing.
    for (int i = 0; i < 32; ++i) bgr[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 7);
    ASSERT_EQ(WriteTif24(path("rgb.tif").c_str(), 5, 2, 0, bgr.data()), 0);
    const ToolResult r = run("/usr/bin/convert " + q("rgb.tif") + " -alpha set -define tiff:alpha=associated " +
                             q("rgba.tif"));
    ASSERT_EQ(r.status, 0) << r.out;
    auto a = target(path("rgb.tif"));
    ASSERT_EQ(ReadTif(path("rgb.tif").c_str(), &a->rec, 1), 0);
    auto b = target(path("rgba.tif"));
    ASSERT_EQ(ReadTif(path("rgba.tif").c_str(), &b->rec, 1), 0);
    // Both files hold the same colours, so equal pixels mean that the fourth byte was stepped
    // over; counted as a sample, it would displace each pixel after the first.
    EXPECT_EQ(a->pixels, b->pixels);
}

TEST_F(TifRead, UnsupportedLayoutsAreRefusedWithTheirCodes) {
    OwnedImage img(4, 3);
    img.fillPattern();
    ASSERT_EQ(WriteTif16(path("ok.tif").c_str(), &img.rec, 0), 0);
    const auto good = readBytes(path("ok.tif"));
    // Changes the value of one directory entry in a good file. The directory starts at byte 16
    // with a two-byte count, entries follow from 18, and the value sits 8 bytes into an entry:
    // entry 4 is patched at 18 + 48 + 8 = 74. The indexes depend on the order in which WriteTif16
    // writes its entries.
    auto patch = [&](int entry, std::uint16_t value) {
        auto b = good;
        std::memcpy(&b[18 + 12 * entry + 8], &value, 2);
        return b;
    };
    // The type field lies 2 bytes into the entry; value and count stay as they were.
    auto patchType = [&](int entry, std::uint16_t type) {
        auto b = good;
        std::memcpy(&b[18 + 12 * entry + 2], &type, 2);
        return b;
    };
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::int32_t expect;
    } cases[] = {
        {"compression 7", patch(4, 7), FILE_UNSUPPORTED},
        {"BitsPerSample 4", patch(3, 4), FILE_ERROR},
        {"BitsPerSample 32", patch(3, 32), FILE_ERROR},
        {"photometric 3", patch(5, 3), FILE_UNSUPPORTED},
        {"planar 2", patch(12, 2), FILE_UNSUPPORTED},
        {"samples 2", patch(7, 2), FILE_UNSUPPORTED},
        {"samples 3 for grey", patch(7, 3), FILE_UNSUPPORTED},
        {"information tag as ASCII", patchType(15, 2), FILE_ERROR},
    };
    for (const auto& c : cases) {
        writeBytes(path("bad.tif"), c.bytes);
        OwnedImage t(4, 3);
        t.rec.info.iImageNumber = 3;
        // A refused file must leave the caller's record as it was, so the block is compared with
        // this copy and the pixels with their initial zeros.
        const ImageInfo before = t.rec.info;
        EXPECT_EQ(ReadTif(path("bad.tif").c_str(), &t.rec, 1), c.expect) << c.what;
        EXPECT_EQ(0, std::memcmp(&before, &t.rec.info, sizeof before)) << c.what;
        EXPECT_EQ(t.pixels, std::vector<std::uint16_t>(12, 0)) << c.what;
    }
    // Deflate from a real tool, and a 32-bit sample file.
    if (haveTool("/usr/bin/tiffcp")) {
        ASSERT_EQ(run("/usr/bin/tiffcp -c zip " + q("ok.tif") + " " + q("zip.tif")).status, 0);
        OwnedImage t(4, 3);
        EXPECT_EQ(ReadTif(path("zip.tif").c_str(), &t.rec, 1), FILE_UNSUPPORTED);
    }
    // A file of another size than the record is not read into it.
    OwnedImage other(3, 4);
    // 3 x 4 and 4 x 3 both hold 12 pixels, so comparing only the pixel count would let this file
    // through.
    EXPECT_EQ(ReadTif(path("ok.tif").c_str(), &other.rec, 1), FILE_ERROR);
    EXPECT_EQ(other.pixels, std::vector<std::uint16_t>(12, 0));
}

TEST_F(TifRead, RecognisesTiffFilesAndOldProgramVersions) {
    OwnedImage img(2, 2);
    ASSERT_EQ(WriteTif16(path("a.tif").c_str(), &img.rec, 0), 0);
    ASSERT_EQ(WriteB16(path("a.b16").c_str(), &img.rec), 0);
    EXPECT_EQ(IsTifFile(path("a.tif").c_str()), 1);
    EXPECT_EQ(IsTifFile(path("a.b16").c_str()), 0);
    EXPECT_EQ(IsTifFile(path("none.tif").c_str()), 0);
    EXPECT_EQ(IsTifFile(static_cast<const char*>(nullptr)), 0);
    // Only the eight header bytes, with the directory offset pointing at the end of the file. That
    // is enough for IsTifFile, but ReadTifSize finds no directory and fails.
    writeBytes(path("mm.tif"), {'M', 'M', 0, '*', 0, 0, 0, 8});
    EXPECT_EQ(IsTifFile(path("mm.tif").c_str()), 3);
    // Starting from 7 shows that a failing ReadTifSize sets both sizes to 0 and does not merely
    // leave them alone.
    int w = 7, h = 7;
    EXPECT_EQ(ReadTifSize(path("mm.tif").c_str(), &w, &h, nullptr), FILE_ERROR);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(ReadTifSize(path("a.b16").c_str(), &w, &h, nullptr), FILE_ERROR);

    // An open file keeps its position.
    const int fd = ::open(path("a.tif").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // Position 5 is neither the start nor the end of the header, so a rewind inside IsTifFile
    // would be noticed.
    ASSERT_EQ(::lseek(fd, 5, SEEK_SET), 5);
    EXPECT_EQ(IsTifFile(fd), 1);
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 5);
    ::close(fd);

    const struct {
        const char* text;
        bool old;
    } cases[] = {{"Velmora File-Program 2.15", true},  {"Velmora File-Program 2.00", true},
                 {"Velmora File-Program 2.20", false}, {"Velmora File-Program 3.17", false},
                 {"Other Program 2.15", false}};
    for (const auto& c : cases) {
        HandTiff t = grey16(1, 1, {0});
        t.text = c.text;
        writeBytes(path("old.tif"), t.build());
        EXPECT_EQ(IsTifFile(path("old.tif").c_str()), 1);
        // The flag is a by-product of the IsTifFile call just above, so it describes the file
        // tested last. Both parts of the text count: 2.15 is old only under the Velmora name, and
        // 2.20 is already new.
        EXPECT_EQ(g_bTifOldFile.load(), c.old) << c.text;
    }
}

TEST_F(TifRead, OldFilesMarkedUpperAreCheckedForLowerValues) {
    // Old program versions stored lower-aligned values with an upper mark;
    // the first value with low bits set reveals it.
    const struct {
        std::vector<std::uint16_t> px;
        std::uint8_t upperAfter;
        std::vector<std::uint16_t> expect;
    } cases[] = {{{0x0010, 0x0123}, 0, {0x0010, 0x0123}}, {{0x0010, 0x1230}, 1, {0x0001, 0x0123}}};
    // In the first case 0x0123 has its low four bits in use, so the mark is cleared and the values
    // stay. In the second the low bits are zero throughout, so the mark holds and 0x1230 is
    // shifted down to 0x0123.
    for (const auto& c : cases) {
        HandTiff t = grey16(2, 1, c.px);
        t.text = "Velmora File-Program 2.10";
        t.add(50495, 1, 904, blockBytes(storedBlock(2, 1, 12, 1), 4));
        writeBytes(path("old.tif"), t.build());
        OwnedImage img(2, 1);
        // The last argument is 0, so values that really are upper-aligned get shifted down; with 1
        // they would be kept.
        ASSERT_EQ(ReadTif(path("old.tif").c_str(), &img.rec, 0), 0);
        EXPECT_EQ(img.rec.info.bAlignUpper, c.upperAfter);
        EXPECT_EQ(img.pixels, c.expect);
        EXPECT_EQ(img.rec.info.iImageNumber, 4711);
    }
}

TEST_F(TifRead, InformationTagInShortAndLongForm) {
    {
        HandTiff t = grey16(2, 1, {5, 6});
        std::vector<std::uint8_t> data = blockBytes(storedBlock(2, 1, 16, 0), 2);
        // A lead of 2 gives 902 bytes; cutting to 898 drops only trailing zeros and leaves the
        // lead and the whole block. That is 449 two-byte units, the count used below.
        data.resize(898);
        t.add(50495, 3, 449, data);
        writeBytes(path("s.tif"), t.build());
        OwnedImage img(2, 1);
        ASSERT_EQ(ReadTif(path("s.tif").c_str(), &img.rec, 1), 0);
        EXPECT_EQ(img.rec.info.iImageNumber, 4711);
        EXPECT_EQ(img.pixels, (std::vector<std::uint16_t>{5, 6}));
    }
    {
        // The long form came with a wrong first strip byte count, which the
        // reader replaces by the image size.
        HandTiff t = grey16(2, 1, {5, 6});
        t.tags[5].data = {1, 0, 0, 0};
        // 226 four-byte units are the same 904 bytes as in the byte form.
        t.add(50495, 4, 226, blockBytes(storedBlock(2, 1, 16, 0), 4));
        writeBytes(path("l.tif"), t.build());
        OwnedImage img(2, 1);
        ASSERT_EQ(ReadTif(path("l.tif").c_str(), &img.rec, 1), 0);
        EXPECT_EQ(img.rec.info.iImageNumber, 4711);
        EXPECT_EQ(img.pixels, (std::vector<std::uint16_t>{5, 6}));
    }
    {
        // A stored block older than 200 is ignored; the caller's stays.
        HandTiff t = grey16(2, 1, {5, 6});
        ImageInfo old = storedBlock(2, 1, 16, 0);
        old.iVersion = 100;
        t.add(50495, 1, 904, blockBytes(old, 4));
        writeBytes(path("v.tif"), t.build());
        OwnedImage img(2, 1);
        // Differs from the 4711 in the file's block, so the final check tells which of the two
        // blocks survived.
        img.rec.info.iImageNumber = 8;
        ASSERT_EQ(ReadTif(path("v.tif").c_str(), &img.rec, 1), 0);
        EXPECT_EQ(img.rec.info.iImageNumber, 8);
    }
}

TEST_F(TifRead, UpperAlignedSixteenBitIsShiftedDownUnlessKept) {
    OwnedImage img(2, 1);
    img.pixels = {0xFFF0, 0x0120};
    // Assigning to the vector may move its storage, so the record is pointed at it again.
    img.rec.pixels = img.pixels.data();
    img.rec.info.iBitDepth = 12;
    img.rec.info.bAlignUpper = 1;
    ASSERT_EQ(WriteTif16(path("u.tif").c_str(), &img.rec, 1), 0);
    OwnedImage keep(2, 1), lower(2, 1);
    ASSERT_EQ(ReadTif(path("u.tif").c_str(), &keep.rec, 1), 0);
    // Reading with 0 drops the four unused bits: 0xFFF0 becomes 0x0FFF and 0x0120 becomes 0x0012.
    ASSERT_EQ(ReadTif(path("u.tif").c_str(), &lower.rec, 0), 0);
    EXPECT_EQ(keep.pixels, (std::vector<std::uint16_t>{0xFFF0, 0x0120}));
    EXPECT_EQ(lower.pixels, (std::vector<std::uint16_t>{0x0FFF, 0x0012}));
    // The mark comes from the stored block and is not changed by the shift, so here it describes
    // the file rather than the pixels in memory.
    EXPECT_EQ(lower.rec.info.bAlignUpper, 1);
}

TEST(TifHelpers, UnpackBitsAndReverseBytes) {
    // A control byte n up to 127 copies n + 1 bytes, one above 128 repeats the next byte 257 - n
    // times, and 128 does nothing. So 2 gives "abc", 0xFE gives "xxx", 0 gives "z" and 0xFD gives
    // "qqqq", 11 bytes in total.
    const std::vector<std::uint8_t> packed = {2, 'a', 'b', 'c', 0xFE, 'x', 0x80, 0, 'z', 0xFD, 'q'};
    std::vector<std::uint8_t> out(20, 0);
    EXPECT_EQ(UnpackBits(packed.data(), packed.size(), out.data(), out.size()), 11u);
    EXPECT_EQ(std::string(out.begin(), out.begin() + 11), "abcxxxzqqqq");
    // The output never grows past its end, nor the input past its own.
    EXPECT_EQ(UnpackBits(packed.data(), packed.size(), out.data(), 4), 4u);
    // The control byte announces six bytes but only two follow; those two are copied and counted.
    const std::vector<std::uint8_t> cut = {5, 'a', 'b'};
    EXPECT_EQ(UnpackBits(cut.data(), cut.size(), out.data(), out.size()), 2u);
    const std::uint8_t be[4] = {1, 2, 3, 4};
    std::uint8_t r[4];
    ReverseBytes(be, r, 4);
    EXPECT_EQ(r[0], 4);
    EXPECT_EQ(r[3], 1);
}

}  // namespace
