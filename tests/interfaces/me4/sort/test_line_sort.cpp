// Readout line sorting and 12-bit unpacking: every order and format against a
// reference built from the description, software ROI cuts, time-stamp moves,
// metadata rows, and buffers that are too short.
#include "me4_sort.h"
#include "sort_ref.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace nyx::me4;
using sortref::pack12;
using sortref::pattern;
using sortref::transfer;

namespace {

constexpr uint8_t kCanary = 0xA5;
constexpr size_t kGuard = 64;

// A destination with guard bytes behind the span the kernel receives.
struct Dest {
    std::vector<uint8_t> mem;
    size_t len;
    explicit Dest(size_t bytes) : mem(bytes + kGuard, kCanary), len(bytes) {}
    std::span<uint8_t> span() { return {mem.data(), len}; }
    std::span<WORD> words() { return {reinterpret_cast<WORD*>(mem.data()), len / 2}; }
    uint16_t w(size_t i) const
    {
        uint16_t v;
        std::memcpy(&v, &mem[2 * i], 2);
        return v;
    }
    bool guardIntact() const
    {
        for (size_t i = len; i < mem.size(); ++i)
            if (mem[i] != kCanary)
                return false;
        return true;
    }
    bool untouched() const
    {
        for (uint8_t b : mem)
            if (b != kCanary)
                return false;
        return true;
    }
};

template <class T>
std::span<const uint8_t> bytes(const std::vector<T>& v)
{
    return {reinterpret_cast<const uint8_t*>(v.data()), v.size() * sizeof(T)};
}

VQ4_SoftROIStruct roiOf(DWORD w, DWORD h, DWORD xskip, DWORD yskip, DWORD xsize, DWORD ysize, DWORD flag = 0)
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

DWORD fmt(unsigned tf, unsigned order) { return tf | order << 8; }

std::vector<uint16_t> image16(int w, int h, unsigned mask = 0xFFFF)
{
    std::vector<uint16_t> v(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            v[size_t(y) * w + x] = pattern(x, y, mask);
    return v;
}

}  // namespace

TEST(LineSort, OrderTablesOfEightAndSevenLines)
{
    // Source line of each destination row, as the readout orders describe them.
    const int rows8[5][8] = {{0, 1, 2, 3, 4, 5, 6, 7},
                             {0, 2, 4, 6, 7, 5, 3, 1},
                             {6, 4, 2, 0, 1, 3, 5, 7},
                             {6, 4, 2, 0, 7, 5, 3, 1},
                             {0, 2, 4, 6, 1, 3, 5, 7}};
    for (unsigned order = 0; order < 5; ++order) {
        std::vector<uint16_t> src(8);
        for (int i = 0; i < 8; ++i)
            src[i] = uint16_t(100 + i);
        Dest d(16);
        ASSERT_EQ(0u, reorder_image(d.span(), bytes(src), 1, 8, fmt(TF_5X16, order)));
        for (int r = 0; r < 8; ++r)
            EXPECT_EQ(100 + rows8[order][r], d.w(r)) << "order " << order << " row " << r;
    }
    // Order 1 with 7 lines: row 3 stays unwritten, line 6 is dropped.
    std::vector<uint16_t> src{0, 1, 2, 3, 4, 5, 6};
    Dest d(14);
    ASSERT_EQ(0u, reorder_image(d.span(), bytes(src), 1, 7, fmt(TF_1X16, 1)));
    const int expect[7] = {0, 2, 4, -1, 5, 3, 1};
    for (int r = 0; r < 7; ++r)
        EXPECT_EQ(expect[r] < 0 ? 0xA5A5 : expect[r], d.w(r)) << r;
}

// Each format and order round-trips an image the camera sorted into its
// readout order; odd heights and widths that are no multiple of 8 included.
TEST(LineSort, WholeImageRoundTripEveryFormatAndOrder)
{
    struct Case {
        unsigned tf;
        int w, h;
    } cases[] = {{TF_1X16, 13, 8}, {TF_5X16, 24, 9}, {TF_10X8, 11, 6}, {TF_10X8, 16, 7},
                 {TF_5X12, 12, 8}, {TF_5X12, 20, 5}, {TF_5X12R, 16, 8}, {TF_5X12R, 12, 7}};
    for (const Case& c : cases)
        for (unsigned order = 0; order < 5; ++order) {
            SCOPED_TRACE(testing::Message() << "format " << c.tf << " order " << order << " " << c.w << "x" << c.h);
            const bool odd = order != 0 && c.h % 2;
            const int lastRow = order == 1 || order == 3 ? c.h / 2 : c.h - 1;  // row left unwritten
            if (c.tf == TF_10X8) {
                std::vector<uint8_t> ref(size_t(c.w) * c.h);
                for (size_t i = 0; i < ref.size(); ++i)
                    ref[i] = uint8_t(pattern(int(i % c.w), int(i / c.w)));
                const auto src = transfer<uint8_t>(ref, order, c.h, c.w, 0xEE);
                Dest d(ref.size());
                ASSERT_EQ(0u, reorder_image(d.span(), bytes(src), c.w, c.h, fmt(c.tf, order)));
                for (int y = 0; y < c.h; ++y)
                    for (int x = 0; x < c.w; ++x)
                        EXPECT_EQ(odd && y == lastRow ? kCanary : ref[size_t(y) * c.w + x], d.mem[size_t(y) * c.w + x]);
                EXPECT_TRUE(d.guardIntact());
                continue;
            }
            const auto ref = image16(c.w, c.h, c.tf == TF_5X12 ? 0xFFF : 0xFFFF);
            std::vector<uint16_t> src;
            size_t rowWords = c.w;
            if (c.tf == TF_5X12) {
                src = transfer<uint16_t>(pack12(ref, c.w, c.h, c.w * 3 / 4), order, c.h, c.w * 3 / 4, 0xEEEE);
            } else if (c.tf == TF_5X12R) {
                rowWords = c.w * 3 / 4;
                src = transfer<uint16_t>(pack12(ref, c.w, c.h, rowWords), order, c.h, rowWords, 0xEEEE);
            } else {
                src = transfer<uint16_t>(ref, order, c.h, c.w, 0xEEEE);
            }
            const auto expectRows = c.tf == TF_5X12R ? pack12(ref, c.w, c.h, rowWords) : ref;
            Dest d(rowWords * c.h * 2);
            ASSERT_EQ(0u, reorder_image(d.span(), bytes(src), c.w, c.h, fmt(c.tf, order)));
            for (int y = 0; y < c.h; ++y)
                for (size_t x = 0; x < rowWords; ++x)
                    ASSERT_EQ(odd && y == lastRow ? 0xA5A5 : expectRows[y * rowWords + x], d.w(y * rowWords + x))
                        << "row " << y << " col " << x;
            EXPECT_TRUE(d.guardIntact());
        }
}

TEST(LineSort, UnpackGivesTheCodesAndStopsAtTheWidth)
{
    const std::vector<uint16_t> px{0xABC, 0x123, 0xFFF, 0x000, 0x800, 0x7FF, 0x001};
    const auto packed = pack12(px, 7, 1, 6);
    std::vector<WORD> out(7 + 8, 0x5555);
    // Seven pixels touch six words; a five-word source is refused.
    EXPECT_EQ(SORT_ERR_BUFFER, unpack_12_16_line(7, {out.data(), 7}, {packed.data(), 5}));
    EXPECT_EQ(SORT_ERR_BUFFER, unpack_12_16_line(7, {out.data(), 6}, {packed.data(), 6}));
    ASSERT_EQ(0u, unpack_12_16_line(7, {out.data(), 7}, {packed.data(), 6}));
    for (size_t i = 0; i < px.size(); ++i)
        EXPECT_EQ(px[i], out[i]) << i;  // the code itself, not shifted
    for (size_t i = 7; i < out.size(); ++i)
        EXPECT_EQ(0x5555, out[i]) << "written past the width at " << i;
}

TEST(LineSort, UnknownFormatsAndOrdersDoNothing)
{
    std::vector<uint16_t> src(64, 7);
    for (DWORD f : {fmt(TF_2X12, 1), fmt(TF_4X16, 0), fmt(TF_5X12L, 1), fmt(TF_5X16, 5), fmt(3, 0)}) {
        Dest d(128);
        EXPECT_EQ(0u, reorder_image(d.span(), bytes(src), 8, 8, f));
        EXPECT_TRUE(d.untouched()) << std::hex << f;
    }
}

TEST(LineSort, ShortBuffersAreRefusedBeforeAnythingIsWritten)
{
    struct Case {
        unsigned tf;
        int w, h;
        size_t srcBytes, dstBytes;
    } cases[] = {{TF_5X16, 8, 8, 128, 128},  {TF_10X8, 8, 8, 64, 64},  {TF_5X12, 8, 8, 96, 128},
                 {TF_5X12, 10, 4, 58, 80}, {TF_5X12R, 8, 8, 96, 96}};
    for (const Case& c : cases) {
        std::vector<uint8_t> src(c.srcBytes, 1);
        {
            Dest ok(c.dstBytes);
            EXPECT_EQ(0u, reorder_image(ok.span(), src, c.w, c.h, fmt(c.tf, 1))) << c.tf;
        }
        Dest d(c.dstBytes - 1);
        EXPECT_EQ(SORT_ERR_BUFFER, reorder_image(d.span(), src, c.w, c.h, fmt(c.tf, 1))) << c.tf;
        EXPECT_TRUE(d.untouched());
        Dest e(c.dstBytes);
        EXPECT_EQ(SORT_ERR_BUFFER,
                  reorder_image(e.span(), std::span<const uint8_t>(src).first(c.srcBytes - 1), c.w, c.h,
                                fmt(c.tf, 1)))
            << c.tf;
        EXPECT_TRUE(e.untouched());
    }
}

// The ROI is cut from the sorted image, for every order and sample type.
TEST(LineSort, RoiCutsTheSortedImage)
{
    const int w = 16, h = 10;
    struct Roi {
        DWORD xskip, yskip, xsize, ysize;
    } rois[] = {{0, 0, 16, 10}, {4, 3, 8, 4}, {8, 5, 8, 5}, {0, 9, 16, 1}, {3, 0, 5, 2}};
    for (unsigned tf : {TF_1X16, TF_5X16, TF_10X8, TF_5X12, TF_5X12R})
        for (unsigned order = 0; order < 5; ++order)
            for (const Roi& r : rois) {
                SCOPED_TRACE(testing::Message() << "format " << tf << " order " << order << " roi " << r.xskip << ","
                                                << r.yskip << " " << r.xsize << "x" << r.ysize);
                const auto ref = image16(w, h, tf == TF_5X12 ? 0xFFF : 0xFFFF);
                const auto roi = roiOf(w, h, r.xskip, r.yskip, r.xsize, r.ysize);
                std::vector<WORD> linebuf(w);
                if (tf == TF_10X8) {
                    std::vector<uint8_t> ref8(ref.size());
                    for (size_t i = 0; i < ref.size(); ++i)
                        ref8[i] = uint8_t(ref[i]);
                    const auto src = transfer<uint8_t>(ref8, order, h, w, 0);
                    Dest d(r.xsize * r.ysize);
                    ASSERT_EQ(0u, reorder_image_ext(d.span(), bytes(src), w, h, fmt(tf, order), roi, {}));
                    for (DWORD y = 0; y < r.ysize; ++y)
                        for (DWORD x = 0; x < r.xsize; ++x)
                            EXPECT_EQ(ref8[(r.yskip + y) * w + r.xskip + x], d.mem[y * r.xsize + x]);
                    EXPECT_TRUE(d.guardIntact());
                    continue;
                }
                if (tf == TF_5X12R && (r.xskip % 4 || r.xsize % 4))
                    continue;  // packed columns come in groups of four pixels
                std::vector<uint16_t> expect = ref, src;
                size_t rowWords = w, pitch = w;
                DWORD xs = r.xskip, xn = r.xsize;
                if (tf == TF_5X12) {
                    pitch = 14;  // grabber lines padded beyond the 12 packed words
                    src = transfer<uint16_t>(pack12(ref, w, h, pitch), order, h, pitch, 0);
                } else if (tf == TF_5X12R) {
                    rowWords = pitch = w * 3 / 4;
                    expect = pack12(ref, w, h, rowWords);
                    src = transfer<uint16_t>(expect, order, h, rowWords, 0);
                    xs = r.xskip * 3 / 4;
                    xn = r.xsize * 3 / 4;
                } else {
                    src = transfer<uint16_t>(ref, order, h, w, 0);
                }
                Dest d(size_t(xn) * r.ysize * 2);
                ASSERT_EQ(0u, reorder_image_ext(d.span(), bytes(src), DWORD(pitch), h, fmt(tf, order), roi, linebuf));
                for (DWORD y = 0; y < r.ysize; ++y)
                    for (DWORD x = 0; x < xn; ++x)
                        ASSERT_EQ(expect[(r.yskip + y) * rowWords + xs + x], d.w(y * xn + x)) << y << "," << x;
                EXPECT_TRUE(d.guardIntact());
            }
}

TEST(LineSort, RoiEdgeCases)
{
    // Order 2, eight lines, rows 3 and 4: source lines 0 and 1.
    {
        std::vector<uint16_t> src{10, 11, 12, 13, 14, 15, 16, 17};
        Dest d(4);
        ASSERT_EQ(0u, reorder_image_ext(d.span(), bytes(src), 1, 8, fmt(TF_1X16, 2), roiOf(1, 8, 0, 3, 1, 2), {}));
        EXPECT_EQ(10, d.w(0));
        EXPECT_EQ(11, d.w(1));
    }
    // 5x12R, xskip 8 and xsize 16: 12 words from word 6.
    {
        std::vector<uint16_t> src(24 * 2);
        for (size_t i = 0; i < src.size(); ++i)
            src[i] = uint16_t(i);
        Dest d(12 * 2 * 2);
        ASSERT_EQ(0u, reorder_image_ext(d.span(), bytes(src), 24, 2, fmt(TF_5X12R, 0), roiOf(32, 2, 8, 0, 16, 2), {}));
        for (int y = 0; y < 2; ++y)
            for (int k = 0; k < 12; ++k)
                EXPECT_EQ(24 * y + 6 + k, d.w(12 * y + k));
    }
    // Double image, plain order, 16 lines, yskip 1, ysize 6: lines 1-3 and 9-11.
    {
        std::vector<uint16_t> src(16);
        for (int i = 0; i < 16; ++i)
            src[i] = uint16_t(i);
        Dest d(12);
        const auto roi = roiOf(1, 16, 0, 1, 1, 6, ROI_FLAG_DOUBLE);
        ASSERT_EQ(0u, reorder_image_ext(d.span(), bytes(src), 1, 16, fmt(TF_5X16, 0), roi, {}));
        const int expect[6] = {1, 2, 3, 9, 10, 11};
        for (int r = 0; r < 6; ++r)
            EXPECT_EQ(expect[r], d.w(r));
    }
}

TEST(LineSort, RoiRefusesWrongGeometryAndShortBuffers)
{
    std::vector<uint16_t> src(16 * 8, 3);
    std::vector<WORD> linebuf(16);
    struct Case {
        unsigned tf;
        VQ4_SoftROIStruct roi;
        size_t dstBytes;
        size_t lineSamples;
        DWORD expect;
        unsigned order = 1;
    } cases[] = {
        {TF_5X16, roiOf(16, 8, 10, 0, 8, 2), 32, 16, SORT_ERR_GEOMETRY},  // past the line
        {TF_5X16, roiOf(16, 8, 0, 7, 4, 2), 16, 16, SORT_ERR_GEOMETRY},   // past the last row
        {TF_5X16, roiOf(16, 8, 0, 0, 4, 2), 15, 16, SORT_ERR_BUFFER},
        {TF_5X16, roiOf(16, 8, 0, 0, 4, 2, ROI_FLAG_DOUBLE), 15, 16, SORT_ERR_BUFFER, 0},
        {TF_5X16, roiOf(16, 8, 0, 4, 4, 2, ROI_FLAG_DOUBLE), 16, 16, SORT_ERR_GEOMETRY, 0},  // second half past the end
        {TF_10X8, roiOf(32, 8, 0, 0, 4, 2), 7, 0, SORT_ERR_BUFFER},
        {TF_5X12, roiOf(16, 8, 4, 0, 8, 2), 32, 11, SORT_ERR_BUFFER},   // line buffer shorter than the reach
        {TF_5X12, roiOf(16, 8, 4, 0, 8, 2), 32, 0, SORT_ERR_BUFFER},    // no line buffer
        {TF_5X12, roiOf(32, 8, 8, 0, 16, 2), 64, 32, SORT_ERR_GEOMETRY},  // 24 pixels need 18 words
    };
    for (const Case& c : cases) {
        Dest d(c.dstBytes);
        EXPECT_EQ(c.expect, reorder_image_ext(d.span(), bytes(src), 16, 8, fmt(c.tf, c.order), c.roi,
                                              {linebuf.data(), c.lineSamples}))
            << c.tf << " " << c.roi.dwSkipX << "," << c.roi.dwSkipY;
        EXPECT_TRUE(d.untouched());
    }
    // A source shorter than its lines.
    Dest d(16);
    EXPECT_EQ(SORT_ERR_BUFFER, reorder_image_ext(d.span(), bytes(src).first(16 * 8 * 2 - 1), 16, 8, fmt(TF_5X16, 3),
                                                 roiOf(16, 8, 0, 0, 4, 2), {}));
    EXPECT_TRUE(d.untouched());
}

// A transferred 5x16 image with both time stamps in its first lines: line 0
// starts with the 14 binary samples, lines 0-7 (orders 0) or 0, 2, ... 14
// (orders 1 and 4) carry the text, whose eighth line has its first zero
// sample at `zeroCol`.
struct StampImage {
    int w, h;
    std::vector<uint16_t> src;
    StampImage(int w_, int h_, int factor, int zeroCol) : w(w_), h(h_), src(size_t(w_) * h_)
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                src[size_t(y) * w + x] = uint16_t(1000 + 100 * y + x);
        for (int x = 14; x < 28; ++x)
            if (x != zeroCol)
                src[size_t(7 * factor) * w + x] = 1;
        src[size_t(7 * factor) * w + zeroCol] = 0;
    }
    uint16_t at(int line, int x) const { return src[size_t(line) * w + x]; }
};

