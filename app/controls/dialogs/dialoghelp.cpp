/*
 * Turns an F1 press inside one dialog into pop-up help. While attached to the application, the
 * filter takes the widget that received the key, climbs to the nearest ancestor with a control id
 * and hands that id to the help lookup with the mouse position. Returning true consumes the key;
 * false lets it travel on.
 */
#include "controls/dialogs/dialoghelp.h"

#include "qt/dialog.h"
#include "qt/help.h"
#include "qt/key_hold.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QWidget>

int HelpControlId(const QWidget* widget, const QWidget* dialog) {
    for (const QWidget* w = widget; w && w != dialog; w = w->parentWidget()) {
        const int id = nyx::qt::Dialog::controlId(w);
        if (id != 0) return id;
    }
    return 0;
}

bool ShowDialogHelp(int controlId, const QPoint& globalMouse) {
    if (controlId <= 2) return false;
    return nyx::qt::showHelp(kDialogHelpBase + static_cast<std::uint32_t>(controlId), globalMouse);
}

CDialogHelpFilter::CDialogHelpFilter(QWidget* dialog) : QObject(dialog), m_dialog(dialog) {}

CDialogHelpFilter::~CDialogHelpFilter() { Detach(); }

void CDialogHelpFilter::Attach() {
    if (m_attached || !qApp) return;
    qApp->installEventFilter(this);  // the newest filter sees the events first
    m_attached = true;
}

void CDialogHelpFilter::Detach() {
    if (!m_attached) return;
    // The application object may already be gone at shutdown, so it is tested again here; the flag
    // is cleared either way.
    if (qApp) qApp->removeEventFilter(this);
    m_attached = false;
}

bool CDialogHelpFilter::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() != QEvent::KeyPress) return false;
    auto* k = static_cast<QKeyEvent*>(e);
    if (k->key() != Qt::Key_F1 || (k->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) != 0)
        return false;
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || w->window() != m_dialog) return false;
    const int id = HelpControlId(w, m_dialog);
    // A repeat is consumed for ids above 2 without a new lookup.
    if (nyx::qt::keyPressKind(k) != nyx::qt::KeyPress::First) return id > 2;  // a held F1 asks once
    return ShowDialogHelp(id, QCursor::pos());
}
