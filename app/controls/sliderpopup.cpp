/*
 * Runs the slider popup as a window that talks to its owner through two messages, both carrying
 * the value as WPARAM. Construction stores the settings with init, and Create then positions the
 * window, shows it and takes mouse and focus. Mouse moves and arrow keys change the value and send
 * the move message through Notify. Releasing the left button, a closing key or the application
 * losing activation goes to Close, which sends the close message but neither hides nor deletes the
 * window. Hiding or deleting is up to the owner.
 */
#include "controls/build_variant.h"

#include "controls/monitorrect.h"
#include "controls/slidergeometry.h"
#include "qt/message.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace NYX_CTL_BUILD_NS {

namespace slider = nyx::controls::slider;

#if NYX_CONTROLS_BUILD_VQ4DLG
CSliderPopup::CSliderPopup(QPoint point, int value, UINT moveMsg, UINT closeMsg, QWidget* owner, bool vertical)
    : nyx::qt::ToolWindow(owner, 0) {
    // A scale maximum of 1 and empty marks leave the scale, the marker and the range marks
    // undrawn.
    init(owner, Variant::fixedPopupLength, 1, 0, 0, -1);
    Create(point, value, moveMsg, closeMsg, owner, vertical);
}
#else
CSliderPopup::CSliderPopup(QPoint point, int value, UINT moveMsg, UINT closeMsg, QWidget* owner, bool vertical,
                           int length, int scaleMax, int marker, int markFrom, int markTo)
    : nyx::qt::ToolWindow(owner, 0) {
    init(owner, length, scaleMax, marker, markFrom, markTo);
    Create(point, value, moveMsg, closeMsg, owner, vertical);
}
#endif

// Has to run before Create, which needs the length and scale maximum for the window's size.
void CSliderPopup::init(QWidget* owner, int length, int scaleMax, int marker, int markFrom, int markTo) {
    m_owner = owner;
    m_length = slider::usableLength(length);
    m_scaleMax = std::max(scaleMax, 1);
    m_marker = marker;
    m_markFrom = markFrom;
    // An empty or reversed range, such as 30 to 30, is stored as -1, which Draw takes as no marks.
    m_markTo = markFrom < markTo ? markTo : -1;
    setObjectName(QStringLiteral("nyx-slider-popup"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    if constexpr (Variant::popupHasScale) {
        // "Arial" 11 pixels high (cell), thin; Liberation Sans stands in for it
        m_font = QFont(QStringLiteral("Arial"));
        m_font.setWeight(QFont::Thin);
        m_font.setStyleStrategy(QFont::PreferAntialias);
        // Takes the largest size from 11 down to 7 whose line height fits 11 pixels; if none fits,
        // 7 remains.
        for (int px = 11; px > 6; --px) {
            m_font.setPixelSize(px);
            if (QFontMetrics(m_font).height() <= 11) break;
        }
    }
    // the program losing the activation closes the popup
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        if (s != Qt::ApplicationActive) OnActivateApp(false);
    });
}

CSliderPopup::~CSliderPopup() = default;

bool CSliderPopup::Create(QPoint point, int value, UINT moveMsg, UINT closeMsg, QWidget* owner, bool vertical) {
    m_owner = owner;
    m_vertical = vertical;
    m_moveMsg = moveMsg;
    m_closeMsg = closeMsg;
    // Clamped here because SetPos ignores a value outside the range instead of limiting it.
    value = slider::clampValue(value);
    const bool scaled = Variant::popupHasScale && !vertical && m_scaleMax > 100;
    QRect r = slider::popupRect(point, value, m_length, vertical, scaled);
    if constexpr (Variant::popupKeptOnDesktop) {
        CMonitorRect desktop;
        int x = r.x(), y = r.y();
        desktop.ClampPosition(x, y, r.width(), r.height());
        r.moveTo(x, y);
    }
    setFixedSize(r.size());
    placeAt(r.topLeft());
    if constexpr (Variant::popupHasScale) {
        // The owner supplied this value, so no move message is sent for it.
        SetPos(value, false);
    } else {
        m_value = value;
        m_thumb = slider::valueToPixel100(value, m_length) / 100;
    }
    show();
    // Must follow show, as capture takes the mouse only for a visible window.
    capture();
    activateWindow();
    setFocus(Qt::PopupFocusReason);
    return true;
}

