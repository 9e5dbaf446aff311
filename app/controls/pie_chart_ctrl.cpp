/*
 * Connects Qt's events to a PieChartModel and draws what the model holds. Presses, moves and keys
 * go to the model first, and its answer decides whether update() is called; paintEvent then
 * redraws the entire picture from the model's angles, so no drawing state is kept between paints.
 * Mouse handling needs the pie's square, which a resize sets and which a press or paint sets
 * itself if no resize came before. Painting and the legend hit test must count rows the same way
 * and use the same text height, or clicks would select the wrong piece.
 */
#include "controls/pie_chart_ctrl.h"

#include "qt/control_classes.h"
#include "qt/key_hold.h"
#include "qt/message.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QtWidgets/qdrawutil.h>

namespace nyx::dlg {
namespace {

// Red sits in the low byte: 0x0000FF gives QColor(255, 0, 0). The top byte is ignored.
QColor colorOf(std::uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// The inverse of colorOf; the alpha of the colour is dropped.
std::uint32_t colorRefOf(const QColor& c) {
    return static_cast<std::uint32_t>(c.red()) | (static_cast<std::uint32_t>(c.green()) << 8) |
           (static_cast<std::uint32_t>(c.blue()) << 16);
}

PieChartModel::Key keyOf(int key) {
    switch (key) {
    case Qt::Key_Space: return PieChartModel::Key::Space;
    case Qt::Key_Up: return PieChartModel::Key::Up;
    case Qt::Key_Down: return PieChartModel::Key::Down;
    case Qt::Key_Left: return PieChartModel::Key::Left;
    case Qt::Key_Right: return PieChartModel::Key::Right;
    default: return PieChartModel::Key::Other;
    }
}

}  // namespace

// The disc's colour is taken from the application palette once, here, while paintEvent reads the
// widget's current palette for the background.
CPieChartCtrl::CPieChartCtrl(QWidget* parent, std::uint32_t notifyMessage)
    : QWidget(parent), notifyMessage_(notifyMessage),
      discColour_(colorRefOf(QApplication::palette().color(QPalette::Button))) {
    setCursor(Qt::CrossCursor);
    setFocusPolicy(Qt::ClickFocus);
    // Qt does not clear the background with this attribute, so paintEvent has to cover every
    // pixel; it does so by filling the picture and drawing it over the whole widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    labelFont_ = QFont(QStringLiteral("Arial"));
    labelFont_.setPixelSize(14);
    labelFont_.setWeight(QFont::Normal);
}

void CPieChartCtrl::registerClass() {
    // The static's initialiser runs once, so further calls register nothing again.
    static const bool done = [] {
        nyx::qt::registerControlClass("PIE_CHART_CTRL", [](const nyx::qt::ControlClassContext& ctx) -> QWidget* {
            return new CPieChartCtrl(ctx.parent);
        });
        return true;
    }();
    (void)done;
}

bool CPieChartCtrl::AppendPiece(std::uint32_t colour, std::uint32_t textColour, double percent, const QString& label,
                                double minPercent) {
    model_.AppendPiece(colour, textColour, percent, label, minPercent);
    update();
    return true;
}

void CPieChartCtrl::UpdatePieRect() { model_.UpdatePieRect(rect()); }

void CPieChartCtrl::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    UpdatePieRect();
}

// The message carries no values and its result is dropped, so a parent that wants the new shares
// has to ask for them with GetPieceShare. Without a parent nothing is sent.
void CPieChartCtrl::notifyParent() {
    if (QWidget* parent = parentWidget()) {
        LRESULT r = 0;
        nyx::qt::send(nyx::qt::handleOf(parent), notifyMessage_, 0, 0, {}, &r);
    }
}

// Used by both the painting and the hit test. It follows the widget's font, not labelFont_, which
// is for the percentages only.
int CPieChartCtrl::legendTextHeight() const { return QFontMetrics(font()).height(); }

// ---- input -------------------------------------------------------------------

void CPieChartCtrl::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
    setFocus(Qt::MouseFocusReason);
    const QPoint p = e->position().toPoint();
    clickPoint_ = p;
    if (model_.pieRectEmpty()) UpdatePieRect();
    bool invalidate = false;
    model_.LeftButtonDown(p, &invalidate);
    // a click strictly inside a legend box selects that row's piece
    const int h = legendTextHeight();
    // Counts labelled pieces only, as in paintEvent: with the labels "A", "" and "C", the third
    // piece has index 2 but sits in legend row 1.
    int row = 0;
    for (std::size_t i = 0; i < model_.pieces().size(); ++i) {
        if (model_.pieces()[i].label.isEmpty()) continue;
        const QRect box = legendBox(rect(), row++, h);
        if (p.x() > box.left() && p.x() < box.left() + box.width() && p.y() > box.top() && p.y() < box.top() + box.height()) {
            // Comes after the model has seen the press, so the legend's choice replaces a
            // selection the model made from the same point.
            model_.setSelectedPiece(static_cast<int>(i));
            clickPoint_ = QPoint();
            invalidate = true;
            break;
        }
    }
    if (invalidate) update();
}

