// The notification rules (notify.h), one row per rule, each run on the
// program's path and on the user's path, plus the up-down order, the typing
// limit, the lock-out and reflection.
#include "gui_fixture.h"
#include "os/hwnd.h"
#include "os/prompt.h"
#include "qt/dialog.h"
#include "qt/message.h"

#include <QCheckBox>
#include <QRadioButton>
#include <QStyleOptionSlider>
#include <QTest>

using namespace nyx;
using namespace nyx::qt;
using nyx::qt::testing::GuiTest;

namespace {

// The order of the lines matters. The up-down 20 takes the control before it, edit 19, as its
// buddy, and "arrowkeys" lets the Up key in that edit step it. The radio group runs from the
// "group" flag on 16 to the next one on 19; the trackbar between them is no radio button and does
// not count as a member.
const char* const kNotifyTemplate = R"(
dialog 9100 "Notify" 300 220
  edit     10 ""  4 4 60 12
  edit     11 ""  4 20 60 40  multiline vscroll
  combo    12 ""  70 4 60 80  droplist
  list     13 ""  70 24 60 40
  tab      14 ""  140 4 150 60
  check    15 "Check"  4 64 60 10
  radio    16 "One"  4 78 40 10  group
  radio    17 "Two"  50 78 40 10
  trackbar 18 ""  4 92 100 16
  edit     19 ""  120 92 40 12  group
  updown   20 ""  150 92 10 12  autobuddy setbuddyint alignright arrowkeys
  listctrl 21 ""  4 112 200 60  checkboxes
  button   1  "OK"  240 200 50 14  default group
  button   2  "Cancel"  180 200 50 14
end
)";

// A copy of the fields the tests compare, so the log stays valid after the notification has been
// handled.
struct Rec {
    std::uint32_t msg;
    int id, code, pos, delta;
};

class Notifications : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        ASSERT_EQ(addTemplates("n", kNotifyTemplate, "inline"), "");
        dlg = std::make_unique<Dialog>("n", 9100);
        // The spy is in place before the window is created, so the log may already hold entries
        // when a test starts. Tests that count from a certain point clear it first.
        dlg->setNotifySpy([this](const Notification& n) { log.push_back({n.msg, n.id, n.code, n.pos, n.delta}); });
        dlg->createModeless();
        pump();
    }
    void TearDown() override {
        // The dialog goes before the fixture shuts down; left to the member's destructor, it would
        // outlive GuiTest::TearDown.
        dlg.reset();
        GuiTest::TearDown();
    }
    // Message, id and code must all match, because a code has a meaning only within its message:
    // CBN_SELCHANGE and SB_LINEDOWN are both 1.
    int count(std::uint32_t msg, int id, int code) const {
        int k = 0;
        for (const Rec& r : log) k += r.msg == msg && r.id == id && r.code == code;
        return k;
    }
    std::unique_ptr<Dialog> dlg;
    std::vector<Rec> log;
};

// Finds the middle of the handle by asking the style where it draws it. The option is filled by
// hand because QSlider's own initStyleOption is protected. The point holds only for the current
// position, so it has to be fetched again after the slider moves.
QPoint sliderHandle(QSlider* s) {
    QStyleOptionSlider opt;
    opt.initFrom(s);
    opt.orientation = s->orientation();
    opt.minimum = s->minimum();
    opt.maximum = s->maximum();
    opt.sliderPosition = s->sliderPosition();
    opt.sliderValue = s->value();
    opt.singleStep = s->singleStep();
    opt.pageStep = s->pageStep();
    opt.subControls = QStyle::SC_SliderHandle | QStyle::SC_SliderGroove;
    return s->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, s).center();
}

// The up arrow takes the upper half of the control, so a quarter of the height hits its middle.
QPoint upArrow(UpDown* u) { return QPoint(u->width() / 2, u->height() / 4); }

}  // namespace

