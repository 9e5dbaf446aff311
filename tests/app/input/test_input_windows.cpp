// The program's windows as a user meets them on a screen: every tool window
// and modeless dialog stays above the frame (after a click on the frame, when
// a later start asks the frame to come to the front, and when it hands a file
// over), a button of a window shows pressed only while that window is open,
// the start-up picture never covers a window the user must answer, a line
// drawn in the image window keeps its points when its Line Diagram is
// replaced, and the recorder pane names a command only when it can be given.
#include "program_fixture.h"

#include "camera/gui/memalloc.h"
#include "camera/memdistribution.h"
#include "drivers/board/kamslot.h"
#include "frame/instancechannel.h"
#include "frame/mainframe.h"
#include "frame/splash.h"
#include "qt/status_bar.h"
#include "services/registryvalues.h"
#include "sim/simulation.h"
#include "qt/balloon.h"
#include "windows/camwinanz.h"
#include "windows/histwindow.h"
#include "../camera/recorder_test_util.h"

#include "test_env.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace nyx::test;
namespace in = nyx::test::input;

namespace {

bool onX() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

bool has(const std::vector<std::string>& v, const char* s) { return std::find(v.begin(), v.end(), s) != v.end(); }

// The program's shown top-level windows but the frame.
std::set<QWidget*> shownWindows(QWidget* frame) {
    std::set<QWidget*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != frame && w->isVisible() && w->windowType() != Qt::Popup && w->windowType() != Qt::ToolTip)
            out.insert(w);
    return out;
}

class ProgramWindows : public ProgramTest {
protected:
    // A click where the frame shows (its client area, else its status bar).
    void clickFrame() {
        CMainFrame* f = frame();
        QWidget* client = f->centralWidget();
        const QPoint at = in::uncoveredPointOf(client);
        if (in::topLevelAt(client->mapToGlobal(at)) == f) in::clickLocal(client, at);
        else in::click(f->statusBar());
    }
    // A later start asks the running program to come to the front.
    void raiseRequest() {
        std::atomic<bool> done{false};
        std::thread t([&] {
            SendHandOver(static_cast<std::uint32_t>(::getpid()), {HandOverRequest::Raise, {}, {}});
            done = true;
        });
        waitUntil([&] { return done.load(); }, 10000);
        t.join();
        in::settle();
    }
    // A later start hands a file over; the image window shows it.
    void handOver(const std::string& file, QWidget* image) {
        const QImage before = image->grab().toImage();
        std::atomic<bool> done{false};
        std::thread t([&] {
            SendHandOver(static_cast<std::uint32_t>(::getpid()), {HandOverRequest::Open, "tif", file});
            done = true;
        });
        waitUntil([&] { return done.load(); }, 10000);
        t.join();
        EXPECT_TRUE(waitUntil([&] { return image->grab().toImage() != before; }, 20000)) << "the file was not shown";
        in::settle();
    }
};

}  // namespace

