#include "controls/editxp.h"

#include "controls/fieldmath.h"
#include "os/hwnd.h"
#include "qt/message.h"
#include "qt/tool_bar.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolBar>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>

namespace velmora_controls {

namespace {
constexpr int kFrame = 2;  // the flat frame and the sunken edge inside it, one pixel each
}

CEditXP::CEditXP(QWidget* parent, nyx::qt::NotifySink* sink, int id) : nyx::qt::Edit(parent, sink, id) {
    // the frame is drawn inside the field: Qt widgets cannot paint outside themselves
    setFrame(false);
    setContentsMargins(kFrame, kFrame, kFrame, kFrame);
    setAttribute(Qt::WA_Hover);
    nyx::qt::onMessage(this, WM_SLIDER_MOVED, [this](const nyx::os::WndMessage& m) { return onSliderMoved(m.wParam); });
    nyx::qt::onMessage(this, WM_SLIDER_CLOSED, [this](const nyx::os::WndMessage&) { return onSliderClosed(); });
}

CEditXP::~CEditXP() { delete m_popup.data(); }

int CEditXP::currentValue() const {
    // like "%d": leading blanks, a sign and digits; anything else reads as 0
    const QByteArray t = text().toLatin1();
    const long v = std::strtol(t.constData(), nullptr, 10);
    return static_cast<int>(std::clamp<long>(v, INT32_MIN, INT32_MAX));
}

bool CEditXP::onDockedToolBar() const {
    const auto* bar = qobject_cast<const QToolBar*>(parentWidget());
    return bar && dynamic_cast<const nyx::qt::ToolBar*>(bar) && !bar->isFloating();
}

bool CEditXP::isHot() const {
    const QWidget* f = QApplication::focusWidget();
    return f && (f == this || isAncestorOf(f)) && onDockedToolBar();
}

QColor CEditXP::frameColor() const {
    if (isHot() || m_hover) return palette().color(QPalette::Highlight);
    return palette().color(onDockedToolBar() ? QPalette::Base : QPalette::Dark);
}

void CEditXP::paintEvent(QPaintEvent* e) {
    nyx::qt::Edit::paintEvent(e);
    QPainter p(this);
    const QRect r = rect().adjusted(0, 0, -1, -1);
    p.setBrush(Qt::NoBrush);
    // the sunken client edge's inner line
    const QRect in = r.adjusted(1, 1, -1, -1);
    p.setPen(palette().color(QPalette::Shadow));
    p.drawLine(in.topLeft(), in.topRight());
    p.drawLine(in.topLeft(), in.bottomLeft());
    p.setPen(palette().color(QPalette::Button));
    p.drawLine(in.bottomLeft(), in.bottomRight());
    p.drawLine(in.topRight(), in.bottomRight());
    // the flat frame over the edge's outer line
    p.setPen(QPen(frameColor(), 1));
    p.drawRect(r);
}

void CEditXP::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || m_max < kPopupMinimum || m_popup) {
        nyx::qt::Edit::mousePressEvent(e);
        return;
    }
    e->accept();
    const QPoint point(e->globalPosition().toPoint().x(), mapToGlobal(QPoint(0, height())).y());
    const int position = fieldmath::popupPosition(currentValue(), m_max);
    m_popup = new CSliderPopup(point, position, WM_SLIDER_MOVED, WM_SLIDER_CLOSED, this, false,
                               fieldmath::popupLength(m_max),
                               m_max, m_marker, m_markFrom, m_markTo);
}

LRESULT CEditXP::onSliderMoved(WPARAM position) {
    const int value = fieldmath::dragValue(m_max, static_cast<int>(position));
    setText(QString::number(value));
    if (std::abs(value - m_last) > 3) {
        m_last = value;
        report(false, value);
    }
    return 0;
}

LRESULT CEditXP::onSliderClosed() {
    // the popup has sent its last message and touches nothing of itself afterwards
    delete m_popup.data();
    m_popup = nullptr;
    report(true, currentValue());
    setFocus(Qt::OtherFocusReason);
    return 0;
}

bool CEditXP::isEnter(const QKeyEvent* e) {
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    return (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && mods == Qt::NoModifier;
}

bool CEditXP::event(QEvent* e) {
    // Return belongs to the field before the window's accelerator (Enter: a recording) sees it
    if (e->type() == QEvent::ShortcutOverride && takesTypedNumber() && isEnter(static_cast<QKeyEvent*>(e))) {
        e->accept();
        return true;
    }
    return nyx::qt::Edit::event(e);
}

void CEditXP::keyPressEvent(QKeyEvent* e) {
    if (!takesTypedNumber() || !isEnter(e)) {
        nyx::qt::Edit::keyPressEvent(e);
        return;
    }
    // the number typed is this field's: the key must not reach the window's own Enter
    e->accept();
    const int value = std::clamp(currentValue(), 1, m_max);
    setText(QString::number(value));
    m_last = value;
    report(true, value);
    if (onNumberTaken) onNumberTaken();
}

void CEditXP::wheelEvent(QWheelEvent* e) {
    if (!isHot()) {
        nyx::qt::Edit::wheelEvent(e);
        return;
    }
    e->accept();
    // the field's text stays: the main window writes it when it applies the value
    const std::optional<int> v = fieldmath::wheelValue(currentValue(), e->angleDelta().y(), m_max);
    if (!v) return;
    m_last = *v;
    report(false, *v);
}

void CEditXP::report(bool final, int value) {
    nyx::os::postMessage(nyx::os::mainWindow(), WM_EDITXP_VALUE, final ? 1 : 0, static_cast<LPARAM>(value));
}

void CEditXP::focusInEvent(QFocusEvent* e) {
    nyx::qt::Edit::focusInEvent(e);
    if (onDockedToolBar()) update();
}

void CEditXP::focusOutEvent(QFocusEvent* e) {
    nyx::qt::Edit::focusOutEvent(e);
    if (onDockedToolBar()) update();
}

void CEditXP::enterEvent(QEnterEvent* e) {
    nyx::qt::Edit::enterEvent(e);
    if (!m_hover) {
        m_hover = true;
        update();
    }
}

void CEditXP::leaveEvent(QEvent* e) {
    nyx::qt::Edit::leaveEvent(e);
    m_hover = false;
    update();
}

}  // namespace velmora_controls
