// The timing page's arithmetic: time-base moves, clamps, roundings and the
// entry layouts per time base.
#include "controls/timefields.h"
#include "controls/timingbases.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace nyx::controls;

namespace {

// Limits are in nanoseconds. The maximum is 268435455 ms times 1000000, so it fits only in 64
// bits. Each test narrows one field of this range to bring a single rule into play.
TimingLimits wideLimits() {
    TimingLimits l;
    l.minExposure = 0;
    l.maxExposure = 268435455000000LL;
    l.minDelay = 0;
    l.maxDelay = 268435455000000LL;
    return l;
}

// Time bases are numbered 0 for ns, 1 for us and 2 for ms. The wanted values are counted in the
// wanted base, not the starting one. The last member has a default, so a row names it only when it
// forbids the finer exposure bases.
struct MoveCase {
    const char* what;
    TimingLimits limits;
    int expBase, delBase;
    std::int64_t e, d;
    std::int64_t wantE, wantD;
    int wantExpBase, wantDelBase;
    bool changed;
    int minExpBase = 0;
};

TEST(TimingBases, MovesBetweenTimeBasesAndClamps) {
    TimingLimits min1000 = wideLimits();
    min1000.minExposure = 1000;
    TimingLimits min1500 = wideLimits();
    min1500.minExposure = 1500;
    TimingLimits belowMs = wideLimits();
    belowMs.maxExposure = 999999;  // below 1 ms: no millisecond base
    // In the last row 4000000000 us cannot move to ms, because the limit of 999999 ns rules that
    // base out. It is clamped instead, and 999999 ns truncates to 999 us.
    const MoveCase cases[] = {
        {"4294967 us stays", wideLimits(), 1, 1, 4294967, 5000, 4294967, 5000, 1, 1, false},
        {"4000000000 us to ms", wideLimits(), 1, 1, 4000000000LL, 5000, 4000000, 5000, 2, 1, true},
        {"1 us to ns", wideLimits(), 1, 1, 1, 5000, 1000, 5000, 0, 1, true},
        {"2 us stays", wideLimits(), 1, 1, 2, 5000, 2, 5000, 1, 1, false},
        {"delay 4293 us to ns", wideLimits(), 1, 1, 5, 4293, 5, 4293000, 1, 0, true},
        {"delay 4294 us stays", wideLimits(), 1, 1, 5, 4294, 5, 4294, 1, 1, false},
        {"0 us raised to the minimum", min1000, 1, 0, 0, 0, 1, 0, 1, 0, true, 1},
        {"0 us to ns, then the minimum", min1000, 1, 0, 0, 0, 1000, 0, 0, 0, true},
        {"1000 ns raised to 1500", min1500, 0, 0, 1000, 0, 1500, 0, 0, 0, true},
        {"no ms base below 1 ms", belowMs, 1, 0, 4000000000LL, 0, 999, 0, 1, 0, true},
    };
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.what);
        TimeBases b = TimeBaseRanges(c.limits, c.expBase, c.delBase);
        // Overrides the derived lower bound. With the bound at 1, an exposure of 0 us and a
        // minimum of 1000 ns ends as 1 us; with it at 0, the same input moves to ns and ends as
        // 1000.
        b.minExposure = c.minExpBase;
        // Both values are passed by reference and rewritten, so the constant row is copied first.
        std::int64_t e = c.e, d = c.d;
        EXPECT_EQ(MoveAndClamp(e, d, b, c.limits), c.changed);
        EXPECT_EQ(e, c.wantE);
        EXPECT_EQ(d, c.wantD);
        EXPECT_EQ(b.exposure, c.wantExpBase);
        EXPECT_EQ(b.delay, c.wantDelBase);
        if (c.changed) {
            // The diagram uses the coarser of the two bases.
            EXPECT_EQ(b.diagram, std::max(b.exposure, b.delay));
        }
    }
}

TEST(TimingBases, RangesFollowTheLimits) {
    TimingLimits l = wideLimits();
    l.maxDelay = 999999;
    const TimeBases b = TimeBaseRanges(l, 2, 2);
    EXPECT_EQ(b.maxExposure, 2);
    EXPECT_EQ(b.maxDelay, 1);
    EXPECT_EQ(b.delay, 1);  // the copy's ms base held to the range
    EXPECT_EQ(b.diagram, 2);
}

