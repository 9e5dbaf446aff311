/*
 * Keeps a rectangle and lets the mouse reshape it through a drag that starts with Begin, follows
 * with Move and closes with End. HitTest turns a press point into the code that Begin takes.
 * HandleRect supplies the handle squares to both hit testing and drawing, so what is seen and what
 * can be grabbed agree.
 */
#include "print/recttracker.h"

#include <QPainter>

#include <algorithm>

void RectTracker::SetRect(int left, int top, int right, int bottom) {
    left_ = left;
    top_ = top;
    right_ = right;
    bottom_ = bottom;
}

// For the rectangle 10, 20, 110, 70 the middle column starts at 60 - 3 = 57, so handle 4 is the
// square at (57, 13) and handle 2 the one at (110, 70).
QRect RectTracker::HandleRect(int handle) const {
    const int s = kHandleSize;
    const int midX = (left_ + right_) / 2 - s / 2, midY = (top_ + bottom_) / 2 - s / 2;
    // the handles lie outside the rectangle, touching its sides
    const int outL = left_ - s, outT = top_ - s, outR = right_, outB = bottom_;
    switch (handle) {
    case 0: return {outL, outT, s, s};
    case 1: return {outR, outT, s, s};
    case 2: return {outR, outB, s, s};
    case 3: return {outL, outB, s, s};
    case 4: return {midX, outT, s, s};
    case 5: return {outR, midY, s, s};
    case 6: return {midX, outB, s, s};
    case 7: return {outL, midY, s, s};
    default: return {};
    }
}

int RectTracker::HitTest(QPoint p) const {
    // On a narrow rectangle the middle handles overlap the corners; the lower code wins, so the
    // corner is grabbed.
    for (int h = 0; h < 8; ++h)
        if (HandleRect(h).contains(p)) return h;
    if (p.x() >= left_ && p.x() < right_ && p.y() >= top_ && p.y() < bottom_) return HitInside;
    return HitNothing;
}

void RectTracker::Draw(QPainter& painter) const {
    painter.save();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
    painter.drawRect(QRect(QPoint(left_, top_), QPoint(right_ - 1, bottom_ - 1)));
    for (int h = 0; h < 8; ++h) painter.fillRect(HandleRect(h), Qt::black);
    painter.restore();
}

void RectTracker::Begin(int handle, QPoint at) {
    dragHandle_ = handle;
    anchor_ = at;
    startLeft_ = left_;
    startTop_ = top_;
    startRight_ = right_;
    startBottom_ = bottom_;
}

// Works from the sides saved by Begin, not from the previous Move, so rounding or clamping never
// adds up and moving the mouse back restores the size.
void RectTracker::Move(QPoint to) {
    const int h = dragHandle_;
    if (h == HitNothing) return;
    const int dx = to.x() - anchor_.x(), dy = to.y() - anchor_.y();
    if (h == HitInside) {
        SetRect(startLeft_ + dx, startTop_ + dy, startRight_ + dx, startBottom_ + dy);
        return;
    }
    // the sides the handle names follow the mouse, never past the opposite side
    const bool moveLeft = h == 0 || h == 3 || h == 7, moveRight = h == 1 || h == 2 || h == 5;
    const bool moveTop = h == 0 || h == 1 || h == 4, moveBottom = h == 2 || h == 3 || h == 6;
    // At least one unit stays between opposite sides: with left 10, right 110 and dx 150 the left
    // side stops at 109, not 160.
    left_ = moveLeft ? std::min(startLeft_ + dx, startRight_ - 1) : startLeft_;
    right_ = moveRight ? std::max(startRight_ + dx, startLeft_ + 1) : startRight_;
    top_ = moveTop ? std::min(startTop_ + dy, startBottom_ - 1) : startTop_;
    bottom_ = moveBottom ? std::max(startBottom_ + dy, startTop_ + 1) : startBottom_;
}

// The start sides stay as they are, so both deltas can still be read after End, until the next
// Begin or SetRect.
bool RectTracker::End() {
    dragHandle_ = HitNothing;
    return left_ != startLeft_ || top_ != startTop_ || right_ != startRight_ || bottom_ != startBottom_;
}

int TrackerCursorId(int hit) {
    switch (hit) {
    case 0: case 2: return 30983;
    case 1: case 3: return 30984;
    case 4: case 6: return 30985;
    case 5: case 7: return 30986;
    case RectTracker::HitInside: return 30987;
    default: return 0;
    }
}
