// The pie chart's pieces, hit test, drags and keys on a 200 x 200 control
// (pie square 3..199, centre 101, 101).
#include "controls/pie_chart_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using nyx::dlg::PieChartModel;
using Key = PieChartModel::Key;

std::vector<double> angles(const PieChartModel& m) {
    std::vector<double> out;
    for (const auto& p : m.pieces()) out.push_back(p.angle);
    return out;
}

// A model with pieces of the given widths (degrees) and minimum widths.
PieChartModel chart(const std::vector<double>& widths, const std::vector<double>& mins = {}) {
    PieChartModel m;
    m.UpdatePieRect(QRect(0, 0, 200, 200));
    for (std::size_t i = 0; i < widths.size(); ++i) m.pieces().push_back({0x123456, 0xFFFFFF, 0, widths[i], " ", i < mins.size() ? mins[i] : 0});
    return m;
}

// A pixel (centre 101, 101) whose angle has the whole degrees of `deg`.
QPoint at(double deg) {
    PieChartModel m;
    m.UpdatePieRect(QRect(0, 0, 200, 200));
    const double a = deg * M_PI / 180;
    for (int r = 95; r > 20; --r) {
        const QPoint p(static_cast<int>(std::lround(101 + std::sin(a) * r)), static_cast<int>(std::lround(101 - std::cos(a) * r)));
        if (static_cast<int>(m.AngleAtPoint(p)) == static_cast<int>(deg)) return p;
    }
    ADD_FAILURE() << "no pixel at " << deg;
    return {};
}

TEST(PieModel, AppendKeepsPiecesUpTo359AndRescalesBeyond) {
    PieChartModel m;
    EXPECT_TRUE(m.AppendPiece(0xE2AD92, 0xFFFFFF, 50, " ", 0));
    m.AppendPiece(0x900000, 0xFFFFFF, 30, " ", 0);
    m.AppendPiece(0xB99D7F, 0xFFFFFF, 19.9, " ", -5);  // 359.64 degrees in all: more than 359
    const double f = 360 / 359.64;
    EXPECT_DOUBLE_EQ(m.pieces()[0].angle, 180 * f);
    EXPECT_DOUBLE_EQ(m.pieces()[1].angle, 108 * f);
    EXPECT_NEAR(m.pieces()[2].angle, 19.9 * 3.6 * f, 1e-9);
    EXPECT_EQ(m.pieces()[2].minAngle, 0);

    PieChartModel small;
    small.AppendPiece(1, 1, 50.1, "", 0);
    small.AppendPiece(1, 1, 49.5, "", 10);  // 358.56: unchanged
    EXPECT_DOUBLE_EQ(small.pieces()[0].angle, 50.1 * 3.6);
    EXPECT_DOUBLE_EQ(small.pieces()[1].angle, 49.5 * 3.6);
    EXPECT_DOUBLE_EQ(small.pieces()[1].minAngle, 36);

    PieChartModel over;  // 200 % given: each append past 359 scales the others, the new one takes the rest
    over.AppendPiece(1, 1, 55.5, "", 0);   // 199.8
    over.AppendPiece(1, 1, 44.4, "", 0);   // 159.84: 359.64, so 199.8 * 360 / 359.64 and the rest
    over.AppendPiece(1, 1, 100.1, "", 0);  // 360.36: the two (360 in all) by 360 / 720.36
    const double first = 199.8 * 360 / 359.64, f2 = 360 / 720.36;
    EXPECT_NEAR(over.pieces()[0].angle, first * f2, 1e-9);
    EXPECT_NEAR(over.pieces()[1].angle, (360 - first) * f2, 1e-9);
    EXPECT_NEAR(over.pieces()[2].angle, 360 - 360 * f2, 1e-9);

    // shares that add up to the whole come back as they were given: two
    // cameras of 2828 images each, and three of unequal parts
    const std::vector<double> given[] = {{50, 50}, {49.87, 50.13}, {33.3, 41.9, 24.8}};
    for (const std::vector<double>& shares : given) {
        PieChartModel whole;
        for (double s : shares) whole.AppendPiece(1, 1, s, "", 0);
        for (std::size_t i = 0; i < shares.size(); ++i) EXPECT_NEAR(whole.GetPieceShare(i), shares[i], 1e-9) << i;
    }
}

TEST(PieModel, SharesAndGrey) {
    PieChartModel m = chart({90, 270});
    EXPECT_DOUBLE_EQ(m.GetPieceShare(0), 25);
    EXPECT_EQ(m.GetPieceShare(2), -1);
    EXPECT_EQ(m.SetPieceShare(1, 50), 0);
    EXPECT_DOUBLE_EQ(m.pieces()[1].angle, 180);
    EXPECT_EQ(m.SetPieceShare(2, 50), -1);
    // (G + 2R + 4B) / 7 of 0x00BBGGRR
    EXPECT_EQ(nyx::dlg::pieGrey(0xE2AD92), 0xC3C3C3u);  // (0xAD + 2*0x92 + 4*0xE2) / 7 = 195
    EXPECT_EQ(nyx::dlg::pieGrey(0x900000), 0x525252u);  // 4*0x90 / 7 = 82
}

