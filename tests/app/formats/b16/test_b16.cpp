/*
 * Checks the B16 image format by writing images with WriteB16, reading them back with ReadB16 and
 * ReadB16Size, and comparing raw bytes, pixels and the ImageInfo block. Headers the writer does
 * not produce come from oldFile, and damaged files from patching or cutting the bytes of a valid
 * one. The tests rely on one layout: 32-bit fields from offset 4, the double mark at 68, the
 * ImageInfo block at 128 and the pixels right behind the header, which is 1024 bytes in written
 * files. The last two tests cover FileSource and the pixel helpers without a B16 file.
 */
#include "formats/b16file.h"
#include "formats/fileio.h"

#include "../formats_test_util.h"
#include "services/registryvalues.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace fmt_test;

namespace {

class B16 : public ::testing::Test {
protected:
    void SetUp() override {
        selectProgramTexts();
        dir_ = nyx::test::makeTempDir("b16");
    }
    std::string path(const char* name) const { return dir_ + "/" + name; }
    std::string dir_;
};

// A header the way older program versions wrote it: header size h, the
// extended mark when asked, pixels behind it.
std::vector<std::uint8_t> oldFile(std::int32_t headerSize, bool extended, bool isDouble,
                                  const std::vector<std::uint16_t>& pixels, int w, int h) {
    // At least 512 header bytes are reserved, so the field writes below stay inside the buffer
    // even for a 64-byte header; the real length is set at the end.
    std::vector<std::uint8_t> b(std::max<std::size_t>(headerSize, 512) + pixels.size() * 2, 0);
    std::memcpy(b.data(), "NYX-", 4);
    auto put = [&b](std::size_t o, std::int32_t v) { std::memcpy(&b[o], &v, 4); };
    // This is the size without padding: 128 + 6 pixels * 2 = 140, although the file itself is
    // filled up to 512 bytes.
    put(4, headerSize + static_cast<std::int32_t>(pixels.size() * 2));
    put(8, headerSize);
    put(12, w);
    put(16, h);
    if (extended) put(20, -1);
    put(24, 1);  // colour
    // Ten range values, 100 to 109, fill offsets 28 to 67, so a reader's result shows which slot
    // it came from.
    for (int k = 0; k < 10; ++k) put(28 + 4 * k, 100 + k);
    if (isDouble) put(68, B16_DOUBLE_MARK);
    // The pixels go in last because a 64-byte header ends before the last range slot and the
    // double mark; there they must overwrite what was put at 64.
    std::memcpy(&b[headerSize], pixels.data(), pixels.size() * 2);
    // A file below 512 bytes is refused by the reader, so small ones are padded with zeros: 64 +
    // 12 = 76 becomes 512.
    b.resize(headerSize + pixels.size() * 2 < 512 ? 512 : headerSize + pixels.size() * 2);
    return b;
}

TEST_F(B16, SmallSingleImageIsByteExact) {
    OwnedImage img(3, 2);
    img.pixels = {1, 2, 3, 0x1234, 0xFFFF, 0};
    // Assigning to the vector may move its storage, so the record's pointer is set again.
    img.rec.pixels = img.pixels.data();
    img.rec.info.iColor = 1;
    img.rec.info.iVersion = 200;
    img.rec.info.stRangesA.iBWMin = 10;
    img.rec.info.stRangesA.iBWMax = 4000;
    // B starts out different from A, so the comparison after the write proves that a single image
    // gets A's ranges copied over B.
    img.rec.info.stRangesB.iBWMax = 77;
    ASSERT_EQ(WriteB16(path("s.b16").c_str(), &img.rec), 0);

    const auto b = readBytes(path("s.b16"));
    // 1024 header bytes plus 6 pixels of 2 bytes each.
    ASSERT_EQ(b.size(), 1036u);
    EXPECT_EQ(0, std::memcmp(b.data(), "NYX-", 4));
    EXPECT_EQ(i32(b, 4), 1036);
    EXPECT_EQ(i32(b, 8), 1024);
    EXPECT_EQ(i32(b, 12), 3);
    EXPECT_EQ(i32(b, 16), 2);
    EXPECT_EQ(i32(b, 20), -1);
    EXPECT_EQ(i32(b, 24), 1);
    EXPECT_EQ(i32(b, 28), 10);
    EXPECT_EQ(i32(b, 32), 4000);
    EXPECT_EQ(i32(b, 68), 0);
    for (std::size_t o = 72; o < 128; ++o) ASSERT_EQ(b[o], 0) << o;
    // The record and the stored block both carry version 308 and ranges B = A.
    EXPECT_EQ(img.rec.info.iVersion, 308);
    EXPECT_EQ(0, std::memcmp(&img.rec.info.stRangesB, &img.rec.info.stRangesA, sizeof(DisplayRanges)));
    EXPECT_EQ(0, std::memcmp(&b[128], &img.rec.info, sizeof(ImageInfo)));
    // The fourth pixel has index 3 and so lies 6 bytes into the pixel data.
    EXPECT_EQ(u16(b, 1024 + 6), 0x1234);
    EXPECT_EQ(u16(b, 1024 + 8), 0xFFFF);
}

TEST_F(B16, DoubleImageKeepsItsSecondRanges) {
    OwnedImage img(2, 4);
    img.rec.info.bDoubleImage = 1;
    img.rec.info.stRangesA.iBWMax = 1;
    // A and B differ, so a write that copied A over B, as it does for a single image, would leave
    // 1 here instead of 2.
    img.rec.info.stRangesB.iBWMax = 2;
    ASSERT_EQ(WriteB16(path("d.b16").c_str(), &img.rec), 0);
    const auto b = readBytes(path("d.b16"));
    EXPECT_EQ(b[68], 'D');
    EXPECT_EQ(b[69], 'S');
    EXPECT_EQ(b[70], 0);
    EXPECT_EQ(b[71], 0);
    EXPECT_EQ(img.rec.info.stRangesB.iBWMax, 2);
    int w = 0, h = 0, dbl = 0;
    ASSERT_EQ(ReadB16Size(path("d.b16").c_str(), &w, &h, &dbl), 0);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 4);
    EXPECT_EQ(dbl, 1);
}

