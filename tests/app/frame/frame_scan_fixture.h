// The frame over the real chain for the window and tool tests: on the camera
// scan's fixture, the frame's own scan finds the simulated VQ4 cameras (no
// question left open) and commands run through its router.
#pragma once

#include "camera_scan_fixture.h"

#include "drivers/board/kamslot.h"
#include "os/hwnd.h"
#include "qt/message.h"
#include "../camera/recorder_test_util.h"

constexpr const char* kTwoCcd =
    "[Camera.cam0]\nProfile=ccd\n[Camera.cam1]\nProfile=ccd\n[Board.0]\nType=me4\nPort0=cam0\nPort1=cam1\n";

class FrameWindows : public camscan::CameraScan {
protected:
    void SetUp() override {
        CameraScan::SetUp();
        ASSERT_NO_FATAL_FAILURE(recorder_test::FakeMemory(8ull << 30, 4ull << 30));
        // The smallest recorder share: the block is really touched, and the machine's memory is
        // shared with the tests beside this one (a test that needs a larger block says so).
        camscan::setRegistry("MemGetProz", 10);
    }
    void TearDown() override {
        if (frame) frame->close();
        CameraScan::TearDown();
    }
    // The frame with the cameras of the simulation text (null: the default single camera).
    void scan(const char* simulation, int cameras) {
        if (simulation) {
            ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(simulation));
            ASSERT_TRUE(nyx::sim::Simulation::instance().errors().empty());
        }
        ASSERT_NO_FATAL_FAILURE(create());
        nyx::os::setMainWindow(frame->FrameWindow());  // as the application registers it: cameras and dialogs post here
        script().expectMessageBox(camscan::kLogPrompt, nyx::os::IDYES);
        frame->ScanCameras(0, 0);
        pump();
        ASSERT_EQ(script().remaining(), 0);
        ASSERT_TRUE(frame->camerasInitialised);
        nyx::qt::Balloon::closeAll();
    }
    bool run(int id) {
        const bool ran = frame->router().execute(id);
        pump();
        return ran;
    }
    // A 128 x 64 window: a recorder holds hundreds of such pictures.
    void smallRoi(int c) {
        auto cam = std::make_unique<NYX_Camera>();
        cam->wSize = sizeof(NYX_Camera);
        ASSERT_EQ(frame->camSlots[c]->GetCameraStruct(cam.get()), 0);
        cam->strSensor.wRoiX0 = 1;
        cam->strSensor.wRoiX1 = 128;
        cam->strSensor.wRoiY0 = 1;
        cam->strSensor.wRoiY1 = 64;
        ASSERT_EQ(frame->camSlots[c]->SetCameraStruct(cam.get()), 0);
        frame->camSlots[c]->ReloadSize();
    }
    // Puts a camera into double-image mode through its settings, as the camera control dialog would.
    void setDoubleImage(int c, bool on) {
        auto cam = std::make_unique<NYX_Camera>();
        cam->wSize = sizeof(NYX_Camera);
        ASSERT_EQ(frame->camSlots[c]->GetCameraStruct(cam.get()), 0);
        cam->strSensor.wDoubleImage = on ? 1 : 0;
        ASSERT_EQ(frame->camSlots[c]->SetCameraStruct(cam.get()), 0);
        frame->SetWindowTitles(c);
        ASSERT_EQ(frame->camDoubleImage[c], on ? 1 : 0);
    }
};
