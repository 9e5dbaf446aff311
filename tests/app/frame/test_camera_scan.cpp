// The camera scan of the main frame over the real chain (frame -> slot ->
// VQ4 class -> SDK -> interface library -> simulated camera): what the log,
// the slots, the bars, the window objects and the recorder memory show after
// it, the first test image, the rescan and the demo camera.
#include "camera_scan_fixture.h"

#include "camera/memdistribution.h"
#include "drivers/board/kamslot.h"
#include "frame/demodlg.h"
#include "os/hwnd.h"
#include "os/prompt.h"
#include "qt/message.h"
#include "scan_window_facts.h"
#include "../camera/recorder_test_util.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QTest>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using namespace camscan;

namespace {

std::string mappedLibraries() {
    std::ifstream in("/proc/self/maps");
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

bool mapsMention(const std::string& maps, const char* name) {
    std::string lower = maps;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.find(name) != std::string::npos;
}

}  // namespace

TEST_F(CameraScan, OneVQ4CameraThroughTheWholeChain) {
    ASSERT_NO_FATAL_FAILURE(create());
    auto cam = simCamera();
    ASSERT_NE(cam, nullptr);
    cam->clearTranscript();
    ASSERT_NO_FATAL_FAILURE(recorder_test::FakeMemory(300000000, 150000000));  // enough for one camera
    script().expectMessageBox(kLogPrompt, nyx::os::IDYES);
    nyx::qt::setClock(nullptr);  // the first test image arrives in real time
    EXPECT_EQ(frame->ScanCameras(0, 0), 0);
    nyx::qt::setClock(&clock_);
    pump();
    EXPECT_EQ(script().remaining(), 0);

    EXPECT_TRUE(g_LogFile.Contains(("VQ4 found!\r\n" + std::string(41, '-') + "\r\n\r\n").c_str()));
    EXPECT_TRUE(g_LogFile.Contains("\r\nVelmora has found 1 cameras.\r\n"));
    EXPECT_TRUE(g_LogFile.Contains("Ready to allocate recorder buffer.\r\n"));
    EXPECT_TRUE(g_LogFile.Contains("Recorder allocated. Ready to run...\r\n"));
    EXPECT_EQ(frame->numSlots, 1);
    EXPECT_EQ(frame->camerasFound, 1);
    EXPECT_EQ(frame->camNumber[0], 0);
    EXPECT_EQ(frame->camType[0], 3);
    EXPECT_TRUE(frame->camPresent[0] && frame->camEnabled[0]);
    EXPECT_FALSE(frame->camPresent[1]);
    EXPECT_FALSE(frame->demoMode);
    EXPECT_TRUE(frame->recorderBar->isVisible());
    EXPECT_TRUE(frame->toolbarFlags & 8u);
    EXPECT_TRUE(frame->menuBar()->isEnabled());
    EXPECT_TRUE(frame->camerasInitialised);
    EXPECT_EQ(frame->memDistribution->iCameraCount, 1u);
    EXPECT_EQ(frame->memDistribution->bCamActive[0], 0);  // a VQ4 camera records into its own memory
    EXPECT_GE(imagesIn(cam), 1u);                         // the first test image
    // the slot's four analysis window objects, none of them a window yet
    for (int half = 0; half < 2; ++half) {
        for (CCamWinAnz* w : {frame->bwWindows[0][half], frame->colorWindows[0][half]}) {
            ASSERT_NE(w, nullptr);
            const WindowFacts f = windowFacts(w);
            EXPECT_EQ(f.camIndex, 0);
            EXPECT_EQ(f.channel, half);
            EXPECT_EQ(f.cameraCount, 1);
            EXPECT_FALSE(f.isWindow);
            EXPECT_FALSE(f.visible);
            EXPECT_EQ(f.cameraWidth, frame->camSlots[0]->GetWidth());
        }
        EXPECT_EQ(windowFacts(frame->bwWindows[0][half]).iconId, 691);
        EXPECT_EQ(windowFacts(frame->colorWindows[0][half]).iconId, 695);
        EXPECT_FALSE(frame->bwWindowCreated[0][half] || frame->colorWindowCreated[0][half]);
        EXPECT_FALSE(frame->bwWindowOpen[0][half] || frame->colorWindowOpen[0][half]);
    }
    EXPECT_EQ(frame->bwWindows[1][0], nullptr);  // only the slots in use
    EXPECT_TRUE(nyx::qt::Balloon::live().empty());
    const std::string maps = mappedLibraries();
    EXPECT_FALSE(mapsMention(maps, "lorvan"));
    EXPECT_FALSE(mapsMention(maps, "qorum"));
    EXPECT_TRUE(frame->close());
    EXPECT_EQ(frame->camSlots[0], nullptr);
}

// The SDK's "Camera Scanner" while the program's scan opens a Camera Link
// camera (a scan of weight 2): shown on the program's screen with the
// interface it scans and a bar that moves, while the frame's GUI thread
// goes on (its timers run); gone when the scan is over.
TEST_F(CameraScan, TheSdkScanWindowShowsWhileTheFrameStaysResponsive) {
    ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(
        "[Camera.cam0]\nProfile=ccd\nBaudRate=115200\n[Board.0]\nType=me4\nPort0=cam0\n"));
    ASSERT_NO_FATAL_FAILURE(create());
    ASSERT_NO_FATAL_FAILURE(recorder_test::FakeMemory(300000000, 150000000));
    script().expectMessageBox(kLogPrompt, nyx::os::IDYES);

