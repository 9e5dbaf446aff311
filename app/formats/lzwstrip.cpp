/*
 * Expands LZW strips by building a small TIFF around them in memory and letting libtiff read it
 * through the mem callbacks. DecodeLzwStrip checks the layout first, because wrapStrips relies on
 * a matching, non-empty strip list and on offsets that fit 32 bits. The wrapper describes each row
 * as plain 8-bit grey samples and carries no predictor entry, so libtiff returns the bytes as they
 * were compressed. Pixel size, byte order and differencing matter only afterwards, in
 * UndoHorizontalPredictor.
 */
#include "formats/lzwstrip.h"

#include "formats/fileio.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>

using nyx::formats::putU16;
using nyx::formats::putU32;

namespace {

// The in-memory file libtiff reads.
struct MemFile {
    // Borrowed: the buffer has to outlive the TIFF handle that reads it.
    const std::uint8_t* data;
    toff_t size;
    toff_t pos;
};

tmsize_t memRead(thandle_t h, void* buf, tmsize_t n) {
    auto* f = static_cast<MemFile*>(h);
    // Catching a position past the end here also keeps the unsigned subtraction below from
    // wrapping.
    if (n <= 0 || f->pos >= f->size) return 0;
    const toff_t avail = f->size - f->pos;
    const toff_t take = static_cast<toff_t>(n) < avail ? static_cast<toff_t>(n) : avail;
    std::memcpy(buf, f->data + f->pos, static_cast<std::size_t>(take));
    f->pos += take;
    return static_cast<tmsize_t>(take);
}
tmsize_t memWrite(thandle_t, void*, tmsize_t) { return 0; }
toff_t memSeek(thandle_t h, toff_t off, int whence) {
    auto* f = static_cast<MemFile*>(h);
    toff_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->size : 0;
    // toff_t is unsigned: a negative offset arrives wrapped, and the addition wraps it back. The
    // result may lie past the end, where memRead returns 0.
    f->pos = base + off;
    return f->pos;
}
int memClose(thandle_t) { return 0; }
toff_t memSize(thandle_t h) { return static_cast<MemFile*>(h)->size; }
int memMap(thandle_t h, void** base, toff_t* size) {
    auto* f = static_cast<MemFile*>(h);
    *base = const_cast<std::uint8_t*>(f->data);
    *size = f->size;
    // 1 reports a successful mapping, so libtiff can take the strip bytes straight from the buffer
    // instead of calling memRead.
    return 1;
}
void memUnmap(thandle_t, void*, toff_t) {}

// A damaged stream is not worth a report: the image keeps what was expanded.
int quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Header and directory of an 8-bit, one-sample image of rowBytes x height
// whose LZW strips follow the tables.
std::vector<std::uint8_t> wrapStrips(std::uint32_t rowBytes, std::uint32_t height, std::uint32_t rowsPerStrip,
                                     const std::uint8_t* data, const std::vector<std::uint32_t>& sizes) {
    const auto n = static_cast<std::uint32_t>(sizes.size());
    constexpr std::uint32_t kEntries = 9;
    // 8 bytes of file header, a 2-byte entry count, the entries and a 4-byte link to the next
    // directory: 122 bytes. kEntries must equal the number of entry() calls below, or the tables
    // and strips shift.
    const std::uint32_t tables = 8 + 2 + kEntries * 12 + 4;
    // A single offset and size fit into their directory entries; more need two tables of 4 bytes
    // per strip. Three strips of 10, 20 and 30 bytes put the offsets at 122, the sizes at 134 and
    // the data at 146, 156 and 176.
    const std::uint32_t dataStart = tables + (n > 1 ? 8 * n : 0);
    std::uint64_t total = dataStart;
    for (std::uint32_t s : sizes) total += s;
    std::vector<std::uint8_t> f(static_cast<std::size_t>(total), 0);
    std::uint8_t* b = f.data();
    b[0] = b[1] = 'I';
    putU16(b + 2, 42);
    putU32(b + 4, 8);
    putU16(b + 8, kEntries);
    std::uint8_t* e = b + 10;
    auto entry = [&e](std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
        putU16(e, tag);
        putU16(e + 2, type);
        putU32(e + 4, count);
        // A single 16-bit value (type 3) sits in the first two bytes of the value field; the other
        // two stay zero.
        if (type == 3 && count == 1) putU16(e + 8, value);
        else putU32(e + 8, value);
        e += 12;
    };
    // TIFF wants the entries in ascending tag order, so a new one has to go in at its place.
    entry(256, 4, 1, rowBytes);
    entry(257, 4, 1, height);
    entry(258, 3, 1, 8);
    entry(259, 3, 1, 5);
    entry(262, 3, 1, 1);
    entry(273, 4, n, n > 1 ? tables : dataStart);
    entry(277, 3, 1, 1);
    entry(278, 4, 1, rowsPerStrip);
    entry(279, 4, n, n > 1 ? tables + 4 * n : sizes[0]);
    putU32(e, 0);
    std::uint32_t off = dataStart;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (n > 1) {
            putU32(b + tables + 4 * i, off);
            putU32(b + tables + 4 * n + 4 * i, sizes[i]);
        }
        if (sizes[i]) std::memcpy(b + off, data, sizes[i]);
        data += sizes[i];
        off += sizes[i];
    }
    return f;
}

}  // namespace

