// Expansion tables, random lists and line expansion of the lookup-table
// converters.
#include "rs_convert.h"

#include "sort_detail.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace nyx::me4 {

namespace {

constexpr int32_t kCodes = 4096;
constexpr uint32_t kMaxValue = 65535;
constexpr int kStampSamples = 14;  // binary time stamp at the start of the first line

// Square-root runs of the values 256 .. 65535: q(v) = floor(sqrt(256 v) + 0.5).
struct Runs {
    std::vector<uint32_t> first, count;  // by code
    int32_t top = 0;                     // first code of the linear top

    // The arrays hold one entry more than there are codes because the highest values round to
    // 4096: sqrt(256 * 65535) + 0.5 is 4096.47.
    Runs() : first(kCodes + 1, 0), count(kCodes + 1, 0)
    {
        for (uint32_t v = 256; v <= kMaxValue; ++v) {
            const auto q = int32_t(std::floor(std::sqrt(256.0 * v) + 0.5));
            if (count[q]++ == 0)
                first[q] = v;
        }
        // Walk down from the top until a run starts at or above the linear
        // value of its code: that code is the last linear one.
        for (int32_t c = kCodes - 2; c >= 256; --c) {
            // The two laws meet at code 3987: its run starts at 62079, and 65535 - 32 * 108 is
            // 62079 too. Code 3988 starts at 62110, just below its linear 62111.
            const int64_t linear = int64_t(kMaxValue) - 32 * (kCodes - 1 - c);
            if (int64_t(first[c]) >= linear) {
                top = c;
                break;
            }
        }
    }
};

const Runs& runs()
{
    // A local static is initialised once even when several threads arrive together, and it is only
    // read afterwards.
    static const Runs r;
    return r;
}

uint32_t linearValue(int32_t c) { return kMaxValue - 32u * uint32_t(kCodes - 1 - c); }

// Codes are unpacked a block at a time, then looked up one by one.
template <bool First, class Look>
inline void expandCodes(uint32_t width, WORD* dst, const WORD* src, const int32_t*& rnd, Look look)
{
    constexpr uint32_t kBlock = 512;  // a multiple of 4: blocks start on a group
    uint16_t codes[kBlock];
    const int32_t* r = rnd;
    const auto* s = reinterpret_cast<const uint8_t*>(src);
    for (uint32_t x0 = 0; x0 < width; x0 += kBlock) {
        const uint32_t n = std::min(kBlock, width - x0);
        detail::unpack12Line(reinterpret_cast<uint8_t*>(codes), s + size_t(x0) / 4 * 6, n);
        uint32_t i = 0;
        // At offset 0 all three tables return a code below 256 unchanged, so small stamp values
        // come back exactly. These samples use up no list entry.
        if constexpr (First)
            for (; i < n && x0 + i < uint32_t(kStampSamples); ++i)
                dst[x0 + i] = look(codes[i], 0);
        for (; i < n; ++i)
            dst[x0 + i] = look(codes[i], *r++);
    }
    // Hands the advanced position back, so that the next line can go on in the list where this one
    // stopped.
    rnd = r;
}

// r mod count for the offsets 0 .. 31 and counts 1 .. 32 of C_CONVERT_T2.
struct Remainders {
    uint8_t v[33][32] = {};
    constexpr Remainders()
    {
        for (int c = 1; c <= 32; ++c)
            for (int r = 0; r < 32; ++r)
                v[c][r] = uint8_t(r % c);
    }
};
constexpr Remainders kRemainders;

}  // namespace

int32_t linearTopCode() { return runs().top; }

SqrtRun squareRootRun(int32_t code)
{
    if (code < 256 || code >= kCodes)
        return {0, 0};
    return {runs().first[code], runs().count[code]};
}

