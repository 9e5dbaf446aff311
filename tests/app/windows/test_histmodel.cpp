// The histogram control's arithmetic without a window: counting, bar columns
// and their pens, scale labels, markers and lines, and what wheel, drags and
// buttons do to the view; the profile line of the histogram window.
#include "windows/histmodel.h"
#include "windows/histwindow.h"

#include <gtest/gtest.h>

#include <vector>

using namespace hist;

namespace {

// A 12-bit grey histogram of the given pixels.
struct Grey {
    std::vector<std::uint16_t> pixels;
    HistModel m{12, 0, -1};
    void add(int value, int times) { pixels.insert(pixels.end(), times, static_cast<std::uint16_t>(value)); }
    const Plot& draw(int zoom, int offset, int vertExp = 10) {
        m.SetData(static_cast<int>(pixels.size()), static_cast<int>(pixels.size()), 1, pixels.data(), vertExp, zoom,
                  offset, true);
        return m.Compute();
    }
};

}  // namespace

TEST(HistModel, OverviewOfTwelveBitsPutsEightValuesInAColumnAndDrawsTheEndsRed) {
    Grey g;
    for (int c = 0; c < 512; ++c) g.add(8 * c + 3, 1);
    g.add(4095, 300);
    const Plot& p = g.draw(4, 0, 8);
    ASSERT_EQ(p.columns, 512);
    for (int c = 1; c < 511; ++c) ASSERT_FALSE(p.bars[c].red) << c;
    EXPECT_TRUE(p.bars[0].red);
    EXPECT_TRUE(p.bars[511].red);
    EXPECT_EQ(p.bars[5].height, 1);     // one count of 256: 0, raised to a pixel
    EXPECT_EQ(p.bars[511].height, 128);  // 300 counts: capped
}

TEST(HistModel, AnImageOfZerosGivesAFullRedBarAtTheLeftAndOnePixelElsewhere) {
    Grey g;
    g.add(0, 2000);
    const Plot& p = g.draw(4, 0);
    EXPECT_EQ(p.bars[0].height, 128);
    EXPECT_TRUE(p.bars[0].red);
    for (int c = 1; c < 512; ++c) {
        ASSERT_EQ(p.bars[c].height, 1) << c;
        ASSERT_EQ(p.bars[c].red, c == 511) << c;
    }
}

TEST(HistModel, ZoomedViewDrawsEachValueAsSeveralColumnsRedOnlyAtTheRangeEndsWhenNotEmpty) {
    struct Case {
        int zoom, offset, column, height;
        bool red;
    } cases[] = {
        {10, 4090, 5 * 8, 12, true},       // 4095 (100 counts): the top value
        {10, 4090, 5 * 8 + 7, 12, true},   // its eighth column
        {10, 4090, 4 * 8, 12, false},      // 4094
        {10, 4090, 6 * 8, 1, false},       // 4096: past the range, blue
        {9, 4090, 5 * 4, 12, true},        // four columns per value
        {10, 0, 0, 1, false},              // value 0 is empty: no red
        {10, 0, 3 * 8, 25, false},         // 3 (200 counts)
    };
    Grey g;
    g.add(4095, 100);
    g.add(4094, 100);
    g.add(3, 200);
    for (const Case& c : cases) {
        const Plot& p = g.draw(c.zoom, c.offset);
        EXPECT_EQ(p.columns, 512);
        EXPECT_EQ(p.bars[c.column].height, c.height) << c.zoom << "/" << c.offset << "/" << c.column;
        EXPECT_EQ(p.bars[c.column].red, c.red) << c.zoom << "/" << c.offset << "/" << c.column;
    }
}

TEST(HistModel, OverviewColumnsPastTheRangeAreRedAndTheFirstViewColumnOnlyFromZero) {
    Grey g;
    g.add(4010, 50);
    const Plot& p = g.draw(4, 4000);  // columns of 8 from 4000: column 12 starts at 4096
    EXPECT_FALSE(p.bars[0].red);       // a view that does not start at 0
    EXPECT_FALSE(p.bars[5].red);
    EXPECT_TRUE(p.bars[11].red);       // ends at 4095
    EXPECT_TRUE(p.bars[12].red);
    EXPECT_TRUE(p.bars[511].red);
    EXPECT_EQ(p.bars[12].height, 1);
}

