// Helpers of the multi-image file tests: known pixel and metadata patterns,
// writing a recording through the saver and reading it back.
#pragma once

#include "formats/mmfileerror.h"
#include "formats/mmfileinfo.h"
#include "formats/mmfilereader.h"
#include "formats/mmfilesaver.h"
#include "formats/mmoutputfile.h"

#include "../formats_test_util.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace mm_test {

// Pixel i of image k; python's checks use the same formula.
inline std::uint16_t pixelValue(std::size_t i, int k) { return static_cast<std::uint16_t>((i * 31 + k * 1009) & 0xFFFF); }
// Byte j of the metadata block of image k.
inline std::uint8_t metaByte(std::size_t j, int k) { return static_cast<std::uint8_t>((j * 13 + k * 7) & 0xFF); }

inline std::vector<std::uint16_t> image16(int w, int h, int k) {
    std::vector<std::uint16_t> px(std::size_t(w) * h);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = pixelValue(i, k);
    return px;
}
inline std::vector<std::uint8_t> metaBlock(std::size_t n, int k) {
    std::vector<std::uint8_t> m(n);
    for (std::size_t j = 0; j < n; ++j) m[j] = metaByte(j, k);
    return m;
}

inline CMMFileInfo info16(const std::string& name, int w, int h, int type = CMMFileInfo::TypeTif) {
    CMMFileInfo info;
    info.strFileName = name;
    info.iWidth = w;
    info.iHeight = h;
    info.iBits = 16;
    info.iImageBytes = w * h * 2;
    info.iCompression = 1;
    info.iMetaDataSize = 896;
    info.iFileType = type;
    info.iSlotCount = 4;
    return info;
}

// Writes images first .. first + count - 1 (16-bit, 896-byte metadata);
// returns the first error of Open, SaveImage or Close.
inline std::int32_t writeRecording(const CMMFileInfo& info, int count, int first = 0, std::size_t metaLen = 896) {
    CMMFileSaver saver;
    std::int32_t r = saver.Open(info);
    if (r != 0) return r;
    for (int k = first; k < first + count; ++k) {
        auto px = image16(info.iWidth, info.iHeight, k);
        auto meta = metaBlock(metaLen, k);
        std::uint16_t* p = px.data();
        r = saver.SaveImage(&p, 1, 1, metaLen ? meta.data() : nullptr, static_cast<std::uint32_t>(metaLen), nullptr);
        if (r != 0) {
            saver.Close(0);
            return r;
        }
    }
    return saver.Close(1);
}

// Reads every image of a file or series and checks pixels and metadata
// against the patterns of images first, first + 1, ...
inline void expectRecording(const std::string& name, int count, int w, int h, int first = 0,
                            std::size_t metaLen = 896) {
    CMMFileReader reader;
    ASSERT_EQ(reader.Open(name), 0) << name;
    MMFileInfoRecord rec;
    ASSERT_EQ(reader.GetFileInfo(&rec), 0);
    ASSERT_EQ(rec.iImageCount, count);
    ASSERT_EQ(rec.iWidth, w);
    ASSERT_EQ(rec.iHeight, h);
    ASSERT_EQ(rec.iBits, 16);
    std::vector<std::uint16_t> px(std::size_t(w) * h);
    std::vector<std::uint8_t> meta(2048);
    for (int k = 0; k < count; ++k) {
        std::int32_t size = static_cast<std::int32_t>(px.size() * 2), metaRead = -1;
        ASSERT_EQ(reader.GetImageByIndex(px.data(), &size, meta.data(), 2048, &metaRead, k), 0) << k;
        ASSERT_EQ(size, w * h * 2);
        ASSERT_EQ(px, image16(w, h, first + k)) << "image " << k;
        ASSERT_EQ(metaRead, static_cast<std::int32_t>(metaLen)) << k;
        meta.resize(metaLen);
        ASSERT_EQ(meta, metaBlock(metaLen, first + k)) << k;
        meta.resize(2048);
    }
}

// Number of directories tiffinfo lists, or -1 when it fails.
inline int tiffinfoDirectories(const std::string& name, std::string* out = nullptr) {
    const auto r = fmt_test::run("/usr/bin/tiffinfo '" + name + "'", false);
    if (out) *out = r.out;
    if (r.status != 0) return -1;
    int n = 0;
    for (std::size_t at = 0; (at = r.out.find("TIFF Directory at offset", at)) != std::string::npos; ++at) ++n;
    return n;
}

}  // namespace mm_test