TEST(LineSort, TimestampMovesIntoTheRoi)
{
    const int w = 300, h = 20;
    StampImage img(w, h, 2, 17);
    const auto roi = roiOf(w, h, 30, 4, 270, 10, ROI_FLAG_TS_BINARY | ROI_FLAG_TS_ASCII);
    Dest d(270 * 10 * 2);
    ASSERT_EQ(0u, reorder_image_ext(d.span(), bytes(img.src), w, h, fmt(TF_5X16, 1), roi, {}));
    for (int k = 0; k < 8; ++k) {
        for (int x = 0; x < 17; ++x) {
            const uint16_t expect = k == 0 && x < 14 ? img.at(0, x) : 0;  // cleared left of the text
            EXPECT_EQ(expect, d.w(k * 270 + x)) << k << "," << x;
        }
        for (int x = 17; x < 270; ++x)
            ASSERT_EQ(img.at(2 * k, x), d.w(k * 270 + x)) << k << "," << x;
    }
    // Row 8 keeps the ROI content: sorted row 12 is transferred line 2*(20-1-12)+1 = 15.
    EXPECT_EQ(img.at(15, 30), d.w(8 * 270));
    EXPECT_TRUE(d.guardIntact());

    // Corner already in place: order 1 with xskip = yskip = 0 moves nothing.
    const auto corner = roiOf(w, h, 0, 0, 300, 10, ROI_FLAG_TS_BINARY | ROI_FLAG_TS_ASCII);
    auto plain = corner;
    plain.dwFlags = 0;
    Dest c(300 * 10 * 2), p(300 * 10 * 2);
    ASSERT_EQ(0u, reorder_image_ext(c.span(), bytes(img.src), w, h, fmt(TF_5X16, 1), corner, {}));
    ASSERT_EQ(0u, reorder_image_ext(p.span(), bytes(img.src), w, h, fmt(TF_5X16, 1), plain, {}));
    EXPECT_EQ(p.mem, c.mem);
    EXPECT_EQ(img.at(2, 5), c.w(300 + 5));  // sorted row 1 is line 2
}

