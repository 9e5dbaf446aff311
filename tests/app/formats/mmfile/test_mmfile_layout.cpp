// Multi-image TIFF and BigTIFF files as they lie on disk: byte layout of a
// one-image file, the directories of a long recording, checked by
// tiffinfo and tifffile, colour and packed 12-bit pages, and the series.
#include "mm_test_util.h"

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sys/resource.h>

using namespace fmt_test;
using namespace mm_test;

namespace {

class MMLayout : public ::testing::Test {
protected:
    void SetUp() override { dir_ = nyx::test::makeTempDir("mml"); }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    std::string dir_;
};

std::uint64_t u64(const std::vector<std::uint8_t>& b, std::size_t o) { return u32(b, o) | (std::uint64_t(u32(b, o + 4)) << 32); }

// Directory offsets of a file in chain order, as our own bytes say.
std::vector<std::uint64_t> chain(const std::vector<std::uint8_t>& b, bool big) {
    std::vector<std::uint64_t> dirs;
    std::uint64_t at = big ? u64(b, 8) : u32(b, 4);
    while (at != 0 && dirs.size() < 10000) {
        dirs.push_back(at);
        const std::uint64_t n = big ? u64(b, at) : u16(b, at);
        const std::size_t next = static_cast<std::size_t>(at + (big ? 8 + n * 20 : 2 + n * 12));
        at = big ? u64(b, next) : u32(b, next);
    }
    return dirs;
}

const char* kPythonCheck = R"PY(
import sys, struct, tifffile, numpy as np
path, first, count, w, h, big = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), sys.argv[6] == '1'
with tifffile.TiffFile(path) as t:
    assert t.is_bigtiff == big, 'bigtiff flag'
    assert len(t.pages) == count, ('pages', len(t.pages))
    i = np.arange(w * h, dtype=np.uint64)
    j = np.arange(896, dtype=np.uint64)
    for n, p in enumerate(t.pages):
        k = first + n
        a = p.asarray()
        assert a.dtype == np.uint16 and a.shape == (h, w), (k, a.dtype, a.shape)
        assert (a == ((i * 31 + k * 1009) & 0xFFFF).astype(np.uint16).reshape(h, w)).all(), ('pixels', k)
        m = bytes(p.tags[50495].value)
        assert m == struct.pack('<I', 896) + ((j * 13 + k * 7) & 0xFF).astype(np.uint8).tobytes(), ('metadata', k)
        assert (p.tags['Software'].value == 'Velmora sequence') if n == 0 else 'Software' not in p.tags, ('text', k)
print('OK', count)
)PY";

std::string writePythonCheck(const std::string& dir) {
    const std::string script = dir + "/check.py";
    std::ofstream(script) << kPythonCheck;
    return script;
}

}  // namespace

TEST_F(MMLayout, OneImageTiffIsByteExact) {
    CMMFileInfo info = info16(path("one.tif"), 4, 3);
    info.strText = "Velmora test";  // 13 bytes with its zero: stored behind the header
    ASSERT_EQ(writeRecording(info, 1), 0);
    const auto b = readBytes(path("one.tif"));
    const std::size_t text = 8, data = text + 13, meta = data + 24, dir = meta + 4 + 896;
    ASSERT_EQ(b.size(), dir + 2 + 12 * 12 + 4);
    EXPECT_EQ(u32(b, 0), 0x002A4949u);
    EXPECT_EQ(u32(b, 4), dir);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[text])), "Velmora test");
    EXPECT_EQ(u16(b, data + 2), pixelValue(1, 0));
    EXPECT_EQ(u32(b, meta), 896u);
    EXPECT_EQ(b[meta + 4 + 5], metaByte(5, 0));
    struct E { std::uint16_t tag, type; std::uint32_t count, value; };
    // in ascending tag order, as TIFF readers expect
    const E want[] = {{254, 4, 1, 0}, {256, 3, 1, 4}, {257, 3, 1, 3}, {258, 3, 1, 16}, {259, 3, 1, 1},
                      {262, 3, 1, 1}, {273, 4, 1, std::uint32_t(data)}, {277, 3, 1, 1}, {278, 3, 1, 3},
                      {279, 4, 1, 24}, {305, 2, 13, std::uint32_t(text)}, {50495, 1, 900, std::uint32_t(meta)}};
    ASSERT_EQ(u16(b, dir), 12);
    for (std::size_t i = 0; i < 12; ++i) {
        const std::size_t e = dir + 2 + 12 * i;
        EXPECT_EQ(u16(b, e), want[i].tag) << i;
        EXPECT_EQ(u16(b, e + 2), want[i].type) << want[i].tag;
        EXPECT_EQ(u32(b, e + 4), want[i].count) << want[i].tag;
        EXPECT_EQ(u32(b, e + 8), want[i].value) << want[i].tag;
    }
    EXPECT_EQ(u32(b, dir + 2 + 144), 0u);  // the only directory is the last
}