    struct Step {
        int value;
        QString text;
    };
    std::vector<Step> steps;
    bool shown = false;
    auto scanner = [] () -> QWidget* {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->property("nyxTemplateId").toInt() == 101 && w->findChild<QProgressBar*>()) return w;
        return nullptr;
    };
    auto text = [](QWidget* w) {
        for (QLabel* l : w->findChildren<QLabel*>())
            if (l->property("nyxCtrlId").toInt() == 1001) return l->text();
        return QString();
    };
    // connects to the window the moment it is shown, before any step reaches it
    struct Watch : QObject {
        std::function<bool(QObject*, QEvent*)> f;
        bool eventFilter(QObject* o, QEvent* e) override { return f(o, e); }
    } watch;
    watch.f = [&](QObject* o, QEvent* e) {
        auto* w = qobject_cast<QWidget*>(o);
        if (e->type() == QEvent::Show && w && w == scanner() && !shown) {
            shown = true;
            auto* bar = w->findChild<QProgressBar*>();
            steps.push_back({bar->value(), text(w)});
            QObject::connect(bar, &QProgressBar::valueChanged, &watch,
                             [&, w](int v) { steps.push_back({v, text(w)}); });
        }
        return false;
    };
    qApp->installEventFilter(&watch);
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(10);
    nyx::qt::setClock(nullptr);
    EXPECT_EQ(frame->ScanCameras(0, 0), 0);
    nyx::qt::setClock(&clock_);
    timer.stop();
    qApp->removeEventFilter(&watch);
    pump();

    EXPECT_EQ(frame->camPresent[0], 1);
    ASSERT_TRUE(shown) << "no Camera Scanner window";
    ASSERT_GE(steps.size(), 2u);
    EXPECT_EQ(steps.front().text, "Scanning interfaces");
    EXPECT_EQ(steps.back().text, "Scanning VQ4_CL_ME4");
    EXPECT_GT(steps.back().value, steps.front().value);
    EXPECT_GT(ticks, 10);  // the GUI thread ran its timers during the scan
    QWidget* after = scanner();
    EXPECT_TRUE(after == nullptr || !after->isVisible());
    EXPECT_TRUE(frame->menuBar()->isEnabled());
    EXPECT_TRUE(frame->close());
}