TEST(LineSort, TimestampsInTinyRoisStayInside)
{
    const int w = 300, h = 40;
    for (unsigned order = 0; order < 5; ++order)
        for (unsigned tf : {TF_5X16, TF_5X12R}) {
            StampImage img(w, h, order == 0 ? 1 : 2, 20);
            for (const auto& r : {roiOf(w, h, 2, 1, 5, 3), roiOf(w, h, 0, 18, 300, 3), roiOf(w, h, 10, 17, 25, 4),
                                  roiOf(w, h, 0, 19, 1, 1), roiOf(w, h, 16, 15, 12, 9)}) {
                auto roi = r;
                roi.dwFlags = ROI_FLAG_TS_BINARY | ROI_FLAG_TS_ASCII;
                DWORD xs = roi.dwX, pitch = w;
                if (tf == TF_5X12R) {
                    xs = roi.dwX * 3 / 4;
                    pitch = w * 3 / 4;
                }
                Dest d(size_t(xs) * roi.dwY * 2);
                EXPECT_EQ(0u, reorder_image_ext(d.span(), bytes(img.src).first(size_t(pitch) * h * 2), pitch, h,
                                                fmt(tf, order), roi, {}))
                    << order;
                EXPECT_TRUE(d.guardIntact()) << "order " << order << " format " << tf << " roi " << r.dwSkipX << ","
                                             << r.dwSkipY << " " << r.dwX << "x" << r.dwY;
            }
        }
}

