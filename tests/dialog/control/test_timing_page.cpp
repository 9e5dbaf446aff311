// The timing page over a simulated camera: its template per camera, typed
// values reaching the camera, the trigger modes switching controls, the step
// buttons, "FPS based" and the camera synchronisation.
#include "camera_dialog_fixture.h"

#include "timing_page.h"

#include "qt/balloon.h"

#include <QAbstractButton>
#include <QDir>
#include <QStyle>
#include <QCheckBox>
#include <QRadioButton>
#include <QLineEdit>
#include <QGroupBox>
#include <QLabel>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace nyx::test {
namespace {

using nyx::dlg::COptionsDlgTiming;
using nyx::dlg::PageSlot;

// Bits of dwGeneralCapsDESC1 which the tests add to the description before the dialog is built. On
// scmos_rs, 0x8000 alone changes the template from 146 to 154.
constexpr DWORD kCapsFrameRate = 0x8000, kCapsExtSynch = 0x40000;

// The ccd profile has the modulation timing page; without it, the plain one.
void plainTiming(NYX_Camera& c) { c.strSensor.strDescription2.dwValuesDESC2[15] &= ~1u; }

// The tests follow one pattern: openCamera, then makeDialog with a callback that edits the camera
// data before the page is built, then an action by control id. The outcome is checked in three
// places: reported() for the messages to the dialog's owner, copy() for the dialog's own data, and
// sent() for what reached the simulated camera.
class TimingPage : public CameraDialogTest {
protected:
    // Null if the slot is empty or holds another kind of page.
    COptionsDlgTiming* page() const { return dynamic_cast<COptionsDlgTiming*>(dlg_->page(PageSlot::Timing)); }
    NYX_Camera& copy() const { return dlg_->copy(); }
    void click(int id) {
        // Ids 15005 to 15008 are the step buttons, which come from stepButton() and not from
        // item(). Any other id must name a button, or the cast gives null and the assertion leaves
        // click() without clicking.
        auto* b = id >= 15005 && id <= 15008 ? page()->stepButton(id) : qobject_cast<QAbstractButton*>(page()->item(id));
        ASSERT_NE(b, nullptr) << id;
        b->click();
        pump();
    }
    bool enabled(int id) const {
        QWidget* w = id >= 15005 && id <= 15008 ? page()->stepButton(id) : page()->item(id);
        // An id without a widget counts as disabled, so EXPECT_FALSE(enabled(id)) also holds for a
        // control which the template does not have.
        return w && w->isEnabled();
    }
    // The items of group 1 reported since the last call.
    std::vector<int> reported() {
        std::vector<int> out;
        // The message carries the item with 256 added, so an lParam of 259 is item 3. Clearing
        // posted_ drops the other kinds of message as well.
        for (const auto& m : postedOf(kMsgChange)) out.push_back(static_cast<int>(m.lParam) - 256);
        posted_.clear();
        return out;
    }
    // Looks through the whole transcript, so a request from before the action counts too unless
    // clearTranscript() was called first.
    bool sent(WORD code, DWORD value) const {
        for (const auto& e : sim()->transcript()) {
            // The first two bytes of a request are its code, low byte first. Shorter requests have
            // no code and are skipped.
            if (e.request.size() < 2 || (e.request[0] | (e.request[1] << 8)) != code) continue;
            const auto* v = reinterpret_cast<const std::uint8_t*>(&value);
            // The value may stand anywhere in the request, as four bytes in host order. On a
            // little-endian host 1200 is looked for as B0 04 00 00.
            if (std::search(e.request.begin(), e.request.end(), v, v + 4) != e.request.end()) return true;
        }
        return false;
    }
    // The text the entry shows for a value, as a user would type it.
    static QString textOf(vq4dlg_controls::CTimeEdit* entry, std::int64_t value) {
        // Borrows the entry itself to format the value, then puts the old value back, so the text
        // has the exact layout the entry expects when it is typed in.
        const std::int64_t keep = entry->GetValue();
        entry->SetValue(value);
        const QString t = entry->GetText();
        entry->SetValue(keep);
        return t;
    }
    void leave(int id) {
        qt::Notification n;
        // 0x0111 is WM_COMMAND. The focus loss is handed to the page directly, so the test does
        // not depend on which window really has the focus.
        n.msg = 0x0111, n.id = id, n.code = qt::EN_KILLFOCUS, n.control = page()->item(id);
        page()->notify(n);
        pump();
    }
    void screenshot(const char* name) {
        const char* dir = std::getenv("NYX_SCREENSHOT_DIR");
        // Pictures are saved only when the environment variable names a directory; otherwise this
        // does nothing.
        if (dir) dlg_->grab().save(QDir(dir).filePath(name));
    }
};

TEST_F(TimingPage, TemplatePerCamera) {
    struct Case {
        const char* profile;
        const char* extra;
        DWORD setCaps;
        int templateId;
    };
    // The frame rate bit turns 146 into 154, while CameraType=0x1000 leads to 155 without any
    // added bit. The ccd camera gets 146 only because plainTiming() takes its modulation page
    // away.
    const Case cases[] = {{"scmos_rs", "", 0, 146}, {"scmos_rs", "", kCapsFrameRate, 154},
                          {"scmos_rs", "CameraType=0x1000", 0, 155}, {"ccd", "", 0, 146}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + " " + c.extra);
        openCamera(c.profile, c.extra);
        makeDialog(0, [&](NYX_Camera& cam) {
            plainTiming(cam);
            cam.strSensor.strDescription.dwGeneralCapsDESC1 |= c.setCaps;
        });
        ASSERT_NE(page(), nullptr);
        EXPECT_EQ(page()->GetTemplateId(), c.templateId);
        EXPECT_NE(page()->diagram(), nullptr);
        // isVisible() is false for every child of a hidden window, so the diagram's own state
        // counts only when the dialog is shown.
        EXPECT_TRUE(page()->diagram()->isVisible() || !dlg_->isVisible());
        screenshot((std::string("timing_") + std::to_string(c.templateId) + ".png").c_str());
        // what the page shows is whole: every shown time entry holds its text
        // unscrolled, every radio and check box its label, inside its group
        const int frame = page()->style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
        for (const QLineEdit* e : page()->findChildren<QLineEdit*>()) {
            // isVisibleTo(page()) ignores whether the dialog itself is on screen, so the layout is
            // checked either way.
            if (!e->isVisibleTo(page()) || e->text().isEmpty()) continue;
            // The text must fit between the two frame edges with 6 pixels to spare: an entry 100
            // wide with a frame of 1 has room for 92.
            EXPECT_LE(e->fontMetrics().horizontalAdvance(e->text()), e->width() - 2 * frame - 6) << e->text().toStdString();
        }
        const auto groups = page()->findChildren<QGroupBox*>();
        for (const QAbstractButton* b : page()->findChildren<QAbstractButton*>()) {
            if (!b->isVisibleTo(page()) || !(qobject_cast<const QRadioButton*>(b) || qobject_cast<const QCheckBox*>(b))) continue;
            SCOPED_TRACE(b->text().toStdString());
            EXPECT_LE(b->sizeHint().width(), b->width());
            const QGroupBox* around = nullptr;
            // The group is found by position, as the visible box that holds the button's centre.
            // Both geometries are relative to the parent, so the comparison needs boxes and
            // buttons with the same parent.
            for (const QGroupBox* g : groups)
                if (g->isVisibleTo(page()) && g->geometry().contains(b->geometry().center())) around = g;
            ASSERT_NE(around, nullptr);
            // The whole button has to stay 3 pixels inside the left and right edges of the group
            // and 2 above its bottom.
            EXPECT_TRUE(around->geometry().adjusted(3, 0, -3, -2).contains(b->geometry()));
        }
        closeDialog();
        NYX_CloseCamera(cam_);
        cam_ = nullptr;
    }
}