// One row per kind of window: each opens, and after a click on the frame, a
// request to come to the front and a file handed over, it and every window
// opened before it (that is still open) lie above the frame on the X server.
TEST_F(ProgramWindows, ToolWindowsAndDialogsStayAboveTheFrame) {
    if (!onX()) GTEST_SKIP() << "stacking is the X server's (the runs on it check it)";
    ASSERT_NO_FATAL_FAILURE(startProgram());
    CMainFrame* f = frame();
    QWidget* image = openBwWindow();
    ASSERT_NE(image, nullptr);
    // two files of the camera's size, written by an outside writer: a ramp to the right and one to the left
    const std::string dir = makeTempDir("windows");
    const std::string files[2] = {dir + "/right.tif", dir + "/left.tif"};
    int status = -1;
    const std::string out = runCommand(
        "/usr/bin/python3 -c \"import numpy, tifffile, sys; x = numpy.indices((" +
            std::to_string(f->camSlots[0]->GetHeight()) + ", " + std::to_string(f->camSlots[0]->GetWidth()) +
            "))[1] * 7; tifffile.imwrite(sys.argv[1], x.astype(numpy.uint16)); "
            "tifffile.imwrite(sys.argv[2], x[:, ::-1].astype(numpy.uint16))\" " + files[0] + " " + files[1] + " 2>&1",
        &status);
    ASSERT_EQ(status, 0) << out;
    int handedOver = 0;
    const std::string manager = in::windowManager();

    struct Kind {
        const char* name;
        std::function<void()> open;
        bool titled;  // a title bar of the window manager's
    };
    auto typed = [&](const char* word) {
        return [&, word] {
            in::clickLocal(image, in::uncoveredPointOf(image));
            in::type(QString::fromLatin1(word));
        };
    };
    const Kind kinds[] = {
        {"Live Measurement", typed("MEAS"), false},
        {"Histogram Measurement", typed("3HGRM"), false},
        {"Area Measurement", typed("2AREA"), true},
        {"Histogram", [&] { command(ID_OPEN_HISTOGRAM); }, false},
        {"Convert Control", [&] { command(ID_CONVERT_BW); }, true},
        {"Camera Control", [&] { command(ID_CAMERA_CONTROL); }, true},
        {"Help", [&] { command(ID_HELP_CONTENTS); }, false},
    };
    struct Opened {
        std::string name;
        QPointer<QWidget> window;
    };
    std::vector<Opened> opened;
    auto allAbove = [&](const char* after) {
        for (const Opened& o : opened) {
            if (!o.window || !o.window->isVisible()) continue;  // replaced by a later one (the measurement windows)
            const std::optional<bool> above = in::stackedAbove(o.window, f);
            ASSERT_TRUE(above.has_value());
            EXPECT_TRUE(*above) << o.name << " lies below the frame after " << after;
        }
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        const std::set<QWidget*> before = shownWindows(f);
        k.open();
        in::settle();
        QWidget* window = nullptr;
        for (QWidget* w : shownWindows(f))
            if (!before.count(w)) window = w;
        ASSERT_NE(window, nullptr) << k.name << " did not open";
        opened.push_back({k.name, window});
        waitUntil([&] { return manager.empty() || !k.titled || window->frameGeometry() != window->geometry(); }, 3000);
        allAbove("it opened");
        if (k.titled && !manager.empty()) {
            const auto actions = in::allowedActions(window);
            ASSERT_TRUE(actions.has_value());
            EXPECT_FALSE(has(*actions, "_NET_WM_ACTION_MINIMIZE")) << manager << " gives it a minimise button";
            EXPECT_FALSE(has(*actions, "_NET_WM_ACTION_MAXIMIZE_HORZ")) << manager << " gives it a maximise button";
        }
        clickFrame();
        allAbove("a click on the frame");
        raiseRequest();
        allAbove("a request to come to the front");
        ASSERT_NO_FATAL_FAILURE(handOver(files[handedOver++ % 2], image));
        allAbove("a file handed over");
    }
    savePicture(f, "windows-above-the-frame");

    // the windows' buttons show pressed while their windows are open, and no longer
    QAbstractButton* control = qobject_cast<QAbstractButton*>(toolButton(ID_CAMERA_CONTROL));
    QAbstractButton* convert = qobject_cast<QAbstractButton*>(toolButton(ID_CONVERT_BW));
    ASSERT_TRUE(control && convert);
    EXPECT_TRUE(control->isChecked());
    EXPECT_TRUE(convert->isChecked());
    for (const Opened& o : opened)
        if (o.window && o.window->isVisible()) o.window->close();  // as the window manager's close button does
    in::settle();
    EXPECT_FALSE(control->isChecked()) << "Camera Control is closed";
    EXPECT_FALSE(convert->isChecked()) << "Convert Control is closed";
}

