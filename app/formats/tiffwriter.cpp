/*
 * Writes uncompressed little-endian TIFF files with one row per strip. WriteTif16 stores a camera
 * record with its information block, while WriteTif8, WriteTif24 and WriteTif48 export display
 * images without it. Each describes its image in a Layout, lets buildHeader make everything in
 * front of the pixels, and then writes header and pixels to an OutputFile that is committed last.
 * The record's rows are stored in memory order; the exports take their rows from last to first,
 * and the colour ones also swap the first and third channel. The software text comes from
 * g_TextModule, so InitLib has to run first for it to be filled.
 */
#include "formats/tiffwriter.h"

#include "formats/b16file.h"
#include "formats/fileio.h"
#include "formats/textmodule.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

using nyx::formats::OutputFile;
using nyx::formats::putU16;
using nyx::formats::putU32;

// Pixels and the information block go to the file as they lie in memory, while the header
// announces little-endian data.
static_assert(std::endian::native == std::endian::little);

namespace {

enum : std::uint16_t { BYTE = 1, ASCII = 2, SHORT = 3, LONG = 4, RATIONAL = 5 };
constexpr std::uint32_t kSoftwareSize = 70;
constexpr std::uint32_t kTagDataSize = 904;

// What buildHeader must know about one image. The pointers are borrowed and used only during that
// call.
struct Layout {
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t rowBytes;
    std::uint16_t bitsPerSample;  // per channel
    std::uint16_t samples;        // 1 grey, 3 RGB
    const char* softwareFormat;   // "%s" plus the blanks of the variant
    int color;
    const ImageInfo* info;        // null for the exports (no tag 50495)
};

// The 70-byte software field: program text with blanks cut at 50 characters,
// then the colour word at 50..68, byte 69 zero. The room behind a shorter
// text holds blanks: a zero byte inside an ASCII value ends the text for
// TIFF readers, which would then lose the colour word.
void fillSoftware(std::uint8_t* field, const char* format, int color) {
    char text[64] = {};
    const char* program = g_TextModule.pszFileProgram ? g_TextModule.pszFileProgram : "";
    // Without a selected text module the program text is empty and the field holds only blanks and
    // the colour word.
    std::snprintf(text, sizeof text, format, program);
    std::memset(field, ' ', 50);
    std::memcpy(field, text, std::min<std::size_t>(std::strlen(text), 50));
    const char* version = color ? "Version: COLOR     " : "Version: B/W       ";
    // Copies 19 characters without their closing zero; byte 69 is zero because buildHeader cleared
    // the whole header.
    std::memcpy(field + 50, version, 19);
}

// Builds everything in front of the pixels. False when the offsets of the
// file would not fit TIFF's 32-bit fields.
bool buildHeader(const Layout& l, std::vector<std::uint8_t>& header) {
    const bool withInfo = l.info != nullptr;
    const std::uint64_t h = l.height;
    const std::uint64_t headerSize = withInfo ? Tif16HeaderSize(h) : TifExportHeaderSize(h);
    // The end of the pixels is checked in 64 bits before anything is allocated; after that the
    // 32-bit offsets below cannot wrap.
    if (headerSize + std::uint64_t(l.rowBytes) * h > 0xFFFFFFFFull) return false;
    header.assign(static_cast<std::size_t>(headerSize), 0);
    std::uint8_t* b = header.data();
    const auto H = l.height;
    // Two tables of H LONG values, then two 8-byte rationals, the 70-byte software field and the
    // tag data. For H = 2 they start at 224, 232, 240, 248, 256 and 326.
    const std::uint32_t offsetTable = 224, countTable = 224 + 4 * H;
    const std::uint32_t xRes = 224 + 8 * H, yRes = 232 + 8 * H, software = 240 + 8 * H;
    const std::uint32_t tagData = 310 + 8 * H;
    const auto dataStart = static_cast<std::uint32_t>(headerSize);

    b[0] = 'I';
    b[1] = 'I';
    putU16(b + 2, 42);
    // The directory starts at 16, which leaves bytes 8 to 15 free for the three BitsPerSample
    // values of colour images.
    putU32(b + 4, 16);
    // Must equal the number of entry calls below. Sixteen entries end at byte 210 and the
    // next-directory offset at 214, before the tables at 224.
    const std::uint16_t entries = withInfo ? 16 : 15;
    putU16(b + 16, entries);
    std::uint8_t* e = b + 18;
    // Appends one entry and moves e on, so the order of the calls is the order in the file. TIFF
    // wants the tags ascending.
    auto entry = [&e](std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
        putU16(e, tag);
        putU16(e + 2, type);
        putU32(e + 4, count);
        if (type == SHORT && count == 1) putU16(e + 8, value);
        else putU32(e + 8, value);
        e += 12;
    };
    entry(254, LONG, 1, 0);
    entry(256, LONG, 1, l.width);
    entry(257, LONG, 1, l.height);
    if (l.samples == 1) {
        entry(258, SHORT, 1, l.bitsPerSample);
    } else {
        // Three SHORT values take six bytes and do not fit the entry's four-byte field, so the
        // entry points to offset 8.
        for (int i = 0; i < 3; ++i) putU16(b + 8 + 2 * i, l.bitsPerSample);
        entry(258, SHORT, 3, 8);
    }
    entry(259, SHORT, 1, 1);
    entry(262, SHORT, 1, l.samples == 1 ? 1 : 2);
    // A single strip keeps offset and byte count in the entries themselves.
    entry(273, LONG, H, H == 1 ? dataStart : offsetTable);
    entry(277, SHORT, 1, l.samples);
    // One row per strip makes all byte counts equal to rowBytes and each offset a plain multiple
    // of it.
    entry(278, LONG, 1, 1);
    entry(279, LONG, H, H == 1 ? l.rowBytes : countTable);
    entry(282, RATIONAL, 1, xRes);
    entry(283, RATIONAL, 1, yRes);
    entry(284, SHORT, 1, 1);
    entry(296, SHORT, 1, 1);
    entry(305, ASCII, kSoftwareSize, software);
    if (withInfo) entry(TIFF_TAG_IMAGEINFO, BYTE, kTagDataSize, tagData);
    putU32(e, 0);  // no next directory

    if (H > 1) {
        for (std::uint32_t i = 0; i < H; ++i) {
            putU32(b + offsetTable + 4 * i, dataStart + l.rowBytes * i);
            putU32(b + countTable + 4 * i, l.rowBytes);
        }
    }
    // Numerator and denominator are the same, so both resolutions are 1, and tag 296 says that
    // they have no unit.
    putU32(b + xRes, l.width);
    putU32(b + xRes + 4, l.width);
    putU32(b + yRes, l.height);
    putU32(b + yRes + 4, l.height);
    fillSoftware(b + software, l.softwareFormat, l.color);
    if (withInfo) {
        // The size goes in front and the block starts four bytes in, where readInfoTag looks for
        // it in a tag of type BYTE.
        putU16(b + tagData, sizeof(ImageInfo));
        std::memcpy(b + tagData + 4, l.info, sizeof(ImageInfo));
    }
    return true;
}

bool validSize(int width, int height) { return width > 0 && height > 0; }

// Writes header and body as one file; 0 or 0xA0104004.
std::int32_t writeFile(const char* fileName, const std::vector<std::uint8_t>& header, const void* body,
                       std::size_t bodyBytes) {
    // commit is reached only when both writes succeeded, and its own result still decides the
    // return value.
    OutputFile out(fileName);
    if (!out.valid()) return FILE_ERROR;
    if (!out.write(header.data(), header.size()) || !out.write(body, bodyBytes)) return FILE_ERROR;
    return out.commit() ? FILE_OK : FILE_ERROR;
}

}  // namespace