// 250 images: each directory follows its image at once and is linked, so
// that a recording cut short keeps every image reachable; the chain visits
// all of them in order; tiffinfo and tifffile read every page.
class MMLong : public MMLayout, public ::testing::WithParamInterface<int> {};

TEST_P(MMLong, TwoHundredFiftyImagesReadByEveryReader) {
    const bool big = GetParam() == CMMFileInfo::TypeBigTif;
    const int w = 20, h = 6, n = 250;
    const std::string name = path(big ? "rec.nyxraw" : "rec.tif");
    CMMFileInfo info = info16(name, w, h, GetParam());
    info.strText = "Velmora sequence";
    ASSERT_EQ(writeRecording(info, n), 0);

    const auto b = readBytes(name);
    const auto dirs = chain(b, big);
    ASSERT_EQ(dirs.size(), std::size_t(n));
    const std::size_t header = big ? 16 : 8, image = w * h * 2 + 4 + 896;
    const std::size_t dirBytes = big ? 8 + 11 * 20 + 8 : 2 + 11 * 12 + 4;
    const std::size_t firstDir = big ? 8 + 12 * 20 + 8 : 2 + 12 * 12 + 4;
    const std::size_t start = header + 17;  // behind the text
    EXPECT_EQ(dirs[0], start + image);
    for (int k = 1; k < n; ++k) EXPECT_EQ(dirs[k], start + firstDir + (k + 1) * image + (k - 1) * dirBytes) << k;
    EXPECT_EQ(b.size(), start + firstDir + n * image + (n - 1) * dirBytes);
    expectRecording(name, n, w, h);

    REQUIRE_TOOL("/usr/bin/tiffinfo");
    std::string listing;
    ASSERT_EQ(tiffinfoDirectories(name, &listing), n) << listing.substr(0, 2000);
    // and finds the tags in the order TIFF asks for (its warnings go to the error output)
    const std::string all = fmt_test::run("/usr/bin/tiffinfo '" + name + "'").out;
    EXPECT_EQ(all.find("not sorted"), std::string::npos) << all.substr(0, 2000);
    // tiffinfo walks the chain: the directories it names come in file order.
    std::size_t at = 0, last = 0;
    for (int k = 0; k < n; ++k) {
        at = listing.find("TIFF Directory at offset 0x", at);
        const std::size_t off = std::stoull(listing.substr(at + 27, 16), nullptr, 16);
        EXPECT_EQ(off, dirs[k]) << k;
        EXPECT_GT(off, last);
        last = off;
        ++at;
    }
    EXPECT_EQ(listing.find("Image Width: 20 Image Length: 6"), listing.find("Image Width"));

    REQUIRE_PYTHON_MODULE("tifffile");
    const auto r = run("/usr/bin/python3 " + writePythonCheck(dir_) + " '" + name + "' 0 250 20 6 " + (big ? "1" : "0"));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("OK 250"), std::string::npos) << r.out;
}

