/*
 * Translates keys between virtual-key codes, Qt keys with modifiers, and resource names. Runs of
 * consecutive codes (letters, digits, function keys, pad digits) are worked out by arithmetic;
 * other keys come from one constant table searched in order. keySequenceFor and keyEventFor build
 * on qtKeyFor, and postKey makes the messages that keyEventFor can turn back into Qt events. An
 * unknown key comes out as Key_unknown, 0, an empty value or null, so callers have to test the
 * result.
 */
#include "qt/keys.h"

#include <QKeyEvent>

#include <cctype>

namespace nyx::qt {

namespace {

struct KeyRow {
    int vk;
    int qtKey;
    // True ties the row to KeypadModifier in both directions: qtKeyFor adds it, vkFor asks for it.
    bool keypad;
    // Null marks a row used only from Qt key to virtual key: Key_Backtab gives VK_TAB, but VK_TAB
    // gives Key_Tab.
    const char* name;
};

// Keys whose code is not simply their character. Order matters only for
// vkFor: the first row of a Qt key wins (Enter on the pad is still VK_RETURN).
constexpr KeyRow kKeys[] = {
    {VK_CANCEL, Qt::Key_Cancel, false, "CANCEL"},
    {VK_BACK, Qt::Key_Backspace, false, "BACK"},
    {VK_TAB, Qt::Key_Tab, false, "TAB"},
    {VK_TAB, Qt::Key_Backtab, false, nullptr},
    {VK_CLEAR, Qt::Key_Clear, false, "CLEAR"},
    {VK_RETURN, Qt::Key_Return, false, "RETURN"},
    {VK_RETURN, Qt::Key_Enter, false, nullptr},
    {VK_SHIFT, Qt::Key_Shift, false, "SHIFT"},
    {VK_CONTROL, Qt::Key_Control, false, "CONTROL"},
    {VK_MENU, Qt::Key_Alt, false, "MENU"},
    {VK_PAUSE, Qt::Key_Pause, false, "PAUSE"},
    {VK_CAPITAL, Qt::Key_CapsLock, false, "CAPITAL"},
    {VK_ESCAPE, Qt::Key_Escape, false, "ESCAPE"},
    {VK_SPACE, Qt::Key_Space, false, "SPACE"},
    {VK_PRIOR, Qt::Key_PageUp, false, "PRIOR"},
    {VK_NEXT, Qt::Key_PageDown, false, "NEXT"},
    {VK_END, Qt::Key_End, false, "END"},
    {VK_HOME, Qt::Key_Home, false, "HOME"},
    {VK_LEFT, Qt::Key_Left, false, "LEFT"},
    {VK_UP, Qt::Key_Up, false, "UP"},
    {VK_RIGHT, Qt::Key_Right, false, "RIGHT"},
    {VK_DOWN, Qt::Key_Down, false, "DOWN"},
    {VK_SNAPSHOT, Qt::Key_Print, false, "SNAPSHOT"},
    {VK_INSERT, Qt::Key_Insert, false, "INSERT"},
    {VK_DELETE, Qt::Key_Delete, false, "DELETE"},
    {VK_HELP, Qt::Key_Help, false, "HELP"},
    {VK_MULTIPLY, Qt::Key_Asterisk, true, "MULTIPLY"},
    {VK_ADD, Qt::Key_Plus, true, "ADD"},
    {VK_SEPARATOR, Qt::Key_Comma, true, "SEPARATOR"},
    {VK_SUBTRACT, Qt::Key_Minus, true, "SUBTRACT"},
    {VK_DECIMAL, Qt::Key_Period, true, "DECIMAL"},
    {VK_DIVIDE, Qt::Key_Slash, true, "DIVIDE"},
    {VK_NUMLOCK, Qt::Key_NumLock, false, "NUMLOCK"},
    {VK_SCROLL, Qt::Key_ScrollLock, false, "SCROLL"},
    {VK_OEM_1, Qt::Key_Semicolon, false, "OEM_1"},
    {VK_OEM_PLUS, Qt::Key_Equal, false, "OEM_PLUS"},
    {VK_OEM_PLUS, Qt::Key_Plus, false, nullptr},
    {VK_OEM_COMMA, Qt::Key_Comma, false, "OEM_COMMA"},
    {VK_OEM_MINUS, Qt::Key_Minus, false, "OEM_MINUS"},
    {VK_OEM_PERIOD, Qt::Key_Period, false, "OEM_PERIOD"},
    {VK_OEM_2, Qt::Key_Slash, false, "OEM_2"},
    {VK_OEM_3, Qt::Key_QuoteLeft, false, "OEM_3"},
    {VK_OEM_4, Qt::Key_BracketLeft, false, "OEM_4"},
    {VK_OEM_5, Qt::Key_Backslash, false, "OEM_5"},
    {VK_OEM_6, Qt::Key_BracketRight, false, "OEM_6"},
    {VK_OEM_7, Qt::Key_Apostrophe, false, "OEM_7"},
};

// Other spellings accepted in resources.
struct Alias {
    const char* name;
    int vk;
};
// Read by vkFromName only; vkName gives the table's name, so "ESC" comes back as "ESCAPE".
constexpr Alias kAliases[] = {{"ESC", VK_ESCAPE}, {"ENTER", VK_RETURN}, {"INS", VK_INSERT}, {"DEL", VK_DELETE},
                              {"PAGEUP", VK_PRIOR}, {"PAGEDOWN", VK_NEXT}, {"BACKSPACE", VK_BACK}};

// Upper case only: the character code of 'a' is 0x61, which as a virtual key is VK_NUMPAD1.
bool isLetterOrDigit(int vk) { return (vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z'); }

}  // namespace

QKeyCombination qtKeyFor(int vk, int modifiers) {
    const Qt::KeyboardModifiers mods = qtModifiers(modifiers);
    if (isLetterOrDigit(vk)) return QKeyCombination(mods, static_cast<Qt::Key>(vk));  // Qt's codes are the characters
    // VK_NUMPAD5 is 0x65, 5 above VK_NUMPAD0, so it becomes Key_5 with the keypad modifier.
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9)
        return QKeyCombination(mods | Qt::KeypadModifier, static_cast<Qt::Key>(Qt::Key_0 + (vk - VK_NUMPAD0)));
    if (vk >= VK_F1 && vk <= VK_F24) return QKeyCombination(mods, static_cast<Qt::Key>(Qt::Key_F1 + (vk - VK_F1)));
    for (const KeyRow& r : kKeys)
        if (r.vk == vk && r.name) return QKeyCombination(r.keypad ? mods | Qt::KeypadModifier : mods, static_cast<Qt::Key>(r.qtKey));
    return QKeyCombination(Qt::Key_unknown);
}

int vkFor(int qtKey, Qt::KeyboardModifiers modifiers) {
    const bool keypad = modifiers.testFlag(Qt::KeypadModifier);
    // Key_5 gives 0x65 (VK_NUMPAD5) with the keypad modifier and 0x35 without it.
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return keypad ? VK_NUMPAD0 + (qtKey - Qt::Key_0) : qtKey;
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return qtKey;
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return VK_F1 + (qtKey - Qt::Key_F1);
    // a pad key first, then the same key of the main block (Enter, arrows on the pad are plain keys)
    for (const KeyRow& r : kKeys)
        if (r.qtKey == qtKey && r.keypad && keypad) return r.vk;
    // Key_Plus without the keypad modifier gets here and gives VK_OEM_PLUS; on the pad the loop
    // above has already returned VK_ADD.
    for (const KeyRow& r : kKeys)
        if (r.qtKey == qtKey && !r.keypad) return r.vk;
    // Key_Asterisk off the pad ends here, since its only row is a pad row.
    return 0;
}

int vkFor(const QKeyEvent* e) { return e ? vkFor(e->key(), e->modifiers()) : 0; }

// Other modifiers, such as Meta and the keypad flag, are dropped, and FVIRTKEY is not set.
int modifierFlags(Qt::KeyboardModifiers m) {
    int f = 0;
    if (m.testFlag(Qt::ShiftModifier)) f |= FSHIFT;
    if (m.testFlag(Qt::ControlModifier)) f |= FCONTROL;
    if (m.testFlag(Qt::AltModifier)) f |= FALT;
    return f;
}

// FVIRTKEY is ignored, so the flags of an accelerator entry can be passed as they are.
Qt::KeyboardModifiers qtModifiers(int flags) {
    Qt::KeyboardModifiers m;
    if (flags & FSHIFT) m |= Qt::ShiftModifier;
    if (flags & FCONTROL) m |= Qt::ControlModifier;
    if (flags & FALT) m |= Qt::AltModifier;
    return m;
}

QKeySequence keySequenceFor(int vk, int modifiers) {
    const QKeyCombination k = qtKeyFor(vk, modifiers);
    // An empty sequence, so that an unknown code does not become a shortcut on Key_unknown.
    if (k.key() == Qt::Key_unknown) return {};
    return QKeySequence(k);
}

int vkFromName(std::string_view name) {
    std::string n;
    // toupper is undefined for negative values other than EOF, hence the cast for characters above
    // 127.
    for (char c : name) n += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Comes after the upper-casing, so "vk_return" loses its prefix too.
    if (n.rfind("VK_", 0) == 0) n.erase(0, 3);
    if (n.size() == 1 && isLetterOrDigit(n[0])) return n[0];
    if (n.size() >= 2 && n.size() <= 3 && n[0] == 'F') {
        const int f = std::atoi(n.c_str() + 1);
        // atoi stops at the first non-digit, so the number is written out again and compared:
        // "F1X" and "F01" both read as 1 but fail. "F5" gives 0x70 + 5 - 1 = 0x74.
        if (f >= 1 && f <= 24 && std::to_string(f) == n.substr(1)) return VK_F1 + f - 1;
    }
    if (n.size() == 7 && n.rfind("NUMPAD", 0) == 0 && n[6] >= '0' && n[6] <= '9') return VK_NUMPAD0 + (n[6] - '0');
    for (const KeyRow& r : kKeys)
        if (r.name && n == r.name) return r.vk;
    for (const Alias& a : kAliases)
        if (n == a.name) return a.vk;
    return 0;
}

// Names come without "VK_", and vkFromName reads each of them back to the same code. A code
// without a name gives an empty string.
std::string vkName(int vk) {
    if (isLetterOrDigit(vk)) return std::string(1, static_cast<char>(vk));
    if (vk >= VK_F1 && vk <= VK_F24) return "F" + std::to_string(vk - VK_F1 + 1);
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return "NUMPAD" + std::to_string(vk - VK_NUMPAD0);
    for (const KeyRow& r : kKeys)
        if (r.vk == vk && r.name) return r.name;
    return {};
}

// The code is sent unchecked, and the message has no room for Shift, Control or Alt, which is why
// keyEventFor takes modifiers separately.
bool postKey(HWND hwnd, int vk, bool down) {
    // lParam: repeat count 1; a key-up also has the previous-state (30) and transition (31) bits
    const LPARAM l = down ? 1 : static_cast<LPARAM>(0xC0000001u);
    return os::postMessage(hwnd, down ? os::WM_KEYDOWN : os::WM_KEYUP, static_cast<WPARAM>(vk), l);
}

std::unique_ptr<QKeyEvent> keyEventFor(const os::WndMessage& m, Qt::KeyboardModifiers modifiers) {
    if (m.msg != os::WM_KEYDOWN && m.msg != os::WM_KEYUP) return nullptr;
    // The trip through the flags keeps only Shift, Control and Alt; the keypad modifier comes from
    // the code itself, so VK_ADD gives Key_Plus on the pad even with no modifiers passed.
    const QKeyCombination k = qtKeyFor(static_cast<int>(m.wParam), modifierFlags(modifiers));
    if (k.key() == Qt::Key_unknown) return nullptr;
    // No text is passed, so the event's text() is empty even for a letter; a receiver has to go by
    // key().
    return std::make_unique<QKeyEvent>(m.msg == os::WM_KEYDOWN ? QEvent::KeyPress : QEvent::KeyRelease, k.key(),
                                       k.keyboardModifiers());
}

}  // namespace nyx::qt
