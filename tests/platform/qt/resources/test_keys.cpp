// The table between virtual-key codes and Qt keys: the keys the program's
// accelerators and keyboard commands name, from real key events, by name in
// resources, and as forwarded WM_KEYDOWN / WM_KEYUP messages.
#include "gui_fixture.h"
#include "qt/keys.h"
#include "qt/message.h"

#include <QKeyEvent>
#include <QTest>
#include <QWidget>

using namespace nyx;
using namespace nyx::qt;
using nyx::qt::testing::GuiTest;

namespace {

// Checks the mapping between virtual-key codes and Qt keys with one table that two tests share.
// The first test turns each row into a Qt key and back, and its code into a name and back; the
// second clicks the same rows into a widget and compares what the widget recorded with the table,
// position by position. The third leaves the table aside: it posts key messages to a plain object,
// pumps so that they arrive, and turns the received messages back into key events.
struct KeyCase {
    int vk;
    int modifiers;
    Qt::Key qtKey;
    bool keypad;
};

// The order counts, because the event test compares by index. A row for Shift, Ctrl or Alt itself
// would be dropped by KeySink and upset the count. The keypad flag separates codes that share a Qt
// key: VK_SUBTRACT and VK_OEM_MINUS both give Key_Minus.
const KeyCase kKeys[] = {
    {VK_F1, 0, Qt::Key_F1, false},          {VK_F1 + 4, FSHIFT, Qt::Key_F5, false},
    {VK_F12, 0, Qt::Key_F12, false},        {VK_LEFT, 0, Qt::Key_Left, false},
    {VK_UP, 0, Qt::Key_Up, false},          {VK_RIGHT, FSHIFT, Qt::Key_Right, false},
    {VK_DOWN, 0, Qt::Key_Down, false},      {VK_PRIOR, 0, Qt::Key_PageUp, false},
    {VK_NEXT, 0, Qt::Key_PageDown, false},  {VK_INSERT, 0, Qt::Key_Insert, false},
    {VK_DELETE, 0, Qt::Key_Delete, false},  {VK_BACK, 0, Qt::Key_Backspace, false},
    {VK_ESCAPE, 0, Qt::Key_Escape, false},  {VK_SPACE, 0, Qt::Key_Space, false},
    {VK_RETURN, 0, Qt::Key_Return, false},  {VK_ADD, 0, Qt::Key_Plus, true},
    {VK_SUBTRACT, 0, Qt::Key_Minus, true},  {VK_NUMPAD0 + 5, 0, Qt::Key_5, true},
    {'C', FCONTROL, Qt::Key_C, false},      {'S', FCONTROL, Qt::Key_S, false},
    {'I', 0, Qt::Key_I, false},             {'X', FCONTROL | FSHIFT, Qt::Key_X, false},
    {'7', 0, Qt::Key_7, false},             {VK_OEM_MINUS, 0, Qt::Key_Minus, false},
};

// Records the virtual keys of the key presses it gets.
class KeySink : public QWidget {
public:
    std::vector<std::pair<int, int>> seen;  // vk, modifier flags
    void keyPressEvent(QKeyEvent* e) override {
        const int vk = vkFor(e);
        // QTest sends separate presses for the modifiers of a click, so Ctrl+Shift+X arrives as
        // three presses. Skipping the modifier keys leaves one entry for each table row.
        if (vk != VK_SHIFT && vk != VK_CONTROL && vk != VK_MENU) seen.emplace_back(vk, modifierFlags(e->modifiers()));
    }
};

}  // namespace

class Keys : public GuiTest {};

