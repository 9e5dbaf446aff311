// The per-image work of the rolling-shutter thread that differs from the
// standard thread: the conversion into the caller's buffer, the number of
// frame buffers and the fill-level watch.
#include "rs_thread.h"

#include "converters.h"
#include "me4_sort.h"
#include "rs_convert.h"

#include "cl_log.h"
#include "cl_port.h"

#include <algorithm>

using namespace nyx::cl;

namespace nyx::me4 {

namespace {

// Views the bytes as 16-bit words in place, so nothing is copied and the result is valid only as
// long as the bytes are. The halved size rounds down: 5 bytes give 2 words and the last byte is
// out of reach.
std::span<WORD> words(std::span<uint8_t> b)
{
    return {reinterpret_cast<WORD*>(b.data()), b.size() / 2};
}
std::span<const WORD> words(std::span<const uint8_t> b)
{
    return {reinterpret_cast<const WORD*>(b.data()), b.size() / 2};
}

bool packed(unsigned tf) { return tf == TF_5X12 || tf == TF_5X12L || tf == TF_5X12R; }

// Source pitch of the sort routines: pixels for the 16-bit formats, bytes for
// 10x8, 16-bit words for the packed ones (the grabber line counts bytes).
DWORD sortPitch(unsigned tf, DWORD lineWidth) { return packed(tf) ? lineWidth / 2 : lineWidth; }

}  // namespace

// Runs after the sort and returns 0 when there is nothing to append, otherwise the result of the
// copy routine. It needs the record the sort used: for a whole image with metadata,
// rolling_convert has already put in a record that counts as a cut, so the lines are not skipped
// here.
DWORD appendMetaLines(DWORD id, const RollingImage& im, Converters& conv, std::span<uint8_t> linebuf,
                      std::span<uint8_t> dst, std::span<const uint8_t> src)
{
    // A whole image carries its metadata lines along; a cut one gets them
    // behind the cut rows, unpacked (or expanded) first in the packed formats.
    const unsigned tf = transferFormat(im.DataFormat);
    const bool cut = im.line_width != im.act_width || im.swroi_active;
    if (!cut || (im.swroi.dwFlags & ROI_FLAG_META) == 0) return 0;
    log_line(LOG_PARAM, id, "rolling_thread: copy_meta_lines meta_off %d meta_lines %d", static_cast<int>(im.swroi.dwMetaOffset),
             static_cast<int>(im.swroi.dwMetaLines));
    const DWORD pitch = sortPitch(tf, im.line_width);
    if (!packed(tf)) return copy_meta_lines(im.swroi, pitch, im.act_height, words(dst), words(src));
    // Only TF_5X12L gets a converter, chosen by the same Transmit bits as for the image rows; the
    // other packed formats pass null.
    C_RS_CONVERT* lut = tf == TF_5X12L ? &rolling_converter(conv, im.Transmit, nullptr) : nullptr;
    return copy_meta_lines_packed(im.swroi, pitch, im.act_height, words(dst), words(src), words(linebuf), lut);
}

// Bit 0x8 is tested before 0x4, so a transmit value of 0xC selects t2, and with neither bit set
// the choice falls to old. The reference points into the caller's Converters and must not outlive
// it. A null name is allowed.
C_RS_CONVERT& rolling_converter(Converters& c, DWORD transmit, const char** name)
{
    const char* n = nullptr;
    C_RS_CONVERT* conv = nullptr;
    if (transmit & 0x8) {
        n = "c_rs_calc_T2";
        conv = &c.t2;
    } else if (transmit & 0x4) {
        n = "c_rs_calc_T1";
        conv = &c.t1;
    } else {
        n = "c_rs_calc_old";
        conv = &c.old;
    }
    if (name != nullptr) *name = n;
    return *conv;
}

VQ4_SoftROIStruct timestampRecord(DWORD width, DWORD height, DWORD timestamp_mode)
{
    // Zeroing the record first leaves every field not set below at 0.
    VQ4_SoftROIStruct r{};
    r.dwCameraX = r.dwX = width;
    r.dwCameraY = r.dwY = height;
    r.dwFlags = timestamp_mode == 1 ? ROI_FLAG_TS_BINARY
                : timestamp_mode == 2 ? ROI_FLAG_TS_BINARY | ROI_FLAG_TS_ASCII
                : timestamp_mode == 3 ? ROI_FLAG_TS_ASCII
                                      : 0u;
    return r;
}

// Writes out only when it returns true. An image without metadata lines, or one too low to hold a
// sensor row besides them, is refused. With height 1002 and 2 metadata lines, the record covers
// 1000 rows and the metadata offset is 1000.
bool wholeImageMetaRecord(DWORD width, DWORD height, DWORD timestamp_mode, DWORD metadata, VQ4_SoftROIStruct& out)
{
    const DWORD lines = metadataLineCount(metadata, width);
    if (lines == 0 || height <= lines) return false;
    const DWORD rows = height - lines;
    VQ4_SoftROIStruct r = timestampRecord(width, rows, timestamp_mode);
    // The record was built with the sensor rows as its height; the camera height goes back to the
    // full image, metadata lines included.
    r.dwCameraY = height;
    r.dwFlags |= ROI_FLAG_META;
    r.dwMetaOffset = rows;
    r.dwMetaLines = lines;
    out = r;
    return true;
}

// The metadata offset is also the number of sensor rows, but it counts only when it lies inside
// the image. An offset of 0, or one at or past height, gives the full height.
DWORD sortedRows(const VQ4_SoftROIStruct& roi, DWORD height)
{
    const bool meta = (roi.dwFlags & ROI_FLAG_META) != 0 && roi.dwMetaOffset != 0 && roi.dwMetaOffset < height;
    return meta ? roi.dwMetaOffset : height;
}

DWORD rolling_convert(DWORD id, const RollingImage& image, Converters& conv, std::span<uint8_t> linebuf,
                      std::span<uint8_t> dst, std::span<const uint8_t> src, RollingPath* path)
{
    // A whole image with metadata lines behind its sensor rows is sorted as
    // a cut covering all its rows, with the metadata appended as behind one.
    RollingImage im = image;
    // Left unset here and read only after wholeImageMetaRecord has filled it.
    VQ4_SoftROIStruct whole;
    if (!im.swroi_active && wholeImageMetaRecord(im.act_width, im.act_height, im.timestamp_mode, im.metadata, whole)) {
        im.swroi = whole;
        im.swroi_active = true;
    }
    // Only the sensor rows come in readout order: the metadata lines behind
    // them take no part in the sort.
    const DWORD rows = im.swroi_active ? sortedRows(im.swroi, im.act_height) : im.act_height;
    const unsigned tf = transferFormat(im.DataFormat);
    // The thread clears these bits for the line-sort applet, so the order is then 0 and stampCopy
    // stays false.
    const DWORD order = im.DataFormat & 0xFF00u;
    // Tested after the record swap above, so a whole image with metadata lines is not plain and
    // takes one of the ROI paths.
    const bool plain = im.line_width == im.act_width && !im.swroi_active;
    // With time stamps on, these two orders need the ext routines even for a plain image; the
    // stamps record then stands in for the ROI and covers the full image.
    const bool stampCopy = im.timestamp_mode != 0 && (order == 0x200 || order == 0x300);
    const VQ4_SoftROIStruct stamps = timestampRecord(im.act_width, im.act_height, im.timestamp_mode);
    void* to = dst.data();
    RollingPath p{};
    DWORD err = 0;

    if (tf == TF_5X12L) {
        log_line(LOG_PARAM, id, "rolling_thread: SCCMOS with LUT call Extract_X_Lut lut_format %d to %p",
                 static_cast<int>(im.lut_format), to);
        const char* name = nullptr;
        C_RS_CONVERT& c = rolling_converter(conv, im.Transmit, &name);
        if (plain && !stampCopy) {
            log_line(LOG_PARAM, id, "rolling_thread: %s->reorder_image_lut to %p", name, to);
            err = c.reorder_image_lut(im.DataFormat, im.act_width, im.act_height, words(dst), words(src));
            p = RollingPath::Lut;
        } else {
            if (plain) log_line(LOG_PARAM, id, "rolling_thread: timestamp on call reorder_image_lut_ext with xskip,yskip 0");
            log_line(LOG_PARAM, id, "rolling_thread: %s->reorder_image_lut_ext to %p", name, to);
            // the grabber pads each packed line to whole 8 bytes (line_width)
            err = c.reorder_image_lut_ext(plain ? stamps : im.swroi, im.DataFormat, im.act_width, rows, words(dst),
                                          words(src), words(linebuf), plain ? 0 : im.line_width / 2);
            p = plain ? RollingPath::LutTimestamp : RollingPath::LutRoi;
        }
    } else if (plain && !stampCopy) {
        log_line(LOG_PARAM, id, "rolling_thread: SCCMOS call reorder image to %p", to);
        err = reorder_image(dst, src, im.act_width, im.act_height, im.DataFormat);
        p = RollingPath::Sort;
    } else if (plain) {
        log_line(LOG_PARAM, id, "rolling_thread: SCCMOS timestamp on call reorder_image_ext with xskip,yskip 0");
        // a plain packed image has dense lines
        const DWORD pitch = packed(tf) ? static_cast<DWORD>(packedLineWords(im.act_width)) : im.act_width;
        err = reorder_image_ext(dst, src, pitch, im.act_height, im.DataFormat, stamps, words(linebuf));
        p = RollingPath::SortTimestamp;
    } else {
        log_line(LOG_PARAM, id, "rolling_thread: SCCMOS call reorder_image_ext line_width %d act_width %d swroi.xsize %d to %p",
                 static_cast<int>(im.line_width), static_cast<int>(im.act_width), static_cast<int>(im.swroi.dwX), to);
        // Takes rows, not act_height, so the metadata lines stay out of the sort. A packed
        // line_width of 3000 bytes becomes a pitch of 1500 words.
        err = reorder_image_ext(dst, src, sortPitch(tf, im.line_width), rows, im.DataFormat, im.swroi,
                                words(linebuf));
        p = RollingPath::SortRoi;
    }
    // Appends only after a successful sort, so the first error is the one returned. The path is
    // reported even on failure.
    if (err == 0) err = appendMetaLines(id, im, conv, linebuf, dst, src);
    if (path != nullptr) *path = p;
    return err;
}

// The memory budget divided by the image size, raised to minBuf and then capped. With 8 MiB
// images, 1024 MB and a maxBuf of 64, the budget allows 128 and the result is 64. The cap comes
// last, so maxBuf wins even over a larger minBuf.
int rollingBufferCount(DWORD act_dmalength, DWORD minBuf, DWORD maxMemMB, DWORD maxBuf)
{
    uint64_t n = minBuf;
    // A zero DMA length skips the division and leaves minBuf. The shift is done in 64 bits because
    // 4096 MB would already overflow 32.
    if (act_dmalength != 0) n = std::max<uint64_t>(n, (uint64_t{maxMemMB} << 20) / act_dmalength);
    n = std::min<uint64_t>(n, maxBuf);
    return static_cast<int>(n);
}

void FillLevelWatch::update(DWORD id, int dmaStatus)
{
    log_line(LOG_PARAM, id, "rolling_thread: dmaStatus 0x%x", static_cast<unsigned>(dmaStatus));
    // Stands before the level check, so an overflow is logged on each update that shows it, not
    // just on a change.
    if (dmaStatus & 0x20) log_line(LOG_ERROR, id, "rolling_thread: Buffer Overflow");
    const int bits = dmaStatus & 0xC0;
    const int level = bits == 0x40 ? 25 : bits == 0x80 ? 50 : bits == 0xC0 ? 75 : 0;
    // Logs only changes, in both directions: a fall from 75 to 50 logs >50% again. A return to 0
    // is silent but stored, so the next rise to 25 is logged anew.
    if (level == level_) return;
    if (level == 25) log_line(LOG_INFO, id, "rolling_thread: fill level >25%%");
    else if (level == 50) log_line(LOG_INFO, id, "rolling_thread: fill level >50%%");
    else if (level == 75) log_line(LOG_ERROR | LOG_INFO, id, "rolling_thread: fill level >75%%");
    level_ = level;
}

}  // namespace nyx::me4
