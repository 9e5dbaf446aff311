// Lookup-table reordering: placement of every readout order, consumption of
// the random list, the software ROI and the time-stamp rebuild, and refusals.
#include "me4_sort.h"
#include "rs_convert.h"
#include "sort_ref.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

using namespace nyx::me4;
using sortref::pack12;
using sortref::rowOf;
using sortref::transfer;

namespace {

// Fill value for words that must stay unwritten. It marks both the guard behind an output and the
// image lines a readout order leaves out, so one constant serves both checks.
constexpr WORD kLutCanary = 0xA5A5;
constexpr size_t kLutGuard = 32;

// The vector is 32 words longer than the span handed out. The converter therefore sees exactly `n`
// samples in its size check, while a short overrun lands in the guard words, still inside the
// allocation, where guardIntact() finds it.
struct Out {
    std::vector<WORD> mem;
    size_t n;
    explicit Out(size_t samples) : mem(samples + kLutGuard, kLutCanary), n(samples) {}
    std::span<WORD> span() { return {mem.data(), n}; }
    bool guardIntact() const
    {
        return std::all_of(mem.begin() + long(n), mem.end(), [](WORD w) { return w == kLutCanary; });
    }
    // Checks the image area as well as the guard, for calls that must leave the destination as it
    // was.
    bool untouched() const
    {
        return std::all_of(mem.begin(), mem.end(), [](WORD w) { return w == kLutCanary; });
    }
};

// The shift binds tighter than the `|`, so the order lands in the bits from 8 up: order 3 gives
// `tf | 0x300`.
DWORD lutFmt(unsigned tf, unsigned order) { return tf | order << 8; }

// Skips are counts of omitted columns and lines, hence zero-based: skip 5 with size 9 keeps
// columns 5 to 13. Value initialization zeroes the members not set here.
VQ4_SoftROIStruct lutRoiOf(DWORD w, DWORD h, DWORD xskip, DWORD yskip, DWORD xsize, DWORD ysize, DWORD flag = 0)
{
    VQ4_SoftROIStruct r{};
    r.dwCameraX = w;
    r.dwCameraY = h;
    r.dwSkipX = xskip;
    r.dwSkipY = yskip;
    r.dwX = xsize;
    r.dwY = ysize;
    r.dwFlags = flag;
    return r;
}

// Codes of a sorted image and the packed frame the camera transfers in `order`.
struct Frame {
    // `codes` is the expected image in sorted order, `packed` the input that should produce it.
    // Both come from the same constructor run, so a test can compare by sorted row without knowing
    // the transfer order.
    int w, h;
    std::vector<uint16_t> codes;  // sorted, one per pixel
    std::vector<uint16_t> packed;  // transferred
    Frame(int w_, int h_, unsigned order, unsigned mask) : w(w_), h(h_), codes(size_t(w_) * h_)
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                codes[size_t(y) * w + x] = sortref::pattern(x, y, mask);
        // The first transferred line starts with the binary stamp: small codes.
        const int stampRow = rowOf(int(order), 0, h);
        for (int x = 0; x < 14 && x < w; ++x)
            codes[size_t(stampRow) * w + x] = uint16_t(x % 10);
        // Four 12-bit codes fill three 16-bit words, so a width of 24 gives 18 words a line.
        // Widths should be multiples of 4, or the division drops part of the line.
        const size_t words = size_t(w) * 3 / 4;
        packed = transfer<uint16_t>(pack12(codes, w, h, words), int(order), h, words, 0);
    }
    uint16_t code(int row, int x) const { return codes[size_t(row) * w + x]; }
};

// Smallest and largest value a converter can give for a code.
std::pair<int, int> span(const C_RS_CONVERT& c, int code)
{
    int lo = 65536, hi = -1;
    // Tries each random value the list may hold, through the table layout of the converter's kind.
    // With kind 2 and the pair (258, 2), r % 2 gives 258 or 259. In the last branch r can be
    // negative, so the sum is formed as a signed value before the cast.
    for (int r = c.randomMinimum(); r < c.randomLimit(); ++r) {
        int v;
        if (c.kind() == 1)
            v = c.table()[size_t(code) * 256 + r];
        else if (c.kind() == 2)
            v = c.table()[2 * code] + r % c.table()[2 * code + 1];
        else
            v = c.table()[size_t(c.tableOffset() + 32 * code + r)];
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    return {lo, hi};
}

// Gives the same seed to one converter of each kind. EXPECT is used because an ASSERT cannot leave
// a function that returns a value.
std::vector<std::shared_ptr<C_RS_CONVERT>> converters()
{
    std::vector<std::shared_ptr<C_RS_CONVERT>> all{std::make_shared<C_CONVERT_T1>(), std::make_shared<C_CONVERT_T2>(),
                                                   std::make_shared<C_CONVERT_OLD>()};
    for (auto& c : all)
        EXPECT_EQ(0u, c->Build_Random(4711, 65536));
    return all;
}

}  // namespace