// One rule with an action for each path and the number of matching notifications it must cause.
// The user's action starts from the state the program's action left behind.
struct Row {
    const char* rule;
    std::uint32_t msg;
    int id, code;
    std::function<void(Dialog&)> program;
    int programCount;
    std::function<void(Dialog&)> user;
    int userCount;
};

TEST_F(Notifications, EachRuleOnTheProgramAndTheUserPath) {
    const std::uint32_t CMD = os::WM_COMMAND;
    // Fills the lists once, however many rows call it. The first call comes from the combo box row
    // and fills all four controls, so whatever the inserts report falls outside the counts of the
    // list, tab and list control rows.
    auto fill = [](Dialog& d) {
        auto* cb = d.itemAs<ComboBox>(12);
        auto* lb = d.itemAs<ListBox>(13);
        auto* tab = d.itemAs<TabControl>(14);
        auto* lc = d.itemAs<ListCtrl>(21);
        if (cb->count() == 0)
            for (const char* s : {"a", "b", "c"}) {
                cb->addString(s);
                lb->addString(s);
                tab->insertItem(tab->itemCount(), s);
            }
        if (lc->itemCount() == 0) {
            lc->insertColumn(0, "Name", 80);
            lc->insertColumn(1, "Value", 60);
            lc->insertItem(0, "first");
            lc->insertItem(1, "second");
            lc->setItemText(1, 1, "2");
        }
    };
    const Row rows[] = {
        {"single-line edit: every set notifies, identical text too", CMD, 10, EN_CHANGE,
         [](Dialog& d) { d.setItemText(10, "5"); d.setItemText(10, "5"); d.setItemText(10, "6"); }, 3,
         [](Dialog& d) { QTest::keyClicks(d.item(10), "ab"); }, 2},
        {"multi-line edit: a set is silent", CMD, 11, EN_CHANGE,
         [](Dialog& d) { d.setItemText(11, "x"); d.setItemText(11, "y"); }, 0,
         [](Dialog& d) { QTest::keyClicks(d.item(11), "ab"); }, 2},
        {"combo box: selection from the user only", CMD, 12, CBN_SELCHANGE,
         [&](Dialog& d) { fill(d); d.itemAs<ComboBox>(12)->setCurSel(1); }, 0,
         [](Dialog& d) { QTest::keyClick(d.item(12), Qt::Key_Down); }, 1},
        {"list box: selection from the user only", CMD, 13, LBN_SELCHANGE,
         [&](Dialog& d) { fill(d); d.itemAs<ListBox>(13)->setCurSel(0); }, 0,
         [](Dialog& d) { QTest::keyClick(d.item(13), Qt::Key_Down); }, 1},
        {"tab control: selection from the user only", WM_NOTIFY, 14, TCN_SELCHANGE,
         [&](Dialog& d) { fill(d); d.itemAs<TabControl>(14)->setCurSel(1); }, 0,
         [](Dialog& d) {
             QTabBar* bar = d.itemAs<TabControl>(14)->tabBar();
             // The program's half selected tab 1, so a click on tab 2 is a real change.
             QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(2).center());
         }, 1},
        {"check box: setting the check is silent, a click notifies", CMD, 15, BN_CLICKED,
         [](Dialog& d) { d.checkButton(15, 1); d.checkButton(15, 0); }, 0,
         [](Dialog& d) { QTest::mouseClick(d.item(15), Qt::LeftButton); }, 1},
        {"radio button: setting the check is silent, a click notifies", CMD, 17, BN_CLICKED,
         [](Dialog& d) { d.checkButton(17, 1); d.checkButton(16, 1); }, 0,
         [](Dialog& d) { QTest::mouseClick(d.item(17), Qt::LeftButton); }, 1},
        {"trackbar: released capture from the mouse only", WM_NOTIFY, 18, NM_RELEASEDCAPTURE,
         [](Dialog& d) { d.itemAs<Trackbar>(18)->setPos(50); }, 0,
         [](Dialog& d) {
             auto* t = d.itemAs<Trackbar>(18);
             QTest::keyClick(t, Qt::Key_Right);  // keys move it without releasing anything
             // Taken after the key press, which has moved the handle.
             const QPoint h = sliderHandle(t);
             QTest::mousePress(t, Qt::LeftButton, {}, h);
             QTest::mouseMove(t, h + QPoint(10, 0));
             QTest::mouseRelease(t, Qt::LeftButton, {}, h + QPoint(10, 0));
         }, 1},
        {"trackbar: a click in the channel releases the capture too", WM_NOTIFY, 18, NM_RELEASEDCAPTURE,
         [](Dialog& d) { d.itemAs<Trackbar>(18)->setPos(20); }, 0,
         [](Dialog& d) {
             auto* t = d.itemAs<Trackbar>(18);
             // Three pixels from the right end lies in the channel, clear of the handle at
             // position 20.
             QTest::mouseClick(t, Qt::LeftButton, {}, QPoint(t->width() - 3, t->height() / 2));
             EXPECT_GT(t->value(), 20);  // it paged towards the click
         }, 1},
        {"trackbar: a key scrolls by a line, setting the position does not", os::WM_HSCROLL, 18, SB_LINEDOWN,
         [](Dialog& d) { d.itemAs<Trackbar>(18)->setPos(20); }, 0,
         [](Dialog& d) { QTest::keyClick(d.item(18), Qt::Key_Right); }, 1},
        {"up-down: a set position writes the buddy, which notifies", CMD, 19, EN_CHANGE,
         [](Dialog& d) { d.itemAs<UpDown>(20)->setPos(7); }, 1,
         [](Dialog& d) {
             auto* u = d.itemAs<UpDown>(20);
             // From position 7 the click steps to 6 in the default range of 100 to 0, which writes
             // the buddy once.
             QTest::mouseClick(u, Qt::LeftButton, {}, upArrow(u));
         }, 1},
        {"up-down: the delta goes out for the user's step only", WM_NOTIFY, 20, UDN_DELTAPOS,
         [](Dialog& d) { d.itemAs<UpDown>(20)->setPos(9); }, 0,
         [](Dialog& d) { QTest::keyClick(d.item(19), Qt::Key_Up); }, 1},
        {"list control: every state change notifies", WM_NOTIFY, 21, LVN_ITEMCHANGED,
         [&](Dialog& d) { fill(d); d.itemAs<ListCtrl>(21)->setItemState(0, LVIS_SELECTED, LVIS_SELECTED); }, 1,
         [](Dialog& d) { d.itemAs<ListCtrl>(21)->setCheck(1, true); }, 1},
        {"list control: a click from the user only", WM_NOTIFY, 21, NM_CLICK,
         [&](Dialog& d) { fill(d); d.itemAs<ListCtrl>(21)->setItemState(1, LVIS_SELECTED, LVIS_SELECTED); }, 0,
         [](Dialog& d) {
             auto* lc = d.itemAs<ListCtrl>(21);
             // subItemRect counts from the control's corner, while the click goes to the viewport,
             // so the viewport's offset is taken off. Column 1 is hit to stay away from the check
             // box in column 0.
             QTest::mouseClick(lc->viewport(), Qt::LeftButton, {}, lc->subItemRect(1, 1).center() - lc->viewport()->pos());
         }, 1},
    };
    // The rows share one dialog and run in order. The log is emptied before each path, and pump()
    // delivers whatever was posted before the count is taken.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.rule);
        log.clear();
        r.program(*dlg);
        pump();
        EXPECT_EQ(count(r.msg, r.id, r.code), r.programCount) << "program's path";
        log.clear();
        r.user(*dlg);
        pump();
        EXPECT_EQ(count(r.msg, r.id, r.code), r.userCount) << "user's path";
    }
}

