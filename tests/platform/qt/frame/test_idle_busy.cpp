// The idle pass runs update rules only while no image message is pending;
// busy phases refuse commands, hold the frame's messages and close requests
// until the work ends, let Esc set the cancel flag (unless a dialog opened
// during the phase has the keys) and disable the frame's bars, not the frame;
// PumpMessages reports a quit request and the program still quits once.
#include "gui_fixture.h"
#include "qt/busy.h"
#include "qt/command.h"
#include "qt/idle.h"
#include "qt/keys.h"
#include "qt/message.h"
#include "qt/tool_bar.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenuBar>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <thread>

using namespace nyx;
using namespace nyx::qt;
using nyx::qt::testing::GuiTest;

namespace {

enum : std::uint32_t { WM_KAM_IMAGE = os::WM_APP + 10 };
enum { ID_TOOL = 32780, ID_SAVE = 32781, ID_STOP = 32782 };

// One tool-bar button: a dot on the button face.
QImage dotStrip() {
    QImage img(16, 16, QImage::Format_RGB32);
    img.fill(QColor(192, 192, 192));
    QPainter p(&img);
    p.setBrush(QColor(200, 40, 40));
    p.drawEllipse(QRect(3, 3, 10, 10));
    return img;
}

class Frame : public QMainWindow {
public:
    int closeEvents = 0;
    void closeEvent(QCloseEvent* e) override {
        ++closeEvents;
        QMainWindow::closeEvent(e);
    }
};

}  // namespace

class Idle : public GuiTest {};

TEST_F(Idle, UpdateRulesWaitUntilNoImageMessageIsPending) {
    QObject frameObj;
    const HWND frame = handleOf(&frameObj);
    int handled = 0;
    CommandTable table;
    std::vector<std::pair<int, int>> ruleRuns;  // (pending, handled) at each run of the rule
    table.add(ID_TOOL, [](int) {}, [&](CmdUI&) { ruleRuns.emplace_back(os::pendingCount(frame, WM_KAM_IMAGE), handled); });
    CommandRouter router;
    router.setFrame(&table);
    QMainWindow win;
    auto* bar = new ToolBar("Tools", &win);
    ASSERT_TRUE(bar->loadStrip(dotStrip(), {}, QSize(16, 16), {ID_TOOL}, &router));
    IdleDriver idle(frame, WM_KAM_IMAGE, &router);
    idle.setThrottleMs(0);
    int tasks = 0;
    idle.addTask([&] { ++tasks; });

    constexpr int kFlood = 3000;
    int refusedMidFlood = 0;
    onMessage(&frameObj, WM_KAM_IMAGE, [&](const os::WndMessage&) -> LRESULT {
        ++handled;
        if (handled % 500 == 0) {
            refusedMidFlood += handled < kFlood && !idle.runIdle();
            idle.kick();  // as every batch of events does
        }
        return 0;
    });
    for (int i = 0; i < kFlood; ++i) os::postMessage(frame, WM_KAM_IMAGE, static_cast<WPARAM>(i), 0);
    idle.kick();
    pump();
    EXPECT_EQ(handled, kFlood);
    EXPECT_EQ(refusedMidFlood, kFlood / 500 - 1);
    ASSERT_FALSE(ruleRuns.empty());
    for (const auto& [pending, at] : ruleRuns) {
        EXPECT_EQ(pending, 0);
        EXPECT_EQ(at, kFlood);  // never during the flood, once it was handled
    }
    EXPECT_EQ(tasks, idle.passes());

    // with images pending, an explicit pass is refused too
    os::postMessage(frame, WM_KAM_IMAGE, 0, 0);
    EXPECT_FALSE(idle.runIdle());
    pump();
    EXPECT_TRUE(idle.runIdle());
}

