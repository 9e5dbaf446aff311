// Cameras under the user's control after the scan, over the simulated
// chain: the Camera I/O commands, the Setup command's update rule, a device
// change that finds a camera lost, and the power broadcasts of a recording.
#include "camera_scan_fixture.h"
#include "drivers/board/kamslot.h"
#include "../camera/recorder_test_util.h"
#include "frame/camwinaccess.h"

#include <QMdiSubWindow>
#include <QPointer>

using namespace camscan;

namespace {

class CameraEvents : public CameraScan {
protected:
    void scan(const char* simulation, int cameras) {
        ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(simulation));
        ASSERT_TRUE(nyx::sim::Simulation::instance().errors().empty());
        ASSERT_NO_FATAL_FAILURE(create());
        ASSERT_NO_FATAL_FAILURE(recorder_test::FakeMemory(4000000000ull, 3000000000ull));
        script().expectMessageBox(kLogPrompt, nyx::os::IDYES);
        frame->ScanCameras(0, 0);
        pump();
        ASSERT_EQ(script().remaining(), 0);
    }
    nyx::qt::CmdUI update(int id) {
        if (id == ID_CAMERA_SETUP) {
            nyx::qt::CmdUI ui;
            frame->OnUpdateCameraSetup(ui);
            return ui;
        }
        return frame->router().update(id);
    }
    void run(int id) { (*frame->commands().handler(id))(id); }
    std::string log() { return nyx::test::readFile(nyx::os::nyxDataPath() + "/Velmora.log"); }
};

constexpr const char* kUsb3Camera = "[Camera.cam0]\nProfile=ccd\n[Interface.USB3]\nPort0=cam0\n";
constexpr const char* kTwoCameras =
    "[Camera.cam0]\nProfile=ccd\n[Camera.cam1]\nProfile=ccd\n[Board.0]\nType=me4\nPort0=cam0\nPort1=cam1\n";

}  // namespace

TEST_F(CameraEvents, DisablingClosesTheWindowsAndEnablingLeavesThemClosed) {
    ASSERT_NO_FATAL_FAILURE(scan(kTwoCameras, 2));
    ASSERT_TRUE(frame->camPresent[1] && frame->camEnabled[1]);
    // camera 2's black-and-white window is open
    frame->pendingCommand = ID_VIEW_BW_WINDOW;
    frame->DoCameraCommand(1, 1);
    pump();
    ASSERT_TRUE(frame->bwWindowOpen[1][0]);
    QPointer<QMdiSubWindow> sub = camwinaccess::Sub(frame->bwWindows[1][0]);
    ASSERT_FALSE(sub.isNull());
    EXPECT_EQ(update(41032).check.value_or(-1), 1);

    run(41032);
    pump();
    EXPECT_EQ(frame->camEnabled[1], 0);
    EXPECT_TRUE(sub.isNull());
    EXPECT_EQ(frame->bwWindows[1][0], nullptr);
    EXPECT_EQ(frame->bwWindowOpen[1][0], 0);
    EXPECT_TRUE(update(41032).isEnabled());
    EXPECT_EQ(update(41032).check.value_or(-1), 0);
    EXPECT_EQ(frame->camEnabled[0], 1);  // the other camera is left alone

    run(41032);
    pump();
    EXPECT_EQ(frame->camEnabled[1], 1);
    EXPECT_EQ(frame->bwWindowOpen[1][0], 0);
    // a slot without a camera: the command is disabled and does nothing
    EXPECT_FALSE(update(41133).isEnabled());
    frame->ToggleCameraEnable(6);
    EXPECT_EQ(frame->camEnabled[6], 0);
    EXPECT_TRUE(frame->close());
}

TEST_F(CameraEvents, SetupRuleOffersNoSetupWithoutOne) {
    // a CCD camera has no setup, and this sCMOS camera answers setup type 0 (not the shutter setup)
    ASSERT_NO_FATAL_FAILURE(scan("[Camera.cam0]\nProfile=scmos_rs\nCameraType=0x1000\n[Camera.cam1]\nProfile=ccd\n"
                                 "[Board.0]\nType=me4\nPort0=cam0\nPort1=cam1\n",
                                 1));
    ASSERT_TRUE(frame->camPresent[0] && frame->camPresent[1]);
    frame->setupState[0] = frame->setupState[1] = 1;
    EXPECT_FALSE(update(ID_CAMERA_SETUP).isEnabled());
    EXPECT_EQ(frame->setupState[0], -1);
    EXPECT_EQ(frame->setupState[1], -1);
    EXPECT_EQ(frame->setupState[2], -1);
    EXPECT_TRUE(frame->close());
}