// Two lines drawn one after the other in the image window (Ctrl+Shift with
// the right button, from where it is pressed to where it is let go): the
// second replaces the first one's Line Diagram, and the image window keeps
// the second line's points, whose length the balloon tells.
TEST_F(ProgramWindows, ALineKeepsItsPointsWhenItsLineDiagramIsReplaced) {
    ASSERT_NO_FATAL_FAILURE(startProgram());
    CMainFrame* f = frame();
    QWidget* image = openBwWindow();
    ASSERT_NE(image, nullptr);
    auto* window = static_cast<CCamWinAnz*>(image);
    const Qt::KeyboardModifiers mods = Qt::ControlModifier | Qt::ShiftModifier;
    auto drawLine = [&](QPoint from, QPoint to) {
        in::clickLocal(image, in::uncoveredPointOf(image));  // the window in front, with the keys
        QWindow* top = image->window()->windowHandle();
        ASSERT_NE(top, nullptr);
        const auto at = [&](QPoint p) { return top->mapFromGlobal(image->mapToGlobal(p)); };
        QTest::mousePress(top, Qt::RightButton, mods, at(from));
        for (int i = 1; i <= 4; ++i) QTest::mouseMove(top, at(from + (to - from) * i / 4));
        QTest::mouseRelease(top, Qt::RightButton, mods, at(to));
        in::settle();
    };
    const QPoint a(image->width() / 5, image->height() / 5), b(image->width() / 2, image->height() / 3);
    const QPoint c(image->width() / 4, image->height() * 2 / 3), d(image->width() * 3 / 4, image->height() * 2 / 3);
    ASSERT_NO_FATAL_FAILURE(drawLine(a, b));
    QPointer<CHistWindow> first = f->histWindows[0][0];
    ASSERT_TRUE(first && first->IsProfile()) << "no Line Diagram for the first line";
    const anz::Point firstEnd = window->ptLineEnd;
    ASSERT_GE(firstEnd.x, 0);

    ASSERT_NO_FATAL_FAILURE(drawLine(c, d));
    CHistWindow* second = f->histWindows[0][0];
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->IsProfile());
    EXPECT_TRUE(waitUntil([&] { return !first; })) << "the first Line Diagram stays";
    // the image window keeps the second line, the one its Line Diagram shows
    EXPECT_GE(window->ptLineStart.x, 0);
    EXPECT_GE(window->ptLineEnd.x, 0);
    EXPECT_NE(window->ptLineEnd.x, firstEnd.x) << "the image window kept the first line";
    EXPECT_EQ(second->lineStart().x, window->ptLineStart.x);
    EXPECT_EQ(second->lineEnd().x, window->ptLineEnd.x);
    EXPECT_EQ(second->lineEnd().y, window->ptLineEnd.y);
    bool told = false;
    for (nyx::qt::Balloon* balloon : nyx::qt::Balloon::live())
        if (balloon->title() == QLatin1String("Distance")) {
            told = true;
            EXPECT_NE(balloon->text().toStdString(), "Length:  0.0 pixel.");
            EXPECT_TRUE(balloon->text().startsWith(QLatin1String("Length: ")));
        }
    EXPECT_TRUE(told) << "no length told";
    savePicture(f, "second-line-and-its-diagram");
}

// The recorder pane names the way to a recorder only when the user can take
// it: through the start (one camera, and two whose windows are not clicked
// yet) and with the recorder switched off, a pane that says "Select
// Acquisition/Rec. Memory Settings" or "Select File/Options/Toolbar/Recorder" has
// that command enabled.
TEST_F(ProgramWindows, TheRecorderPaneNamesOnlyACommandTheUserCanGive) {
    struct Machine {
        const char* name;
        const char* simulation;  // empty: the default camera
    };
    const Machine machines[] = {
        {"one camera", ""},
        {"two cameras", "[Camera.cam0]\nProfile=ccd\n[Camera.cam1]\nProfile=ccd\n[Interface.USB3]\nPort0=cam0\nPort1=cam1\n"},
    };
    for (const Machine& m : machines) {
        SCOPED_TRACE(m.name);
        if (*m.simulation) {
            ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(m.simulation));
        }
        std::vector<std::string> wrong;
        int seen = 0;
        QTimer probe;
        probe.setInterval(5);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            CMainFrame* f = frame();
            if (!f || !f->statusBarPanes()) return;
            const std::string pane = f->statusBarPanes()->paneText(2).toStdString();
            ++seen;
            if (pane.find("Rec. Memory Settings") != std::string::npos &&
                !f->router().update(ID_REC_MEMORY_SETTINGS).isEnabled())
                wrong.push_back(pane + " (Rec. Memory Settings is greyed)");
            if (pane.find("Options") != std::string::npos && !f->router().update(ID_FILE_OPTIONS).isEnabled())
                wrong.push_back(pane + " (Options is greyed)");
        });
        probe.start();
        if (frame()) {
            ASSERT_NO_FATAL_FAILURE(restartProgram());
        } else {
            ASSERT_NO_FATAL_FAILURE(startProgram());
        }
        CMainFrame* f = frame();
        EXPECT_EQ(f->statusBarPanes()->paneText(2).indexOf(QLatin1String("not available")), -1)
            << "the recorder is there: " << f->statusBarPanes()->paneText(2).toStdString();
        // the recorder switched off: the pane names the way back
        command(ID_OPEN_RECORDER);
        in::settle();
        EXPECT_EQ(f->statusBarPanes()->paneText(2).toStdString(), "Recorder not available. Select File/Options/Toolbar/Recorder.");
        command(ID_OPEN_RECORDER);
        in::settle();
        probe.stop();
        EXPECT_GT(seen, 10);
        EXPECT_TRUE(wrong.empty()) << wrong.front();
    }
}