TEST_F(TimingPage, TypedExposureReachesTheCameraWhenTheFieldIsLeft) {
    openCamera("ccd");
    makeDialog(0, [](NYX_Camera& c) {
        plainTiming(c);
        // With time base 0 the table holds nanoseconds, so the exposure starts at 5000 ns.
        c.strTiming.wTimeBaseExposure = 0;
        c.strTiming.dwExposureTable[0] = 5000;
    });
    auto* e = page()->exposureEntry();
    const DWORD before = copy().strTiming.dwExposureTable[0];
    e->setWindowText(textOf(e, 1234));  // as typed: the entry reports the change
    pump();
    EXPECT_EQ(reported(), std::vector<int>{2});
    EXPECT_EQ(copy().strTiming.dwExposureTable[0], before);  // the copy keeps the old value while typing
    // Drops the requests made so far, so that the later sent() can only match one caused by
    // leaving the field.
    sim()->clearTranscript();
    leave(1012);
    // Item 2 is reported again together with item 3, because leaving changes the copy. The typed
    // 1234 is cut to twelve whole steps of 100.
    EXPECT_EQ(reported(), (std::vector<int>{2, 3}));
    EXPECT_EQ(copy().strTiming.dwExposureTable[0], 1200u);  // down to the 100 ns step
    EXPECT_EQ(copy().strTiming.wTimeBaseExposure, 0);
    EXPECT_TRUE(sent(SET_DELAY_EXPOSURE_TIME, 1200));
    // leaving again without a change reports nothing
    leave(1012);
    EXPECT_TRUE(reported().empty());
}

