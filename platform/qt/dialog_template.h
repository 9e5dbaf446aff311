// Dialog templates as data: each dialog and control with its numeric id, kind,
// text, style flags and rectangle in dialog units.
//
// The text format (files "*.dlg" below resources/dialogs/<module>/), one item a
// line, '#' starts a comment:
//
//   dialog 508 "Info" 296 153 resizable nosysmenu
//     edit   2012 ""          7   7 282 115  multiline readonly vscroll hscroll
//     check  2008 "CheckInfo" 13 138   8   8
//     static -1   "Don't show this message again!" 27 138 122 8
//     button 1    "OK"        239 132  50  14  default
//   end
//
// A control line is: kind id "text" x y width height flags...; ids are decimal
// or 0x-hex, -1 for controls nobody addresses. Texts take \" \\ \n \r \t.
// Options with a value: class=NAME (custom controls), bitmap=ID (pictures),
// orig=X,Y,W,H (controls) and orig=W,H (dialogs): the rectangle the design
// gives, where the one used had to grow so that our pinned font fits the
// text in; the text-fit audit checks that each such growth is needed and
// the least that fits.
// A file may hold several dialogs (a sheet and its pages).
#pragma once

#include "qt/export.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nyx::qt {

enum class ControlKind {
    Static, Group, Button, Check, Radio, Edit, Combo, List, ListCtrl, Tab, Trackbar, UpDown, Progress, Picture, Custom
};

// Control flags (one bit each; names as written in templates).
enum ControlFlag : std::uint64_t {
    CF_GROUP = 1ull << 0,       // first control of a group (radio groups, tab order)
    CF_NOTABSTOP = 1ull << 1,
    CF_HIDDEN = 1ull << 2,
    CF_DISABLED = 1ull << 3,
    CF_DEFAULT = 1ull << 4,     // default push button
    CF_READONLY = 1ull << 5,
    CF_MULTILINE = 1ull << 6,
    CF_VSCROLL = 1ull << 7,
    CF_HSCROLL = 1ull << 8,
    CF_PASSWORD = 1ull << 9,
    CF_NUMBER = 1ull << 10,
    CF_NOWRAP = 1ull << 11,     // static text on one line
    CF_CENTER = 1ull << 12,
    CF_RIGHT = 1ull << 13,
    CF_SORT = 1ull << 14,       // combo and list boxes keep their items sorted
    CF_DROPDOWN = 1ull << 15,   // combo with an edit field
    CF_DROPLIST = 1ull << 16,   // combo without one
    CF_CHECKBOXES = 1ull << 17, // list control rows with check boxes
    CF_FULLROW = 1ull << 18,
    CF_GRID = 1ull << 19,
    CF_SINGLESEL = 1ull << 20,
    CF_VERTICAL = 1ull << 21,   // trackbar
    CF_TICKS = 1ull << 22,
    CF_AUTOBUDDY = 1ull << 23,  // up-down: the control before it is its buddy
    CF_SETBUDDYINT = 1ull << 24,
    CF_ALIGNRIGHT = 1ull << 25,
    CF_ALIGNLEFT = 1ull << 26,
    CF_ARROWKEYS = 1ull << 27,
    CF_HORZ = 1ull << 28,
    CF_WRAP = 1ull << 29,
    CF_SUNKEN = 1ull << 30,
    CF_AUTOSCROLL = 1ull << 31,
    CF_WANTRETURN = 1ull << 32,
    CF_3STATE = 1ull << 33,
    CF_PUSHLIKE = 1ull << 34,
    CF_NOTIFY = 1ull << 35,
};

// Dialog styles.
enum DialogStyle : std::uint32_t {
    DS_CHILD = 1u << 0,         // a page or panel inside another window
    DS_NOCAPTION = 1u << 1,
    DS_NOSYSMENU = 1u << 2,
    DS_DISABLED = 1u << 3,      // created disabled
    DS_RESIZABLE = 1u << 4,
    DS_CONTEXTHELP = 1u << 5,
    DS_TOOLWINDOW = 1u << 6,
    DS_CONTROLPARENT = 1u << 7,
};

struct ControlTemplate {
    ControlKind kind = ControlKind::Static;
    int id = -1;
    std::string text;
    int x = 0, y = 0, width = 0, height = 0;  // dialog units
    std::uint64_t flags = 0;
    std::string className;  // custom controls
    int bitmapId = 0;       // pictures
    int line = 0;           // source line, for messages
    bool hasOriginal = false;  // the design's rectangle, where the one above had to grow
    int origX = 0, origY = 0, origWidth = 0, origHeight = 0;

    bool has(ControlFlag f) const { return (flags & f) != 0; }
};

struct NYXQT_API DialogTemplate {
    std::string module;  // resource module (velmora, vq4_dlg, ...)
    int id = 0;
    std::string title;
    int width = 0, height = 0;  // dialog units
    std::uint32_t style = 0;
    std::vector<ControlTemplate> controls;
    std::string source;  // file name, for messages
    int line = 0;
    bool hasOriginal = false;  // the design's size, where the one above had to grow
    int origWidth = 0, origHeight = 0;

    bool has(DialogStyle s) const { return (style & s) != 0; }
    const ControlTemplate* control(int id) const;
};

struct TemplateParse {
    std::vector<DialogTemplate> dialogs;
    std::string error;  // "source:line: message"; empty when the text parsed
    bool ok() const { return error.empty(); }
};

// Parses template text. On an error no dialog of the text is returned.
NYXQT_API TemplateParse parseTemplates(std::string_view text, const std::string& module, const std::string& source);

NYXQT_API const char* controlKindName(ControlKind k);

// Templates by (module, id): from resource packs (their "dialogs/*.dlg" entries,
// parsed on first use) and from text added directly. Null when unknown.
NYXQT_API const DialogTemplate* findTemplate(const std::string& module, int id);
// Adds template text to a module; returns the parse error (empty on success).
// A template id that exists in the module is replaced.
NYXQT_API std::string addTemplates(const std::string& module, std::string_view text, const std::string& source);

}  // namespace nyx::qt
