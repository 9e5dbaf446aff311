/*
 * Draws a scrolling chart from two images: grid_ holds the frame and labels, trace_ holds the
 * curve. RebuildGrid redraws the first and blanks the second, so changing a range, text or colour
 * discards the curve drawn so far. AddSample scrolls trace_ and appends one segment; painting then
 * combines both images and puts the marker on top, so moving the marker touches neither. Dragging
 * the marker's handle changes its value and reports it to the parent widget. CreateChart must run
 * first, because samples are not drawn until the images exist.
 */
#include "scope_ctrl.h"

#include "qt/message.h"

#include <QFont>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace nyx::dlg {

namespace {

// Draws text with its anchor as the Windows text alignments place it.
enum class Anchor { TopRight, BaselineRight, TopLeft, TopCentre, BaselineCentre };

// QPainter::drawText takes the baseline, so the Top anchors add the font's ascent to y while the
// Baseline anchors use y as it is.
void drawLabel(QPainter& p, const QString& text, int x, int y, Anchor a) {
    const QFontMetrics fm(p.font());
    const int w = fm.horizontalAdvance(text);
    int left = x, base = y + fm.ascent();
    switch (a) {
    case Anchor::TopRight: left = x - w; break;
    case Anchor::BaselineRight: left = x - w, base = y; break;
    case Anchor::TopLeft: break;
    case Anchor::TopCentre: left = x - w / 2; break;
    case Anchor::BaselineCentre: left = x - w / 2, base = y; break;
    }
    p.drawText(left, base, text);
}

QFont labelFont() {
    QFont f(QStringLiteral("Arial"));
    // a 14-pixel character cell, as the labels' positions assume: about 12 pixels of em
    f.setPixelSize(12);
    f.setWeight(QFont::Light);
    f.setStyleHint(QFont::SansSerif);
    return f;
}

}  // namespace

// With this attribute Qt does not erase the background before a paint, so paintEvent has to supply
// it, even while there is no image yet.
COScopeCtrl::COScopeCtrl() { setAttribute(Qt::WA_OpaquePaintEvent); }

bool COScopeCtrl::CreateChart(bool visible, const QRect& rect, QWidget* parent, int id) {
    setParent(parent);
    setObjectName(QStringLiteral("scope%1").arg(id));
    setGeometry(rect);
    // Qt can hold back the resize event of a hidden widget until it is shown, but RebuildGrid
    // needs the client size now. The handler ignores its argument, so a null event is fine.
    resizeEvent(nullptr);
    setVisible(visible);
    RebuildGrid();
    return true;
}

void COScopeCtrl::resizeEvent(QResizeEvent*) {
    clientWidth_ = width(), clientHeight_ = height();
    // plotFor replaces the whole of plot_, including the left side that RebuildGrid fitted to the
    // label widths, so that side is saved first.
    const int left = plot_.left;
    plot_ = scope::plotFor(clientWidth_, clientHeight_);
    plotHeight_ = clientHeight_ - 23;
    plotWidth_ = clientWidth_ - 25;
    // the images keep their size and the grid its left side until the next rebuild,
    // so segments keep lining up with the grid they are drawn over
    if (!grid_.isNull()) plot_.left = left, plotWidth_ = plot_.right - left;
}

