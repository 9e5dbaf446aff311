// Time-stamp moves into a ROI image: every copy is clipped to the ROI image
// and to the transferred image, so a small ROI never makes them reach
// outside either buffer.
#pragma once

#include "nyx_types.h"
#include "vq4_interface.h"

#include <cstdint>

namespace nyx::me4::detail {

// A ROI image of 16-bit samples (xsize x ysize) and the transferred image it
// came from (lines of `pitch` samples). Callers have checked both extents.
struct TsTarget {
    const uint8_t* src;
    uint64_t srcLines;
    uint64_t pitch;
    uint8_t* dst;
    uint64_t xsize;
    uint64_t ysize;

    // Sample of the transferred image; false outside it.
    bool srcSample(int64_t line, int64_t col, uint16_t& v) const;
    // n samples from the transferred image to a ROI row.
    void copyFromSrc(int64_t line, int64_t col, int64_t row, int64_t dcol, int64_t n) const;
    // n samples of `from` (a buffer of fromLen samples) to a ROI row.
    void put(int64_t row, int64_t col, const uint16_t* from, int64_t fromLen, int64_t n) const;
    // n samples between two rows of the ROI image, same columns.
    void copyRow(int64_t from, int64_t to, int64_t col, int64_t n) const;
    void clear(int64_t row, int64_t col, int64_t n) const;
};

// The ASCII time stamp that orders 2 and 3 leave in the middle of the image:
// rows rc - 1 .. rc - 8 of the ROI image get columns cs .. cs + n - 1 from the
// rows around them.
void patchCentreRows(const TsTarget& t, int64_t rc, int64_t cs, int64_t n);
// The binary time-stamp line that orders 2 and 3 leave at row H/2 - 1.
void patchBinaryRow(const TsTarget& t, const VQ4_SoftROIStruct& roi, int64_t limit, int64_t k);

void timestampExt(const TsTarget& t, const VQ4_SoftROIStruct& roi, int lineFactor);
void timestampBC(const TsTarget& t, const VQ4_SoftROIStruct& roi);

}  // namespace nyx::me4::detail
