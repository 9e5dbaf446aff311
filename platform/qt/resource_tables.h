// String tables, menus and accelerator tables as data, by numeric id, in the
// resource packs of resources/ (like the dialog templates). Files ending in
// ".str", ".menu" or ".acc" are read; each may hold any of these blocks:
//
//   strings
//     41030 "Acquires one single picture.\nAcquire Picture"
//   end
//
//   menu 544
//     popup "&File"
//       item 41017 "&Open Raw File\tCTRL+I"
//       separator
//       popup "C&amera"
//         item 41031 "Camera &1"
//       end
//     end
//   end
//
//   accelerators 544
//     C      ctrl  41140
//     ESCAPE       41104
//   end
//
// An accelerator line is KEY [ctrl] [shift] [alt] COMMAND; keys are named as
// in keys.h ("F1", "SPACE", "RETURN", "A"). Ids are decimal or 0x-hex.
// Menu texts keep the accelerator text after a tab, as the menus show it.
#pragma once

#include "qt/export.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nyx::qt {

struct MenuItem {
    enum Kind { Command, Separator, Popup } kind = Command;
    int id = 0;  // commands
    std::string text;
    std::vector<MenuItem> items;  // popups
};

struct MenuResource {
    int id = 0;
    std::vector<MenuItem> items;  // the top level: popups of a menu bar (a pop-up menu uses the first)
};

struct Accelerator {
    int vk = 0;
    int modifiers = 0;  // FSHIFT | FCONTROL | FALT
    int command = 0;
};

struct NYXQT_API AcceleratorTable {
    int id = 0;
    std::vector<Accelerator> entries;
    // The command of a key, 0 when the table has none.
    int commandFor(int vk, int modifiers) const;
};

struct ResourceTables {
    std::vector<std::pair<int, std::string>> strings;
    std::vector<MenuResource> menus;
    std::vector<AcceleratorTable> accelerators;
    std::string error;  // "source:line: message"; nothing is returned with an error
    bool ok() const { return error.empty(); }
};

NYXQT_API ResourceTables parseResourceTables(std::string_view text, const std::string& source);

// Look-ups in a module's packs (parsed on first use) and in text added directly.
NYXQT_API std::optional<std::string> loadString(const std::string& module, int id);
// Every string of a module, by id.
NYXQT_API std::vector<std::pair<int, std::string>> allStrings(const std::string& module);
NYXQT_API const MenuResource* findMenu(const std::string& module, int id);
NYXQT_API const AcceleratorTable* findAccelerators(const std::string& module, int id);
// Adds tables to a module (ids that exist are replaced); returns the parse error.
NYXQT_API std::string addResourceTables(const std::string& module, std::string_view text, const std::string& source);

}  // namespace nyx::qt