TEST_F(CameraEvents, DeviceChangeFindsALostCamera) {
    ASSERT_NO_FATAL_FAILURE(scan(kUsb3Camera, 1));
    ASSERT_TRUE(frame->camPresent[0]);
    // other events are only logged
    EXPECT_EQ(frame->OnDeviceChange(3, 0), 0);
    EXPECT_NE(log().find("ms Event: 3\r\n"), std::string::npos);
    EXPECT_EQ(log().find("DEVNODES"), std::string::npos);
    // nothing changed: the camera answers as before
    frame->OnDeviceChange(7, 0);
    EXPECT_NE(log().find("Velmora DEVNODES changed at: "), std::string::npos);
    EXPECT_TRUE(nyx::qt::Balloon::live().empty());
    EXPECT_EQ(log().find("has lost"), std::string::npos);

    frame->pendingCommand = ID_VIEW_BW_WINDOW;
    frame->DoCameraCommand(0, 1);
    pump();
    ASSERT_TRUE(frame->bwWindowOpen[0][0]);
    auto cam = nyx::sim::Simulation::instance().interfaceCamera("USB3", 0);
    ASSERT_TRUE(cam);
    cam->disconnect();
    const std::uint64_t before = clock_.nowMs();
    frame->OnDeviceChange(7, 0);
    EXPECT_EQ(clock_.nowMs() - before, 200u);  // no re-initialisation
    EXPECT_NE(log().find("Velmora has lost Cam 0!\r\n"), std::string::npos);
    ASSERT_EQ(nyx::qt::Balloon::live().size(), 1u);
    EXPECT_EQ(nyx::qt::Balloon::live()[0]->title().toStdString(), "Camera problem!");
    EXPECT_EQ(nyx::qt::Balloon::live()[0]->text().toStdString(), "Lost some plug'n'play cameras!\r\nPlease check connection.");
    EXPECT_TRUE(frame->camSlots[0]->IsRemoved());
    EXPECT_EQ(frame->bwWindowOpen[0][0], 0);  // every image window closed
    EXPECT_FALSE(frame->camSlots[0]->IsDialogOpen(1));
    EXPECT_EQ(log().find("reinitialize"), std::string::npos);
    EXPECT_TRUE(frame->close());
}

TEST_F(CameraEvents, BusResetReinitialisesAndFindsTheCameraAgain) {
    ASSERT_NO_FATAL_FAILURE(scan(kUsb3Camera, 1));
    auto cam = nyx::sim::Simulation::instance().interfaceCamera("USB3", 0);
    ASSERT_TRUE(cam);
    const int opened = camerasOpenedInLog();
    frame->markerLength = 77;  // an option changed since the start survives the new scan
    cam->busReset();
    script().expectMessageBox(kLogPrompt, nyx::os::IDYES);  // the rescan's
    frame->OnDeviceChange(7, 0);
    pump();
    EXPECT_NE(log().find("Velmora tries to reinitialize Cameras!\r\n"), std::string::npos);
    bool told = false;
    for (auto* b : nyx::qt::Balloon::live())
        told = told || b->text().toStdString() == "Probably a busreset occured!\r\nTry to re-initialise.";
    EXPECT_TRUE(told);
    EXPECT_TRUE(frame->camPresent[0]);
    EXPECT_EQ(camerasOpenedInLog(), opened + 1);  // opened anew
    EXPECT_FALSE(frame->camSlots[0]->IsRemoved());
    EXPECT_EQ(frame->camDeviceStatus[0], 2);
    EXPECT_EQ(frame->markerLength, 77);
    EXPECT_TRUE(frame->close());
}

TEST_F(CameraEvents, PowerBroadcastsActOnlyWhileRecording) {
    ASSERT_NO_FATAL_FAILURE(scan(kUsb3Camera, 1));
    std::uint64_t before = clock_.nowMs();
    EXPECT_EQ(frame->OnPowerBroadcast(4, 0), 1);
    EXPECT_EQ(frame->OnPowerBroadcast(7, 0), 1);
    EXPECT_EQ(clock_.nowMs(), before);  // idle: nothing happens

    frame->recording = 1;
    frame->activeCamera = 0;
    frame->OnPowerBroadcast(4, 0);
    before = clock_.nowMs();
    frame->OnPowerBroadcast(7, 0);
    EXPECT_EQ(clock_.nowMs() - before, 1000u);  // the camera answers at the first try

    // a camera that never answers is resumed after 15 tries
    nyx::sim::Simulation::instance().interfaceCamera("USB3", 0)->disconnect();
    frame->OnPowerBroadcast(4, 0);
    before = clock_.nowMs();
    frame->OnPowerBroadcast(7, 0);
    EXPECT_EQ(clock_.nowMs() - before, 15000u);
    frame->recording = 0;
    EXPECT_TRUE(frame->close());
}