void UndoHorizontalPredictor(std::uint8_t* data, std::uint32_t width, std::uint32_t height,
                             std::uint32_t bytesPerPixel, bool bigEndian) {
    if (!data || width < 2) return;
    const std::size_t rowBytes = std::size_t(width) * bytesPerPixel;
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* row = data + y * rowBytes;
        if (bytesPerPixel == 2) {
            // 16-bit samples are differenced as whole values, carries included.
            const int hi = bigEndian ? 0 : 1, lo = 1 - hi;
            // Little or big endian, the sum runs over the whole sample: 0x00FF followed by a
            // difference of 1 gives 0x0100, which bytewise addition would miss.
            std::uint16_t prev = static_cast<std::uint16_t>((row[hi] << 8) | row[lo]);
            for (std::uint32_t x = 1; x < width; ++x) {
                std::uint8_t* p = row + 2 * x;
                prev = static_cast<std::uint16_t>(prev + ((p[hi] << 8) | p[lo]));
                p[hi] = static_cast<std::uint8_t>(prev >> 8);
                p[lo] = static_cast<std::uint8_t>(prev);
            }
        } else {
            // Running forwards matters: the byte one pixel back is already restored when it is
            // added. Sums wrap at 256, so 250 plus 10 gives 4.
            for (std::size_t i = bytesPerPixel; i < rowBytes; ++i)
                row[i] = static_cast<std::uint8_t>(row[i] + row[i - bytesPerPixel]);
        }
    }
}

std::int32_t DecodeLzwStrip(const LzwLayout& l, const std::uint8_t* data, const std::vector<std::uint32_t>& stripSizes,
                            std::uint8_t* out, std::size_t outSize) {
    if (l.predictor != 1 && l.predictor != 2) return FILE_UNSUPPORTED;
    if (l.bytesPerPixel < 1 || l.bytesPerPixel > 4 || l.width == 0 || l.height == 0) return FILE_UNSUPPORTED;
    const std::uint64_t rowBytes = std::uint64_t(l.width) * l.bytesPerPixel;
    if (rowBytes > 0xFFFFFFFFull || rowBytes * l.height > outSize) return FILE_UNSUPPORTED;
    const std::uint32_t rps = l.rowsPerStrip == 0 || l.rowsPerStrip > l.height ? l.height : l.rowsPerStrip;
    // Rounds up: 10 rows at 4 per strip make 3 strips, the last with 2 rows. The count is at least
    // 1, so the check below also turns away an empty list before wrapStrips reads sizes[0].
    const std::uint64_t strips = (std::uint64_t(l.height) + rps - 1) / rps;
    if (stripSizes.size() != strips) return FILE_UNSUPPORTED;

    std::uint64_t compressed = 0;
    for (std::uint32_t s : stripSizes) compressed += s;
    // 8 bytes per strip cover both tables, and 256 is more than the 122 fixed bytes in front of
    // them.
    if (compressed + 8 * stripSizes.size() + 256 > 0xFFFFFFFFull) return FILE_UNSUPPORTED;  // 32-bit offsets

    // Whatever the codec does not reach stays zero. With predictor 2 a zero means no difference,
    // so a row cut short goes on with its last values.
    std::memset(out, 0, static_cast<std::size_t>(rowBytes * l.height));
    std::vector<std::uint8_t> file =
        wrapStrips(static_cast<std::uint32_t>(rowBytes), l.height, rps, data, stripSizes);
    MemFile mem{file.data(), file.size(), 0};
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    if (!opts) return FILE_ERROR;
    TIFFOpenOptionsSetErrorHandlerExtR(opts, quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, quiet, nullptr);
    TIFF* tif = TIFFClientOpenExt("strip", "r", &mem, memRead, memWrite, memSeek, memClose, memSize, memMap,
                                  memUnmap, opts);
    // The open handle keeps its own copy of the handlers, so the options can go at once, whether
    // or not the open succeeded.
    TIFFOpenOptionsFree(opts);
    if (!tif) return FILE_ERROR;
    for (std::uint32_t i = 0; i < strips; ++i) {
        const std::uint64_t firstRow = std::uint64_t(i) * rps;
        const std::uint64_t rows = std::min<std::uint64_t>(rps, l.height - firstRow);
        if (stripSizes[i] == 0) continue;
        // A damaged strip keeps what the codec expanded; the others still decode.
        TIFFReadEncodedStrip(tif, i, out + firstRow * rowBytes, static_cast<tmsize_t>(rows * rowBytes));
    }
    TIFFClose(tif);
    if (l.predictor == 2) UndoHorizontalPredictor(out, l.width, l.height, l.bytesPerPixel, l.bigEndian);
    return FILE_OK;
}
