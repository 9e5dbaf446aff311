// Keys and clicks as the X server delivers them to the program: sent through
// the server's XTEST extension, as a keyboard and a mouse would press them,
// and the key presses the server delivered to the program counted as they
// come in. A held key repeats at the server's rate, each repeat a release and
// a press with one time stamp, marked as a repeat by the toolkit or not. Runs
// on an X server of its own, with and without a window manager (elsewhere it
// skips).
//
// Every time entry of the timing pages (exposure, delay, period, frame rate)
// follows its rule for a held Up or Down (steps of 1, 11, 111 by the count of
// key-downs): each entry is held for 1, 3 and 6 s with each key, and the value
// the camera gets is the start plus the steps of the key-downs the server
// sent, give or take the last one. Without a window manager the 1 s holds go
// to the other field than with one, so that the two runs hold both fields.
#include "recording_test.h"

#include "frame/mainframe.h"
#include "nyx_telegram.h"
#include "qt/dialog.h"
#include "qt/help.h"
#include "sim/camera.h"
#include "sim/simulation.h"
#include "test_env.h"
#include "x_input.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QAbstractButton>
#include <QAbstractNativeEventFilter>
#include <QTabBar>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace nyx::test;

namespace {

constexpr int kCameraDialog = 145, kTimingMod = 152, kTimingRate = 155, kSensorSize = 147, kMemory = 149;
constexpr int kRoiY0 = 1024, kPie = 1078, kSegment1 = 1075, kSegment2 = 1076;
// what the camera dialog tells the program (WM_CAMERA_DIALOG): group << 8 | item
constexpr std::uint32_t kCameraDialogMessage = 0x8098;
constexpr LPARAM kSensorSizeRoi = 0x204, kMemorySplit = 0x401;
constexpr int kCommentText = 2006;
constexpr int kExposure = 1012, kDelay = 1013, kFrameRate = 1023, kPeriod = 1022, kModulate = 1126, kFpsBased = 1145;

// The steps of n key-downs of one hold: 1 each for the first 51, 11 up to the
// 100th, 111 up to the 150th, then 1111.
std::int64_t heldSteps(int n) {
    std::int64_t sum = 0;
    for (int i = 1; i <= n; ++i) sum += i <= 51 ? 1 : i <= 100 ? 11 : i <= 150 ? 111 : 1111;
    return sum;
}

bool withWindowManager() {
    const char* wm = std::getenv("NYX_TEST_WM");
    return wm && *wm;
}

// Counts the help pop-ups shown.
struct ShownPopups : QObject {
    ShownPopups() { qApp->installEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Show && o->inherits("QWhatsThat")) ++shown;
        return false;
    }
    static bool visible() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->inherits("QWhatsThat")) return true;
        return false;
    }
    int shown = 0;
};

class HeldKeys : public RecordingTest {
protected:
    void SetUp() override {
        RecordingTest::SetUp();
        if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "keys through an X server only";
        x_ = nyx_xinput_open();
        ASSERT_NE(x_, nullptr) << "no X server with XTEST on $DISPLAY";
        qApp->installNativeEventFilter(&counter_);
    }
    void TearDown() override {
        if (x_) {
            for (std::uint32_t k : {NYX_XK_UP, NYX_XK_DOWN, NYX_XK_F1, NYX_XK_SHIFT_L, NYX_XK_CONTROL_L})
                nyx_xinput_key(x_, k, 0);  // nothing stays down after a failure
            nyx_xinput_close(x_);
            qApp->removeNativeEventFilter(&counter_);
        }
        RecordingTest::TearDown();
    }

