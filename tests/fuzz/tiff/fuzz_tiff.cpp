// TIFF reader: any bytes are recognised, sized and read or refused without a
// fault, the way callers use it (size first, then a record of that size), for
// black-and-white and colour cameras of both alignments.
#include "formats/tiffreader.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
constexpr std::uint64_t kMaxFuzzPixels = 1u << 22;

std::int32_t readInto(const nyx::formats::ByteSource& src, int w, int h, int color, std::uint8_t upper, int keep) {
    std::vector<std::uint16_t> px(std::size_t(w) * h, 0);
    ImageRecord rec;
    std::memset(&rec, 0, sizeof rec);
    rec.pixels = px.data();
    rec.info.iWidth = w;
    rec.info.iHeight = h;
    rec.info.iColor = color;
    rec.info.bAlignUpper = upper;
    rec.info.iBitDepth = 12;
    const std::int32_t r = ReadTifFrom(src, &rec, keep);
    if (rec.info.iWidth != w || rec.info.iHeight != h) std::abort();
    if (r == 0 && rec.info.iVersion != ImageInfo::kCurrentVersion) std::abort();
    return r;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const nyx::formats::MemorySource src(data, size);
    const int kind = IsTifFileFrom(src, nullptr);
    int w = 0, h = 0, dbl = 0;
    if (ReadTifSizeFrom(src, &w, &h, &dbl) != 0) {
        if (kind == 0 && readInto(src, 1, 1, 0, 0, 1) == 0) std::abort();
        return 0;
    }
    if (kind == 0 || w <= 0 || h <= 0) std::abort();
    if (std::uint64_t(w) * std::uint64_t(h) > kMaxFuzzPixels) return 0;
    readInto(src, w, h, 0, 0, 1);
    readInto(src, w, h, 1, 1, 0);
    if (readInto(src, w, h + 1, 0, 0, 1) == 0) std::abort();
    return 0;
}
