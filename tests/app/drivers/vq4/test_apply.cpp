// The settings dialog's changes reaching a VQ4 camera (real VQ4_Dlg in its
// GUI thread, offscreen), the apply under a busy camera mutex, and the image
// size, buffers and orientation after the region changes.
#include "setsets_fixture.h"

#include "nyx_telegram.h"
#include "os/hwnd.h"
#include "qt/gui_call.h"

#include <QApplication>
#include <QComboBox>
#include <QTabBar>
#include <QWidget>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace vq4test {
namespace {

constexpr int kMutexTimeout = static_cast<int>(0xFFFFFFFFu);

// Holds the camera mutex on a thread of its own, as the acquisition thread
// does in a long pass, until released.
class MutexHolder {
public:
    explicit MutexHolder(nyx::os::Mutex& m) {
        thread_ = std::thread([this, &m] {
            m.wait(INFINITE);
            {
                std::unique_lock lock(state_);
                held_ = true;
                cv_.notify_all();
                cv_.wait(lock, [this] { return done_; });
            }
            m.release();
        });
        std::unique_lock lock(state_);
        cv_.wait(lock, [this] { return held_; });
    }
    ~MutexHolder() { release(); }
    void release() {
        {
            std::lock_guard lock(state_);
            done_ = true;
        }
        cv_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

private:
    std::thread thread_;
    std::mutex state_;
    std::condition_variable cv_;
    bool held_ = false, done_ = false;
};

QWidget* cameraDialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->property("nyxTemplateId").toInt() == 145) return w;
    return nullptr;
}