// Called again on every move and paint, so a grab given up in focusOutEvent or lost elsewhere is
// regained. m_closing stops this once Close has begun; otherwise a paint while the owner handles
// the message would grab the mouse again.
void CSliderPopup::capture() {
    if (!m_closing && isVisible() && QWidget::mouseGrabber() != this) grabMouse();
}

void CSliderPopup::SetPos(int value, bool notify) {
    if (value < slider::kMinimum || value > slider::kMaximum) return;
    m_value = value;
    m_thumb = slider::valueToPixel100(value, m_length) / 100;
    if (notify) Notify();
}

// The owner must keep the popup alive while handling the move message, because the mouse and key
// handlers go on using it after this returns.
void CSliderPopup::Notify() {
    update();
    LRESULT r = 0;
    nyx::qt::send(nyx::qt::handleOf(m_owner), m_moveMsg, static_cast<WPARAM>(m_value), 0, {}, &r);
}

void CSliderPopup::Close(UINT msg) {
    m_closing = true;
    if (QWidget::mouseGrabber() == this) releaseMouse();
    // the owner may delete this popup while handling the message: nothing of
    // it is touched afterwards
    const HWND owner = nyx::qt::handleOf(m_owner);
    const WPARAM value = static_cast<WPARAM>(m_value);
    LRESULT r = 0;
    nyx::qt::send(owner, msg, value, 0, {}, &r);
}

void CSliderPopup::OnActivateApp(bool active) {
    if (!active) Close(m_closeMsg);
}

// A press alone does not move the thumb; the value follows mouse moves, which arrive without a
// held button too, as tracking is on.
void CSliderPopup::mousePressEvent(QMouseEvent* e) { e->accept(); }

void CSliderPopup::mouseMoveEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    // Positions beyond the track stick to its ends, which also keeps the value in range. On a 500
    // pixel track x = 262 gives offset 250 and value 5000, while x = 5 gives 0.
    const int p = std::clamp((m_vertical ? pos.y() : pos.x()) - slider::kTrackMargin, 0, m_length);
    m_thumb = p;
    m_value = slider::pixelToValue(p, m_length);
    Notify();
    capture();
}

void CSliderPopup::mouseReleaseEvent(QMouseEvent* e) {
    e->accept();
    if (e->button() == Qt::LeftButton) Close(m_closeMsg);
}

void CSliderPopup::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
    case Qt::Key_Right:
    case Qt::Key_Up:
        // At the end of the range the value stays, yet the owner is still notified.
        if (m_value < slider::kMaximum) m_value = std::min(m_value + slider::kStep, slider::kMaximum);
        Notify();
        break;
    case Qt::Key_Left:
    case Qt::Key_Down:
        if (m_value > slider::kMinimum) m_value = std::max(m_value - slider::kStep, slider::kMinimum);
        Notify();
        break;
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        e->accept();
        Close(m_closeMsg);
        return;  // the popup may be gone
    default: break;
    }
    ToolWindow::keyPressEvent(e);
}

void CSliderPopup::focusOutEvent(QFocusEvent* e) {
    if (QWidget::mouseGrabber() == this) releaseMouse();
    ToolWindow::focusOutEvent(e);
}

void CSliderPopup::paintEvent(QPaintEvent*) {
    Draw(m_thumb);
    QPainter p(this);
    p.drawImage(0, 0, m_picture);
    capture();
}

}  // namespace NYX_CTL_BUILD_NS