TEST(HistModel, HeightsUseSixtyFourBitArithmetic) {
    // 20,000,000 x 128 leaves 32 bits; the bar must still be full
    std::vector<std::int32_t> values(100, 0);
    values[10] = 20'000'000;
    HistModel m(-1, -1, -1);
    m.SetMode(kModeProfile, 100);
    m.SetData(100, 1, 1, values.data(), 21, 10, 0, false);
    const Plot& p = m.Compute();
    EXPECT_EQ(p.bars[10 * 8].height, 128);
    EXPECT_EQ(p.bars[10 * 8 + 7].height, 128);
    EXPECT_EQ(p.bars[9 * 8].height, 1);
    EXPECT_FALSE(p.bars[0].red);  // no red ends outside a histogram
}

TEST(HistModel, ColourPatternsNameTheRedCornerOfTheCell) {
    // 4 x 4 with the cell (10, 20 / 30, 40): each corner's value counted 4 times
    std::vector<std::uint16_t> px;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) px.push_back(static_cast<std::uint16_t>(y % 2 ? (x % 2 ? 40 : 30) : (x % 2 ? 20 : 10)));
    struct Case {
        int pattern, red, blue, greenA, greenB;
    } cases[] = {{0, 10, 40, 20, 30}, {1, 20, 30, 10, 40}, {2, 30, 20, 40, 10}, {3, 40, 10, 20, 30}};
    for (const Case& c : cases) {
        HistModel m(12, 0, c.pattern);
        m.SetData(16, 4, 4, px.data(), 10, 4, 0, true);
        m.Compute();
        EXPECT_EQ(m.Counters(0)[c.red], 4) << c.pattern;
        EXPECT_EQ(m.Counters(3)[c.blue], 4) << c.pattern;
        EXPECT_EQ(m.Counters(1)[c.greenA] + m.Counters(2)[c.greenA], 4) << c.pattern;
        EXPECT_EQ(m.Counters(1)[c.greenB] + m.Counters(2)[c.greenB], 4) << c.pattern;
    }
}

TEST(HistModel, ColourColumnPhaseRunsThroughTheBufferAndTheBHalfWalksItsOwnRows) {
    // width 3: the second row starts on an odd column phase
    const std::vector<std::uint16_t> px = {1, 2, 1, 3, 4, 3};
    HistModel m(12, 0, 0);
    m.SetData(6, 3, 2, px.data(), 10, 4, 0, true);
    m.Compute();
    EXPECT_EQ(m.Counters(0)[1], 2);  // even row, even phase
    EXPECT_EQ(m.Counters(1)[2], 1);
    EXPECT_EQ(m.Counters(2)[4], 1);  // odd row: 3 is odd phase, 4 even
    EXPECT_EQ(m.Counters(3)[3], 2);
    // count caps the walk: the rows past the count are not read
    m.SetData(3, 3, 2, px.data(), 10, 4, 0, true);
    m.Compute();
    EXPECT_EQ(m.Counters(3)[3], 0);
}

TEST(HistModel, UpperAlignedPixelsAreShiftedBeforeCounting) {
    const std::vector<std::uint16_t> px = {static_cast<std::uint16_t>(4095 << 4), 16};
    HistModel m(12, 1, -1);
    m.SetData(2, 2, 1, px.data(), 10, 4, 0, true);
    m.Compute();
    EXPECT_EQ(m.Counters(0)[4095], 1);
    EXPECT_EQ(m.Counters(0)[1], 1);
}

