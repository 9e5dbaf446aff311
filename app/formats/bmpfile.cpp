/*
 * Builds the headers, and for 8-bit images the grey palette, in memory, then writes them followed
 * by the caller's rows unchanged. The row size computed here therefore has to match the layout of
 * the data passed in.
 */
#include "formats/bmpfile.h"

#include "formats/fileio.h"

#include <vector>

using nyx::formats::OutputFile;
using nyx::formats::putU16;
using nyx::formats::putU32;

std::int32_t WriteBmp(const char* fileName, int width, int height, int type, const std::uint8_t* data) {
    if (type < 0 || type > 2) return BMP_UNKNOWN_TYPE;
    if (!data || width <= 0 || height <= 0) return FILE_ERROR;
    const std::uint64_t w = static_cast<std::uint64_t>(width), h = static_cast<std::uint64_t>(height);
    std::uint64_t imageSize = 0;
    // Width 5 takes 8 bytes a row at 8 bits, and 16 at 24 bits (15 plus 1 of padding). The data
    // must hold imageSize bytes, padding included.
    if (type == 0) imageSize = (w + (4 - w % 4) % 4) * h;
    else if (type == 1) imageSize = (3 * w + (4 - 3 * w % 4) % 4) * h;
    else imageSize = 4 * w * h;
    const std::uint32_t dataOffset = type == 0 ? 54 + 256 * 4 : 54;
    // The size field in the header has 32 bits, so the sum is tested in 64 bits before it is
    // narrowed.
    if (imageSize + dataOffset > 0xFFFFFFFFull) return FILE_ERROR;

    std::vector<std::uint8_t> header(dataOffset, 0);
    std::uint8_t* b = header.data();
    b[0] = 'B';
    b[1] = 'M';
    putU32(b + 2, static_cast<std::uint32_t>(dataOffset + imageSize));
    putU32(b + 10, dataOffset);
    putU32(b + 14, 40);
    putU32(b + 18, static_cast<std::uint32_t>(width));
    // A positive height tells readers that the bottom row comes first.
    putU32(b + 22, static_cast<std::uint32_t>(height));
    putU16(b + 26, 1);
    putU16(b + 28, type == 0 ? 8 : type == 1 ? 24 : 32);
    putU32(b + 34, static_cast<std::uint32_t>(imageSize));
    if (type == 0) {
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint8_t* e = b + 54 + 4 * i;
            e[0] = e[1] = e[2] = static_cast<std::uint8_t>(i);
        }
    }

    OutputFile out(fileName);
    if (!out.valid()) return FILE_ERROR;
    if (!out.write(header.data(), header.size()) || !out.write(data, static_cast<std::size_t>(imageSize)))
        return FILE_ERROR;
    return out.commit() ? FILE_OK : FILE_ERROR;
}
