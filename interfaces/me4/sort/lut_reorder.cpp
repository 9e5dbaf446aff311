// Lookup-table reordering: line sorting, code expansion, software ROI and the
// time-stamp rebuild of compressed sCMOS frames in one pass.
#include "me4_sort.h"
#include "rs_convert.h"
#include "ts_copy.h"

#include "cl_log.h"

#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <cstring>

namespace nyx::me4 {

using cl::log_line;

namespace {
// Expands packed codes to 16-bit samples through a table and a list of random entries, placing the
// lines in image order on the way. The public methods check the table, list, geometry and buffers,
// then pass a Frame to the extract methods, which convert line by line through expand. The list
// position carries over from line to line and from image to image, so the samples depend on the
// order in which lines are expanded. For a region, the time stamps are expanded again from the
// source and written over the finished rows. expand_lines leaves the list position alone.
constexpr DWORD kLutLog = cl::LOG_PARAM;
constexpr DWORD kLutId = 1;
}  // namespace

// Holds the arguments of one call as plain pointers into the caller's buffers, so it must not
// outlive that call.
struct C_RS_CONVERT::Frame {
    uint32_t width;
    uint32_t height;
    uint64_t stride;  // words per packed source line
    WORD* dst;
    const WORD* src;
    WORD* linebuf;
    const VQ4_SoftROIStruct* roi;