class Busy : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        frame = std::make_unique<Frame>();
        frame->menuBar()->addMenu("&File");
        auto* bar = new ToolBar("Tools", frame.get());
        frame->addToolBar(bar);
        ASSERT_TRUE(bar->loadStrip(dotStrip(), {}, QSize(16, 16), {ID_SAVE}, &router));
        mdi = new QMdiArea;
        frame->setCentralWidget(mdi);
        table.add(ID_SAVE, [this](int) { ++saves; });
        table.add(ID_STOP, [this](int) { ++stops; });
        router.setFrame(&table);
        router.attachTo(frame.get());
        router.addAccelerator(frame.get(), keySequenceFor('S', FCONTROL), ID_SAVE);
        router.addAccelerator(frame.get(), keySequenceFor(VK_ESCAPE, 0), ID_STOP);
        onMessage(frame.get(), WM_KAM_IMAGE, [this](const os::WndMessage& m) -> LRESULT {
            images.push_back(static_cast<int>(m.wParam));
            return 0;
        });
        frame->show();
        QApplication::setActiveWindow(frame.get());
        hwnd = handleOf(frame.get());
        os::setMainWindow(hwnd);
    }
    void TearDown() override {
        os::setMainWindow(nullptr);
        frame.reset();
        GuiTest::TearDown();
    }
    // Runs f on the GUI thread from the worker, inside the busy phase.
    void onGui(std::function<void()> f) { QMetaObject::invokeMethod(frame.get(), std::move(f), Qt::QueuedConnection); }

    std::unique_ptr<Frame> frame;
    QMdiArea* mdi = nullptr;
    CommandTable table;
    CommandRouter router;
    HWND hwnd = nullptr;
    std::vector<int> images;
    int saves = 0, stops = 0;
};