TEST_F(Notifications, TypingLimitNeverCutsTheProgramsText) {
    auto* e = dlg->itemAs<Edit>(10);
    e->setLimitText(3);
    dlg->setItemText(10, "123456");
    EXPECT_EQ(e->text(), "123456");
    // The log was not cleared, so this also shows that creating the dialog sent no EN_CHANGE for
    // edit 10.
    EXPECT_EQ(count(os::WM_COMMAND, 10, EN_CHANGE), 1);
    // The cursor must stand behind the 6 for Backspace to remove it; the result, "12345", is still
    // over the limit of 3.
    QTest::keyClick(e, Qt::Key_End);
    QTest::keyClick(e, Qt::Key_Backspace);  // an over-long text may still shrink
    EXPECT_EQ(e->text(), "12345");
    dlg->setItemText(10, "");
    QTest::keyClicks(e, "abcdef");
    EXPECT_EQ(e->text(), "abc");
    QTest::keyClick(e, Qt::Key_A, Qt::NoModifier);
    EXPECT_EQ(e->text(), "abc");
}

TEST_F(Notifications, RadioGroupsAreExclusiveAndCanBeCleared) {
    EXPECT_EQ(dlg->radioGroupIds(16), (std::vector<int>{16, 17}));
    QTest::mouseClick(dlg->item(16), Qt::LeftButton);
    QTest::mouseClick(dlg->item(17), Qt::LeftButton);
    EXPECT_FALSE(dlg->isButtonChecked(16));
    EXPECT_TRUE(dlg->isButtonChecked(17));
    dlg->checkButton(17, 0);  // no button checked is a state of its own
    EXPECT_FALSE(dlg->isButtonChecked(16) || dlg->isButtonChecked(17));
    dlg->checkRadioButton(16, 17, 16);
    EXPECT_TRUE(dlg->isButtonChecked(16));
    // An exclusive group in Qt does not let its checked button be unchecked, so clearing has to
    // suspend the exclusiveness. The two clicks that follow show that it is back.
    clearRadioGroup(dlg->radioGroup(16));
    EXPECT_FALSE(dlg->isButtonChecked(16) || dlg->isButtonChecked(17));
    QTest::mouseClick(dlg->item(16), Qt::LeftButton);
    EXPECT_TRUE(dlg->isButtonChecked(16));  // still exclusive afterwards
    QTest::mouseClick(dlg->item(17), Qt::LeftButton);
    EXPECT_FALSE(dlg->isButtonChecked(16));
}

