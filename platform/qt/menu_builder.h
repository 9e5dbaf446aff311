// Menus and accelerators from resource tables, bound to a command router: every
// item is an action of its command id, every popup runs the update rules when
// it opens, every accelerator asks the rule again when its key is pressed.
#pragma once

#include "qt/export.h"
#include "qt/resource_tables.h"

#include <string>
#include <vector>

class QMenu;
class QMenuBar;
class QShortcut;
class QWidget;

namespace nyx::qt {

class CommandRouter;

// Replaces the bar's menus with the resource's popups (a frame swaps its
// menu by the kind of the active child this way).
NYXQT_API void fillMenuBar(QMenuBar* bar, const MenuResource& menu, CommandRouter* router);
// A popup and its submenus; parent owns it.
NYXQT_API QMenu* buildPopup(const MenuItem& popup, CommandRouter* router, QWidget* parent);
// The first popup of a menu resource (how pop-up menus are kept), or null.
NYXQT_API QMenu* buildPopupMenu(const std::string& module, int menuId, CommandRouter* router, QWidget* parent);
// Shortcuts on the window for every entry of the table.
NYXQT_API std::vector<QShortcut*> installAccelerators(const AcceleratorTable& table, QWidget* window,
                                                      CommandRouter& router);

}  // namespace nyx::qt