TEST_F(CameraScan, TwoVQ4CamerasNeedMoreMemoryAndARescanFindsThemAgainInNewSlots) {
    // camera time 20 times faster: the serial line's telegrams of the two scans' opens take less time
    ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(
        "[Camera.cam0]\nProfile=ccd\nTimeScale=20\n[Camera.cam1]\nProfile=ccd\nTimeScale=20\n"
        "[Board.0]\nType=me4\nPort0=cam0\nPort1=cam1\n"));
    ASSERT_TRUE(nyx::sim::Simulation::instance().errors().empty());
    ASSERT_NO_FATAL_FAILURE(create());
    ASSERT_NO_FATAL_FAILURE(recorder_test::FakeMemory(300000000, 150000000));  // below the 500,000,000 of two cameras
    script().expectMessageBox(kLogPrompt, nyx::os::IDYES);
    frame->ScanCameras(0, 0);
    pump();
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_EQ(frame->numSlots, 8);
    EXPECT_EQ(frame->camerasFound, 2);
    EXPECT_TRUE(frame->camPresent[0] && frame->camPresent[1]);
    EXPECT_FALSE(frame->camPresent[2]);
    EXPECT_EQ(frame->camNumber[0], 0);
    EXPECT_EQ(frame->camNumber[1], 1);
    EXPECT_TRUE(g_LogFile.Contains("\r\nVelmora has found 2 cameras.\r\n"));
    EXPECT_FALSE(frame->recorderBar->isHidden());
    nyx::qt::Balloon::closeAll();  // the answers to the questions closed it in any case

    // Rescan: the cameras' memory is set up now, so nothing asks after the log prompt
    const int opened = camerasOpenedInLog();
    std::vector<QPointer<QObject>> oldWindows;
    for (int cam = 0; cam < 8; ++cam)
        for (int half = 0; half < 2; ++half)
            for (CCamWinAnz* w : {frame->bwWindows[cam][half], frame->colorWindows[cam][half]}) {
                ASSERT_NE(w, nullptr);  // eight slots in use
                EXPECT_EQ(windowFacts(w).cameraCount, 8);
                oldWindows.push_back(track(w));
            }
    script().expectMessageBox(kLogPrompt, nyx::os::IDYES);
    nyx::os::postMessage(nyx::qt::handleOf(frame.get()), nyx::os::WM_COMMAND, 41125, 0);
    pump();
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_TRUE(frame->menuBar()->isEnabled());
    EXPECT_TRUE(frame->camPresent[0] && frame->camPresent[1]);
    EXPECT_GE(camerasOpenedInLog(), opened + 2);  // both opened anew
    EXPECT_EQ(frame->camType[1], 3);
    for (const auto& w : oldWindows) EXPECT_TRUE(w.isNull());  // deleted with their slots
    EXPECT_EQ(windowFacts(frame->bwWindows[1][1]).cameraType, 3);  // reads the new slot

    // the memory check of this scan: a balloon for 2000 ms, and the scan went on
    const auto balloons = nyx::qt::Balloon::live();
    ASSERT_EQ(balloons.size(), 1u);
    EXPECT_EQ(balloons[0]->title(), QStringLiteral("Memory problem!"));
    EXPECT_EQ(balloons[0]->text(),
              QStringLiteral("Physical memory too low!\r\nSee memory recommendations in\r\nthe nyx.camera manual!"));
    EXPECT_EQ(balloons[0]->icon(), nyx::qt::BalloonIcon::Information);
    EXPECT_EQ(balloons[0]->timeoutMs(), 2000u);
    EXPECT_EQ(balloons[0]->options(), nyx::qt::BALLOON_CLOSE_ON_MOUSEMOVE | nyx::qt::BALLOON_CLOSE_ON_KEY |
                                          nyx::qt::BALLOON_NO_FADE);
    EXPECT_TRUE(frame->close());
}

namespace {

// The View menu of the frame's menu bar has its "C&amera" submenu (Camera 1 .. 8).
bool viewHasCameraMenu(CMainFrame& f) {
    for (QAction* top : f.menuBar()->actions()) {
        if (top->text() != QStringLiteral("&View") || !top->menu()) continue;
        for (QAction* a : top->menu()->actions())
            if (a->text() == QStringLiteral("C&amera") && a->menu() && a->menu()->actions().size() == 8) return true;
    }
    return false;
}

// Cameras on microEnable IV boards: their profiles, and whether they share the
// two ports of one board or the first has a board of its own.
struct CameraSet {
    std::vector<std::string> profiles;
    bool oneBoard;
};

std::string simulationOf(const CameraSet& c) {
    std::string ini, boards[2] = {"[Board.0]\nType=me4\n", "[Board.1]\nType=me4\n"};
    for (std::size_t i = 0; i < c.profiles.size(); ++i) {
        // camera time 20 times faster: the serial line's telegrams of the opens take less time
        ini += "[Camera.cam" + std::to_string(i) + "]\nProfile=" + c.profiles[i] + "\nTimeScale=20\n";
        const std::size_t board = c.oneBoard || i == 0 ? 0 : 1;
        const std::size_t port = c.oneBoard ? i : (i == 0 ? 0 : i - 1);
        boards[board] += "Port" + std::to_string(port) + "=cam" + std::to_string(i) + "\n";
    }
    return ini + boards[0] + (c.oneBoard ? std::string() : boards[1]);
}

std::vector<CameraSet> cameraSets() {
    const char* const profiles[] = {"ccd", "scmos_rs", "scmos_gs", "hdsdi"};
    std::vector<CameraSet> sets;
    for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 4; ++b) {
            sets.push_back({{profiles[a], profiles[b]}, true});           // both orders on the ports of one board
            if (b >= a) sets.push_back({{profiles[a], profiles[b]}, false});  // one camera a board
        }
    sets.push_back({{"scmos_rs", "ccd", "scmos_gs"}, false});
    return sets;
}