TEST(PieModel, GeometryAndAngles) {
    PieChartModel m;
    m.UpdatePieRect(QRect(0, 0, 300, 200));  // a square of 196 in the lower left corner
    EXPECT_EQ(m.pieRect(), QRect(QPoint(3, 3), QPoint(199, 199)));
    const auto area = nyx::dlg::pieArea(m.pieRect());
    EXPECT_EQ(area.centreX, 6 + (194 - 6) / 2);
    EXPECT_EQ(area.size, 194 - 6);
    struct Row {
        QPoint p;
        double angle;
    };
    // centre (101, 101); pie left + right = 202, so the rim reaches 101 pixels out
    for (const Row& r : std::vector<Row>{{{101, 20}, 0},
                                        {{150, 101}, 90},
                                        {{101, 180}, 180},
                                        {{50, 101}, 270},
                                        {{151, 51}, 45},
                                        {{101, 202}, 180},   // 101 out: still inside
                                        {{101, 203}, -1.00001},
                                        {{300, 300}, -1.00001}}) {
        SCOPED_TRACE(testing::Message() << r.p.x() << "," << r.p.y());
        EXPECT_NEAR(m.AngleAtPoint(r.p), r.angle, 1e-6);
    }
    // whole parts: cos(90 degrees) with pi as 3.1415926535 is a hair above 0
    EXPECT_EQ(m.PointAtAngle(90, false), QPoint(199, 100));
    EXPECT_EQ(m.PointAtAngle(450, true), QPoint(159, 100));  // 3/5 of 98
    EXPECT_EQ(m.PointAtAngle(180, false), QPoint(101, 199));
    // the painter's angles: 12 o'clock, clockwise
    EXPECT_EQ(nyx::dlg::painterStart16(-90), 1440);
    EXPECT_EQ(nyx::dlg::painterSpan16(90), -1440);
    EXPECT_EQ(nyx::dlg::legendBox(QRect(0, 0, 300, 200), 2, 13), QRect(285, 28, 13, 13));
    EXPECT_EQ(nyx::dlg::piecePercentText(25), QString());
    EXPECT_EQ(nyx::dlg::piecePercentText(25.2), QString("7%"));
    EXPECT_EQ(nyx::dlg::piecePercentText(180), QString("50%"));
}

TEST(PieModel, ClicksPickBordersAndPieces) {
    bool inval = false;
    PieChartModel m = chart({100, 100, 100, 60});
    EXPECT_FALSE(m.LeftButtonDown(QPoint(101, 203), &inval));  // beyond the rim
    EXPECT_TRUE(inval);
    EXPECT_FALSE(m.dragging());

    EXPECT_TRUE(m.LeftButtonDown(at(107), &inval));  // 7 degrees after the first piece's end
    EXPECT_TRUE(m.borderDrag());
    EXPECT_EQ(m.dragIndex(), 0);
    EXPECT_EQ(m.altDragIndex(), -1);
    EXPECT_EQ(m.angleBeforeEnd(), 100 - 60);  // nothing skipped: the chart's last piece
    m.LeftButtonUp();

    EXPECT_TRUE(m.LeftButtonDown(at(150), &inval));  // inside the second piece: moves it
    EXPECT_FALSE(m.borderDrag());
    EXPECT_EQ(m.dragIndex(), 0);
    EXPECT_EQ(m.selectedPiece(), 1);
    m.LeftButtonUp();
    // the first and the last piece do not move whole
    EXPECT_FALSE(m.LeftButtonDown(at(50), &inval));
    EXPECT_EQ(m.selectedPiece(), 0);
    EXPECT_FALSE(m.LeftButtonDown(at(330), &inval));
    EXPECT_FALSE(m.dragging());
}

TEST(PieModel, BorderAndPieceDrags) {
    PieChartModel m = chart({100, 100, 100, 60});
    bool inval = false;
    ASSERT_TRUE(m.LeftButtonDown(at(100.5), &inval));
    m.MouseMove(at(120.5));  // clockwise: the first piece grows
    EXPECT_EQ(angles(m), (std::vector<double>{120, 80, 100, 60}));
    m.MouseMove(at(90.5));
    EXPECT_EQ(angles(m), (std::vector<double>{90, 110, 100, 60}));
    EXPECT_TRUE(m.LeftButtonUp());
    EXPECT_FALSE(m.LeftButtonUp());

    // the middle piece (90..200) moves between its neighbours
    ASSERT_TRUE(m.LeftButtonDown(at(150.5), &inval));
    m.MouseMove(at(160.5));
    EXPECT_EQ(angles(m), (std::vector<double>{100, 110, 90, 60}));
    m.LeftButtonUp();

    // mouse drags may reach a piece's minimum, not pass it
    PieChartModel mins = chart({100, 100, 160}, {0, 90, 0});
    ASSERT_TRUE(mins.LeftButtonDown(at(100.5), &inval));
    mins.MouseMove(at(110.5));
    EXPECT_EQ(angles(mins), (std::vector<double>{110, 90, 160}));
    mins.MouseMove(at(111.5));
    EXPECT_EQ(angles(mins), (std::vector<double>{110, 90, 160}));
}

