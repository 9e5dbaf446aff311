// b16 reader: any bytes are read or refused without a fault, the way callers
// use it (size first, then a record of that size). A file read into a record
// of another size is always refused, and a read image keeps its size.
#include "formats/b16file.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
constexpr std::uint64_t kMaxFuzzPixels = 1u << 22;

std::int32_t readInto(const nyx::formats::ByteSource& src, int w, int h, std::uint8_t align) {
    std::vector<std::uint16_t> px(std::size_t(w) * h, 0);
    ImageRecord rec;
    std::memset(&rec, 0, sizeof rec);
    rec.pixels = px.data();
    rec.info.iWidth = w;
    rec.info.iHeight = h;
    rec.info.bAlignUpper = align;
    const std::int32_t r = ReadB16From(src, &rec);
    if ((r == 0 || r == FILE_ERROR) && (rec.info.iWidth != w || rec.info.iHeight != h)) std::abort();
    if (r == 0 && rec.info.iVersion != ImageInfo::kCurrentVersion) std::abort();
    return r;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const nyx::formats::MemorySource src(data, size);
    int w = 0, h = 0, dbl = 0;
    if (ReadB16SizeFrom(src, &w, &h, &dbl) != 0) {
        // Without a readable size nothing may be read.
        if (readInto(src, 2, 2, 0) == 0) std::abort();
        return 0;
    }
    if (w <= 0 || h <= 0) std::abort();
    if (std::uint64_t(w) * std::uint64_t(h) > kMaxFuzzPixels) return 0;
    readInto(src, w, h, 0);
    readInto(src, w, h, 1);
    if (readInto(src, w + 1, h, 0) == 0) std::abort();
    return 0;
}