// Maxima in the description are in ms and are multiplied by 1000000, while minima and steps are
// already in ns. The second argument of LoadLimits selects the ordinary limits or the IR ones.
TEST(TimingBases, LimitsAreSixtyFourBitProducts) {
    NYX_Description d;
    std::memset(&d, 0, sizeof d);
    d.dwMaxExposureDESC = 0x0FFFFFFF;
    d.dwMinExposureDESC = 500;
    d.dwMaxDelayDESC = 1000;
    d.dwMinDelayIRDESC = 7;
    d.dwMaxExposureIRDESC = 2;
    d.dwExposureStepDESC = 100;
    d.dwDelayStepDESC = 10;
    const TimingLimits ordinary = LoadLimits(d, 0);
    EXPECT_EQ(ordinary.maxExposure, 268435455000000LL);
    EXPECT_EQ(ordinary.minExposure, 500);
    EXPECT_EQ(ordinary.maxDelay, 1000000000LL);
    EXPECT_EQ(ordinary.exposureStep, 100);
    EXPECT_EQ(ordinary.delayStep, 10);
    const TimingLimits ir = LoadLimits(d, 1);
    EXPECT_EQ(ir.maxExposure, 2000000);
    EXPECT_EQ(ir.minDelay, 7);
    // The step has no separate IR value, so both sets carry the same one.
    EXPECT_EQ(ir.exposureStep, 100);
}

TEST(TimingBases, ConvertTruncatesTowardZero) {
    EXPECT_EQ(ConvertTime(1234567, 0, 1), 1234);
    // Rounding toward minus infinity would give -2 here.
    EXPECT_EQ(ConvertTime(-1500, 0, 1), -1);
    EXPECT_EQ(ConvertTime(3, 2, 0), 3000000);
    EXPECT_EQ(ConvertTime(4294967295LL, 2, 0), 4294967295000000LL);
}

TEST(TimingBases, FrameRateInTriggerMode4) {
    NYX_Camera cam;
    std::memset(&cam, 0, sizeof cam);
    // The book works on this structure itself: mode changes made below reach it, and its results
    // are read back from the same fields.
    TimingBook book(cam);
    cam.strTiming.wTriggerMode = 2;
    EXPECT_EQ(book.RoundFrameRate(12345678, 1), 12345678u);
    EXPECT_EQ(cam.strTiming.wTimingControlMode, 0);

    // Only now does rounding apply; mode 2 passed the rate through and left the control mode at 0.
    // The second argument picks the direction: 12345678 goes down to 12300000 with 0 and up to
    // 12400000 with 1.
    cam.strTiming.wTriggerMode = 4;
    EXPECT_EQ(book.RoundFrameRate(12345678, 0), 12300000u);
    EXPECT_EQ(cam.strTiming.dwFrameRate, 12300000u);
    EXPECT_EQ(book.RoundFrameRate(12345678, 1), 12400000u);
    EXPECT_EQ(cam.strTiming.dwFrameRate, 12400000u);
    // A marker value that no rounding here would produce, so a write to the copy would show.
    cam.strTiming.dwFrameRate = 7;
    EXPECT_EQ(book.RoundFrameRate(12300000, 1), 12300000u);
    EXPECT_EQ(cam.strTiming.dwFrameRate, 7u);  // already whole: the copy is not touched
    EXPECT_EQ(cam.strTiming.wTimingControlMode, 1);
    EXPECT_TRUE(book.fpsBased());
}

