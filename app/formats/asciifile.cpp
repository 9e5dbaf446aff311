/*
 * Builds each image row as text in one reused string and writes it in a single call, committing
 * only after the last row. The arguments are checked before the output is opened, so a refused
 * call never touches the path.
 */
#include "formats/asciifile.h"

#include "formats/fileio.h"

#include <cstdio>
#include <string>

using nyx::formats::OutputFile;

std::int32_t WriteAscii(const char* fileName, int width, int height, int separator, std::uint32_t format,
                        const std::uint16_t* pixels) {
    static const char kSeparators[8] = {'\t', ' ', ';', ':', ',', '-', '/', '\\'};
    if (!pixels || width <= 0 || height <= 0 || separator < 0 || separator > 7) return FILE_ERROR;
    int shift = 0;
    if (format >> 16) {
        const unsigned bits = format & 0xFFFF;
        // Upper-aligned 12-bit data gives a shift of 4, so 0xFFF0 prints as 4095; a depth of 0 or
        // above 16 leaves the values unshifted.
        if (bits >= 1 && bits <= 16) shift = static_cast<int>(16 - bits);
    }

    OutputFile out(fileName);
    if (!out.valid()) return FILE_ERROR;
    // The row text grows with the width (up to 6 characters a value), so wide
    // images need no fixed limit.
    std::string line;
    line.reserve(static_cast<std::size_t>(width) * 6 + 2);
    const std::size_t w = static_cast<std::size_t>(width);
    for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
        line.clear();
        for (std::size_t x = 0; x < w; ++x) {
            const int v = pixels[y * w + x] >> shift;
            char text[8];
            // 37 becomes 0037, while 12345 takes five digits, which with its separator makes the 6
            // characters reserved per value.
            std::snprintf(text, sizeof text, v < 10000 ? "%04d" : "%05d", v);
            line += text;
            if (x + 1 < w) line += kSeparators[separator];
        }
        line += "\r\n";
        if (!out.write(line.data(), line.size())) return FILE_ERROR;
    }
    return out.commit() ? FILE_OK : FILE_ERROR;
}