TEST(LineSort, TimestampOfOrdersBAndCPatchesTheCentre)
{
    // Order 3, 20 lines, ROI rows 6..13 holding the centre; the camera's first
    // lines (both stamps) arrive at sorted rows 9, 8, ...
    const int w = 300, h = 20;
    StampImage img(w, h, 2, 20);
    const auto roi = roiOf(w, h, 0, 6, 300, 8, ROI_FLAG_TS_BINARY | ROI_FLAG_TS_ASCII);
    const auto sorted = [&](int row, int x) {
        for (int line = 0; line < h; ++line)
            if (sortref::rowOf(3, line, h) == row)
                return img.at(line, x);
        return uint16_t(0);
    };
    Dest d(300 * 8 * 2);
    ASSERT_EQ(0u, reorder_image_ext(d.span(), bytes(img.src), w, h, fmt(TF_5X16, 3), roi, {}));
    auto at = [&](int row, int x) { return d.w(size_t(row) * 300 + x); };
    // Binary stamp at row 0 from line 0.
    for (int x = 0; x < 14; ++x)
        EXPECT_EQ(img.at(0, x), at(0, x));
    // ASCII text from lines 0, 2, ... 14 to rows 0..7 from column 20 (row 0 first 20 keep the binary stamp).
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(img.at(2 * k, 20), at(k, 20)) << k;
    // Row H/2 - 1 - yskip = 3 holds the camera's stamp line; its binary
    // samples come from row 1 (sorted row 7, line 4).
    for (int x = 0; x < 14; ++x)
        EXPECT_EQ(img.at(4, x), at(3, x));
    // Outside the patched columns the rows keep the sorted content.
    EXPECT_EQ(sorted(6 + 7, 15), at(7, 15));
    EXPECT_EQ(sorted(6, 295), at(0, 295));
    EXPECT_TRUE(d.guardIntact());
}