void CPieChartCtrl::mouseMoveEvent(QMouseEvent* e) {
    // A drag changes angles but neither the legend's colours nor the selection, so only the pie's
    // square is repainted.
    if (model_.MouseMove(e->position().toPoint())) update(model_.pieRect());
}

void CPieChartCtrl::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(e);
    // True only if the press had started a drag. A click on the legend outside the pie therefore
    // sends nothing, while a drag that ends where it began still does.
    const bool ended = model_.LeftButtonUp();
    clickPoint_ = QPoint(0, 0);
    if (ended) notifyParent();
}

void CPieChartCtrl::keyPressEvent(QKeyEvent* e) {
    // Every key let go tells the parent, keys the control leaves alone too:
    // once per hold, when the key is up again (its repeats come as releases
    // and presses).
    const nyx::qt::KeyPress kind = nyx::qt::keyPressKind(e);
    if (kind == nyx::qt::KeyPress::Late) return;
    const int key = e->key();
    // Marks the key as pressed here, so that keyReleaseEvent leaves the notice to the callback
    // below. Repeats insert the same key again without effect.
    heldKeys_.insert(key);
    nyx::qt::whenKeyHoldEnds(e, this, [this, key] {
        heldKeys_.erase(key);
        notifyParent();
    });
    const PieChartModel::Key k = keyOf(key);
    // Has to stay behind the registration above, or keys the chart does not handle would no longer
    // be reported when let go.
    if (k == PieChartModel::Key::Other) return QWidget::keyPressEvent(e);
    if (model_.KeyDown(k)) update();
}

// A key still in heldKeys_ is skipped because the callback of its hold tells the parent; sending
// here as well would report it twice.
void CPieChartCtrl::keyReleaseEvent(QKeyEvent* e) {
    // a key pressed before the focus came here tells it at its release
    if (!e->isAutoRepeat() && heldKeys_.count(e->key()) == 0) notifyParent();
    QWidget::keyReleaseEvent(e);
}

void CPieChartCtrl::focusInEvent(QFocusEvent* e) {
    hasFocus_ = true;
    update();
    QWidget::focusInEvent(e);
}

void CPieChartCtrl::focusOutEvent(QFocusEvent* e) {
    hasFocus_ = false;
    update();
    QWidget::focusOutEvent(e);
}

// ---- painting ------------------------------------------------------------------

