// Lookup-table converters of the compressed 12-bit transfer format "5x12L":
// the camera sends each 16-bit value as a 12-bit code (roughly a square-root
// law); a converter expands every code back to a value of the code's range,
// taking a pseudo-random offset from a prepared list so that the image keeps
// the camera's statistics instead of showing steps. One object per port, used
// by that port's acquisition thread only.
#pragma once

#include "nyx_types.h"
#include "vq4_interface.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace nyx::me4 {

enum : DWORD {
    CONVERT_ERR_MEMORY = 0xA0113003u,  // list or table could not be allocated
};

// Uniform 15-bit generator (0 .. 32767); one per converter, so ports never
// disturb each other's sequences.
class Random15 {
public:
    void seed(uint32_t s) { state_ = s; }
    int next()
    {
        state_ = state_ * 214013u + 2531011u;
        return int((state_ >> 16) & 0x7FFFu);
    }

private:
    uint32_t state_ = 1;
};

// Fills `count` entries with values minimum .. limit - 1 in random order whose
// frequencies differ by at most one.
void build_random_list(Random15& rng, int32_t minimum, int32_t limit, int32_t count, int32_t* list);

// Per-code record of C_CONVERT_T1: the incomplete last cycle of a row.
struct CycleRecord {
    uint8_t start;   // D: first entry of the incomplete cycle
    uint8_t count;   // B: its entries (240 mod A)
    uint8_t length;  // A: cycle length of the row
    uint8_t phase;   // P: value phase the next rotation starts with
};

class C_RS_CONVERT {
public:
    C_RS_CONVERT();
    virtual ~C_RS_CONVERT() = default;
    C_RS_CONVERT(const C_RS_CONVERT&) = delete;
    C_RS_CONVERT& operator=(const C_RS_CONVERT&) = delete;

    // New random list (a size below 49999 becomes 65536) and table; the list
    // position starts at 0. 0, or CONVERT_ERR_MEMORY with the old list kept.
    DWORD Build_Random(int32_t seed, int32_t size);
    // Frees list, table and records and clears every field.
    void destroy();

    // Line expansion of packed codes (`src`: packedWordsTouched(width) words)
    // into `width` samples; every sample takes the next random entry, except
    // the first 14 samples of convert_first_line (the binary time stamp),
    // which use offset 0. Unchecked: the image operations check the extents.
    virtual void convert_line(uint32_t width, WORD* dst, const WORD* src, const uint16_t* table,
                              const int32_t*& rnd) const = 0;
    virtual void convert_first_line(uint32_t width, WORD* dst, const WORD* src, const uint16_t* table,
                                    const int32_t*& rnd) const = 0;
    virtual void rotate_partial_cycles(uint32_t line) { (void)line; }
    virtual void reset_partial_cycles() {}
    virtual DWORD build_lut() = 0;

    // Whole image of format 9 or 10 (width x height samples into dst) and the
    // software-ROI variant (format 9 only; xsize x ysize samples, the line
    // buffer holds at least `width` samples). The source holds `height`
    // packed lines of width * 12 / 16 words, or of `pitch` words when given
    // (the grabber pads its lines). 0; SORT_ERR_GEOMETRY (wrong format or
    // ROI, a pitch shorter than a line); SORT_ERR_BUFFER (a short buffer,
    // nothing written); CONVERT_ERR_MEMORY (no table or list, or a width the
    // list cannot serve).
    DWORD reorder_image_lut(DWORD format, DWORD width, DWORD height, std::span<WORD> dst,
                            std::span<const WORD> src, DWORD pitch = 0);
    DWORD reorder_image_lut_ext(const VQ4_SoftROIStruct& roi, DWORD format, DWORD width, DWORD height,
                                std::span<WORD> dst, std::span<const WORD> src, std::span<WORD> linebuf,
                                DWORD pitch = 0);
    // `lines` packed lines of `width` codes, `pitch` words apart, expanded into
    // dense rows of `width` samples with offset 0 (no random entry): the
    // metadata lines behind an image.
    DWORD expand_lines(DWORD width, DWORD lines, DWORD pitch, std::span<WORD> dst, std::span<const WORD> src);

