/*
 * Writes a 16-bit image as a FITS file in three steps: a header block built in memory, the pixel
 * rows, and zero padding up to the next block boundary. All output goes through one OutputFile,
 * and only the commit at the very end puts the file in place, so an early return after a failed
 * write drops what was written. putCard lays the header cards down in call order, advancing a card
 * index that its caller holds.
 */
#include "formats/fitsfile.h"

#include "formats/fileio.h"
#include "formats/textmodule.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

using nyx::formats::OutputFile;

namespace {

constexpr int kCard = 80;

// Cards are blank-padded to 80 characters and never longer.
void putCard(std::vector<char>& header, int& index, const char* text) {
    // The terminating zero is not copied, so the blanks behind the text survive. The caller must
    // keep index below 2880 / 80 = 36; WriteFits puts at most 11 cards.
    const std::size_t n = std::min<std::size_t>(std::strlen(text), kCard);
    std::memcpy(&header[static_cast<std::size_t>(index) * kCard], text, n);
    ++index;
}

}  // namespace

std::int32_t WriteFits(const char* fileName, int width, int height, int color, const std::uint16_t* pixels,
                       int offsetFlag) {
    if (!pixels || width <= 0 || height <= 0) return FILE_ERROR;
    const std::uint64_t dataBytes = std::uint64_t(width) * std::uint64_t(height) * 2;

    std::vector<char> header(FITS_BLOCK, ' ');
    int card = 0;
    char text[kCard + 1];
    putCard(header, card, "SIMPLE  =                    T");
    putCard(header, card, "BITPIX  =                   16");
    putCard(header, card, "NAXIS   =                    2");
    // Nine characters plus a field of 21 end the number in column 30, as the FITS fixed format
    // requires.
    std::snprintf(text, sizeof text, "NAXIS1  =%21d", width);
    putCard(header, card, text);
    std::snprintf(text, sizeof text, "NAXIS2  =%21d", height);
    putCard(header, card, text);
    if (offsetFlag) {
        // The stored values are pixel - 32768; BZERO tells readers to add it back.
        putCard(header, card, "BZERO   =                32768");
        putCard(header, card, "BSCALE  =                    1");
    }
    if (g_TextModule.pszFitsOrigin) putCard(header, card, g_TextModule.pszFitsOrigin);
    // FITS allows one ORIGIN; the colour word goes into a comment.
    putCard(header, card, color ? "COMMENT Version: COLOR" : "COMMENT Version: B/W");
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::snprintf(text, sizeof text, "DATE    = '%04d-%02d-%02dT%02d:%02d:%02d'", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    putCard(header, card, text);
    putCard(header, card, "END");

    OutputFile out(fileName);
    if (!out.valid()) return FILE_ERROR;
    if (!out.write(header.data(), header.size())) return FILE_ERROR;
    const std::size_t w = static_cast<std::size_t>(width);
    std::vector<std::uint8_t> row(w * 2);
    for (std::size_t y = static_cast<std::size_t>(height); y-- > 0;) {
        const std::uint16_t* p = pixels + y * w;
        for (std::size_t x = 0; x < w; ++x) {
            // With the offset, pixel 0 is stored as 0x8000 (-32768) and 65535 as 0x7FFF (32767).
            const std::uint16_t v = offsetFlag ? static_cast<std::uint16_t>(p[x] - 32768) : p[x];
            row[2 * x] = static_cast<std::uint8_t>(v >> 8);
            row[2 * x + 1] = static_cast<std::uint8_t>(v);
        }
        if (!out.write(row.data(), row.size())) return FILE_ERROR;
    }
    // 2000 data bytes need 880 more; the outer modulo turns 2880 into 0 when the data already ends
    // on a boundary.
    const std::size_t pad = static_cast<std::size_t>((FITS_BLOCK - dataBytes % FITS_BLOCK) % FITS_BLOCK);
    if (pad) {
        const std::vector<std::uint8_t> zeros(pad, 0);
        if (!out.write(zeros.data(), pad)) return FILE_ERROR;
    }
    return out.commit() ? FILE_OK : FILE_ERROR;
}