TEST_F(Vq4Sets, DialogChangeMarksTheAcceptWritesTheCloseReadsBack) {
    open("ccd");
    std::mutex spyMutex;
    std::vector<LPARAM> posts;
    auto previous = nyx::os::setMessageSpy([&](const nyx::os::SpyRecord& r) {
        if (r.kind != nyx::os::SpyRecord::Post || r.msg != 0x8098) return;
        std::lock_guard lock(spyMutex);
        posts.push_back(r.lParam);
    });
    HWND main = nyx::os::createSink([](HWND, const nyx::os::WndMessage&) { return LRESULT{0}; });
    sets_->hWndMain = main;
    cam_->SetNumCameras(1, 0);
    ASSERT_EQ(cam_->OpenDialog(), 0);
    const DWORD before = sim()->settings().pixelRate;
    const int choice = before == 40000000u ? 0 : 1;

    // The user picks the other pixel rate on the sensor page.
    auto chosen = nyx::qt::callOnGuiThread(
        [choice] {
            QWidget* dlg = cameraDialog();
            QTabBar* tabs = dlg ? dlg->findChild<QTabBar*>() : nullptr;
            if (!tabs) return false;
            for (int i = 0; i < tabs->count(); ++i) {
                tabs->setCurrentIndex(i);
                for (auto* c : dlg->findChildren<QComboBox*>())
                    if (c->property("nyxCtrlId").toInt() == 1060 && c->isVisible() && c->isEnabled()) {
                        c->setCurrentIndex(choice);
                        emit c->activated(choice);
                        return true;
                    }
            }
            return false;
        },
        5000);
    ASSERT_TRUE(chosen.ok());
    ASSERT_TRUE(*chosen.value);
    {
        std::lock_guard lock(spyMutex);
        ASSERT_EQ(posts.size(), 1u);
        EXPECT_EQ(posts[0], LPARAM{0x0305});
    }

    // The frame hands the change on: marked, nothing sent.
    sim()->clearTranscript();
    EXPECT_EQ(cam_->SetValues2Cam(0x0305, 0), 0);
    EXPECT_TRUE(cam_->ChangeField.IsMarked(3, 5));
    EXPECT_TRUE(sent().empty());

    // The accept writes it and arms the idle camera.
    ASSERT_EQ(cam_->SetValues2Cam(0, 0), 0);
    const DWORD after = choice == 0 ? 10000000u : 40000000u;
    EXPECT_EQ(sim()->settings().pixelRate, after);
    EXPECT_TRUE(wasSent(SET_PIXELRATE));
    EXPECT_TRUE(wasSent(ARM_CAMERA));
    EXPECT_FALSE(cam_->ChangeField.IsMarked(3, 5));
    NYX_Camera applied;
    CKamVQ4::ClearCameraStruct(applied);
    ASSERT_EQ(cam_->GetCameraStruct(&applied), 0);
    EXPECT_EQ(applied.strSensor.dwPixelRate, after);
    EXPECT_EQ(static_cast<DWORD>(sets_->iPixelRate), after);

    // A setting set placed in the copy reaches the open dialog.
    ASSERT_EQ(cam_->setdialogcam(0x10, 9, 1000, 11, 500, 1, 1, "0.005,20,0,0", 100, 10000000), 0);
    NYX_Camera shown;
    CKamVQ4::ClearCameraStruct(shown);
    ASSERT_EQ(cam_->SdkFunctions.NYX_GetDialogCam(cam_->DialogHandle, &shown), 0u);
    EXPECT_EQ(shown.strSensor.wRoiX0, 9);
    EXPECT_EQ(shown.strSensor.wRoiY1, 500);
    EXPECT_EQ(shown.strSensor.wADCOperation, 2);
    EXPECT_EQ(shown.strTiming.dwDelayTable[0], 5000u);
    EXPECT_EQ(shown.strTiming.wTimeBaseDelay, 0);
    EXPECT_EQ(shown.strTiming.wTimingControlMode, 0);

    // The closing after a segment-size change reads the camera's sizes back.
    DWORD sizes[4] = {};
    ASSERT_EQ(cam_->SdkFunctions.NYX_GetCameraRamSegmentSize(cam_->hCamera, sizes), 0u);
    cam_->CamStruct.strStorage.dwRamSegSize[0] = sizes[0] / 2;
    EXPECT_EQ(cam_->SetValues2Cam(0x0401, 0), 0);
    EXPECT_EQ(cam_->SetValues2Cam(-1, 0), 0);
    EXPECT_EQ(cam_->CamStruct.strStorage.dwRamSegSize[0], sizes[0]);
    EXPECT_FALSE(cam_->ChangeField.IsMarked(4, 1));
    EXPECT_TRUE(cam_->ChangeField.bSegmentSizesReloaded);
    EXPECT_FALSE(cam_->IsDialogOpen(0));

    nyx::os::setMessageSpy(previous);
    cam_->CloseDialog();
    sets_->hWndMain = nullptr;
    nyx::os::destroySink(main);
}

TEST_F(Vq4Sets, AcceptWhileTheThreadHoldsTheMutexKeepsTheMarks) {
    open("ccd");
    const DWORD other = sim()->settings().pixelRate == 40000000u ? 10000000u : 40000000u;
    cam_->CamStruct.strSensor.dwPixelRate = other;
    EXPECT_EQ(cam_->SetValues2Cam(0x0305, 0), 0);
    sim()->clearTranscript();
    {
        MutexHolder busy(*sets_->mxMutex);
        EXPECT_EQ(cam_->SetValues2Cam(0, 0), kMutexTimeout);
        EXPECT_TRUE(sent().empty());
        EXPECT_TRUE(cam_->ChangeField.IsMarked(3, 5));
        // The orientation gives up as silently.
        cam_->SetFlipMirrorRotate(true, true, false, false);
        std::uint8_t flip = 9, mirror = 9, left = 9, right = 9;
        cam_->GetFlipMirrorRotate(&flip, &mirror, &left, &right);
        EXPECT_EQ(flip, 0);
        EXPECT_EQ(mirror, 0);
    }
    ASSERT_EQ(cam_->SetValues2Cam(0, 0), 0);
    EXPECT_EQ(sim()->settings().pixelRate, other);
}