// A start with the start-up picture, whose recorder block is committed behind
// the allocation's busy window: the picture gives way as that window shows,
// so the user's click on its Cancel lands on it and frees the block.
TEST_F(ProgramWindows, TheStartPictureGivesWayToTheAllocationBoxWhoseCancelFreesTheBlock) {
    constexpr std::uint64_t kMiB = 1024ull * 1024;
    ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(
        "[Lorvanta.0]\nModel=2\nSensor=33\nWidth=640\nHeight=480\nTimeScale=100\n"));
    ASSERT_NO_FATAL_FAILURE(recorder_test::FakeMemory(4096 * kMiB, 2048 * kMiB));
    const DWORD share = 25, bars = 0;  // a quarter of the memory; every tool bar, the recorder's with it
    WriteRegistryValue("Velmora", "MemGetProz", nyx::os::REG_DWORD, &share, sizeof share, nyx::os::HKEY_CURRENT_USER);
    WriteRegistryValue("Velmora", "Toolbarflag", nyx::os::REG_DWORD, &bars, sizeof bars, nyx::os::HKEY_CURRENT_USER);

    // the picture is shown at the start
    struct SplashSeen : QObject {
        bool seen = false;
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::Show && dynamic_cast<CSplash*>(o)) seen = true;
            return false;
        }
    } splashSeen;
    qApp->installEventFilter(&splashSeen);
    std::atomic<bool> clicked{false}, picture{false}, onCancel{false};
    std::atomic<int> steps{0};
    MemDistribution::SetCommitStepHookForTest([&] {
        if (steps++ != 0) return;
        CMainFrame* f = frame();
        MemDistribution* mem = f ? f->memDistribution : nullptr;
        // the user clicks Cancel in the busy window while this step's memory is held
        QMetaObject::invokeMethod(
            qApp,
            [&] {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* busy = dynamic_cast<CMemAlloc*>(w); busy && busy->isVisible())
                        for (QPushButton* b : busy->findChildren<QPushButton*>())
                            if (b->isVisible() && b->text().remove(QLatin1Char('&')) == QLatin1String("Cancel")) {
                                picture = StartSplash() && StartSplash()->isVisible();
                                onCancel = in::topLevelAt(in::centreOf(b)) == busy;
                                in::click(b);
                                clicked = true;
                                return;
                            }
            },
            Qt::QueuedConnection);
        for (int i = 0; i < 1000 && !(mem && mem->bCancelled); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    showSplashAtStart();
    ASSERT_NO_FATAL_FAILURE(startProgram());
    qApp->removeEventFilter(&splashSeen);
    MemDistribution::SetCommitStepHookForTest({});
    CMainFrame* f = frame();
    EXPECT_TRUE(splashSeen.seen) << "the start showed no picture";
    ASSERT_TRUE(clicked) << "no busy window with Cancel at the start";
    EXPECT_FALSE(picture) << "the start-up picture is still up over the busy window";
    EXPECT_TRUE(onCancel) << "a click on Cancel lands elsewhere";
    EXPECT_EQ(f->memDistribution->bCancelled.load(), 1);
    EXPECT_EQ(f->memDistribution->pMemory, nullptr) << "the block was allocated all the same";
    EXPECT_EQ(f->memDistribution->qwMemorySize, 0u);
}
