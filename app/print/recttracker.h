// A rectangle tracker: a dotted frame with eight resize handles outside it.
// Hit codes: 0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left, 4 top,
// 5 right, 6 bottom, 7 left, 8 inside, -1 nothing. A drag moves the sides
// the grabbed handle names (inside: the whole rectangle).
#pragma once

#include <QPoint>
#include <QRect>

class QPainter;

class RectTracker {
public:
    static constexpr int kHandleSize = 7;
    enum : int { HitNothing = -1, HitInside = 8 };

    // left, top, right, bottom (right and bottom exclusive, as the mapped corners)
    void SetRect(int left, int top, int right, int bottom);
    int Left() const { return left_; }
    int Top() const { return top_; }
    int Right() const { return right_; }
    int Bottom() const { return bottom_; }

    int HitTest(QPoint p) const;
    // The handle's square (codes 0..7).
    QRect HandleRect(int handle) const;
    void Draw(QPainter& painter) const;

    // A drag: Begin with the handle and the press point, Move to the mouse,
    // End answers whether the rectangle changed.
    void Begin(int handle, QPoint at);
    void Move(QPoint to);
    bool End();
    bool Dragging() const { return dragHandle_ != HitNothing; }
    int DragHandle() const { return dragHandle_; }
    // The moves of the top-left and bottom-right corners since Begin.
    QPoint DeltaTopLeft() const { return {left_ - startLeft_, top_ - startTop_}; }
    QPoint DeltaBottomRight() const { return {right_ - startRight_, bottom_ - startBottom_}; }

private:
    int left_ = 0, top_ = 0, right_ = 0, bottom_ = 0;
    int startLeft_ = 0, startTop_ = 0, startRight_ = 0, startBottom_ = 0;
    int dragHandle_ = HitNothing;
    QPoint anchor_;
};

// The cursor id of a hit code: 30983 for 0 and 2, 30984 for 1 and 3, 30985
// for 4 and 6, 30986 for 5 and 7, 30987 inside; 0 for nothing.
int TrackerCursorId(int hit);