TEST_F(Notifications, UpDownStepsDeltaThenBuddyThenScrollAndMayBeRefused) {
    auto* u = dlg->itemAs<UpDown>(20);
    auto* buddy = dlg->itemAs<Edit>(19);
    ASSERT_EQ(u->buddy(), buddy);
    // aligned right: it sits inside the buddy's old rectangle, the buddy gives way
    const QRect old = dlg->templateRect(19);
    EXPECT_EQ(u->geometry().right(), old.right());
    // QRect::right() is the last pixel inside the rectangle, so one more is where the up-down
    // begins: the two touch without overlapping.
    EXPECT_EQ(buddy->geometry().right() + 1, u->geometry().left());
    // the default range runs 100 to 0: the up arrow counts down
    EXPECT_EQ(u->lower(), 100);
    EXPECT_EQ(u->upper(), 0);
    // With the lower end at 4095 and the upper at 0, up still means towards 0: a step from 10 has
    // the delta -1 and ends at 9.
    u->setRange(4095, 0);
    u->setPos(10);
    // setPos has just written the buddy and so sent an EN_CHANGE, which must not appear among the
    // four entries expected below.
    log.clear();
    QTest::mousePress(u, Qt::LeftButton, {}, upArrow(u));
    QTest::mouseRelease(u, Qt::LeftButton, {}, upArrow(u));
    EXPECT_EQ(buddy->text(), "9");
    // The exact size is asserted before the entries are indexed. UDN_DELTAPOS comes first and
    // carries the old position 10, as the step can still be refused then; the scroll message comes
    // after the buddy has changed and carries the new 9.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].code, UDN_DELTAPOS);
    EXPECT_EQ(log[0].pos, 10);
    EXPECT_EQ(log[0].delta, -1);
    EXPECT_EQ(log[1].code, EN_CHANGE);
    EXPECT_EQ(log[1].id, 19);
    EXPECT_EQ(log[2].msg, os::WM_VSCROLL);
    EXPECT_EQ(log[2].code, SB_THUMBPOSITION);
    EXPECT_EQ(log[2].pos, 9);
    EXPECT_EQ(log[3].code, SB_ENDSCROLL);
    // held down, the arrow repeats on the layer's clock
    log.clear();
    QTest::mousePress(u, Qt::LeftButton, {}, upArrow(u));
    // The press steps at once from 9 to 8; the repeats at 500, 600, 700 and 800 take it to 4. The
    // test moves the clock itself, so no real waiting is involved.
    clock_.advance(500 + 3 * 100);
    QTest::mouseRelease(u, Qt::LeftButton, {}, upArrow(u));
    EXPECT_EQ(buddy->text(), "4");
    // the dialog can refuse the step
    dlg->onNotify(20, UDN_DELTAPOS, [](Notification&) -> LRESULT { return 1; });
    log.clear();
    // The handler's nonzero answer refuses the step, so the buddy is not written and sends no
    // EN_CHANGE.
    u->step(true);
    EXPECT_EQ(buddy->text(), "4");
    EXPECT_EQ(count(os::WM_COMMAND, 19, EN_CHANGE), 0);
    // a buddy text that is no number reads back as "not ok"
    dlg->setItemText(19, "x");
    bool ok = true;
    // With "x" in the buddy the last valid position, 4, is returned, and only the flag tells that
    // the text could not be read.
    EXPECT_EQ(u->pos(&ok), 4);
    EXPECT_FALSE(ok);
}