TEST(TimingBases, CheckLimitsStoresInTheCopy) {
    NYX_Camera cam;
    std::memset(&cam, 0, sizeof cam);
    cam.strSensor.strDescription.dwMaxExposureDESC = 10000;  // 10 s
    cam.strSensor.strDescription.dwMaxDelayDESC = 10000;
    cam.strSensor.strDescription.dwMinExposureDESC = 1000;
    cam.strTiming.wTimeBaseExposure = 1;
    cam.strTiming.wTimeBaseDelay = 1;
    cam.strTiming.wTriggerMode = 4;
    cam.strTiming.dwFrameRate = 25050000;
    TimingBook book(cam);
    // Limits come before bases, since the permitted base range depends on them.
    book.LoadLimits();
    book.RefreshBases();
    std::int64_t e = 1, d = 5000;
    EXPECT_TRUE(book.CheckLimits(e, d, true));
    EXPECT_EQ(cam.strTiming.wTimeBaseExposure, 0);  // 1 us went to 1000 ns
    EXPECT_EQ(cam.strTiming.dwExposureTable[0], 1000u);
    EXPECT_EQ(cam.strTiming.dwDelayTable[0], 5000u);
    // This field holds the exposure in ns whatever the exposure base is; the 3000 us below are
    // stored as 3000000.
    EXPECT_EQ(cam.strTiming.dwFrameRateExposure, 1000u);
    // In trigger mode 4 the same call also rounds the stored frame rate down, from 25050000.
    EXPECT_EQ(cam.strTiming.dwFrameRate, 25000000u);

    e = 3000;  // us, in range: nothing moves, the copy still takes the values
    // The first call left the ns base in the copy. Without this reset and the refresh, 3000 would
    // be read as ns.
    cam.strTiming.wTimeBaseExposure = 1;
    book.RefreshBases();
    EXPECT_FALSE(book.CheckLimits(e, d, true));
    EXPECT_EQ(cam.strTiming.dwExposureTable[0], 3000u);
    EXPECT_EQ(cam.strTiming.dwFrameRateExposure, 3000000u);
}

// The step is in ns while the value is counted in its own base, so the value is converted, rounded
// and converted back. A zero or negative step leaves it alone.
TEST(TimingBases, RoundingToTheStep) {
    struct Case {
        std::int64_t v, step;
        int base;
        std::int64_t down, up;
        bool changes;
    } cases[] = {
        {1234, 100, 0, 1200, 1300, true},
        {1200, 100, 0, 1200, 1200, false},
        {1234, 0, 0, 1234, 1234, false},
        {1234, -5, 0, 1234, 1234, false},
        {7, 1500, 1, 6, 7, true},  // 7000 ns: 6000 ns down, 7500 ns up (7 us, truncated)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        std::int64_t down = c.v, up = c.v;
        EXPECT_EQ(RoundDownToStep(down, c.step, c.base), c.changes);
        // True means the value was off the step, even if truncation brings back the same number,
        // as with 7 us rounded up.
        EXPECT_EQ(RoundUpToStep(up, c.step, c.base), c.changes);
        EXPECT_EQ(down, c.down);
        EXPECT_EQ(up, c.up);
    }
    std::int64_t v = 1234;
    EXPECT_TRUE(RoundToStep(v, 100, 0, true));
    EXPECT_EQ(v, 1200);  // a slider that rose rounds down
}

TEST(TimingBases, EntryLayoutsAndTheCaretAcrossTimeBases) {
    for (int base = 0; base < 3; ++base) {
        SCOPED_TRACE(base);
        TimeFields f(false);
        const auto fields = EntryFields(base);
        std::int64_t weight = 1;
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(fields[i].weight, weight);  // each weight is the product of the lower ranges
            weight *= fields[i].range;
            f.setField(i, fields[i]);
        }
        // Otherwise the largest 32-bit count could not be entered without overflowing the top
        // field.
        EXPECT_GE(weight, 4294967296LL);  // the top field covers 32-bit counts
        f.setMaxValue(4294967295LL);
        f.setValue(4294967295LL);
        EXPECT_EQ(f.text(u':').size(), EntryTextLength(base));
        EXPECT_EQ(f.value(), 4294967295LL);
    }
    // ns -> us: the caret on "us" (field 1) goes to field 0, still "us"
    const int field = FieldAfterTimebaseChange(1, 0, 1);
    EXPECT_EQ(field, 0);
    EXPECT_EQ(EntryFields(1)[field].label, "us");
    EXPECT_EQ(FieldStart(0, 1), 10);  // "mm:ss:mmm:" before it
    // Going to a finer base moves the caret up one field to keep its unit, but field 3 is the
    // last, so it stays there.
    EXPECT_EQ(FieldAfterTimebaseChange(3, 1, 0), 3);
    EXPECT_EQ(FieldAfterTimebaseChange(0, 1, 0), 1);

    TimeFields f(false);
    for (int i = 0; i < 4; ++i) f.setField(i, EntryFields(1)[i]);
    // Labels run from the highest field to the lowest, and the field passed in, here 0, is the one
    // highlighted.
    EXPECT_EQ(f.labelLine(0, u':'), "min:s:ms:<u><font color=\"#0000FF\"><b>us</b></font></u>");
}

}  // namespace
