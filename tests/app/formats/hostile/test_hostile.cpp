// The fuzz corpora read the way callers read files (size first, then a record
// of that size): valid seeds (ok_*) read, hostile files (bad_*) are refused
// with an error and leave the record alone, damaged ones (any_*) end either way.
#include "formats/b16file.h"
#include "formats/tiffreader.h"

#include "../formats_test_util.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstring>

using namespace fmt_test;

namespace {

std::vector<std::string> corpus(const char* dir) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir)) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') names.emplace_back(e->d_name);
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool startsWith(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

// Reads like a caller; 0 when the image was read, else the refusing result.
// A refusal must leave record and pixels as they were.
template <class SizeFn, class ReadFn>
std::int32_t readLikeACaller(const std::string& file, SizeFn sizeFn, ReadFn readFn) {
    int w = 0, h = 0, dbl = 0;
    const std::int32_t s = sizeFn(file.c_str(), &w, &h, &dbl);
    if (s != 0) return s;
    EXPECT_GT(w, 0);
    EXPECT_GT(h, 0);
    if (std::uint64_t(w) * std::uint64_t(h) > (1u << 24)) {
        ADD_FAILURE() << file << ": a size callers cannot allocate was accepted (" << w << "x" << h << ")";
        return 0;
    }
    OwnedImage img(w, h);
    img.pixels.assign(img.pixels.size(), 0x5A5A);
    img.rec.info.iImageNumber = 77;
    const ImageInfo before = img.rec.info;
    const std::int32_t r = readFn(file.c_str(), &img.rec);
    if (r != 0 && r != FILE_ERROR) {
        // FILE_ERROR may keep a partial pixel read; the other codes touch nothing.
        EXPECT_EQ(0, std::memcmp(&before, &img.rec.info, sizeof before)) << file;
        EXPECT_TRUE(std::all_of(img.pixels.begin(), img.pixels.end(), [](std::uint16_t v) { return v == 0x5A5A; }))
            << file;
    }
    return r;
}

void checkCorpus(const char* dir, const std::function<std::int32_t(const std::string&)>& read) {
    const auto names = corpus(dir);
    ASSERT_GT(names.size(), 10u) << dir;
    int bad = 0;
    for (const std::string& n : names) {
        const std::int32_t r = read(std::string(dir) + "/" + n);
        if (startsWith(n, "ok_")) {
            EXPECT_EQ(r, 0) << n;
        } else if (startsWith(n, "bad_")) {
            ++bad;
            EXPECT_TRUE(r == FILE_ERROR || r == FILE_UNSUPPORTED || r == FILE_TOO_MUCH_DATA)
                << n << " gave " << std::hex << r;
        }
    }
    EXPECT_GT(bad, 8);
}

TEST(HostileFiles, B16CorpusIsReadOrRefused) {
    checkCorpus(B16_CORPUS, [](const std::string& f) {
        return readLikeACaller(f, ReadB16Size, [](const char* n, ImageRecord* r) { return ReadB16(n, r); });
    });
}

TEST(HostileFiles, TiffCorpusIsReadOrRefused) {
    for (int keep = 0; keep < 2; ++keep) {
        checkCorpus(TIFF_CORPUS, [keep](const std::string& f) {
            return readLikeACaller(f, ReadTifSize, [keep](const char* n, ImageRecord* r) { return ReadTif(n, r, keep); });
        });
    }
}

}  // namespace
