/*
 * Holds the pure arithmetic of the slider popup, with no state between calls. Values map to pixel
 * offsets along a track, and kTrackMargin turns such an offset into a window coordinate. Each
 * function that takes a length passes it through usableLength first, so none divides by zero.
 */
#include "controls/slidergeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace nyx::controls::slider {

int usableLength(int length) {
    if (length == -1) return kDefaultLength;
    return std::max(length, 1);
}

int clampValue(int value) { return std::clamp(value, kMinimum, kMaximum); }

int valueToPixel100(int value, int length) {
    // 64-bit: value x length x 100 passes 2^31 for tracks above 2147 pixels
    const std::int64_t v = static_cast<std::int64_t>(value) - kMinimum;
    // Value 2500 on a 500 pixel track gives 12500, that is 125.00 pixels.
    return static_cast<int>(v * usableLength(length) * 100 / std::abs(kMaximum - kMinimum));
}

int pixelToValue(int thumbPixel, int length) {
    // On a 500 pixel track one pixel is worth 20 values, so value 2510 becomes pixel 125 and comes
    // back as 2500.
    const double v = static_cast<double>(thumbPixel) * std::abs(kMaximum - kMinimum) / usableLength(length) + kMinimum;
    return static_cast<int>(v);
}

QRect popupRect(QPoint point, int value, int length, bool vertical, bool scaled) {
    length = usableLength(length);
    // For value 2500 and length 500 the window starts 125 + 12 = 137 pixels before the point.
    const int offset = valueToPixel100(value, length) / 100 + kTrackMargin;
    if (vertical) return QRect(point.x(), point.y() - offset, 20, length + 24);
    return QRect(point.x() - offset, point.y(), length + 24, scaled ? 36 : 20);
}

int unitColumn(long long units, int length, int scaleMax) {
    return static_cast<int>(usableLength(length) * units / std::max(scaleMax, 1)) + kTrackMargin;
}

Scale scaleLayout(int length, int scaleMax) {
    Scale s;
    length = usableLength(length);
    scaleMax = std::max(scaleMax, 1);
    long long p = 1;
    for (long long v = scaleMax; v > 10; v /= 10) p *= 10;
    double g = static_cast<double>(length) * p / scaleMax;  // pixels per p units
    // Main ticks closer than 50 pixels move up a decade. With length 500, scaleMax 1001 gives p =
    // 100 and g = 49.95, which become 1000 and 499.5; scaleMax 1000 stays at 100 and 50.
    if (g < 50) {
        p *= 10;
        g *= 10;
    }
    s.ticks.push_back({kTrackMargin, 8, 22});
    s.labels.push_back({9, 20, QStringLiteral("1")});
    for (long long i = 1; i * p / 10 <= scaleMax; ++i) {
        // The small addition keeps a product just short of a whole pixel from being floored to the
        // one before.
        const int x = i == 1 ? static_cast<int>(g * i / 10) : static_cast<int>(std::floor(g * i / 10 + 0.00005));
        if (x > length) break;
        bool label = false;
        if (i % 5 != 0) {
            if (g > 100) s.ticks.push_back({x + kTrackMargin, 8, 12});
        } else if (i % 10 == 0) {
            s.ticks.push_back({x + kTrackMargin, 8, 20});
            label = true;
        } else {
            s.ticks.push_back({x + kTrackMargin, 8, 16});
            label = g > 140;
        }
        if (label) {
            const QString text = QString::number(i * p / 10);
            const int n = static_cast<int>(text.size());
            // Centres the text at 6 pixels per digit, but holds the last label inside the window:
            // "200" at x 500 of 500 takes 488 rather than 491, plus the margin.
            s.labels.push_back({std::min(x - 3 * n, length - 6 * n + 6) + kTrackMargin, 20, text});
        }
    }
    return s;
}

}  // namespace nyx::controls::slider