// A save of images held in memory hands its file to the page cache; a
// recording sends it on to the disk as it goes, a step of 32 MB at a time.
// Past such a step both files are the same bytes, and every reader reads the
// same pages from them.
TEST_P(MMLong, StreamedAndCachedFilesAreTheSameBytes) {
    const bool big = GetParam() == CMMFileInfo::TypeBigTif;
    const int w = 512, h = 256, n = 140;  // 37 MB
    std::vector<std::uint8_t> files[2];
    for (int stream : {1, 0}) {
        const std::string name = path(std::string(stream ? "streamed" : "cached") + (big ? ".nyxraw" : ".tif"));
        CMMFileInfo info = info16(name, w, h, GetParam());
        info.strText = "Velmora sequence";
        info.iStreamOut = stream;
        ASSERT_EQ(writeRecording(info, n), 0) << name;
        files[stream] = readBytes(name);
        REQUIRE_PYTHON_MODULE("tifffile");
        const auto r = run("/usr/bin/python3 " + writePythonCheck(dir_) + " '" + name + "' 0 " + std::to_string(n) +
                           " 512 256 " + (big ? "1" : "0"));
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("OK " + std::to_string(n)), std::string::npos) << r.out;
    }
    ASSERT_GT(files[1].size(), std::size_t(n) * w * h * 2);
    EXPECT_TRUE(files[0] == files[1]);
}

INSTANTIATE_TEST_SUITE_P(Both, MMLong, ::testing::Values(int(CMMFileInfo::TypeTif), int(CMMFileInfo::TypeBigTif)),
                         [](const auto& p) { return p.param == CMMFileInfo::TypeTif ? "Tiff" : "BigTiff"; });

// Colour pages from bottom-up, padded BGR lines: the converting copy flips
// the lines and swaps red and blue; tifffile sees RGB top-down.
class MMColour : public MMLayout, public ::testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(MMColour, FlippedSwappedColourPagesReadAsRgb) {
    const int bits = GetParam().first, type = GetParam().second;
    const int w = 5, h = 3, b = bits / 8, sample = bits / 24;
    const int line = w * b, srcLine = bits == 48 ? line : (line + 3) / 4 * 4;
    std::vector<std::uint8_t> src(std::size_t(srcLine) * h, 0xEE);
    // Source line y is picture row h-1-y; pixel (x, row) is B, G, R = row*10+x, 100+x, 200+row.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int row = h - 1 - y;
            const int v[3] = {row * 10 + x, 100 + x, 200 + row};
            for (int c = 0; c < 3; ++c) {
                std::uint8_t* p = &src[std::size_t(y) * srcLine + std::size_t(x) * b + std::size_t(c) * sample];
                p[0] = static_cast<std::uint8_t>(v[c]);
                if (sample == 2) p[1] = static_cast<std::uint8_t>(c + 1);
            }
        }
    const std::string name = path(type == CMMFileInfo::TypeBigTif ? "col.nyxraw" : "col.tif");
    CMMFileInfo info = info16(name, w, h, type);
    info.iBits = bits;
    info.iImageBytes = w * h * b;
    info.iFlipLines = 1;
    info.iSwapRedBlue = 1;
    CMMFileSaver saver;
    ASSERT_EQ(saver.Open(info), 0);
    for (int k = 0; k < 2; ++k) {
        auto* p = reinterpret_cast<std::uint16_t*>(src.data());
        ASSERT_EQ(saver.SaveImage(&p, 1, 1, nullptr, 0, nullptr), 0);
    }
    ASSERT_EQ(saver.Close(1), 0);

    CMMFileReader reader;
    ASSERT_EQ(reader.Open(name), 0);
    MMFileInfoRecord rec;
    ASSERT_EQ(reader.GetFileInfo(&rec), 0);
    EXPECT_EQ(rec.iBits, bits);
    EXPECT_EQ(rec.iImageCount, 2);
    EXPECT_EQ(rec.pMetaDataOffsets[0], 0);  // no metadata block
    reader.Close();

    REQUIRE_PYTHON_MODULE("tifffile");
    const std::string script = dir_ + "/rgb.py";
    std::ofstream(script) << "import sys, tifffile\n"
                             "a = tifffile.imread(sys.argv[1], key=1)\n"
                             "hi = (3, 2, 1) if a.dtype.itemsize == 2 else (0, 0, 0)\n"
                             "print(a.shape, a.dtype)\n"
                             "for r in range(a.shape[0]):\n"
                             "  for x in range(a.shape[1]):\n"
                             "    want = (200 + r + 256 * hi[0], 100 + x + 256 * hi[1], r * 10 + x + 256 * hi[2])\n"
                             "    assert tuple(int(v) for v in a[r, x]) == want, (r, x, a[r, x], want)\n"
                             "print('OK')\n";
    const auto r = run("/usr/bin/python3 " + script + " '" + name + "'");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("(3, 5, 3)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(bits == 48 ? "uint16" : "uint8"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Kinds, MMColour,
                         ::testing::Values(std::make_pair(24, int(CMMFileInfo::TypeTif)),
                                           std::make_pair(48, int(CMMFileInfo::TypeTif)),
                                           std::make_pair(24, int(CMMFileInfo::TypeBigTif)),
                                           std::make_pair(48, int(CMMFileInfo::TypeBigTif))));

