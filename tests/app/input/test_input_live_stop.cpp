// Live on and off by the user's clicks with four cameras at once: each click
// is taken, and each stop ends every camera's run and logs the rate of each
// camera that brought images (a camera waiting behind the active one in the
// preview has no rate: neither the log nor "Last FPS" tells 0 images a
// second for it).
#include "program_fixture.h"

#include "frame/mainframe.h"
#include "services/logfile.h"
#include "nyx_telegram.h"
#include "sim/simulation.h"

#include "test_env.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <string>
#include <vector>

using namespace nyx::test;
namespace in = nyx::test::input;

namespace {

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Two USB cameras and two on a board.
constexpr const char* kFourCameras =
    "[Camera.cam0]\nProfile=ccd\n[Camera.cam1]\nProfile=scmos_gs\n[Camera.cam2]\nProfile=ccd\n"
    "[Camera.cam3]\nProfile=ccd\n"
    "[Interface.USB3]\nPort0=cam0\nPort1=cam1\n[Board.0]\nType=me4\nPort0=cam2\nPort1=cam3\n";

// The same cameras on a 20 times faster clock: the twenty rounds of starts and
// stops wait less for their images and answers.
constexpr const char* kFourFastCameras =
    "[Camera.cam0]\nProfile=ccd\nTimeScale=20\n[Camera.cam1]\nProfile=scmos_gs\nTimeScale=20\n"
    "[Camera.cam2]\nProfile=ccd\nTimeScale=20\n[Camera.cam3]\nProfile=ccd\nTimeScale=20\n"
    "[Interface.USB3]\nPort0=cam0\nPort1=cam1\n[Board.0]\nType=me4\nPort0=cam2\nPort1=cam3\n";

using LiveStop = ProgramTest;

}  // namespace

TEST_F(LiveStop, EveryCameraStopsAndLogsItsRateAtEveryClick) {
    ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(kFourFastCameras));
    ASSERT_TRUE(nyx::sim::Simulation::instance().errors().empty());
    ASSERT_NO_FATAL_FAILURE(startProgram());
    CMainFrame* f = frame();
    std::vector<int> cameras;
    for (int i = 0; i < f->numSlots && i < 8; ++i)
        if (f->camPresent[i]) cameras.push_back(i);
    ASSERT_EQ(cameras.size(), 4u);
    QWidget* live = toolButton(ID_LIVE_PREVIEW);
    ASSERT_NE(live, nullptr);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        // each stop waits for every camera in turn: a round, not the whole test, has the hang budget
        nyx::qt::testing::armWatchdog(60, "LiveStop round " + std::to_string(round));
        const std::size_t before = readFile(g_LogFile.GetPath()).size();
        in::click(live);
        ASSERT_TRUE(waitUntil([f] { return f->previewRunning != 0; }, 60000));
        waitUntil([] { return false; }, 200);
        in::click(live);
        ASSERT_TRUE(waitUntil([f] { return f->previewRunning == 0; }, 60000));
        const std::string run = readFile(g_LogFile.GetPath()).substr(before);
        // only a camera that brought images has a rate to log: never one of 0
        EXPECT_GE(count(run, " Stop -> "), 1) << run;
        EXPECT_EQ(count(run, " Stop ->   0.00 "), 0) << run;
        for (int c : cameras) EXPECT_LE(count(run, " Images/sec. in VQ4 " + std::to_string(c) + ".\r\n"), 1) << run;
        EXPECT_EQ(f->idleStatusText.find(": 0.00 "), std::string::npos) << f->idleStatusText;
    }
}

// A camera that refuses the stop's first question when Live is clicked off:
// the failed stop is logged with its camera, and the run ends.
TEST_F(LiveStop, AStopTheCameraRefusesIsLogged) {
    ASSERT_NO_FATAL_FAILURE(startProgram());
    CMainFrame* f = frame();
    auto& sim = nyx::sim::Simulation::instance();
    auto cam = sim.camera(sim.cameraNames().front());
    ASSERT_NE(cam, nullptr);
    QWidget* live = toolButton(ID_LIVE_PREVIEW);
    ASSERT_NE(live, nullptr);
    in::click(live);
    ASSERT_TRUE(waitUntil([f] { return f->previewRunning != 0; }, 60000));
    waitUntil([] { return false; }, 200);
    const std::size_t before = readFile(g_LogFile.GetPath()).size();
    nyx::sim::Fault fault;
    fault.kind = nyx::sim::FaultKind::ErrorReply;
    fault.code = GET_RECORDING_STATE;  // the stop asks it first
    fault.error = 0x80331020u;
    fault.count = -1;
    cam->injectFault(fault);
    in::click(live);
    EXPECT_TRUE(waitUntil([f] { return f->previewRunning == 0; }, 60000));
    cam->clearFaults();
    const std::string run = readFile(g_LogFile.GetPath()).substr(before);
    EXPECT_NE(run.find("Error in StopCam/GETRECORDINGSTATE!"), std::string::npos) << run;
    EXPECT_NE(run.find("Error stopping camera 1!\r\nFirmware error 80331020"), std::string::npos) << run;
    EXPECT_EQ(script().remaining(), 0);
}