TEST_F(TimingPage, ExternalExposureControlDisablesTheTimingControls) {
    // Runs once with the frame rate bit and once without, since the two templates have different
    // controls to switch off.
    for (DWORD caps : {DWORD{0}, kCapsFrameRate}) {
        SCOPED_TRACE(caps);
        openCamera("scmos_rs");
        makeDialog(0, [&](NYX_Camera& c) {
            c.strSensor.strDescription.dwGeneralCapsDESC1 = (c.strSensor.strDescription.dwGeneralCapsDESC1 & ~0x80u) | caps;
            c.strTiming.wTriggerMode = 0;
        });
        const std::vector<int> timing = {1012, 1013, 1016, 1017, 15005, 15006, 15007, 15008};
        // The trigger buttons set these modes: 1008 gives 0, 1009 gives 1, 1010 gives 2, 1011
        // gives 3 and 1032 gives 4.
        click(1011);
        EXPECT_EQ(copy().strTiming.wTriggerMode, 3);
        EXPECT_EQ(reported(), std::vector<int>{1});
        for (int id : timing) EXPECT_FALSE(enabled(id)) << id;
        EXPECT_FALSE(page()->diagram()->isEnabled());
        if (caps) {
            EXPECT_FALSE(enabled(1145));
        }
        click(1009);
        EXPECT_EQ(copy().strTiming.wTriggerMode, 1);
        for (int id : {1012, 1016, 15005, 15006}) EXPECT_TRUE(enabled(id)) << id;
        EXPECT_TRUE(page()->diagram()->isEnabled());
        // Which control must come back depends on the template: the "FPS based" box 1145 with the
        // frame rate bit, the delay entry 1013 without it.
        EXPECT_TRUE(enabled(caps ? 1145 : 1013));
        closeDialog();
        NYX_CloseCamera(cam_);
        cam_ = nullptr;
    }
}

TEST_F(TimingPage, StepButtonReportsAndWritesTheExposure) {
    openCamera("ccd");
    makeDialog(0, plainTiming);
    const std::int64_t before = page()->exposureEntry()->GetValue();
    click(15006);
    // A click is a complete change, so items 2 and 3 come at once, without the field being left.
    EXPECT_EQ(reported(), (std::vector<int>{2, 3}));
    EXPECT_GT(page()->exposureEntry()->GetValue(), before);
    EXPECT_EQ(copy().strTiming.dwExposureTable[0], page()->exposureEntry()->GetValue());
    EXPECT_TRUE(sent(SET_DELAY_EXPOSURE_TIME, copy().strTiming.dwExposureTable[0]));
}

