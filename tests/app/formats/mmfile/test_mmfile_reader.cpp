// The multi-image reader: refusals of bad files, index and buffer checks,
// metadata per image, series of mixed sizes, LZW pages and 48-bit colour.
#include "mm_test_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

using namespace fmt_test;
using namespace mm_test;

namespace {

class MMReader : public ::testing::Test {
protected:
    void SetUp() override { dir_ = nyx::test::makeTempDir("mmr"); }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    std::string dir_;
};

}  // namespace

TEST_F(MMReader, RefusesFilesItCannotRead) {
    writeBytes(path("short.tif"), {0x49, 0x49, 0x2A, 0, 0});
    writeBytes(path("magic.tif"), {'G', 'I', 'F', '8', '9', 'a', 0, 0});
    writeBytes(path("motorola.tif"), {'M', 'M', 0, 0x2A, 0, 0, 0, 8, 0, 0});
    writeBytes(path("nodir.tif"), {0x49, 0x49, 0x2A, 0, 0, 0, 0, 0, 0, 0});
    writeBytes(path("pastend.tif"), {0x49, 0x49, 0x2A, 0, 0x40, 0, 0, 0, 0, 0});
    const std::pair<std::string, std::int32_t> cases[] = {
        {"missing.tif", MMFILE_NOT_FOUND}, {"short.tif", MMFILE_EMPTY},       {"magic.tif", MMFILE_UNKNOWN_FORMAT},
        {"motorola.tif", MMFILE_BIG_ENDIAN}, {"nodir.tif", MMFILE_INVALID_FILE}, {"pastend.tif", MMFILE_INVALID_FILE}};
    for (const auto& [name, want] : cases) {
        CMMFileReader r;
        EXPECT_EQ(r.Open(path(name)), want) << name;
        EXPECT_FALSE(r.IsOpen()) << name;
        MMFileInfoRecord rec;
        EXPECT_EQ(r.GetFileInfo(&rec), MMFILE_NOT_OPEN);
        std::int32_t size = 0;
        EXPECT_EQ(r.GetImageByIndex(nullptr, &size, nullptr, 0, nullptr, 0), MMFILE_NOT_OPEN);
    }
}

TEST_F(MMReader, CompressionOtherThanLzwOrPackedIsRefused) {
    for (int type : {int(CMMFileInfo::TypeTif), int(CMMFileInfo::TypeBigTif)}) {
        const std::string name = path(type == 1 ? "c.tif" : "c.nyxraw");
        ASSERT_EQ(writeRecording(info16(name, 4, 2, type), 1), 0);
        auto b = readBytes(name);
        // Compression is the fifth entry of every directory (tags in ascending order).
        const std::size_t dir = type == 1 ? u32(b, 4) : u32(b, 8);
        const std::size_t value = type == 1 ? dir + 2 + 4 * 12 + 8 : dir + 8 + 4 * 20 + 12;
        ASSERT_EQ(u16(b, value - (type == 1 ? 8 : 12)), 259);
        b[value] = 7;
        writeBytes(name, b);
        CMMFileReader r;
        EXPECT_EQ(r.Open(name), MMFILE_COMPRESSION) << name;
    }
}

TEST_F(MMReader, IndexBufferAndMetadataChecks) {
    const int w = 6, h = 3;
    CMMFileInfo info = info16(path("m.tif"), w, h);
    CMMFileSaver s;
    ASSERT_EQ(s.Open(info), 0);
    // Images 0 and 2 carry metadata, image 1 none.
    for (int k = 0; k < 3; ++k) {
        auto px = image16(w, h, k);
        auto meta = metaBlock(896, k);
        std::uint16_t* p = px.data();
        ASSERT_EQ(s.SaveImage(&p, 1, 1, k == 1 ? nullptr : meta.data(), 896, nullptr), 0);
    }
    ASSERT_EQ(s.Close(1), 0);

    CMMFileReader r;
    ASSERT_EQ(r.Open(path("m.tif")), 0);
    MMFileInfoRecord rec;
    ASSERT_EQ(r.GetFileInfo(&rec), 0);
    EXPECT_EQ(rec.iMetaDataSize, 896);
    EXPECT_NE(rec.pMetaDataOffsets[0], 0);
    EXPECT_EQ(rec.pMetaDataOffsets[1], 0);
    EXPECT_NE(rec.pMetaDataOffsets[2], 0);
    // no block behind image 1, only its directory
    EXPECT_EQ(rec.pImageOffsets[2], rec.pImageOffsets[1] + w * h * 2 + (2 + 11 * 12 + 4));

    std::vector<std::uint8_t> buf(w * h * 2, 0xAB), meta(100, 0xCD);
    std::int32_t size = w * h * 2 - 1, got = -1;
    EXPECT_EQ(r.GetImageByIndex(buf.data(), &size, meta.data(), 100, &got, 0), MMFILE_IMAGE_BUFFER);
    EXPECT_EQ(buf, std::vector<std::uint8_t>(w * h * 2, 0xAB));  // nothing read
    size = w * h * 2;
    EXPECT_EQ(r.GetImageByIndex(buf.data(), &size, meta.data(), 100, &got, 3), MMFILE_INDEX);
    EXPECT_EQ(r.GetImageByIndex(buf.data(), &size, meta.data(), 100, &got, -1), MMFILE_INDEX);
    // A block longer than the caller's buffer is cut to it.
    ASSERT_EQ(r.GetImageByIndex(nullptr, &size, meta.data(), 100, &got, 2), 0);
    EXPECT_EQ(got, 100);
    EXPECT_EQ(meta, metaBlock(100, 2));
    ASSERT_EQ(r.GetImageByIndex(buf.data(), &size, meta.data(), 100, &got, 1), 0);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(size, w * h * 2);
}

