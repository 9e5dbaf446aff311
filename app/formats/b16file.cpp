#include "formats/b16file.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <limits>
#include <vector>

using nyx::formats::ByteSource;
using nyx::formats::FileSource;
using nyx::formats::getU32;
using nyx::formats::OutputFile;
using nyx::formats::putU32;

// Pixels and header fields are stored little-endian, as they lie in memory.
static_assert(std::endian::native == std::endian::little);

namespace {

constexpr char kMagic[4] = {'N', 'Y', 'X', '-'};
constexpr std::uint64_t kMaxPixelBytes = std::numeric_limits<std::int32_t>::max() - B16_HEADER_SIZE;

std::int32_t getI32(const std::uint8_t* p) { return static_cast<std::int32_t>(getU32(p)); }

}  // namespace

void ShiftPixels(std::uint16_t* pixels, std::size_t count, int direction, int bits) {
    if (!pixels) return;
    const unsigned s = static_cast<unsigned>(bits) % 32u;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t v = pixels[i];
        pixels[i] = static_cast<std::uint16_t>(direction ? (v << s) : (v >> s));
    }
}

void ClipTo12Bit(std::uint16_t* dst, const std::uint16_t* src, std::size_t count) {
    if (!dst || !src) return;
    for (std::size_t i = 0; i < count; ++i) dst[i] = (src[i] & 0xF000) ? 4095 : src[i];
}

std::int32_t WriteB16(const char* fileName, ImageRecord* record) {
    if (!record || !record->pixels) return FILE_ERROR;
    ImageInfo& info = record->info;
    if (info.iWidth <= 0 || info.iHeight <= 0) return FILE_ERROR;
    const std::uint64_t pixelBytes = std::uint64_t(info.iWidth) * std::uint64_t(info.iHeight) * 2;
    if (pixelBytes > kMaxPixelBytes) return FILE_ERROR;  // the size field is 32 bits

    std::uint8_t header[B16_HEADER_SIZE] = {};
    std::memcpy(header, kMagic, 4);
    putU32(header + 4, static_cast<std::uint32_t>(B16_HEADER_SIZE + pixelBytes));
    putU32(header + 8, B16_HEADER_SIZE);
    putU32(header + 12, static_cast<std::uint32_t>(info.iWidth));
    putU32(header + 16, static_cast<std::uint32_t>(info.iHeight));
    putU32(header + 20, 0xFFFFFFFFu);
    putU32(header + 24, static_cast<std::uint32_t>(info.iColor));
    std::memcpy(header + 28, &info.stRangesA, sizeof(DisplayRanges));
    putU32(header + 68, info.bDoubleImage ? B16_DOUBLE_MARK : 0);
    if (!info.bDoubleImage) info.stRangesB = info.stRangesA;
    info.iVersion = ImageInfo::kCurrentVersion;
    std::memcpy(header + 128, &info, sizeof(ImageInfo));

    OutputFile out(fileName);
    if (!out.valid()) return FILE_ERROR;
    // header and pixels in one sequential write
    if (!out.write2(header, sizeof header, record->pixels, static_cast<std::size_t>(pixelBytes))) return FILE_ERROR;
    return out.commit() ? FILE_OK : FILE_ERROR;
}

std::int32_t ReadB16SizeFrom(const ByteSource& src, int* width, int* height, int* doubleImage) {
    std::uint8_t header[512];
    if (!src.readAt(0, header, sizeof header)) return FILE_ERROR;
    if (std::memcmp(header, kMagic, 4) != 0) return FILE_ERROR;
    // Callers size their buffers from these: refuse sizes no b16 file can hold.
    const std::int32_t w = getI32(header + 12), h = getI32(header + 16);
    if (w <= 0 || h <= 0 || std::uint64_t(w) * std::uint64_t(h) * 2 > kMaxPixelBytes) return FILE_ERROR;
    // A file that holds fewer pixels than its header claims is refused here,
    // before the caller allocates for the claim.
    const std::int32_t headerSize = getI32(header + 8);
    if (headerSize <= 0 || headerSize > B16_HEADER_SIZE) return FILE_ERROR;
    if (src.size() < std::uint64_t(headerSize) + std::uint64_t(w) * std::uint64_t(h) * 2) return FILE_ERROR;
    if (width) *width = getI32(header + 12);
    if (height) *height = getI32(header + 16);
    if (doubleImage) *doubleImage = getI32(header + 68) == B16_DOUBLE_MARK ? 1 : 0;
    return FILE_OK;
}

