// Time-stamp moves and metadata rows of the software-ROI copies.
#include "ts_copy.h"

#include "me4_sort.h"
#include "sort_detail.h"

#include "cl_log.h"

#include <algorithm>
#include <cstring>

namespace nyx::me4 {

namespace detail {

// Leaves v untouched when it returns false, so a caller has to test the result before using the
// sample.
bool TsTarget::srcSample(int64_t line, int64_t col, uint16_t& v) const
{
    if (line < 0 || col < 0 || uint64_t(line) >= srcLines || uint64_t(col) >= pitch)
        return false;
    v = load16(src + (uint64_t(line) * pitch + uint64_t(col)) * 2);
    return true;
}

// A start outside either image drops the whole copy instead of shifting it; only the length is
// clipped. With pitch 100, col 20, xsize 30, dcol 20 and n 272 the length becomes min(272, 80, 10)
// = 10.
void TsTarget::copyFromSrc(int64_t line, int64_t col, int64_t row, int64_t dcol, int64_t n) const
{
    if (line < 0 || col < 0 || row < 0 || dcol < 0 || uint64_t(line) >= srcLines || uint64_t(row) >= ysize)
        return;
    // col and dcol have no upper check above: a column at or past the line's end makes n zero or
    // negative here and ends the copy below.
    n = std::min<int64_t>({n, int64_t(pitch) - col, int64_t(xsize) - dcol});
    if (n <= 0)
        return;
    std::memcpy(dst + (uint64_t(row) * xsize + uint64_t(dcol)) * 2, src + (uint64_t(line) * pitch + uint64_t(col)) * 2,
                size_t(n) * 2);
}

void TsTarget::put(int64_t row, int64_t col, const uint16_t* from, int64_t fromLen, int64_t n) const
{
    if (row < 0 || col < 0 || uint64_t(row) >= ysize)
        return;
    n = std::min<int64_t>({n, fromLen, int64_t(xsize) - col});
    if (n <= 0)
        return;
    std::memcpy(dst + (uint64_t(row) * xsize + uint64_t(col)) * 2, from, size_t(n) * 2);
}

void TsTarget::copyRow(int64_t from, int64_t to, int64_t col, int64_t n) const
{
    // from == to is refused because memcpy must not get overlapping ranges; two different rows
    // cannot overlap once n is clipped to the row.
    if (from < 0 || to < 0 || col < 0 || uint64_t(from) >= ysize || uint64_t(to) >= ysize || from == to)
        return;
    n = std::min<int64_t>(n, int64_t(xsize) - col);
    if (n <= 0)
        return;
    std::memcpy(dst + (uint64_t(to) * xsize + uint64_t(col)) * 2, dst + (uint64_t(from) * xsize + uint64_t(col)) * 2,
                size_t(n) * 2);
}

void TsTarget::clear(int64_t row, int64_t col, int64_t n) const
{
    if (row < 0 || col < 0 || uint64_t(row) >= ysize)
        return;
    n = std::min<int64_t>(n, int64_t(xsize) - col);
    if (n > 0)
        std::memset(dst + (uint64_t(row) * xsize + uint64_t(col)) * 2, 0, size_t(n) * 2);
}

// Takes sources only from outside the eight rows it writes, so no patched row feeds another, and
// each lies an even number of rows away, which keeps odd and even rows apart. For rc = 20, rows
// 19, 18, 17, 16 come from 21, 20, 21, 20 and rows 15, 14, 13, 12 from 11, 10, 11, 10.
void patchCentreRows(const TsTarget& t, int64_t rc, int64_t cs, int64_t n)
{
    if (n <= 0)
        return;
    const int64_t near[4] = {rc + 1, rc, rc + 1, rc};
    for (int j = 0; j < 4; ++j) {
        // The targets run upwards, so once one falls above row 0 all later ones do too, those of
        // the second loop included.
        if (rc - 1 - j < 0)
            return;
        t.copyRow(near[j], rc - 1 - j, cs, n);
    }
    // Without ten rows above the centre, the upper four rows fall back on the two rows from rc
    // down.
    const bool above = rc - 10 >= 0;
    const int64_t far[4] = {rc - 9, rc - 10, rc - 9, rc - 10};
    for (int j = 0; j < 4; ++j) {
        if (rc - 5 - j < 0)
            return;
        t.copyRow(above ? far[j] : near[j], rc - 5 - j, cs, n);
    }
}

void patchBinaryRow(const TsTarget& t, const VQ4_SoftROIStruct& roi, int64_t limit, int64_t k)
{
    const int64_t half = roi.dwCameraY / 2;
    const int64_t yskip = roi.dwSkipY, ysize = roi.dwY;
    // The ROI must start left of the stamp's end and hold both row H/2 - 1, not as its first row,
    // and the row after it.
    if (int64_t(roi.dwSkipX) < limit && yskip < half - 1 && yskip + ysize > half && ysize >= 4) {
        const int64_t r = half - 1 - yskip;
        // Row 0 is never the source, because timestampBC has just put the binary stamp there. With
        // H/2 = 1080, a skip of 1000 gives r = 79, filled from row 77; a skip of 1077 gives r = 2,
        // filled from row 4.
        t.copyRow(r - 2 <= 0 ? r + 2 : r - 2, r, 0, k);
    }
}

// Moves the stamps from the top of the transferred image to the top of the ROI image; m is the
// distance between the source lines that hold successive text rows.
void timestampExt(const TsTarget& t, const VQ4_SoftROIStruct& roi, int m)
{
    const bool packed = roi.dwFlags & ROI_FLAG_PACKED;
    const int64_t xskip = roi.dwSkipX, yskip = roi.dwSkipY, xsize = roi.dwX;
    if (roi.dwFlags & ROI_FLAG_TS_ASCII) {
        // The text starts after the first zero sample of its eighth line.
        int64_t s = 20;
        if (packed) {
            s = 15;
        } else {
            for (int64_t col = 14; col <= 27; ++col) {
                uint16_t v;
                if (t.srcSample(7 * m, col, v) && v == 0) {
                    s = col;
                    break;
                }
            }
        }
        const int64_t w = packed ? 204 : 272;
        // The clearing has to come before the binary stamp is copied further down, since it wipes
        // row 0 from column 0 to s - 1, where that stamp goes.
        if ((xsize > s && xskip != 0) || yskip != 0) {
            for (int64_t k = 0; k < 8; ++k)
                t.clear(k, 0, s);
            // Negative when the ROI is narrower than the text's start: xsize 10 with s = 20 gives
            // -10 and no text is copied, while xsize 200 gives 180 samples.
            const int64_t n = std::min(xsize, s + w) - s;
            if (n > 0)
                for (int64_t k = 0; k < 8; ++k)
                    t.copyFromSrc(k * m, s, k, s, n);
        }
    }
    if ((roi.dwFlags & ROI_FLAG_TS_BINARY) && (xskip != 0 || yskip != 0))
        t.copyFromSrc(0, 0, 0, 0, std::min<int64_t>(xsize, packed ? 11 : 14));
}

void timestampBC(const TsTarget& t, const VQ4_SoftROIStruct& roi)
{
    const bool packed = roi.dwFlags & ROI_FLAG_PACKED;
    const int64_t xskip = roi.dwSkipX, yskip = roi.dwSkipY, xsize = roi.dwX, ysize = roi.dwY;
    const int64_t half = roi.dwCameraY / 2;
    if (roi.dwFlags & ROI_FLAG_TS_BINARY) {
        const int64_t limit = packed ? 11 : 14;
        const int64_t k = std::min(xsize, limit);
        t.copyFromSrc(0, 0, 0, 0, k);
        patchBinaryRow(t, roi, limit, k);
    }
    if (roi.dwFlags & ROI_FLAG_TS_ASCII) {
        const int64_t c0 = packed ? 15 : 20, w = packed ? 204 : 272, e = c0 + w;
        if (xskip < e && yskip < half && yskip + ysize > half) {
            // Shifts the stamp's columns into ROI columns. Unpacked with a skip of 100, the start
            // 20 - 100 is raised to 0 and the end is 192, so up to 192 columns are patched; a skip
            // of 5 starts at column 15.
            const int64_t cs = std::max<int64_t>(c0 - xskip, 0);
            patchCentreRows(t, half - yskip, cs, std::min(xsize, c0 - xskip + w) - cs);
        }
        // The text is copied after the centre is patched because the two can share rows: with half
        // - yskip = 5 the patch writes rows 4 to 0, which would overwrite text already placed
        // there.
        const int64_t n = std::min(xsize, e) - c0;
        if (n > 0)
            for (int64_t k = 0; k < 8; ++k)
                t.copyFromSrc(2 * k, c0, k, c0, n);
    }
}

}  // namespace detail

namespace {

// Establishes the extents TsTarget relies on for its clipping. The products are formed in 64 bits,
// as two DWORDs could wrap and let a short buffer pass.
bool checkTs(const char* fn, const VQ4_SoftROIStruct& roi, DWORD pitch, DWORD height, std::span<WORD> dst,
             std::span<const WORD> src)
{
    if (src.size() < uint64_t(pitch) * height || dst.size() < uint64_t(roi.dwX) * roi.dwY) {
        cl::log_line(cl::LOG_ERROR, 1, "%s: buffer too small", fn);
        return false;
    }
    return true;
}

detail::TsTarget target(const VQ4_SoftROIStruct& roi, DWORD pitch, DWORD height, std::span<WORD> dst,
                        std::span<const WORD> src)
{
    // The members are filled by position, with height before pitch; swapping the two would still
    // compile and give wrong offsets.
    return {reinterpret_cast<const uint8_t*>(src.data()), height, pitch, reinterpret_cast<uint8_t*>(dst.data()),
            roi.dwX, roi.dwY};
}

}  // namespace

DWORD copy_timestamp_ext(const VQ4_SoftROIStruct& roi, DWORD pitch, DWORD height, std::span<WORD> dst,
                         std::span<const WORD> src, int lineFactor)
{
    if (!checkTs("copy_timestamp_ext", roi, pitch, height, dst, src))
        return SORT_ERR_BUFFER;
    detail::timestampExt(target(roi, pitch, height, dst, src), roi, lineFactor);
    return 0;
}

DWORD copy_timestamp_B_C_ext(const VQ4_SoftROIStruct& roi, DWORD pitch, DWORD height, std::span<WORD> dst,
                             std::span<const WORD> src)
{
    if (!checkTs("copy_timestamp_B_C_ext", roi, pitch, height, dst, src))
        return SORT_ERR_BUFFER;
    detail::timestampBC(target(roi, pitch, height, dst, src), roi);
    return 0;
}

// Appends the metadata directly behind the dwY image rows, so dst must hold dwY + dwMetaLines rows
// of dwX samples.
DWORD copy_meta_lines(const VQ4_SoftROIStruct& roi, DWORD pitch, DWORD height, std::span<WORD> dst,
                      std::span<const WORD> src)
{
    const uint64_t width = roi.dwCameraX, xsize = roi.dwX;
    const uint64_t total = uint64_t(roi.dwMetaLines) * xsize;
    if (total == 0)
        return 0;
    // A width above pitch would read beyond a line, and an offset at or past height would wrap the
    // unsigned subtraction that yields `sent`.
    if (width == 0 || width > pitch || roi.dwMetaOffset >= height) {
        cl::log_line(cl::LOG_ERROR, 1, "copy_meta_lines: metadata outside the image");
        return SORT_ERR_GEOMETRY;
    }
    const uint64_t start = uint64_t(roi.dwY) * xsize;
    if (src.size() < uint64_t(pitch) * height || dst.size() < start + total) {
        cl::log_line(cl::LOG_ERROR, 1, "copy_meta_lines: buffer too small");
        return SORT_ERR_BUFFER;
    }
    // The metadata run on as one stream over lines of `width` samples. Rows
    // narrower than the camera's may ask for more than the camera sent behind
    // its image (its block fits both): what is there is copied, the rest cleared.
    const uint64_t sent = (uint64_t(height) - roi.dwMetaOffset) * width;
    const uint64_t copied = std::min(total, sent);
    // Source lines advance by pitch but give only `width` samples each, which leaves out the
    // padding. With width 100, two lines sent and 300 samples asked for, it copies 100 + 100 and
    // the last 100 are cleared.
    for (uint64_t done = 0, line = roi.dwMetaOffset; done < copied; ++line) {
        const uint64_t n = std::min(width, copied - done);
        std::memcpy(dst.data() + start + done, src.data() + line * pitch, size_t(n) * 2);
        done += n;
    }
    std::memset(dst.data() + start + copied, 0, size_t(total - copied) * 2);
    return 0;
}

}  // namespace nyx::me4