TEST(LutReorder, EveryOrderPlacesAndExpandsEveryLine)
{
    // The odd height matters as much as the even one: orders 1 to 4 fill lines in pairs, so with 9
    // lines one row receives no data.
    for (const auto& c : converters())
        for (unsigned order = 0; order < 5; ++order)
            for (int h : {8, 9}) {
                SCOPED_TRACE(testing::Message() << "kind " << int(c->kind()) << " order " << order << " h " << h);
                const Frame f(24, h, order, 0xFFF);
                Out out(size_t(f.w) * h);
                ASSERT_EQ(0u, c->reorder_image_lut(lutFmt(TF_5X12L, order), f.w, h, out.span(), f.packed));
                // For h = 9 the unwritten row is 4 in orders 1 and 3, and 8 in orders 2 and 4. The
                // value -1 matches no row, for order 0 and even heights.
                const int unused = order == 0 || h % 2 == 0 ? -1 : (order == 1 || order == 3 ? h / 2 : h - 1);
                const int stampRow = rowOf(int(order), 0, h);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < f.w; ++x) {
                        const WORD v = out.mem[size_t(y) * f.w + x];
                        if (y == unused) {
                            ASSERT_EQ(kLutCanary, v);
                            continue;
                        }
                        if (y == stampRow && x < 14) {
                            ASSERT_EQ(x % 10, v) << "time stamp altered at " << x;
                            continue;
                        }
                        // The exact result depends on the random entry used, so the test accepts
                        // the range the table allows for this code.
                        const auto [lo, hi] = span(*c, f.code(y, x));
                        ASSERT_TRUE(v >= lo && v <= hi) << "row " << y << " col " << x << ": " << v;
                    }
                EXPECT_TRUE(out.guardIntact());
            }
}

TEST(LutReorder, RandomPositionAndJumps)
{
    C_CONVERT_T1 c;
    ASSERT_EQ(0u, c.Build_Random(99, 65536));
    // Eight lines of order 1: sample 15 of line 0 takes the first entry.
    {
        const Frame f(64, 8, 1, 0x7FF);
        Out out(64 * 8);
        c.setListPosition(1000);
        ASSERT_EQ(0u, c.reorder_image_lut(lutFmt(TF_5X12L, 1), 64, 8, out.span(), f.packed));
        // 8 x 64 = 512 samples, less the 14 stamp samples that take no random entry, is 498: the
        // position moves from 1000 to 1498.
        EXPECT_EQ(1000u + 8 * 64 - 14, c.listPosition());
        // No jump was needed, so the index still stands at half the position set before the call.
        EXPECT_EQ(500u, c.jumpIndex());
    }
    // W 2048 from position 57000: 61082 after the first pair, 65178 after the
    // second, which leaves too few entries: continue at |list[28500]|.
    const Frame f(2048, 4, 1, 0xFFF);
    Out two(2048 * 2), four(2048 * 4);
    c.setListPosition(57000);
    // The source holds four lines and two are requested; a longer source is accepted. The first
    // pair takes 2 x 2048 - 14 = 4082 entries.
    ASSERT_EQ(0u, c.reorder_image_lut(lutFmt(TF_5X12L, 1), 2048, 2, two.span(), f.packed));
    EXPECT_EQ(61082u, c.listPosition());
    c.setListPosition(57000);
    ASSERT_EQ(0u, c.reorder_image_lut(lutFmt(TF_5X12L, 1), 2048, 4, four.span(), f.packed));
    // 65536 - 65178 leaves 358 entries, fewer than the 4096 a further pair takes. The position
    // therefore becomes the list value at index 28500, half of 57000, and the jump index moves on
    // by one.
    EXPECT_EQ(uint32_t(std::abs(c.randomList()[28500])), c.listPosition());
    EXPECT_EQ(28501u, c.jumpIndex());
}

