// Auto-repeat buttons of both builds on the virtual clock: the repeat rhythm,
// the release and click notifications, the early end behind a modal window,
// the popup button's press, and the themed and unthemed faces.
#include "controls/velmora_controls.h"
#include "controls/vq4dlg_controls.h"
#include "control_input.h"
#include "gui_fixture.h"
#include "qt/clock.h"
#include "qt/dialog.h"
#include "qt/message.h"

#include <QApplication>
#include <QDialog>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cstdlib>
#include <memory>

using namespace nyx;
using nyx::controls::KitButton;
using nyx::controls::ThemeHelper;
using nyx::qt::testing::GuiTest;
using namespace controls_test;

namespace {

// Adapts one build's controls to the typed tests: the two button classes, a name for screenshots
// and build-specific checks, and a create() with the same signature as the other build's. A
// further build needs all four members and an entry in Builds.
struct VelmoraBuild {
    using MButton = velmora_controls::CMButton;
    using M2Button = velmora_controls::CM2Button;
    static constexpr const char* name = "velmora";
    template <class B>
    static bool create(B& b, QWidget* parent, UINT id, DWORD style, DWORD background = 0) {
        // The 48 x 24 size matters to the tests: mouse events use the button's own coordinates, so
        // {5, 5} lies inside it and {-40, -40} outside.
        return b.Create(QStringLiteral("Up"), style, QRect(10, 10, 48, 24), parent, id, background);
    }
};

struct Vq4DlgBuild {
    using MButton = vq4dlg_controls::CMButton;
    using M2Button = vq4dlg_controls::CM2Button;
    static constexpr const char* name = "vq4dlg";
    template <class B>
    static bool create(B& b, QWidget* parent, UINT id, DWORD style, DWORD /*background*/ = 0) {
        // This Create takes no colour, so the background argument is accepted only to keep the
        // signature alike and is then dropped.
        return b.Create(QStringLiteral("Up"), style, QRect(10, 10, 48, 24), parent, id);
    }
};

constexpr DWORD kVisible = velmora_controls::WS_VISIBLE;
// Both carry the button's id in wParam. WM_CTRL_CHANGED marks the end of a press or repeat series;
// WM_CTRL_PRESSED comes from the popup button at the moment of the press.
constexpr std::uint32_t WM_CTRL_CHANGED = 1124, WM_CTRL_PRESSED = 0x8001;
constexpr UINT kId = 1042;

// What the parent window receives, with the virtual time of arrival.
struct Received {
    std::uint32_t msg;
    WPARAM w;
    // For WM_COMMAND this tells the two sources apart: 0 is a timed repeat, non-zero is the click
    // made by the release.
    LPARAM l;
    // Milliseconds since the Parent's t0, not the clock's absolute reading.
    std::uint64_t t;
};

// Stands in for the owner window and logs the three messages a button may send it. The handlers
// capture this, so the object must stay where it was built. Declare it before the buttons placed
// on its widget: they are then destroyed first and leave the widget, which would otherwise try to
// delete children that live on the stack.
class Parent {
public:
    explicit Parent(std::uint64_t start) : t0(start) {
        for (std::uint32_t msg : {std::uint32_t(os::WM_COMMAND), WM_CTRL_CHANGED, WM_CTRL_PRESSED})
            qt::onMessage(&widget, msg, [this, msg](const os::WndMessage& m) -> LRESULT {
                // Logged before the callbacks run, so a callback that blocks, such as one opening
                // a modal dialog, still leaves its message in the list.
                got.push_back({msg, m.wParam, m.lParam, qt::clock().nowMs() - t0});
                if (onMessage) onMessage(msg);
                if (msg == os::WM_COMMAND && m.lParam == 0 && onRepeat) onRepeat();
                return 0;
            });
    }
    // Picks the timed repeats by their zero lParam and leaves the click out. The id is not looked
    // at here.
    std::vector<std::uint64_t> repeatTimes() const {
        std::vector<std::uint64_t> t;
        for (const Received& r : got)
            if (r.msg == os::WM_COMMAND && r.l == 0) t.push_back(r.t);
        return t;
    }
    // Counts entries with this message and id. The click flag only matters for WM_COMMAND, where
    // true selects clicks and false selects repeats; for the other messages it is ignored.
    int count(std::uint32_t msg, WPARAM w, bool click = false) const {
        int n = 0;
        for (const Received& r : got)
            if (r.msg == msg && r.w == w && (msg != os::WM_COMMAND || (r.l != 0) == click)) ++n;
        return n;
    }
    QWidget widget;
    std::vector<Received> got;
    // Called from inside the delivery of a repeat, so whatever it does happens while the button's
    // timer step is still waiting for the answer.
    std::function<void()> onRepeat;
    // Called for each of the three messages, and ahead of onRepeat when both are set.
    std::function<void(std::uint32_t)> onMessage;
    std::uint64_t t0;
};

// Each TYPED_TEST below runs once per entry in Builds, with TypeParam as the adapter. The
// fixture's base depends on the template, which is why its members are reached through this-> and
// the button types need typename.
template <class Build>
class Buttons : public GuiTest {};
using Builds = ::testing::Types<VelmoraBuild, Vq4DlgBuild>;
TYPED_TEST_SUITE(Buttons, Builds);

TYPED_TEST(Buttons, FiveSecondHoldRepeatsElevenTimesThenReleaseNotifiesAndClicks) {
    Parent parent(this->clock_.nowMs());
    typename TypeParam::MButton b;
    ASSERT_TRUE(TypeParam::create(b, &parent.widget, kId, kVisible));
    mouse(&b, QEvent::MouseButtonPress, {5, 5});
    // The virtual clock fires the timers that fall due on the way, so five seconds of holding need
    // no real waiting.
    this->clock_.advance(5000);
    // The press itself sends no repeat. Nine periods of 500 ms reach 4500, then the period drops
    // to 250 ms and gives 4750 and 5000: 9 + 2 = 11.
    EXPECT_EQ(parent.repeatTimes(),
              (std::vector<std::uint64_t>{500, 1000, 1500, 2000, 2500, 3000, 3500, 4000, 4500, 4750, 5000}));
    // Only repeats have arrived so far. A wParam equal to the bare id also means a zero high word,
    // which a Win32 parent reads as BN_CLICKED.
    for (const Received& r : parent.got) EXPECT_EQ(r.w, kId);
    mouse(&b, QEvent::MouseButtonRelease, {5, 5});
    // WM_CTRL_CHANGED is posted, so it reaches the parent only once the queue is run.
    this->pump();
    EXPECT_EQ(parent.count(WM_CTRL_CHANGED, kId), 1);
    EXPECT_EQ(parent.count(os::WM_COMMAND, kId, true), 1) << "the click's own BN_CLICKED";
    EXPECT_EQ(parent.got.back().msg, WM_CTRL_CHANGED) << "posted at the release, arrives after the click";
    EXPECT_EQ(qt::activeTimerCount(), 0);
    // Four more periods of 500 ms would fit in here; the count staying at 11 shows that the
    // release ended the series.
    this->clock_.advance(2000);
    EXPECT_EQ(parent.repeatTimes().size(), 11u);
}

TYPED_TEST(Buttons, ShortClickAndReleaseOutside) {
    Parent parent(this->clock_.nowMs());
    typename TypeParam::MButton b;
    ASSERT_TRUE(TypeParam::create(b, &parent.widget, kId, kVisible));
    // a click shorter than the first period
    mouse(&b, QEvent::MouseButtonPress, {5, 5});
    // One millisecond short of the first period, so the release comes before a repeat could fire.
    this->clock_.advance(499);
    mouse(&b, QEvent::MouseButtonRelease, {5, 5});
    this->pump();
    EXPECT_TRUE(parent.repeatTimes().empty());
    EXPECT_EQ(parent.count(os::WM_COMMAND, kId, true), 1);
    EXPECT_EQ(parent.count(WM_CTRL_CHANGED, kId), 1);

    // held into the 100 ms stage, released outside: the timer stops, no click
    parent.got.clear();
    mouse(&b, QEvent::MouseButtonPress, {5, 5});
    this->clock_.advance(7000);
    const std::size_t repeats = parent.repeatTimes().size();
    EXPECT_EQ(repeats, 9u + 9u + 2u);  // 4.5 s, 6.75 s, then 6.85 and 6.95 s
    mouse(&b, QEvent::MouseButtonRelease, {-40, -40});
    this->pump();
    EXPECT_EQ(parent.count(os::WM_COMMAND, kId, true), 0);
    EXPECT_EQ(parent.count(WM_CTRL_CHANGED, kId), 1);
    this->clock_.advance(1000);
    EXPECT_EQ(parent.repeatTimes().size(), repeats);

    // the next press starts at 500 ms again
    parent.got.clear();
    // Clearing the log does not reset t0, so the expected times have to be shifted by the moment
    // of this second press.
    const std::uint64_t pressAt = this->clock_.nowMs() - parent.t0;
    mouse(&b, QEvent::MouseButtonPress, {5, 5});
    this->clock_.advance(1000);
    EXPECT_EQ(parent.repeatTimes(), (std::vector<std::uint64_t>{pressAt + 500, pressAt + 1000}));
    mouse(&b, QEvent::MouseButtonRelease, {5, 5});
    this->pump();
}

TYPED_TEST(Buttons, RepeatHandlerOpeningAModalDialogEndsTheRepeats) {
    Parent parent(this->clock_.nowMs());
    typename TypeParam::MButton b;
    ASSERT_TRUE(TypeParam::create(b, &parent.widget, kId, kVisible));
    parent.widget.show();
    int dialogs = 0;
    // Plays a handler that complains about a value from within a repeat. exec() runs a nested
    // event loop inside the clock's advance.
    parent.onRepeat = [&] {
        QDialog d(&parent.widget);
        d.setWindowTitle(QStringLiteral("Value out of range"));
        ++dialogs;
        d.exec();
    };
    // Has to be scripted before the clock moves, since the dialog opens during advance() and
    // exec() returns only when something closes it.
    this->script().expectDialog("Value out of range", QDialog::Accepted);
    mouse(&b, QEvent::MouseButtonPress, {5, 5});
    this->clock_.advance(5000);
    // The repeat at 500 ms opens the dialog. The remaining 4500 ms of the hold must bring neither
    // a second dialog nor a second repeat.
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(parent.repeatTimes().size(), 1u);
    EXPECT_FALSE(b.repeating());
    EXPECT_EQ(qt::activeTimerCount(), 0);
    EXPECT_EQ(parent.count(WM_CTRL_CHANGED, kId), 1) << "the series ended";
    // a release that still reaches the button is no click and no second end
    mouse(&b, QEvent::MouseButtonRelease, {5, 5});
    this->pump();
    EXPECT_EQ(parent.count(os::WM_COMMAND, kId, true), 0);
    EXPECT_EQ(parent.count(WM_CTRL_CHANGED, kId), 1);
    parent.widget.hide();
}

TYPED_TEST(Buttons, HidingOrLosingTheFocusEndsTheRepeats) {
    Parent parent(this->clock_.nowMs());
    typename TypeParam::MButton b;
    ASSERT_TRUE(TypeParam::create(b, &parent.widget, kId, kVisible));
    parent.widget.show();
    // Pass 0 hides the button in mid-hold, pass 1 takes the focus away.
    for (int way = 0; way < 2; ++way) {
        parent.got.clear();
        // Pass 0 leaves the button hidden, so pass 1 has to show it again before pressing.
        b.show();
        mouse(&b, QEvent::MouseButtonPress, {5, 5});
        // Long enough for the repeat at 500 ms but not the one at 1000, so exactly one repeat is
        // expected however long the clock runs on.
        this->clock_.advance(600);
        if (way == 0) {
            b.hide();
        } else {
            // Delivered straight to the button, so the test does not depend on which window the
            // desktop has made active.
            QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
            QApplication::sendEvent(&b, &out);
        }
        this->clock_.advance(2000);
        EXPECT_EQ(parent.repeatTimes().size(), 1u) << way;
        EXPECT_EQ(qt::activeTimerCount(), 0) << way;
        mouse(&b, QEvent::MouseButtonRelease, {5, 5});
        this->pump();
        EXPECT_EQ(parent.count(os::WM_COMMAND, kId, true), 0) << way;
    }
    parent.widget.hide();
}

TYPED_TEST(Buttons, PopupButtonTellsTheParentFirstAndNeverRepeats) {
    Parent parent(this->clock_.nowMs());
    qt::testing::MessageSpy spy;
    typename TypeParam::M2Button b;
    ASSERT_TRUE(TypeParam::create(b, &parent.widget, kId,
                                  kVisible | velmora_controls::BS_AUTOCHECKBOX | velmora_controls::BS_PUSHLIKE));
    const HWND ph = qt::handleOf(&parent.widget);
    // Starts as true so that the check below also fails if WM_CTRL_PRESSED never arrives.
    bool checkedWhenPressed = true;
    parent.onMessage = [&](std::uint32_t msg) {
        if (msg == WM_CTRL_PRESSED) checkedWhenPressed = b.check() == 1;
    };
    mouse(&b, QEvent::MouseButtonPress, {5, 5});
    // sent (answered at once), before anything else reached the parent
    ASSERT_FALSE(parent.got.empty());
    EXPECT_EQ(parent.got.front().msg, WM_CTRL_PRESSED);
    EXPECT_EQ(parent.got.front().w, kId);
    std::vector<os::SpyRecord> toParent;
    // The spy also records traffic to other windows, so the order is judged on the parent's
    // messages alone.
    for (const auto& r : spy.records())
        if (r.r.hwnd == ph) toParent.push_back(r.r);
    ASSERT_FALSE(toParent.empty());
    EXPECT_EQ(toParent.front().kind, os::SpyRecord::SendDirect);
    EXPECT_EQ(toParent.front().msg, WM_CTRL_PRESSED);
    EXPECT_FALSE(checkedWhenPressed) << "the check follows the parent's answer";
    EXPECT_EQ(b.check(), 1);
    EXPECT_FALSE(b.isDown()) << "the press is not passed on";
    EXPECT_EQ(qt::activeTimerCount(), 0);
    // An auto-repeat button held this long would have sent six repeats, at 500 to 3000 ms.
    this->clock_.advance(3000);
    EXPECT_TRUE(parent.repeatTimes().empty());
    mouse(&b, QEvent::MouseButtonRelease, {5, 5});
    this->pump();
    EXPECT_EQ(parent.count(WM_CTRL_CHANGED, kId), 1);
    EXPECT_EQ(parent.count(os::WM_COMMAND, kId, true), 0) << "no BN_CLICKED from that press";
}

TYPED_TEST(Buttons, RepeatsAndTheClickReachADialogsClickHandler) {
    qt::DialogTemplate tpl;
    tpl.module = "controls-test";
    tpl.id = 900;
    tpl.title = "Page";
    tpl.width = 120;
    tpl.height = 60;
    qt::Dialog page(tpl);
    int clicks = 0;
    // Repeats and the click arrive under the same notification code, so one handler counts both:
    // repeats at 500 and 1000 ms, then the release.
    page.onCommand(kId, qt::BN_CLICKED, [&](qt::Notification&) { ++clicks; });
    std::vector<WPARAM> ended;
    qt::onMessage(&page, WM_CTRL_CHANGED, [&](const os::WndMessage& m) -> LRESULT {
        ended.push_back(m.wParam);
        return 0;
    });
    typename TypeParam::MButton b;
    ASSERT_TRUE(TypeParam::create(b, &page, kId, kVisible));
    mouse(&b, QEvent::MouseButtonPress, {5, 5});
    this->clock_.advance(1200);
    EXPECT_EQ(clicks, 2) << "two repeats";
    mouse(&b, QEvent::MouseButtonRelease, {5, 5});
    this->pump();
    EXPECT_EQ(clicks, 3) << "and the click";
    EXPECT_EQ(ended, std::vector<WPARAM>{kId});
}

// ---- faces --------------------------------------------------------------------

TEST(ButtonFace, StateRulesInOrder) {
    using namespace nyx::controls;
    // The table fixes the precedence: held beats disabled, disabled beats pressed, pressed beats
    // hot, and hot beats default. A row with several flags set expects the strongest one, so hot,
    // pressed and disabled together give PBS_DISABLED.
    struct Case {
        bool def, hot, pressed, disabled, held;
        PushButtonState expected;
    } cases[] = {
        {false, false, false, false, false, PBS_NORMAL},
        {true, false, false, false, false, PBS_DEFAULTED},
        {true, true, false, false, false, PBS_HOT},
        {true, true, true, false, false, PBS_PRESSED},
        {false, true, true, true, false, PBS_DISABLED},
        {false, false, false, true, true, PBS_PRESSED},
        {true, true, true, true, true, PBS_PRESSED},
        {false, false, false, false, true, PBS_PRESSED},
    };
    // A failure prints the five flags as digits in the order of the fields, for instance 11100 for
    // default, hot and pressed.
    for (const Case& c : cases)
        EXPECT_EQ(pushButtonState(c.def, c.hot, c.pressed, c.disabled, c.held), c.expected)
            << c.def << c.hot << c.pressed << c.disabled << c.held;
}

// The face without the caption: the outer three pixels all round.
bool sameEdges(const QImage& a, const QImage& b) {
    // Comes first because the loops use a's size to index into b.
    if (a.size() != b.size()) return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const bool edge = x < 3 || y < 3 || x >= a.width() - 3 || y >= a.height() - 3;
            if (edge && a.pixel(x, y) != b.pixel(x, y)) return false;
        }
    return true;
}

