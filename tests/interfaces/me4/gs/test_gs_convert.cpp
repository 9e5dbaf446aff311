// The software global-shutter calculation: single results, whole images
// against a reference of the documented formulas, list use and jumps, double
// images, refused sizes.
#include "gs_convert.h"
#include "gs_test_util.h"
#include "me4_sort.h"

#include <gtest/gtest.h>

#include <map>

using namespace nyx::me4;
using gs_test::pack12;
using gs_test::referenceCalc;

namespace {

int calcOne(C_GS_CONVERT& gs, uint16_t r, uint16_t s, int32_t x)
{
    const std::vector<WORD> a = pack12({r, r, r, r}), b = pack12({s, s, s, s});
    const int32_t rnd[4] = {x, x, x, x};
    const int32_t* p = rnd;
    WORD out[4] = {};
    gs.calc_line(4, out, a.data(), b.data(), p);
    EXPECT_EQ(p, rnd + 4);
    EXPECT_TRUE(out[0] == out[1] && out[1] == out[2] && out[2] == out[3]);
    return out[0];
}

// Frames A and B of a half image of w x n codes each, packed line by line.
struct Pair {
    std::vector<std::vector<uint16_t>> a, b;
};

Pair makePair(uint32_t w, uint32_t n, uint32_t seed)
{
    Pair p;
    for (uint32_t l = 0; l < n; ++l) {
        std::vector<uint16_t> ra(w), rb(w);
        for (uint32_t x = 0; x < w; ++x) {
            ra[x] = uint16_t(90 + (x * 7 + l * 13 + seed) % 60);
            // low range, range bit, and data below reset (clamped to 0)
            const uint32_t k = (x + l + seed) % 5;
            rb[x] = uint16_t(k == 0 ? ra[x] + (x * 37 + l) % 1900 : k == 1 ? 0x800 + (x * 91 + l * 3) % 2048
                             : k == 2 ? 0 : ra[x] + (l * 5 + x) % 300);
        }
        p.a.push_back(ra);
        p.b.push_back(rb);
    }
    return p;
}

}  // namespace

TEST(GsConvert, SingleResultsFollowTheFormula)
{
    C_GS_CONVERT gs;
    // equal codes without the range bit: 300 + x / 64
    for (int x : {0, 63, 64, 200, 254})
        EXPECT_EQ(calcOne(gs, 700, 700, x), 300 + x / 64) << x;
    // range bit with S = 0x800 + 300 and R = 300: 10 x / 64 + 300
    for (int x : {0, 7, 100, 254})
        EXPECT_EQ(calcOne(gs, 300, 0x800 + 300, x), 10 * x / 64 + 300) << x;
    EXPECT_EQ(calcOne(gs, 4095, 0, 128), 0);          // far below: limited to 0
    EXPECT_EQ(calcOne(gs, 0, 0xFFF, 254), 65535);     // far above: limited to 65535
    EXPECT_EQ(calcOne(gs, 100, 90, 3), 260);  // floor(-2557 / 64) = -40: rounds toward minus infinity
    for (int r = 0; r < 4096; r += 97)
        for (int s = 0; s < 4096; s += 89)
            ASSERT_EQ(calcOne(gs, uint16_t(r), uint16_t(s), (r + s) % 255), referenceCalc(r, s, (r + s) % 255))
                << r << " " << s;
}

TEST(GsConvert, RandomListHoldsBalancedOffsets)
{
    C_GS_CONVERT gs;
    ASSERT_EQ(gs.Build_Random(1234, 1000), 0u);
    ASSERT_EQ(gs.listSize(), 65536);
    ASSERT_EQ(gs.randomList().size(), 65536u);
    std::map<int32_t, int> counts;
    for (int32_t v : gs.randomList())
        ++counts[v];
    ASSERT_EQ(counts.size(), 255u);
    EXPECT_EQ(counts.begin()->first, 0);
    EXPECT_EQ(counts.rbegin()->first, 254);
    for (const auto& [v, n] : counts)
        EXPECT_TRUE(n == 257 || n == 258) << v << ": " << n;
    gs.destroy();
    EXPECT_EQ(gs.listSize(), 0);
    EXPECT_TRUE(gs.randomList().empty());
}

