// The desktop rectangle: union of the monitors and the clamp with its flags.
#include "gui_fixture.h"
#include "controls/monitorrect.h"

#include <QGuiApplication>
#include <QPoint>
#include <QScreen>

#include <cstdlib>
#include <string>
#include <vector>

using nyx::qt::testing::GuiTest;

// Runs each row through Clamp, ClampPoint and ClampPosition, which must agree on both the place
// and the flags.
TEST(MonitorRect, ClampTable) {
    // Each monitor is given as left, top, right, bottom, with the right and bottom edges
    // exclusive. The second starts at 1920 and is 1280 wide.
    CMonitorRect two({{0, 0, 1920, 1080}, {1920, 0, 3200, 1024}});
    EXPECT_EQ(two.left(), 0);
    EXPECT_EQ(two.top(), 0);
    EXPECT_EQ(two.right(), 3200);
    EXPECT_EQ(two.bottom(), 1080);
    // The flags tell which edges were corrected: 1 left, 2 top, 4 right, 8 bottom. Left and top
    // are corrected first, then right and bottom, so an oversized window ends flush right or
    // bottom. For x -10 and width 4000 the left edge gives 0, then the right gives 3200 - 4000 =
    // -800, with flags 1 | 4.
    struct Case {
        int x, y, w, h;
        int ex, ey, flags;
    } cases[] = {
        {100, 100, 300, 200, 100, 100, 0},      // fits
        {3100, 10, 300, 200, 2900, 10, 4},      // the two-monitor example
        {-50, -50, 300, 200, 0, 0, 3},          // top-left corner
        {0, 0, 300, 2000, 0, -920, 8},          // taller than the desktop
        {-10, 0, 4000, 100, -800, 0, 1 | 4},    // wider, starting left of it
        {10, 1000, 100, 200, 10, 880, 8},
        {3300, 1200, 100, 100, 3100, 980, 12},
        {2000, 1000, 100, 50, 2000, 1000, 0},   // gap below the smaller monitor counts as inside
    };
    for (const Case& c : cases) {
        // The clamp writes its result into its arguments, so every call gets fresh copies.
        int x = c.x, y = c.y;
        EXPECT_EQ(two.Clamp(x, y, c.w, c.h), c.flags) << c.x << "," << c.y;
        EXPECT_EQ(x, c.ex);
        EXPECT_EQ(y, c.ey);
        QPoint p(c.x, c.y);
        EXPECT_EQ(two.ClampPoint(p, c.w, c.h), c.flags);
        EXPECT_EQ(p, QPoint(c.ex, c.ey));
        int px = c.x, py = c.y;
        EXPECT_EQ(two.ClampPosition(px, py, c.w, c.h), c.flags);
        EXPECT_EQ(px, c.ex);
        EXPECT_EQ(py, c.ey);
    }
    // the empty start rectangle does not count in the union
    CMonitorRect offOrigin({{100, 200, 500, 600}});
    // Had the empty rectangle been counted, left and top would both be 0.
    EXPECT_EQ(offOrigin.left(), 100);
    EXPECT_EQ(offOrigin.top(), 200);
}

TEST_F(GuiTest, DesktopRectIsTheUnionOfQtScreens) {
    // A null QRect adds nothing to a union, so the origin is not drawn in by this start value.
    QRect all;
    for (QScreen* s : QGuiApplication::screens()) all |= s->geometry();
    EXPECT_EQ(g_DesktopRect.left(), all.left());
    EXPECT_EQ(g_DesktopRect.top(), all.top());
    // Computed from left and width because QRect::right() is one less than the exclusive edge that
    // g_DesktopRect keeps; the same goes for bottom.
    EXPECT_EQ(g_DesktopRect.right(), all.left() + all.width());
    EXPECT_EQ(g_DesktopRect.bottom(), all.top() + all.height());
    const char* preset = std::getenv("NYX_GUI_SCREENS");
    // Fixed numbers can be checked only where the screen layout is known.
    if (preset && std::string(preset) == "two") {
        EXPECT_EQ(g_DesktopRect.left(), -1280);
        EXPECT_EQ(g_DesktopRect.right(), 1920);
        EXPECT_EQ(g_DesktopRect.bottom(), 1080);
        int x = -1300, y = 1000;
        // -1300 lies left of -1280, and 1000 + 200 passes 1080, so both axes move and y becomes
        // 1080 - 200 = 880.
        EXPECT_EQ(g_DesktopRect.Clamp(x, y, 200, 200), 1 | 8);
        EXPECT_EQ(x, -1280);
        EXPECT_EQ(y, 880);
    }
}

