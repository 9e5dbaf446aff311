// The VQ4 camera's settings dialog link over the real VQ4_Dlg (its own GUI
// thread, offscreen), VQ4_Cam and the simulated camera.
#include "vq4_fixture.h"

#include "os/hwnd.h"
#include "os/prompt.h"
#include "qt/gui_call.h"

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QTabBar>
#include <QWidget>

#include <cstdlib>
#include <mutex>
#include <vector>

namespace vq4test {
namespace {

// The camera with the run flag a test sets by hand.
class RunningVq4 : public CKamVQ4 {
public:
    RunningVq4() : CKamVQ4(0) {}
    using CKamBase::bDialogOpen;
    using CKamBase::bRunning;
    using CKamBase::hWndMain;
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
        // Once an earlier test started the dialog library's GUI thread, Init's
        // questions come from a background thread and would leave notice boxes
        // open on that thread: they are answered headless here.
        auto host = nyx::os::setPromptHandler({});
        const int preInit = cam_->PreInit(0, 0);
        const int init = preInit == 0 ? cam_->Init(0) : -1;
        nyx::os::setPromptHandler(host);
        ASSERT_EQ(preInit, 0);
        ASSERT_EQ(init, 0);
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

    // The status word as the slot asks for it, also during a run.
    int word = 0, second = -1;
    run_->bRunning = 1;
    EXPECT_EQ(cam_->GetDialogStatus(&word, &second), 0);
    run_->bRunning = 0;
    EXPECT_EQ(word & NYX_DLGSTATUS_OPEN, NYX_DLGSTATUS_OPEN);
    EXPECT_EQ(second, 0);

    EXPECT_EQ(cam_->CloseDialog(), 0);
    EXPECT_EQ(cam_->DialogHandle, nullptr);
    EXPECT_EQ(cam_->GetDialogCam(), 0);
    EXPECT_EQ(cam_->GetDialogStatus(&word, &second), 0);
    EXPECT_EQ(word, 0);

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

TEST_F(Vq4Dialog, AUsersChangePostsTheDialogMessageWithSheetAndField) {
    std::vector<nyx::os::WndMessage> received;
    HWND main = nyx::os::createSink([&](HWND, const nyx::os::WndMessage& m) {
        received.push_back(m);
        return LRESULT{0};
    });
    std::mutex spyMutex;
    std::vector<nyx::os::SpyRecord> posts;
    auto previous = nyx::os::setMessageSpy([&](const nyx::os::SpyRecord& r) {
        if (r.kind != nyx::os::SpyRecord::Post || r.msg != 0x8098) return;
        std::lock_guard lock(spyMutex);
        posts.push_back(r);
    });
    run_->hWndMain = main;
    cam_->SetNumCameras(1, 0);
    ASSERT_EQ(cam_->OpenDialog(), 0);

    // The user turns to the sheet with the recorder choice and picks the
    // ring buffer (sheet 5, field 2).
    auto clicked = nyx::qt::callOnGuiThread(
        [] {
            QWidget* dlg = cameraDialogHere();
            QTabBar* tabs = dlg ? dlg->findChild<QTabBar*>() : nullptr;
            if (!tabs) return false;
            for (int i = 0; i < tabs->count(); ++i) {
                tabs->setCurrentIndex(i);
                for (auto* b : dlg->findChildren<QAbstractButton*>())
                    if (b->property("nyxCtrlId").toInt() == 1099 && b->isVisible() && b->isEnabled()) {
                        b->click();
                        return true;
                    }
            }
            return false;
        },
        5000);
    ASSERT_TRUE(clicked.ok());
    EXPECT_TRUE(*clicked.value);
    nyx::os::setMessageSpy(previous);
    {
        std::lock_guard lock(spyMutex);
        ASSERT_EQ(posts.size(), 1u);
        EXPECT_EQ(posts[0].hwnd, main);
        EXPECT_EQ(posts[0].lParam, LPARAM{(5 << 8) | 2});
        EXPECT_EQ(posts[0].wParam, static_cast<WPARAM>(reinterpret_cast<std::uintptr_t>(cam_->DialogHandle) & 0xFFFFFFFFu));
    }
    // and the program's window gets it
    nyx::os::dispatchSink(main);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].msg, 0x8098u);
    EXPECT_EQ(received[0].lParam, LPARAM{0x0502});

    EXPECT_EQ(cam_->CloseDialog(), 0);
    run_->hWndMain = nullptr;
    nyx::os::destroySink(main);
}

}  // namespace
}  // namespace vq4test