TEST_F(TimingPage, FpsBasedMovesTheRowsAndHidesTheDelay) {
    openCamera("scmos_rs");
    makeDialog(0, [](NYX_Camera& c) {
        c.strSensor.strDescription.dwGeneralCapsDESC1 |= kCapsFrameRate;
        c.strTiming.wTimingControlMode = 0;
        c.strTiming.dwFrameRate = 12300000;
    });
    // The positions are noted before the switch, because the rows trade places: the frame rate
    // 1023 takes the exposure's row, the exposure takes the delay's row and the delay is hidden.
    // The second click must bring the first two back.
    const int exposureRow = page()->item(1012)->y(), delayRow = page()->item(1013)->y();
    EXPECT_FALSE(page()->item(1023)->isVisible());
    click(1145);
    EXPECT_EQ(reported(), (std::vector<int>{2, 3}));
    EXPECT_EQ(copy().strTiming.wTimingControlMode, 1);
    EXPECT_EQ(page()->item(1023)->y(), exposureRow);
    EXPECT_EQ(page()->item(1012)->y(), delayRow);
    EXPECT_TRUE(page()->item(1023)->isVisible());
    EXPECT_FALSE(page()->item(1013)->isVisible());
    EXPECT_EQ(copy().strTiming.wTimeBaseExposure, 0);
    // In this mode the exposure comes from dwFrameRateExposure, not from the exposure table.
    EXPECT_EQ(page()->exposureEntry()->GetValue(), copy().strTiming.dwFrameRateExposure);  // in ns
    EXPECT_EQ(page()->frameRateEntry()->GetValue(), copy().strTiming.dwFrameRate);
    screenshot("timing_154_fps.png");
    click(1145);
    EXPECT_EQ(page()->item(1012)->y(), exposureRow);
    EXPECT_TRUE(page()->item(1013)->isVisible());
}

TEST_F(TimingPage, MasterAndSlaveForceAutoSequence) {
    openCamera("scmos_rs", "CameraType=0x1000");
    makeDialog(0, [](NYX_Camera& c) {
        c.strSensor.strDescription.dwGeneralCapsDESC1 |= kCapsExtSynch;
        // Starting in mode 1 makes the forced change to 0 visible, both in the copy and as the
        // extra report of item 1.
        c.strTiming.wTriggerMode = 1;
        c.strTiming.wCameraSynchMode = 0;
    });
    ASSERT_EQ(page()->GetTemplateId(), 155);
    click(1156);
    EXPECT_EQ(reported(), (std::vector<int>{1, 9}));
    EXPECT_EQ(copy().strTiming.wTriggerMode, 0);
    // All five trigger buttons are locked, so the forced mode cannot be changed while the
    // synchronisation is on.
    for (int id : {1008, 1009, 1010, 1011, 1032}) EXPECT_FALSE(enabled(id)) << id;
    click(1159);
    EXPECT_EQ(reported(), std::vector<int>{9});  // already Auto Sequence
    EXPECT_FALSE(page()->diagram()->isEnabled());
    // The slave setting goes further than the master one and also takes away the timing entries,
    // the diagram and "FPS based".
    for (int id : {1012, 1013, 1023, 1145}) EXPECT_FALSE(enabled(id)) << id;
    // Switching the synchronisation off unlocks the trigger buttons and the diagram again.
    click(1149);
    EXPECT_TRUE(enabled(1008));
    EXPECT_TRUE(page()->diagram()->isEnabled());
}

}  // namespace
}  // namespace nyx::test