// A raw sequence file cut short while the reader has it open (by a program
// that ignores the lock): the whole pages still read whole, the cut page
// fails instead of handing over bytes the file no longer holds.
TEST_F(MMReader, FileCutShortWhileOpen) {
    const int w = 16, h = 8;
    const std::string name = path("cut.nyxraw");
    ASSERT_EQ(writeRecording(info16(name, w, h, CMMFileInfo::TypeBigTif), 3), 0);
    CMMFileReader r;
    ASSERT_EQ(r.Open(name), 0);
    MMFileInfoRecord rec;
    ASSERT_EQ(r.GetFileInfo(&rec), 0);
    ASSERT_EQ(rec.iImageCount, 3);
    // half of the last page's pixels stay
    ASSERT_EQ(::truncate(name.c_str(), static_cast<off_t>(rec.pImageOffsets[2] + w * h)), 0);
    std::vector<std::uint16_t> px(std::size_t(w) * h);
    std::vector<std::uint8_t> meta(896);
    for (int k = 0; k < 2; ++k) {
        std::int32_t size = w * h * 2, got = -1;
        ASSERT_EQ(r.GetImageByIndex(px.data(), &size, meta.data(), 896, &got, k), 0) << k;
        EXPECT_EQ(size, w * h * 2);
        EXPECT_EQ(px, image16(w, h, k)) << k;
        EXPECT_EQ(got, 896);
        EXPECT_EQ(meta, metaBlock(896, k)) << k;
    }
    std::int32_t size = w * h * 2, got = -1;
    EXPECT_EQ(r.GetImageByIndex(px.data(), &size, meta.data(), 896, &got, 2), MMFILE_READ);
    EXPECT_EQ(size, w * h);  // the half that is there
    EXPECT_EQ(got, 0);
}

TEST_F(MMReader, SeriesEndsAtAMemberOfAnotherSize) {
    CMMFileInfo info = info16(path("s.tif"), 8, 4);
    info.iSizeLimitTif = 2000;  // one image per file
    ASSERT_EQ(writeRecording(info, 4), 0);
    // A member of other size: a recording of its own named like member 2.
    CMMFileInfo other = info16(path("s@0002.tif"), 6, 4);
    other.iOverwrite = 1;
    ASSERT_EQ(writeRecording(other, 1), 0);
    CMMFileReader r;
    ASSERT_EQ(r.Open(path("s@0003.tif")), 0);
    EXPECT_EQ(r.FileCount(), 2);
    MMFileInfoRecord rec;
    ASSERT_EQ(r.GetFileInfo(&rec), 0);
    EXPECT_EQ(rec.iImageCount, 2);
    EXPECT_EQ(rec.strFileName, path("s@0003.tif"));

    // A name with "@" that is no series member opens itself.
    ASSERT_EQ(writeRecording(info16(path("me@home.tif"), 8, 4), 2), 0);
    expectRecording(path("me@home.tif"), 2, 8, 4);
    // A member whose first file is gone: open, but nothing to read.
    ::unlink(path("s.tif").c_str());
    ASSERT_EQ(r.Open(path("s@0001.tif")), 0);
    EXPECT_EQ(r.GetFileInfo(&rec), MMFILE_NOT_OPEN);
    std::int32_t size = 64;
    std::vector<std::uint8_t> buf(64);
    EXPECT_EQ(r.GetImageByIndex(buf.data(), &size, nullptr, 0, nullptr, 0), MMFILE_INDEX);
}

