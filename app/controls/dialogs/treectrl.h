// Tree control of the program's dialogs (window class "SysTreeView32" in
// templates): root items with texts, the selection, and the notifications a
// tree sends its dialog: TVN_SELCHANGED whenever the selection moves (a user's
// click or key, or SelectItem), NM_CLICK on a mouse press.
#pragma once

#include "qt/controls.h"

#include <QTreeWidget>

class QTreeWidgetItem;

namespace nyx::qt {
class Dialog;
}

inline constexpr int TVN_SELCHANGED = -402;

class CTreeCtrl : public QTreeWidget, public nyx::qt::ControlLink {
public:
    CTreeCtrl(QWidget* parent, nyx::qt::NotifySink* sink, int id);

    // A root item after the last one.
    QTreeWidgetItem* InsertItem(const QString& text);
    QTreeWidgetItem* GetSelectedItem() const;
    static QString GetItemText(const QTreeWidgetItem* item);
    // Selects an item (null clears the selection); TVN_SELCHANGED when it moved.
    void SelectItem(QTreeWidgetItem* item);

    // The class for templates (once).
    static void registerClass();

protected:
    void mousePressEvent(QMouseEvent* e) override;
};