void COScopeCtrl::RebuildGrid() {
    if (clientWidth_ <= 0 || clientHeight_ <= 0) return;
    if (grid_.isNull()) grid_ = QImage(clientWidth_, clientHeight_, QImage::Format_RGB32);
    grid_.fill(backColour_);
    const QFont f = labelFont();
    const QFontMetrics fm(f);
    // The left side depends on the label texts, so it must be settled before anything is drawn;
    // the frame, the dotted rows and the later scrolling all use it.
    plot_.left = scope::plotLeftWithUnits(range_, decimals_, fm.horizontalAdvance(valueUnitsText_));
    plotWidth_ = plot_.right - plot_.left;
    QPainter p(&grid_);
    p.setPen(QPen(gridColour_, 0));
    const scope::Plot& r = plot_;
    p.drawLine(r.left, r.top, r.right + 1, r.top);
    p.drawLine(r.right + 1, r.top, r.right + 1, r.bottom);
    p.drawLine(r.right + 1, r.bottom, r.left, r.bottom);
    p.drawLine(r.left, r.bottom, r.left, r.top);
    for (int y : scope::gridRows(r, range_))
        for (int x = r.left; x < r.right; x += 4) p.drawPoint(x, y);
    p.setFont(f);
    p.setPen(gridColour_);
    drawLabel(p, QString::asprintf("%.*lf", decimals_, range_.upper), r.left - 4, r.top - 5, Anchor::TopRight);
    drawLabel(p, QString::asprintf("%.*lf", decimals_, range_.lower), r.left - 4, r.bottom + 3, Anchor::BaselineRight);
    // Each sample takes shiftPixels_ columns and counts as 5 time units. The integer division
    // comes first, so only whole samples count: a width of 302 with a shift of 4 gives 75 samples
    // and the label -375.
    drawLabel(p, QString::asprintf("%d", -5 * (plotWidth_ / shiftPixels_)), r.left - 7, r.bottom + 4, Anchor::TopLeft);
    drawLabel(p, QStringLiteral("0"), r.right + 3, r.bottom + 4, Anchor::TopRight);
    const int timeCentre =
        scope::timeUnitsCentre(r, fm.horizontalAdvance(timeUnitsText_), fm.horizontalAdvance(QStringLiteral("0")));
    drawLabel(p, timeUnitsText_, timeCentre, r.bottom + 4, Anchor::TopCentre);
    drawLabel(p, valueUnitsText_, r.left / 2, r.top + 20, Anchor::BaselineCentre);
    p.end();
    if (trace_.isNull()) trace_ = QImage(clientWidth_, clientHeight_, QImage::Format_RGB32);
    trace_.fill(backColour_);
    update();
}

double COScopeCtrl::AddSample(double value) {
    const double previous = newestValue_;
    newestValue_ = value;
    // The first sample has no predecessor, so it becomes its own and starts the curve as a level
    // segment.
    if (firstValue_) previousValue_ = value, firstValue_ = false;
    drawSegment();
    update();
    return previous;
}

void COScopeCtrl::drawSegment() {
    if (trace_.isNull()) return;
    const scope::Plot& r = plot_;
    QPainter p(&trace_);
    // the plot area moves shiftPixels to the left
    const QImage area = trace_.copy(r.left + shiftPixels_, r.top + 1, plotWidth_, plotHeight_);
    p.drawImage(r.left, r.top + 1, area);
    // rectangles as the window system fills them: right and bottom sides excluded
    p.fillRect(QRect(r.right - shiftPixels_, r.top, shiftPixels_, r.bottom - r.top), backColour_);
    const int y0 = scope::traceRow(previousValue_, r, range_, plotHeight_);
    const int y1 = scope::traceRow(newestValue_, r, range_, plotHeight_);
    // A value within the range stays inside the frame: the upper limit itself
    // falls on the frame's row and is drawn on the plot's first row. Values
    // beyond the range go to or past the frame and are cut off there.
    const bool in0 = previousValue_ >= range_.lower && previousValue_ <= range_.upper;
    const bool in1 = newestValue_ >= range_.lower && newestValue_ <= range_.upper;
    const int d0 = in0 ? std::clamp(y0 - 1, r.top + 1, r.bottom - 1) : y0 - 1;
    const int d1 = in1 ? std::clamp(y1 - 1, r.top + 1, r.bottom - 1) : y1 - 1;
    p.setPen(QPen(traceColour_, 0));
    p.drawLine(r.right - segmentStart_, d0, r.right - halfShift_, d1);
    const int x0 = r.right - segmentStart_, x1 = r.right - halfShift_ + 1;
    // Erases the part of the segment that ran past the frame, in its own columns only; x1 is one
    // past the end point so that the last pixel is included. Rows above the plot are not scrolled,
    // so a stroke left there could stay over that area until the next rebuild.
    if ((!in0 && y0 <= r.top) || (!in1 && y1 <= r.top)) p.fillRect(QRect(x0, 0, x1 - x0, r.top + 1), backColour_);
    if ((!in0 && y0 >= r.bottom) || (!in1 && y1 >= r.bottom))
        p.fillRect(QRect(x0, r.bottom + 1, x1 - x0, clientHeight_ - r.bottom), backColour_);
    previousValue_ = newestValue_;
}