TEST_F(MMReader, FortyEightBitFilesReportFortyEightBits) {
    CMMFileInfo info = info16(path("rgb.tif"), 4, 2);
    info.iBits = 48;
    info.iImageBytes = 4 * 2 * 6;
    std::vector<std::uint16_t> px(4 * 2 * 3);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint16_t>(i * 1000);
    CMMFileSaver s;
    ASSERT_EQ(s.Open(info), 0);
    std::uint16_t* p = px.data();
    ASSERT_EQ(s.SaveImage(&p, 1, 1, nullptr, 0, nullptr), 0);
    ASSERT_EQ(s.Close(1), 0);
    CMMFileReader r;
    ASSERT_EQ(r.Open(path("rgb.tif")), 0);
    MMFileInfoRecord rec;
    ASSERT_EQ(r.GetFileInfo(&rec), 0);
    EXPECT_EQ(rec.iBits, 48);
    std::vector<std::uint16_t> back(px.size());
    std::int32_t size = static_cast<std::int32_t>(back.size() * 2);
    ASSERT_EQ(r.GetImageByIndex(back.data(), &size, nullptr, 0, nullptr, 0), 0);
    EXPECT_EQ(back, px);  // the whole pixel, all three samples
}

// LZW pages (made from our file by libtiff's own copier, with the
// horizontal predictor and several strips per page) expand to the pixels.
TEST_F(MMReader, LzwPagesExpand) {
    REQUIRE_TOOL("/usr/bin/tiffcp");
    const int w = 20, h = 11;
    ASSERT_EQ(writeRecording(info16(path("raw.tif"), w, h), 3), 0);
    for (const char* mode : {"lzw", "lzw:2"}) {
        const std::string out = path(std::string("z") + (mode[3] ? "2" : "1") + ".tif");
        const auto t = run(std::string("/usr/bin/tiffcp -c ") + mode + " -r 4 '" + path("raw.tif") + "' '" + out + "'");
        ASSERT_EQ(t.status, 0) << t.out;
        CMMFileReader r;
        ASSERT_EQ(r.Open(out), 0) << mode;
        MMFileInfoRecord rec;
        ASSERT_EQ(r.GetFileInfo(&rec), 0);
        EXPECT_EQ(rec.iCompression, 5);
        ASSERT_EQ(rec.iImageCount, 3);
        for (int k = 0; k < 3; ++k) {
            std::vector<std::uint16_t> px(w * h);
            std::int32_t size = w * h * 2;
            ASSERT_EQ(r.GetImageByIndex(px.data(), &size, nullptr, 0, nullptr, k), 0);
            EXPECT_EQ(px, image16(w, h, k)) << mode << " page " << k;
        }
    }
}

// The fuzz corpus: hostile files are refused or read within bounds; the
// good ones read completely.
TEST(MMReaderCorpus, HostileFilesAreRefused) {
    const std::string dir = MMTIFF_CORPUS;
    DIR* d = ::opendir(dir.c_str());
    ASSERT_NE(d, nullptr);
    int bad = 0, ok = 0;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name[0] == '.') continue;
        CMMFileReader r;
        const std::int32_t res = r.Open(dir + "/" + name);
        MMFileInfoRecord rec;
        if (name.rfind("bad_", 0) == 0) {
            ++bad;
            EXPECT_NE(res, 0) << name;
        } else if (name.rfind("ok_", 0) == 0) {
            ++ok;
            ASSERT_EQ(res, 0) << name;
            ASSERT_EQ(r.GetFileInfo(&rec), 0) << name;
            std::vector<std::uint8_t> buf(std::size_t(rec.iWidth) * rec.iHeight * ((rec.iBits + 7) / 8));
            for (int k = 0; k < rec.iImageCount; ++k) {
                std::int32_t size = static_cast<std::int32_t>(buf.size());
                EXPECT_EQ(r.GetImageByIndex(buf.data(), &size, nullptr, 0, nullptr, k), 0) << name << " " << k;
            }
        }
    }
    ::closedir(d);
    EXPECT_GE(bad, 8);
    EXPECT_GE(ok, 2);
}

