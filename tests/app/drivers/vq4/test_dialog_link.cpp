// The VQ4 camera's settings dialog link over the real VQ4_Dlg (its own GUI
// thread, offscreen), VQ4_Cam and the simulated camera.
#include "vq4_fixture.h"

#include "qt/gui_call.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <cstdlib>

namespace vq4test {
namespace {

// The camera with the run flag a test sets by hand.
class RunningVq4 : public CKamVQ4 {
public:
    RunningVq4() : CKamVQ4(0) {}
    using CKamBase::bDialogOpen;
    using CKamBase::bRunning;
};

QWidget* cameraDialogHere() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->property("nyxTemplateId").toInt() == 145) return w;
    return nullptr;
}

QString dialogTitle() {
    auto r = nyx::qt::callOnGuiThread(
        [] {
            QWidget* w = cameraDialogHere();
            return w ? w->windowTitle() : QString("<none>");
        },
        5000);
    return r.ok() ? *r.value : QString("<no answer>");
}

class Vq4Dialog : public Vq4Test {
protected:
    void SetUp() override {
        Vq4Test::SetUp();
        ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(
            "[Camera.cam0]\nProfile=ccd\n[Interface.USB3]\nPort0=cam0\n"));
        auto* camera = new RunningVq4();
        cam_.reset(camera);
        run_ = camera;
        ASSERT_EQ(cam_->PreInit(0, 0), 0);
        ASSERT_EQ(cam_->Init(0), 0);
    }
    RunningVq4* run_ = nullptr;
};

TEST_F(Vq4Dialog, TitlesOpenCloseAndLock) {
    cam_->SetNumCameras(1, 0);
    ASSERT_EQ(cam_->OpenDialog(), 0);
    ASSERT_NE(cam_->DialogHandle, nullptr);
    EXPECT_EQ(dialogTitle(), "CameraControl");
    EXPECT_EQ(cam_->GetDialogCam() & NYX_DLGSTATUS_OPEN, NYX_DLGSTATUS_OPEN);

    // A picture for the eye (NYX_DLG_SHOT=<file>).
    auto shot = nyx::qt::callOnGuiThread(
        [] {
            QWidget* w = cameraDialogHere();
            return w ? w->grab().toImage() : QImage();
        },
        5000);
    ASSERT_TRUE(shot.ok());
    EXPECT_FALSE(shot.value->isNull());
    if (const char* path = std::getenv("NYX_DLG_SHOT")) shot.value->save(path);

    // During a run the state comes from the flag, the library is not asked.
    run_->bRunning = 1;
    EXPECT_EQ(cam_->GetDialogCam(), 1);
    EXPECT_EQ(cam_->LockDialog(), 0);
    DWORD status = 0;
    ASSERT_EQ(cam_->SdkFunctions.NYX_GetStatusDialogCam(cam_->DialogHandle, &status), 0u);
    EXPECT_EQ(status & NYX_DLGSTATUS_ENABLED, 0u);
    EXPECT_EQ(cam_->UnlockDialog(), 0);
    ASSERT_EQ(cam_->SdkFunctions.NYX_GetStatusDialogCam(cam_->DialogHandle, &status), 0u);
    EXPECT_EQ(status & NYX_DLGSTATUS_ENABLED, NYX_DLGSTATUS_ENABLED);
    run_->bRunning = 0;

    EXPECT_EQ(cam_->CloseDialog(), 0);
    EXPECT_EQ(cam_->DialogHandle, nullptr);
    EXPECT_EQ(cam_->GetDialogCam(), 0);

    // The second of two cameras; opened during a run it starts disabled.
    cam_->SetNumCameras(2, 0);
    cam_->SetCamNumber(1);
    cam_->SetUseCamNumber(1);
    run_->bRunning = 1;
    ASSERT_EQ(cam_->OpenDialog(), 0);
    EXPECT_EQ(dialogTitle(), "Camera 2 Control");
    ASSERT_EQ(cam_->SdkFunctions.NYX_GetStatusDialogCam(cam_->DialogHandle, &status), 0u);
    EXPECT_EQ(status & NYX_DLGSTATUS_ENABLED, 0u);
    run_->bRunning = 0;
    EXPECT_EQ(cam_->CloseDialog(), 0);
}

}  // namespace
}  // namespace vq4test
