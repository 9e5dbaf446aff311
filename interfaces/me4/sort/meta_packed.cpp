// Metadata rows behind a cut image in the packed 12-bit formats. The camera
// sends its metadata lines packed like the pixel lines: every metadata byte
// sits in the high byte of a 16-bit sample, of which the line carries the 12
// most significant bits (5x12, 5x12R) or their compressed code (5x12L). The
// lines are brought back to 16-bit samples in the line buffer and appended as
// the 16-bit formats append theirs.
#include "me4_sort.h"
#include "rs_convert.h"

#include "cl_log.h"

#include <algorithm>

namespace nyx::me4 {

DWORD copy_meta_lines_packed(const VQ4_SoftROIStruct& roi, DWORD pitch, DWORD height, std::span<WORD> dst,
                             std::span<const WORD> src, std::span<WORD> linebuf, C_RS_CONVERT* lut)
{
    const uint64_t width = roi.dwCameraX, xsize = roi.dwX;
    const uint64_t total = uint64_t(roi.dwMetaLines) * xsize;
    if (total == 0)
        return 0;
    if (width == 0 || roi.dwMetaOffset >= height || pitch < packedWordsTouched(width)) {
        cl::log_line(cl::LOG_ERROR, 1, "copy_meta_lines_packed: metadata outside the image");
        return SORT_ERR_GEOMETRY;
    }
    const uint64_t lines = std::min<uint64_t>(height - roi.dwMetaOffset, (total + width - 1) / width);
    const uint64_t first = uint64_t(roi.dwMetaOffset) * pitch;
    if (linebuf.size() < lines * width || src.size() < first + (lines - 1) * pitch + packedWordsTouched(width)) {
        cl::log_line(cl::LOG_ERROR, 1, "copy_meta_lines_packed: buffer too small");
        return SORT_ERR_BUFFER;
    }
    WORD* const rows = linebuf.data();
    if (lut != nullptr) {
        if (const DWORD err = lut->expand_lines(DWORD(width), DWORD(lines), pitch, linebuf, src.subspan(first)))
            return err;
        // An expanded code lies within its range, far narrower than a byte
        // step: the nearest multiple of 256 is the sample the camera coded.
        for (uint64_t i = 0; i < lines * width; ++i)
            rows[i] = rows[i] >= 0xFF80 ? WORD(0xFF00) : WORD((rows[i] + 0x80) & 0xFF00);
    } else {
        for (uint64_t l = 0; l < lines; ++l) {
            const std::span<WORD> row = linebuf.subspan(l * width, width);
            if (const DWORD err = unpack_12_16_line(DWORD(width), row, src.subspan(first + l * pitch)))
                return err;
            for (WORD& v : row)
                v = WORD(v << 4);
        }
    }
    VQ4_SoftROIStruct dense = roi;
    dense.dwMetaOffset = 0;
    return copy_meta_lines(dense, DWORD(width), DWORD(lines), dst, linebuf.first(lines * width));
}

}  // namespace nyx::me4