TEST_F(B16, WrittenFileReadsBackUnchanged) {
    // Upper alignment or 16 bits: every value comes back as written. The two
    // extreme shapes check that nothing is sized by a fixed header buffer.
    const struct {
        int w, h, bits;
        std::uint8_t upper;
    } cases[] = {{7, 5, 16, 0}, {7, 5, 12, 1}, {1, 10000, 16, 0}, {10000, 1, 14, 1}};
    for (const auto& c : cases) {
        OwnedImage img(c.w, c.h);
        img.fillPattern(static_cast<std::uint32_t>(c.w * 31 + c.h));
        img.rec.info.iBitDepth = c.bits;
        img.rec.info.bAlignUpper = c.upper;
        img.rec.info.iColorTemp = 5000;
        img.rec.info.iGammaLut = 100;
        img.rec.info.dColorMatrix[0] = img.rec.info.dColorMatrix[4] = img.rec.info.dColorMatrix[8] = 1;
        std::strcpy(img.rec.info.szText, "round trip");
        ASSERT_EQ(WriteB16(path("r.b16").c_str(), &img.rec), 0);

        OwnedImage back(c.w, c.h);
        ASSERT_EQ(ReadB16(path("r.b16").c_str(), &back.rec), 0);
        EXPECT_EQ(back.pixels, img.pixels) << c.w << "x" << c.h;
        // The reference is the record as it stands after the write, since WriteB16 changes the
        // caller's block too, raising iVersion to 308.
        EXPECT_EQ(0, std::memcmp(&back.rec.info, &img.rec.info, sizeof(ImageInfo))) << c.w << "x" << c.h;
    }
}