TYPED_TEST(Buttons, ThemedFaceFollowsTheStateTable) {
    Parent parent(this->clock_.nowMs());
    ThemeHelper theme;
    typename TypeParam::MButton b;
    ASSERT_TRUE(TypeParam::create(b, &parent.widget, kId, kVisible));
    b.SetThemeHelper(&theme);
    ASSERT_EQ(b.themeHelper(), &theme);
    // Draws the expected face directly through the theme helper. The fill is needed because a new
    // QImage has undefined contents and would show wherever the theme part is transparent.
    auto reference = [&](int state) {
        QImage img(b.size(), QImage::Format_ARGB32_Premultiplied);
        QPainter p(&img);
        p.fillRect(img.rect(), b.color(KitButton::BackOut));
        theme.drawThemeBackground(*theme.openThemeData(&b, "BUTTON"), p, nyx::controls::BP_PUSHBUTTON, state, img.rect());
        return img;
    };
    auto face = [&] { return this->grab(&b).convertToFormat(QImage::Format_ARGB32_Premultiplied); };
    // Sends the enter and leave events by hand, so the hot state does not depend on where the real
    // cursor is.
    auto hover = [&](bool in) {
        if (in) {
            QEnterEvent e(QPointF(5, 5), QPointF(5, 5), QPointF(b.mapToGlobal(QPoint(5, 5))));
            QApplication::sendEvent(&b, &e);
        } else {
            QEvent e(QEvent::Leave);
            QApplication::sendEvent(&b, &e);
        }
    };
    EXPECT_TRUE(sameEdges(face(), reference(nyx::controls::PBS_NORMAL)));
    saveShot(face(), std::string("button_") + TypeParam::name + "_normal");
    // From here each step adds a flag and keeps the earlier ones, so every comparison also shows
    // that the newer state wins over those already set.
    b.setDefault(true);
    EXPECT_TRUE(sameEdges(face(), reference(nyx::controls::PBS_DEFAULTED)));
    hover(true);
    EXPECT_TRUE(sameEdges(face(), reference(nyx::controls::PBS_HOT)));
    b.setDown(true);
    EXPECT_TRUE(sameEdges(face(), reference(nyx::controls::PBS_PRESSED)));
    saveShot(face(), std::string("button_") + TypeParam::name + "_pressed");
    b.setEnabled(false);
    EXPECT_TRUE(sameEdges(face(), reference(nyx::controls::PBS_DISABLED)));
    saveShot(face(), std::string("button_") + TypeParam::name + "_disabled");
    b.SetHeld(true);
    EXPECT_TRUE(sameEdges(face(), reference(nyx::controls::PBS_PRESSED)));
    // held shows pressed also with the mouse elsewhere and the button up
    b.setEnabled(true);
    b.setDown(false);
    b.setDefault(false);
    hover(false);
    EXPECT_TRUE(sameEdges(face(), reference(nyx::controls::PBS_PRESSED)));
    saveShot(face(), std::string("button_") + TypeParam::name + "_held");
    // Guards the comparisons above: if the theme drew two states with the same edges, a button
    // showing the wrong one would pass unnoticed.
    EXPECT_FALSE(sameEdges(reference(nyx::controls::PBS_PRESSED), reference(nyx::controls::PBS_NORMAL)));
    EXPECT_FALSE(sameEdges(reference(nyx::controls::PBS_DISABLED), reference(nyx::controls::PBS_NORMAL)));
    EXPECT_FALSE(sameEdges(reference(nyx::controls::PBS_HOT), reference(nyx::controls::PBS_NORMAL)));
    EXPECT_FALSE(sameEdges(reference(nyx::controls::PBS_DEFAULTED), reference(nyx::controls::PBS_NORMAL)));
}

