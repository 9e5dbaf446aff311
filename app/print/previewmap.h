// The preview's mapping between printer device units (the printable area's
// origin at 0, 0) and the preview view's pixels: the page's rectangle on the
// screen P (the whole sheet), the scale ratio cx / cy (screen pixels per
// printer unit) and the printer's physical offset and size. Pure functions.
#pragma once

#include <QPoint>
#include <QRect>

struct PreviewGeometry {
    QRect page;                     // the sheet on the screen, before scrolling
    int cx = 1, cy = 1;             // screen = printer * cx / cy
    int physOffsetX = 0, physOffsetY = 0;
    int physWidth = 1, physHeight = 1;
    QPoint scroll;                  // the view's scroll position (0, 0 unless zoomed in)
};

// A point of the printable area on the screen.
QPoint PrinterToScreen(const PreviewGeometry& g, QPoint printer);
// A rectangle {left, top, right, bottom} of the printable area on the screen:
// the result's left/top/right/bottom are the mapped corners.
struct ScreenRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};
ScreenRect PrinterToScreen(const PreviewGeometry& g, int left, int top, int right, int bottom);
// A move on the screen in printer units.
QPoint ScreenDeltaToPrinter(const PreviewGeometry& g, QPoint delta);
// A screen point in printer units (the inverse of PrinterToScreen).
QPoint ScreenToPrinter(const PreviewGeometry& g, QPoint screen);
