// The pie chart's arithmetic without a window: pieces and their angles, the
// hit test, border and piece drags, keyboard steps, and the geometry the
// control paints (pie square, piece area, angles in the painter's convention).
//
// Angles are degrees clockwise from 12 o'clock; a piece's angle is its width.
// The painter counts counter-clockwise from 3 o'clock in 1/16 degrees, so a
// piece that starts at s (in the -90-based clockwise convention the chart
// keeps its start in) is drawn from -s * 16 over -angle * 16.
#pragma once

#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QString>

#include <cstdint>
#include <vector>

namespace nyx::dlg {

struct PiePiece {
    std::uint32_t colour = 0;      // 0x00BBGGRR
    std::uint32_t textColour = 0;  // 0x00BBGGRR
    std::uint32_t greyColour = 0;  // (G + 2R + 4B) / 7 in all three channels
    double angle = 0;
    QString label;
    double minAngle = 0;
};

// (G + 2R + 4B) / 7 of a 0x00BBGGRR colour, in all three channels.
std::uint32_t pieGrey(std::uint32_t colour);

class PieChartModel {
public:
    static constexpr double kStartAngle = -90;  // 12 o'clock, clockwise from 3 o'clock
    static constexpr double kPi = 3.1415926535;
    static constexpr double kOutside = -1.00001;

    // ---- pieces ----
    bool AppendPiece(std::uint32_t colour, std::uint32_t textColour, double percent, const QString& label,
                     double minPercent);
    double GetPieceShare(std::size_t index) const;
    int SetPieceShare(std::size_t index, double percent);
    void ClearPieces() { pieces_.clear(); }
    const std::vector<PiePiece>& pieces() const { return pieces_; }
    std::vector<PiePiece>& pieces() { return pieces_; }

    // ---- geometry ----
    // The pie's square in the lower left corner of the client rectangle.
    void UpdatePieRect(const QRect& client);
    const QRect& pieRect() const { return pieRect_; }
    bool pieRectEmpty() const { return pieRectEmpty_; }
    // Degrees at a point, 0 up to below 360; kOutside beyond the 3-pixel rim.
    double AngleAtPoint(QPoint p) const;
    // The point at an angle on the pie's edge, or at 3/5 of the radius.
    QPoint PointAtAngle(double angle, bool inner) const;

    // ---- mouse and keys; true when the control must repaint ----
    // A left press inside the pie: picks the border or the piece it drags.
    // Returns whether a drag started.
    bool LeftButtonDown(QPoint p, bool* invalidate);
    // A move while dragging; true when the pie must be repainted.
    bool MouseMove(QPoint p);
    // Ends a drag; true when one was running (the owner is told).
    bool LeftButtonUp();
    enum class Key { Space, Up, Down, Left, Right, Other };
    // true when the control repaints.
    bool KeyDown(Key k);

    bool dragging() const { return dragging_; }
    bool borderDrag() const { return borderDrag_; }
    int dragIndex() const { return dragIndex_; }
    int altDragIndex() const { return altDragIndex_; }
    int lastDragAngle() const { return lastDragAngle_; }
    double angleBeforeEnd() const { return angleBeforeEnd_; }
    int selectedPiece() const { return selectedPiece_; }
    void setSelectedPiece(int i) { selectedPiece_ = i; }

private:
    std::vector<PiePiece> pieces_;
    QRect pieRect_;
    bool pieRectEmpty_ = true;
    bool borderDrag_ = false;
    bool dragging_ = false;
    double angleBeforeEnd_ = 0;
    int lastDragAngle_ = 0;
    int dragIndex_ = -1, altDragIndex_ = -1;
    int selectedPiece_ = 0;
};

// What painting draws, from the pie square: the area the pieces fill.
struct PieArea {
    int centreX, centreY, size;
};
PieArea pieArea(const QRect& pieRect);
// A start angle in the chart's convention as the painter takes it (1/16 degrees).
int painterStart16(double gdiStart);
int painterSpan16(double angle);
// A legend box of row n with text height h, at the client's right side.
QRect legendBox(const QRect& client, int row, int h);
// The percentage a piece shows ("%.f%%"), empty at 25 degrees or less.
QString piecePercentText(double angle);

}  // namespace nyx::dlg