    // The source fields stay empty because the source is still packed; stamp samples are expanded
    // first and handed over with put.
    detail::TsTarget target() const
    {
        return {nullptr, 0, 0, reinterpret_cast<uint8_t*>(dst), roi->dwX, roi->dwY};
    }
};

// Continues at a new list position, taken from the list itself, when fewer
// than `need` entries are left.
void C_RS_CONVERT::checkPosition(uint64_t need)
{
    // With 10000 entries and position 9000, a need of 2048 exceeds the 1000 left and causes a
    // jump. The subtraction relies on the position never being past the list size.
    if (uint64_t(list_size_) - list_position_ >= need)
        return;
    // The new position is not checked again; usable has made sure that enough entries follow it.
    list_position_ = uint32_t(std::abs(random_list_[jump_index_]));
    // The jump index wraps to 0, so successive jumps use successive list entries as start
    // positions.
    if (++jump_index_ >= uint32_t(list_size_))
        jump_index_ = 0;
}

// Converts the first `samples` samples of one packed line. The end value of r is stored back as
// the list position, so the next line continues where this one stopped. `first` selects the
// separate routine for the first line.
void C_RS_CONVERT::expand(const Frame& f, uint32_t line, WORD* to, uint32_t samples, bool first)
{
    checkPosition(samples);
    const int32_t* r = random_list_.data() + list_position_;
    const WORD* from = f.src + line * f.stride;
    if (first)
        convert_first_line(samples, to, from, tableStart(), r);
    else
        convert_line(samples, to, from, tableStart(), r);
    list_position_ = uint32_t(r - random_list_.data());
}

// Has to pass before any checkPosition, which would otherwise index an empty list. Width 2560
// needs at least 2 * 2560 + 256 = 5376 entries.
DWORD C_RS_CONVERT::usable(const char* fn, DWORD width) const
{
    // After a jump the position is at most 255, and a pair must still fit.
    if (table_.empty() || random_list_.empty() || uint64_t(width) * 2 + 256 > uint64_t(list_size_)) {
        log_line(cl::LOG_ERROR, kLutId, "C_RS_CONVERT::%s: no table or random list for width %u", fn, unsigned(width));
        return CONVERT_ERR_MEMORY;
    }
    return 0;
}

void C_RS_CONVERT::extractWhole(const Frame& f, unsigned order)
{
    const uint32_t w = f.width;
    // Jumps start at an entry derived from where the previous image stopped: position 5000 gives
    // index 2500. Half the position always lies inside the list.
    jump_index_ = list_position_ / 2;
    if (order == 0) {
        checkPosition(w);
        for (uint32_t i = 0; i < f.height; ++i) {
            expand(f, i, f.dst + uint64_t(i) * w, w, i == 0);
            checkPosition(w);
        }
        return;
    }
    // Entries for both lines of a pair are reserved together, so a jump falls between pairs and
    // not inside one.
    checkPosition(2 * uint64_t(w));
    // With an odd height the last transferred line is not expanded and its row stays unwritten.
    for (uint32_t i = 0; i < f.height / 2; ++i) {
        expand(f, 2 * i, f.dst + uint64_t(sortedRow(order, 2 * i, f.height)) * w, w, i == 0);
        expand(f, 2 * i + 1, f.dst + uint64_t(sortedRow(order, 2 * i + 1, f.height)) * w, w, false);
        checkPosition(2 * uint64_t(w));
    }
}

void C_RS_CONVERT::extractRoi(const Frame& f, unsigned order)
{
    const VQ4_SoftROIStruct& roi = *f.roi;
    const uint32_t w = f.width, xskip = roi.dwSkipX, xsize = roi.dwX, yskip = roi.dwSkipY, ysize = roi.dwY;
    auto place = [&](uint32_t line, bool first, uint32_t row) {
        // The line is expanded at full width and cut afterwards, so the line buffer needs `width`
        // words even for a narrow region.
        expand(f, line, f.linebuf, w, first);
        std::memcpy(f.dst + uint64_t(row) * xsize, f.linebuf + xskip, size_t(xsize) * 2);
    };
    jump_index_ = list_position_ / 2;
    if (order == 0) {
        checkPosition(w);
        for (uint32_t y = 0; y < ysize; ++y) {
            place(yskip + y, yskip + y == 0, y);
            checkPosition(w);
        }
        return;
    }
    checkPosition(2 * uint64_t(w));
    const int64_t lo = yskip, hi = int64_t(yskip) + ysize;
    for (uint32_t i = 0; i < f.height / 2; ++i) {
        const int64_t a = sortedRow(order, 2 * i, f.height), b = sortedRow(order, 2 * i + 1, f.height);
        // Lines outside the region are not expanded and use up no list entries.
        if (a >= lo && a < hi) {
            place(2 * i, i == 0, uint32_t(a - lo));
            // The zero test protects the modulo. Interval 16 rotates at pairs 0, 16, 32 and so on,
            // but only where the pair's first line lies in the region.
            if (rotation_interval_ != 0 && i % uint32_t(rotation_interval_) == 0)
                rotate_partial_cycles(i);
        }
        if (b >= lo && b < hi)
            place(2 * i + 1, false, uint32_t(b - lo));
        checkPosition(2 * uint64_t(w));
    }
}

void C_RS_CONVERT::extract_timestamp_lut_ext(const Frame& f, int m)
{
    const VQ4_SoftROIStruct& roi = *f.roi;
    const detail::TsTarget t = f.target();
    const int64_t xskip = roi.dwSkipX, yskip = roi.dwSkipY, xsize = roi.dwX;
    // A region starting at the image origin already contains the stamp. With only columns skipped,
    // it also needs more than 20 columns to have room for the text.
    if ((roi.dwFlags & ROI_FLAG_TS_ASCII) && ((xsize > 20 && xskip != 0) || yskip != 0)) {
        // The text goes from column 20 on: xsize 1000 gives min(980, 272) = 272 samples, xsize 100
        // gives 80.
        const int64_t n = std::min<int64_t>(xsize - 20, 272);
        const uint32_t samples = std::min<uint32_t>(f.width, 308);
        const uint32_t rows = std::min<uint32_t>(f.height, 8);
        for (uint32_t k = 0; k < rows && uint64_t(k) * m < f.height; ++k) {
            expand(f, uint32_t(k * m), f.linebuf, samples, false);
            if (samples > 20)
                t.put(k, 20, f.linebuf + 20, samples - 20, n);
        }
        log_line(kLutLog, kLutId, "C_RS_CONVERT::extract_timestamp_lut_ext: copy ascii timestamp done size %d xskip %d yskip %d",
                 int(n), int(xskip), int(yskip));
        // When the region cuts into the stamp area, remains of the old text can lie left of the
        // moved text. This clearing must come before the binary stamp, whose samples go into the
        // same columns of row 0.
        if (xskip < 292 && yskip < 8 && f.height > 9)
            for (int64_t k = 0; k < 8; ++k)
                t.clear(k, 0, 20);
    }
    if ((roi.dwFlags & ROI_FLAG_TS_BINARY) && (xskip != 0 || yskip != 0)) {
        const uint32_t samples = std::min<uint32_t>(f.width, 28);
        expand(f, 0, f.linebuf, samples, true);
        t.put(0, 0, f.linebuf, samples, std::min<int64_t>(xsize, 14));
    }
}

void C_RS_CONVERT::extract_timestamp_B_C_Lut_ext(const Frame& f)
{
    const VQ4_SoftROIStruct& roi = *f.roi;
    const detail::TsTarget t = f.target();
    const int64_t xskip = roi.dwSkipX, yskip = roi.dwSkipY, xsize = roi.dwX, ysize = roi.dwY;
    const int64_t half = roi.dwCameraY / 2;
    if (roi.dwFlags & ROI_FLAG_TS_ASCII) {
        // Only a region that spans the camera's centre row can show the stamp there. With
        // dwCameraY 1000, yskip 400, ysize 300, xskip 5 and xsize 600, the patch starts at row
        // 100, column 15, and is min(600, 287) - 15 = 272 wide. It precedes the text copy, so the
        // new text wins where both meet.
        if (xskip < 292 && yskip < half && yskip + ysize > half) {
            const int64_t cs = std::max<int64_t>(20 - xskip, 0);
            detail::patchCentreRows(t, half - yskip, cs, std::min(xsize, 20 - xskip + 272) - cs);
        }
        // Unlike the other orders, this copies even without any skip, since the stamp does not
        // arrive in the top rows. Up to 20 columns leave no room and nothing is copied.
        const int64_t n = std::min<int64_t>(xsize, 292) - 20;
        if (n > 0) {
            const uint32_t samples = std::min<uint32_t>(f.width, 292);
            for (uint32_t k = 0; k < 8 && 2 * k < f.height; ++k) {
                expand(f, 2 * k, f.linebuf, samples, false);
                if (samples > 20)
                    t.put(k, 20, f.linebuf + 20, samples - 20, n);
            }
        }
    }
    if (roi.dwFlags & ROI_FLAG_TS_BINARY) {
        // Expanded in whole groups of eight, so the 14 stamp samples are there.
        const uint32_t samples = std::min<uint32_t>(f.width, 16);
        const int64_t k = std::min<int64_t>(xsize, 14);
        expand(f, 0, f.linebuf, samples, true);
        t.put(0, 0, f.linebuf, samples, k);
        detail::patchBinaryRow(t, roi, 14, k);
    }
}

DWORD C_RS_CONVERT::reorder_image_lut(DWORD format, DWORD width, DWORD height, std::span<WORD> dst,
                                      std::span<const WORD> src, DWORD pitch)
{
    const unsigned tf = transferFormat(format), order = readoutOrder(format);
    // Both packed formats are accepted for whole images; the region variant takes only 5x12L.
    if (tf != TF_5X12L && tf != TF_5X12R) {
        log_line(cl::LOG_ERROR, kLutId, "C_RS_CONVERT::reorder_image_lut: wrong dataformat");
        return SORT_ERR_GEOMETRY;
    }
    log_line(kLutLog, kLutId, "C_RS_CONVERT::reorder_image_lut: Extract_%c_Lut", orderLetter(order));
    if (order > 4 || width == 0 || height == 0)
        return 0;
    if (const DWORD r = usable("reorder_image_lut", width))
        return r;
    // Pitch 0 stands for lines that follow each other at the packed line length; any other pitch
    // must cover the words read per line.
    if (pitch != 0 && pitch < packedWordsTouched(width)) {
        log_line(cl::LOG_ERROR, kLutId, "C_RS_CONVERT::reorder_image_lut: line pitch too short");
        return SORT_ERR_GEOMETRY;
    }
    const uint64_t stride = pitch != 0 ? pitch : packedLineWords(width);
    if (src.size() < stride * (height - 1) + packedWordsTouched(width) || dst.size() < uint64_t(width) * height) {
        log_line(cl::LOG_ERROR, kLutId, "C_RS_CONVERT::reorder_image_lut: buffer too small");
        return SORT_ERR_BUFFER;
    }
    const VQ4_SoftROIStruct whole{width, height, 0, 0, width, height, 0, 0, 0, {}};
    // The line buffer can be null because whole lines are expanded straight into the destination.
    extractWhole(Frame{width, height, stride, dst.data(), src.data(), nullptr, &whole}, order);
    return 0;
}

DWORD C_RS_CONVERT::reorder_image_lut_ext(const VQ4_SoftROIStruct& roi, DWORD format, DWORD width, DWORD height,
                                          std::span<WORD> dst, std::span<const WORD> src, std::span<WORD> linebuf,
                                          DWORD pitch)
{
    const unsigned order = readoutOrder(format);
    const char c = orderLetter(order);
    if (transferFormat(format) != TF_5X12L) {
        log_line(cl::LOG_ERROR, kLutId, "C_RS_CONVERT::reorder_image_lut_ext: wrong dataformat");
        return SORT_ERR_GEOMETRY;
    }
    log_line(kLutLog, kLutId, "C_RS_CONVERT::reorder_image_lut_ext: Extract_%c_Lut_ext", c);
    if (order > 4 || width == 0 || height == 0 || roi.dwX == 0 || roi.dwY == 0)
        return 0;
    if (const DWORD r = usable("reorder_image_lut_ext", width))
        return r;
    if (uint64_t(roi.dwSkipX) + roi.dwX > width || uint64_t(roi.dwSkipY) + roi.dwY > height) {
        log_line(cl::LOG_ERROR, kLutId, "C_RS_CONVERT::reorder_image_lut_ext: ROI outside the image");
        return SORT_ERR_GEOMETRY;
    }
    if (pitch != 0 && pitch < packedWordsTouched(width)) {
        log_line(cl::LOG_ERROR, kLutId, "C_RS_CONVERT::reorder_image_lut_ext: line pitch too short");
        return SORT_ERR_GEOMETRY;
    }
    const uint64_t stride = pitch != 0 ? pitch : packedLineWords(width);
    // One line buffer of `width` words also serves the stamp steps, which limit their sample
    // counts to the width.
    if (src.size() < stride * (height - 1) + packedWordsTouched(width) ||
        dst.size() < uint64_t(roi.dwX) * roi.dwY || linebuf.size() < width) {
        log_line(cl::LOG_ERROR, kLutId, "C_RS_CONVERT::reorder_image_lut_ext: buffer too small");
        return SORT_ERR_BUFFER;
    }
    const Frame f{width, height, stride, dst.data(), src.data(), linebuf.data(), &roi};
    // The region has to be complete before the stamps are written over it.
    extractRoi(f, order);
    if (order == 1 || order == 4) {
        log_line(kLutLog, kLutId, "C_RS_CONVERT::reorder_image_lut_ext: call extract_timestamp_Lut_ext mult 2");
        extract_timestamp_lut_ext(f, 2);
    } else if (order == 2 || order == 3) {
        log_line(kLutLog, kLutId, "C_RS_CONVERT::reorder_image_lut_ext: call extract_timestamp_B_C_Lut_ext");
        extract_timestamp_B_C_Lut_ext(f);
    } else {
        log_line(kLutLog, kLutId, "C_RS_CONVERT::reorder_image_lut_ext: call extract_timestamp_Lut_ext mult 1");
        extract_timestamp_lut_ext(f, 1);
    }
    return 0;
}

DWORD C_RS_CONVERT::expand_lines(DWORD width, DWORD lines, DWORD pitch, std::span<WORD> dst,
                                 std::span<const WORD> src)
{
    if (lines == 0)
        return 0;
    if (const DWORD r = usable("expand_lines", width))
        return r;
    // Pitch 0 has no default meaning here and fails this check for any real width.
    if (pitch < packedWordsTouched(width) || src.size() < uint64_t(pitch) * (lines - 1) + packedWordsTouched(width) ||
        dst.size() < uint64_t(width) * lines) {
        log_line(cl::LOG_ERROR, kLutId, "C_RS_CONVERT::expand_lines: buffer too small");
        return SORT_ERR_BUFFER;
    }
    // Offset 0 of every code, no random entry: the metadata bytes want the
    // value the code stands for, not the image's statistics.
    if (zero_offsets_.size() < width)
        zero_offsets_.assign(width, 0);
    for (DWORD i = 0; i < lines; ++i) {
        // Starts again for each line, so `width` zeros are enough for any number of lines.
        const int32_t* r = zero_offsets_.data();
        convert_line(width, dst.data() + uint64_t(i) * width, src.data() + uint64_t(i) * pitch, tableStart(), r);
    }
    return 0;
}

}  // namespace nyx::me4