// Files that crashed the reader or were read wrongly, each refused with the
// number that says why; strips stored one after the other read as one image.
TEST(MMReaderCorpus, StripTablesAndByteOrder) {
    const std::string dir = MMTIFF_CORPUS;
    const std::pair<const char*, std::int32_t> cases[] = {
        {"bad_lzw_strip_tag_twice_tif.tif", MMFILE_INVALID_FILE},  // would index past the strip tables
        {"bad_lzw_strip_tag_twice_big.tif", MMFILE_INVALID_FILE},
        {"bad_lzw_strip_bytes_huge_tif.tif", MMFILE_INVALID_FILE},  // strips of ~64 KB for 8-byte rows
        {"bad_lzw_strip_bytes_huge_big.tif", MMFILE_INVALID_FILE},
        {"bad_strips_out_of_order_tif.tif", MMFILE_STRIP_ORDER},
        {"bad_strips_out_of_order_big.tif", MMFILE_STRIP_ORDER},
        {"bad_big_endian.tif", MMFILE_BIG_ENDIAN},
    };
    for (const auto& [name, want] : cases) {
        CMMFileReader r;
        EXPECT_EQ(r.Open(dir + "/" + name), want) << name;
        EXPECT_FALSE(r.IsOpen()) << name;
    }
    EXPECT_STREQ(MMFileErrorText(MMFILE_BIG_ENDIAN), "Big-endian (Motorola byte order) TIFF files are not supported!");
    EXPECT_STREQ(MMFileErrorText(MMFILE_STRIP_ORDER), "The image strips of this file are not stored in order!");

    for (const char* name : {"ok_two_strips_tif.tif", "ok_two_strips_big.tif"}) {
        CMMFileReader r;
        ASSERT_EQ(r.Open(dir + "/" + name), 0) << name;
        MMFileInfoRecord rec;
        ASSERT_EQ(r.GetFileInfo(&rec), 0);
        ASSERT_EQ(rec.iImageCount, 3);
        for (int k = 0; k < 3; ++k) {
            std::vector<std::uint8_t> px(16);
            std::int32_t size = 16;
            ASSERT_EQ(r.GetImageByIndex(px.data(), &size, nullptr, 0, nullptr, k), 0) << name;
            for (std::size_t i = 0; i < px.size(); ++i)
                ASSERT_EQ(px[i], static_cast<std::uint8_t>(i * 7 + k)) << name << " page " << k << " byte " << i;
        }
    }
}

namespace {

// The file written out and dropped from the page cache, so that the next
// open reads it from the disk.
void dropFromCache(const std::string& name) {
    const int fd = ::open(name.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0) << name;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

}  // namespace

// A file out of the page cache is parsed with reads of its own (direct
// where the file system has them): every image still comes with its own
// pixels and block, and a damaged file is refused as when it is cached.
TEST_F(MMReader, FilesOutOfThePageCacheReadAsCached) {
    const int w = 37, h = 29;  // directories straddle page boundaries
    const int count = 40;
    for (int type : {int(CMMFileInfo::TypeTif), int(CMMFileInfo::TypeBigTif)}) {
        const std::string name = path(type == 1 ? "d.tif" : "d.nyxraw");
        ASSERT_EQ(writeRecording(info16(name, w, h, type), count), 0);
        for (int pass = 0; pass < 2; ++pass) {
            if (pass == 0) dropFromCache(name);
            CMMFileReader r;
            ASSERT_EQ(r.Open(name), 0) << name << " pass " << pass;
            MMFileInfoRecord rec;
            ASSERT_EQ(r.GetFileInfo(&rec), 0);
            ASSERT_EQ(rec.iImageCount, count);
            std::vector<std::uint16_t> px(std::size_t(w) * h);
            std::vector<std::uint8_t> meta(896);
            for (int k = 0; k < count; ++k) {
                std::int32_t size = w * h * 2, got = -1;
                ASSERT_EQ(r.GetImageByIndex(px.data(), &size, meta.data(), 896, &got, k), 0) << k;
                EXPECT_EQ(px, image16(w, h, k)) << name << " image " << k;
                EXPECT_EQ(got, 896);
                EXPECT_EQ(meta, metaBlock(896, k)) << name << " image " << k;
            }
        }
        // Cut inside the last directory, or its link pointed past the end.
        CMMFileReader r;
        ASSERT_EQ(r.Open(name), 0);
        MMFileInfoRecord rec;
        ASSERT_EQ(r.GetFileInfo(&rec), 0);
        const std::uint64_t lastDir = rec.pImageOffsets[count - 1] + std::uint64_t(w) * h * 2 + 4 + 896;
        const std::size_t link = static_cast<std::size_t>(rec.pImageOffsets[count - 1] - (type == 1 ? 4 : 8));
        r.Close();
        const auto whole = readBytes(name);
        auto cut = whole;
        cut.resize(static_cast<std::size_t>(lastDir + 10));
        auto pastEnd = whole;
        pastEnd[link + 2] = 0x7F;  // the link to the last directory, far behind the end
        for (const auto* bytes : {&cut, &pastEnd}) {
            const std::string damaged = path("damaged");
            writeBytes(damaged, *bytes);
            CMMFileReader cached;
            const std::int32_t want = cached.Open(damaged);
            cached.Close();
            dropFromCache(damaged);
            CMMFileReader fromDisk;
            EXPECT_EQ(fromDisk.Open(damaged), want) << name;
            if (want == 0) {
                MMFileInfoRecord got;
                ASSERT_EQ(fromDisk.GetFileInfo(&got), 0);
                EXPECT_LT(got.iImageCount, count);  // the chain ends where the file does
            }
        }
    }
}
