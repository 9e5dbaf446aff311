// Several simulated cameras at once: a VQ4 (rolling-shutter sCMOS) camera on
// the microEnable IV board, a VQ4 camera on the USB 3.0 interface and a Lorvanta board camera
// in one simulation. The scan takes the VQ4 cameras only (after a VQ4
// camera no board camera is sought); one synchronous recording (master and
// slave) fills both cameras' recorders, which share the recorder memory
// evenly; the multi-camera window replays them in turn; direct recording to
// disk is refused for several VQ4 cameras; the image browser shows each
// camera's recording.
#include "e2e_sandbox.h"

#include "camera/memdistribution.h"
#include "frame/browsergeometry.h"
#include "qt/idle.h"
#include "windows/camwinrec.h"

#include <QMdiSubWindow>

#include <algorithm>

namespace {

constexpr const char* kThree =
    "[Camera.cam0]\nProfile=scmos_rs\nFlowControl=1\nTimeScale=20\n"
    "[Camera.cam1]\nProfile=scmos_gs\nFlowControl=1\nTimeScale=20\n"
    "[Board.0]\nType=me4\nPort0=cam0\n[Interface.USB3]\nPort0=cam1\n"
    "[Lorvanta.0]\nModel=2\nSensor=33\nWidth=320\nHeight=240\nTimeScale=20\n";

constexpr int kImagesScenarioThreeCameras = 50;
constexpr QRgb kBrowserBackground = qRgb(32, 85, 144);

class ThreeCameras : public e2e::Scenario {
protected:
    void SetUp() override {
        Scenario::SetUp();
        camscan::setRegistry("PreserveLastRecord", 0);
        camscan::setRegistry("NumImages", kImagesScenarioThreeCameras);  // the cameras' PC recorders
        camscan::setRegistry("RecOneShoot", 1);        // a recording runs until it is stopped
    }
    void TearDown() override {
        endRuns();
        Scenario::TearDown();
    }
    void smallImages(int c) {
        CKamSlot* slot = frame->camSlots[c];
        auto cam = std::make_unique<NYX_Camera>();
        cam->wSize = sizeof(NYX_Camera);
        ASSERT_EQ(slot->GetCameraStruct(cam.get()), 0);
        // in the sensor's middle: the sCMOS cameras want symmetric windows
        NYX_Sensor& sensor = cam->strSensor;
        const int width = sensor.wRoiX1 - sensor.wRoiX0 + 1, height = sensor.wRoiY1 - sensor.wRoiY0 + 1;
        sensor.wRoiX0 = static_cast<WORD>((width - 128) / 2 + 1);
        sensor.wRoiX1 = static_cast<WORD>(sensor.wRoiX0 + 127);
        sensor.wRoiY0 = static_cast<WORD>((height - 64) / 2 + 1);
        sensor.wRoiY1 = static_cast<WORD>(sensor.wRoiY0 + 63);
        ASSERT_EQ(slot->SetCameraStruct(cam.get()), 0);
        slot->ReloadSize();
        ASSERT_EQ(slot->GetWidth(), 128) << c;
    }
    void setSynch(int c, int mode) {
        auto cam = std::make_unique<NYX_Camera>();
        cam->wSize = sizeof(NYX_Camera);
        ASSERT_EQ(frame->camSlots[c]->GetCameraStruct(cam.get()), 0);
        cam->strTiming.wCameraSynchMode = static_cast<WORD>(mode);
        ASSERT_EQ(frame->camSlots[c]->SetCameraStruct(cam.get()), 0);
        ASSERT_EQ(frame->CameraSynchMode(c), mode);
    }
    QString browserTitle() const {
        QMdiSubWindow* sub = frame->browserRecWindow ? frame->browserRecWindow->subWindow() : nullptr;
        return sub ? sub->windowTitle() : QString();
    }
    // Thumbnails drawn on the browser's page: cells that are not all background.
    int thumbnails() const {
        const QImage& page = *frame->browserPage();
        int n = 0;
        for (int k = 0; k < browser::kPerPage; ++k) {
            const browser::Point p = browser::CellOrigin(k);
            bool drawn = false;
            for (int y = p.y; y < p.y + 94 && !drawn; y += 3)
                for (int x = p.x; x < p.x + 94 && !drawn; x += 3) drawn = page.pixel(x, y) != kBrowserBackground;
            n += drawn ? 1 : 0;
        }
        return n;
    }
    static void rearmWatchdog(int seconds) {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        nyx::qt::testing::armWatchdog(seconds, std::string(info->test_suite_name()) + "." + info->name());
    }
};

}  // namespace

