// The timing page of a camera with the modulation mode, over the simulated ccd
// camera: the period kept above delay + exposure + the periodical condition,
// delay or exposure fixed when they cannot fit, the monitor offset range, the
// trigger radios while modulating, the number of exposures and what other
// pages' changes mean for modulation.
#include "camera_dialog_fixture.h"

#include "sensor_misc_page.h"
#include "timing_mod_page.h"

#include "nyx_telegram.h"
#include "os/prompt.h"
#include "qt/balloon.h"

#include <QAbstractButton>
#include <QDir>

#include <algorithm>
#include <cstdlib>

namespace nyx::test {
namespace {

using nyx::dlg::COptionsDlgTimingMod;
using nyx::dlg::PageSlot;

// Values for dwValuesDESC2, which open() writes to indices 0 to 8 and 15. maxPeriodMs is in
// milliseconds, while condition, margin, offsetStep and the offset limits are in nanoseconds, so
// the default condition of 1000 counts as 1 us in the sums below.
struct Desc2 {
    DWORD minPeriod = 10000, maxPeriodMs = 1, condition = 1000, maxExposures = 100;
    std::int32_t minOffset = -5000;
    DWORD maxOffset = 10000, periodStep = 1000, margin = 1000, offsetStep = 100;
    DWORD caps = 0x1;
};

// Starting times of a test. The default period of 15 us is shorter than 3 + 1 + 20 = 24 us, so
// switching modulation on has to stretch it.
struct Times {
    DWORD exposureUs = 20, delayUs = 3, periodUs = 15;
    WORD modulation = 0, trigger = 0, acquire = 0;
    std::int32_t offsetNs = 0;
};

class ModulationPage : public CameraDialogTest {
protected:
    // Balloons are read through the static Balloon::live(), so one left open here could be taken
    // for a later test's own.
    void TearDown() override {
        qt::Balloon::closeAll();
        CameraDialogTest::TearDown();
    }
    // A failed ASSERT in here, as in click() and type(), only leaves the helper; the calling test
    // goes on.
    void open(const Times& t, const Desc2& d = {}) {
        openCamera("ccd");
        makeDialog(0, [&](NYX_Camera& c) {
            DWORD* v = c.strSensor.strDescription2.dwValuesDESC2;
            v[0] = d.minPeriod, v[1] = d.maxPeriodMs, v[2] = d.condition, v[3] = d.maxExposures;
            v[4] = static_cast<DWORD>(d.minOffset), v[5] = d.maxOffset, v[6] = d.periodStep, v[7] = d.margin;
            v[8] = d.offsetStep, v[15] = d.caps;
            NYX_Timing& tm = c.strTiming;
            // Time base 1 is microseconds, which lets the tables take the values of Times as they
            // are.
            tm.wTimeBaseExposure = tm.wTimeBaseDelay = 1;
            tm.dwExposureTable[0] = t.exposureUs;
            tm.dwDelayTable[0] = t.delayUs;
            tm.dwPeriodicalTime = t.periodUs;
            tm.wTimebasePeriodical = 1;
            tm.wModulationMode = t.modulation;
            tm.wTriggerMode = t.trigger;
            tm.dwNumberOfExposures = 5;
            // The offset is signed but travels in a DWORD; a negative value wraps here and comes
            // back when cast to int32, as the offset test does.
            tm.dwMonitorOffset = static_cast<DWORD>(t.offsetNs);
            c.strRecording.wAcquMode = t.acquire;
        });
        ASSERT_NE(page(), nullptr);
        // Balloons raised while the dialog was built are dropped, so a test sees only those its
        // own actions cause.
        qt::Balloon::closeAll();
    }
    // Null when the slot holds another page class, which open() asserts against.
    COptionsDlgTimingMod* page() const { return dynamic_cast<COptionsDlgTimingMod*>(dlg_->page(PageSlot::Timing)); }
    // The dialog's working copy, not the camera's state; what the camera received is read from the
    // transcript.
    NYX_Timing& timing() const { return dlg_->copy().strTiming; }
    void click(int id) {
        auto* b = qobject_cast<QAbstractButton*>(page()->item(id));
        ASSERT_NE(b, nullptr) << id;
        b->click();
        pump();
    }
    void type(int id, const QString& text) {
        auto* e = qobject_cast<qt::Edit*>(page()->item(id));
        ASSERT_NE(e, nullptr) << id;
        e->setWindowText(text);
        pump();
    }
    // lParam holds the page number times 256 plus the item, and this page is number 1, so 0x106
    // gives item 6. All posted messages are then dropped, which makes each call return only the
    // changes since the one before.
    std::vector<int> reported() {
        std::vector<int> out;
        for (const auto& m : postedOf(kMsgChange)) out.push_back(static_cast<int>(m.lParam) - 0x100);
        posted_.clear();
        return out;
    }
    // Tests membership only, so neither the order nor a repeated report matters to the callers.
    static bool has(const std::vector<int>& items, int item) {
        return std::find(items.begin(), items.end(), item) != items.end();
    }
    // The periodical time (word at 6) of the last SET_MODULATION_MODE the camera got.
    std::optional<DWORD> sentPeriod() const {
        // Stays empty when no such telegram was sent, which keeps that case apart from a period of
        // 0.
        std::optional<DWORD> out;
        // The code and the period are little-endian, and at least 10 bytes are needed to read
        // bytes 6 to 9. The top byte is widened to DWORD before the shift, because 128 or more
        // would otherwise reach the sign bit of an int.
        for (const auto& e : sim()->transcript())
            if (e.request.size() >= 10 && (e.request[0] | (e.request[1] << 8)) == SET_MODULATION_MODE)
                out = e.request[6] | (e.request[7] << 8) | (e.request[8] << 16) | (DWORD(e.request[9]) << 24);
        return out;
    }
    // An empty string when no balloon is open, so a comparison fails instead of reading past an
    // empty list.
    QString balloonText() const {
        const auto live = qt::Balloon::live();
        return live.empty() ? QString() : live.back()->text();
    }
    void screenshot(const char* name) {
        const char* dir = std::getenv("NYX_SCREENSHOT_DIR");
        if (dir) dlg_->grab().save(QDir(dir).filePath(name));
    }
};

TEST_F(ModulationPage, ModulateSelectsAutoSequenceAndStretchesThePeriod) {
    open({.trigger = 2}, {.caps = 0x1 | 0x4});
    EXPECT_FALSE(page()->item(1022)->isEnabled());
    click(1126);
    const auto items = reported();
    EXPECT_TRUE(has(items, 1) && has(items, 5) && has(items, 6)) << ::testing::PrintToString(items);
    EXPECT_EQ(timing().wModulationMode, 1);
    EXPECT_EQ(timing().wTriggerMode, 0);
    EXPECT_TRUE(page()->isButtonChecked(1008));
    // 3 us delay + 1 us condition + 20 us exposure
    EXPECT_EQ(timing().dwPeriodicalTime, 24u);
    EXPECT_EQ(page()->periodEntry()->GetValue(), 24);
    // The copy, the entry field and the telegram must agree on the stretched period; a mismatch
    // means the page changed one without the others.
    EXPECT_EQ(sentPeriod(), std::optional<DWORD>(24));
    // no soft trigger while modulating; the external modes as the description allows
    EXPECT_FALSE(page()->item(1009)->isEnabled());
    EXPECT_FALSE(page()->item(1010)->isEnabled());
    EXPECT_TRUE(page()->item(1011)->isEnabled());
    EXPECT_TRUE(page()->item(1022)->isEnabled());
    screenshot("vq4_dlg_152_modulating.png");
}

TEST_F(ModulationPage, DelayOrExposureThatCannotFitIsFixed) {
    struct Case {
        DWORD exposureUs, delayUs;
        const char* ending;
        DWORD exposureAfterUs, delayAfterUs;
    };
    // The period can grow to 1000 us at most, and 1 us of it is the condition. With 800 + 300 the
    // exposure is cut to 1000 - 1 - 300 = 699, with 300 + 800 the delay is. In the last case each
    // time alone exceeds the period and both are replaced.
    const Case cases[] = {
        {800, 300, "Fixed exposure!", 699, 300},
        {300, 800, "Fixed delay!", 300, 699},
        {5000, 6000, "Fixed delay and exposure!", 49000, 49000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ending);
        open({.exposureUs = c.exposureUs, .delayUs = c.delayUs, .periodUs = 500, .modulation = 1});
        // The text reads as milliseconds:microseconds, so 400 us is asked for, too short for every
        // case.
        type(1022, QStringLiteral("000:400"));
        const auto items = reported();
        EXPECT_TRUE(has(items, 3) && has(items, 4) && has(items, 6)) << ::testing::PrintToString(items);
        EXPECT_TRUE(balloonText().endsWith(QLatin1String(c.ending))) << balloonText().toStdString();
        // The page may store a time in another base than it was given, so the table value is
        // brought to microseconds from base 0 (ns), 1 (us) or 2 (ms) before comparing.
        auto us = [](DWORD v, WORD base) { return base == 0 ? v / 1000 : base == 2 ? v * 1000 : v; };
        EXPECT_EQ(us(timing().dwExposureTable[0], timing().wTimeBaseExposure), c.exposureAfterUs);
        EXPECT_EQ(us(timing().dwDelayTable[0], timing().wTimeBaseDelay), c.delayAfterUs);
        // the period runs to the longest the camera allows (1 ms)
        EXPECT_EQ(timing().dwPeriodicalTime, 1000u);
        closeDialog();
        // Each pass opens its own camera. The dialog goes first as it works on the camera, and
        // cam_ must not keep the closed handle.
        NYX_CloseCamera(cam_);
        cam_ = nullptr;
    }
}

TEST_F(ModulationPage, MonitorOffsetStaysWithinExposureAndDelay) {
    // delay 2 us, exposure 5 us, margin 1 us, step 100 ns, limits -5 ... 10 us: -3.0 ... 4.9 us
    const std::pair<const char*, double> cases[] = {{"6.0", 4.9}, {"-4.25", -3.0}, {"2.37", 2.3}};
    open({.exposureUs = 5, .delayUs = 2, .periodUs = 100, .modulation = 1});
    // 6.0 and -4.25 both lie inside the description's own limits, so it is the delay and exposure
    // that hold them to 4.9 and -3.0. 2.37 goes down to the 100 ns step, 2.3, where the nearest
    // step would be 2.4.
    for (auto [typed, held] : cases) {
        SCOPED_TRACE(typed);
        // Without this, the sentPeriod() check below could be met by a telegram of an earlier
        // case.
        sim()->clearTranscript();
        type(1025, QString::fromLatin1(typed));
        EXPECT_DOUBLE_EQ(page()->monitorOffset(), held);
        // The product may fall just beside the whole number, so half a unit away from zero is
        // added before the cast truncates: -3000.5 becomes -3000.
        EXPECT_EQ(static_cast<std::int32_t>(timing().dwMonitorOffset), static_cast<std::int32_t>(held * 1000 + (held < 0 ? -0.5 : 0.5)));
        EXPECT_EQ(page()->itemText(1025), QString::number(held, 'f', 1));
        EXPECT_TRUE(has(reported(), 8));
        EXPECT_TRUE(sentPeriod().has_value());  // the five modulation values went out together
    }
}

// A step of 0 must not be divided by: 2.37 stays as typed, where the 100 ns step gives 2.3. The
// period of 50 us is above the 8 us needed, so nothing else alters it.
TEST_F(ModulationPage, StepsOfZeroMeanNoRounding) {
    open({.exposureUs = 5, .delayUs = 2, .periodUs = 100, .modulation = 1},
         {.periodStep = 0, .offsetStep = 0});
    type(1025, QStringLiteral("2.37"));
    EXPECT_DOUBLE_EQ(page()->monitorOffset(), 2.37);
    type(1022, QStringLiteral("000:050"));
    EXPECT_EQ(timing().dwPeriodicalTime, 50u);
}

TEST_F(ModulationPage, NumberOfExposuresIsCheckedAndFollowsTheAcquireMode) {
    open({.modulation = 1});
    // The expectation has to stand before the typing, since the box appears and is answered within
    // type().
    script().expectMessageBox("Enter an integer between 1 and 100.", os::IDOK);
    type(1127, QStringLiteral("0"));
    EXPECT_EQ(timing().dwNumberOfExposures, 1u);
    EXPECT_EQ(page()->itemText(1127), QStringLiteral("1"));
    script().expectMessageBox("Enter an integer between 1 and 100.", os::IDOK);
    type(1127, QStringLiteral("500"));
    EXPECT_EQ(timing().dwNumberOfExposures, 100u);
    EXPECT_TRUE(has(reported(), 7));
    // Nothing remaining proves that both boxes really came up.
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_TRUE(page()->item(1127)->isEnabled());
    // Stands in for the recording page: the copy is changed first, then the report of page 5, item
    // 3 (the acquire mode) makes this page read it again.
    dlg_->copy().strRecording.wAcquMode = 1;
    page()->OnOtherPageChanged(5, 3);
    EXPECT_FALSE(page()->item(1127)->isEnabled());
}

// 1.5 s is well within the 5000 ms the description allows here, yet the entry holds at 999 ms.
TEST_F(ModulationPage, PeriodStopsBelowOneSecond) {
    open({.exposureUs = 20, .delayUs = 3, .periodUs = 1500000, .modulation = 1}, {.maxPeriodMs = 5000});
    EXPECT_EQ(page()->periodEntry()->GetFieldValue(1), 999);
    EXPECT_TRUE(page()->itemText(1022).startsWith(QLatin1String("999")));
}

TEST_F(ModulationPage, IrChangeSwitchesModulationOff) {
    open({.modulation = 1});
    // Taken while modulation is on, for the comparison at the end.
    const auto modulationMaxExposure = page()->limits().maxExposure;
    auto* misc = dlg_->page(PageSlot::SensorMisc);
    ASSERT_NE(misc, nullptr);
    auto* ir = qobject_cast<QAbstractButton*>(misc->item(1059));
    ASSERT_NE(ir, nullptr);
    ir->click();
    pump();
    EXPECT_EQ(timing().wModulationMode, 0);
    EXPECT_FALSE(page()->modulating());
    const auto live = qt::Balloon::live();
    ASSERT_FALSE(live.empty());
    EXPECT_EQ(live.back()->timeoutMs(), 3500u);
    EXPECT_TRUE(live.back()->text().contains(QLatin1String("Modulation mode forced to 'off'")));
    const QWidget* off = misc->item(1058);
    // The anchor is in screen coordinates, so the button's rectangle is mapped to them first.
    EXPECT_TRUE(QRect(off->mapToGlobal(QPoint(0, 0)), off->size()).contains(live.back()->anchor()));
    // the IR set of the description, not the modulation set
    EXPECT_EQ(page()->limits().maxExposure,
              std::int64_t(dlg_->copy().strSensor.strDescription.dwMaxExposureIRDESC) * 1000000);
    // Guards the check above: if both sets had the same maximum, it would pass without the limits
    // having been switched.
    EXPECT_NE(page()->limits().maxExposure, modulationMaxExposure);
}

TEST_F(ModulationPage, PopupCloseReportsItsTarget) {
    open({.periodUs = 100, .modulation = 1});
    const std::pair<int, std::vector<int>> cases[] = {{1033, {6}}, {1018, {2, 3}}, {1019, {2, 3}}};
    for (const auto& [button, items] : cases) {
        SCOPED_TRACE(button);
        nyx::os::SendOptions o;
        LRESULT answer = 0;
        const HWND h = qt::handleOf(page());
        ASSERT_EQ(nyx::os::sendMessage(h, nyx::os::WndMessage{vq4dlg_controls::WM_CTRL_PRESSED, WPARAM(button), 0, {}}, o, &answer),
                  nyx::os::SendStatus::Done);
        ASSERT_NE(page()->popup(), nullptr);
        // Drops whatever opening the popup posted, so the reports below come from closing it.
        posted_.clear();
        ASSERT_EQ(nyx::os::sendMessage(h, nyx::os::WndMessage{vq4dlg_controls::WM_SLIDER_CLOSED, 0, 0, {}}, o, &answer),
                  nyx::os::SendStatus::Done);
        pump();
        EXPECT_EQ(page()->popup(), nullptr);
        auto got = reported();
        for (int i : items) EXPECT_TRUE(has(got, i)) << i;
        // Checked in both directions: button 1033 must report item 6 and the other two must not.
        EXPECT_EQ(has(got, 6), button == 1033);
    }
}

}  // namespace
}  // namespace nyx::test