// Packed 12-bit pages: compression 4097 in TIFF (1 in BigTIFF), the strip
// byte count says what is really stored, the reader hands the bytes out as
// they are.
TEST_F(MMLayout, PackedTwelveBitPages) {
    const int w = 16, h = 4, packed = w * h * 3 / 2;
    for (int type : {int(CMMFileInfo::TypeTif), int(CMMFileInfo::TypeBigTif)}) {
        const std::string name = path(type == CMMFileInfo::TypeTif ? "p.tif" : "p.nyxraw");
        CMMFileInfo info = info16(name, w, h, type);
        info.iImageBytes = packed;
        info.iCompression = 4097;
        CMMFileSaver saver;
        ASSERT_EQ(saver.Open(info), 0);
        std::vector<std::vector<std::uint8_t>> pages;
        for (int k = 0; k < 3; ++k) {
            pages.push_back(metaBlock(packed, 50 + k));
            auto meta = metaBlock(896, k);
            auto* p = reinterpret_cast<std::uint16_t*>(pages.back().data());
            ASSERT_EQ(saver.SaveImage(&p, 1, 1, meta.data(), 896, nullptr), 0);
        }
        ASSERT_EQ(saver.Close(1), 0);

        CMMFileReader reader;
        ASSERT_EQ(reader.Open(name), 0);
        MMFileInfoRecord rec;
        ASSERT_EQ(reader.GetFileInfo(&rec), 0);
        EXPECT_EQ(rec.iCompression, type == CMMFileInfo::TypeTif ? 4097 : 1);
        EXPECT_EQ(rec.iStripBytes, packed);
        for (int k = 0; k < 3; ++k) {
            std::vector<std::uint8_t> buf(w * h * 2);
            std::int32_t size = static_cast<std::int32_t>(buf.size());
            ASSERT_EQ(reader.GetImageByIndex(buf.data(), &size, nullptr, 0, nullptr, k), 0);
            EXPECT_EQ(std::vector<std::uint8_t>(buf.begin(), buf.begin() + packed), pages[k]) << k;
        }
        if (type == CMMFileInfo::TypeTif && haveTool("/usr/bin/tiffinfo")) {
            std::string listing;
            EXPECT_EQ(tiffinfoDirectories(name, &listing), 3);
            EXPECT_NE(listing.find("4097"), std::string::npos) << listing;
        }
    }
}

TEST_F(MMLayout, SeriesAtTheSizeLimit) {
    const int w = 8, h = 4;
    const std::size_t image = w * h * 2 + 4 + 896;
    // Room for three images (and their directories) per file.
    CMMFileInfo info = info16(path("ser.tif"), w, h);
    info.iSizeLimitTif = static_cast<std::int32_t>(8 + 3 * image + 3 * 142 + 200 + 10);
    ASSERT_EQ(writeRecording(info, 8), 0);
    EXPECT_TRUE(exists(path("ser.tif")));
    EXPECT_TRUE(exists(path("ser@0001.tif")));
    EXPECT_TRUE(exists(path("ser@0002.tif")));
    EXPECT_FALSE(exists(path("ser@0003.tif")));
    if (haveTool("/usr/bin/tiffinfo")) {
        EXPECT_EQ(tiffinfoDirectories(path("ser.tif")), 3);
        EXPECT_EQ(tiffinfoDirectories(path("ser@0001.tif")), 3);
        EXPECT_EQ(tiffinfoDirectories(path("ser@0002.tif")), 2);
    }
    // Any member opens the whole series from its first file.
    for (const char* member : {"ser.tif", "ser@0001.tif", "ser@0002.tif"}) expectRecording(path(member), 8, w, h);
    CMMFileReader reader;
    ASSERT_EQ(reader.Open(path("ser@0002.tif")), 0);
    EXPECT_EQ(reader.FileCount(), 3);

    // Without an extension the members carry nothing behind the counter;
    // a limit below one image still puts one image in every file.
    CMMFileInfo bare = info16(path("bare"), w, h, CMMFileInfo::TypeBigTif);
    bare.llSizeLimitBigTif = 100;
    ASSERT_EQ(writeRecording(bare, 3), 0);
    EXPECT_TRUE(exists(path("bare")));
    EXPECT_TRUE(exists(path("bare@0001")));
    EXPECT_TRUE(exists(path("bare@0002")));
    expectRecording(path("bare@0001"), 3, w, h);
}

