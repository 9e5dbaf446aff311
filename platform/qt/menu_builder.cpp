/*
 * Turns menu resources into QMenu trees and accelerator tables into shortcuts. buildPopup and fill
 * call each other, so submenus nest as deep as the resource does. A router, when given, makes the
 * actions and is bound to each popup once it is filled.
 */
#include "qt/menu_builder.h"

#include "qt/command.h"
#include "qt/keys.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace nyx::qt {

namespace {

void fill(QMenu* menu, const std::vector<MenuItem>& items, CommandRouter* router) {
    for (const MenuItem& item : items) {
        const QString text = QString::fromStdString(item.text);
        switch (item.kind) {
        case MenuItem::Separator: menu->addSeparator(); break;
        case MenuItem::Popup: menu->addMenu(buildPopup(item, router, menu)); break;
        case MenuItem::Command: {
            // Without a router the item is a plain action with nothing connected; it carries its
            // id property either way.
            QAction* a = router ? router->makeAction(item.id, text, menu) : new QAction(text, menu);
            a->setProperty("nyxCmdId", item.id);
            menu->addAction(a);
            break;
        }
        }
    }
}

}  // namespace

QMenu* buildPopup(const MenuItem& popup, CommandRouter* router, QWidget* parent) {
    auto* menu = new QMenu(QString::fromStdString(popup.text), parent);
    fill(menu, popup.items, router);
    if (router) router->bindMenu(menu);
    return menu;
}

void fillMenuBar(QMenuBar* bar, const MenuResource& menu, CommandRouter* router) {
    // the menu whose item runs the command that fills the bar anew goes after it
    for (QAction* a : bar->actions())
        if (QMenu* m = a->menu()) deleteAfterCommand(m);
    // clear() only takes the actions off the bar. The menus are children of the bar and would pile
    // up without the loop above.
    bar->clear();
    for (const MenuItem& popup : menu.items) bar->addMenu(buildPopup(popup, router, bar));
}

QMenu* buildPopupMenu(const std::string& module, int menuId, CommandRouter* router, QWidget* parent) {
    const MenuResource* m = findMenu(module, menuId);
    if (!m || m->items.empty()) return nullptr;
    return buildPopup(m->items.front(), router, parent);
}

std::vector<QShortcut*> installAccelerators(const AcceleratorTable& table, QWidget* window, CommandRouter& router) {
    std::vector<QShortcut*> out;
    for (const Accelerator& a : table.entries) {
        // Keys with no Qt equivalent are skipped, so the result can be shorter than the table and
        // its indexes need not match.
        const QKeySequence keys = keySequenceFor(a.vk, a.modifiers);
        if (!keys.isEmpty()) out.push_back(router.addAccelerator(window, keys, a.command));
    }
    return out;
}

}  // namespace nyx::qt
