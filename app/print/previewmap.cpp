/*
 * Converts points, rectangles and moves between printer units and view pixels, in integers and two
 * steps: the physical size scales a coordinate to the sheet as displayed, then cx / cy turns it
 * into pixels. The reverse functions undo these steps in the opposite order, so a change to one
 * direction must be matched in the other.
 */
#include "print/previewmap.h"

#include "qt/dialog.h"

using nyx::qt::mulDiv;

namespace {

// The sheet's width and height in printer units as the screen shows them.
int sheetWidth(const PreviewGeometry& g) { return mulDiv(g.page.width(), g.cy, g.cx); }
int sheetHeight(const PreviewGeometry& g) { return mulDiv(g.page.height(), g.cy, g.cx); }

// With physOffsetX 100, physWidth 5000, a page 500 pixels wide and cx / cy = 1 / 10, x = 0 becomes
// 100, then 10 pixels right of the page's edge.
int mapX(const PreviewGeometry& g, int x) {
    const int x1 = mulDiv(x + g.physOffsetX, sheetWidth(g), g.physWidth);
    return mulDiv(x1, g.cx, g.cy) + g.page.left() - g.scroll.x();
}

int mapY(const PreviewGeometry& g, int y) {
    const int y1 = mulDiv(y + g.physOffsetY, sheetHeight(g), g.physHeight);
    return mulDiv(y1, g.cx, g.cy) + g.page.top() - g.scroll.y();
}

}  // namespace

QPoint PrinterToScreen(const PreviewGeometry& g, QPoint p) { return {mapX(g, p.x()), mapY(g, p.y())}; }

ScreenRect PrinterToScreen(const PreviewGeometry& g, int left, int top, int right, int bottom) {
    return {mapX(g, left), mapY(g, top), mapX(g, right), mapY(g, bottom)};
}

// A move has no origin, so offsets, page position and scroll stay out of it.
QPoint ScreenDeltaToPrinter(const PreviewGeometry& g, QPoint d) {
    const int wp = sheetWidth(g), hp = sheetHeight(g);
    // A sheet of zero size would be a zero divisor below.
    if (wp == 0 || hp == 0) return {};
    return {mulDiv(mulDiv(d.x(), g.cy, g.cx), g.physWidth, wp), mulDiv(mulDiv(d.y(), g.cy, g.cx), g.physHeight, hp)};
}

QPoint ScreenToPrinter(const PreviewGeometry& g, QPoint s) {
    const int wp = sheetWidth(g), hp = sheetHeight(g);
    if (wp == 0 || hp == 0) return {};
    const int x1 = mulDiv(s.x() + g.scroll.x() - g.page.left(), g.cy, g.cx);
    const int y1 = mulDiv(s.y() + g.scroll.y() - g.page.top(), g.cy, g.cx);
    return {mulDiv(x1, g.physWidth, wp) - g.physOffsetX, mulDiv(y1, g.physHeight, hp) - g.physOffsetY};
}
