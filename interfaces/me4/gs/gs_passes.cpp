// Per-image passes of the global-shutter acquisition: the software
// calculation, averaging, subtraction, sorting, statistics, saving, defect
// replacement and the software ROI, in place and without allocation.
#include "gs_data.h"

#include "me4_sort.h"

#include "cl_log.h"
#include "cl_param.h"

#include <algorithm>
#include <cstring>

namespace nyx::me4 {

using cl::log_line;
using cl::LOG_ERROR;
using cl::LOG_GSLIST;

namespace {

// With double images the two halves lie one behind the other, and the passes treat each as an
// image of its own.
struct Layout {
    uint32_t halves;  // 2 with double images
    uint32_t n;       // lines of one half image
};

// An odd height in double mode rounds down: 5 lines give two halves of 2 lines, and the last line
// is not processed.
Layout layoutOf(const GsImage& im)
{
    return im.doubleMode ? Layout{2, im.height / 2} : Layout{1, im.height};
}

// The grabber image holds every line the passes read (lines `pitch` apart),
// the work image every row they write.
bool sourceFits(const GsImage& im, std::span<const WORD> s)
{
    // The last line needs `width` samples, not a full pitch: 4 lines of width 1024 with pitch 1040
    // need 3 * 1040 + 1024 = 4144 samples. An empty image fits, which also keeps `lines - 1` from
    // wrapping.
    const Layout l = layoutOf(im);
    const uint64_t lines = uint64_t(l.halves) * l.n;
    return lines == 0 || im.width == 0 || (im.pitch >= im.width && (lines - 1) * im.pitch + im.width <= s.size());
}

// The target is measured without pitch, because the passes write their rows directly one after the
// other.
bool fits(const GsImage& im, std::span<const WORD> s, std::span<const WORD> d)
{
    const Layout l = layoutOf(im);
    return sourceFits(im, s) && uint64_t(l.halves) * l.n * im.width <= d.size();
}

// The dimensions must match exactly, not just the buffer length: a buffer set up for another width
// would pair pixels with the correction values of other pixels.
bool correctionFits(const GsCorrection& c, const GsImage& im)
{
    return c.calc_width == int32_t(im.width) && c.calc_height == int32_t(im.height) &&
           c.calc_buffer.size() >= uint64_t(im.width) * im.height;
}

// Line-to-row mapping of the subtraction and averaging: readout order 1
// (line 2i to row i, line 2i + 1 to row n - 1 - i), or line i to row i when
// the image is already sorted. `f(line, row)` for every mapped line.
template <class F>
void forPairs(const GsImage& im, uint32_t n, F f)
{
    // A sorted image has its rows in place already, so the line number is used as it is.
    if (im.presorted) {
        for (uint32_t l = 0; l < n; ++l)
            f(l, l);
        return;
    }
    for (uint32_t i = 0; i < n / 2; ++i) {
        f(2 * i, i);
        f(2 * i + 1, n - 1 - i);
    }
}

// forPairs knows just these two mappings, so subtraction and averaging leave images of another
// readout order alone.
bool linePassApplies(const GsImage& im) { return im.presorted || readoutOrder(im.dataFormat) == 1; }

// Writes sample + offset - correction, held within 0..65535: sample 1000, offset 50 and correction
// 300 give 750. The source is addressed by line and pitch, while correction and target share the
// sorted row.
void sub_lines(const GsCorrection& c, const GsImage& im, WORD* d, const WORD* s, const uint32_t* cb, uint32_t n)
{
    const uint32_t w = im.width;
    const int64_t offset = c.calc_offset;
    // With any sensible offset the sums fit 32 bits: a correction value
    // above 2^21 gives 0 whether or not it is capped first.
    const bool narrow = offset > -(1 << 20) && offset < (1 << 20);
    forPairs(im, n, [&](uint32_t line, uint32_t row) {
        const WORD* src = s + uint64_t(line) * im.pitch;
        const uint32_t* corr = cb + uint64_t(row) * w;
        WORD* dst = d + uint64_t(row) * w;
        if (narrow) {
            const int32_t off = int32_t(offset);
            for (uint32_t x = 0; x < w; ++x) {
                // The largest sample and offset reach 65535 + 1048575 = 1114110, below the cap of
                // 2097152, so a capped correction still gives a negative value and thus 0. Without
                // the cap, a correction above the signed range would turn negative in the cast and
                // be added.
                const int32_t k = int32_t(corr[x] < (1u << 21) ? corr[x] : (1u << 21));
                int32_t v = int32_t(src[x]) + off - k;
                v = v < 0 ? 0 : v;
                dst[x] = WORD(v > 65535 ? 65535 : v);
            }
            return;
        }
        for (uint32_t x = 0; x < w; ++x) {
            // Offsets outside the narrow range are calculated in 64 bits, where neither the sum
            // nor the difference can overflow.
            const int64_t v = int64_t(src[x]) + offset - int64_t(corr[x]);
            dst[x] = WORD(v < 0 ? 0 : (v > 65535 ? 65535 : v));
        }
    });
}

// Adds the lines to the sums in calc_buffer at their sorted rows, the same places sub_lines reads
// from. A 32-bit sum has room for 65537 images of full-scale samples (65535 * 65537 = 2^32 - 1).
void avg_lines(const GsImage& im, const WORD* s, uint32_t* cb, uint32_t n)
{
    const uint32_t w = im.width;
    forPairs(im, n, [&](uint32_t line, uint32_t row) {
        const WORD* src = s + uint64_t(line) * im.pitch;
        uint32_t* acc = cb + uint64_t(row) * w;
        for (uint32_t x = 0; x < w; ++x)
            acc[x] += src[x];
    });
}

}  // namespace

// Copies each line to its sorted row and drops the gap between source lines on the way. If the
// buffers are too small it logs and copies nothing; a caller that needs an error code must check
// the size itself.
void sort_global(const GsImage& im, std::span<WORD> d, std::span<const WORD> s, DWORD id)
{
    const Layout l = layoutOf(im);
    const unsigned order = im.presorted ? 0 : readoutOrder(im.dataFormat);
    log_line(LOG_GSLIST, id, "sort_global: call sort_lines_%c ysize %d height %d", orderLetter(order), int(l.n),
             int(im.height));
    if (!fits(im, s, d)) {
        log_line(LOG_ERROR, id, "sort_global: image %ux%u pitch %u larger than its buffers", unsigned(im.width),
                 unsigned(im.height), unsigned(im.pitch));
        return;
    }
    for (uint32_t k = 0; k < l.halves; ++k)
        for (uint32_t line = 0; line < l.n; ++line) {
            // The row is found within one half and the offset of the half is added afterwards, so
            // lines of the two images cannot mix.
            const int64_t row = sortedRow(order, line, l.n);
            if (row < 0)
                continue;  // an unknown order copies nothing
            std::memcpy(d.data() + (uint64_t(k) * l.n + uint64_t(row)) * im.width,
                        s.data() + (uint64_t(k) * l.n + line) * im.pitch, size_t(im.width) * 2);
        }
}

// Sorts and corrects in one step. An image with another readout order, or one that does not fit,
// leaves the target untouched.
void sub_global(const GsCorrection& c, const GsImage& im, std::span<WORD> d, std::span<const WORD> s, DWORD id)
{
    log_line(LOG_GSLIST, id, "sub_global: call sub_lines");
    if (!linePassApplies(im))
        return;
    if (!fits(im, s, d) || !correctionFits(c, im)) {
        log_line(LOG_ERROR, id, "sub_global: image %ux%u does not fit its buffers", unsigned(im.width),
                 unsigned(im.height));
        return;
    }
    // The correction buffer covers the full height, so with double images each half is corrected
    // with its own values. The source offset counts in pitch, the other two in width.
    const Layout l = layoutOf(im);
    for (uint32_t k = 0; k < l.halves; ++k)
        sub_lines(c, im, d.data() + uint64_t(k) * l.n * im.width, s.data() + uint64_t(k) * l.n * im.pitch,
                  c.calc_buffer.data() + uint64_t(k) * l.n * im.width, l.n);
}

// Only adds to the sums; the caller clears the buffer before the first image of a series and
// counts the images in average_count, which is the later divisor.
void average_global(GsCorrection& c, const GsImage& im, std::span<const WORD> s, DWORD id)
{
    log_line(LOG_GSLIST, id, "average_global: call avg_lines");
    if (!linePassApplies(im))
        return;
    if (!correctionFits(c, im) || !sourceFits(im, s)) {
        log_line(LOG_ERROR, id, "average_global: image %ux%u does not fit its buffers", unsigned(im.width),
                 unsigned(im.height));
        return;
    }
    const Layout l = layoutOf(im);
    for (uint32_t k = 0; k < l.halves; ++k)
        avg_lines(im, s.data() + uint64_t(k) * l.n * im.pitch, c.calc_buffer.data() + uint64_t(k) * l.n * im.width,
                  l.n);
}

// Shows the mean so far without touching the sums, so the series can go on: a sum of 4002 after 4
// images is shown as 1000. With no image counted it returns before the division.
void average_current(const GsCorrection& c, std::span<WORD> d, DWORD w, DWORD h, DWORD id)
{
    log_line(LOG_GSLIST, id, "average_current:");
    const uint64_t count = uint64_t(w) * h;
    if (c.average_count <= 0 || count > d.size() || count > c.calc_buffer.size())
        return;
    const uint32_t div = uint32_t(c.average_count);
    for (uint64_t i = 0; i < count; ++i)
        d[i] = WORD(std::min<uint32_t>(c.calc_buffer[i] / div, 65535));
}

// Turns the sums into means in place, so it may run once for a series. The caller sets
// average_count to 0 straight after, and a further call then returns without dividing again.
void average_final(GsCorrection& c, DWORD id)
{
    log_line(LOG_GSLIST, id, "average_final:");
    if (c.average_count <= 0)
        return;
    const uint32_t div = uint32_t(c.average_count);
    for (uint32_t& v : c.calc_buffer)
        v = std::min<uint32_t>(v / div, 65535);
}

// The cast keeps the low 16 bits, which is the full value for means that average_final has limited
// to 65535; running sums would be cut off.
void average_copy(const GsCorrection& c, std::span<WORD> s, DWORD w, DWORD h, DWORD id)
{
    log_line(LOG_GSLIST, id, "average_copy:");
    const uint64_t count = uint64_t(w) * h;
    if (count > s.size() || count > c.calc_buffer.size())
        return;
    for (uint64_t i = 0; i < count; ++i)
        s[i] = WORD(c.calc_buffer[i]);
}

GsStatistics print_calc_statistics(std::span<const WORD> d, DWORD w, DWORD h, DWORD id)
{
    GsStatistics st;
    // The count is limited to the span, and the 64-bit sum cannot overflow at the sizes a 32-bit
    // count of samples allows. An empty image reports a mean of 0.
    const uint64_t count = std::min<uint64_t>(uint64_t(w) * h, d.size());
    uint64_t sum = 0;
    for (uint64_t i = 0; i < count; ++i) {
        const uint32_t v = d[i];
        sum += v;
        st.min = std::min(st.min, v);
        st.max = std::max(st.max, v);
    }
    st.mean = count ? double(sum) / double(count) : 0.0;
    log_line(LOG_GSLIST, id, "calculated values mean %.3f, min %05d, max %05d", st.mean, int(st.min), int(st.max));
    return st;
}

// Order matters here: software calculation, one of averaging, subtraction or sorting, then
// statistics and saving, defect replacement, and last the copy into the caller's buffer. The bits
// in `action` select the steps, and finished requests are cleared in it for the next image.
DWORD global_image_passes(GsCorrection& c, DWORD& action, C_GS_CONVERT* gs, GsFrame& f, DWORD id)
{
    DWORD result = 0;
    // A copy, since the software calculation changes the layout for this image only and f.image
    // must stay as the caller set it.
    GsImage im = f.image;
    const DWORD w = im.width, h = im.height;
    const uint64_t samples = uint64_t(w) * h;
    const bool work = im.pitch != w || f.swroiActive;
    if (work)
        log_line(LOG_GSLIST, id, "global_thread: swroi use global_buffer_camsize");
    // If the grabber lines are wider than the image or a software ROI is active, the passes write
    // to the work buffer and the copy at the end fills the caller's buffer. Otherwise they write
    // there directly.
    const std::span<WORD> d = work ? f.camsize : f.caller;
    const std::span<WORD> s = f.grabber;
    const bool swcalc = (f.general_bits & cl::GL_SOFTWARE_CALC) != 0;

    if (swcalc) {
        log_line(LOG_GSLIST, id, "global_thread: GLOBAL_SHUTTER_SWCALC call NYX_Calculate_GS");
        const DWORD r = gs ? gs->NYX_Calculate_GS(w, h, s, f.camsize) : SORT_ERR_GEOMETRY;
        if (r != 0)
            log_line(LOG_ERROR, id, "global_thread: NYX_Calculate_GS failed 0x%x", r);
        // The calculated image goes back into the grabber buffer, so that averaging, subtraction
        // and sorting below read it from the same place as an unprocessed one. Its lines now
        // follow each other without a gap, hence the new pitch.
        if (c.hasBuffer()) {
            log_line(LOG_GSLIST, id, "global_thread: GLOBAL_SHUTTER_SWCALC copy to calc_buffer");
            if (samples <= s.size() && samples <= f.camsize.size())
                std::memcpy(s.data(), f.camsize.data(), size_t(samples) * 2);
            // The calculation placed the lines already: the passes below
            // must not sort them a second time.
            im.presorted = true;
            im.pitch = w;
        }
    }

    if (c.hasBuffer()) {
        // Sums are left but the averaging bits are no longer both set: the series has ended. The
        // division happens on the first image after it and comes before the branches below, so a
        // subtraction on this same image reads means and not sums.
        if (c.average_count > 0 && (action & 0x1100) == 0x100) {
            average_final(c, id);
            log_line(LOG_GSLIST, id, "global_thread: average final count %d", c.average_count);
            action |= GS_BUFFER_VALID;
            c.average_count = 0;
        }
        if ((action & 0x1100) == 0x1100) {
            // A count of 0 marks the start of a series; old means or sums in the buffer would
            // otherwise enter the new average.
            if (c.average_count == 0)
                std::fill(c.calc_buffer.begin(), c.calc_buffer.end(), 0);
            average_global(c, im, s, id);
            ++c.average_count;
            // When the wanted number is reached the request is withdrawn, and the next image finds
            // the sums to be divided above.
            if (uint32_t(c.average_count) == c.calc_average_num)
                action &= ~DWORD(GS_AVERAGE);
            // While averaging runs, the caller gets the running mean in place of the single image.
            average_current(c, d, w, h, id);
            log_line(LOG_GSLIST, id, "global_thread: average done count %d", c.average_count);
        } else if ((action & 0x10002100) == 0x10002100) {
            sub_global(c, im, d, s, id);
            log_line(LOG_GSLIST, id, "global_thread: sub done");
        } else {
            // Resetting the count gives up an unfinished series; the next averaging then starts
            // from a cleared buffer.
            c.average_count = 0;
            sort_global(im, d, s, id);
            log_line(LOG_GSLIST, id, "global_thread: sort calc enabled done");
        }
        if ((action & 0x80100) == 0x80100)
            print_calc_statistics(d, w, h, id);
        if ((action & 0x8100) == 0x8100) {
            // Cleared before writing, so one request leads to one attempt, even if the file cannot
            // be written.
            action &= ~DWORD(GS_SAVE);
            // During averaging the running mean in `d` is saved, as calc_buffer still holds sums;
            // afterwards calc_buffer itself is saved.
            if (c.average_count > 0 && (action & 0x1100) != 0) {
                if (samples <= d.size() && write_b16_file(c.calc_ima_filename, w, h, d) == 0)
                    log_line(LOG_GSLIST, id, "current buffer saved to %s", c.calc_ima_filename.c_str());
            } else {
                // The file takes 16-bit samples and calc_buffer holds 32-bit ones, so they pass
                // through `s`, which overwrites the grabber image.
                average_copy(c, s, w, h, id);
                if (samples <= s.size() && write_b16_file(c.calc_ima_filename, w, h, s) == 0)
                    log_line(LOG_GSLIST, id, "calc_buffer saved to %s", c.calc_ima_filename.c_str());
            }
        }
    } else if (!swcalc) {
        // sort_global reports a bad size in the log alone; the same check here supplies the error
        // code.
        if (!fits(im, s, d))
            result = SORT_ERR_BUFFER;
        sort_global(im, d, s, id);
        log_line(LOG_GSLIST, id, "global_thread: sort normal done");
    } else if (!work && samples <= d.size() && samples <= f.camsize.size()) {
        // Without a software ROI the calculated image would otherwise stay
        // in the work buffer and never reach the caller.
        std::memcpy(d.data(), f.camsize.data(), size_t(samples) * 2);
    }

    if ((action & 0x20010200) == 0x20010200) {
        // The defect list describes a single image, so with double images it is applied to each
        // half separately with half the rows.
        const DWORD rows = im.doubleMode ? h / 2 : h;
        apply_calc_list(c, d, w, rows, id);
        log_line(LOG_GSLIST, id, "global_thread: calc_list done");
        if (im.doubleMode) {
            const uint64_t half = uint64_t(w) * rows;
            // subspan needs an offset within the span, hence the check before it.
            if (half <= d.size())
                apply_calc_list(c, d.subspan(size_t(half)), w, rows, id);
            log_line(LOG_GSLIST, id, "global_thread: calc_list doublemode done");
        }
    }

    if (work) {
        // Stands in for a missing ROI record: when just the pitch differs from the width, the
        // whole image is copied.
        VQ4_SoftROIStruct full{};
        full.dwCameraX = full.dwX = w;
        full.dwCameraY = full.dwY = h;
        const VQ4_SoftROIStruct& roi = f.swroi ? *f.swroi : full;
        log_line(LOG_GSLIST, id, "global_thread: swroi call copylines width %d from %p to %p", int(w),
                 static_cast<void*>(d.data()), static_cast<void*>(f.caller.data()));
        result = copy_lines_ext(roi, w, h, f.caller, d);
        if (result != 0)
            log_line(LOG_ERROR, id, "global_thread: copy_lines_ext failed 0x%x", result);
        const DWORD flags = roi.dwFlags | f.swroiFlags;
        // The timestamp is read from the grabber buffer `s`, not from the processed image, and
        // goes in after the lines so that the copy above cannot overwrite it.
        if (result == 0 && (flags & 0x30)) {
            log_line(LOG_GSLIST, id, "global_thread: call copy_timestamp_ext mult 2");
            result = copy_timestamp_ext(roi, im.pitch, h, f.caller, s, 2);
        }
        // Runs only if the copies before it succeeded, so `result` keeps the first error.
        if (result == 0 && (flags & VQ4_SOFTROI_METADATA))
            result = copy_meta_lines(roi, im.pitch, h, f.caller, s);
    }
    return result;
}

}  // namespace nyx::me4