std::int32_t ReadB16Size(const char* fileName, int* width, int* height, int* doubleImage) {
    FileSource src(fileName);
    if (!src.valid()) return FILE_ERROR;
    return ReadB16SizeFrom(src, width, height, doubleImage);
}

namespace {

std::int32_t readBody(const ByteSource& src, ImageRecord* record) {
    if (!record || !record->pixels) return FILE_ERROR;

    // Old files have shorter headers; the buffer is zeroed so that whatever a
    // short header lacks reads as zero.
    std::uint8_t header[2000] = {};
    if (!src.readAt(0, header, 512)) return FILE_ERROR;
    std::int32_t headerSize = getI32(header + 8);
    if (headerSize > 512 && !src.readAt(0, header, 1024)) return FILE_ERROR;
    if (std::memcmp(header, kMagic, 4) != 0) return FILE_ERROR;

    const std::int32_t fileSize = getI32(header + 4);
    const std::int32_t width = getI32(header + 12);
    const std::int32_t height = getI32(header + 16);
    const bool extended = getI32(header + 20) == -1;
    const bool isDouble = getI32(header + 68) == B16_DOUBLE_MARK;

    // Every size comes from the file: check it before anything is allocated
    // or copied, and only read into a buffer that is known to fit.
    if (headerSize <= 0 || headerSize > B16_HEADER_SIZE) return FILE_ERROR;
    if (fileSize < headerSize) return FILE_ERROR;
    if (width <= 0 || height <= 0) return FILE_ERROR;
    const std::uint64_t pixelBytes = std::uint64_t(width) * std::uint64_t(height) * 2;
    if (pixelBytes > kMaxPixelBytes) return FILE_ERROR;
    if (width != record->info.iWidth || height != record->info.iHeight) return FILE_ERROR;
    const std::uint64_t dataBytes = std::uint64_t(fileSize) - std::uint64_t(headerSize);
    if (dataBytes > pixelBytes) return FILE_TOO_MUCH_DATA;

    // The pixels go straight into the caller's image (one read, no copy
    // through a buffer of our own); only what the file holds is read.
    const std::size_t count = static_cast<std::size_t>(pixelBytes / 2);
    const std::uint64_t held = src.size() > std::uint64_t(headerSize) ? src.size() - std::uint64_t(headerSize) : 0;
    const std::size_t bytes = static_cast<std::size_t>(std::min(dataBytes, held));
    const std::size_t read = std::min((bytes + 1) / 2, count);
    if (bytes & 1) record->pixels[read - 1] = 0;  // an odd tail byte leaves the high byte zero
    std::int32_t result = FILE_OK;
    const std::size_t got = src.readSome(static_cast<std::uint64_t>(headerSize), record->pixels, bytes);
    if (got != bytes) std::fill(record->pixels, record->pixels + read, std::uint16_t(0));  // unreadable: zero
    if (got != dataBytes) result = FILE_ERROR;  // a short file keeps what it holds
    // A header whose file size leaves out pixels describes a cut file: what is
    // there is kept, but the image is not whole.
    if (dataBytes < pixelBytes) result = FILE_ERROR;

    // Bytes behind a short header are pixels, not information.
    std::memset(header + headerSize, 0, sizeof header - static_cast<std::size_t>(headerSize));
    ImageInfo info = record->info;
    if (headerSize >= 256) {
        std::memcpy(&info, header + 128, sizeof info);
    } else if (headerSize >= 128 && extended) {
        std::memset(&info, 0, sizeof info);
        info.bDoubleImage = isDouble ? 1 : 0;
        info.iColor = getI32(header + 24);
        std::memcpy(&info.stRangesA, header + 28, sizeof(DisplayRanges));
        info.iVersion = 0;
    } else {
        info.bDoubleImage = isDouble ? 1 : 0;
        info.iVersion = 0;
    }
    info.Rebuild();
    // The header's size is what the pixels are; a block that says otherwise
    // must not make later users walk past the buffer.
    info.iWidth = width;
    info.iHeight = height;

    if (read != 0 && !info.bAlignUpper && info.iBitDepth < 16) ClipTo12Bit(record->pixels, record->pixels, read);
    std::fill(record->pixels + read, record->pixels + count, std::uint16_t(0));
    record->info = info;
    return result;
}
}  // namespace

std::int32_t ReadB16From(const ByteSource& src, ImageRecord* record) {
    try {
        return readBody(src, record);
    } catch (const std::bad_alloc&) {
        return FILE_ERROR;  // the image does not fit into memory
    }
}

std::int32_t ReadB16(const char* fileName, ImageRecord* record) {
    FileSource src(fileName);
    if (!src.valid()) return FILE_ERROR;
    return ReadB16From(src, record);
}
