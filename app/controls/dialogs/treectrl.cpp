/*
 * Wraps a Qt tree widget so that dialogs can use it like the Windows tree control. Qt's current
 * item serves as the selection; its changes and mouse presses go to the dialog as notification
 * codes. registerClass lets templates create the control by its class name.
 */
#include "controls/dialogs/treectrl.h"

#include "qt/control_classes.h"

#include <QMouseEvent>

#include <mutex>

CTreeCtrl::CTreeCtrl(QWidget* parent, nyx::qt::NotifySink* sink, int id)
    : QTreeWidget(parent), nyx::qt::ControlLink(this, sink, id) {
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* now, QTreeWidgetItem* before) {
        if (now == before) return;
        // Done before the notification, so a handler finds the new item both current and selected.
        if (now && !now->isSelected()) now->setSelected(true);  // the current item is the selected one
        notifyCode(nyx::qt::Notification{0, 0, TVN_SELCHANGED});
    });
}

QTreeWidgetItem* CTreeCtrl::InsertItem(const QString& text) {
    // Passing the tree as parent appends the item at the root and makes the tree its owner.
    auto* item = new QTreeWidgetItem(this, QStringList{text});
    return item;
}

QTreeWidgetItem* CTreeCtrl::GetSelectedItem() const { return currentItem(); }

QString CTreeCtrl::GetItemText(const QTreeWidgetItem* item) { return item ? item->text(0) : QString(); }

void CTreeCtrl::SelectItem(QTreeWidgetItem* item) {
    if (item) setCurrentItem(item);
    else {
        clearSelection();
        // clearSelection alone would leave the current item, which GetSelectedItem returns.
        setCurrentItem(nullptr);
    }
}

void CTreeCtrl::mousePressEvent(QMouseEvent* e) {
    // Sent before Qt handles the press, so the handler still sees the old selection.
    notifyCode(nyx::qt::Notification{0, 0, nyx::qt::NM_CLICK});
    QTreeWidget::mousePressEvent(e);
}

void CTreeCtrl::registerClass() {
    static std::once_flag once;
    std::call_once(once, [] {
        nyx::qt::registerControlClass("SysTreeView32", [](const nyx::qt::ControlClassContext& ctx) -> QWidget* {
            return new CTreeCtrl(ctx.parent, ctx.sink, ctx.tpl.id);
        });
    });
}