    // ---- input through the X server ----
    // The server has what was sent, and the program has had time to take it.
    void settle(int ms = 100) {
        nyx_xinput_sync(x_);
        waitUntil([] { return false; }, ms);
    }
    void moveTo(const QWidget* w, QPoint local) {
        const QPoint g = w->mapToGlobal(local);
        nyx_xinput_move(x_, g.x(), g.y());
        settle(30);
    }
    void click(const QWidget* w, QPoint local) {
        moveTo(w, local);
        nyx_xinput_button(x_, 1, 1);
        nyx_xinput_button(x_, 1, 0);
        settle();
    }
    void click(const QWidget* w) { click(w, w->rect().center()); }
    void doubleClick(const QWidget* w, QPoint local) {
        moveTo(w, local);
        nyx_xinput_double_click(x_, 1);
        settle();
    }
    void key(std::uint32_t keysym, std::initializer_list<std::uint32_t> held = {}) {
        std::vector<std::uint32_t> with(held);
        with.push_back(0);
        ASSERT_TRUE(nyx_xinput_key_with(x_, keysym, with.data()));
        settle();
    }
    void type(const std::string& text) {
        ASSERT_TRUE(nyx_xinput_type(x_, text.c_str()));
        settle();
    }
    // A key held down for ms, then let go; returns the presses of it the
    // server delivered to the program.
    int hold(std::uint32_t keysym, int ms, const std::function<void()>& beforeRelease = {}) {
        const unsigned code = nyx_xinput_keycode(x_, keysym, nullptr);
        EXPECT_NE(code, 0u);
        counter_.presses.fill(0);
        nyx_xinput_key(x_, keysym, 1);
        waitUntil([] { return false; }, ms);
        if (beforeRelease) beforeRelease();
        nyx_xinput_key(x_, keysym, 0);
        settle(300);
        return counter_.presses[code & 0xFF];
    }

    // ---- the camera dialog ----
    QWidget* openCameraControl() {
        click(toolButton(ID_CAMERA_CONTROL));
        EXPECT_TRUE(waitUntil([] { return shownDialog(kCameraDialog) != nullptr; }, 60000));
        return shownDialog(kCameraDialog);
    }
    void showTab(const QString& title) {
        auto* tabs = shownDialog(kCameraDialog)->findChild<QTabBar*>();
        ASSERT_NE(tabs, nullptr);
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i) == title) click(tabs, tabs->tabRect(i).center());
        ASSERT_EQ(tabs->tabText(tabs->currentIndex()), title);
    }
    // A point of the entry where a click puts the caret before character `index`.
    static QPoint at(QLineEdit* e, int index) {
        for (int x = 0; x < e->width(); ++x)
            if (e->cursorPositionAt(QPoint(x, e->height() / 2)) == index) return QPoint(x + 1, e->height() / 2);
        return QPoint(1, e->height() / 2);
    }
    // The whole time typed over the entry and given to the camera with Return.
    void typeTime(QLineEdit* e, const std::string& text) {
        click(e, at(e, 1));
        key('a', {NYX_XK_CONTROL_L});
        type(text);
        EXPECT_EQ(e->text().toStdString(), text);
        key(NYX_XK_RETURN);
    }

    std::shared_ptr<nyx::sim::Camera> camera() {
        auto& sim = nyx::sim::Simulation::instance();
        const auto names = sim.cameraNames();
        return names.empty() ? nullptr : sim.camera(names.front());
    }
    // The last value of a setting the camera was sent: a DWORD at `offset` of the telegram.
    std::int64_t lastSent(std::uint16_t code, std::size_t offset) {
        std::int64_t v = -1;
        for (const auto& t : camera()->transcript())
            if (t.kind == nyx::sim::TranscriptEntry::Kind::Telegram && t.request.size() >= offset + 4 &&
                (t.request[0] | (t.request[1] << 8)) == code) {
                std::uint32_t d = 0;
                std::memcpy(&d, t.request.data() + offset, 4);
                v = d;
            }
        return v;
    }

    // The key presses the X server delivered to the program, by key code.
    struct Presses : QAbstractNativeEventFilter {
        bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
            if (type != "xcb_generic_event_t") return false;
            auto* e = static_cast<xcb_generic_event_t*>(message);
            if ((e->response_type & 0x7f) == XCB_KEY_PRESS) ++presses[static_cast<xcb_key_press_event_t*>(message)->detail];
            return false;
        }
        std::array<int, 256> presses{};
    } counter_;
    NyxXInput* x_ = nullptr;
};