TEST_F(Busy, WorkRunsWhileCommandsAreRefusedAndMessagesWait) {
    std::atomic<bool> cancel{false};
    std::atomic<int> imagesDuring{-1};
    std::atomic<bool> barsOff{false}, frameOn{false};
    const bool finished = runBusy(
        [&] {
            for (int i = 1; i <= 3; ++i) os::postMessage(hwnd, WM_KAM_IMAGE, static_cast<WPARAM>(i), 0);
            os::postMessage(hwnd, os::WM_COMMAND, ID_SAVE, 0);
            onGui([&] {
                barsOff = !frame->menuBar()->isEnabled() && !mdi->isEnabled() &&
                          !frame->findChild<ToolBar*>()->isEnabled();
                frameOn = frame->isEnabled();
                QTest::keyClick(frame.get(), Qt::Key_S, Qt::ControlModifier);  // refused
                frame->close();                                                // held
                QTest::keyClick(frame.get(), Qt::Key_Escape);                  // cancels, is no command
            });
            for (int i = 0; i < 500 && !cancel.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            onGui([&] { imagesDuring = static_cast<int>(images.size()); });
            os::postMessage(hwnd, WM_KAM_IMAGE, 4, 0);
        },
        BusyOptions{&cancel});
    EXPECT_FALSE(finished);  // Esc cancelled it
    EXPECT_TRUE(cancel.load());
    EXPECT_TRUE(barsOff.load());
    EXPECT_TRUE(frameOn.load());
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(stops, 0);
    pump();
    EXPECT_EQ(imagesDuring.load(), 0);
    EXPECT_EQ(images, (std::vector<int>{1, 2, 3, 4}));  // after the phase, in order
    EXPECT_EQ(frame->closeEvents, 1);                   // the close came once, afterwards
    EXPECT_FALSE(frame->isVisible());
    EXPECT_TRUE(frame->menuBar()->isEnabled());
    EXPECT_TRUE(mdi->isEnabled());
    // the phase is over: commands run again
    os::postMessage(hwnd, os::WM_COMMAND, ID_SAVE, 0);
    pump();
    EXPECT_EQ(saves, 1);
}

// A loop's step may ask for settings in a modal dialog: while it is open the
// keys are its own (Esc is its Cancel); after it, Esc is the phase's again.
TEST_F(Busy, AModalDialogOpenedDuringThePhaseKeepsItsKeys) {
    std::atomic<bool> cancel{false};
    int escapes = 0;
    BusyOptions opt{&cancel, false};
    opt.onEscape = [&] { ++escapes; };
    BusyScope loop(opt);
    QDialog dlg(frame.get());
    dlg.setWindowTitle("Step Settings");
    auto* edit = new QLineEdit(&dlg);
    QString typed;
    script().expectDialogEndedByInput("Step Settings", [&](QWidget*) {
        edit->setFocus();
        QTest::keyClicks(edit, "42");
        typed = edit->text();
        QTest::keyClick(edit, Qt::Key_Escape);
    });
    EXPECT_EQ(dlg.exec(), QDialog::Rejected);
    EXPECT_EQ(typed, "42");
    EXPECT_EQ(escapes, 0);
    EXPECT_FALSE(cancel.load());
    QTest::keyClick(frame.get(), Qt::Key_Escape);
    EXPECT_EQ(escapes, 1);
    EXPECT_TRUE(cancel.load());
}

TEST_F(Busy, AllowedCommandsAndSendsPassDuringThePhase) {
    std::atomic<bool> cancel{false};
    LRESULT answer = 0;
    os::SendStatus status = os::SendStatus::Cancelled;
    onMessage(frame.get(), os::WM_USER + 1, [](const os::WndMessage& m) -> LRESULT { return static_cast<LRESULT>(m.wParam) * 2; });
    BusyOptions opt{&cancel};
    opt.allowCommand = [](int id) { return id == ID_STOP; };
    EXPECT_TRUE(runBusy(
        [&] {
            os::postMessage(hwnd, os::WM_COMMAND, ID_STOP, 0);
            os::postMessage(hwnd, os::WM_COMMAND, ID_SAVE, 0);
            os::WndMessage m;
            m.msg = os::WM_USER + 1;
            m.wParam = 21;
            status = os::sendMessage(hwnd, m, os::SendOptions{5000, nullptr}, &answer);
        },
        opt));
    EXPECT_EQ(status, os::SendStatus::Done);
    EXPECT_EQ(answer, 42);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(saves, 0);
}

// Phases that overlap and end out of order (a busy window's phase ends
// inside the work it started) keep the frame's parts off until the last one
// ends, then give back what each part was; a part off before stays off.
TEST_F(Busy, OverlappingPhasesGiveTheFramePartsBackOnce) {
    auto* bar = frame->findChild<ToolBar*>();
    auto* off = new QToolBar("Off", frame.get());
    frame->addToolBar(off);
    off->setEnabled(false);
    auto outer = std::make_unique<BusyScope>(BusyOptions{});
    auto inner = std::make_unique<BusyScope>(BusyOptions{});
    outer.reset();
    EXPECT_FALSE(bar->isEnabled());
    EXPECT_FALSE(frame->menuBar()->isEnabled());
    inner.reset();
    EXPECT_TRUE(bar->isEnabled());
    EXPECT_TRUE(frame->menuBar()->isEnabled());
    EXPECT_TRUE(mdi->isEnabled());
    EXPECT_FALSE(off->isEnabled());
}

TEST_F(Busy, PumpMessagesReportsAQuitAndTheProgramQuitsOnce) {
    struct QuitCounter : QObject {
        int quits = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Quit) ++quits;
            return false;
        }
    } counter;
    qApp->installEventFilter(&counter);
    QApplication::setQuitOnLastWindowClosed(false);  // only the request under test quits
    int result = -1, steps = 0;
    bool closedInLoop = true;
    QTimer::singleShot(0, frame.get(), [&] {
        BusyScope loop(BusyOptions{nullptr, false});
        QTimer::singleShot(0, frame.get(), [&] { frame->close(); });
        QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
        while (steps < 50 && (result = PumpMessages()) == 0) ++steps;
        closedInLoop = !frame->isVisible();
    });
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, qApp, [] { QCoreApplication::exit(2); });
    safety.start(10000);
    EXPECT_EQ(QApplication::exec(), 0);  // not the safety exit
    const int quitsAtExit = counter.quits;
    pump();
    qApp->removeEventFilter(&counter);
    QApplication::setQuitOnLastWindowClosed(true);
    EXPECT_EQ(result, 1);
    EXPECT_LT(steps, 50);
    EXPECT_GE(quitsAtExit, 1);
    EXPECT_EQ(counter.quits, quitsAtExit);  // nothing left over to quit again
    EXPECT_FALSE(closedInLoop);  // the close waited for the loop's end ...
    EXPECT_EQ(frame->closeEvents, 1);  // ... and came once
    EXPECT_FALSE(frame->isVisible());
    EXPECT_EQ(PumpMessages(), 0);
}