TEST(LutReorder, FormatsAndRefusals)
{
    C_CONVERT_T2 c;
    ASSERT_EQ(0u, c.Build_Random(1, 65536));
    const Frame f(16, 4, 0, 0xFF);
    std::vector<WORD> linebuf(16);
    const auto roi = lutRoiOf(16, 4, 0, 0, 16, 4);
    // `a` takes the call that succeeds, while `b` is passed to those that must write nothing, so
    // its canary stays meaningful across several calls.
    Out a(64), b(64);
    EXPECT_EQ(0u, c.reorder_image_lut(lutFmt(TF_5X12R, 0), 16, 4, a.span(), f.packed));
    EXPECT_EQ(SORT_ERR_GEOMETRY, c.reorder_image_lut_ext(roi, lutFmt(TF_5X12R, 0), 16, 4, b.span(), f.packed, linebuf));
    EXPECT_TRUE(b.untouched());
    EXPECT_EQ(SORT_ERR_GEOMETRY, c.reorder_image_lut(lutFmt(TF_5X16, 0), 16, 4, b.span(), f.packed));
    EXPECT_EQ(0u, c.reorder_image_lut(lutFmt(TF_5X12L, 7), 16, 4, b.span(), f.packed));  // unknown order: nothing
    EXPECT_TRUE(b.untouched());

    // The first three cases each shorten one buffer by a single element. The last two keep ample
    // buffers and push the ROI over the edge, 9 + 8 > 16 columns and 2 + 3 > 4 lines, so the
    // geometry alone causes the refusal.
    struct Case {
        VQ4_SoftROIStruct roi;
        size_t dst, line, src;
        DWORD expect;
    } cases[] = {
        {roi, 63, 16, f.packed.size(), SORT_ERR_BUFFER},
        {roi, 64, 15, f.packed.size(), SORT_ERR_BUFFER},
        {roi, 64, 16, f.packed.size() - 1, SORT_ERR_BUFFER},
        {lutRoiOf(16, 4, 9, 0, 8, 4), 64, 16, f.packed.size(), SORT_ERR_GEOMETRY},
        {lutRoiOf(16, 4, 0, 2, 16, 3), 64, 16, f.packed.size(), SORT_ERR_GEOMETRY},
    };
    for (const Case& k : cases) {
        Out o(k.dst);
        const uint32_t before = c.listPosition();
        EXPECT_EQ(k.expect, c.reorder_image_lut_ext(k.roi, lutFmt(TF_5X12L, 1), 16, 4, o.span(),
                                                    std::span<const WORD>(f.packed).first(k.src),
                                                    std::span<WORD>(linebuf).first(k.line)));
        EXPECT_TRUE(o.untouched());
        // A refused call must not use up random entries either, or later images would depend on
        // earlier failed calls.
        EXPECT_EQ(before, c.listPosition());
    }
    Out o(63);
    EXPECT_EQ(SORT_ERR_BUFFER, c.reorder_image_lut(lutFmt(TF_5X12L, 1), 16, 4, o.span(), f.packed));
    EXPECT_TRUE(o.untouched());
    // A width whose pair of lines the list cannot serve, and a destroyed converter.
    std::vector<uint16_t> wide(40000 * 3 / 4 * 2);
    // Source and destination are large enough for 40000 x 2, so the random list is the one thing
    // that falls short: a pair needs 80000 entries and the list has 65536.
    Out w(40000 * 2);
    EXPECT_EQ(CONVERT_ERR_MEMORY, c.reorder_image_lut(lutFmt(TF_5X12L, 1), 40000, 2, w.span(), wide));
    c.destroy();
    EXPECT_EQ(CONVERT_ERR_MEMORY, c.reorder_image_lut(lutFmt(TF_5X12L, 1), 16, 4, a.span(), f.packed));
}

// With codes below 256 every converter but the fine table gives the code
// itself, so the ROI can be compared exactly with the sorted image.
TEST(LutReorder, RoiCutsTheSortedImage)
{
    C_CONVERT_T1 c;
    ASSERT_EQ(0u, c.Build_Random(5, 65536));
    const int w = 32, h = 10;
    // The full frame, an inner window with odd offsets, the last line alone, and the last column
    // alone, one sample wide.
    struct R {
        DWORD xskip, yskip, xsize, ysize;
    } rois[] = {{0, 0, 32, 10}, {5, 3, 9, 4}, {0, 9, 32, 1}, {31, 0, 1, 10}};
    for (unsigned order = 0; order < 5; ++order)
        for (const R& r : rois) {
            SCOPED_TRACE(testing::Message() << "order " << order << " roi " << r.xskip << "," << r.yskip);
            const Frame f(w, h, order, 0xFF);
            std::vector<WORD> linebuf(w);
            Out out(size_t(r.xsize) * r.ysize);
            ASSERT_EQ(0u, c.reorder_image_lut_ext(lutRoiOf(w, h, r.xskip, r.yskip, r.xsize, r.ysize), lutFmt(TF_5X12L, order),
                                                  w, h, out.span(), f.packed, linebuf));
            for (DWORD y = 0; y < r.ysize; ++y)
                for (DWORD x = 0; x < r.xsize; ++x)
                    ASSERT_EQ(f.code(int(r.yskip + y), int(r.xskip + x)), out.mem[y * r.xsize + x]) << y << "," << x;
            EXPECT_TRUE(out.guardIntact());
        }
}