TYPED_TEST(Buttons, BackgroundColourOfTheThemedFace) {
    Parent parent(this->clock_.nowMs());
    ThemeHelper theme;
    typename TypeParam::MButton b;
    // The colour is in COLORREF order with red in the low byte, so 0x0000FF becomes QColor(255, 0,
    // 0).
    ASSERT_TRUE(TypeParam::create(b, &parent.widget, kId, kVisible, 0x0000FF));  // red
    b.SetThemeHelper(&theme);
    // The corner pixel shows the backdrop rather than the themed face, so it reveals which
    // background colour was used.
    const QColor corner = this->grab(&b).pixelColor(0, 0);
    if (std::string(TypeParam::name) == "velmora") EXPECT_EQ(corner, QColor(255, 0, 0));
    else EXPECT_EQ(corner, b.color(KitButton::BackOut)) << "the library's Create has no colour";
}

TYPED_TEST(Buttons, ThemesOff) {
    Parent parent(this->clock_.nowMs());
    ThemeHelper theme;
    // Set before the helper is attached, because the program's button decides at SetThemeHelper
    // whether to keep it.
    theme.setAppThemed(false);
    typename TypeParam::MButton b;
    ASSERT_TRUE(TypeParam::create(b, &parent.widget, kId, kVisible));
    b.SetThemeHelper(&theme);
    // A plain button without a helper, given the same size and caption, serves as the expected
    // unthemed picture.
    KitButton kit(&parent.widget);
    kit.setGeometry(b.geometry());
    kit.setText(b.text());
    const bool program = std::string(TypeParam::name) == "velmora";
    if (program) {
        // The program's button refuses a helper whose theming is off and leaves the flat look as
        // well, so the reference must be switched over too or the pictures would differ in style.
        EXPECT_EQ(b.themeHelper(), nullptr);
        EXPECT_FALSE(b.flatLook());
        kit.setFlatLook(false);
    } else {
        EXPECT_EQ(b.themeHelper(), &theme);
        EXPECT_TRUE(b.flatLook()) << "the owner's look stays";
    }
    const QImage mine = this->grab(&b), plain = this->grab(&kit);
    EXPECT_EQ(mine, plain);
    saveShot(mine, std::string("button_") + TypeParam::name + "_unthemed");
    // the library's button asks the helper again at each paint
    if (!program) {
        // No second SetThemeHelper call is made: the helper kept from before is enough for the
        // next paint to come out themed.
        theme.setAppThemed(true);
        EXPECT_NE(this->grab(&b), plain);
    }
}

}  // namespace