TEST(PieModel, TinyPiecesAtABorder) {
    // pieces 2 and 3 are 0.5 degrees wide, stacked at the end of piece 1 (100)
    bool inval = false;
    PieChartModel cw = chart({100, 0.5, 0.5, 259});
    ASSERT_TRUE(cw.LeftButtonDown(at(100.5), &inval));
    EXPECT_EQ(cw.altDragIndex(), 0);
    EXPECT_EQ(cw.dragIndex(), 2);
    EXPECT_DOUBLE_EQ(cw.angleBeforeEnd(), 101 - 259);  // the piece after the skipped ones
    cw.MouseMove(at(110.5));  // clockwise: the last tiny one widens
    EXPECT_EQ(angles(cw), (std::vector<double>{100, 0.5, 10.5, 249}));

    PieChartModel ccw = chart({100, 0.5, 0.5, 259});
    ASSERT_TRUE(ccw.LeftButtonDown(at(100.5), &inval));
    ccw.MouseMove(at(90.5));  // counter-clockwise: the first tiny one widens
    EXPECT_EQ(angles(ccw), (std::vector<double>{90, 10.5, 0.5, 259}));
}

TEST(PieModel, DragsOverTwelveOClock) {
    bool inval = false;
    PieChartModel m = chart({100, 200});  // 300 degrees: the second piece ends at 300
    ASSERT_TRUE(m.LeftButtonDown(at(300.5), &inval));
    EXPECT_DOUBLE_EQ(m.angleBeforeEnd(), 100);
    m.MouseMove(at(350.5));
    EXPECT_EQ(angles(m), (std::vector<double>{100, 250}));
    m.MouseMove(at(5.5));  // clockwise over 12 o'clock counts as 360
    EXPECT_EQ(angles(m), (std::vector<double>{100, 260}));
    EXPECT_EQ(m.lastDragAngle(), 360);
    m.MouseMove(at(8.5));  // 360 counts as 359, so on past it: refused at 360 for the last piece
    EXPECT_EQ(angles(m), (std::vector<double>{100, 260}));
    m.LeftButtonUp();

    PieChartModel back = chart({40, 320});
    ASSERT_TRUE(back.LeftButtonDown(at(40.5), &inval));
    back.MouseMove(at(350.5));  // counter-clockwise over 12 o'clock from below 90: no movement
    EXPECT_EQ(angles(back), (std::vector<double>{40, 320}));
    EXPECT_EQ(back.lastDragAngle(), 40);
}

TEST(PieModel, KeysStepAndStopAboveTheMinimum) {
    PieChartModel m = chart({100, 100, 160}, {0, 98, 0});
    EXPECT_TRUE(m.KeyDown(Key::Up));  // piece 0 grows, piece 1 shrinks to 99
    EXPECT_EQ(angles(m), (std::vector<double>{101, 99, 160}));
    m.KeyDown(Key::Up);  // 98 would not be above the minimum
    EXPECT_EQ(angles(m), (std::vector<double>{101, 99, 160}));
    m.KeyDown(Key::Down);
    EXPECT_EQ(angles(m), (std::vector<double>{100, 100, 160}));
    EXPECT_FALSE(m.KeyDown(Key::Left));  // first piece: nothing, no repaint
    EXPECT_TRUE(m.KeyDown(Key::Space));
    EXPECT_EQ(m.selectedPiece(), 1);
    EXPECT_TRUE(m.KeyDown(Key::Left));  // the previous grows, the next shrinks
    EXPECT_EQ(angles(m), (std::vector<double>{101, 100, 159}));
    m.KeyDown(Key::Right);
    EXPECT_EQ(angles(m), (std::vector<double>{100, 100, 160}));
    m.KeyDown(Key::Space);
    m.KeyDown(Key::Space);
    EXPECT_EQ(m.selectedPiece(), 0);  // after the last, the first
    EXPECT_FALSE(m.KeyDown(Key::Other));
    PieChartModel empty;
    EXPECT_TRUE(empty.KeyDown(Key::Space));
    EXPECT_TRUE(empty.KeyDown(Key::Up));
}

}  // namespace
