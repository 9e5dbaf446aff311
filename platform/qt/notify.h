// Control notifications as the dialogs see them: the Windows codes, one record
// per notification, and the sink (the dialog) that controls report to.
//
// The rules, one per control kind (and the reason each differs from Qt's own
// signals):
//   single-line edit  EN_CHANGE on every programmatic set (identical text too)
//                     and on every user edit
//   multi-line edit   EN_CHANGE on user edits only; a programmatic set is silent
//   edit length limit limits typing and pasting only; a programmatic set is never cut
//   combo box         CBN_SELCHANGE from the user only (mouse or keys)
//   list box          LBN_SELCHANGE from the user only
//   tab control       TCN_SELCHANGE from the user only
//   buttons           BN_CLICKED from the user or click(); setting a check is silent
//   radio group       may be cleared (no button checked)
//   trackbar          setting the position is silent; user moves send scroll codes;
//                     NM_RELEASEDCAPTURE on the mouse release only (a drag of the
//                     handle or a click in the channel), never for keys or the wheel
//   up-down           UDN_DELTAPOS (may refuse), then the buddy's text (EN_CHANGE),
//                     then WM_VSCROLL/WM_HSCROLL; setting the position only sets the buddy
//   list control      LVN_ITEMCHANGED on every state change; NM_CLICK/NM_DBLCLK from the user
// A control's own (reflected) handler sees a notification before its dialog.
#pragma once

#include "nyx_types.h"
#include "qt/export.h"

#include <cstdint>

class QWidget;

namespace nyx::qt {

enum : int {
    BN_CLICKED = 0, BN_DOUBLECLICKED = 5,
    EN_SETFOCUS = 0x100, EN_KILLFOCUS = 0x200, EN_CHANGE = 0x300,
    CBN_SELCHANGE = 1, CBN_DBLCLK = 2, CBN_SETFOCUS = 3, CBN_KILLFOCUS = 4, CBN_EDITCHANGE = 5,
    CBN_DROPDOWN = 7, CBN_CLOSEUP = 8,
    LBN_SELCHANGE = 1, LBN_DBLCLK = 2,
    NM_CLICK = -2, NM_DBLCLK = -3, NM_RCLICK = -5, NM_RDBLCLK = -6, NM_RELEASEDCAPTURE = -16,
    LVN_ITEMCHANGED = -101, LVN_COLUMNCLICK = -108,
    TCN_SELCHANGE = -551,
    UDN_DELTAPOS = -722,
};

// Scroll request codes (WM_HSCROLL/WM_VSCROLL from trackbars and up-downs).
enum : int {
    SB_LINEUP = 0, SB_LINEDOWN = 1, SB_PAGEUP = 2, SB_PAGEDOWN = 3, SB_THUMBPOSITION = 4, SB_THUMBTRACK = 5,
    SB_TOP = 6, SB_BOTTOM = 7, SB_ENDSCROLL = 8,
};

// List-control item states.
enum : std::uint32_t {
    LVIS_FOCUSED = 0x1, LVIS_SELECTED = 0x2, LVIS_STATEIMAGEMASK = 0xF000,
    LVIS_UNCHECKED = 0x1000, LVIS_CHECKED = 0x2000,
};

enum : int { IDC_STATIC = -1 };

struct Notification {
    std::uint32_t msg = 0;  // WM_COMMAND, WM_NOTIFY, WM_HSCROLL or WM_VSCROLL
    int id = 0;             // control id
    int code = 0;           // notification or scroll code
    QWidget* control = nullptr;
    int pos = 0;            // up-down position, scroll position
    int delta = 0;          // up-down delta
    int item = -1, subItem = 0;       // list controls
    std::uint32_t oldState = 0, newState = 0, changed = 0;
};

constexpr std::uint32_t WM_NOTIFY = 0x004E;

// Receives the notifications of the controls it owns (a dialog).
class NYXQT_API NotifySink {
public:
    virtual ~NotifySink();
    // The handler's result: for UDN_DELTAPOS non-zero refuses the change.
    virtual LRESULT notify(Notification& n) = 0;
};

}  // namespace nyx::qt