// Draws under a soft cap first, then repairs the counts. For 65536 entries of 0 .. 239, b is 273,
// d is 16 and h is 271; at the end 16 values occur 274 times and 224 values 273 times.
void build_random_list(Random15& rng, int32_t m, int32_t limit, int32_t count, int32_t* list)
{
    if (limit <= m)
        limit = m + 1;
    const int32_t n = limit - m;
    const int32_t b = count / n, d = count % n;
    const int32_t h = b - b * 10 / 1000;  // soft cap while the list fills
    const int32_t scanEnd = std::max(limit, n);
    std::vector<int32_t> cnt(size_t(n), 0);
    for (int32_t filled = 0; filled < count;) {
        // The factor stays below 1, so limit is not reached. The cast cuts towards zero: with m =
        // -127, the value 0 collects draws from both sides and -127 needs a draw of exactly 0. The
        // balancing below evens this out.
        int32_t g = int32_t(double(rng.next()) * (1.0 / 32768.0) * n + m);
        if (g < m || g >= limit)
            continue;
        // The cap holds until h * n entries are placed, 65040 in the example above; the last 496
        // are free draws. A negative minimum, as in C_CONVERT_OLD, skips the cap and relies on the
        // balancing alone.
        if (m >= 0 && cnt[g - m] >= h && int64_t(filled) < int64_t(h) * n) {
            // Take the least frequent value instead, from one of two start points.
            int32_t best = 4 * b, bestValue = m;
            for (int32_t v = (g % 2 == 0) ? m : m + n / 2; v < scanEnd; ++v)
                if (cnt[v - m] < best) {
                    best = cnt[v - m];
                    bestValue = v;
                }
            // Only an odd draw, which scans just the upper half, can end here. While fewer than h
            // * n entries are placed some value is still below h, and the full scan finds it.
            if (best >= b)
                continue;
            g = bestValue;
        }
        list[filled++] = g;
        ++cnt[g - m];
    }
    // Balance: move the first entry of the most frequent value to the least
    // frequent one until the counts differ by at most one (none when even).
    for (;;) {
        int32_t minCount = count, minValue = m, maxCount = 0, maxValue = m;
        for (int32_t v = m; v < limit; ++v) {
            if (cnt[v - m] < minCount) {
                minCount = cnt[v - m];
                minValue = v;
            }
            if (cnt[v - m] > maxCount) {
                maxCount = cnt[v - m];
                maxValue = v;
            }
        }
        // Without a remainder the counts can become equal, so equality is demanded; with one, a
        // difference of 1 is the best possible.
        if (d != 0 ? minCount >= maxCount - 1 : minCount == maxCount)
            break;
        for (int32_t i = 0; i < count; ++i)
            if (list[i] == maxValue) {
                list[i] = minValue;
                break;
            }
        --cnt[maxValue - m];
        ++cnt[minValue - m];
    }
}

C_RS_CONVERT::C_RS_CONVERT() = default;

DWORD C_RS_CONVERT::Build_Random(int32_t seed, int32_t size)
{
    if (size < 49999)
        size = 65536;
    if (size != list_size_) {
        try {
            // Allocated beside the old list and swapped in only on success, so random_list_ and
            // list_size_ still match after a failure.
            std::vector<int32_t> fresh(size_t(size), 0);
            random_list_.swap(fresh);
        } catch (const std::bad_alloc&) {
            return CONVERT_ERR_MEMORY;
        }
        list_size_ = size;
    }
    rng_.seed(uint32_t(seed));
    seed_ = seed;
    std::fill(random_list_.begin(), random_list_.end(), 0);
    build_random_list(rng_, random_minimum_, random_limit_, list_size_, random_list_.data());
    // The result is held back so that the positions are reset even when the table fails; the new
    // list stays in that case.
    const DWORD r = build_lut();
    list_position_ = 0;
    jump_index_ = 0;
    return r;
}

void C_RS_CONVERT::destroy()
{
    std::vector<int32_t>().swap(random_list_);
    std::vector<uint16_t>().swap(table_);
    std::vector<CycleRecord>().swap(cycle_records_);
    seed_ = list_size_ = 0;
    list_position_ = jump_index_ = 0;
    random_minimum_ = random_limit_ = 0;
    code_bits_ = value_bits_ = table_offset_ = 0;
    code_count_ = 0;
    kind_ = 0;
    rotation_interval_ = 0;
}

// ---- C_CONVERT_T1 -------------------------------------------------------

C_CONVERT_T1::C_CONVERT_T1()
{
    random_minimum_ = 0;
    // build_lut lays out its cycle records for exactly 240 offsets, so this limit and the numbers
    // 240, 224 and 16 there must change together.
    random_limit_ = 240;
    kind_ = 1;
}