TEST_F(B16, LowerAlignedValuesAbove4095AreClipped) {
    OwnedImage img(2, 1);
    img.pixels = {5000, 4095};
    img.rec.pixels = img.pixels.data();
    // The limit is 4095 even though 14 bits could hold 16383. The round trip shows the clipped
    // result but not whether the write or the read did it.
    img.rec.info.iBitDepth = 14;
    img.rec.info.bAlignUpper = 0;
    ASSERT_EQ(WriteB16(path("c.b16").c_str(), &img.rec), 0);
    OwnedImage back(2, 1);
    ASSERT_EQ(ReadB16(path("c.b16").c_str(), &back.rec), 0);
    EXPECT_EQ(back.pixels[0], 4095);
    EXPECT_EQ(back.pixels[1], 4095);
}

TEST_F(B16, OldHeadersAreReadAndUpgraded) {
    const std::vector<std::uint16_t> px = {1, 2, 3, 4000, 5, 6};
    {
        // 128 bytes with the extended mark: ranges and colour from the header.
        writeBytes(path("o128.b16"), oldFile(128, true, true, px, 3, 2));
        OwnedImage img(3, 2);
        img.rec.info.iImageNumber = 99;
        ASSERT_EQ(ReadB16(path("o128.b16").c_str(), &img.rec), 0);
        const ImageInfo& i = img.rec.info;
        EXPECT_EQ(i.iVersion, 308);
        // The old header has no bit depth. The result is 14 here and 12 in the next block, where
        // the registry value is set.
        EXPECT_EQ(i.iBitDepth, 14);
        EXPECT_EQ(i.iColor, 1);
        EXPECT_EQ(i.bDoubleImage, 1);
        EXPECT_EQ(i.iImageNumber, 0);  // the block was cleared
        EXPECT_EQ(double(i.dGamma[2]), 1.0);
        EXPECT_EQ(i.stRangesA.iBWMin, 100);
        EXPECT_EQ(i.stRangesA.iColReserved, 109);
        // The header holds one set of ranges, so both sets get it, even though this image is
        // marked as double.
        EXPECT_EQ(0, std::memcmp(&i.stRangesA, &i.stRangesB, sizeof(DisplayRanges)));
        EXPECT_EQ(img.pixels, px);
    }
    {
        // The registry's bit depth applies to blocks without one.
        SetRegistryDword("NoRebuildBitRes", 12);
        writeBytes(path("o128b.b16"), oldFile(128, true, false, px, 3, 2));
        OwnedImage img(3, 2);
        ASSERT_EQ(ReadB16(path("o128b.b16").c_str(), &img.rec), 0);
        EXPECT_EQ(img.rec.info.iBitDepth, 12);
        // The registry value outlives this block, so it is set to 0 before the next files are
        // read.
        SetRegistryDword("NoRebuildBitRes", 0);
    }
    {
        // Shorter than 128 bytes: only the double mark is taken; the caller's
        // block stays otherwise.
        writeBytes(path("o64.b16"), oldFile(64, false, false, px, 3, 2));
        OwnedImage img(3, 2);
        img.rec.info.iImageNumber = 99;
        img.rec.info.bDoubleImage = 1;
        ASSERT_EQ(ReadB16(path("o64.b16").c_str(), &img.rec), 0);
        EXPECT_EQ(img.rec.info.iImageNumber, 99);
        // The caller's 1 is replaced: in this file offset 68 holds the pixels 3 and 4000, not the
        // mark.
        EXPECT_EQ(img.rec.info.bDoubleImage, 0);
        EXPECT_EQ(img.rec.info.iVersion, 308);
        EXPECT_EQ(img.pixels, px);
    }
    {
        // 300 bytes: the part of the block inside the header is kept, the
        // pixels behind it are not taken for information.
        auto b = oldFile(300, true, false, px, 3, 2);
        ImageInfo stored;
        std::memset(&stored, 0xEE, sizeof stored);
        stored.iVersion = 200;
        // Only 300 - 128 = 172 bytes of the block fit into the header. iImageNumber is among them,
        // which is why its 0xEE bytes survive the read.
        std::memcpy(&b[128], &stored, 300 - 128);
        writeBytes(path("o300.b16"), b);
        OwnedImage img(3, 2);
        ASSERT_EQ(ReadB16(path("o300.b16").c_str(), &img.rec), 0);
        const ImageInfo& i = img.rec.info;
        EXPECT_EQ(i.iVersion, 308);
        EXPECT_EQ(i.iImageNumber, static_cast<std::int32_t>(0xEEEEEEEE));
        EXPECT_EQ(double(i.dGamma[0]), 1.0);  // version 200 lacks gammas
        // The stored iWidth consists of 0xEE bytes, so the 3 cannot have come from the block.
        EXPECT_EQ(i.iWidth, 3);
        EXPECT_EQ(img.pixels, px);
    }
}