TEST(LutReorder, FirstLineRuleInRois)
{
    C_CONVERT_T2 c;
    ASSERT_EQ(0u, c.Build_Random(3, 65536));
    const int w = 32, h = 8;
    struct Case {
        unsigned order;
        DWORD yskip, ysize;
        uint32_t taken;
    } cases[] = {
        {0, 0, 3, 3 * 32 - 14},  // line 0 in the ROI
        {0, 2, 3, 3 * 32},       // never the first-line rule below row 0
        {2, 3, 2, 2 * 32 - 14},  // row H/2 - 1 is line 0
        {2, 5, 2, 2 * 32},
        {1, 0, 1, 32 - 14},
    };
    for (const Case& k : cases) {
        const Frame f(w, h, k.order, 0xFFF);
        std::vector<WORD> linebuf(w);
        Out out(size_t(w) * k.ysize);
        // The converter is shared by the cases and keeps its position between calls, so each case
        // starts again from 2000.
        c.setListPosition(2000);
        ASSERT_EQ(0u, c.reorder_image_lut_ext(lutRoiOf(w, h, 0, k.yskip, w, k.ysize), lutFmt(TF_5X12L, k.order), w, h,
                                              out.span(), f.packed, linebuf));
        EXPECT_EQ(2000u + k.taken, c.listPosition()) << k.order << " " << k.yskip;
    }
}

TEST(LutReorder, TimestampRebuiltInTheRoi)
{
    C_CONVERT_T1 c;
    ASSERT_EQ(0u, c.Build_Random(11, 65536));
    const int w = 300, h = 20;
    const Frame f(w, h, 1, 0xFF);
    // Transferred line of each sorted row in order 1.
    auto lineCode = [&](int line, int x) {
        for (int row = 0; row < h; ++row)
            if (rowOf(1, line, h) == row)
                return f.code(row, x);
        return uint16_t(0);
    };
    std::vector<WORD> linebuf(w);
    const auto roi = lutRoiOf(w, h, 30, 4, 270, 10, ROI_FLAG_TS_BINARY | ROI_FLAG_TS_ASCII);
    Out out(270 * 10);
    ASSERT_EQ(0u, c.reorder_image_lut_ext(roi, lutFmt(TF_5X12L, 1), w, h, out.span(), f.packed, linebuf));
    auto at = [&](int row, int x) { return out.mem[size_t(row) * 270 + x]; };
    for (int k = 0; k < 8; ++k) {
        for (int x = 0; x < 20; ++x)
            EXPECT_EQ(k == 0 && x < 14 ? lineCode(0, x) : 0, at(k, x)) << k << "," << x;
        for (int x = 20; x < 270; ++x)
            ASSERT_EQ(lineCode(2 * k, x), at(k, x)) << k << "," << x;
    }
    EXPECT_EQ(f.code(12, 30), at(8, 0));
    EXPECT_TRUE(out.guardIntact());
}

TEST(LutReorder, TimestampsInTinyRoisStayInside)
{
    for (const auto& c : converters())
        for (unsigned order = 0; order < 5; ++order) {
            const int w = 320, h = 40;
            const Frame f(w, h, order, 0xFFF);
            std::vector<WORD> linebuf(w);
            // These ROIs are smaller than the stamp area or lie across the middle of the 40 lines,
            // down to a single sample. Pixel values are not compared here; the test is about
            // writes staying within xsize * ysize.
            for (const auto& r : {lutRoiOf(w, h, 2, 1, 5, 3), lutRoiOf(w, h, 0, 18, 320, 3), lutRoiOf(w, h, 10, 17, 25, 4),
                                  lutRoiOf(w, h, 0, 19, 1, 1), lutRoiOf(w, h, 16, 15, 300, 9)}) {
                // Elements of an initializer list are const, so the flags are set on a copy.
                auto roi = r;
                roi.dwFlags = ROI_FLAG_TS_BINARY | ROI_FLAG_TS_ASCII;
                Out out(size_t(roi.dwX) * roi.dwY);
                EXPECT_EQ(0u, c->reorder_image_lut_ext(roi, lutFmt(TF_5X12L, order), w, h, out.span(), f.packed, linebuf));
                EXPECT_TRUE(out.guardIntact()) << "kind " << int(c->kind()) << " order " << order << " roi "
                                               << r.dwSkipX << "," << r.dwSkipY << " " << r.dwX << "x" << r.dwY;
            }
        }
}
