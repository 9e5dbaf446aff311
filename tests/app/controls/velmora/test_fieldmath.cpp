// The value field's and the progress bar's arithmetic, without widgets.
#include "controls/fieldmath.h"

#include <gtest/gtest.h>

namespace fm = velmora_controls::fieldmath;

TEST(FieldMath, PopupLengthFollowsTheMaximum) {
    const std::pair<int, int> cases[] = {{50, 100}, {100, 100}, {101, 200}, {199, 200}, {250, 300},
                                         {399, 400}, {400, 500}, {100000, 500}};
    for (auto [max, len] : cases) EXPECT_EQ(fm::popupLength(max), len) << max;
    EXPECT_EQ(fm::popupPosition(100, 250), 4000);
    EXPECT_EQ(fm::popupPosition(7, 0), 0);
}

TEST(FieldMath, DragValuesLieInOneToTheMaximum) {
    struct Case { int max, position, want; };
    for (Case c : {Case{250, 0, 1}, Case{250, 10, 1}, Case{250, 10000, 250}, Case{250, 5000, 125},
                   Case{1000, 4, 1}, Case{1000, 5, 1}, Case{1000, 15, 2}, Case{3, 9999, 3}})
        EXPECT_EQ(fm::dragValue(c.max, c.position), c.want) << c.max << " " << c.position;
}

TEST(FieldMath, WheelStepsWholeNotchesAndWraps) {
    struct Case { int current, delta, max; std::optional<int> want; };
    const Case cases[] = {{7, 120, 20, 8},   {7, -120, 20, 6}, {7, 240, 20, 9},   {7, 119, 20, std::nullopt},
                          {7, -60, 20, std::nullopt}, {20, 120, 20, 1}, {1, -120, 20, 20}, {0, -120, 20, 20},
                          {19, 360, 20, 1},  {2, -360, 20, 20}, {1, 240, 1, 1}};
    for (const Case& c : cases) EXPECT_EQ(fm::wheelValue(c.current, c.delta, c.max), c.want) << c.current << " " << c.delta;
}

TEST(FieldMath, ProgressRectangleInItsPane) {
    const QRect pane(10, 2, 300, 20);
    // no message, 100 %: the whole width, two pixels (a tenth) free above and below
    EXPECT_EQ(fm::progressRect(pane, 0, 3, 100), QRect(10, 4, 300, 16));
    // message 60 wide, blank 3: margins 6 each side, so the bar starts at 10 + 60 + 12; half the rest
    EXPECT_EQ(fm::progressRect(pane, 60, 3, 50), QRect(82, 4, 114, 16));
    // a message wider than the pane: no width, never a negative one
    const QRect cut = fm::progressRect(pane, 400, 3, 80);
    EXPECT_EQ(cut.width(), 0);
    EXPECT_EQ(cut.left(), 10 + 400 + 12);
    // heights below ten keep their full height
    EXPECT_EQ(fm::progressRect(QRect(0, 0, 50, 9), 0, 3, 100), QRect(0, 0, 50, 9));
}