TEST_F(B16, BadFilesAreRefusedAndLeaveTheRecordAlone) {
    OwnedImage good(3, 2);
    good.fillPattern();
    ASSERT_EQ(WriteB16(path("g.b16").c_str(), &good.rec), 0);
    const auto valid = readBytes(path("g.b16"));

    // Each call patches a fresh copy of the valid file, so a case carries one fault and its result
    // can be tied to that fault.
    auto patched = [&](std::size_t off, std::int32_t v) {
        auto b = valid;
        std::memcpy(&b[off], &v, 4);
        return b;
    };
    auto magic = valid;
    magic[0] = 'X';
    // The valid file has 1036 bytes for 3 x 2 pixels. A file size of 1024 + 14 claims seven pixels
    // where six fit, the one case with its own error code. A height of 0x40000000 times width 3 is
    // 3221225472, beyond a signed 32-bit value.
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::int32_t expect;
    } cases[] = {
        {"wrong magic", magic, FILE_ERROR},
        {"shorter than 512", std::vector<std::uint8_t>(valid.begin(), valid.begin() + 500), FILE_ERROR},
        {"declares 1024, has 700", std::vector<std::uint8_t>(valid.begin(), valid.begin() + 700), FILE_ERROR},
        {"more pixel data than the image", patched(4, 1024 + 14), FILE_TOO_MUCH_DATA},
        {"negative header size", patched(8, -4), FILE_ERROR},
        {"header size beyond 1024", patched(8, 0x7FFFFFF0), FILE_ERROR},
        {"file size below header", patched(4, 10), FILE_ERROR},
        {"other width than the record", patched(12, 4), FILE_ERROR},
        {"width times height overflows", patched(16, 0x40000000), FILE_ERROR},
        {"zero height", patched(16, 0), FILE_ERROR},
    };
    for (const auto& c : cases) {
        writeBytes(path("bad.b16"), c.bytes);
        OwnedImage img(3, 2);
        // Recognisable pixels and an image number are set first, so a reader that touched the
        // record before refusing the file would be noticed.
        img.pixels.assign(6, 0xABCD);
        img.rec.info.iImageNumber = 5;
        const ImageInfo before = img.rec.info;
        EXPECT_EQ(ReadB16(path("bad.b16").c_str(), &img.rec), c.expect) << c.what;
        EXPECT_EQ(0, std::memcmp(&before, &img.rec.info, sizeof before)) << c.what;
        EXPECT_EQ(img.pixels, std::vector<std::uint16_t>(6, 0xABCD)) << c.what;
    }
    OwnedImage img(3, 2);
    EXPECT_EQ(ReadB16(path("missing.b16").c_str(), &img.rec), FILE_ERROR);
    int w = -1;
    // One variable serves as all three outputs, so a single check for -1 shows that none was
    // written.
    EXPECT_EQ(ReadB16Size(path("missing.b16").c_str(), &w, &w, &w), FILE_ERROR);
    EXPECT_EQ(w, -1);
}