class CameraSets : public CameraScan, public ::testing::WithParamInterface<CameraSet> {};

}  // namespace

// Each camera of a set starts without an error box (an unscripted box fails the
// test) and sends its first test image, and the View menu has its Camera
// submenu at once, before any image window has been opened.
TEST_P(CameraSets, EveryCameraStartsAndTheViewMenuHasItsCameraSubmenu) {
    const CameraSet& set = GetParam();
    ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(simulationOf(set)));
    ASSERT_TRUE(nyx::sim::Simulation::instance().errors().empty());
    ASSERT_NO_FATAL_FAILURE(create());
    ASSERT_NO_FATAL_FAILURE(recorder_test::FakeMemory(600000000, 300000000));  // a small recorder block
    script().expectMessageBox(kLogPrompt, nyx::os::IDYES);
    // With three cameras the first test images arrive in real time and are
    // counted; the pairs' scans run on the test's clock (quicker).
    const bool images = set.profiles.size() > 2;
    if (images) nyx::qt::setClock(nullptr);
    EXPECT_EQ(frame->ScanCameras(0, 0), 0);
    nyx::qt::setClock(&clock_);
    pump();
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_EQ(frame->camerasFound, static_cast<int>(set.profiles.size()));
    for (std::size_t i = 0; i < set.profiles.size(); ++i) {
        EXPECT_TRUE(frame->camPresent[i]) << "camera " << i + 1;
        const int board = set.oneBoard || i == 0 ? 0 : 1;
        const int port = set.oneBoard ? static_cast<int>(i) : (i == 0 ? 0 : static_cast<int>(i) - 1);
        const auto cam = simCamera(board, port);
        ASSERT_NE(cam, nullptr);
        if (images) {
            EXPECT_GE(imagesIn(cam), 1u) << "camera " << i + 1 << " sent no first test image";
        }
    }
    EXPECT_EQ(frame->frameMenu, 534);
    EXPECT_TRUE(viewHasCameraMenu(*frame));
    EXPECT_TRUE(frame->close());
}

INSTANTIATE_TEST_SUITE_P(Me4, CameraSets, ::testing::ValuesIn(cameraSets()),
                         [](const ::testing::TestParamInfo<CameraSet>& info) {
                             std::string name = info.param.oneBoard ? "OneBoard" : "Boards";
                             for (const std::string& p : info.param.profiles) name += "_" + p;
                             return name;
                         });

namespace {

bool registryHas(const char* name) {
    DWORD v = 0;
    unsigned size = sizeof v;
    return ReadRegistryValue("Velmora", name, &v, &size, nyx::os::HKEY_CURRENT_USER) == 0;
}

}  // namespace

// No camera on any port: the demo camera, by the dialog or by the stored values.
class NoCameraScan : public CameraScan {
protected:
    void SetUp() override {
        CameraScan::SetUp();
        ASSERT_TRUE(nyx::sim::Simulation::instance().loadText("[Board.0]\nType=me4\n"));
        ASSERT_NO_FATAL_FAILURE(recorder_test::FakeMemory(512ull << 20, 256ull << 20));  // a small recorder block
        for (const char* name : {"DemoXRes", "DemoYRes", "DemoCol", "DemoDS", "DemoBits", "DemoAlign", "LogFile",
                                 "Toolbarflag", "Workspace"})
            setRegistry(name, std::nullopt);
    }
};