std::int32_t WriteTif16(const char* fileName, ImageRecord* record, int memoryAlignUpper) {
    if (!record || !record->pixels) return FILE_ERROR;
    ImageInfo& info = record->info;
    if (!validSize(info.iWidth, info.iHeight)) return FILE_ERROR;
    // Changes the caller's record, and must happen before buildHeader copies the block into the
    // file.
    info.iVersion = ImageInfo::kCurrentVersion;
    const auto w = static_cast<std::uint32_t>(info.iWidth), h = static_cast<std::uint32_t>(info.iHeight);
    if (std::uint64_t(w) * 2 > 0xFFFFFFFFull) return FILE_ERROR;
    Layout l{w, h, 2 * w, 16, 1, "%s    ", info.iColor, &info};
    std::vector<std::uint8_t> header;
    if (!buildHeader(l, header)) return FILE_ERROR;

    OutputFile out(fileName);
    if (!out.valid()) return FILE_ERROR;
    if (!out.write(header.data(), header.size())) return FILE_ERROR;
    const std::size_t count = std::size_t(w) * h;
    const bool storeUpper = info.bAlignUpper != 0;
    // The block's flag names the alignment in the file and memoryAlignUpper that of the pixels in
    // memory; when they agree the pixels go out unchanged.
    if ((memoryAlignUpper != 0) == storeUpper) {
        if (!out.write(record->pixels, count * 2)) return FILE_ERROR;
    } else {
        // Shift a copy, a block of rows at a time, so the record stays as it is.
        const int bits = 16 - std::clamp(info.iBitDepth, 1, 16);
        // Limits the copy to about 2^20 pixels: a width of 2048 gives 512 rows. A row wider than
        // that still goes out whole, because of the minimum of 1.
        const std::size_t rowsPerBlock = std::max<std::size_t>(1, (1u << 20) / w);
        std::vector<std::uint16_t> block;
        for (std::size_t row = 0; row < h; row += rowsPerBlock) {
            // The last block takes what is left: 1200 rows in blocks of 512 go out as 512, 512 and
            // 176.
            const std::size_t n = std::min<std::size_t>(rowsPerBlock, h - row) * w;
            block.assign(record->pixels + row * w, record->pixels + row * w + n);
            ShiftPixels(block.data(), n, storeUpper ? 1 : 0, bits);
            if (!out.write(block.data(), n * 2)) return FILE_ERROR;
        }
    }
    return out.commit() ? FILE_OK : FILE_ERROR;
}