TEST_F(B16, ShortPixelDataKeepsWhatWasRead) {
    OwnedImage good(3, 2);
    good.pixels = {1, 2, 3, 4, 5, 6};
    good.rec.pixels = good.pixels.data();
    ASSERT_EQ(WriteB16(path("g.b16").c_str(), &good.rec), 0);
    auto b = readBytes(path("g.b16"));
    b.resize(1024 + 6);  // three of six pixels
    writeBytes(path("short.b16"), b);
    OwnedImage img(3, 2);
    EXPECT_EQ(ReadB16(path("short.b16").c_str(), &img.rec), FILE_ERROR);
    // Unlike a bad header, missing pixels do not leave the record alone: the call fails, yet the
    // pixels present and the information block are taken over.
    EXPECT_EQ(img.pixels, (std::vector<std::uint16_t>{1, 2, 3, 0, 0, 0}));
    EXPECT_EQ(img.rec.info.iVersion, 308);

    // an odd byte count: the last pixel gets the low byte it has, and zero above
    b.resize(1024 + 5);
    writeBytes(path("odd.b16"), b);
    OwnedImage odd(3, 2);
    // The fill makes the zeros meaningful. Five bytes hold two pixels and the low byte 0x03 of the
    // third, which must become 3 and not 0xAB03.
    odd.pixels.assign(6, 0xABCD);
    EXPECT_EQ(ReadB16(path("odd.b16").c_str(), &odd.rec), FILE_ERROR);
    EXPECT_EQ(odd.pixels, (std::vector<std::uint16_t>{1, 2, 3, 0, 0, 0}));

    b.resize(1024);  // the header and not one pixel
    writeBytes(path("bare.b16"), b);
    OwnedImage bare(3, 2);
    bare.pixels.assign(6, 7);
    EXPECT_EQ(ReadB16(path("bare.b16").c_str(), &bare.rec), FILE_ERROR);
    EXPECT_EQ(bare.pixels, std::vector<std::uint16_t>(6, 0));

    // The same cut, but the header's file size says so too.
    b = readBytes(path("g.b16"));
    const std::int32_t claimed = 1024 + 6;
    std::memcpy(&b[4], &claimed, 4);
    // The five extra bytes are the real pixels 4 and 5 and half of 6. A reader that went by the
    // file's length instead of the claimed 1030 bytes would return them instead of zeros.
    b.resize(1024 + 6 + 5);  // trailing bytes beyond the claim are not pixels
    writeBytes(path("claimed.b16"), b);
    OwnedImage cut(3, 2);
    EXPECT_EQ(ReadB16(path("claimed.b16").c_str(), &cut.rec), FILE_ERROR);
    EXPECT_EQ(cut.pixels, (std::vector<std::uint16_t>{1, 2, 3, 0, 0, 0}));
}

TEST_F(B16, FailedWriteLeavesNoFile) {
    OwnedImage img(3, 2);
    EXPECT_EQ(WriteB16((dir_ + "/no/such/folder/x.b16").c_str(), &img.rec), FILE_ERROR);
    EXPECT_FALSE(exists(dir_ + "/no"));
    // The disk fills up after the header: the partial file is removed.
    const std::string full = path("full.b16");
    OwnedImage big(100, 100);
    // The whole file would need 1024 + 100 * 100 * 2 = 21024 bytes, so the limit of 2000 is hit
    // among the pixels, after the header is out.
    EXPECT_EQ(withFileSizeLimit(2000, [&] { return WriteB16(full.c_str(), &big.rec); }), FILE_ERROR);
    EXPECT_FALSE(exists(full));
}