TEST_F(MMLayout, RefusedOverwriteKeepsTheOldSeries) {
    const int w = 8, h = 4;
    CMMFileInfo info = info16(path("old.tif"), w, h);
    info.iSizeLimitTif = 2000;  // one image per file
    ASSERT_EQ(writeRecording(info, 3), 0);
    const auto before0 = readBytes(path("old.tif"));
    const auto before1 = readBytes(path("old@0001.tif"));
    const auto before2 = readBytes(path("old@0002.tif"));

    CMMFileSaver saver;
    EXPECT_EQ(saver.Open(info), MMFILE_EXISTS);
    EXPECT_EQ(saver.IsOpen(), 0);
    EXPECT_EQ(saver.Close(1), 0);
    EXPECT_EQ(readBytes(path("old.tif")), before0);
    EXPECT_EQ(readBytes(path("old@0001.tif")), before1);
    EXPECT_EQ(readBytes(path("old@0002.tif")), before2);
    expectRecording(path("old@0001.tif"), 3, w, h);

    // Overwriting with a shorter recording removes the stale members; a gap
    // in the old numbering ends the clean-up.
    writeBytes(path("old@0004.tif"), before2);
    info.iOverwrite = 1;
    ASSERT_EQ(writeRecording(info, 1, 40), 0);
    EXPECT_FALSE(exists(path("old@0001.tif")));
    EXPECT_FALSE(exists(path("old@0002.tif")));
    EXPECT_TRUE(exists(path("old@0004.tif")));
    expectRecording(path("old.tif"), 1, w, h, 40);
}

// A recording killed with SIGKILL: every image whose write had returned is
// reachable through the directory chain, by tifffile and by our own reader;
// at most the image in flight (its data or its link) is missing.
TEST_F(MMLayout, RecordingKilledMidwayKeepsItsImagesReachable) {
    REQUIRE_PYTHON_MODULE("tifffile");
    for (const int type : {int(CMMFileInfo::TypeTif), int(CMMFileInfo::TypeBigTif)}) {
        const bool big = type == CMMFileInfo::TypeBigTif;
        SCOPED_TRACE(big ? "BigTIFF" : "TIFF");
        const int w = 64, h = 32;
        const std::string name = path(big ? "killed.nyxraw" : "killed.tif");
        CMMFileInfo info = info16(name, w, h, type);
        info.strText = "Velmora sequence";
        int progress[2];
        ASSERT_EQ(::pipe(progress), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(progress[0]);
            CMMOutputTifFile* file = big ? new CMMOutputBigTifFile(info) : new CMMOutputTifFile(info);
            if (file->Open() != 0) ::_exit(2);
            std::vector<std::uint8_t> slot(std::size_t(w) * h * 2 + 4 + 896);
            for (int k = 0; k < 100; ++k) {
                const auto px = image16(w, h, k);
                std::memcpy(slot.data(), px.data(), px.size() * 2);
                const auto meta = metaBlock(896, k);
                const std::uint32_t len = 896;
                std::memcpy(slot.data() + px.size() * 2, &len, 4);
                std::memcpy(slot.data() + px.size() * 2 + 4, meta.data(), meta.size());
                if (file->WriteImage(slot.data()) != 0) ::_exit(3);
                const unsigned char done = static_cast<unsigned char>(k + 1);
                if (::write(progress[1], &done, 1) != 1) ::_exit(4);
                ::usleep(2000);
            }
            ::pause();  // never closes the file: only the kill ends it
            ::_exit(0);
        }
        ::close(progress[1]);
        unsigned char done = 0;
        while (done < 40 && ::read(progress[0], &done, 1) == 1) {
        }
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(progress[0]);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed on its own: " << WEXITSTATUS(status);
        ASSERT_GE(done, 40);

        // Images whose data and directory are wholly in the file, from its size.
        const std::uint64_t size = readBytes(name).size();
        const std::uint64_t image = std::uint64_t(w) * h * 2 + 4 + 896;
        const std::uint64_t dirBytes = big ? 8 + 11 * 20 + 8 : 2 + 11 * 12 + 4;
        const std::uint64_t firstDir = big ? 8 + 12 * 20 + 8 : 2 + 12 * 12 + 4;
        const std::uint64_t start = (big ? 16 : 8) + 17;
        const std::uint64_t whole = size < start + image + firstDir ? 0 : 1 + (size - start - image - firstDir) / (image + dirBytes);
        const int pages = static_cast<int>(chain(readBytes(name), big).size());
        EXPECT_GE(pages, int(done));
        EXPECT_GE(pages, int(whole) - 1);
        EXPECT_LE(pages, int(whole));
        expectRecording(name, pages, w, h);
        const auto r = run("/usr/bin/python3 " + writePythonCheck(dir_) + " '" + name + "' 0 " + std::to_string(pages) +
                           " " + std::to_string(w) + " " + std::to_string(h) + (big ? " 1" : " 0"));
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("OK " + std::to_string(pages)), std::string::npos) << r.out;
    }
}

