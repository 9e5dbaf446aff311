// Multi-image reader: any bytes as a file are refused or opened and read
// within the sizes the reader reports, with the buffers callers pass.
#include "formats/mmfilereader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
constexpr std::size_t kMaxFuzzImageBytes = 1u << 22;

// The reader takes file names: every input goes through one temp file,
// removed when the process ends.
struct TempFile {
    std::string path;
    TempFile() {
        const char* dir = std::getenv("TMPDIR");
        path = std::string(dir && *dir ? dir : "/tmp") + "/fuzz_mmtiff_XXXXXX.tif";
        const int fd = ::mkstemps(path.data(), 4);
        if (fd < 0) std::abort();
        ::close(fd);
    }
    ~TempFile() { ::unlink(path.c_str()); }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const TempFile temp;
    const std::string& path = temp.path;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);

    CMMFileReader reader;
    if (reader.Open(path) != 0) {
        if (reader.IsOpen()) std::abort();
        return 0;
    }
    MMFileInfoRecord rec;
    if (reader.GetFileInfo(&rec) != 0) return 0;
    if (rec.iImageCount <= 0 || rec.iWidth <= 0 || rec.iHeight <= 0 || rec.iBits <= 0) std::abort();
    const std::size_t needed = std::size_t(rec.iWidth) * rec.iHeight * ((rec.iBits + 7) / 8);
    if (needed > kMaxFuzzImageBytes) return 0;
    std::vector<std::uint8_t> image(needed), meta(64);
    for (int k = 0; k < rec.iImageCount && k < 32; ++k) {
        std::int32_t bytes = static_cast<std::int32_t>(needed), metaRead = -1;
        if (reader.GetImageByIndex(image.data(), &bytes, meta.data(), 64, &metaRead, k) == 0) {
            if (bytes < 0 || std::size_t(bytes) > needed || metaRead < 0 || metaRead > 64) std::abort();
        }
        bytes = static_cast<std::int32_t>(needed) - 1;
        if (reader.GetImageByIndex(image.data(), &bytes, nullptr, 0, nullptr, k) == 0) std::abort();
    }
    std::int32_t bytes = static_cast<std::int32_t>(needed);
    if (reader.GetImageByIndex(image.data(), &bytes, nullptr, 0, nullptr, rec.iImageCount) == 0) std::abort();
    return 0;
}