// Whole images: lines of A and B combined with consecutive list entries,
// placed as readout order 1, the list position jumping through the list when
// a line would not fit; an odd height; double images.
TEST(GsConvert, ImageMatchesReferenceWithListJumps)
{
    struct Case {
        uint32_t w, h;
        bool dbl;
    };
    for (const Case cs : {Case{16, 8, false}, Case{12, 6, false}, Case{8, 5, false}, Case{12, 8, true}}) {
        SCOPED_TRACE(testing::Message() << cs.w << "x" << cs.h << (cs.dbl ? " double" : ""));
        C_GS_CONVERT gs;
        ASSERT_EQ(gs.Build_Random(77, 65536), 0u);
        gs.setDoubleImage(cs.dbl);
        const uint32_t halves = cs.dbl ? 2 : 1, n = cs.h / halves;
        const uint32_t stride = cs.w * 12 / 16;
        std::vector<Pair> pairs;
        for (uint32_t k = 0; k < halves; ++k)
            pairs.push_back(makePair(cs.w, n, k * 11 + cs.w));
        // A, B (and A, B of the second half), lines stride words apart.
        std::vector<WORD> spaced(size_t(2 * n * halves - 1) * stride + packedWordsTouched(cs.w), 0);
        size_t line = 0;
        for (uint32_t k = 0; k < halves; ++k)
            for (const auto* frame : {&pairs[k].a, &pairs[k].b})
                for (const auto& codes : *frame) {
                    const auto packed = pack12(codes);
                    for (size_t i = 0; i < packed.size() && line * stride + i < spaced.size(); ++i)
                        spaced[line * stride + i] |= packed[i];
                    ++line;
                }

        // Start close to the end of the list so that the position jumps.
        const uint32_t start = 65536 - cs.w - 3;
        gs.setListPosition(start);
        const std::vector<int32_t>& list = gs.randomList();
        std::vector<WORD> expect(size_t(cs.w) * n * halves, 0), out(expect.size(), 0xBEEF);
        uint32_t pos = start, jump = start / 2;
        for (uint32_t k = 0; k < halves; ++k)
            for (uint32_t l = 0; l < n; ++l) {
                const uint32_t row = k * n + gs_test::order1Row(l, n);
                for (uint32_t x = 0; x < cs.w; ++x)
                    expect[size_t(row) * cs.w + x] =
                        WORD(referenceCalc(pairs[k].a[l][x], pairs[k].b[l][x], list[pos + x]));
                pos += cs.w;
                if (65536 - pos < cs.w)
                    pos = uint32_t(list[jump++]);
            }
        ASSERT_EQ(gs.NYX_Calculate_GS(cs.w, cs.h, spaced, out), 0u);
        EXPECT_EQ(out, expect);
        EXPECT_EQ(gs.listPosition(), pos);
        EXPECT_LT(gs.listPosition(), 300u);  // it did jump
    }
}

// Widths that end inside a group of four codes.
TEST(GsConvert, LineTailsInsideAGroup)
{
    C_GS_CONVERT gs;
    for (uint32_t w = 1; w <= 7; ++w) {
        std::vector<uint16_t> a(w), b(w);
        std::vector<int32_t> rnd(w);
        for (uint32_t x = 0; x < w; ++x) {
            a[x] = uint16_t(0xA5A + 17 * x);
            b[x] = uint16_t(0x3C3 + 301 * x);
            rnd[x] = int32_t(40 * x);
        }
        const auto pa = pack12(a), pb = pack12(b);
        std::vector<WORD> out(w + 1, 0x7777);
        const int32_t* p = rnd.data();
        gs.calc_line(w, out.data(), pa.data(), pb.data(), p);
        EXPECT_EQ(p, rnd.data() + w);
        for (uint32_t x = 0; x < w; ++x)
            EXPECT_EQ(out[x], referenceCalc(a[x], b[x], rnd[x])) << w << " " << x;
        EXPECT_EQ(out[w], 0x7777);
    }
}

TEST(GsConvert, ShortBuffersAndUnservableSizesAreRefused)
{
    C_GS_CONVERT gs;
    std::vector<WORD> src(2 * 4 * 12, 0), dst(16 * 4, 0x1234);
    EXPECT_EQ(gs.NYX_Calculate_GS(16, 4, src, dst), SORT_ERR_GEOMETRY);  // no list yet
    ASSERT_EQ(gs.Build_Random(5, 65536), 0u);
    EXPECT_EQ(gs.NYX_Calculate_GS(16, 4, std::span<const WORD>(src).first(src.size() - 1), dst), SORT_ERR_BUFFER);
    EXPECT_EQ(gs.NYX_Calculate_GS(16, 4, src, std::span<WORD>(dst).first(63)), SORT_ERR_BUFFER);
    std::vector<WORD> wideSrc(2 * 49152, 0), wideDst(65536);
    EXPECT_EQ(gs.NYX_Calculate_GS(65536, 1, wideSrc, wideDst), SORT_ERR_GEOMETRY);
    for (WORD v : dst)
        ASSERT_EQ(v, 0x1234);  // nothing written
    EXPECT_EQ(gs.NYX_Calculate_GS(16, 4, src, dst), 0u);
    EXPECT_EQ(dst[0], 300);  // zero codes: the offset
}