void COScopeCtrl::SetValueRange(double lower, double upper, int decimals) {
    range_ = scope::normalisedRange(lower, upper);
    decimals_ = decimals;
    RebuildGrid();
}

void COScopeCtrl::SetTimeUnitsText(const QString& text) { timeUnitsText_ = text, RebuildGrid(); }
void COScopeCtrl::SetValueUnitsText(const QString& text) { valueUnitsText_ = text, RebuildGrid(); }
void COScopeCtrl::SetBackColour(QColor c) { backColour_ = c, RebuildGrid(); }
void COScopeCtrl::SetGridColour(QColor c) { gridColour_ = c, RebuildGrid(); }
void COScopeCtrl::SetTraceColour(QColor c) { traceColour_ = c, RebuildGrid(); }

void COScopeCtrl::SetMarkerValue(int value) {
    markerValue_ = value;
    update();
}

QImage COScopeCtrl::composed() {
    if (grid_.isNull()) return {};
    QImage out = grid_.copy();
    QPainter p(&out);
    // ORs the colour bits, so a black background leaves the grid visible under the trace; bits set
    // in another background colour show up in both. A grid pixel 0x008000 under a trace pixel
    // 0xFF0000 becomes 0xFF8000. The mode is reset afterwards so that the marker covers what lies
    // below it.
    p.setCompositionMode(QPainter::RasterOp_SourceOrDestination);
    p.drawImage(0, 0, trace_);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (markerShown) {
        const scope::Plot& r = plot_;
        const int Y = r.top + scope::markerOffset(markerValue_, r, range_);
        p.setPen(QPen(Qt::red, 0));
        p.drawLine(r.left + 1, Y, r.right + 1, Y);
        if (markerHandle) {
            const QPoint tri[3] = {{r.right - 6, Y}, {r.right + 1, Y - 4}, {r.right + 1, Y + 4}};
            p.setBrush(Qt::red);
            p.drawPolygon(tri, 3);
            // Remembers the top left corner of the handle as last drawn, which mousePressEvent
            // uses for its hit test.
            handleX_ = r.right - 6, handleY_ = Y - 4;
        }
    }
    return out;
}

void COScopeCtrl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QImage img = composed();
    if (img.isNull()) {
        p.fillRect(rect(), backColour_);
        return;
    }
    p.drawImage(0, 0, img);
}

void COScopeCtrl::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    const QPoint pt = e->position().toPoint();
    if (markerShown && markerHandle && scope::onHandle(pt.x(), pt.y(), handleX_, handleY_)) {
        dragging_ = true;
        grabMouse();
    }
}

void COScopeCtrl::mouseMoveEvent(QMouseEvent* e) {
    if (!dragging_) return;
    const auto v = scope::markerValueAt(e->position().toPoint().y(), plot_, range_);
    // A position that yields no value leaves the marker where it was and sends nothing.
    if (!v) return;
    markerValue_ = *v;
    sendMarker(0);
    update();
}

void COScopeCtrl::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    // Ends the drag with a final message even if the mouse never moved. If the marker was hidden
    // meanwhile, no message goes out, but the mouse grab is still released.
    if (markerShown && dragging_) sendMarker(1);
    if (dragging_) releaseMouse();
    dragging_ = false;
}

void COScopeCtrl::sendMarker(int released) {
    if (!parentWidget()) return;
    nyx::os::WndMessage m;
    m.msg = WM_SCOPE_MARKER;
    // Widening through a signed type keeps the sign, so a receiver that casts back to int gets -5
    // for -5. lParam is 0 during the drag and 1 on release.
    m.wParam = static_cast<WPARAM>(static_cast<std::intptr_t>(markerValue_));
    m.lParam = released;
    nyx::qt::dispatchMessage(parentWidget(), m);
}

}  // namespace nyx::dlg