TEST_F(Keys, TableRoundTripsEveryKeyTheProgramUses) {
    for (const KeyCase& k : kKeys) {
        SCOPED_TRACE(vkName(k.vk));
        const QKeyCombination q = qtKeyFor(k.vk, k.modifiers);
        EXPECT_EQ(q.key(), k.qtKey);
        EXPECT_EQ(q.keyboardModifiers().testFlag(Qt::KeypadModifier), k.keypad);
        EXPECT_EQ(modifierFlags(q.keyboardModifiers()), k.modifiers);
        // The way back needs the modifiers as well as the key, since without KeypadModifier the
        // keypad's 5 could not be told from the 5 of the main row.
        EXPECT_EQ(vkFor(q.key(), q.keyboardModifiers()), k.vk);
        EXPECT_EQ(vkFromName(vkName(k.vk)), k.vk);
    }
    // a code without a key, and names in the spellings resources use
    EXPECT_EQ(qtKeyFor(0xFF).key(), Qt::Key_unknown);
    EXPECT_TRUE(keySequenceFor(0xFF, 0).isEmpty());
    EXPECT_EQ(vkFromName("VK_RETURN"), VK_RETURN);
    EXPECT_EQ(vkFromName("esc"), VK_ESCAPE);
    EXPECT_EQ(vkFromName("F24"), VK_F24);
    // An unknown name gives 0: function keys end at F24, a leading zero is refused, and two
    // letters together name no key.
    EXPECT_EQ(vkFromName("F25"), 0);
    EXPECT_EQ(vkFromName("F01"), 0);
    EXPECT_EQ(vkFromName("AB"), 0);
    EXPECT_EQ(keySequenceFor('P', FCONTROL), QKeySequence(QStringLiteral("Ctrl+P")));
}

TEST_F(Keys, KeyEventsGiveTheirVirtualKeys) {
    KeySink w;
    w.show();
    for (const KeyCase& k : kKeys) {
        const QKeyCombination q = qtKeyFor(k.vk, k.modifiers);
        QTest::keyClick(&w, q.key(), q.keyboardModifiers());
    }
    // Stops the test on a wrong count, as the loop below indexes both lists with the same i.
    ASSERT_EQ(w.seen.size(), std::size(kKeys));
    for (std::size_t i = 0; i < w.seen.size(); ++i) {
        EXPECT_EQ(w.seen[i].first, kKeys[i].vk) << i;
        EXPECT_EQ(w.seen[i].second, kKeys[i].modifiers) << i;
    }
}

TEST_F(Keys, ForwardedKeysArriveAsKeyMessages) {
    QObject window;
    std::vector<os::WndMessage> got;
    for (std::uint32_t msg : {os::WM_KEYDOWN, os::WM_KEYUP})
        onMessage(&window, msg, [&](const os::WndMessage& m) -> LRESULT {
            got.push_back(m);
            return 0;
        });
    ASSERT_TRUE(postKey(handleOf(&window), VK_RETURN, true));
    ASSERT_TRUE(postKey(handleOf(&window), VK_RETURN, false));
    ASSERT_TRUE(postKey(handleOf(&window), VK_ESCAPE, true));
    pump();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].msg, os::WM_KEYDOWN);
    EXPECT_EQ(got[0].wParam, static_cast<WPARAM>(VK_RETURN));
    EXPECT_EQ(got[0].lParam, 1);
    EXPECT_EQ(got[1].msg, os::WM_KEYUP);
    // A key-up message carries bits 31 and 30 (key released, key was down before) beside the
    // repeat count of 1, which makes 0xC0000001. The cast drops any sign extension of a wider
    // lParam.
    EXPECT_EQ(static_cast<std::uint32_t>(got[1].lParam), 0xC0000001u);
    EXPECT_EQ(got[2].wParam, static_cast<WPARAM>(VK_ESCAPE));
    // and back into key events for widgets that take keys
    const auto down = keyEventFor(got[0]);
    ASSERT_TRUE(down);
    EXPECT_EQ(down->type(), QEvent::KeyPress);
    EXPECT_EQ(down->key(), Qt::Key_Return);
    EXPECT_EQ(keyEventFor(got[1])->type(), QEvent::KeyRelease);
    os::WndMessage other;
    other.msg = os::WM_COMMAND;
    EXPECT_FALSE(keyEventFor(other));
}