namespace {
std::int32_t WriteTif8Body(const char* fileName, int width, int height, int color, const std::uint8_t* data) {
    if (!data || !validSize(width, height)) return FILE_ERROR;
    const auto w = static_cast<std::uint32_t>(width), h = static_cast<std::uint32_t>(height);
    std::vector<std::uint8_t> header;
    if (!buildHeader({w, h, w, 8, 1, "%s     ", color, nullptr}, header)) return FILE_ERROR;
    // Source rows are padded to a multiple of four bytes, so a width of 5 steps by 8. The file's
    // rows have no padding.
    const std::size_t stride = (std::size_t(w) + 3) & ~std::size_t(3);
    std::vector<std::uint8_t> body(std::size_t(w) * h);
    // The last source row becomes the first in the file, and only the w pixel bytes are copied,
    // not the padding.
    for (std::size_t y = 0; y < h; ++y) std::memcpy(&body[y * w], data + (h - 1 - y) * stride, w);
    return writeFile(fileName, header, body.data(), body.size());
}
}  // namespace

std::int32_t WriteTif8(const char* fileName, int width, int height, int color, const std::uint8_t* data) {
    try {
        return WriteTif8Body(fileName, width, height, color, data);
    } catch (const std::bad_alloc&) {
        return FILE_ERROR;  // no room for the converted rows
    }
}

namespace {
std::int32_t WriteTif24Body(const char* fileName, int width, int height, int color, const std::uint8_t* data) {
    if (!data || !validSize(width, height)) return FILE_ERROR;
    const auto w = static_cast<std::uint32_t>(width), h = static_cast<std::uint32_t>(height);
    // rowBytes is a 32-bit field. From a width of 1431655766 on, 3 * w would wrap to a small
    // number and pass the size check in buildHeader.
    if (std::uint64_t(w) * 3 > 0xFFFFFFFFull) return FILE_ERROR;
    std::vector<std::uint8_t> header;
    if (!buildHeader({w, h, 3 * w, 8, 3, "%s     ", color, nullptr}, header)) return FILE_ERROR;
    // The padding counts bytes, not pixels: 5 pixels are 15 bytes and step by 16.
    const std::size_t stride = (std::size_t(w) * 3 + 3) & ~std::size_t(3);
    std::vector<std::uint8_t> body(std::size_t(w) * 3 * h);
    for (std::size_t y = 0; y < h; ++y) {
        const std::uint8_t* s = data + (h - 1 - y) * stride;
        std::uint8_t* d = &body[y * w * 3];
        for (std::size_t x = 0; x < w; ++x, s += 3, d += 3) {
            // The source holds blue, green, red; TIFF wants red first.
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
        }
    }
    return writeFile(fileName, header, body.data(), body.size());
}
}  // namespace

std::int32_t WriteTif24(const char* fileName, int width, int height, int color, const std::uint8_t* data) {
    try {
        return WriteTif24Body(fileName, width, height, color, data);
    } catch (const std::bad_alloc&) {
        return FILE_ERROR;  // no room for the converted rows
    }
}

namespace {
std::int32_t WriteTif48Body(const char* fileName, int width, int height, int color, const std::uint16_t* data) {
    if (!data || !validSize(width, height)) return FILE_ERROR;
    const auto w = static_cast<std::uint32_t>(width), h = static_cast<std::uint32_t>(height);
    if (std::uint64_t(w) * 6 > 0xFFFFFFFFull) return FILE_ERROR;
    std::vector<std::uint8_t> header;
    if (!buildHeader({w, h, 6 * w, 16, 3, "%s    ", color, nullptr}, header)) return FILE_ERROR;
    std::vector<std::uint16_t> body(std::size_t(w) * 3 * h);
    for (std::size_t y = 0; y < h; ++y) {
        // Rows are reversed as in the 8-bit exports, but the source has no padding here: the step
        // is exactly 3 * w values.
        const std::uint16_t* s = data + (h - 1 - y) * w * 3;
        std::uint16_t* d = &body[y * w * 3];
        for (std::size_t x = 0; x < w; ++x, s += 3, d += 3) {
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
        }
    }
    // The vector counts 16-bit values, the writer bytes.
    return writeFile(fileName, header, body.data(), body.size() * 2);
}
}  // namespace

std::int32_t WriteTif48(const char* fileName, int width, int height, int color, const std::uint16_t* data) {
    try {
        return WriteTif48Body(fileName, width, height, color, data);
    } catch (const std::bad_alloc&) {
        return FILE_ERROR;  // no room for the converted rows
    }
}
