// The preview's printer <-> screen mapping and its rectangle tracker, as pure
// functions: hand-computed points, round trips over zoom steps, page margins
// and scroll positions, and the sides each tracker handle moves.
#include "print/previewmap.h"
#include "print/recttracker.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

PreviewGeometry geometry(int sheetWidth, QPoint offset, QPoint scroll) {
    PreviewGeometry g;
    g.physWidth = 4960;
    g.physHeight = 7016;
    g.cx = sheetWidth;
    g.cy = g.physWidth;
    g.page = QRect(10, 20, sheetWidth, sheetWidth * g.physHeight / g.physWidth);
    g.physOffsetX = offset.x();
    g.physOffsetY = offset.y();
    g.scroll = scroll;
    return g;
}

}  // namespace

TEST(PreviewMap, HandComputedPoints) {
    const PreviewGeometry g = geometry(496, {100, 120}, {});
    EXPECT_EQ(PrinterToScreen(g, QPoint(0, 0)), QPoint(20, 32));  // the margin shifts the printable origin
    EXPECT_EQ(PrinterToScreen(g, QPoint(4760, 6776)), QPoint(496, 709));  // the sheet is 701 pixels high
    const PreviewGeometry scrolled = geometry(496, {100, 120}, {5, 7});
    EXPECT_EQ(PrinterToScreen(scrolled, QPoint(0, 0)), QPoint(15, 25));
    EXPECT_EQ(ScreenDeltaToPrinter(g, QPoint(10, -3)), QPoint(100, -30));
    const ScreenRect r = PrinterToScreen(g, 0, 0, 1000, 2000);
    EXPECT_EQ(r.left, 20);
    EXPECT_EQ(r.right, 120);
    EXPECT_EQ(r.bottom, 232);
}

TEST(PreviewMap, RoundTripsOverZoomMarginsAndScroll) {
    const int sheets[] = {300, 560, 794, 1600};  // whole page, middle, full size at 96 dpi, larger
    const QPoint offsets[] = {{0, 0}, {118, 118}, {236, 59}};
    const QPoint scrolls[] = {{0, 0}, {37, 410}};
    const QPoint points[] = {{0, 0}, {1, 1}, {2417, 3333}, {4700, 6800}, {-50, 80}};
    for (int sheet : sheets)
        for (QPoint off : offsets)
            for (QPoint scroll : scrolls) {
                const PreviewGeometry g = geometry(sheet, off, scroll);
                // one screen pixel is this many printer units
                const int pixel = (g.cy + g.cx - 1) / g.cx;
                for (QPoint p : points) {
                    const QPoint back = ScreenToPrinter(g, PrinterToScreen(g, p));
                    EXPECT_LE(std::abs(back.x() - p.x()), pixel) << sheet << " " << p.x();
                    EXPECT_LE(std::abs(back.y() - p.y()), pixel) << sheet << " " << p.y();
                }
                // a screen point maps back onto itself within one pixel
                for (QPoint s : {QPoint(50, 60), QPoint(333, 444)}) {
                    const QPoint again = PrinterToScreen(g, ScreenToPrinter(g, s));
                    EXPECT_LE((again - s).manhattanLength(), 2) << sheet;
                }
                // a move of d pixels is d pixels' worth of printer units
                const QPoint d = ScreenDeltaToPrinter(g, QPoint(sheet / 10, 0));
                EXPECT_NEAR(d.x(), g.physWidth / 10, pixel);
            }
}

TEST(RectTracker, HitCodesAndCursors) {
    RectTracker t;
    t.SetRect(100, 100, 200, 160);
    const struct {
        QPoint at;
        int hit, cursor;
    } cases[] = {
        {{96, 96}, 0, 30983},   {{203, 96}, 1, 30984},  {{203, 163}, 2, 30983}, {{96, 163}, 3, 30984},
        {{150, 96}, 4, 30985},  {{203, 130}, 5, 30986}, {{150, 163}, 6, 30985}, {{96, 130}, 7, 30986},
        {{150, 130}, 8, 30987}, {{300, 300}, -1, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(t.HitTest(c.at), c.hit) << c.at.x() << "," << c.at.y();
        EXPECT_EQ(TrackerCursorId(c.hit), c.cursor) << c.hit;
    }
    // the handles lie outside the rectangle
    for (int h = 0; h < 8; ++h) EXPECT_FALSE(t.HandleRect(h).intersects(QRect(101, 101, 98, 58))) << h;
}

TEST(RectTracker, DragMovesTheSidesOfItsHandle) {
    // drag by (+10, +6): {left, top, right, bottom} moves
    const struct {
        int handle;
        int dl, dt, dr, db;
    } cases[] = {
        {0, 10, 6, 0, 0}, {1, 0, 6, 10, 0}, {2, 0, 0, 10, 6}, {3, 10, 0, 0, 6}, {4, 0, 6, 0, 0},
        {5, 0, 0, 10, 0}, {6, 0, 0, 0, 6},  {7, 10, 0, 0, 0}, {8, 10, 6, 10, 6},
    };
    for (const auto& c : cases) {
        RectTracker t;
        t.SetRect(100, 100, 200, 160);
        t.Begin(c.handle, {150, 130});
        t.Move({160, 136});
        EXPECT_TRUE(t.End()) << c.handle;
        EXPECT_EQ(t.DeltaTopLeft(), QPoint(c.dl, c.dt)) << c.handle;
        EXPECT_EQ(t.DeltaBottomRight(), QPoint(c.dr, c.db)) << c.handle;
    }
    // a side never passes the opposite one; a drag back to the start changes nothing
    RectTracker t;
    t.SetRect(100, 100, 200, 160);
    t.Begin(7, {100, 130});
    t.Move({400, 130});
    EXPECT_EQ(t.Left(), 199);
    t.Move({100, 130});
    EXPECT_FALSE(t.End());
}
