// The arithmetic of the popup slider, without a window: value and thumb
// conversions on the fixed range 0 ... 10000, where the window goes so that
// the thumb lies under a screen point, and the labelled scale of the program's
// horizontal popup.
#pragma once

#include <QPoint>
#include <QRect>
#include <QString>

#include <vector>

namespace nyx::controls::slider {

constexpr int kMinimum = 0;
constexpr int kMaximum = 10000;
constexpr int kStep = 1;
constexpr int kTrackMargin = 12;  // track start inside the window
constexpr int kDefaultLength = 500;

// A track length the arithmetic can use (-1 asks for the default; below 1 is 1).
int usableLength(int length);
// Thumb offset of a value in hundredths of a pixel.
int valueToPixel100(int value, int length);
// Value of a thumb offset, truncated toward zero.
int pixelToValue(int thumbPixel, int length);
int clampValue(int value);

// The window rectangle for a popup opened at a screen point with a value.
// scaled: the horizontal popup carries a scale (36 pixels high, not 20).
QRect popupRect(QPoint point, int value, int length, bool vertical, bool scaled);

// Column of a value in the owner's units (marker, marks).
int unitColumn(long long units, int length, int scaleMax);

struct ScaleTick {
    int x;
    int top;
    int bottom;  // exclusive
};
struct ScaleLabel {
    int x;  // left edge of the text
    int y;  // top of the text
    QString text;
};
struct Scale {
    std::vector<ScaleTick> ticks;
    std::vector<ScaleLabel> labels;
};
// The scale under a horizontal track of `length` pixels for values up to
// scaleMax (only drawn when scaleMax exceeds 100). Coordinates are the window's.
Scale scaleLayout(int length, int scaleMax);

}  // namespace nyx::controls::slider