// An entry of the timing pages as the test drives it.
struct Entry {
    const char* name;
    int templateId;
    int id;
    std::vector<int> ranges;               // of the fields from the least significant up (the top one open)
    char separator;
    std::function<std::int64_t()> camera;  // the value the camera was last given, in the entry's unit
};

std::int64_t totalOf(const QString& text, const Entry& e) {
    const QStringList parts = text.split(QLatin1Char(e.separator));
    std::int64_t total = 0, weight = 1;
    for (int i = 0; i < parts.size(); ++i) {
        total += parts[parts.size() - 1 - i].toLongLong() * weight;
        if (i < static_cast<int>(e.ranges.size())) weight *= e.ranges[static_cast<std::size_t>(i)];
    }
    return total;
}

// One hold: a key held for ms in a field; then Return gives the value to the
// camera (or the next hold goes on from the value shown).
struct Hold {
    std::uint32_t key;
    int ms;
    int field;
    bool give = true;
};

class HeldArrows : public HeldKeys {
protected:
    // The holds in turn, each from where the one before left the entry.
    void holdInTurn(const Entry& e, const std::vector<Hold>& holds) {
        SCOPED_TRACE(e.name);
        auto* entry = qobject_cast<QLineEdit*>(control(e.templateId, e.id));
        ASSERT_NE(entry, nullptr);
        std::vector<std::int64_t> given{totalOf(entry->text(), e)};  // what the camera may get: one key-down more or less
        for (const Hold& h : holds) {
            const bool up = h.key == NYX_XK_UP;
            SCOPED_TRACE(std::string(up ? "Up" : "Down") + " held " + std::to_string(h.ms) + " ms in field " +
                         std::to_string(h.field));
            // the caret on the last digit of the field
            const QString text = entry->text();
            int index = static_cast<int>(text.size()) - 1;
            for (int f = 0; f < h.field; ++f) index = static_cast<int>(text.lastIndexOf(QLatin1Char(e.separator), index)) - 1;
            click(entry, at(entry, index));
            ASSERT_TRUE(waitUntil([&] { return entry->selectionStart() == index && entry->selectedText().size() == 1; }, 60000))
                << entry->selectionStart();
            const std::int64_t start = totalOf(entry->text(), e);
            std::int64_t unit = up ? 1 : -1;
            for (int f = 0; f < h.field; ++f) unit *= e.ranges[static_cast<std::size_t>(f)];
            const int n = hold(h.key, h.ms);
            ASSERT_GT(n, 0) << "the server sent no key-down";
            EXPECT_EQ(totalOf(entry->text(), e), start + heldSteps(n) * unit) << n << " key-downs from " << start;
            std::vector<std::int64_t> next;
            for (std::int64_t g : given)
                for (int k : {n, n - 1}) next.push_back(g + heldSteps(k) * unit);
            given = next;
            if (!h.give) continue;
            camera()->clearTranscript();
            key(NYX_XK_RETURN);
            const auto gotOne = [&] { return std::find(given.begin(), given.end(), e.camera()) != given.end(); };
            EXPECT_TRUE(waitUntil(gotOne, 60000)) << "the camera got " << e.camera() << " for " << n << " key-downs from "
                                                  << start << " (" << start + heldSteps(n) * unit << ")";
            given = {totalOf(entry->text(), e)};  // as the camera took it
        }
    }