// Each row repeats its code's values cyclically over 256 entries, so that (code << 8) + offset is
// the index. The random list reaches only entries 0 .. 239.
DWORD C_CONVERT_T1::build_lut()
{
    try {
        table_.assign(size_t(kCodes) * 256, 0);
        cycle_records_.assign(kCodes, CycleRecord{0, 0, 0, 0});
    } catch (const std::bad_alloc&) {
        table_.clear();
        return CONVERT_ERR_MEMORY;
    }
    const int32_t top = linearTopCode();
    for (int32_t c = 0; c < kCodes; ++c) {
        uint16_t* row = table_.data() + size_t(c) * 256;
        for (uint32_t k = 0; k < 256; ++k) {
            uint32_t v;
            if (c < 256)
                v = uint32_t(c);
            else if (c < top)
                v = std::min(kMaxValue, runs().first[c] + k % runs().count[c]);
            else if (c < kCodes - 1)
                v = linearValue(c) + k % 32;
            else
                v = kMaxValue;
            row[k] = uint16_t(v);
        }
        CycleRecord& rec = cycle_records_[size_t(c)];
        if (c == kCodes - 1) {
            rec = {0, 0, 32, 0};
        } else if (c >= top) {
            // 240 offsets hold seven full cycles of 32 (entries 0 .. 223) and 16 entries of an
            // eighth. Those carry the values 0 .. 15, so the next phase is 16.
            rec = {224, 16, 32, 16};
        } else if (c > 0) {
            // The cycle length is the distance to the first repetition of row[0]. A run of 31
            // leaves 240 % 31 = 23 entries from 7 * 31 = 217 on; a constant row has length 1, no
            // remainder and start 0, which the rotation skips.
            uint32_t a = 256;
            for (uint32_t k = 1; k < 256; ++k)
                if (row[k] == row[0]) {
                    a = k;
                    break;
                }
            const uint32_t b = 240 % a;
            const uint32_t dStart = b != 0 ? a * (240 / a) : 0;
            rec = {uint8_t(dStart), uint8_t(b), uint8_t(a), uint8_t(b)};
        }
    }
    first_partial_ = end_partial_ = 0;
    for (int32_t c = 0; c < kCodes; ++c)
        if (cycle_records_[size_t(c)].count != 0) {
            if (end_partial_ == 0)
                first_partial_ = c;
            end_partial_ = c + 1;
        }
    return 0;
}

// A fixed incomplete cycle would favour some values: at length 32, sixteen of them occur eight
// times in 240 entries and the others seven times. Each call therefore writes the values that
// follow in the cycle: from phase 16 it writes 16 .. 31, the next call 0 .. 15.
void C_CONVERT_T1::rotate_partial_cycles(uint32_t)
{
    for (int32_t c = first_partial_; c < end_partial_; ++c) {
        CycleRecord& rec = cycle_records_[size_t(c)];
        if (rec.start == 0)
            continue;
        uint16_t* row = table_.data() + size_t(c) * 256;
        // The row's first cycle lies before start and is never overwritten, so it serves as the
        // ordered source of the values.
        uint16_t e = row[rec.phase];
        for (uint32_t k = 0; k < rec.count; ++k) {
            row[rec.start + k] = e;
            e = (rec.phase + k + 1 == rec.length) ? row[0] : uint16_t(e + 1);
        }
        // One subtraction is enough because count is below length: phase 23 with 23 entries of a
        // cycle of 31 gives 46 - 31 = 15.
        uint32_t p = uint32_t(rec.phase) + rec.count;
        if (p >= rec.length)
            p -= rec.length;
        rec.phase = uint8_t(p);
    }
}

// Restores the incomplete cycles and phases as build_lut left them, without refilling the whole
// table, so the sequence of rotations starts over.
void C_CONVERT_T1::reset_partial_cycles()
{
    for (int32_t c = first_partial_; c < end_partial_; ++c) {
        CycleRecord& rec = cycle_records_[size_t(c)];
        if (rec.start == 0)
            continue;
        uint16_t* row = table_.data() + size_t(c) * 256;
        for (uint32_t j = 0; j < rec.count; ++j)
            row[rec.start + j] = uint16_t(row[0] + j);
        rec.phase = rec.count;
    }
}

void C_CONVERT_T1::convert_line(uint32_t width, WORD* dst, const WORD* src, const uint16_t* t,
                                const int32_t*& rnd) const
{
    expandCodes<false>(width, dst, src, rnd, [t](uint32_t c, int32_t o) { return t[(c << 8) + uint32_t(o)]; });
}

void C_CONVERT_T1::convert_first_line(uint32_t width, WORD* dst, const WORD* src, const uint16_t* t,
                                      const int32_t*& rnd) const
{
    expandCodes<true>(width, dst, src, rnd, [t](uint32_t c, int32_t o) { return t[(c << 8) + uint32_t(o)]; });
}

// ---- C_CONVERT_T2 -------------------------------------------------------

C_CONVERT_T2::C_CONVERT_T2()
{
    random_minimum_ = 0;
    // The offsets must stay below 32, the number of columns in kRemainders; no count in the table
    // exceeds 32 either.
    random_limit_ = 32;
    kind_ = 2;
}