TEST(HistModel, ScaleLabels) {
    struct Case {
        int vertExp, vertOffset, zoom, offset;
        std::vector<std::string> texts;
    } cases[] = {
        {10, 0, 4, 0, {"  1k", "   0", "0", "2048", "4096"}},
        {21, 0, 1, 0, {"  2M", "   0", "0", "16384", "32768"}},
        {9, 12, 10, 100, {" 524", "  12", "100", "132", "164"}},
        {12, 12, 10, 0, {"  4k", "+", "  12", "  12", "0", "32", "64"}},
    };
    for (const Case& c : cases) {
        HistModel m(12, 0, -1);
        std::vector<std::uint16_t> px(1, 0);
        m.SetData(1, 1, 1, px.data(), c.vertExp, c.zoom, c.offset, true);
        for (int k = 0; k < c.vertOffset / 12; ++k) {
            m.Wheel(true, -120);
            m.Compute();
        }
        std::vector<std::string> got;
        for (const Label& l : m.ScaleLabels()) got.push_back(l.text);
        EXPECT_EQ(got, c.texts) << c.vertExp;
    }
}

TEST(HistModel, CtrlWheelTakesOneOffsetStepPerDrawing) {
    Grey g;
    g.add(5, 10);
    g.draw(4, 0);
    g.m.Wheel(true, -120);
    g.m.Compute();
    g.m.Wheel(true, -120);
    g.m.Compute();
    ASSERT_EQ(g.m.vertOffset(), 24);
    g.m.Wheel(true, 120);
    EXPECT_EQ(g.m.vertOffset(), 12);
    g.m.Wheel(true, 120);  // no drawing in between: ignored
    EXPECT_EQ(g.m.vertOffset(), 12);
    g.m.Compute();
    g.m.Wheel(true, 120);
    EXPECT_EQ(g.m.vertOffset(), 0);
    g.m.Compute();
    g.m.Wheel(true, 120);  // held at 0
    EXPECT_EQ(g.m.vertOffset(), 0);
    // without Ctrl the wheel changes the exponent within 3..21
    EXPECT_TRUE(g.m.Wheel(false, 120));
    EXPECT_EQ(g.m.vertExp(), 9);
    g.m.Wheel(false, 240 * 8);
    EXPECT_EQ(g.m.vertExp(), 3);
    EXPECT_FALSE(g.m.Wheel(false, 120));
}

TEST(HistModel, ZoomToMarkers) {
    struct Case {
        int minimum, maximum, zoom, offset;
    } cases[] = {{1000, 1100, 9, 986}, {0, 4095, 3, 0}, {4000, 4001, 10, 3992}};
    for (const Case& c : cases) {
        Grey g;
        g.add(0, 1);
        g.draw(4, 0);
        g.m.StoreMarkers(c.minimum, c.maximum, -1);
        EXPECT_EQ(g.m.ZoomToMarkers(), std::optional<bool>(true));
        EXPECT_EQ(g.m.zoomExp(), c.zoom) << c.minimum;
        EXPECT_EQ(g.m.horzOffset(), c.offset) << c.minimum;
        EXPECT_EQ(g.m.rememberedOffset(), c.offset);
    }
}

TEST(HistModel, MarkerDragsStopAtTheOtherMarkerAndAtTheRangeTop) {
    Grey g;
    g.add(0, 1);
    g.draw(4, 0);  // 8 values per column: minimum 100 at column 12, maximum 200 at 25
    g.m.StoreMarkers(100, 200, 150);
    g.m.MarkerLines();
    ASSERT_EQ(g.m.minColumn(), 12);
    g.m.Press(12 + 20, 70);
    ASSERT_EQ(g.m.drag(), kDragMin);
    EXPECT_TRUE(g.m.Move(12 + 220, 70).invalidatePlot);
    EXPECT_EQ(g.m.minimum(), 199);
    EXPECT_EQ(g.m.Release(12 + 220), 1);
    g.m.MarkerLines();
    g.m.Press(g.m.maxColumn() + 30, 70);
    ASSERT_EQ(g.m.drag(), kDragMax);
    g.m.Move(g.m.maxColumn() + 1000, 70);
    EXPECT_EQ(g.m.maximum(), 4096);
    g.m.Move(-2000, 70);
    EXPECT_EQ(g.m.maximum(), 200);  // one above the minimum 199
    EXPECT_EQ(g.m.Release(0), 1);
    EXPECT_EQ(g.m.drag(), kDragNone);
}