    // The pointer on the exposure entry (minutes, seconds, milliseconds,
    // microseconds): a double click on any field marks the whole time, and the
    // whole time typed then is what the camera gets. Text dragged from another
    // window and dropped on a field is typed there, as the keys would type it.
    void doubleClickAndDrop() {
        auto cam = camera();
        ASSERT_NE(cam, nullptr);
        ASSERT_NO_FATAL_FAILURE(showTab(QStringLiteral("Timing")));
        auto* entry = qobject_cast<QLineEdit*>(control(kTimingMod, kExposure));
        ASSERT_NE(entry, nullptr);
        typeTime(entry, "00:00:010:000");
        ASSERT_TRUE(waitUntil([&] { return cam->settings().exposure == 10000; }, 60000)) << cam->settings().exposure;
        const struct {
            int at;  // the character double-clicked: the middle of a field
            const char* typed;
            std::uint32_t microseconds;
        } rows[] = {{1, "00:00:020:000", 20000}, {4, "00:00:090:000", 90000}, {7, "00:00:030:000", 30000},
                    {11, "00:00:040:500", 40500}};
        for (const auto& r : rows) {
            SCOPED_TRACE(r.at);
            doubleClick(entry, at(entry, r.at));
            EXPECT_EQ(entry->selectedText(), entry->text()) << "the whole time marked";
            type(r.typed);
            EXPECT_EQ(entry->text().toStdString(), r.typed);
            key(NYX_XK_RETURN);
            EXPECT_TRUE(waitUntil([&] { return cam->settings().exposure == r.microseconds; }, 60000))
                << cam->settings().exposure;
            EXPECT_EQ(cam->settings().exposureTimebase, 1);
        }

        // "035" marked in a field of another window, dragged onto the first digit
        // of the milliseconds
        QWidget source;
        source.setWindowTitle(QStringLiteral("Drag source"));
        auto* field = new QLineEdit(QStringLiteral("035"), &source);
        field->setDragEnabled(true);
        field->setGeometry(10, 10, 160, 28);
        source.resize(180, 48);
        const QRect dialogArea = shownDialog(kCameraDialog)->window()->frameGeometry();
        source.move(dialogArea.left(), dialogArea.bottom() + 40);
        source.show();
        ASSERT_TRUE(waitUntil([&] { return source.windowHandle() && source.windowHandle()->isExposed(); }, 60000));
        settle(300);
        click(field, field->rect().center());
        key('a', {NYX_XK_CONTROL_L});
        ASSERT_EQ(field->selectedText(), QStringLiteral("035"));
        const QPoint grip = at(field, 1);  // on the marked text
        moveTo(field, grip);
        nyx_xinput_button(x_, 1, 1);
        settle(50);
        const QPoint from = field->mapToGlobal(grip);
        const QPoint to = entry->mapToGlobal(at(entry, 6));
        nyx_xinput_drag_to(x_, from.x(), from.y(), to.x(), to.y(), 20, 30);  // the program's drag loop takes them
        EXPECT_TRUE(waitUntil([&] { return entry->text() == QLatin1String("00:00:035:500"); }, 60000))
            << entry->text().toStdString();
        settle();
        EXPECT_EQ(field->text(), QStringLiteral("035")) << "the text was copied, not moved";
        click(entry, at(entry, 7));
        key(NYX_XK_RETURN);
        EXPECT_TRUE(waitUntil([&] { return cam->settings().exposure == 35500; }, 60000)) << cam->settings().exposure;
    }

    // The timing page's modulation check box set or cleared, by a click where needed.
    void modulation(bool on) {
        ASSERT_NO_FATAL_FAILURE(showTab(QStringLiteral("Timing")));
        auto* box = qobject_cast<QAbstractButton*>(control(kTimingMod, kModulate));
        ASSERT_NE(box, nullptr);
        if (box->isChecked() != on) click(box);
        ASSERT_EQ(box->isChecked(), on);
        ASSERT_EQ(control(kTimingMod, kPeriod)->isEnabled(), on);
    }

    // What the camera dialog told the program so far: the changes of an item.
    static int told(const nyx::qt::testing::MessageSpy& spy, LPARAM what) {
        int n = 0;
        for (const auto& r : spy.records())
            n += r.r.kind == nyx::os::SpyRecord::Post && r.r.msg == kCameraDialogMessage && r.r.lParam == what;
        return n;
    }