// Four cameras stopped by a click on Live: the frame answers throughout. A
// timer of the frame's thread ticks every 20 ms while the stop runs; it ticks
// all along, with no gap near the seconds the stop took before (one camera
// after the other, with the program deaf meanwhile). A click on Live given
// while the cameras stop is not lost: the preview starts again after the stop.
TEST_F(LiveStop, StoppingFourCamerasKeepsTheFrameAnsweringAndTheClicks) {
    ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(kFourCameras));
    ASSERT_NO_FATAL_FAILURE(startProgram());
    CMainFrame* f = frame();
    QWidget* live = toolButton(ID_LIVE_PREVIEW);
    ASSERT_NE(live, nullptr);
    in::click(live);
    ASSERT_TRUE(waitUntil([f] { return f->previewRunning != 0; }, 60000));
    waitUntil([] { return false; }, 300);

    std::vector<std::int64_t> ticks;  // while the cameras stop
    QElapsedTimer clock;
    clock.start();
    bool clickedAgain = false;
    QTimer probe;
    probe.setInterval(20);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (!f->stoppingCameras) return;
        ticks.push_back(clock.elapsed());
        if (ticks.size() == 3 && !clickedAgain) {
            clickedAgain = true;  // the user changes their mind while the cameras stop
            in::click(live);
        }
    });
    probe.start();
    const std::int64_t clicked = clock.elapsed();
    in::click(live);
    ASSERT_TRUE(waitUntil([f] { return f->stoppingCameras == 0; }, 20000));
    const std::int64_t stopped = clock.elapsed();
    probe.stop();
    std::int64_t longest = 0, previous = clicked;
    for (std::int64_t t : ticks) {
        longest = std::max(longest, t - previous);
        previous = t;
    }
    longest = std::max(longest, stopped - previous);
    RecordProperty("stop_ms", static_cast<int>(stopped - clicked));
    RecordProperty("longest_gap_ms", static_cast<int>(longest));
    EXPECT_GE(ticks.size(), 4u) << "the frame did not answer while the cameras stopped";
    EXPECT_LT(longest, 1000) << "the frame did not answer for " << longest << " ms while the cameras stopped";
    // the click given meanwhile: Live again once the stop has ended
    ASSERT_TRUE(clickedAgain);
    EXPECT_TRUE(waitUntil([f] { return f->previewRunning != 0; }, 60000)) << "the click during the stop was lost";
    in::click(live);
    EXPECT_TRUE(waitUntil([f] { return f->previewRunning == 0 && f->stoppingCameras == 0; }, 20000));
}

// B/W Window Auto. opens the four cameras' windows one after the other; the
// frame answers meanwhile, and a click on Live given before the last window
// is open starts the preview once all are open.
TEST_F(LiveStop, ALiveClickWhileTheWindowsOpenIsNotLost) {
    ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(kFourCameras));
    ASSERT_NO_FATAL_FAILURE(startProgram());
    CMainFrame* f = frame();
    QWidget* live = toolButton(ID_LIVE_PREVIEW);
    ASSERT_NE(live, nullptr);
    ASSERT_EQ(f->previewRunning, 0);
    auto openWindows = [f] {
        int n = 0;
        for (int c = 0; c < f->numSlots && c < 8; ++c) n += f->bwWindowOpen[c][0] + f->bwWindowOpen[c][1];
        return n;
    };
    int openAtClick = -1;
    QTimer probe;
    probe.setInterval(0);  // at every pass of the event loop
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (!f->openingWindows || openAtClick >= 0) return;
        openAtClick = openWindows();
        in::click(live);  // the user does not wait for the last window
    });
    probe.start();
    command(ID_VIEW_BW_AUTO);
    probe.stop();
    const int opened = openWindows();
    ASSERT_GE(openAtClick, 0) << "the frame took no click while the windows opened";
    EXPECT_LT(openAtClick, opened) << "the click came only after the last window";
    EXPECT_GE(opened, 4);
    EXPECT_TRUE(waitUntil([f] { return f->previewRunning != 0; }, 60000)) << "the Live click during the opening was lost";
    in::click(live);
    EXPECT_TRUE(waitUntil([f] { return f->previewRunning == 0 && f->stoppingCameras == 0; }, 60000));
}

// Four cameras started by a click on Live: the frame answers throughout. A
// timer of the frame's thread ticks every 20 ms from the click until the
// preview runs; no gap between its ticks comes near a second (the cameras
// were started one after the other with the program deaf meanwhile).
TEST_F(LiveStop, StartingFourCamerasKeepsTheFrameAnswering) {
    ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(kFourCameras));
    ASSERT_NO_FATAL_FAILURE(startProgram());
    CMainFrame* f = frame();
    QWidget* live = toolButton(ID_LIVE_PREVIEW);
    ASSERT_NE(live, nullptr);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::int64_t> ticks;
        QElapsedTimer clock;
        clock.start();
        bool started = false;
        QTimer probe;
        probe.setInterval(20);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            if (started) return;
            ticks.push_back(clock.elapsed());
            started = f->previewRunning != 0 && f->startingCameras == 0;
        });
        probe.start();
        const std::int64_t clicked = clock.elapsed();
        in::click(live);
        ASSERT_TRUE(waitUntil([&] { return started; }, 60000));
        probe.stop();
        std::int64_t longest = 0, previous = clicked;
        for (std::int64_t t : ticks) {
            if (t < clicked) continue;
            longest = std::max(longest, t - previous);
            previous = t;
        }
        RecordProperty("start_ms", static_cast<int>(previous - clicked));
        RecordProperty("longest_gap_ms", static_cast<int>(longest));
        EXPECT_LT(longest, 1000) << "the frame did not answer for " << longest << " ms while the cameras started";
        in::click(live);
        ASSERT_TRUE(waitUntil([f] { return f->previewRunning == 0 && f->stoppingCameras == 0; }, 60000));
    }
}