TEST(HistModel, SmallDragStepsAccumulateBeforeTheMarkerMoves) {
    Grey g;
    g.add(0, 1);
    g.draw(10, 0);  // 8 columns per value: b = 2, one pixel is g = 0
    g.m.StoreMarkers(10, 60, -1);
    g.m.MarkerLines();
    g.m.Press(g.m.minColumn() + 20, 70);
    ASSERT_EQ(g.m.drag(), kDragMin);
    int x = g.m.minColumn() + 20;
    for (int k = 1; k <= 8; ++k) {
        g.m.Move(++x, 70);
        ASSERT_EQ(g.m.minimum(), 10) << k;
    }
    g.m.Move(++x, 70);  // the accumulator passes 4 x b: the nine pixels move it by 9 / 4
    EXPECT_EQ(g.m.minimum(), 12);
}

TEST(HistModel, MarkersOutsideTheViewAreNotPlacedNorGrabbed) {
    Grey g;
    g.add(0, 1);
    g.draw(10, 2000);
    g.m.StoreMarkers(100, 4000, -1);
    g.m.MarkerLines();
    EXPECT_EQ(g.m.minColumn(), -1);
    EXPECT_EQ(g.m.maxColumn(), -1);
    g.m.Press(20, 70);
    EXPECT_EQ(g.m.drag(), kDragNone);
}

TEST(HistModel, FullViewReturnsToTheFirstZoomAndBack) {
    Grey g;
    g.add(0, 1);
    g.draw(4, 0);
    EXPECT_EQ(g.m.ZoomIn(), std::optional<bool>(true));
    g.m.Press(100, 120);  // pan on the axis strip by 40 pixels at zoom 5
    EXPECT_EQ(g.m.Release(60), 2);
    ASSERT_EQ(g.m.horzOffset(), 40 * 128 / 32);
    g.m.FullView(false);
    EXPECT_EQ(g.m.zoomExp(), 4);
    EXPECT_EQ(g.m.horzOffset(), 0);
    g.m.FullView(true);
    EXPECT_EQ(g.m.zoomExp(), 5);
    EXPECT_EQ(g.m.horzOffset(), 160);
    EXPECT_EQ(g.m.ZoomOut(), std::optional<bool>(false));  // back at the first zoom
    g.m.Press(100, 120);
    EXPECT_EQ(g.m.Release(400), 2);
    EXPECT_EQ(g.m.horzOffset(), 0);  // panned below 0: held
}

TEST(HistModel, SigmaAndToleranceLinesSitAroundTheMean) {
    Grey g;
    g.add(0, 1);
    g.draw(4, 0);  // column = value / 8
    g.m.StoreMarkers(0, 4095, 1030);
    g.m.SetLines(0.0, (1030 - 30) * 0.1);
    std::vector<int> red;
    for (const VLine& l : g.m.MarkerLines())
        if (l.red) red.push_back(l.x - kPlotLeft);
    EXPECT_EQ(red, (std::vector<int>{1030 / 8, 1130 / 8, 930 / 8, 1180 / 8, 880 / 8}));
    g.m.SetLines(10.5, 0.0);
    red.clear();
    for (const VLine& l : g.m.MarkerLines())
        if (l.red) red.push_back(l.x - kPlotLeft);
    EXPECT_EQ(red, (std::vector<int>{1030 / 8, 1093 / 8, 967 / 8}));
    EXPECT_EQ(g.m.MeanLabel()->text, "Mean: 1030 / Sigma: 10.50");
}