    // The up-down control beside a number field (the sensor window's top
    // edge): a held arrow steps it at each key-down, and the scroll ends once,
    // when the key is let go. Each step reports the edge twice (the field's new
    // text, then the step of the scroll), the end of the scroll once more.
    void spin() {
        nyx::qt::testing::MessageSpy spy;
        ASSERT_NO_FATAL_FAILURE(showTab(QStringLiteral("Sensor (Size)")));
        auto* y0 = qobject_cast<QLineEdit*>(control(kSensorSize, kRoiY0));
        ASSERT_NE(y0, nullptr);
        click(y0);
        const int top = y0->text().toInt();
        const int n = hold(NYX_XK_DOWN, 3000);  // the up-down counts up with Down
        ASSERT_GT(n, 1) << "the server repeated the key";
        EXPECT_EQ(y0->text().toInt(), top + n);
        EXPECT_EQ(told(spy, kSensorSizeRoi), 2 * n + 1) << n << " key-downs";
    }

    // The pie chart of the camera memory: a held arrow moves a border by a
    // degree at each key-down (segment 1 gives one to segment 2), and the chart
    // tells the page once, at the end. A held F1 in a dialog shows its help
    // once, and the help stays.
    void pieChartAndHelp() {
        nyx::qt::testing::MessageSpy spy;
        ASSERT_NO_FATAL_FAILURE(showTab(QStringLiteral("RecBank")));
        QWidget* pie = control(kMemory, kPie);
        ASSERT_NE(pie, nullptr);
        const auto percent = [](int id) { return qobject_cast<QLineEdit*>(control(kMemory, id))->text().toDouble(); };
        const double first = percent(kSegment1), second = percent(kSegment2);
        ASSERT_GE(first, 50) << "segment 1 holds the lower left of the chart";
        click(pie, QPoint(pie->width() / 4, pie->height() * 3 / 4));  // inside segment 1
        int during = -1;
        const int m = hold(NYX_XK_DOWN, 3000, [&] { during = told(spy, kMemorySplit); });
        ASSERT_GT(m, 1) << "the server repeated the key";
        EXPECT_EQ(during, 0) << "told while the key was down";
        EXPECT_EQ(told(spy, kMemorySplit), 1) << m << " key-downs";
        // a degree is 1/3.6 %; the page shows whole percent
        EXPECT_NEAR(percent(kSegment2) - second, m / 3.6, 1.5) << m << " key-downs";
        EXPECT_EQ(percent(kSegment1) + percent(kSegment2), first + second);
        savePicture(shownDialog(kCameraDialog), "held-arrow-memory-split");
        // (not accepted: the program would ask before the camera took the new split)

        // help on a control of the options dialog
        ShownPopups popups;
        bool worked = false;
        inModal("Options", [&](QWidget* d) {
            worked = true;
            QWidget* target = nullptr;
            for (QWidget* w : d->findChildren<QWidget*>()) {
                const int id = nyx::qt::Dialog::controlId(w);
                if (!target && id > 2 && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::ClickFocus) &&
                    nyx::qt::helpText(0x50000 + static_cast<std::uint32_t>(id)))
                    target = w;
            }
            ASSERT_NE(target, nullptr);
            click(target);
            int shownWhileDown = -1;
            const int k = hold(NYX_XK_F1, 2000, [&] { shownWhileDown = popups.shown; });
            EXPECT_GT(k, 1) << "the server repeated the key";
            EXPECT_EQ(shownWhileDown, 1);
            EXPECT_EQ(popups.shown, 1) << k << " key-downs";
            EXPECT_TRUE(popups.visible()) << "the help stays after the key is let go";
            savePicture(d, "held-f1-help");
            key(NYX_XK_ESCAPE);  // the help goes
            EXPECT_FALSE(popups.visible());
            if (d->isVisible()) key(NYX_XK_ESCAPE);
        });
        command(ID_FILE_OPTIONS);
        EXPECT_TRUE(worked);
    }
};

// Each key for 1, 3 and 6 s; without a window manager the first in field 0,
// with one in field 1, the other way round for the second, and so on; `wide`:
// 3 and 6 s fit in both fields (else they go to field 0).
std::vector<Hold> everyHold(bool wide) {
    const int a = withWindowManager() ? 1 : 0, b = 1 - a;
    const int wideA = wide ? a : 0, wideB = wide ? b : 0;
    return {{NYX_XK_UP, 1000, a},       {NYX_XK_DOWN, 1000, b},   {NYX_XK_UP, 3000, wideB},
            {NYX_XK_DOWN, 3000, wideA}, {NYX_XK_UP, 6000, wideA}, {NYX_XK_DOWN, 6000, wideB}};
}

