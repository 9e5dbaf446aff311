/*
 * Lays a QProgressBar over one pane of the main window's status bar and keeps it aligned there.
 * Create saves the pane's text, installs the object as an event filter on the status bar and hands
 * over to place, which writes the message and computes the rectangle. From then on every paint of
 * the status bar runs place again, so the bar follows layout changes. The bar is a child of the
 * status bar and is held through a QPointer, so each method first checks whether it still exists.
 */
#include "controls/progressbar.h"

#include "controls/fieldmath.h"
#include "os/hwnd.h"
#include "qt/message.h"
#include "qt/status_bar.h"

#include <QEvent>
#include <QFontMetrics>
#include <QMainWindow>
#include <QProgressBar>

#include <algorithm>

namespace velmora_controls {

namespace {
constexpr int kBarId = 1;
}

CProgressBar::CProgressBar(const QString& message, int size, int maximum, bool smooth, int pane) {
    Create(message, size, maximum, smooth, pane);
}

// Clear has to come first, as it does nothing once the bar is gone. If the status bar has already
// destroyed its child, the pointer is null and both steps have no effect.
CProgressBar::~CProgressBar() {
    Clear();
    delete m_bar.data();
}

nyx::qt::StatusBar* CProgressBar::GetStatusBar() {
    auto* main = qobject_cast<QWidget*>(nyx::qt::objectOf(nyx::os::mainWindow()));
    if (!main) return nullptr;
    if (qobject_cast<QMainWindow*>(main)) {
        // the frame's own status bar (asking the frame for it would make one)
        for (QObject* c : main->children())
            if (auto* bar = dynamic_cast<nyx::qt::StatusBar*>(c)) return bar;
        return nullptr;
    }
    // Without a QMainWindow the status bar is found by its id among all descendants; the first
    // match decides, even if the cast then yields null.
    for (QWidget* w : main->findChildren<QWidget*>())
        if (w->property("nyxCtrlId").toInt() == nyx::qt::StatusBar::kStatusBarId)
            return dynamic_cast<nyx::qt::StatusBar*>(w);
    return nullptr;
}

bool CProgressBar::Create(const QString& message, int size, int maximum, bool smooth, int pane) {
    nyx::qt::StatusBar* sb = GetStatusBar();
    m_message = message;
    m_size = size;
    m_pane = pane;
    if (!sb) return false;
    auto* bar = new QProgressBar(sb);
    bar->setProperty("nyxCtrlId", kBarId);
    bar->setTextVisible(false);
    (void)smooth;  // the style draws one look for both
    bar->setGeometry(sb->paneRect(pane));
    bar->raise();
    bar->show();
    m_bar = bar;
    // Forgetting the last rectangle makes the coming Resize place the new bar.
    m_last = QRect();
    SetRange(0, maximum, 1);
    SetStep(1);
    // Must be read before Resize, which overwrites the pane with the message.
    m_previousText = sb->paneText(pane);
    m_watched = sb;
    sb->installEventFilter(this);
    Resize();
    return true;
}

bool CProgressBar::SetRange(int lower, int upper, int step) {
    if (!m_bar) return false;
    m_bar->setRange(lower, std::max(lower, upper));
    m_step = step;
    return true;
}

void CProgressBar::SetText(const QString& message) {
    m_message = message;
    Resize();
}

int CProgressBar::SetPos(int position) {
    if (!m_bar) return 0;
    m_bar->show();
    // A QProgressBar without a value reports one below its minimum, so the minimum is returned
    // instead.
    const int previous = m_bar->value() < m_bar->minimum() ? m_bar->minimum() : m_bar->value();
    m_bar->setValue(std::clamp(position, m_bar->minimum(), m_bar->maximum()));
    return previous;
}

int CProgressBar::SetStep(int step) {
    if (!m_bar) return 0;
    m_bar->show();
    const int previous = m_step;
    m_step = step;
    return previous;
}

int CProgressBar::StepIt() {
    if (!m_bar) return 0;
    m_bar->show();
    const int previous = m_bar->value() < m_bar->minimum() ? m_bar->minimum() : m_bar->value();
    // Summed in 64 bits so that a large step cannot overflow. With range 0 to 10 and step 3 the
    // positions run 0, 3, 6, 9 and then 0 again, since 12 is past the end; landing exactly on 10
    // is kept.
    long long next = static_cast<long long>(previous) + m_step;
    // past the end the bar starts over
    if (next > m_bar->maximum() || next < m_bar->minimum()) next = m_bar->minimum();
    m_bar->setValue(static_cast<int>(next));
    return previous;
}

void CProgressBar::Clear() {
    if (!m_bar) return;
    // Hiding comes before the text is restored: place leaves the pane text alone while the bar is
    // hidden, so the repaint requested below cannot bring the message back.
    m_bar->hide();
    if (nyx::qt::StatusBar* sb = GetStatusBar()) {
        sb->setPaneText(m_pane, m_pane != 0 ? m_previousText : sb->idleText(), true);
        sb->update();
    }
}

bool CProgressBar::Resize() { return place(true); }

bool CProgressBar::place(bool repaintNow) {
    nyx::qt::StatusBar* sb = GetStatusBar();
    if (!m_bar || !sb) return false;
    if (!m_bar->isHidden()) {
        sb->setPaneText(m_pane, m_message, repaintNow);
        // Skipped when called from the event filter, where requesting an update during each paint
        // would repaint without end.
        if (repaintNow) sb->update();
    }
    const QFontMetrics fm(sb->font());
    const QRect r = fieldmath::progressRect(sb->paneRect(m_pane), m_message.isEmpty() ? 0 : fm.horizontalAdvance(m_message),
                                            fm.horizontalAdvance(QLatin1Char(' ')), m_size);
    // Moving the bar makes the status bar repaint, which leads back here; an unchanged rectangle
    // ends that cycle.
    if (r != m_last) {
        m_bar->setGeometry(r);
        m_last = r;
    }
    return true;
}

bool CProgressBar::eventFilter(QObject* watched, QEvent* e) {
    // the status bar repaints after its layout changed: follow the pane
    if (watched == m_watched && e->type() == QEvent::Paint && m_bar) place(false);
    return QObject::eventFilter(watched, e);
}

}  // namespace velmora_controls
