/*
 * Push buttons that repeat while held, and one that acts on the press. A left press starts a
 * window timer; its ticks post WM_COMMAND to the parent, and when the rhythm asks for a step the
 * button posts WM_CTRL_CHANGED to itself, which restarts the timer with the next period. The
 * release, or an early end by lost focus, hiding or a modal window, stops the timer and posts
 * WM_CTRL_CHANGED to the parent. m_pressed and m_timerId carry this state between the handlers; a
 * timer id of 0 means no repeats.
 */
#include "controls/build_variant.h"

#include "qt/clock.h"
#include "qt/message.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

namespace NYX_CTL_BUILD_NS {

using nyx::controls::ThemeHelper;

ThemeHelper g_ThemeHelper;

namespace {
constexpr std::uintptr_t kRepeatTimer = 1;
}

CMButton::CMButton() {
    nyx::qt::onMessage(this, nyx::os::WM_TIMER, [this](const nyx::os::WndMessage& m) -> LRESULT {
        onTimer(m.wParam);
        return 0;
    });
    nyx::qt::onMessage(this, WM_CTRL_CHANGED, [this](const nyx::os::WndMessage&) -> LRESULT {
        onPeriodStep();
        return 0;
    });
    // the click reaches the parent as its BN_CLICKED, sent with the button's handle
    connect(this, &QAbstractButton::clicked, this, [this] {
        // BN_CLICKED is 0, so keeping only the low word of the id leaves the right notification
        // code in the high word.
        if (QWidget* parent = parentWidget()) {
            LRESULT r = 0;
            nyx::qt::send(nyx::qt::handleOf(parent), nyx::os::WM_COMMAND, m_id & 0xFFFF,
                          reinterpret_cast<LPARAM>(nyx::qt::handleOf(this)), {}, &r);
        }
    });
}

CMButton::~CMButton() { watchModals(false); }

#if NYX_CONTROLS_BUILD_VQ4DLG
bool CMButton::Create(const QString& caption, DWORD style, const QRect& rect, QWidget* parent, UINT id) {
    return createWindow(caption, style, rect, parent, id);
}
#else
bool CMButton::Create(const QString& caption, DWORD style, const QRect& rect, QWidget* parent, UINT id,
                      DWORD background) {
    m_background = background;
    return createWindow(caption, style, rect, parent, id);
}
#endif

bool CMButton::createWindow(const QString& caption, DWORD style, const QRect& rect, QWidget* parent, UINT id) {
    m_id = id;
    if (!parent) return false;
    setParent(parent);
    setGeometry(rect);
    setText(caption);
    setProperty("nyxCtrlId", static_cast<int>(id));
    // The button types are numbers, not flags, so the whole field is compared: BS_AUTOCHECKBOX is
    // 3, and a bit test for BS_DEFPUSHBUTTON, 1, would match it too.
    const DWORD type = style & BS_TYPEMASK;
    setCheckable(type == BS_CHECKBOX || type == BS_AUTOCHECKBOX);
    setDefault(type == BS_DEFPUSHBUTTON);
    setEnabled(!(style & WS_DISABLED));
    setVisible(style & WS_VISIBLE);
    return true;
}

void CMButton::SetThemeHelper(ThemeHelper* helper) {
    m_theme = helper;
    // Without an active theme, one kind of build forgets the helper and takes the raised frame;
    // the other keeps the helper and only repaints.
    if (m_theme && m_theme->isAppThemed() == 1) return;
    if constexpr (Variant::unthemedDropsHelper) {
        m_theme = nullptr;
        setFlatLook(false, true);
    } else {
        update();
    }
}

// ---- repeats ------------------------------------------------------------------

void CMButton::beginPress(bool repeats) {
    m_pressed = true;
    if (repeats) watchModals(true);
}

void CMButton::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        const HWND self = nyx::qt::handleOf(this);
        m_timerId = nyx::qt::setTimer(self, kRepeatTimer, nyx::controls::RepeatRhythm::pressPeriod()) ? kRepeatTimer : 0;
        beginPress(true);
    }
    KitButton::mousePressEvent(e);
}

void CMButton::onTimer(WPARAM id) {
    // A tick that arrives after stopRepeats() finds m_timerId 0 and does nothing. The repeat's
    // command carries 0 as lParam, where a real click carries the button's handle.
    if (!m_timerId || id != m_timerId) return;
    if (m_rhythm.tick()) nyx::qt::post(this, WM_CTRL_CHANGED, 0, 0);
    if (QWidget* parent = parentWidget()) nyx::qt::post(parent, nyx::os::WM_COMMAND, m_id, 0);
}