// (Each test holds keys for less than half a minute: a test that runs a
// minute is taken for hung.)
const std::vector<int> kTimeRanges{1000, 1000, 60};  // us, ms, s (then minutes)

TEST_F(HeldArrows, ExposureFollowsTheRuleAndTheMouse) {
    ASSERT_NO_FATAL_FAILURE(startProgram());
    auto cam = camera();
    ASSERT_NE(cam, nullptr);
    ASSERT_NE(openCameraControl(), nullptr);
    ASSERT_NO_FATAL_FAILURE(modulation(false));
    {
        SCOPED_TRACE("a double click and a drop");
        ASSERT_NO_FATAL_FAILURE(doubleClickAndDrop());
    }
    // from 10 s: room both ways in the ordinary limits
    const Entry exposure{"exposure", kTimingMod, kExposure, kTimeRanges, ':', [cam] {
                             EXPECT_EQ(cam->settings().exposureTimebase, 1) << "microseconds";
                             return static_cast<std::int64_t>(cam->settings().exposure);
                         }};
    typeTime(qobject_cast<QLineEdit*>(control(kTimingMod, kExposure)), "00:10:000:000");
    ASSERT_TRUE(waitUntil([&] { return exposure.camera() == 10000000; }, 60000)) << exposure.camera();
    holdInTurn(exposure, everyHold(true));
}

TEST_F(HeldArrows, DelayFollowsTheRuleAndTheSpinEndsOnce) {
    ASSERT_NO_FATAL_FAILURE(startProgram());
    auto cam = camera();
    ASSERT_NE(cam, nullptr);
    ASSERT_NE(openCameraControl(), nullptr);
    ASSERT_NO_FATAL_FAILURE(modulation(false));
    const Entry delay{"delay", kTimingMod, kDelay, kTimeRanges, ':', [cam] {
                          EXPECT_EQ(cam->settings().delayTimebase, 1) << "microseconds";
                          return static_cast<std::int64_t>(cam->settings().delay);
                      }};
    // from 10 s; a delay below 4.29 s is shown in nanoseconds (s:ms:us:ns):
    // 4 s moves it to microseconds
    auto* entry = qobject_cast<QLineEdit*>(control(kTimingMod, kDelay));
    ASSERT_NE(entry, nullptr);
    if (entry->text().size() == 14) {
        typeTime(entry, "04:000:000:000");
        ASSERT_TRUE(waitUntil([&] { return delay.camera() == 4000000; }, 60000)) << delay.camera();
    }
    typeTime(entry, "00:10:000:000");
    ASSERT_TRUE(waitUntil([&] { return delay.camera() == 10000000; }, 60000)) << delay.camera();
    holdInTurn(delay, everyHold(true));
    SCOPED_TRACE("the spin");
    ASSERT_NO_FATAL_FAILURE(spin());
}

TEST_F(HeldArrows, PeriodFollowsTheRulePieChartAndHelpTellOnce) {
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_NE(camera(), nullptr);
    ASSERT_NE(openCameraControl(), nullptr);
    // modulation on, with a 10 us exposure and no delay: the period from 50 ms
    ASSERT_NO_FATAL_FAILURE(modulation(false));
    typeTime(qobject_cast<QLineEdit*>(control(kTimingMod, kExposure)), "00:00:000:010");
    typeTime(qobject_cast<QLineEdit*>(control(kTimingMod, kDelay)), "00:00:000:000");  // then in nanoseconds
    ASSERT_NO_FATAL_FAILURE(modulation(true));
    const Entry period{"period", kTimingMod, kPeriod, {1000}, ':', [this] { return lastSent(SET_MODULATION_MODE, 6); }};
    typeTime(qobject_cast<QLineEdit*>(control(kTimingMod, kPeriod)), "050:000");
    ASSERT_TRUE(waitUntil([&] { return period.camera() == 50000; }, 60000)) << period.camera();
    holdInTurn(period, everyHold(false));  // 3 and 6 s in milliseconds would leave 0.01 to 100 ms
    savePicture(shownDialog(kCameraDialog), "held-arrows-period");
    SCOPED_TRACE("the pie chart and F1");
    ASSERT_NO_FATAL_FAILURE(pieChartAndHelp());
}

