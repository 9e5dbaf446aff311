// Painting the camera's display bitmaps (nyx::Bitmap: bottom-up rows padded to
// 4 bytes; 8-bit with palette, 24- or 32-bit) without copying their pixels.
//
// wrapBitmap gives a QImage over the bitmap's own bits, rows in stored order
// (its first row is the picture's bottom row); drawBitmap draws the picture
// upright through a flipping transform. Widgets call drawBitmap from their
// paint events only (a painter on a widget does not work elsewhere).
#pragma once

#include "qt/export.h"

#include <QImage>
#include <QPointF>
#include <QRect>

class QPainter;

namespace nyx {
class Bitmap;
}

namespace nyx::qt {

// A read-only QImage sharing the bitmap's bits: Indexed8 with the bitmap's
// palette (a grey ramp without one), BGR888 or RGB32. Null for a null bitmap.
// Valid while the bitmap keeps its bits (no create() or reset() meanwhile).
NYXQT_API QImage wrapBitmap(const Bitmap& bitmap);

// Draws the picture upright into `target` (device coordinates): picture pixel
// (sourceOffset.x, sourceOffset.y) lands on target's top-left corner, each
// picture pixel `zoom` device pixels wide (nearest neighbour). Only the part
// inside target is drawn.
NYXQT_API void drawBitmap(QPainter& painter, const Bitmap& bitmap, const QRect& target, QPointF sourceOffset,
                          double zoom);

}  // namespace nyx::qt