TEST_F(Notifications, LockOutReflectionAndPostedCommands) {
    int handled = 0;
    dlg->onCommand(10, EN_CHANGE, [&](Notification&) { ++handled; });
    // Locking holds back the handlers, not the text: the edit takes "a" all the same.
    dlg->setNotifyLocked(true);
    dlg->setItemText(10, "a");
    EXPECT_EQ(handled, 0);
    dlg->setNotifyLocked(false);
    // The same text again still notifies, as a single-line edit does for every set, which is why
    // the count reaches 1.
    dlg->setItemText(10, "a");
    EXPECT_EQ(handled, 1);
    // the control's own handler sees it first and may keep it
    int reflected = 0;
    // Returning true keeps the notification from the dialog's table. "b" makes the counter 1 and
    // passes on, so handled becomes 2; "c" makes it 2 and is kept, so handled stays at 2.
    dlg->onReflect(10, EN_CHANGE, [&](Notification&) { return ++reflected > 1; });
    dlg->setItemText(10, "b");
    dlg->setItemText(10, "c");
    EXPECT_EQ(reflected, 2);
    EXPECT_EQ(handled, 2);
    // WM_COMMAND posted to the dialog: a button's click without a button press
    int clicks = 0;
    dlg->onCommand(15, BN_CLICKED, [&](Notification&) { ++clicks; });
    // The code sits in the high word of the first parameter, so a plain 15 carries code 0, which
    // is BN_CLICKED. The message is only queued; the handler runs in pump().
    ASSERT_TRUE(os::postMessage(handleOf(dlg.get()), os::WM_COMMAND, 15, 0));
    pump();
    EXPECT_EQ(clicks, 1);
    // IDOK without a handler ends the dialog through onOK
    ASSERT_TRUE(os::postMessage(handleOf(dlg.get()), os::WM_COMMAND, os::IDOK, 0));
    pump();
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->result(), os::IDOK);
}