DWORD C_CONVERT_T2::build_lut()
{
    try {
        table_.assign(size_t(kCodes) * 2, 0);
    } catch (const std::bad_alloc&) {
        table_.clear();
        return CONVERT_ERR_MEMORY;
    }
    const int32_t top = linearTopCode();
    for (int32_t c = 0; c < kCodes; ++c) {
        uint32_t first, count;
        if (c < 256) {
            first = uint32_t(c);
            count = 1;
        } else if (c < top) {
            first = runs().first[c];
            count = runs().count[c];
        } else if (c < kCodes - 1) {
            first = linearValue(c);
            count = 32;
        } else {
            first = kMaxValue;
            count = 1;
        }
        table_[size_t(c) * 2] = uint16_t(first);
        table_[size_t(c) * 2 + 1] = uint16_t(count);
    }
    return 0;
}

void C_CONVERT_T2::convert_line(uint32_t width, WORD* dst, const WORD* src, const uint16_t* t,
                                const int32_t*& rnd) const
{
    expandCodes<false>(width, dst, src, rnd, [t](uint32_t c, int32_t o) {
        return uint16_t(t[2 * c] + kRemainders.v[t[2 * c + 1]][o]);
    });
}

void C_CONVERT_T2::convert_first_line(uint32_t width, WORD* dst, const WORD* src, const uint16_t* t,
                                      const int32_t*& rnd) const
{
    expandCodes<true>(width, dst, src, rnd, [t](uint32_t c, int32_t o) {
        return uint16_t(t[2 * c] + kRemainders.v[t[2 * c + 1]][o]);
    });
}

// ---- C_CONVERT_OLD ------------------------------------------------------

C_CONVERT_OLD::C_CONVERT_OLD()
{
    random_minimum_ = -127;
    random_limit_ = 128;
    // Leaves room for the negative offsets of the lowest codes: code 0 with offset -127 reads
    // entry 1. The entries in front keep the 0 from assign.
    table_offset_ = 128;
    kind_ = 0;
}

DWORD C_CONVERT_OLD::build_lut()
{
    constexpr size_t kEntries = 131680;
    try {
        table_.assign(kEntries, 0);
    } catch (const std::bad_alloc&) {
        table_.clear();
        return CONVERT_ERR_MEMORY;
    }
    uint16_t* fine = table_.data() + table_offset_;  // fine index i = 32 x code + sub-step
    for (int32_t i = 0; i < 8192; ++i)
        fine[i] = uint16_t(i / 32);
    // Multiplied as double because i * i exceeds int32_t from 46341 on. Code 1000 has fine index
    // 32000 and gives 3917; offset 127 raises that to 3948.
    for (int32_t i = 8192; i < 130880; ++i)
        fine[i] = uint16_t(int32_t(double(i) * double(i) / 256.0 / 1021.0 - 0.5));
    // The highest index a conversion reads is 4095 * 32 + 127 = 131167, which lies within this
    // saturated part.
    for (int32_t i = 130880; i < 131392; ++i)
        fine[i] = uint16_t(kMaxValue);
    // The steps where the linear codes meet the quadratic law.
    struct Fixed {
        int code, from, to, value;
    };
    static constexpr Fixed kFixed[] = {
        {252, 29, 29, 251}, {252, 30, 30, 253}, {252, 31, 31, 254}, {253, 25, 26, 254}, {253, 27, 29, 255},
        {253, 30, 31, 256}, {254, 21, 24, 255}, {254, 25, 29, 256}, {254, 30, 31, 257}, {255, 16, 18, 256},
        {255, 19, 21, 257}, {255, 22, 24, 258}, {255, 25, 27, 259}, {255, 28, 28, 260}, {255, 29, 29, 261},
        {255, 30, 30, 262}, {255, 31, 31, 263},
    };
    // Has to follow the linear fill, whose entries it replaces: code 252 with step 30 is fine
    // index 8094 and changes from 252 to 253.
    for (const Fixed& f : kFixed)
        for (int s = f.from; s <= f.to; ++s)
            fine[f.code * 32 + s] = uint16_t(f.value);
    return 0;
}

void C_CONVERT_OLD::convert_line(uint32_t width, WORD* dst, const WORD* src, const uint16_t* t,
                                 const int32_t*& rnd) const
{
    // The product is made signed before the offset is added; in unsigned arithmetic code 0 with
    // offset -1 would become index 4294967295.
    expandCodes<false>(width, dst, src, rnd, [t](uint32_t c, int32_t o) { return t[int32_t(c * 32) + o]; });
}

void C_CONVERT_OLD::convert_first_line(uint32_t width, WORD* dst, const WORD* src, const uint16_t* t,
                                       const int32_t*& rnd) const
{
    expandCodes<true>(width, dst, src, rnd, [t](uint32_t c, int32_t o) { return t[int32_t(c * 32) + o]; });
}

}  // namespace nyx::me4