namespace nyx::test {
namespace {

// Gives the tests below a suite name of their own while they keep the helpers of TimingPage.
class TimingPageEditing : public TimingPage {};

TEST_F(TimingPageEditing, NoDelayCameraKeepsTheDelayRowDisabled) {
    openCamera("ccd");
    makeDialog(0, [](NYX_Camera& c) {
        plainTiming(c);
        c.strSensor.strDescription.dwMaxDelayDESC = 0;
        c.strTiming.wTriggerMode = 0;
    });
    // Mode 1011 disables all timing controls and the following 1008 enables them again. With a
    // maximum delay of 0 the delay row must not come back with the others.
    for (int mode : {1009, 1011, 1008}) {
        click(mode);
        for (int id : {1013, 1017, 15007, 15008}) EXPECT_FALSE(enabled(id)) << mode << " " << id;
    }
}

TEST_F(TimingPageEditing, UpStepInTheNanosecondFieldAddsTheExposureStep) {
    openCamera("ccd");
    makeDialog(0, [](NYX_Camera& c) {
        plainTiming(c);
        c.strTiming.wTimeBaseExposure = 0;
        c.strTiming.dwExposureTable[0] = 5000;
    });
    auto* e = page()->exposureEntry();
    // The caret decides which field a step changes, and the position before the last character
    // lies in the last one.
    e->SetCaretPos(e->text().size() - 1);  // the ns field
    qt::Notification n;
    n.msg = qt::WM_NOTIFY, n.id = 1016, n.code = qt::UDN_DELTAPOS, n.delta = -1, n.control = page()->item(1016);
    page()->notify(n);  // Up
    pump();
    // A delta of -1 is one step up, here by the camera's step of 100: 5000 becomes 5100.
    EXPECT_EQ(copy().strTiming.dwExposureTable[0], 5100u);
    // Only item 2 is reported, since the field has not been left yet; compare the {2, 3} after
    // leave().
    EXPECT_EQ(reported(), std::vector<int>{2});
}

// The frame-rate spin: an Up or Down step in the field under the caret.
void stepFrameRate(COptionsDlgTiming* page, int delta) {
    auto* e = page->frameRateEntry();
    e->SetCaretPos(e->text().size() - 1);  // the last field
    qt::Notification n;
    n.msg = qt::WM_NOTIFY, n.id = 1027, n.code = qt::UDN_DELTAPOS, n.delta = delta, n.control = page->item(1027);
    page->notify(n);
}

TEST_F(TimingPageEditing, TriggerStartWithTheTriggerLineOffFallsBackToAutoSequence) {
    // The balloon needs both conditions: a selected line with "Trigger" in its name and that line
    // switched off.
    struct Case {
        const char* name;
        bool on;
        bool balloon;
    };
    const Case cases[] = {
        {"Exposure Trigger", false, true},
        {"Exposure Trigger", true, false},
        {"Exposure Start", false, false},  // no line named "Trigger"
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.name << " " << k.on);
        openCamera("ccd");
        makeDialog(0, [&](NYX_Camera& c) {
            plainTiming(c);
            std::strcpy(c.strSensor.strSignalDesc.strSingleSignalDesc[0].szSignalName[0], k.name);
            // Selector 0 goes with the name written into entry 0 just above.
            c.strTiming.strSignal[0].wSelector = 0;
            c.strTiming.strSignal[0].wEnable = k.on ? 1 : 0;
            // Starts in mode 1, so a fallback to 0 can be told from the click merely being refused
            // and the old mode kept.
            c.strTiming.wTriggerMode = 1;
        });
        posted_.clear();
        click(1010);  // External Exp. Start
        const auto live = qt::Balloon::live();
        ASSERT_EQ(live.size(), k.balloon ? 1u : 0u);
        if (k.balloon) {
            EXPECT_EQ(live[0]->title(), "Trigger signal info!");
            EXPECT_EQ(live[0]->text(), "Trigger mode not possible,\r\nbecause trigger input is disabled.\r\n"
                                       "Please enable trigger signal under I/O signals.");
            EXPECT_EQ(live[0]->timeoutMs(), 5500u);
            const QPoint tip = page()->item(1008)->mapToGlobal(page()->item(1008)->rect().center());
            // The anchor need not be the exact centre of the button: horizontal and vertical
            // distance together may be up to the button's width.
            EXPECT_LE((live[0]->anchor() - tip).manhattanLength(), page()->item(1008)->width());
        }
        EXPECT_EQ(copy().strTiming.wTriggerMode, k.balloon ? 0 : 2);
        EXPECT_EQ(static_cast<QAbstractButton*>(page()->item(1008))->isChecked(), k.balloon);
        // One report in every case; the fallback does not add a second one.
        EXPECT_EQ(reported(), std::vector<int>{1});
        // 9 is none of the expected modes, so a call that left the variable alone would fail the
        // check below. The mode is asked from the camera here, not from the dialog's copy.
        WORD mode = 9;
        ASSERT_EQ(NYX_GetTriggerMode(cam_, &mode), 0u);
        EXPECT_EQ(mode, k.balloon ? 0 : 2);
        qt::Balloon::closeAll();
        closeDialog();
        NYX_CloseCamera(cam_);
        cam_ = nullptr;
    }
}

TEST_F(TimingPageEditing, ExternalSynchRoundsTheRateAndStepsByHundredHertz) {
    openCamera("scmos_rs", "CameraType=0x1000");
    makeDialog(0, [](NYX_Camera& c) {
        c.strSensor.strDescription.dwGeneralCapsDESC1 |= kCapsExtSynch | kCapsFrameRate;
        c.strTiming.wTriggerMode = 0;
        c.strTiming.wTimingControlMode = 0;
        // Deliberately not a multiple of 100000. Choosing the external synchronisation brings it
        // to 12300000.
        c.strTiming.dwFrameRate = 12345678;
    });
    ASSERT_EQ(page()->GetTemplateId(), 155);
    click(1032);  // Ext. Synch.
    EXPECT_EQ(copy().strTiming.wTriggerMode, 4);
    EXPECT_TRUE(static_cast<QAbstractButton*>(page()->item(1145))->isChecked());
    // "FPS based" is switched on by the mode and locked, so the user cannot leave it while the
    // external synchronisation is chosen.
    EXPECT_FALSE(enabled(1145));
    EXPECT_EQ(copy().strTiming.wTimingControlMode, 1);
    EXPECT_EQ(copy().strTiming.dwFrameRate, 12300000u);
    EXPECT_EQ(page()->frameRateEntry()->GetValue(), 12300000);
    // The steps build on each other: up from 12300000 to 12400000, down to 12300000, down again to
    // 12200000.
    for (auto [delta, want] : {std::pair{-1, 12400000u}, {1, 12300000u}, {1, 12200000u}}) {
        stepFrameRate(page(), delta);
        pump();
        EXPECT_EQ(copy().strTiming.dwFrameRate, want) << delta;
        EXPECT_TRUE(sent(SET_FRAMERATE, want)) << want;
    }
}

TEST_F(TimingPageEditing, DiagramDragReportsOnlyAtTheRelease) {
    openCamera("ccd");
    makeDialog(0, plainTiming);
    auto* diagram = page()->diagram();
    const std::int64_t before = page()->exposureEntry()->GetValue();
    // Sends what the diagram would send to the page and waits for the answer; 1 means that the
    // page handled it. The flags tell the stages apart: 514 while the mark moves, 3 at the
    // release.
    auto drag = [&](std::uint32_t flags) {
        LRESULT answer = 0;
        nyx::os::SendOptions o;
        ASSERT_EQ(nyx::os::sendMessage(qt::handleOf(page()), nyx::os::WndMessage{vq4dlg_controls::WM_CTRL_CHANGED, 0, flags, {}}, o, &answer),
                  nyx::os::SendStatus::Done);
        pump();
        EXPECT_EQ(answer, 1);
    };
    posted_.clear();
    // Time 0 is the exposure. The diagram is set first and the message sent after it, because the
    // page reads the new time when the message arrives.
    diagram->SetTime(diagram->GetTime(0) * 2, 0);
    drag(514);  // the exposure mark moves
    const std::int64_t moved = page()->exposureEntry()->GetValue();
    EXPECT_GT(moved, before);
    EXPECT_TRUE(reported().empty());
    diagram->SetTime(diagram->GetTime(0) + diagram->GetTime(0) / 2, 0);
    drag(514);
    EXPECT_GT(page()->exposureEntry()->GetValue(), moved);
    EXPECT_TRUE(reported().empty());
    drag(3);  // released
    // Nothing was reported during the two moves, so this pair stands for the whole drag.
    EXPECT_EQ(reported(), (std::vector<int>{2, 3}));
    EXPECT_EQ(copy().strTiming.dwExposureTable[0], page()->exposureEntry()->GetValue());
    drag(0);  // a step button's release: nothing
    EXPECT_TRUE(reported().empty());
}

TEST_F(TimingPageEditing, HoldingTheStepButtonRepeatsAndReportsEachTick) {
    openCamera("ccd");
    makeDialog(0, plainTiming);
    QWidget* b = page()->stepButton(15006);
    posted_.clear();
    std::int64_t last = page()->exposureEntry()->GetValue();
    QTest::mousePress(b, Qt::LeftButton, {}, b->rect().center());
    pump();
    int ticks = 0;
    // Six slices of 500 ms. A slice may hold no tick or several, so the reports are counted in
    // pairs of items 2 and 3 and not expected in each slice.
    for (int i = 0; i < 6; ++i) {
        clock_.advance(500);
        pump();
        const auto items = reported();
        // An odd number would make items[k + 1] below read past the end, so the test stops here.
        ASSERT_EQ(items.size() % 2, 0u);
        for (std::size_t k = 0; k < items.size(); k += 2) EXPECT_EQ((std::vector<int>{items[k], items[k + 1]}), (std::vector<int>{2, 3}));
        ticks += static_cast<int>(items.size() / 2);
        if (!items.empty()) {
            EXPECT_GT(page()->exposureEntry()->GetValue(), last);
            last = page()->exposureEntry()->GetValue();
        }
    }
    EXPECT_GE(ticks, 2);  // the first press and the auto-repeat
    EXPECT_EQ(copy().strTiming.dwExposureTable[0], last);
    EXPECT_TRUE(sent(SET_DELAY_EXPOSURE_TIME, static_cast<DWORD>(last)));
    // released over the button: the click's own step, then the series ends
    QTest::mouseRelease(b, Qt::LeftButton, {}, b->rect().center());
    pump();
    EXPECT_EQ(reported(), (std::vector<int>{2, 3}));
    EXPECT_GT(page()->exposureEntry()->GetValue(), last);
    last = page()->exposureEntry()->GetValue();
    // Two more virtual seconds would bring further ticks if the repeat were still running.
    clock_.advance(2000);
    pump();
    EXPECT_TRUE(reported().empty());
    EXPECT_EQ(page()->exposureEntry()->GetValue(), last);
}

TEST_F(TimingPageEditing, PopupSliderReportsOnlyWhenItCloses) {
    openCamera("ccd");
    makeDialog(0, [](NYX_Camera& c) {
        plainTiming(c);
        c.strTiming.wTimeBaseExposure = 0;
        c.strTiming.dwExposureTable[0] = 5000;
    });
    auto* e = page()->exposureEntry();
    e->SetCaretPos(e->text().size() - 1);  // the ns field
    auto* button = dynamic_cast<vq4dlg_controls::CMButton*>(page()->item(1018));
    ASSERT_NE(button, nullptr);
    posted_.clear();
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    pump();
    ASSERT_NE(page()->popup(), nullptr);
    EXPECT_TRUE(button->held());
    // Moving the slider changes the entry and the dialog's copy at once, but the camera and the
    // owner hear nothing until the popup closes.
    page()->popup()->SetPos(10000, true);
    pump();
    const std::int64_t moved = e->GetValue();
    EXPECT_GT(moved, 5000);
    EXPECT_EQ(moved % 100, 0);  // on the exposure step
    EXPECT_EQ(copy().strTiming.dwExposureTable[0], moved);
    EXPECT_TRUE(reported().empty());
    // The moved value differs from the initial 5000, so a match here could only come from the
    // slider.
    EXPECT_FALSE(sent(SET_DELAY_EXPOSURE_TIME, static_cast<DWORD>(moved)));
    // Escape closes the popup but does not undo the move: the value is reported and sent to the
    // camera now.
    QTest::keyClick(page()->popup(), Qt::Key_Escape);
    pump();
    EXPECT_EQ(page()->popup(), nullptr);
    EXPECT_FALSE(button->held());
    EXPECT_EQ(reported(), (std::vector<int>{2, 3}));
    EXPECT_TRUE(sent(SET_DELAY_EXPOSURE_TIME, static_cast<DWORD>(moved)));
    screenshot("timing_146_steps.png");
}

}  // namespace
}  // namespace nyx::test