void CMButton::onPeriodStep() {
    // a step posted just before the release must not restart the repeats
    if (!m_timerId) return;
    const std::uint32_t period = m_rhythm.step();
    const HWND self = nyx::qt::handleOf(this);
    // The new period needs the timer set again under the same id. If that fails, m_timerId becomes
    // 0 and the repeats end.
    nyx::qt::killTimer(self, m_timerId);
    m_timerId = nyx::qt::setTimer(self, kRepeatTimer, period) ? kRepeatTimer : 0;
}

void CMButton::stopRepeats() {
    if (m_timerId) nyx::qt::killTimer(nyx::qt::handleOf(this), m_timerId);
    m_timerId = 0;
    m_rhythm.release();
}

void CMButton::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        stopRepeats();
        // endPressEarly() has already cleared m_pressed, so a late release does not post the end
        // of the series a second time.
        if (m_pressed) {
            m_pressed = false;
            watchModals(false);
            if (QWidget* parent = parentWidget()) nyx::qt::post(parent, WM_CTRL_CHANGED, m_id, 0);
        }
    }
    KitButton::mouseReleaseEvent(e);
}

void CMButton::endPressEarly() {
    // A press without a timer, such as CM2Button's, is not ended here: it lasts until its release.
    if (!m_pressed || !m_timerId) return;
    stopRepeats();
    m_pressed = false;
    watchModals(false);
    setDown(false);  // no click from a release that may still come
    // the series has ended as a release would end it
    if (QWidget* parent = parentWidget()) nyx::qt::post(parent, WM_CTRL_CHANGED, m_id, 0);
}

void CMButton::focusOutEvent(QFocusEvent* e) {
    endPressEarly();
    KitButton::focusOutEvent(e);
}

void CMButton::hideEvent(QHideEvent* e) {
    endPressEarly();
    KitButton::hideEvent(e);
}

void CMButton::watchModals(bool on) {
    if (on == m_watching || !qApp) return;
    m_watching = on;
    if (on) qApp->installEventFilter(this);
    else qApp->removeEventFilter(this);
}

// While pressed: a modal window that comes up over the button takes the mouse
// from it (the release will go to that window).
bool CMButton::eventFilter(QObject* watched, QEvent* e) {
    // The filter is installed on the application and sees the events of other objects too, hence
    // the widget test before the cast.
    if (e->type() == QEvent::Show && m_pressed && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        if (w->isWindow() && w->isModal() && w != window() && !w->isAncestorOf(this)) endPressEarly();
    }
    return KitButton::eventFilter(watched, e);
}

// ---- themed face --------------------------------------------------------------

DWORD CMButton::onDrawBackground(QPainter& p, const QRect& r) {
    if (!themed()) return KitButton::onDrawBackground(p, r);
    const auto theme = m_theme->openThemeData(this, "BUTTON");
    if (!theme) return KitButton::onDrawBackground(p, r);
    QColor fill = color(BackOut);
    if constexpr (Variant::createTakesBackground) {
        // The colour is packed with red in the lowest byte: 0x00C08040 gives red 64, green 128,
        // blue 192. 0 counts as no colour given and leaves BackOut.
        if (m_background)
            fill = QColor(m_background & 0xFF, (m_background >> 8) & 0xFF, (m_background >> 16) & 0xFF);
    }
    p.fillRect(r, fill);
    const int state = nyx::controls::pushButtonState(isDefault(), mouseOver(), facePressed(), !isEnabled(), m_held);
    m_theme->drawThemeBackground(*theme, p, nyx::controls::BP_PUSHBUTTON, state, r);
    return 0;
}

DWORD CMButton::onDrawBorder(QPainter& p, const QRect& r) {
    // The theme's button part brings its own frame.
    if (themed()) return 0;
    return KitButton::onDrawBorder(p, r);
}

// ---- the button that opens a popup ---------------------------------------------

void CM2Button::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return CMButton::mousePressEvent(e);
    e->accept();  // the release comes back to this button unless a popup takes the mouse
    // No timer is started and the base class never sees the press, so the button is not down: its
    // release emits no click and only posts WM_CTRL_CHANGED to the parent.
    beginPress(false);
    if (QWidget* parent = parentWidget()) {
        LRESULT r = 0;
        nyx::qt::send(nyx::qt::handleOf(parent), WM_CTRL_PRESSED, static_cast<WPARAM>(property("nyxCtrlId").toInt()), 0,
                      {}, &r);
    }
    setCheck(1, true);
}

}  // namespace NYX_CTL_BUILD_NS