TEST_F(HeldArrows, FrameRateFollowsTheEntrysRule) {
    ASSERT_TRUE(nyx::sim::Simulation::instance().loadText("[Camera.cam0]\nProfile=hdsdi\n[Board.0]\nType=me4\nPort0=cam0\n"));
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_NE(camera(), nullptr);
    ASSERT_NE(openCameraControl(), nullptr);
    ASSERT_NO_FATAL_FAILURE(showTab(QStringLiteral("Timing")));
    const Entry rate{"frame rate", kTimingRate, kFrameRate, {1000, 1000}, '.', [this] { return lastSent(SET_FRAMERATE, 6); }};
    auto* fps = control(kTimingRate, kFpsBased);
    ASSERT_NE(fps, nullptr);
    click(fps);
    auto* entry = qobject_cast<QLineEdit*>(control(kTimingRate, kFrameRate));
    ASSERT_NE(entry, nullptr);
    typeTime(entry, "000.004.000");
    ASSERT_TRUE(waitUntil([&] { return rate.camera() == 4000; }, 60000)) << rate.camera();
    // The full sensor leaves the camera 4.8 frames a second, and the entry
    // shows what the camera took: Down in the hertz goes on from an Up there.
    std::vector<Hold> holds = everyHold(false);
    if (!withWindowManager()) {
        holds[0] = {NYX_XK_UP, 1000, 1, false};
        holds[1] = {NYX_XK_DOWN, 1000, 1};
    }
    holdInTurn(rate, holds);
    savePicture(shownDialog(kCameraDialog), "held-arrows-frame-rate");
}

// The comment dialog of a recorder sequence and of an image set: Ctrl+Tab
// types a tab into the comment and Return a new line; Tab leaves the comment
// for OK, as in every dialog, and Return there ends the dialog. The comment
// files (.rec, .set) hold the comment as typed.
TEST_F(HeldKeys, TabLeavesTheCommentAndCtrlTabTypesATab) {
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_NO_FATAL_FAILURE(recordToStopButton(800));
    const auto comment = [this](QWidget* w) {
        auto* d = static_cast<nyx::qt::Dialog*>(w);
        click(d->item(kCommentText));
        type("first");
        key(NYX_XK_TAB, {NYX_XK_CONTROL_L});
        type("second\nthird");
        key(NYX_XK_TAB);
        EXPECT_EQ(QApplication::focusWidget(), d->item(nyx::os::IDOK)) << "Tab moved on to OK";
        savePicture(d, "comment-tab");
        key(NYX_XK_RETURN);
        if (d->isVisible()) click(d->item(nyx::os::IDOK));  // a failure still ends the dialog
    };
    const std::string dir = makeTempDir("held-comment");
    SetRegistryDword("SaveRecInd", 1);
    script().expectFile({dir + "/seq.b16"}, "Save Recorder");
    script().expectDialogEndedByInput("Comment for record", comment);
    command(ID_FILE_SAVE_REC_SEQUENCE);
    ASSERT_EQ(script().remaining(), 0);
    // image sets are for a program without recorder memory
    if (frame()->RecorderAllocated()) command(ID_OPEN_RECORDER);
    script().expectFile({dir + "/run.set"}, "Export Set");
    script().expectDialogEndedByInput("Comment for set", comment);
    command(ID_FILE_SAVE_RAW_SET);
    ASSERT_EQ(script().remaining(), 0);
    for (const char* file : {"seq.rec", "run.set"}) {
        SCOPED_TRACE(file);
        const std::string text = readFile(dir + "/" + file);
        EXPECT_NE(text.find("first\tsecond\r\nthird"), std::string::npos) << text;
        EXPECT_EQ(text.find("third\t"), std::string::npos) << text;
    }
}

}  // namespace