TEST_F(NoCameraScan, TheDemoDialogGivesTheDemoCameraItsFormat) {
    struct Case {
        std::optional<DWORD> x, y, bits, align;
        int shownX, shownY, shownBits;
        bool upper;
    } const cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, 1600, 1200, 14, true},
        {640, 480, 11, 3, 640, 480, 14, true},  // bits outside the list become 14, the alignment keeps bit 0
    };
    for (const Case& c : cases) {
        setRegistry("DemoXRes", c.x);
        setRegistry("DemoYRes", c.y);
        setRegistry("DemoBits", c.bits);
        setRegistry("DemoAlign", c.align);
        setRegistry("DemoCol", 1);
        ASSERT_NO_FATAL_FAILURE(create());
        script().expectMessageBox(kLogPrompt, nyx::os::IDYES);
        script().expectDialog("Demo Mode Setup", nyx::os::IDOK, [&](QWidget* w) {
            auto* d = static_cast<CDemoMode*>(w);
            EXPECT_EQ(d->itemText(2059), QString::number(c.shownX));
            EXPECT_EQ(d->itemText(2060), QString::number(c.shownY));
            EXPECT_EQ(d->itemAs<nyx::qt::ComboBox>(2088)->currentText(), QString::asprintf("%dbit", c.shownBits));
            EXPECT_EQ(d->isButtonChecked(2061), 1);
            EXPECT_EQ(d->isButtonChecked(2072), c.upper ? 1 : 0);
            static_cast<QAbstractButton*>(d->item(1))->click();
        });
        frame->ScanCameras(0, 0);
        pump();
        EXPECT_EQ(script().remaining(), 0);
        EXPECT_TRUE(frame->demoMode);
        EXPECT_EQ(frame->numSlots, 1);
        EXPECT_EQ(frame->camerasFound, 1);
        EXPECT_FALSE(frame->camPresent[0]);
        EXPECT_TRUE(frame->camEnabled[0]);
        EXPECT_EQ(frame->camType[0], 1);
        EXPECT_EQ(frame->demoBits, c.shownBits);
        EXPECT_EQ(frame->camSlots[0]->GetWidth(), c.shownX);
        EXPECT_TRUE(g_LogFile.Contains("\r\nVelmora simulates a camera. DEMOMODE!!!\r\n"));
        EXPECT_TRUE(frame->menuBar()->isEnabled());
        EXPECT_TRUE(frame->close());
        frame.reset();
    }
}

TEST_F(NoCameraScan, CancelClosesTheFrameWithoutWritingSettings) {
    ASSERT_NO_FATAL_FAILURE(create());
    script().expectMessageBox(kLogPrompt, nyx::os::IDYES);
    script().expectDialog("Demo Mode Setup", nyx::os::IDCANCEL);
    frame->ScanCameras(0, 0);
    pump();
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_TRUE(frame->startupAbandoned);
    EXPECT_FALSE(frame->isVisible());  // the posted WM_CLOSE closed it
    EXPECT_FALSE(registryHas("Toolbarflag"));
    EXPECT_FALSE(registryHas("Workspace"));
    EXPECT_FALSE(registryHas("LogFile"));
}

TEST_F(NoCameraScan, RestartWithLoggingStoresLogFileTwoAndAsksForARestart) {
    g_LogFile.Delete();  // logging off
    ASSERT_FALSE(g_LogFile.IsActive());
    ASSERT_NO_FATAL_FAILURE(create());
    script().expectDialog("Demo Mode Setup", nyx::os::IDOK,
                          [](QWidget* w) { static_cast<QAbstractButton*>(static_cast<CDemoMode*>(w)->item(2098))->click(); });
    frame->ScanCameras(0, 0);
    pump();
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_TRUE(frame->restartRequested);
    EXPECT_EQ(GetRegistryDword("LogFile"), 2);
    EXPECT_TRUE(g_LogFile.IsActive());
    EXPECT_FALSE(frame->isVisible());
}

TEST_F(NoCameraScan, SupportAtTheLogPromptSkipsTheDialogAndOpensTheAboutBoxAtTheEnd) {
    setRegistry("DemoXRes", 800);
    setRegistry("DemoYRes", 600);
    setRegistry("DemoBits", 12);
    ASSERT_NO_FATAL_FAILURE(create());
    script().expectMessageBox(kLogPrompt, 12);  // SUPPORT
    frame->ScanCameras(0, 0);
    EXPECT_EQ(script().remaining(), 0);  // no demo dialog
    EXPECT_TRUE(frame->demoMode);
    EXPECT_EQ(frame->camSlots[0]->GetWidth(), 800);
    script().expectDialog("about Velmora", nyx::os::IDOK);
    pump();
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_TRUE(frame->close());
}
