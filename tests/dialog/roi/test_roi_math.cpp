// The ROI rules of the sensor size page as tables: limits, the clamp of a
// loaded ROI, one edge's evaluation, rebinning, slider bounds and values,
// and the picture mapping with the grid and minimum-size rules of a drag.
#include "roi_math.h"

#include <gtest/gtest.h>

namespace {

using namespace nyx::dlg::roi;

// The quotient is a whole-number division first and the step is applied after it: 1392 / 3 = 464 =
// 58 x 8 stays, while 2048 / 3 = 682 goes down to 21 x 32 = 672. A step of 0 leaves the quotient
// as it is instead of dividing by it.
TEST(RoiMath, LimitsGuardTheirDivisors) {
    struct Row {
        int extent, bin, step, limit;
    } rows[] = {
        {2048, 1, 32, 2048}, {2048, 2, 32, 1024}, {1392, 3, 8, 464}, {1392, 1, 0, 1392},
        {1040, 0, 1, 1040},  // a binning of 0 counts as 1
        {2048, 3, 32, 672},  // 682 cut down to the step
    };
    for (const Row& r : rows) EXPECT_EQ(limitOf(r.extent, r.bin, r.step), r.limit) << r.extent << "/" << r.bin;
}

// Edges count from 1 and both belong to the ROI, so mirrored edges add up to the extent plus 1. On
// 2048 columns x0 = 101 gives x1 = 2049 - 101 = 1948, and x1 = 1600 gives x0 = 449; on 1024 rows
// y0 = 11 gives y1 = 1014. For 1024..1024 the mirrored x0 would be 1025, past x1, so the whole
// width comes back. A reversed pair gives the whole axis too, with or without symmetry.
TEST(RoiMath, LoadedRoiIsClampedAndMirrored) {
    struct Row {
        Rect in;
        bool symH, symV;
        Rect out;
    } rows[] = {
        {{0, 0, 5000, 5000}, false, false, {1, 1, 2048, 1024}},
        {{300, 20, 100, 900}, false, false, {1, 20, 2048, 900}},  // x1 < x0: the whole width
        {{101, 1, 500, 1024}, true, false, {101, 1, 1948, 1024}},
        {{1500, 1, 1600, 1024}, true, false, {449, 1, 1600, 1024}},
        {{1, 11, 2048, 40}, false, true, {1, 11, 2048, 1014}},
        {{1024, 1, 1024, 1024}, true, false, {1, 1, 2048, 1024}},  // mirrored past x1
        {{1, 900, 2048, 100}, false, true, {1, 1, 2048, 1024}},
    };
    for (const Row& r : rows) EXPECT_EQ(clampLoaded(r.in, 2048, 1024, r.symH, r.symV), r.out);
}

// The ROI starts as the full 2048 x 2048 and does not follow old or value, so a row that depends
// on another edge has to set it itself. The minimum of 63 is a difference between inclusive edges,
// which means 64 pixels.
EdgeInput edge(Edge e, int old, int value, int step, bool committing = false) {
    EdgeInput in;
    in.edge = e;
    in.old = old;
    in.value = value;
    in.step = step;
    in.committing = committing;
    in.limit = 2048;
    in.minExtent = 63;
    in.roi = {1, 1, 2048, 2048};
    return in;
}

// Where textSet is false, text is the value handed in. True does not imply a different number: x0
// = 1 against a narrow x1 comes back as 1 and still counts as set.
TEST(RoiMath, EdgeEvaluation) {
    struct Row {
        const char* what;
        EdgeInput in;
        int text;
        bool textSet;
    };
    auto typed = [](EdgeInput in) {
        in.typed = true;
        return in;
    };
    auto held = [](EdgeInput in) {
        in.buttonHeld = true;
        return in;
    };
    // For an x1 row this keeps the ROI in line with the old value; for an x0 row it places the
    // opposite edge from which the minimum is measured, as in 1024 - 63 = 961.
    auto roiX1 = [](EdgeInput in, int x1) {
        in.roi.x1 = x1;
        return in;
    };
    // A value one away from old is an up-down click and becomes a whole step: 1024 to 1025 gives
    // 1024 + 32 = 1056, and 1024 to 1023 gives 992. The result stays within 1 and the limit. Typed
    // values and a held slider button are exempt, or entering a neighbouring number would jump by
    // 32.
    const Row rows[] = {
        {"up-down on x1 moves one step", roiX1(edge(Edge::X1, 1024, 1025, 32), 1024), 1056, true},
        {"up-down on x1 at the limit", edge(Edge::X1, 2048, 2049, 32), 2048, true},
        {"up-down down on x1", roiX1(edge(Edge::X1, 1024, 1023, 32), 1024), 992, true},
        {"the scroll commit keeps the stepped value", roiX1(edge(Edge::X1, 1056, 1056, 32, true), 1056), 1056, false},
        {"up-down on x0 gives k*S+1", edge(Edge::X0, 1, 2, 32), 33, true},
        {"up-down on y0 below 1", edge(Edge::Y0, 1, 0, 32), 1, true},
        {"typed value with step 1 is taken as it is", typed(edge(Edge::X1, 2048, 5000, 1)), 5000, false},
        {"typed value with step 32 waits for the focus loss", typed(edge(Edge::X0, 1, 50, 32)), 50, false},
        {"focus loss below 1 gives 1", edge(Edge::X0, 0, 0, 1, true), 1, true},
        {"focus loss puts a typed x0 on the grid", [] {
             // Leading edges lie on k x 32 + 1. 50 is between 33 and 65 and goes down to 33,
             // although 65 is nearer.
             auto in = edge(Edge::X0, 50, 50, 32, true);
             in.focusLoss = true;
             return in;
         }(),
         33, true},
        {"x1 not closer than the minimum to x0", [] {
             // The minimum overrides the value: x0 = 50 needs x1 to be at least 50 + 63 = 113, so
             // 70 is not accepted.
             auto in = edge(Edge::X1, 2048, 70, 1, true);
             in.roi.x0 = 50;
             return in;
         }(),
         113, true},
        {"x0 not closer than the minimum to x1, on the grid", roiX1(edge(Edge::X0, 1, 1000, 32, true), 1024), 961, true},
        {"a held slider button takes no step", held(edge(Edge::X1, 1024, 1030, 32)), 1030, false},
        // an ROI narrower than the minimum (a sensor of few binned pixels):
        // the leading edge stops at the first pixel, never before it
        {"x0 against a narrow x1 stays at 1", roiX1(edge(Edge::X0, 1, 1, 1, true), 30), 1, true},
        {"y0 against a low y1 stays at 1", [] {
             // y1 - 63 would be -62 here; the floor of 1 wins over the minimum extent.
             auto in = edge(Edge::Y0, 1, 1, 1, true);
             in.roi.y1 = 1;
             return in;
         }(),
         1, true},
    };
    for (const Row& r : rows) {
        const EdgeResult out = commitEdge(r.in);
        EXPECT_EQ(out.text, r.text) << r.what;
        EXPECT_EQ(out.textSet, r.textSet) << r.what;
    }
}

TEST(RoiMath, SymmetryMirrorsThePartner) {
    // With the minimum at 0 only the mirror acts on the value: the partner of 101 is 2049 - 101 =
    // 1948.
    auto in = edge(Edge::X0, 1, 101, 1, true);
    in.minExtent = 0;
    in.sym = true;
    EdgeResult r = commitEdge(in);
    EXPECT_EQ(r.text, 101);
    ASSERT_TRUE(r.partnerSet);
    EXPECT_EQ(r.partnerText, 1948);
    // past the centre the edge stops half the minimum before it
    in.minExtent = 63;
    in.value = 1500;
    r = commitEdge(in);
    // Half of 63 is 31 in whole numbers, so x0 stops at 1024 - 31 = 993. Its partner is 2049 - 993
    // = 1056, and the two are exactly the minimum of 63 apart.
    EXPECT_EQ(r.text, 993);
    EXPECT_EQ(r.partnerText, 1056);
}

// A leading edge is scaled from its zero-based position and a trailing edge directly: 513 becomes
// 512 / 2 + 1 = 257, and 1536 becomes 768. Scaling both alike would take a leading edge off the k
// x step + 1 grid.
TEST(RoiMath, Rebinning) {
    struct Row {
        int e0, e1, oldBin, newBin, step, hwStep, extent;
        bool sym;
        RebinResult out;
    } rows[] = {
        {1, 2048, 1, 2, 32, 32, 2048, false, {1, 1024, 1024}},
        {1, 1024, 2, 1, 32, 32, 2048, false, {1, 2048, 2048}},
        {513, 1536, 1, 2, 32, 32, 2048, true, {257, 768, 1024}},  // x1 one short of the mirror
        {1, 1392, 1, 4, 0, 32, 1392, false, {1, 352, 320}},       // software step 0 beside 32: no division by 0
    };
    for (const Row& r : rows) {
        const RebinResult got = rebinAxis(r.e0, r.e1, r.oldBin, r.newBin, r.step, r.hwStep, r.extent, r.sym);
        EXPECT_EQ(got.e0, r.out.e0);
        EXPECT_EQ(got.e1, r.out.e1);
        EXPECT_EQ(got.limit, r.out.limit);
    }
}

TEST(RoiMath, SliderBoundsAndValues) {
    const Rect roi{101, 1, 1948, 2048};
    EXPECT_EQ(sliderBounds(Edge::X1, roi, 2048, 63, true).lower, 1027);
    EXPECT_EQ(sliderBounds(Edge::X0, roi, 2048, 63, true).upper, 1021);
    // Without symmetry the opposite edge sets the bound: 1948 - 63 = 1885 for x0, and 1 + 15 = 16
    // for y1 below. With symmetry, as above, the bounds lie on either side of the centre at 1024.
    EXPECT_EQ(sliderBounds(Edge::X0, roi, 2048, 63, false).upper, 1885);
    EXPECT_EQ(sliderBounds(Edge::Y1, roi, 2048, 15, false).lower, 16);
    const SliderBounds b{1, 2048};
    EXPECT_EQ(sliderPosition(1, b), 0);
    EXPECT_EQ(sliderPosition(2048, b), 10000);
    EXPECT_EQ(sliderPosition(7, {5, 5}), 0);  // an empty range
    // Half way along 1..2048 is 1024.5, which rounds to 1025. With a step of 32 the edge decides
    // the grid: a trailing edge lands on 32 x 32 = 1024, a leading edge on 32 x 32 + 1 = 1025.
    EXPECT_EQ(sliderValue(Edge::X1, 5000, b, 1), 1025);
    EXPECT_EQ(sliderValue(Edge::X1, 5000, b, 32), 1024);
    EXPECT_EQ(sliderValue(Edge::X0, 5000, b, 32), 1025);
}

// The ROI covers the middle half of each axis, so 180 columns give 45..135. Fractions are dropped:
// 97.5 rows become 97. Picture coordinates start at 0 and may reach the full width and height,
// unlike the ROI's, which start at 1.
TEST(RoiMath, PictureMappingRoundTrips) {
    const Rect roi{513, 257, 1536, 768};
    const PicRect p = pictureFromRoi(roi, 2048, 1024, 180, 130);
    EXPECT_EQ(p, (PicRect{45, 32, 135, 97}));
    EXPECT_EQ(roiFromPicture({0, 0, 180, 130}, 2048, 1024, 180, 130), (Rect{1, 1, 2048, 1024}));
    // a limit of 1 and an empty picture divide by nothing
    EXPECT_EQ(pictureFromRoi({1, 1, 1, 1}, 1, 0, 180, 130), (PicRect{180, 130, 180, 130}));
    EXPECT_EQ(roiFromPicture({0, 0, 1, 1}, 1, 1, 0, 0), (Rect{1, 1, 1, 1}));
}

// The corners are sorted and held inside the area, and each side is at least 1 long. At the far
// edge the end cannot move on, so the start goes back instead: 180..180 becomes 179..180.
TEST(RoiMath, DragNormalisation) {
    struct Row {
        PicRect in, out;
    } rows[] = {
        {{50, 40, 10, 5}, {10, 5, 50, 40}},        // reversed drags
        {{20, 20, 20, 20}, {20, 20, 21, 21}},      // a click
        {{-30, -5, 500, 400}, {0, 0, 180, 130}},   // beyond the area
        {{179, 129, 179, 129}, {179, 129, 180, 130}},
        {{180, 130, 180, 130}, {179, 129, 180, 130}},  // at the far edge
    };
    for (const Row& r : rows) EXPECT_EQ(normaliseDrag(r.in, 180, 130), r.out);
}

// Snapping comes before the minimum: 500..511 becomes 481..512, only 31 apart, so the start drops
// one more step to 449. With step 1 the range grows around the drag, 1000 - 31 = 969 and 969 + 63
// = 1032, and is shifted inside when it meets an end of the axis.
TEST(RoiMath, DragGridAndMinimum) {
    struct Row {
        const char* what;
        int e0, e1, step, min, limit;
        int o0, o1;
        bool changed;
    } rows[] = {
        {"a click on the grid widens to the minimum", 500, 511, 32, 63, 2048, 449, 512, true},
        {"near the start", 1, 12, 32, 63, 2048, 1, 64, true},
        {"step 1 in the middle", 1000, 1001, 1, 63, 2048, 969, 1032, true},
        {"step 1 at the far right stays inside", 2039, 2048, 1, 63, 2048, 1985, 2048, true},
        {"step 1 at the start", 1, 1, 1, 63, 2048, 1, 64, true},
        {"step 1 wide enough", 100, 900, 1, 63, 2048, 100, 900, false},
        {"step 32 at the far right", 2040, 2048, 32, 63, 2048, 1985, 2048, true},
    };
    for (const Row& r : rows) {
        // gridDragAxis changes its arguments in place, so it works on copies of the constant row.
        int e0 = r.e0, e1 = r.e1;
        EXPECT_EQ(gridDragAxis(e0, e1, r.step, r.min, r.limit), r.changed) << r.what;
        EXPECT_EQ(e0, r.o0) << r.what;
        EXPECT_EQ(e1, r.o1) << r.what;
        EXPECT_GE(e1 - e0, r.min) << r.what;
    }
    int e0 = 513, e1 = 683;  // a quarter to a third of 2048
    // The start lies further from the centre than the end, so it is kept and the end moves out to
    // 2049 - 513 = 1536.
    symmetriseDragAxis(e0, e1, 2048);
    EXPECT_EQ(e0, 513);
    EXPECT_EQ(e1, 1536);
}

TEST(RoiMath, DrawingRules) {
    EXPECT_EQ(drawable({5, 5, 5, 5}, 180, 130), (PicRect{5, 5, 6, 6}));
    EXPECT_EQ(drawable({180, 130, 180, 130}, 180, 130), (PicRect{179, 129, 180, 130}));
    // The marker depends on both sides being short: 7 x 3 still needs it, while 8 x 3 and 4 x 8 do
    // not, as one side of 8 is enough.
    EXPECT_TRUE(needsMarker({10, 10, 12, 12}));
    EXPECT_TRUE(needsMarker({10, 10, 17, 13}));
    EXPECT_FALSE(needsMarker({10, 10, 18, 13}));
    EXPECT_FALSE(needsMarker({10, 10, 14, 18}));
}

}  // namespace