TEST(HistModel, ProfileReadoutFollowsTheCursorWithinTheSamples) {
    std::vector<std::int32_t> samples(50);
    for (int i = 0; i < 50; ++i) samples[i] = 100 + i;
    HistModel m(-1, -1, -1);
    m.SetMode(kModeProfile, 50);
    m.SetData(50, 1, 1, samples.data(), 12, 10, 0, false);
    m.Compute();
    m.ScaleLabels();  // the axis: 0 .. 64
    EXPECT_TRUE(m.Move(kPlotLeft + 8 * 7 + 3, 60).redrawAll);
    EXPECT_EQ(m.profileReadout(), 107);
    m.Compute();
    EXPECT_EQ(m.ReadoutLabel()->text, "Val.: 107 Length: 50");
    m.Move(kPlotLeft + 8 * 55, 60);  // past the samples
    EXPECT_EQ(m.profileReadout(), -1);
    m.Move(kPlotLeft + 8 * 7, 140);  // outside the plot
    EXPECT_EQ(m.profileReadout(), -1);
}

TEST(HistModel, GraphReadoutAndClipboardText) {
    std::vector<std::int32_t> graph = {0, 5, 0, -2, 7};
    HistModel m(-1, -1, -1);
    m.SetMode(kModeGraph, 5);
    m.SetData(5, 1, 1, graph.data(), 4, 10, 0, false);
    m.Move(kPlotLeft + 9, 60);  // zoom 10: 8 pixels per value
    m.Compute();
    EXPECT_EQ(m.graphIndex(), 1);
    EXPECT_EQ(m.ReadoutLabel()->text, "1 / 5");
    EXPECT_EQ(GraphText(graph.data(), 5), "1;5;\r\n3;-2;\r\n4;7;\r\n");
}

TEST(HistModel, ColourColumnsShadeTheirTopsAndKeepTheirColoursAtTheBaseline) {
    std::vector<std::uint8_t> rgb(kWidth * 3 * kHeight, 240);
    const int stride = kWidth * 3;
    for (int x = 100; x < 108; ++x) DrawColourColumn(rgb.data(), stride, x, 40, 20, 10);
    auto at = [&](int x, int y) {
        const std::uint8_t* p = rgb.data() + y * stride + 3 * x;
        return Rgb{p[0], p[1], p[2]};
    };
    EXPECT_EQ(at(104, kBaseline), CodeColour(7));       // all three
    EXPECT_EQ(at(104, kBaseline - 15), CodeColour(3));  // red and green
    EXPECT_EQ(at(104, kBaseline - 30), CodeColour(1));  // red only
    // the last column keeps its own shading (a column's right neighbour blends it)
    EXPECT_EQ(at(107, kBaseline - 10), Shade(CodeColour(3), 50));  // the edge where blue ends
    EXPECT_EQ(at(107, kBaseline - 11), Shade(CodeColour(3), 88));
    EXPECT_EQ(at(107, kBaseline - 40), Shade(Rgb{240, 240, 240}, 50));  // the background above
    EXPECT_EQ(at(107, kBaseline - 45), (Rgb{240, 240, 240}));
    EXPECT_NE(at(99, kBaseline), (Rgb{240, 240, 240}));  // the left neighbour is blended
    EXPECT_NE(at(108, kBaseline), (Rgb{240, 240, 240}));
}

TEST(HistWindowArithmetic, ProfileLinesAndPositionNames) {
    EXPECT_EQ(MeasureLine({10, 10}, {40, 50}).length, 50);
    EXPECT_DOUBLE_EQ(MeasureLine({10, 10}, {40, 50}).ux, 0.6);
    EXPECT_EQ(MeasureLine({5, 5}, {5, 5}).length, 0);
    const std::pair<int, int> zooms[] = {{0, 10}, {50, 10}, {63, 10}, {64, 9}, {127, 9}, {512, 6}, {700, 6}, {1023, 6},
                                         {1024, 5}, {65536, -1}};
    for (auto [length, zoom] : zooms) EXPECT_EQ(ProfileZoom(length), zoom) << length;
    EXPECT_EQ(PositionValueName(true, 2, 1), "HistX21");
    EXPECT_EQ(PositionValueName(false, 0, 1), "HistY01");
}