void CPieChartCtrl::PaintPiece(QPainter& p, const PiePiece& piece, double start, const PieArea& a) {
    // grey while disabled, as its legend box
    const QColor c = colorOf(isEnabled() ? piece.colour : piece.greyColour);
    // The fill has hard edges: with smoothing, neighbours would each blend along their shared edge
    // and let the disc shine through as a thin line.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPie(QRect(a.centreX - a.size / 2 + 2, a.centreY - a.size / 2 + 2, a.size - 4, a.size - 4),
              painterStart16(start), painterSpan16(piece.angle));
    // a soft rim: three arcs fading outwards (no fourth at the full size)
    p.setRenderHint(QPainter::Antialiasing, true);
    // The arcs hide the fill's jagged outer edge. For a size of 88 the fill has a radius of 42,
    // and the first, opaque arc has a radius of 42.5 and a 3 pixel pen, so it covers 41 to 44.
    p.setBrush(Qt::NoBrush);
    const int alphas[3] = {255, 130, 70};
    for (int k = 0; k < 3; ++k) {
        const double d = a.size - 3 + k;
        QColor rim = c;
        rim.setAlpha(alphas[k]);
        p.setPen(QPen(rim, 3));
        p.drawArc(QRectF(a.centreX - d / 2, a.centreY - d / 2, d, d), painterStart16(start), painterSpan16(piece.angle));
    }
}

void CPieChartCtrl::paintEvent(QPaintEvent*) {
    if (model_.pieRectEmpty()) UpdatePieRect();
    const qreal dpr = devicePixelRatioF();
    // The picture is kept in device pixels: a 200 x 100 widget at a ratio of 1.5 needs 300 x 150.
    // With the ratio set on the image, the painter below still works in widget coordinates.
    if (picture_.size() != size() * dpr) {
        picture_ = QImage(size() * dpr, QImage::Format_ARGB32_Premultiplied);
        picture_.setDevicePixelRatio(dpr);
    }
    {
        // This painter lives in its own block so that it has finished with picture_ before the
        // picture is drawn to the widget.
        QPainter p(&picture_);
        const QColor face = palette().color(QPalette::Button);
        p.fillRect(rect(), face);
        p.setPen(Qt::NoPen);
        p.setBrush(colorOf(discColour_));
        // The disc lies under the pieces and stays visible where their angles add up to less than
        // a full circle.
        p.drawEllipse(model_.pieRect());
        const PieArea area = pieArea(model_.pieRect());
        const int h = legendTextHeight();
        double start = PieChartModel::kStartAngle;
        int row = 0;
        for (std::size_t i = 0; i < model_.pieces().size(); ++i) {
            const PiePiece& piece = model_.pieces()[i];
            PaintPiece(p, piece, start, area);
            // start counts from 3 o'clock but PointAtAngle from 12 o'clock, hence the 90: a first
            // piece of 90 degrees has its middle at -90 + 90 + 45 = 45.
            const double middle = start + 90 + piece.angle / 2;  // clockwise from 12 o'clock
            start += piece.angle;
            if (!piece.label.isEmpty()) {
                const QRect box = legendBox(rect(), row++, h);
                p.setRenderHint(QPainter::Antialiasing, false);
                p.fillRect(box, colorOf(isEnabled() ? piece.colour : piece.greyColour));
                const bool selected = static_cast<int>(i) == model_.selectedPiece();
                // The selected piece's box is drawn sunken, the others raised.
                qDrawShadePanel(&p, box, palette(), selected, 1);
                p.setPen(palette().color(QPalette::WindowText));
                p.setFont(font());
                p.drawText(QRect(0, box.top(), box.left() - 3, h), Qt::AlignRight | Qt::AlignVCenter, piece.label);
            }
            const QString percent = piecePercentText(piece.angle);
            if (!percent.isEmpty()) {
                // The text is centred on a point at 3/5 of the radius, halfway through the piece's
                // angle.
                const QPoint at = model_.PointAtAngle(middle, true);
                p.setFont(labelFont_);
                p.setPen(colorOf(piece.textColour));
                p.drawText(QRect(at.x() - 40, at.y() - 20, 80, 40), Qt::AlignCenter, percent);
            }
        }
    }
    QPainter w(this);
    w.drawImage(0, 0, picture_);
    // Drawn on the widget and not into picture_, so picture() never contains the focus frame.
    if (hasFocus_) {
        QStyleOptionFocusRect o;
        o.initFrom(this);
        o.rect = rect();
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &o, &w, this);
    }
}

}  // namespace nyx::dlg