// Images handed over together go in one write with their directories linked
// in memory: the files are the bytes the same images make one by one, with
// every check of a single write at its image (the free space asked as
// often, the series continued at the same image, a file-size limit failing
// the same image with the same images readable before it), and the saver
// with a full ring writes them so.
TEST_F(MMLayout, ImagesWrittenTogetherAreTheBytesOfOneByOne) {
    const int w = 512, h = 512, count = 40;
    const std::size_t imageBytes = std::size_t(w) * h * 2;
    // slots: the pixels, then the metadata length and block (896 bytes, none, or short)
    std::vector<std::vector<std::uint8_t>> slots;
    for (int k = 0; k < count; ++k) {
        const auto px = image16(w, h, k);
        const std::uint32_t len = k % 5 == 3 ? 0 : k % 7 == 2 ? 3 : 896;
        std::vector<std::uint8_t> s(imageBytes + 4 + len);
        std::memcpy(s.data(), px.data(), imageBytes);
        std::memcpy(s.data() + imageBytes, &len, 4);
        const auto meta = metaBlock(len, k);
        std::copy(meta.begin(), meta.end(), s.begin() + static_cast<std::ptrdiff_t>(imageBytes + 4));
        slots.push_back(std::move(s));
    }
    struct Case {
        const char* what;
        std::uint64_t sizeLimit;   // 0: none
        std::uint64_t freeBytes;   // 0: the system's
        int freeCallsUntilFull;    // 0: never full
        std::uint64_t fileLimit;   // RLIMIT_FSIZE, 0: none
    } cases[] = {
        {"plain", 0, 0, 0, 0},
        {"series", 6 * imageBytes, 0, 0, 0},
        {"free space every fourth image", 0, 5000000, 0, 0},
        {"free space runs out", 0, 5000000, 5, 0},
        {"file-size limit", 0, 0, 0, 17 * imageBytes + 5000},
    };
    for (const int type : {int(CMMFileInfo::TypeTif), int(CMMFileInfo::TypeBigTif)}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (type == CMMFileInfo::TypeBigTif ? ", BigTIFF" : ", TIFF"));
            // group 1: one by one; else in groups of that many
            auto write = [&](const std::string& name, int group, int* calls, int* written) {
                CMMFileInfo info = info16(path(name), w, h, type);
                info.strText = "Velmora sequence";
                if (c.sizeLimit) info.iSizeLimitTif = static_cast<std::int32_t>(c.sizeLimit), info.llSizeLimitBigTif = c.sizeLimit;
                std::atomic<int> asked{0};
                if (c.freeBytes) {
                    CMMOutputTifFile::SetFreeSpaceQuery([&](const std::string&) -> std::uint64_t {
                        return c.freeCallsUntilFull && ++asked > c.freeCallsUntilFull ? 100 : c.freeBytes;
                    });
                }
                auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
                rlimit old{};
                ::getrlimit(RLIMIT_FSIZE, &old);
                if (c.fileLimit) {
                    rlimit small = old;
                    small.rlim_cur = c.fileLimit;
                    ::setrlimit(RLIMIT_FSIZE, &small);
                }
                std::unique_ptr<CMMOutputTifFile> out(type == CMMFileInfo::TypeBigTif ? new CMMOutputBigTifFile(info)
                                                                                      : new CMMOutputTifFile(info));
                std::int32_t r = out->Open();
                *written = 0;
                for (int k = 0; r == 0 && k < count; k += group) {
                    std::vector<CMMOutputFile::Image> images;
                    for (int j = k; j < std::min(count, k + group); ++j)
                        images.push_back({slots[j].data(), slots[j].data() + imageBytes});
                    int done = 0;
                    r = group == 1 ? out->WriteImageFrom(images[0].pixels, images[0].meta)
                                   : out->WriteImages(images.data(), static_cast<int>(images.size()), &done);
                    *written += group == 1 ? (r == 0 ? 1 : 0) : done;
                }
                out->Finish(r == 0 ? MMFinish::Complete : MMFinish::Failed);
                ::setrlimit(RLIMIT_FSIZE, &old);
                std::signal(SIGXFSZ, oldHandler);
                CMMOutputTifFile::SetFreeSpaceQuery(nullptr);
                *calls = asked;
                return r;
            };
            int callsOne = 0, callsAll = 0, writtenOne = 0, writtenAll = 0;
            const std::int32_t one = write("one.tif", 1, &callsOne, &writtenOne);
            const std::int32_t all = write("all.tif", 13, &callsAll, &writtenAll);
            EXPECT_EQ(all, one);
            EXPECT_EQ(writtenAll, writtenOne);
            EXPECT_EQ(callsAll, callsOne);
            if (c.freeCallsUntilFull || c.fileLimit) {
                EXPECT_EQ(one, MMFILE_DISC_FULL);
                EXPECT_GT(writtenOne, 1);
                EXPECT_LT(writtenOne, count);
            }
            int files = 0;
            for (;; ++files) {
                const std::string suffix = files == 0 ? ".tif" : "@000" + std::to_string(files) + ".tif";
                const std::string a = nyx::test::readFile(path("one" + suffix));
                if (a.empty()) break;
                EXPECT_TRUE(a == nyx::test::readFile(path("all" + suffix))) << suffix;
                ::unlink(path("one" + suffix).c_str());
                ::unlink(path("all" + suffix).c_str());
            }
            EXPECT_GE(files, c.sizeLimit ? 6 : 1);
        }
    }
    // the saver: the writer held until the ring is full, then it takes half the ring at a time
    for (const int type : {int(CMMFileInfo::TypeTif), int(CMMFileInfo::TypeBigTif)}) {
        CMMFileInfo info = info16(path("ring.tif"), w, h, type);
        info.iSlotCount = 16;
        std::mutex m;
        std::condition_variable cv;
        bool open = false;
        int writes = 0;
        CMMFileSaver::SetWriteGateForTest([&] {
            std::unique_lock<std::mutex> l(m);
            ++writes;
            cv.wait(l, [&] { return open; });
        });
        CMMFileSaver s;
        ASSERT_EQ(s.Open(info, false), 0);
        for (int k = 0; k < count; ++k) {
            if (k == 16) {
                std::lock_guard<std::mutex> l(m);
                open = true;
                cv.notify_all();
            }
            const auto meta = metaBlock(896, k);
            ASSERT_EQ(s.SaveImageInPlace(reinterpret_cast<const std::uint16_t*>(slots[k].data()), 1, meta.data(), 896), 0);
        }
        ASSERT_EQ(s.Close(1), 0);
        CMMFileSaver::SetWriteGateForTest(nullptr);
        EXPECT_LT(writes, count / 2);
        expectRecording(info.strFileName, count, w, h);
        ::unlink(info.strFileName.c_str());
    }
}
