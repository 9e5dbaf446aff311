#include "qt/bitmap_paint.h"

#include "os/bitmap.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace nyx::qt {

QImage wrapBitmap(const Bitmap& bitmap) {
    if (bitmap.isNull()) return {};
    const QImage::Format format = bitmap.bitsPerPixel() == 8    ? QImage::Format_Indexed8
                                  : bitmap.bitsPerPixel() == 24 ? QImage::Format_BGR888
                                                                : QImage::Format_RGB32;
    // the const-data constructor never writes to or frees the bits
    QImage image(bitmap.bits(), bitmap.width(), bitmap.height(), bitmap.stride(), format);
    if (format == QImage::Format_Indexed8) {
        QList<QRgb> colours(256);
        const auto& pal = bitmap.palette();
        for (int i = 0; i < 256; ++i)
            colours[i] = i < static_cast<int>(pal.size())
                             ? qRgb(pal[static_cast<std::size_t>(i)].rgbRed, pal[static_cast<std::size_t>(i)].rgbGreen,
                                    pal[static_cast<std::size_t>(i)].rgbBlue)
                             : qRgb(i, i, i);
        image.setColorTable(colours);
    }
    return image;
}

void drawBitmap(QPainter& painter, const Bitmap& bitmap, const QRect& target, QPointF sourceOffset, double zoom) {
    if (bitmap.isNull() || target.isEmpty() || !(zoom > 0)) return;
    const QImage image = wrapBitmap(bitmap);
    const double w = bitmap.width(), h = bitmap.height();
    // the visible part of the picture, in picture coordinates (y down)
    const double x0 = std::max(0.0, sourceOffset.x()), y0 = std::max(0.0, sourceOffset.y());
    const double x1 = std::min(w, sourceOffset.x() + target.width() / zoom);
    const double y1 = std::min(h, sourceOffset.y() + target.height() / zoom);
    if (x1 <= x0 || y1 <= y0) return;
    // whole pixels, so nearest-neighbour sampling never reads half a row outside
    const double sx0 = std::floor(x0), sy0 = std::floor(y0), sx1 = std::ceil(x1), sy1 = std::ceil(y1);
    // stored row v (0 = bottom) covers picture rows h - v - 1 .. h - v: flip y about the picture
    const QRectF stored(sx0, h - sy1, sx1 - sx0, sy1 - sy0);
    const QTransform flip(zoom, 0, 0, -zoom, target.x() - sourceOffset.x() * zoom,
                          target.y() + (h - sourceOffset.y()) * zoom);
    painter.save();
    painter.setClipRect(target, Qt::IntersectClip);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.setTransform(flip, true);
    painter.drawImage(stored, image, stored);
    painter.restore();
}

}  // namespace nyx::qt
