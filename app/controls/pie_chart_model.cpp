/*
 * Keeps the pieces as a ring of widths in degrees and changes them mostly by moving degrees from
 * one piece to another, which leaves the total alone. A press turns a point into an angle and
 * chooses the indices to work on, moves apply the difference to the last angle, and the release
 * clears the indices. Keys work on the selected piece without any drag state. UpdatePieRect must
 * have run before a point can be tested. The free functions at the end hold no state and only
 * convert angles and rectangles for painting.
 */
#include "controls/pie_chart_model.h"

#include <algorithm>
#include <cmath>

namespace nyx::dlg {

// The weights add up to 7, so white stays white; pure blue 0xFF0000 becomes 4 * 255 / 7 = 145 in
// each channel.
std::uint32_t pieGrey(std::uint32_t colour) {
    const std::uint32_t r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
    const std::uint32_t grey = (g + 2 * r + 4 * b) / 7;
    return grey | (grey << 8) | (grey << 16);
}

// Example: two pieces of 180 degrees and a new one of 50 percent make 540, so f is 2/3; the old
// ones shrink to 120 each and the new one gets 360 - 240 = 120. Minimum angles are not applied
// here; they limit drags and key steps only.
bool PieChartModel::AppendPiece(std::uint32_t colour, std::uint32_t textColour, double percent, const QString& label,
                                double minPercent) {
    PiePiece p;
    p.colour = colour;
    p.textColour = textColour;
    p.greyColour = pieGrey(colour);
    p.angle = percent * 360 / 100;
    p.label = label;
    p.minAngle = std::max(0.0, minPercent * 360 / 100);
    double sum = p.angle;
    for (const PiePiece& e : pieces_) sum += e.angle;
    // The limit is one degree below the circle, so a total such as 359.5 is stretched to a closed
    // 360 too.
    if (sum > 359) {
        // the others shrink in proportion, the new piece takes the rest of
        // the circle; no piece loses a fraction of a degree (the memory page
        // reads image counts back from these angles)
        const double f = 360 / sum;
        double scaled = 0;
        for (PiePiece& e : pieces_) {
            e.angle = std::max(0.0, e.angle * f);
            scaled += e.angle;
        }
        p.angle = std::max(0.0, 360 - scaled);
    }
    pieces_.push_back(std::move(p));
    return true;
}

double PieChartModel::GetPieceShare(std::size_t index) const {
    return index < pieces_.size() ? pieces_[index].angle * 100 / 360 : -1;
}

// The other pieces keep their angles, so a caller that wants a full circle has to set shares that
// add up to 100. An index out of range gives -1 and changes nothing.
int PieChartModel::SetPieceShare(std::size_t index, double percent) {
    if (index >= pieces_.size()) return -1;
    pieces_[index].angle = percent * 360 / 100;
    return 0;
}

void PieChartModel::UpdatePieRect(const QRect& client) {
    // client edges as the window gives them: right and bottom exclusive
    const int l = client.left(), b = client.top() + client.height();
    // For a 200 x 100 client at the origin s is 96, and the square's corners are (3, 3) and (99,
    // 99).
    const int s = std::min(client.width(), client.height()) - 4;
    pieRect_ = QRect(QPoint(l + 3, b - 1 - s), QPoint(l + 3 + s, b - 1));  // corners, both inclusive
    pieRectEmpty_ = false;
}

// The pie square's sides as the arithmetic takes them (right and bottom are its far edges).
namespace {
struct Sides {
    int l, t, r, b;
};
Sides sidesOf(const QRect& q) { return {q.left(), q.top(), q.right(), q.bottom()}; }
}  // namespace

double PieChartModel::AngleAtPoint(QPoint p) const {
    const Sides s = sidesOf(pieRect_);
    // With the sides 3 and 99 the centre is 51 and the limit below is 102, twice the radius of 48
    // plus 3. That sum gives the 3 pixel rim only because the square's left side is at 3, so
    // moving the square sideways would change the rim.
    const int cx = (s.l + s.r) / 2, cy = (s.t + s.b) / 2;
    const double dx = p.x() - cx, dy = p.y() - cy;
    // a rim of 3 pixels around the circle still counts as inside
    if (2 * std::sqrt(dx * dx + dy * dy) > s.l + s.r) return kOutside;
    // Avoids dividing by zero straight above and below the centre; the centre itself counts as
    // 180.
    if (dx == 0) return dy < 0 ? 0 : 180;
    // The arctangent covers only half the circle, so points left of the centre get another 180: dx
    // 10, dy -10 gives 45, and dx -10, dy 10 gives 45 + 180 = 225.
    double a = 90 - std::atan(-dy / dx) * 180 / kPi;
    if (dx < 0) a += 180;
    while (a >= 360) a -= 360;
    while (a < 0) a += 360;
    return a;
}

QPoint PieChartModel::PointAtAngle(double angle, bool inner) const {
    const Sides s = sidesOf(pieRect_);
    while (angle >= 360) angle -= 360;
    while (angle < 0) angle += 360;
    double r = (s.b - s.t) / 2.0;
    // With the sides 3 and 99 the inner radius is 28.8, and 45 degrees gives (71, 30), as the
    // casts cut off the fraction.
    if (inner) r = r * 3 / 5;
    const double cx = (s.l + s.r) / 2.0, cy = (s.t + s.b) / 2.0;
    const double rad = angle * kPi / 180;
    return {static_cast<int>(std::sin(rad) * r + cx), static_cast<int>(cy - std::cos(rad) * r)};
}

bool PieChartModel::LeftButtonDown(QPoint p, bool* invalidate) {
    *invalidate = false;
    const double at = AngleAtPoint(p);
    if (at < 0) {
        *invalidate = true;
        return false;
    }
    const int a = static_cast<int>(at);
    const int n = static_cast<int>(pieces_.size());
    // Finds the first piece that ends no earlier than 8 degrees before the press. With pieces of
    // 90, 90 and 180, a press at 95 finds piece 0 and is on its border (90 is within 8), while a
    // press at 120 finds piece 1 and is inside it.
    double end = 0;
    int c = 0;
    for (; c < n; ++c) {
        end += pieces_[c].angle;
        if (end >= a - 8) break;
    }
    // Reached when there are no pieces or when the press lies in the part of the circle they do
    // not fill.
    if (c >= n) return false;
    const bool border = end <= a + 8;
    int ref = n - 1;  // the piece whose width comes off the end for angleBeforeEnd
    if (border) {
        // Example: pieces of 120, 0 and 240, pressed at 120. altDragIndex_ stays 0 and c becomes
        // 1, so a counter-clockwise drag takes from piece 0 and a clockwise one from piece 2; the
        // empty piece opens either way.
        altDragIndex_ = c;
        bool skipped = false;
        int j = c + 1;
        // tiny pieces stacked at the border: the drag's direction picks one of them
        for (; j < n && pieces_[j].angle <= 0.7; ++j) {
            end += pieces_[j].angle;
            c = j;
            ref = j;
            skipped = true;
        }
        if (skipped && j < n) ref = j;
        if (!skipped) {
            altDragIndex_ = -1;
            ref = n - 1;
        }
    }
    // Set before it is known whether a drag starts, so a click inside the first or last piece
    // still selects it.
    selectedPiece_ = c;
    *invalidate = true;
    if (border) {
        borderDrag_ = true;
        angleBeforeEnd_ = end - pieces_[ref].angle;
        dragIndex_ = c;
    } else {
        // The piece before the pressed one: MouseMove trades degrees between it and the piece two
        // further on.
        dragIndex_ = c - 1;
        borderDrag_ = false;
        if (c == 0 || c == n - 1) return false;  // the first and the last piece move only by their borders
    }
    dragging_ = true;
    lastDragAngle_ = a;
    return true;
}

bool PieChartModel::MouseMove(QPoint p) {
    if (!dragging_) return false;
    const double at = AngleAtPoint(p);
    // Outside the pie the drag stays alive but the last angle is kept, so the first point back
    // inside applies the whole difference at once.
    if (at < 0) return false;
    int a = std::min(static_cast<int>(at), 359);
    // Example for the jump at 12 o'clock: from 300 to 10, a becomes 360 and d is -60 instead of
    // 290. From 20 to 350, a stays 20 and d is 0.
    const int last = lastDragAngle_ == 360 ? 359 : lastDragAngle_;
    if (last > 270 && a < 15) a = 360;         // clockwise over 12 o'clock goes on past 360
    else if (last < 90 && a > 345) a = last;   // counter-clockwise over it does not move
    const int d = last - a;  // positive: counter-clockwise
    const int i = (d > 0 && altDragIndex_ >= 0) ? altDragIndex_ : dragIndex_;
    const int n = static_cast<int>(pieces_.size());
    if (borderDrag_) {
        if (i >= 0 && i + 1 < n) {
            PiePiece &P = pieces_[i], &Q = pieces_[i + 1];
            // A step that would take either piece below its minimum is dropped whole, not
            // shortened.
            if (P.angle - d >= P.minAngle && Q.angle + d >= Q.minAngle) {
                P.angle -= d;
                Q.angle += d;
            }
        } else if (i >= 0 && i == n - 1) {
            PiePiece& P = pieces_[i];
            // The last piece has no successor to trade with, so its far edge moves alone and
            // changes the total; angleBeforeEnd_, the sum of the pieces before it, keeps that edge
            // from passing 360.
            if (P.angle - d >= P.minAngle && P.angle - d + angleBeforeEnd_ <= 360) P.angle -= d;
        }
    } else if (i >= 0 && i + 2 < n) {
        // The piece between these two keeps its width and only shifts: 90, 60, 210 with d = 10
        // becomes 80, 60, 220.
        PiePiece &P = pieces_[i], &Q = pieces_[i + 2];
        bool ok = true;
        if (d >= 0 && P.angle - d < P.minAngle) ok = false;
        if (d <= 0 && Q.angle + d < Q.minAngle) ok = false;
        if (ok) {
            P.angle -= d;
            Q.angle += d;
        }
    }
    lastDragAngle_ = a;
    return true;
}

bool PieChartModel::LeftButtonUp() {
    if (!dragging_) return false;
    dragging_ = false;
    dragIndex_ = altDragIndex_ = -1;
    return true;
}

bool PieChartModel::KeyDown(Key k) {
    const int n = static_cast<int>(pieces_.size());
    const int s = selectedPiece_;
    const bool valid = s >= 0 && s < n;
    // keys stop one degree above a piece's minimum (the mouse may reach it)
    const auto step = [this](int grow, int shrink) {
        PiePiece &G = pieces_[grow], &S = pieces_[shrink];
        // A refused step changes neither piece, though the key still counts as handled.
        if (G.angle + 1 > G.minAngle && S.angle - 1 > S.minAngle) {
            G.angle += 1;
            S.angle -= 1;
        }
    };
    switch (k) {
    case Key::Space:
        // Wraps from the last piece, or from no selection, to the first.
        if (n > 0) selectedPiece_ = (s < 0 || s + 1 >= n) ? 0 : s + 1;
        return true;
    case Key::Up:
        if (valid && s + 1 < n) step(s, s + 1);
        return true;
    case Key::Down:
        if (valid && s + 1 < n) step(s + 1, s);
        return true;
    case Key::Left:
        // Shifting needs a neighbour on both sides, so the first and last pieces stay put. Left
        // turns 90, 60, 210 into 91, 60, 209, which moves the middle piece clockwise.
        if (!valid || s == 0 || s == n - 1) return false;
        step(s - 1, s + 1);
        return true;
    case Key::Right:
        if (!valid || s == 0 || s == n - 1) return false;
        step(s + 1, s - 1);
        return true;
    case Key::Other: return false;
    }
    return false;
}

PieArea pieArea(const QRect& pieRect) {
    // The pieces fill less than the square, leaving a margin of the disc around them: the sides 3
    // and 99 give 6 and 94, so the centre is 50 and the size 88.
    const int g = pieRect.left() + 3, h = pieRect.right() - 5, e = pieRect.top() + 3, f = pieRect.bottom() - 5;
    return {g + (h - g) / 2, e + (f - e) / 2, h - g};
}

// -90 becomes 1440, which is 90 degrees counter-clockwise from 3 o'clock, the top. Spans come out
// negative because QPainter draws those clockwise.
int painterStart16(double gdiStart) { return static_cast<int>(std::lround(-gdiStart * 16)); }
int painterSpan16(double angle) { return static_cast<int>(std::lround(-angle * 16)); }

QRect legendBox(const QRect& client, int row, int h) {
    const int right = client.left() + client.width() - 2;
    // Rows follow each other without a gap: for a 200 pixel wide client at the origin and h = 16,
    // row 0 starts at (182, 2) and row 1 at (182, 18).
    return QRect(right - h, client.top() + row * h + 2, h, h);
}

QString piecePercentText(double angle) {
    // Written as a negated comparison, so an angle that is not a number gives an empty text too.
    // 90 degrees gives "25%".
    if (!(angle > 25)) return {};
    return QString::asprintf("%.f%%", angle * 100 / 360);
}

}  // namespace nyx::dlg