// A file source reads its first kilobyte once for all the looks at a header:
// every read gives the file's bytes, inside that kilobyte, across its end and
// behind it, for a file shorter than it, and for one cut after it was opened.
TEST_F(B16, FileSourceReadsGiveTheFilesBytesAroundItsHead) {
    std::vector<std::uint8_t> bytes(3000);
    // Since 7 is odd, any 256 neighbouring bytes all differ, so a read that is off by a few bytes
    // gives a mismatch.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    // want holds the file from its start, so the comparison begins at the same offset as the read.
    auto expectBytes = [](const nyx::formats::FileSource& src, std::uint64_t at, std::size_t n,
                          const std::vector<std::uint8_t>& want) {
        std::vector<std::uint8_t> got(n, 0xEE);
        ASSERT_TRUE(src.readAt(at, got.data(), n)) << at << " " << n;
        EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin() + static_cast<std::ptrdiff_t>(at))) << at << " " << n;
    };
    writeBytes(path("long.bin"), bytes);
    {
        const nyx::formats::FileSource src(path("long.bin").c_str());
        ASSERT_TRUE(src.valid());
        // The pairs sit around the 1024 limit: {1000, 24} ends exactly on it, {1000, 100} takes 24
        // bytes before it and 76 behind, and {1024, 1976} starts on it and runs to the end of the
        // file. A read of zero bytes succeeds.
        for (const auto& [at, n] : std::vector<std::pair<std::uint64_t, std::size_t>>{
                 {0, 512}, {100, 12}, {0, 1024}, {1000, 24}, {1000, 100}, {1024, 1976}, {2990, 10}, {0, 0}})
            expectBytes(src, at, n, bytes);
        std::uint8_t past[8];
        // 2995 + 8 is three bytes past the end; such a read fails as a whole instead of reporting
        // a part.
        EXPECT_FALSE(src.readAt(2995, past, 8));
    }
    const std::vector<std::uint8_t> shortFile(bytes.begin(), bytes.begin() + 300);
    writeBytes(path("short.bin"), shortFile);
    {
        const nyx::formats::FileSource src(path("short.bin").c_str());
        expectBytes(src, 0, 300, shortFile);
        expectBytes(src, 290, 10, shortFile);
        std::uint8_t past[8];
        // The end at 304 is within the first kilobyte but past this file's 300 bytes, so the limit
        // has to be the file's length.
        EXPECT_FALSE(src.readAt(296, past, 8));
    }
    {
        // cut to 200 bytes after the open: the whole head cannot be read, what is left can
        const nyx::formats::FileSource src(path("long.bin").c_str());
        ASSERT_EQ(::truncate(path("long.bin").c_str(), 200), 0);
        expectBytes(src, 10, 100, bytes);
        std::uint8_t gone[8];
        // Offset 500 existed when the source was opened, so a length remembered from then must not
        // turn this into a success.
        EXPECT_FALSE(src.readAt(500, gone, 8));
    }
}

TEST(B16Pixels, ShiftAndClip) {
    std::vector<std::uint16_t> v = {0x0FFF, 0x8001, 1};
    // The third argument selects the direction, 1 for left and 0 for right. Results keep 16 bits:
    // 0x8001 shifted by 4 is 0x80010 and becomes 0x0010, and the lost top bit does not return when
    // shifting back.
    ShiftPixels(v.data(), v.size(), 1, 4);
    EXPECT_EQ(v, (std::vector<std::uint16_t>{0xFFF0, 0x0010, 0x10}));
    ShiftPixels(v.data(), v.size(), 0, 36);  // 36 mod 32 = 4
    EXPECT_EQ(v, (std::vector<std::uint16_t>{0x0FFF, 0x0001, 1}));
    const std::vector<std::uint16_t> src = {0, 4095, 4096, 0xFFFF, 0x1000};
    std::vector<std::uint16_t> dst(src.size());
    // 4096 separates clipping from masking: keeping only its low 12 bits would give 0, while
    // clipping gives 4095.
    ClipTo12Bit(dst.data(), src.data(), src.size());
    EXPECT_EQ(dst, (std::vector<std::uint16_t>{0, 4095, 4095, 4095, 4095}));
}

}  // namespace