TEST(MonitorRect, PlacedWindowsKeepOffTheBarsAndInsideTheWorkArea) {
    const QRect work(0, 0, 1280, 1000);
    // Narrower than the work area, which leaves a free strip from x 1000 to 1280 beside the bars.
    const QRect bars(0, 0, 1000, 90);  // the frame's title, menu and top tool bars
    struct Case {
        const char* what;
        QRect wanted;
        QRect bars;
        QPoint want;
    };
    // The bars push a window down only, never sideways, and the work area has the last word. In
    // the final row y goes from 80 to 90, but 90 + 960 passes 1000, so the window ends at 40 and
    // overlaps the bars after all.
    const Case cases[] = {
        {"at the origin, over the menu", {0, 0, 300, 200}, bars, {0, 90}},
        {"over a tool bar", {400, 60, 300, 40}, bars, {400, 90}},
        {"below the bars", {400, 300, 300, 200}, bars, {400, 300}},
        {"beside the frame", {1100, 10, 150, 100}, bars, {1100, 10}},
        {"no main window", {0, 0, 300, 200}, QRect(), {0, 0}},
        {"beyond the right and bottom", {1200, 950, 300, 200}, bars, {980, 800}},
        {"left of and above the screen", {-50, -40, 100, 30}, QRect(), {0, 0}},
        {"pushed below the bars and out at the bottom", {0, 80, 100, 960}, bars, {0, 40}},
    };
    for (const Case& c : cases) EXPECT_EQ(PlaceOffBars(c.wanted, c.bars, work), c.want) << c.what;
}

TEST(MonitorRect, NewWindowsOpenBesideOrBelowTheOpenOnes) {
    const QRect work(0, 0, 1280, 1000);
    const QRect bars(0, 0, 1000, 90);
    // Ends at y 790 and x 1000, so the screen still has space below and to the right when the
    // frame is full.
    const QRect room(0, 90, 1000, 700);  // the frame's client area
    struct Case {
        const char* what;
        QRect wanted;
        std::vector<QRect> open;
        QPoint want;
    };
    // Places inside the frame's room come first, then the rest of the work area, then the place of
    // least overlap. With a full row of windows 200 high the next one goes to 90 + 200 = 290. With
    // the room covered, a 250 wide window still fits into the 280 pixels right of x 1000. With no
    // free place the result is y 120, which is 30 below the top of the open window at 90 and
    // leaves its caption visible.
    const Case cases[] = {
        {"nothing open: the wanted place, off the bars", {0, 0, 300, 200}, {}, {0, 90}},
        {"its place is free", {500, 300, 300, 200}, {{0, 90, 300, 200}}, {500, 300}},
        {"one open: beside it", {0, 0, 300, 200}, {{0, 90, 300, 200}}, {300, 90}},
        {"a row full: below the first", {0, 0, 300, 200}, {{0, 90, 500, 200}, {500, 90, 500, 200}}, {0, 290}},
        {"no room in the frame: beside it on the screen",
         {0, 0, 250, 200},
         {{0, 90, 1000, 700}},
         {1000, 90}},
        {"no room anywhere: where it covers least, off both captions",
         {0, 0, 300, 300},
         {{0, 90, 1280, 600}, {0, 690, 1280, 310}},
         {0, 120}},
        {"an image window in the frame: beside it", {0, 0, 300, 200}, {{0, 90, 600, 400}}, {600, 90}},
        {"wanted partly off the screen: inside it", {1200, 950, 300, 200}, {}, {980, 800}},
        {"free only beside the bars, on the screen",
         {0, 0, 200, 80},
         {{0, 90, 1000, 910}, {1000, 90, 280, 910}},
         {1000, 0}},
        {"no room: on the screen, off the open window's caption",
         {0, 0, 300, 300},
         {{0, 90, 1280, 910}},
         {0, 120}},
    };
    for (const Case& c : cases) EXPECT_EQ(PlaceAmongWindows(c.wanted, bars, room, work, c.open), c.want) << c.what;
}
