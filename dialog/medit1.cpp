/*
 * Adds a typed flag and two optional messages to the parent on top of the plain edit control; the
 * event handlers do their own step first and then pass the event to the base class.
 */
#include "medit1.h"

#include "os/hwnd.h"
#include "qt/control_classes.h"
#include "qt/message.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace nyx::dlg {

CMEdit1::CMEdit1(QWidget* parent, nyx::qt::NotifySink* sink, int id) : nyx::qt::Edit(parent, sink, id) {}

CMEdit1::~CMEdit1() { typed_ = false; }

void CMEdit1::postToParent(DWORD message) {
    // Zero, the initial value of both message numbers, means that nothing is posted.
    if (message == 0 || parentWidget() == nullptr) return;
    os::postMessage(qt::handleOf(parentWidget()), message, 0, 0);
}

void CMEdit1::keyPressEvent(QKeyEvent* e) {
    // WM_CHAR: a key that enters text
    if (!e->text().isEmpty() && e->text().at(0).isPrint()) typed_ = true;
    nyx::qt::Edit::keyPressEvent(e);
}

void CMEdit1::focusOutEvent(QFocusEvent* e) {
    // Cleared before the message goes out, so a parent that asks IsModified() in response is told
    // false.
    typed_ = false;
    postToParent(killFocusMessage_);
    nyx::qt::Edit::focusOutEvent(e);
}

void CMEdit1::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) postToParent(clickMessage_);
    nyx::qt::Edit::mousePressEvent(e);
}

void CMEdit1::registerClass() {
    static const bool done = [] {
        qt::registerControlClass("CMEdit1", [](const qt::ControlClassContext& ctx) -> QWidget* {
            auto* e = new CMEdit1(ctx.parent, ctx.sink, ctx.tpl.id);
            e->setReadOnly(ctx.tpl.has(qt::CF_READONLY));
            return e;
        });
        return true;
    }();
    (void)done;
}

}  // namespace nyx::dlg
