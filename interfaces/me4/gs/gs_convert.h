// Software global-shutter calculation of vq4_cl_me4: the global-shutter
// sCMOS camera sends every image as two packed 12-bit frames, a reset frame A
// and a data frame B; the library combines them line by line into one 16-bit
// image. A pseudo-random offset from a balanced list spreads each result over
// the range of values its codes stand for, so the image keeps the camera's
// statistics instead of showing steps. One object per port, used by that
// port's acquisition thread only.
#pragma once

#include "rs_convert.h"

#include "nyx_types.h"

#include <cstdint>
#include <span>
#include <vector>

namespace nyx::me4 {

class C_GS_CONVERT {
public:
    C_GS_CONVERT() = default;
    C_GS_CONVERT(const C_GS_CONVERT&) = delete;
    C_GS_CONVERT& operator=(const C_GS_CONVERT&) = delete;

    // New random list of offsets 0 .. 254 (a size below 49999 becomes
    // 65536); the list position starts at 0. 0, or CONVERT_ERR_MEMORY with
    // the old list kept.
    DWORD Build_Random(int32_t seed, int32_t size);
    // Frees the list and clears seed, size and position.
    void destroy();

    // One line: `width` results from the packed lines of frame A (reset) and
    // frame B (data), each packedWordsTouched(width) words; every sample takes
    // the next random entry. Unchecked: NYX_Calculate_GS checks the extents.
    void calc_line(uint32_t width, WORD* dst, const WORD* lineA, const WORD* lineB, const int32_t*& rnd) const;

    // The image: `height` packed lines of frame A followed by `height` of
    // frame B (with the double-image flag: A and B of the first half image,
    // then A and B of the second), lines width * 12 / 16 words apart, into
    // width x height samples, line 2i to row i and line 2i + 1 to row
    // height - 1 - i of its half. 0; SORT_ERR_BUFFER for a short buffer or
    // SORT_ERR_GEOMETRY for a size the list cannot serve (nothing written).
    DWORD NYX_Calculate_GS(DWORD width, DWORD height, std::span<const WORD> src, std::span<WORD> dst);

    // One result from the codes r (frame A) and s (frame B) and offset x.
    int32_t calc(uint32_t r, uint32_t s, int32_t x) const
    {
        const int32_t e = (s & 0x800u) ? ((int32_t((s & 0x7FFu) << 8) + x - scaled_offset_) * 10)
                                       : (int32_t(s << 8) + x - scaled_offset_);
        const int32_t v = ((e + scaled_offset_ - int32_t(r << 8)) >> 6) + output_offset_;
        return v < 0 ? 0 : (v > 65535 ? 65535 : v);
    }

    void setDoubleImage(bool on) { double_image_ = on; }
    bool doubleImage() const { return double_image_; }
    int32_t seed() const { return seed_; }
    int32_t listSize() const { return list_size_; }
    uint32_t listPosition() const { return list_position_; }
    void setListPosition(uint32_t p) { list_position_ = p; }
    const std::vector<int32_t>& randomList() const { return random_list_; }
    int32_t randomMinimum() const { return random_minimum_; }
    int32_t randomLimit() const { return random_limit_; }

private:
    int32_t seed_ = 0;
    int32_t list_size_ = 0;
    uint32_t list_position_ = 0;
    std::vector<int32_t> random_list_;
    int32_t random_minimum_ = 0;
    int32_t random_limit_ = 255;
    int32_t output_offset_ = 300;
    int32_t scaled_offset_ = 300 * 256;
    bool double_image_ = false;
    Random15 rng_;
};

}  // namespace nyx::me4
