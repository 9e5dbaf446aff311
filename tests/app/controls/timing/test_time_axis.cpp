// The timing diagram's arithmetic: axis unit, positions, drag steps, texts.
#include "controls/timeaxis.h"

#include <gtest/gtest.h>

using namespace nyx::controls::timeaxis;

namespace {

// The second argument is the unit in use, and the result depends on it: a total of 60 stays at
// unit 5 (12 units) but gets 10 when coming from 1000. A new unit is the smallest whose tenfold
// holds the total, as 5 * 10 = 50 is too little for 60. Both edges of the band, 2.5 and 20 units,
// belong to it.
TEST(TimeAxis, UnitIsKeptInsideItsBandAndChosenAnewOutside) {
    constexpr std::int64_t maxT = 1000000000000LL;
    EXPECT_EQ(chooseUnit(0, 5, maxT), 5);
    EXPECT_EQ(chooseUnit(790, 5, maxT), 100);  // 1000 holds 790
    EXPECT_EQ(chooseUnit(250, 100, maxT), 100);   // 2.5 units: kept
    EXPECT_EQ(chooseUnit(2000, 100, maxT), 100);  // 20 units: kept
    EXPECT_EQ(chooseUnit(249, 100, maxT), 50);    // below 2.5 units
    EXPECT_EQ(chooseUnit(2001, 100, maxT), 500);  // above 20 units
    EXPECT_EQ(chooseUnit(60, 5, maxT), 5);     // 12 units of 5: kept
    EXPECT_EQ(chooseUnit(60, 1000, maxT), 10);
    EXPECT_EQ(chooseUnit(30, 1000, maxT), 5);
}

// A unit is 30 wide, so 50 at unit 5 gives 10 * 30 = 300, and a third argument of 2 halves that to
// 150. Marks add 6: the capped 620 becomes 626, while delay A runs on to 100 * 30 + 6 = 3006.
TEST(TimeAxis, PositionsStopAtTheAxisEnd) {
    EXPECT_EQ(timeX(0, 5, 1), 0);
    EXPECT_EQ(timeX(50, 5, 1), 300);
    EXPECT_EQ(timeX(500, 5, 1), 620);
    EXPECT_EQ(timeX(50, 5, 2), 150);
    EXPECT_EQ(markX(500, 5, 1, false), 626);
    EXPECT_EQ(markX(500, 5, 1, true), 3006);  // delay A has no upper bound
    EXPECT_EQ(markX(-5, 5, 1, true), 6);
}

TEST(TimeAxis, DragSteps) {
    // accumulated movement: half the pixels, per scale
    EXPECT_DOUBLE_EQ(accumulate(0, 12, 10, 1.0), 1.0);
    // Two pixels are halved to 1 and divided by the scale: 1 / 1.25 = 0.8.
    EXPECT_DOUBLE_EQ(accumulate(0, 12, 10, 1.25), 0.8);
    EXPECT_DOUBLE_EQ(accumulate(0, 200, 10, 1.0), 0.0);  // beyond 40: dropped
    struct Case {
        double acc;
        bool delayA, due;
    } cases[] = {{0.8, false, true}, {0.8, true, false}, {0.99, true, false}, {1.0, true, true},
                 {-0.99, false, false}, {-1.0, false, true}, {-1.0, true, true}};
    for (const Case& c : cases) EXPECT_EQ(stepDue(c.acc, c.delayA), c.due) << c.acc << " " << c.delayA;
    // 5 / 20 would be less than one count, so the step is 1.
    EXPECT_EQ(dragStep(100, 1, 5, false, 1000), 101);      // small units: one per step
    EXPECT_EQ(dragStep(1000, 2, 200, false, 100000), 1020);  // unit / 20 per step
    // 1007 + 10 is 1017, cut to the multiple of 10 below it.
    EXPECT_EQ(dragStep(1007, 1, 200, false, 100000), 1010);  // brought down to the step
    EXPECT_EQ(dragStep(1, -1, 5, true, 1000), 0);    // a delay below 1 is 0
    EXPECT_EQ(dragStep(2, -1, 5, false, 1000), 1);   // an exposure stops at 1
    EXPECT_EQ(dragStep(1, -3, 5, false, 1000), 1);
    // 999 + 5 would be 1004; the last argument caps it.
    EXPECT_EQ(dragStep(999, 5, 5, false, 1000), 1000);
}

TEST(TimeAxis, AxisLabelsPerBuild) {
    // The three texts stand for 0, 10 and 20 units: unit 50 in ns gives 500 ns and 1000 ns, shown
    // as 0.5us and 1us. Bases 1 and 2 are swapped between the builds: the program takes 1 as ms
    // and 2 as us, the library the reverse.
    struct Case {
        int base;
        std::int64_t unit;
        bool vq4;
        const char *a, *b, *c;
        int lastX;
    } cases[] = {
        {0, 5, false, "   0ns", "  50ns", " 100ns", 620},
        {0, 5, true, "   0ns", "  50ns", " 100ns", 620},
        {0, 50, false, "   0us ", " 0.5us ", "   1us ", 612},
        {0, 100, false, "   0us ", " 1.0us ", "   2us ", 612},  // 5 u not whole us
        {0, 200, false, "   0us ", "   2us ", "   4us ", 612},
        {0, 50000, false, "   0ms ", " 0.5ms ", " 1.0ms ", 612},
        {0, 50000, true, "   0ms ", " 0.5ms ", "   1ms ", 612},
        {1, 5, false, "   0ms", "  50ms", " 100ms", 615},    // program: ms
        {1, 500, false, "   0s ", " 5.0s ", "  10s ", 602},
        {1, 1000, false, "   0s ", "  10s ", "  20s ", 602},
        {1, 5, true, "   0us", "  50us", " 100us", 615},      // library: us
        {1, 250, true, "   0ms ", " 2.5ms ", "   5ms ", 602},
        {2, 250, false, "   0ms ", " 2.5ms ", "   5ms ", 612},  // program: us
        {2, 1000, true, "   0s ", "  10s ", "  20s ", 612},      // library: ms
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.base << " " << c.unit << " " << c.vq4);
        const AxisLabels l = axisLabels(c.base, c.unit, 1, c.vq4);
        ASSERT_TRUE(l.shown);
        EXPECT_EQ(l.text[0], c.a);
        EXPECT_EQ(l.text[1], c.b);
        EXPECT_EQ(l.text[2], c.c);
        EXPECT_EQ(l.x[2], c.lastX);
    }
    EXPECT_FALSE(axisLabels(3, 5, 1, false).shown);
}

// The swapped bases show here too: 1500 in base 1 is 1.500s for the program and 1.500ms for the
// library. A base without a text gives an empty string.
TEST(TimeAxis, LegendTextsPerBuild) {
    EXPECT_EQ(legendText("Delay", {}, 1500000, 0, false, false), "Delay: 1.500000ms    ");
    EXPECT_EQ(legendText("Exposure", {}, 1500, 1, false, false), "Exposure: 1.500s    ");
    EXPECT_EQ(legendText("Exposure", {}, 1500, 1, false, true), "Exposure: 1.500ms    ");
    EXPECT_EQ(legendText("Exposure", {}, 1500, 2, false, true), "Exposure: 1.500s    ");
    EXPECT_EQ(legendText("Delay", "B", 2000, 1, true, false), "Delay B: 2.000000s    ");
    EXPECT_EQ(legendText("Delay", "B", 2000, 1, true, true), "Delay B: 2.000000ms    ");
    EXPECT_TRUE(legendText("Delay", "A", 2000, 2, true, false).isEmpty());
    EXPECT_TRUE(legendText("Delay", {}, 2000, 7, false, true).isEmpty());
}

}  // namespace
