// The modulation timing page of a ccd camera's dialog, in the program: the
// description's modulation values reach the open dialog through
// NYX_SetDialogCam; the page keeps the period above delay + exposure + the
// periodical condition, fixes delay or exposure that cannot fit, holds the
// monitor offset within exposure and delay, and follows the other pages.
#include "dlg_program.h"

#include "os/prompt.h"

#include <optional>

namespace {

using namespace nyx::test;

// Checks how a ccd camera's modulation page keeps its values consistent with each other and with
// the camera's limits. Each test calls open(), which opens the dialog, puts chosen limits and
// times into the dialog's copy and hands it back; the test then edits controls by id. Results are
// read from the dialog's copy, the fields' text, the items the parent heard of and the period in
// the last modulation telegram. reported() empties the list it reads, so its result must be kept
// if it is checked more than once.
constexpr int kPage = 152, kMisc = 148;
constexpr std::uint32_t kCtrlPressed = 0x8001, kSliderClosed = 0x8003;  // WM_APP+1, WM_APP+3

// The times are nanoseconds except in the two fields ending in Ms: condition 1000 is the 1 us that
// the expected periods include, and maxOffset 10000 is 10 us.
struct Desc2 {
    DWORD minPeriod = 10000, maxPeriodMs = 1, condition = 1000, maxExposures = 100;
    std::int32_t minOffset = -5000;
    DWORD maxOffset = 10000, periodStep = 1000, margin = 1000, offsetStep = 100;
    DWORD maxExposureMs = 1000;
    DWORD caps = 0x1;
};

// Times are microseconds, since open() sets the time bases to 1. The default period of 15 is
// shorter than 3 + 1 + 20 = 24, the delay, condition and exposure together, so switching
// modulation on has something to stretch.
struct Times {
    DWORD exposureUs = 20, delayUs = 3, periodUs = 15;
    WORD modulation = 0, trigger = 0;
};

class ModulationPage : public DialogProgram {
protected:
    void open(const Times& t, const Desc2& d = {}) {
        openDialog(0, 0);
        setDialogCopy([&](NYX_Camera& c) {
            // Entries not assigned below keep the values the dialog already held. The signed
            // offset travels in an unsigned slot: -5000 is stored as 0xFFFFEC78.
            DWORD* v = c.strSensor.strDescription2.dwValuesDESC2;
            v[0] = d.minPeriod, v[1] = d.maxPeriodMs, v[2] = d.condition, v[3] = d.maxExposures;
            v[4] = static_cast<DWORD>(d.minOffset), v[5] = d.maxOffset, v[6] = d.periodStep, v[7] = d.margin;
            v[8] = d.offsetStep, v[13] = d.maxExposureMs, v[15] = d.caps;
            NYX_Timing& tm = c.strTiming;
            tm.wTimeBaseExposure = tm.wTimeBaseDelay = 1;
            tm.dwExposureTable[0] = t.exposureUs;
            tm.dwDelayTable[0] = t.delayUs;
            tm.dwPeriodicalTime = t.periodUs;
            tm.wTimebasePeriodical = 1;
            tm.wModulationMode = t.modulation;
            tm.wTriggerMode = t.trigger;
            tm.dwNumberOfExposures = 5;
            tm.dwMonitorOffset = 0;
        });
        // Removes balloons that the new values may have raised, so balloonText() does not pick up
        // one from the set-up.
        qt::Balloon::closeAll();
    }
    NYX_Timing timing() const { return dialogCopy().strTiming; }
    // The group-1 items the parent heard of since the last call.
    std::vector<int> reported() {
        // The high byte is the group and the low byte the item: 0x0106 gives 6. Clearing posted_
        // drops the messages of other groups too.
        std::vector<int> out;
        for (LPARAM l : changes())
            if ((l & 0xFF00) == 0x0100) out.push_back(static_cast<int>(l & 0xFF));
        posted_.clear();
        return out;
    }
    static bool has(const std::vector<int>& items, int item) {
        return std::find(items.begin(), items.end(), item) != items.end();
    }
    // The periodical time (DWORD at 6) of the last SET_MODULATION_MODE the camera got.
    std::optional<DWORD> sentPeriod() const {
        // A later telegram overwrites an earlier one, and the result stays empty if none was sent.
        // The bytes come low byte first, so 0x18 0 0 0 is 24. The top byte is widened to DWORD
        // because shifting it by 24 as an int could reach the sign bit.
        std::optional<DWORD> out;
        for (const auto& e : simCamera()->transcript())
            if (e.request.size() >= 10 && (e.request[0] | (e.request[1] << 8)) == SET_MODULATION_MODE)
                out = e.request[6] | (e.request[7] << 8) | (e.request[8] << 16) | (DWORD(e.request[9]) << 24);
        return out;
    }
    QString balloonText() const {
        const auto live = qt::Balloon::live();
        return live.empty() ? QString() : live.back()->text();
    }
    // Converts to microseconds from nanoseconds (base 0), microseconds (1) or milliseconds (2): 49
    // with base 2 gives 49000. Tests compare through it so that the base the dialog holds a time
    // in does not matter.
    static DWORD us(DWORD v, WORD base) { return base == 0 ? v / 1000 : base == 2 ? v * 1000 : v; }
};

TEST_F(ModulationPage, ModulateSelectsAutoSequenceAndStretchesThePeriod) {
    open({.trigger = 2}, {.caps = 0x1 | 0x4});
    EXPECT_FALSE(enabled(kPage, 1022));
    click(kPage, 1126);
    const auto items = reported();
    EXPECT_TRUE(has(items, 1) && has(items, 5) && has(items, 6)) << ::testing::PrintToString(items);
    const NYX_Timing t = timing();
    EXPECT_EQ(t.wModulationMode, 1);
    EXPECT_EQ(t.wTriggerMode, 0);
    // 3 us delay + 1 us condition + 20 us exposure
    EXPECT_EQ(t.dwPeriodicalTime, 24u);
    EXPECT_EQ(text(kPage, 1022), QStringLiteral("000:024"));
    EXPECT_EQ(sentPeriod(), std::optional<DWORD>(24));
    // no soft trigger while modulating; the external modes as the description allows
    EXPECT_TRUE(page(kPage)->isButtonChecked(1008));
    EXPECT_FALSE(enabled(kPage, 1009));
    EXPECT_FALSE(enabled(kPage, 1010));
    EXPECT_TRUE(enabled(kPage, 1011));
    EXPECT_TRUE(enabled(kPage, 1022));
    const char* dir = std::getenv("NYX_SCREENSHOT_DIR");
    if (dir) grab(dialog_).save(QDir(dir).filePath("vq4_dlg_152_modulating.png"));
}

TEST_F(ModulationPage, DelayOrExposureThatCannotFitIsFixed) {
    struct Case {
        DWORD exposureUs, delayUs;
        const char* ending;
        DWORD exposureAfterUs, delayAfterUs;
    };
    // Delay, condition and exposure must fit into 1000 us. In the first row 300 + 1 + 800 = 1101
    // does not, so the exposure becomes 1000 - 300 - 1 = 699; the second row cuts the delay in the
    // same way. In the third, neither time fits even by itself.
    const Case cases[] = {
        {800, 300, "Fixed exposure!", 699, 300},
        {300, 800, "Fixed delay!", 300, 699},
        {5000, 6000, "Fixed delay and exposure!", 49000, 49000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ending);
        open({.exposureUs = c.exposureUs, .delayUs = c.delayUs, .periodUs = 500, .modulation = 1});
        type(kPage, 1022, QStringLiteral("000:400"), false);
        const auto items = reported();
        EXPECT_TRUE(has(items, 3) && has(items, 4) && has(items, 6)) << ::testing::PrintToString(items);
        EXPECT_TRUE(balloonText().endsWith(QLatin1String(c.ending))) << balloonText().toStdString();
        const NYX_Timing t = timing();
        EXPECT_EQ(us(t.dwExposureTable[0], t.wTimeBaseExposure), c.exposureAfterUs);
        EXPECT_EQ(us(t.dwDelayTable[0], t.wTimeBaseDelay), c.delayAfterUs);
        // the shorter period runs to the longest the camera allows (1 ms)
        EXPECT_EQ(t.dwPeriodicalTime, 1000u);
        EXPECT_EQ(sentPeriod(), std::optional<DWORD>(1000));
        qt::Balloon::closeAll();
        // The next round opens a new dialog. dlg_ must be null so that TearDown() does not close
        // this one again, and the message of the close must be gone, or the check in openDialog()
        // that nothing changed would fail.
        ASSERT_EQ(lib_.close(dlg_), 0u);
        dlg_ = nullptr;
        pump();
        posted_.clear();  // the close's message
    }
}

TEST_F(ModulationPage, MonitorOffsetStaysWithinExposureAndDelay) {
    // delay 2 us, exposure 5 us, margin 1 us, step 100 ns, limits -5 ... 10 us: -3.0 ... 4.9 us
    open({.exposureUs = 5, .delayUs = 2, .periodUs = 100, .modulation = 1});
    // With these numbers the bounds equal -(2000 + 1000) = -3000 ns and 5000 - 100 = 4900 ns. 2.37
    // us lies between them and only drops to the 100 ns step below, 2300.
    const std::pair<const char*, std::int32_t> cases[] = {{"6.0", 4900}, {"-4.25", -3000}, {"2.37", 2300}};
    for (auto [typed, heldNs] : cases) {
        SCOPED_TRACE(typed);
        simCamera()->clearTranscript();
        type(kPage, 1025, QString::fromLatin1(typed), false);
        EXPECT_EQ(static_cast<std::int32_t>(timing().dwMonitorOffset), heldNs);
        EXPECT_EQ(text(kPage, 1025), QString::number(heldNs / 1000.0, 'f', 1));
        EXPECT_TRUE(has(reported(), 8));
        EXPECT_TRUE(sentPeriod().has_value());  // the five modulation values go out together
    }
    // outside what the field takes: the framework's message, then the range above
    script().expectMessageBox("Enter a number between -20 and 20.", nyx::os::IDOK);
    type(kPage, 1025, QStringLiteral("25"), false);
    EXPECT_EQ(static_cast<std::int32_t>(timing().dwMonitorOffset), 4900);
    EXPECT_EQ(script().remaining(), 0);
}

TEST_F(ModulationPage, StepsOfZeroMeanNoRounding) {
    // With a step of 100 the same 2.37 us becomes 2300 ns; here it must stay 2370. The period of
    // 50 us lies above 2 + 1 + 5 = 8 us and below the 1 ms limit, so neither of these bounds
    // alters it.
    open({.exposureUs = 5, .delayUs = 2, .periodUs = 100, .modulation = 1}, {.periodStep = 0, .offsetStep = 0});
    type(kPage, 1025, QStringLiteral("2.37"), false);
    EXPECT_EQ(static_cast<std::int32_t>(timing().dwMonitorOffset), 2370);
    type(kPage, 1022, QStringLiteral("000:050"), false);
    EXPECT_EQ(timing().dwPeriodicalTime, 50u);
}

TEST_F(ModulationPage, NumberOfExposuresIsCheckedAndFollowsTheAcquireMode) {
    open({.modulation = 1});
    // The upper bound is maxExposures from Desc2. A number outside the range brings the box and
    // then the nearest bound: 0 becomes 1 and 500 becomes 100.
    script().expectMessageBox("Enter an integer between 1 and 100.", nyx::os::IDOK);
    type(kPage, 1127, QStringLiteral("0"), false);
    EXPECT_EQ(timing().dwNumberOfExposures, 1u);
    EXPECT_EQ(text(kPage, 1127), QStringLiteral("1"));
    script().expectMessageBox("Enter an integer between 1 and 100.", nyx::os::IDOK);
    type(kPage, 1127, QStringLiteral("500"), false);
    EXPECT_EQ(timing().dwNumberOfExposures, 100u);
    EXPECT_EQ(text(kPage, 1127), QStringLiteral("100"));
    EXPECT_TRUE(has(reported(), 7));
    EXPECT_EQ(script().remaining(), 0);

    // acquire mode "External" on the recording page
    EXPECT_TRUE(enabled(kPage, 1127));
    auto* acquire = qobject_cast<qt::ComboBox*>(control(156, 1116));
    ASSERT_NE(acquire, nullptr);
    const int external = acquire->findText(QStringLiteral("External"));
    ASSERT_GE(external, 0);
    choose(156, 1116, external);
    qt::Balloon::closeAll();
    ASSERT_EQ(dialogCopy().strRecording.wAcquMode, 1);
    EXPECT_FALSE(enabled(kPage, 1127));
}

TEST_F(ModulationPage, PeriodOfOneSecondOrMoreStopsAt999Milliseconds) {
    // 1500000 us is 1500 ms, too many for three millisecond digits. maxPeriodMs is raised so that
    // the default limit of 1 ms does not apply first.
    open({.periodUs = 1500000, .modulation = 1}, {.maxPeriodMs = 5000});
    EXPECT_TRUE(text(kPage, 1022).startsWith(QLatin1String("999"))) << text(kPage, 1022).toStdString();
}

TEST_F(ModulationPage, IrChangeSwitchesModulationOffAndTheOrdinaryLimitsReturn) {
    // modulation holds the exposure to 1 ms
    open({.exposureUs = 500, .delayUs = 3, .periodUs = 600, .modulation = 1}, {.maxPeriodMs = 100, .maxExposureMs = 1});
    click(kMisc, 1059);  // IR sensitivity on
    const NYX_Timing t = timing();
    EXPECT_EQ(t.wModulationMode, 0);
    EXPECT_FALSE(page(kPage)->isButtonChecked(1126));
    const auto live = qt::Balloon::live();
    ASSERT_FALSE(live.empty());
    EXPECT_EQ(live.back()->timeoutMs(), 3500u);
    EXPECT_TRUE(live.back()->text().startsWith(QLatin1String("Modulation mode forced to 'off'")));
    // The balloon must point at control 1058 although 1059 was clicked. The rectangle is moved to
    // screen coordinates to match the anchor.
    const QWidget* radio = control(kMisc, 1058);
    EXPECT_TRUE(QRect(radio->mapToGlobal(QPoint(0, 0)), radio->size()).contains(live.back()->anchor()));
    qt::Balloon::closeAll();
    // 5 ms now stays 5 ms
    type(kPage, 1012, QStringLiteral("00:00:005:000"), true);
    const NYX_Timing after = timing();
    EXPECT_EQ(us(after.dwExposureTable[0], after.wTimeBaseExposure), 5000u);
}

TEST_F(ModulationPage, PopupCloseReportsItsTarget) {
    open({.periodUs = 100, .modulation = 1});
    const std::pair<int, std::vector<int>> cases[] = {{1033, {6}}, {1018, {2, 3}}, {1019, {2, 3}}};
    const HWND h = qt::handleOf(page(kPage));
    for (const auto& [button, items] : cases) {
        SCOPED_TRACE(button);
        nyx::os::SendOptions o;
        LRESULT answer = 0;
        const auto before = QApplication::topLevelWidgets().size();
        ASSERT_EQ(nyx::os::sendMessage(h, nyx::os::WndMessage{kCtrlPressed, WPARAM(button), 0, {}}, o, &answer),
                  nyx::os::SendStatus::Done);
        EXPECT_GT(QApplication::topLevelWidgets().size(), before);  // the popup
        // Drops what opening the popup may have reported, so only the closing counts. The closing
        // message carries no control id, so the items reported have to follow from the button
        // pressed before it.
        posted_.clear();
        ASSERT_EQ(nyx::os::sendMessage(h, nyx::os::WndMessage{kSliderClosed, 0, 0, {}}, o, &answer),
                  nyx::os::SendStatus::Done);
        pump();
        const auto got = reported();
        for (int i : items) EXPECT_TRUE(has(got, i)) << i;
        EXPECT_EQ(has(got, 6), button == 1033);
    }
}

}  // namespace
