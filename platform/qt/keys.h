// Virtual-key codes and Qt keys: one table, used by accelerator tables, by
// WM_KEYDOWN / WM_KEYUP forwarding (VQ4_Dlg hands Enter and Esc to its caller
// that way) and by the keyboard commands that work on virtual-key codes.
//
// Keys of the numeric pad are Qt keys with the keypad modifier: VK_ADD is
// Key_Plus on the pad, VK_NUMPAD5 is Key_5 on the pad. Letters and digits are
// their upper-case character codes, as on Windows.
#pragma once

#include "os/hwnd.h"
#include "qt/export.h"

#include <QKeyCombination>
#include <QKeySequence>

#include <memory>
#include <string>
#include <string_view>

class QKeyEvent;

namespace nyx::qt {

enum : int {
    VK_CANCEL = 0x03, VK_BACK = 0x08, VK_TAB = 0x09, VK_CLEAR = 0x0C, VK_RETURN = 0x0D, VK_SHIFT = 0x10,
    VK_CONTROL = 0x11, VK_MENU = 0x12, VK_PAUSE = 0x13, VK_CAPITAL = 0x14, VK_ESCAPE = 0x1B, VK_SPACE = 0x20,
    VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27,
    VK_DOWN = 0x28, VK_SNAPSHOT = 0x2C, VK_INSERT = 0x2D, VK_DELETE = 0x2E, VK_HELP = 0x2F,
    VK_NUMPAD0 = 0x60, VK_NUMPAD9 = 0x69, VK_MULTIPLY = 0x6A, VK_ADD = 0x6B, VK_SEPARATOR = 0x6C,
    VK_SUBTRACT = 0x6D, VK_DECIMAL = 0x6E, VK_DIVIDE = 0x6F, VK_F1 = 0x70, VK_F12 = 0x7B, VK_F24 = 0x87,
    VK_NUMLOCK = 0x90, VK_SCROLL = 0x91,
    VK_OEM_1 = 0xBA, VK_OEM_PLUS = 0xBB, VK_OEM_COMMA = 0xBC, VK_OEM_MINUS = 0xBD, VK_OEM_PERIOD = 0xBE,
    VK_OEM_2 = 0xBF, VK_OEM_3 = 0xC0, VK_OEM_4 = 0xDB, VK_OEM_5 = 0xDC, VK_OEM_6 = 0xDD, VK_OEM_7 = 0xDE,
};

// Modifier flags of accelerator entries.
enum : int { FVIRTKEY = 0x01, FSHIFT = 0x04, FCONTROL = 0x08, FALT = 0x10 };

// The Qt key (with KeypadModifier for pad keys and the given modifiers) of a
// virtual key; Qt::Key_unknown when the code has no key.
NYXQT_API QKeyCombination qtKeyFor(int vk, int modifiers = 0);
// The virtual key of a Qt key and its keypad flag; 0 when there is none.
NYXQT_API int vkFor(int qtKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
NYXQT_API int vkFor(const QKeyEvent* e);
// FSHIFT | FCONTROL | FALT of Qt modifiers, and back.
NYXQT_API int modifierFlags(Qt::KeyboardModifiers m);
NYXQT_API Qt::KeyboardModifiers qtModifiers(int modifierFlags);
NYXQT_API QKeySequence keySequenceFor(int vk, int modifierFlags);

// Names as written in resources: "F1", "ESCAPE", "SPACE", "A", "7", "NUMPAD5",
// with or without "VK_" ("VK_RETURN"); 0 when unknown.
NYXQT_API int vkFromName(std::string_view name);
NYXQT_API std::string vkName(int vk);

// Hands a key to a window as WM_KEYDOWN or WM_KEYUP (wParam the virtual key,
// lParam repeat count 1 and, for key-up, the previous-state and transition bits).
NYXQT_API bool postKey(HWND hwnd, int vk, bool down);
// A key event from a WM_KEYDOWN / WM_KEYUP message; null for other messages or unknown keys.
NYXQT_API std::unique_ptr<QKeyEvent> keyEventFor(const os::WndMessage& m, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

}  // namespace nyx::qt