TEST_F(ThreeCameras, MultiWindowSynchronousRecordingDirectRecordAndBrowser) {
    nyx::qt::setClock(nullptr);  // the cameras deliver in real time
    ASSERT_NO_FATAL_FAILURE(scan(kThree, 0));  // no camera memory: no question about it
    rearmWatchdog(120);
    // the two VQ4 cameras; the board camera is not sought after a VQ4 camera
    EXPECT_EQ(frame->camerasFound, 2);
    for (int c = 0; c < 2; ++c) {
        ASSERT_TRUE(frame->camPresent[c]) << c;
        EXPECT_EQ(frame->camType[c], 3) << c;
        ASSERT_NO_FATAL_FAILURE(smallImages(c));
    }
    EXPECT_FALSE(frame->camPresent[2]);
    EXPECT_FALSE(g_LogFile.Contains("Lorvanta found"));

    // one synchronous recording: camera 1 the master, camera 2 its slave
    ASSERT_NO_FATAL_FAILURE(setSynch(0, 1));
    ASSERT_NO_FATAL_FAILURE(setSynch(1, 2));
    ASSERT_TRUE(run(ID_ACQUIRE_SEQUENCE));
    ASSERT_TRUE(frame->recording);
    EXPECT_EQ(frame->masterCamera, 0);
    EXPECT_TRUE(frame->camStarted[0] && frame->camStarted[1]);
    auto taken = [&](int c) {
        int valid = 0, maximum = 0, segment = 0, state = 0;
        frame->camSlots[c]->GetActNumPicAndCamState(&valid, &maximum, &segment, &state);
        return valid;
    };
    ASSERT_TRUE(waitUntil([&] { return taken(0) >= 20 && taken(1) >= 20; }, 30000)) << taken(0) << " " << taken(1);
    ASSERT_TRUE(run(ID_ACQUIRE_SEQUENCE));  // the master stops first, its slave with it
    ASSERT_TRUE(waitUntil([&] { return !frame->recording; }, 20000));
    MemDistribution& mem = *frame->memDistribution;
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(mem.iCamOwnRecorder[c] & 1, 1);  // each its own recorder in PC memory
        EXPECT_EQ(mem.iCamImages[c], static_cast<std::uint32_t>(kImagesScenarioThreeCameras));  // the memory shared evenly
    }
    for (int c = 0; c < 2; ++c) {
        EXPECT_GE(mem.iCamRange[c], 20) << c;
        EXPECT_LE(mem.iCamRange[c], kImagesScenarioThreeCameras) << c;
    }

    // the multi-camera window replays both recordings in turn
    mem.iCamFirst[0] = mem.iCamFirst[1] = 0;
    // (over the range both hold: the window shows equal ranges only)
    mem.iCamLast[0] = mem.iCamLast[1] = std::min(mem.iCamRange[0], mem.iCamRange[1]) - 1;
    frame->multiWinOrder = 0;
    frame->playStopAtEnd = 0;
    ASSERT_TRUE(run(ID_VIEW_MULTI_WINDOW));
    ASSERT_TRUE(frame->multiWindowOpen);
    nyx::qt::Balloon::closeAll();
    {
        e2e::ReplayLog log(frame.get());
        ASSERT_TRUE(run(ID_PLAY_RECORD));
        EXPECT_EQ(frame->replayCameraCount, 2);
        ASSERT_TRUE(waitUntil([&] { return log.images.size() >= 10; }, 20000));
        ASSERT_TRUE(run(ID_PLAY_RECORD));
        EXPECT_FALSE(frame->replaying);
        for (std::size_t k = 0; k < 10; ++k)
            EXPECT_EQ(log.images[k], std::make_pair(static_cast<int>(k % 2), static_cast<int>(k / 2))) << k;
    }
    if (const char* shots = std::getenv("NYX_SCREENSHOT_DIR"); shots && *shots)
        grab(frame.get()).save(QString(shots) + "/e2e_multi_window.png");
    ASSERT_TRUE(run(ID_VIEW_MULTI_WINDOW));
    EXPECT_FALSE(frame->multiWindowOpen);

    // direct recording to disk: not for several VQ4 cameras
    frame->idleDriver()->runIdle();
    EXPECT_FALSE(frame->router().update(ID_FILE_DIRECT_RECORD).isEnabled());
    EXPECT_FALSE(run(ID_FILE_DIRECT_RECORD));

    // the image browser over each camera's recording
    for (int c : {1, 0}) {
        SCOPED_TRACE(c);
        script().expectMenu("Camera &" + std::to_string(c + 1));
        ASSERT_TRUE(run(ID_VIEW_BROWSER));
        EXPECT_EQ(script().remaining(), 0);
        ASSERT_NE(frame->browserRecWindow, nullptr);
        EXPECT_EQ(frame->browserRecWindow->iCamIndex, c);
        EXPECT_EQ(browserTitle(), QString("Image Browser %1/Page 1").arg(c + 1));
        const int shown = browser::ThumbnailCount(mem.iCamRange[c], frame->browserSkip);
        EXPECT_GT(shown, 0);
        EXPECT_EQ(frame->browserRecWindow->iPageCount, browser::PagesFor(shown));
        EXPECT_EQ(thumbnails(), std::min(browser::kPerPage, shown));
    }
}