TEST(LineSort, MetadataRowsFollowTheRoi)
{
    const int w = 8, h = 6, pitch = 10;
    std::vector<uint16_t> src(size_t(pitch) * h);
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = uint16_t(i);
    auto roi = roiOf(w, h, 1, 0, 6, 2, ROI_FLAG_META);
    roi.dwMetaOffset = 4;
    roi.dwMetaLines = 2;  // 12 samples: line 4 (8) and 4 of line 5
    Dest d((6 * 2 + 12) * 2);
    ASSERT_EQ(0u, copy_meta_lines(roi, pitch, h, d.words(), src));
    for (int j = 0; j < 12; ++j)
        EXPECT_EQ(j < 8 ? 40 + j : 50 + (j - 8), d.w(12 + j)) << j;
    EXPECT_EQ(0xA5A5, d.w(0));  // the ROI image itself is not touched
    EXPECT_TRUE(d.guardIntact());

    Dest small((6 * 2 + 11) * 2);
    EXPECT_EQ(SORT_ERR_BUFFER, copy_meta_lines(roi, pitch, h, small.words(), src));
    EXPECT_TRUE(small.untouched());
    // Rows that ask for more than the camera sent (one line of 8 left):
    // what is there, then zeros.
    roi.dwMetaOffset = 5;
    ASSERT_EQ(0u, copy_meta_lines(roi, pitch, h, d.words(), src));
    for (int j = 0; j < 12; ++j)
        EXPECT_EQ(j < 8 ? 50 + j : 0, d.w(12 + j)) << j;
    EXPECT_TRUE(d.guardIntact());
    roi.dwMetaOffset = 6;  // no metadata line at all
    EXPECT_EQ(SORT_ERR_GEOMETRY, copy_meta_lines(roi, pitch, h, d.words(), src));
}

