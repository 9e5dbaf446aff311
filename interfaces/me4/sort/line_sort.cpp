// Whole-image and software-ROI line sorting of the readout orders.
#include "me4_sort.h"
#include "sort_detail.h"
#include "ts_copy.h"

#include "cl_log.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>

namespace nyx::me4 {

using cl::log_line;
using detail::store16;

namespace {

// Puts the lines of a transferred frame into image order by copying or unpacking them from one
// buffer into another, whole or cut to a region. The format word is split into a transfer format,
// which fixes the line sizes, and a readout order, which fixes the row each line goes to. Geometry
// and buffer sizes are checked before the first write, so a call that returns an error leaves the
// destination as it was. Rows are placed through forRoiLines, except for 16-bit regions in order
// 0, which copyLinesBytes handles. Nothing is kept between calls.
constexpr DWORD kLog = cl::LOG_PARAM;
constexpr DWORD kId = 1;

// Calls fn(line, destRow) for every transferred line whose sorted row lies in
// rows first .. first + count - 1, once per line, in transfer order.
template <class Fn>
void forRoiLines(unsigned order, uint32_t height, uint32_t first, uint32_t count, Fn&& fn)
{
    // Order 0 arrives in image order, so the row range is also the line range. The range is not
    // compared with the height here; callers have to check it first.
    if (order == 0) {
        for (uint32_t r = 0; r < count; ++r)
            fn(first + r, r);
        return;
    }
    // The other orders work on pairs of lines: height 7 gives 6, so the seventh line is never
    // passed to fn and a whole-image sort leaves a destination row unwritten.
    const uint32_t used = height / 2 * 2;
    // Signed 64-bit bounds keep first + count from wrapping and compare cleanly with the signed
    // row.
    const int64_t lo = first, hi = int64_t(first) + count;
    for (uint32_t line = 0; line < used; ++line) {
        const int64_t row = sortedRow(order, line, height);
        if (row >= lo && row < hi)
            fn(line, uint32_t(row - lo));
    }
}

bool tooShort(const char* fn, size_t have, uint64_t need, const char* what)
{
    if (have >= need)
        return false;
    log_line(cl::LOG_ERROR, kId, "%s: %s buffer too small, %zu of %" PRIu64 " bytes", fn, what, have, need);
    return true;
}

// Unpacks one packed line into a destination row.
void unpackInto(uint8_t* dst, const uint8_t* src, uint32_t width)
{
    detail::unpack12Line(dst, src, width);
}

// ROI sort of lines of `sample`-byte samples (16-bit or 8-bit); pitch, xskip
// and xsize in samples. Order 0 copies rows yskip .. yskip + ysize - 1.
DWORD sortExt(const char* fn, uint8_t* dst, size_t dstBytes, const uint8_t* src, size_t srcBytes, uint64_t pitch,
              uint32_t height, unsigned order, uint64_t xskip, uint64_t xsize, uint32_t yskip, uint32_t ysize,
              unsigned sample)
{
    // An empty region succeeds before the checks, so its offsets may lie outside the image.
    if (xsize == 0 || ysize == 0)
        return 0;
    // xskip and xsize are already 64-bit and yskip is widened, so large ROI values cannot wrap
    // around and pass.
    if (xskip + xsize > pitch || uint64_t(yskip) + ysize > height) {
        log_line(cl::LOG_ERROR, kId, "%s: ROI outside the image", fn);
        return SORT_ERR_GEOMETRY;
    }
    // The source must hold every line at full pitch, even those the region does not use. When it
    // is too short, the destination is not tested or logged.
    if (tooShort(fn, srcBytes, uint64_t(height) * pitch * sample, "source") ||
        tooShort(fn, dstBytes, xsize * ysize * sample, "destination"))
        return SORT_ERR_BUFFER;
    const size_t rowBytes = size_t(xsize) * sample;
    forRoiLines(order, height, yskip, ysize, [&](uint32_t line, uint32_t row) {
        std::memcpy(dst + size_t(row) * rowBytes, src + (line * pitch + xskip) * sample, rowBytes);
    });
    return 0;
}

// Copies rows without reordering. With the double flag the region is two blocks of dwY / 2 rows,
// one in each half of the image, stacked in the destination. Height 100, dwSkipY 10 and dwY 20
// take rows 10-19 into rows 0-9 and rows 60-69 into rows 10-19. An odd dwY leaves the last
// destination row unwritten.
DWORD copyLinesBytes(const VQ4_SoftROIStruct& roi, uint64_t pitch, uint32_t height, uint8_t* dst, size_t dstBytes,
                     const uint8_t* src, size_t srcBytes)
{
    const bool twice = roi.dwFlags & ROI_FLAG_DOUBLE;
    const uint32_t n = twice ? roi.dwY / 2 : roi.dwY;
    const uint64_t xskip = roi.dwSkipX, xsize = roi.dwX;
    if (xsize == 0 || n == 0)
        return 0;
    const uint64_t secondStart = uint64_t(height / 2) + roi.dwSkipY;
    if (xskip + xsize > pitch || uint64_t(roi.dwSkipY) + n > height || (twice && secondStart + n > height)) {
        log_line(cl::LOG_ERROR, kId, "copy_lines_ext: ROI outside the image");
        return SORT_ERR_GEOMETRY;
    }
    if (tooShort("copy_lines_ext", srcBytes, uint64_t(height) * pitch * 2, "source") ||
        tooShort("copy_lines_ext", dstBytes, xsize * roi.dwY * 2, "destination"))
        return SORT_ERR_BUFFER;
    const size_t rowBytes = size_t(xsize) * 2;
    for (uint32_t r = 0; r < n; ++r)
        std::memcpy(dst + r * rowBytes, src + ((roi.dwSkipY + r) * pitch + xskip) * 2, rowBytes);
    if (twice)
        for (uint32_t r = 0; r < n; ++r)
            std::memcpy(dst + (n + r) * rowBytes, src + ((secondStart + r) * pitch + xskip) * 2, rowBytes);
    return 0;
}

// 16-bit ROI sort of one order with the time-stamp move that follows it.
DWORD sort16WithStamp(const char* fn, const VQ4_SoftROIStruct& roi, uint8_t* dst, size_t dstBytes,
                      const uint8_t* src, size_t srcBytes, uint64_t pitch, uint32_t height, unsigned order)
{
    // Only the order 0 copy looks at the double flag; sortExt takes one contiguous block of rows.
    const DWORD r = order == 0 ? copyLinesBytes(roi, pitch, height, dst, dstBytes, src, srcBytes)
                               : sortExt(fn, dst, dstBytes, src, srcBytes, pitch, height, order, roi.dwSkipX,
                                         roi.dwX, roi.dwSkipY, roi.dwY, 2);
    if (r != 0)
        return r;
    // The stamp is moved after the sort because the sort fills the region's rows and would
    // overwrite it.
    const detail::TsTarget t{src, height, pitch, dst, roi.dwX, roi.dwY};
    if (order == 1 || order == 4) {
        log_line(kLog, kId, "reorder_image_ext: call copy_timestamp_ext mult 2");
        detail::timestampExt(t, roi, 2);
    } else if (order == 2 || order == 3) {
        log_line(kLog, kId, "reorder_image_ext: call copy_timestamp_B_C_ext");
        detail::timestampBC(t, roi);
    } else {
        log_line(kLog, kId, "reorder_image_ext: call copy_timestamp_ext mult 1");
        detail::timestampExt(t, roi, 1);
    }
    return 0;
}

}  // namespace

DWORD unpack_12_16_line(DWORD width, std::span<WORD> dst, std::span<const WORD> src)
{
    // The source is measured by the packed words that are read, the destination by one word per
    // sample.
    if (dst.size() < width || src.size() < packedWordsTouched(width))
        return SORT_ERR_BUFFER;
    unpackInto(reinterpret_cast<uint8_t*>(dst.data()), reinterpret_cast<const uint8_t*>(src.data()), width);
    return 0;
}

DWORD reorder_image(std::span<uint8_t> dst, std::span<const uint8_t> src, DWORD width, DWORD height, DWORD format)
{
    // An unknown transfer format or an order above 4 returns 0 with nothing written, so 0 alone
    // does not prove that an image was delivered.
    const unsigned order = readoutOrder(format);
    const char c = orderLetter(order);
    uint64_t srcLine = 0, srcLast = 0, dstLine = 0;
    bool unpack = false;
    switch (transferFormat(format)) {
    case TF_1X16:
    case TF_5X16:
        log_line(kLog, kId, "reorder_image: %s sort_lines_%c", transferFormat(format) == TF_1X16 ? "1x16" : "5x16",
                 c);
        srcLine = srcLast = dstLine = uint64_t(width) * 2;
        break;
    case TF_10X8:
        log_line(kLog, kId, "reorder_image: 10x8 sort_lines_%c_8bit", c);
        srcLine = srcLast = dstLine = width;
        break;
    case TF_5X12:
        log_line(kLog, kId, "reorder_image: 5x12 Extract_%c", c);
        // Unpacking reads only the touched words of the last line, so the source may end there
        // instead of at a full line step.
        srcLine = packedLineWords(width) * 2;
        srcLast = packedWordsTouched(width) * 2;
        dstLine = uint64_t(width) * 2;
        unpack = true;
        break;
    case TF_5X12R: {
        // Lines stay packed in the destination, which therefore needs the packed size and not two
        // bytes per sample.
        const uint64_t words = packedLineWords(width);
        log_line(kLog, kId, "reorder_image: 5x12R sort_lines_%c with width %d", c, int(words));
        srcLine = srcLast = dstLine = words * 2;
        break;
    }
    default:
        return 0;
    }
    // Height 0 has to leave here, because height - 1 below would wrap to a huge value.
    if (order > 4 || width == 0 || height == 0)
        return 0;
    if (tooShort("reorder_image", src.size(), srcLine * (height - 1) + srcLast, "source") ||
        tooShort("reorder_image", dst.size(), dstLine * height, "destination"))
        return SORT_ERR_BUFFER;
    uint8_t* d = dst.data();
    const uint8_t* s = src.data();
    forRoiLines(order, height, 0, height, [&](uint32_t line, uint32_t row) {
        if (unpack)
            unpackInto(d + row * dstLine, s + line * srcLine, width);
        else
            std::memcpy(d + row * dstLine, s + line * srcLine, dstLine);
    });
    return 0;
}

DWORD reorder_image_ext(std::span<uint8_t> dst, std::span<const uint8_t> src, DWORD pitch, DWORD height,
                        DWORD format, const VQ4_SoftROIStruct& roi, std::span<WORD> linebuf)
{
    const unsigned order = readoutOrder(format);
    const char c = orderLetter(order);
    const unsigned tf = transferFormat(format);
    switch (tf) {
    case TF_1X16:
        log_line(kLog, kId, "reorder_image_ext: 1x16 sort_lines_%c_ext format 0x%x", c, unsigned(format));
        break;
    case TF_5X16:
        log_line(kLog, kId, "reorder_image_ext: 5x16 sort_lines_%c_ext", c);
        break;
    case TF_5X12:
        log_line(kLog, kId, "reorder_image_ext: 5x12 Extract_%c_12_16_ext", c);
        break;
    case TF_10X8:
        log_line(kLog, kId, "reorder_image_ext: 10x8 sort_lines_%c_8bit_ext", c);
        break;
    // This format is logged further down, once its word columns are known.
    case TF_5X12R:
        break;
    default:
        return 0;
    }
    if (order > 4 || height == 0)
        return 0;
    uint8_t* d = dst.data();
    const uint8_t* s = src.data();
    switch (tf) {
    case TF_1X16:
        // 1x16 and 10x8 regions get no time-stamp move. Order 0 goes through copyLinesBytes so
        // that the double flag works.
        if (order == 0)
            return copyLinesBytes(roi, pitch, height, d, dst.size(), s, src.size());
        return sortExt("reorder_image_ext", d, dst.size(), s, src.size(), pitch, height, order, roi.dwSkipX, roi.dwX,
                       roi.dwSkipY, roi.dwY, 2);
    case TF_5X16:
        return sort16WithStamp("reorder_image_ext", roi, d, dst.size(), s, src.size(), pitch, height, order);
    case TF_10X8:
        return sortExt("reorder_image_ext", d, dst.size(), s, src.size(), pitch, height, order, roi.dwSkipX, roi.dwX,
                       roi.dwSkipY, roi.dwY, 1);
    case TF_5X12R: {
        // Packed words move unchanged: the ROI columns become word columns.
        VQ4_SoftROIStruct packed = roi;
        // Multiplied in 64 bits before dividing: 1200 columns become 900 words. Fractions are
        // dropped, so 101 gives 75 just as 100 does; only multiples of 4 map exactly. The caller's
        // record is not changed.
        packed.dwSkipX = DWORD(uint64_t(roi.dwSkipX) * 12 / 16);
        packed.dwX = DWORD(uint64_t(roi.dwX) * 12 / 16);
        packed.dwFlags |= ROI_FLAG_PACKED;
        log_line(kLog, kId, "reorder_image_ext: 5x12R sort_lines_%c_ext with xskip %d xsize %d", c,
                 int(packed.dwSkipX), int(packed.dwX));
        return sort16WithStamp("reorder_image_ext", packed, d, dst.size(), s, src.size(), pitch, height, order);
    }
    default:
        break;
    }
    // 5x12: unpack each needed line as far as the ROI reaches, then cut.
    const uint64_t xskip = roi.dwSkipX, xsize = roi.dwX, reach = xskip + xsize;
    if (xsize == 0 || roi.dwY == 0)
        return 0;
    // Pitch counts packed words here, so the packed length of the reach is compared with it, not
    // the sample count.
    if (packedWordsTouched(reach) > pitch || uint64_t(roi.dwSkipY) + roi.dwY > height) {
        log_line(cl::LOG_ERROR, kId, "reorder_image_ext: ROI outside the image");
        return SORT_ERR_GEOMETRY;
    }
    if (tooShort("reorder_image_ext", src.size(), uint64_t(height) * pitch * 2, "source") ||
        tooShort("reorder_image_ext", dst.size(), xsize * roi.dwY * 2, "destination") ||
        tooShort("reorder_image_ext", linebuf.size() * 2, reach * 2, "line"))
        return SORT_ERR_BUFFER;
    // Each line is unpacked from its first sample, including the skipped columns, so it goes
    // through the line buffer, which must hold the whole reach: xskip 100 and xsize 500 need 600
    // words. The next line overwrites it.
    uint8_t* lb = reinterpret_cast<uint8_t*>(linebuf.data());
    const size_t rowBytes = size_t(xsize) * 2;
    forRoiLines(order, height, roi.dwSkipY, roi.dwY, [&](uint32_t line, uint32_t row) {
        unpackInto(lb, s + uint64_t(line) * pitch * 2, uint32_t(reach));
        std::memcpy(d + row * rowBytes, lb + xskip * 2, rowBytes);
    });
    return 0;
}

DWORD copy_lines_ext(const VQ4_SoftROIStruct& roi, DWORD pitch, DWORD height, std::span<WORD> dst,
                     std::span<const WORD> src)
{
    // Without this, a non-empty region in an image of height 0 would be reported as a geometry
    // error.
    if (height == 0)
        return 0;
    return copyLinesBytes(roi, pitch, height, reinterpret_cast<uint8_t*>(dst.data()), dst.size_bytes(),
                          reinterpret_cast<const uint8_t*>(src.data()), src.size_bytes());
}

}  // namespace nyx::me4