    int32_t seed() const { return seed_; }
    int32_t listSize() const { return list_size_; }
    uint32_t listPosition() const { return list_position_; }
    void setListPosition(uint32_t p) { list_position_ = p; }
    uint32_t jumpIndex() const { return jump_index_; }
    const std::vector<int32_t>& randomList() const { return random_list_; }
    int32_t randomMinimum() const { return random_minimum_; }
    int32_t randomLimit() const { return random_limit_; }
    const std::vector<uint16_t>& table() const { return table_; }
    uint16_t tableOffset() const { return table_offset_; }
    uint8_t kind() const { return kind_; }
    int32_t rotationInterval() const { return rotation_interval_; }

protected:
    const uint16_t* tableStart() const { return table_.data() + table_offset_; }

    int32_t seed_ = 0;
    int32_t list_size_ = 0;
    uint32_t list_position_ = 0;
    uint32_t jump_index_ = 0;
    std::vector<int32_t> random_list_;
    int32_t random_minimum_ = 0;
    int32_t random_limit_ = 256;
    std::vector<uint16_t> table_;
    uint16_t code_bits_ = 12;
    uint16_t value_bits_ = 16;
    uint16_t table_offset_ = 0;
    int32_t code_count_ = 4096;
    uint8_t kind_ = 1;
    std::vector<CycleRecord> cycle_records_;
    int32_t rotation_interval_ = 0;
    Random15 rng_;
    std::vector<int32_t> zero_offsets_;  // expand_lines: offset 0 for every sample

private:
    struct Frame;
    void checkPosition(uint64_t need);
    void expand(const Frame& f, uint32_t line, WORD* to, uint32_t samples, bool first);
    DWORD usable(const char* fn, DWORD width) const;
    void extractWhole(const Frame& f, unsigned order);
    void extractRoi(const Frame& f, unsigned order);
    void extract_timestamp_lut_ext(const Frame& f, int lineFactor);
    void extract_timestamp_B_C_Lut_ext(const Frame& f);
};

// Table rows of 256 entries per code; offsets 0 .. 239.
class C_CONVERT_T1 : public C_RS_CONVERT {
public:
    C_CONVERT_T1();
    void convert_line(uint32_t width, WORD* dst, const WORD* src, const uint16_t* table,
                      const int32_t*& rnd) const override;
    void convert_first_line(uint32_t width, WORD* dst, const WORD* src, const uint16_t* table,
                            const int32_t*& rnd) const override;
    void rotate_partial_cycles(uint32_t line) override;
    void reset_partial_cycles() override;
    DWORD build_lut() override;

    const std::vector<CycleRecord>& cycleRecords() const { return cycle_records_; }
    int32_t firstPartialCode() const { return first_partial_; }
    int32_t endPartialCode() const { return end_partial_; }

private:
    int32_t first_partial_ = 0;
    int32_t end_partial_ = 0;
};

// One {first value, count} pair per code; offsets 0 .. 31 taken modulo count.
class C_CONVERT_T2 : public C_RS_CONVERT {
public:
    C_CONVERT_T2();
    void convert_line(uint32_t width, WORD* dst, const WORD* src, const uint16_t* table,
                      const int32_t*& rnd) const override;
    void convert_first_line(uint32_t width, WORD* dst, const WORD* src, const uint16_t* table,
                            const int32_t*& rnd) const override;
    DWORD build_lut() override;
};

// Fine table of 32 sub-steps per code; offsets -127 .. 127 around 32 x code.
class C_CONVERT_OLD : public C_RS_CONVERT {
public:
    C_CONVERT_OLD();
    void convert_line(uint32_t width, WORD* dst, const WORD* src, const uint16_t* table,
                      const int32_t*& rnd) const override;
    void convert_first_line(uint32_t width, WORD* dst, const WORD* src, const uint16_t* table,
                            const int32_t*& rnd) const override;
    DWORD build_lut() override;
};

// First code of the linear top of the square-root tables (3987 for 12-bit
// codes of 16-bit values) and the square-root run {first value, length} of a
// code 256 .. top - 1.
int32_t linearTopCode();
struct SqrtRun {
    uint32_t first;
    uint32_t count;
};
SqrtRun squareRootRun(int32_t code);

}  // namespace nyx::me4