// Packed metadata lines (a width off the four-pixel group, padded lines):
// each byte back in the high byte of its 16-bit sample, as the 16-bit formats
// deliver it; the stream may run on into the next line.
TEST(LineSort, PackedMetadataRowsAreUnpackedBehindTheRoi)
{
    const int w = 10, h = 6;
    const size_t pitch = 9;  // the grabber pads the 8 words of a line
    std::vector<uint16_t> px(size_t(w) * h);
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = uint16_t(i < size_t(w) * 4 ? 0x123 : (0x3A + i) << 4);  // 12 MSBs of (byte << 8)
    const std::vector<uint16_t> src = pack12(px, w, h, pitch);
    auto roi = roiOf(w, h, 1, 0, 6, 2, ROI_FLAG_META);
    roi.dwMetaOffset = 4;
    roi.dwMetaLines = 2;  // 12 samples: line 4 (10) and 2 of line 5
    std::vector<WORD> line(size_t(w) * 2);
    Dest d((6 * 2 + 12) * 2);
    ASSERT_EQ(0u, copy_meta_lines_packed(roi, pitch, h, d.words(), src, line, nullptr));
    for (int j = 0; j < 12; ++j)
        EXPECT_EQ(uint16_t((0x3A + 40 + j) << 8), d.w(12 + j)) << j;
    EXPECT_EQ(0xA5A5, d.w(0));
    EXPECT_TRUE(d.guardIntact());

    Dest e((6 * 2 + 12) * 2);
    std::vector<WORD> shortLine(size_t(w) * 2 - 1);
    EXPECT_EQ(SORT_ERR_BUFFER, copy_meta_lines_packed(roi, pitch, h, e.words(), src, shortLine, nullptr));
    EXPECT_EQ(SORT_ERR_GEOMETRY, copy_meta_lines_packed(roi, 7, h, e.words(), src, line, nullptr));  // line cut short
    EXPECT_TRUE(e.untouched());
    roi.dwMetaOffset = 6;  // no metadata line at all
    EXPECT_EQ(SORT_ERR_GEOMETRY, copy_meta_lines_packed(roi, pitch, h, e.words(), src, line, nullptr));
}