TEST_F(Vq4Sets, ArmWarningIsLoggedAndTheApplyCompletesAnErrorIsReturned) {
    open("ccd");
    const DWORD other = sim()->settings().pixelRate == 40000000u ? 10000000u : 40000000u;
    cam_->CamStruct.strSensor.dwPixelRate = other;
    cam_->SetValues2Cam(0x0305, 0);
    sim()->injectFault({nyx::sim::FaultKind::ErrorReply, ARM_CAMERA, 0x40031016u, 1});
    EXPECT_EQ(cam_->SetValues2Cam(0, 0), 0);
    EXPECT_TRUE(has(newLog(), "Warning in SetValues2Cam/Arm!"));
    NYX_Camera applied;
    CKamVQ4::ClearCameraStruct(applied);
    ASSERT_EQ(cam_->GetCameraStruct(&applied), 0);
    EXPECT_EQ(applied.strSensor.dwPixelRate, other);

    // A refusal is returned and the applied copy stays as it was.
    cam_->CamStruct.strSensor.wConvFact = 150;
    cam_->SetValues2Cam(0x0306, 0);
    sim()->injectFault({nyx::sim::FaultKind::ErrorReply, ARM_CAMERA, 0x80031016u, 1});
    EXPECT_EQ(static_cast<DWORD>(cam_->SetValues2Cam(0, 0)), 0x80031016u);
    EXPECT_TRUE(has(newLog(), "Error in SetValues2Cam/Arm!"));
    ASSERT_EQ(cam_->GetCameraStruct(&applied), 0);
    EXPECT_NE(applied.strSensor.wConvFact, 150);
}

TEST_F(Vq4Sets, ImageSizeBuffersAndOrientation) {
    open("ccd");
    // Replay from a segment without images: the size the camera reports.
    sets_->iActWidth = 16;
    sets_->iActHeight = 16;
    sets_->bReplay = 1;
    sim()->clearTranscript();
    EXPECT_FALSE(cam_->ReloadSize());
    sets_->bReplay = 0;
    EXPECT_EQ(cam_->GetWidth(), 1392);
    EXPECT_EQ(cam_->GetHeight(), 1040);

    // The allocated maximum only grows.
    ASSERT_EQ(cam_->ResizeBuffers(0), 0);
    EXPECT_EQ(cam_->iAllocWidth, 1392);
    EXPECT_EQ(cam_->iAllocHeight, 1040);
    cam_->CamStruct.strSensor.wADCOperation = 1;
    ASSERT_EQ(cam_->setcoc(0, 0, 1, 400, 1, 300, 1, 1, "0,10,0,0", 100, 10000000, 0), 0);
    ASSERT_FALSE(cam_->ReloadSize());
    EXPECT_EQ(cam_->GetWidth(), 400);
    ASSERT_EQ(cam_->ResizeBuffers(0), 0);
    EXPECT_EQ(cam_->iAllocWidth, 1392);
    EXPECT_EQ(cam_->iAllocHeight, 1040);

    // The orientation rebuilds the bitmaps and keeps the buffer index.
    cam_->ActBuffer = 1;
    cam_->SetFlipMirrorRotate(true, false, false, true);
    EXPECT_EQ(cam_->ActBuffer, 1);
    std::uint8_t flip = 0, mirror = 1, left = 1, right = 0;
    cam_->GetFlipMirrorRotate(&flip, &mirror, &left, &right);
    EXPECT_EQ(flip, 1);
    EXPECT_EQ(mirror, 0);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(right, 1);
    EXPECT_NE(cam_->GetDisplayBufferBW(), nullptr);

    // A size no buffer may take (a file's header, say) is refused, the buffers kept.
    newLog();
    sets_->iActWidth = 65535;
    sets_->iActHeight = 65535;
    EXPECT_NE(cam_->ResizeBuffers(0), 0);
    EXPECT_TRUE(has(newLog(), "out of range"));
}

}  // namespace
}  // namespace vq4test
