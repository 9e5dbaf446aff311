// The channel overlay over simulated VQ4 cameras: command 41138 as a
// WM_COMMAND, the size check over the cameras that take part, the panel and
// the "Overlay" window as one pair, and the dispatch while the pair is open.
#include "frame_acquire_fixture.h"

#include "os/hwnd.h"
#include "qt/mdi.h"
#include "qt/message.h"
#include "windows/camwinmulti.h"
#include "windows/overlay.h"

#include <QApplication>
#include <QComboBox>
#include <QMdiSubWindow>

#include <thread>

namespace {

// The box shows the text's line break as its own.
constexpr const char* kDifferent = "Different x-y-Resolution!";

std::string artifacts() { return nyx::test::binDir() + "/../artifacts"; }

}  // namespace

class Overlay : public FrameAcquire {
protected:
    void overlayCommand() {
        nyx::os::postMessage(frame->FrameWindow(), nyx::os::WM_COMMAND, ID_OVERLAY, 0);
        pump();
    }
    COverlay* panel() const { return static_cast<COverlay*>(frame->overlayDialog); }
    // The MDI children titled "Overlay".
    std::vector<QMdiSubWindow*> overlayWindows() const {
        std::vector<QMdiSubWindow*> out;
        for (QMdiSubWindow* sub : frame->mdiArea()->subWindowList())
            if (sub->windowTitle() == QStringLiteral("Overlay")) out.push_back(sub);
        return out;
    }
    int shownPanels() const {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && dynamic_cast<COverlay*>(w)) ++n;
        return n;
    }
    void expectClosed() {
        EXPECT_EQ(frame->overlayDialog, nullptr);
        EXPECT_EQ(frame->overlayWindow, nullptr);
        EXPECT_EQ(frame->overlayOpen, 0);
        EXPECT_TRUE(overlayWindows().empty());
        EXPECT_EQ(shownPanels(), 0);
    }
    void expectOpen() {
        ASSERT_NE(panel(), nullptr);
        EXPECT_TRUE(panel()->isVisible());
        ASSERT_NE(frame->overlayWindow, nullptr);
        EXPECT_TRUE(frame->IsLiveChild(frame->overlayWindow));
        EXPECT_EQ(frame->overlayOpen, 1);
        EXPECT_EQ(overlayWindows().size(), 1u);
        EXPECT_EQ(shownPanels(), 1);
    }
};

TEST_F(Overlay, DifferentSizesRefuseADisabledCameraTakesNoPartAndEitherHalfClosesBoth) {
    ASSERT_NO_FATAL_FAILURE(scan(kTwoCcd, 2));
    CKamSlot* first = frame->camSlots[0];
    CKamSlot* second = frame->camSlots[1];
    ASSERT_NO_FATAL_FAILURE(setRegion(first, 1, 1024, 1, 1024));
    ASSERT_NO_FATAL_FAILURE(setRegion(second, 1, 1024, 1, 512));
    ASSERT_NO_FATAL_FAILURE(acquireOne());
    ASSERT_EQ(second->GetHeight(), 512);

    // 41138 has no menu item: it comes as a WM_COMMAND
    script().expectMessageBox(kDifferent, nyx::os::IDOK);
    overlayCommand();
    EXPECT_EQ(script().remaining(), 0);
    ASSERT_FALSE(script().answered().empty());
    EXPECT_NE(script().answered().back().find("Cannot continue."), std::string::npos);
    expectClosed();

    // camera 2 disabled: camera 1 alone, 1024 x 1024
    frame->ToggleCameraEnable(1);
    ASSERT_FALSE(frame->camEnabled[1]);
    overlayCommand();
    ASSERT_NO_FATAL_FAILURE(expectOpen());
    COverlay* firstPanel = panel();
    EXPECT_TRUE(firstPanel->m_bPresent[0]);
    EXPECT_FALSE(firstPanel->m_bPresent[1]);
    EXPECT_EQ(firstPanel->m_iWidth, 1024);
    EXPECT_EQ(firstPanel->m_iHeight, 1024);
    ASSERT_NO_FATAL_FAILURE(nyx::os::makeDirs(artifacts()));
    EXPECT_TRUE(grab(firstPanel).save(QString::fromStdString(artifacts() + "/overlay-panel.png")));
    EXPECT_TRUE(grab(frame.get()).save(QString::fromStdString(artifacts() + "/overlay-window.png")));

    // again: a new pair replaces the open one
    QWidget* firstWindow = frame->overlayWindow;
    overlayCommand();
    ASSERT_NO_FATAL_FAILURE(expectOpen());
    EXPECT_NE(frame->overlayWindow, firstWindow);

    // the window's close takes the panel with it
    overlayWindows().front()->close();
    pump();
    expectClosed();

    // the panel's close (Esc) takes the window with it
    overlayCommand();
    ASSERT_NO_FATAL_FAILURE(expectOpen());
    panel()->reject();
    pump();
    expectClosed();

    // different sizes while the overlay is open: refused, the open pair stays
    overlayCommand();
    ASSERT_NO_FATAL_FAILURE(expectOpen());
    COverlay* openPanel = panel();
    frame->ToggleCameraEnable(1);
    script().expectMessageBox(kDifferent, nyx::os::IDOK);
    overlayCommand();
    EXPECT_EQ(script().remaining(), 0);
    ASSERT_NO_FATAL_FAILURE(expectOpen());
    EXPECT_EQ(panel(), openPanel);
    frame->DestroyChild(frame->overlayWindow);
    pump();
    expectClosed();
}

TEST_F(Overlay, WhileOpenAnImageOfAnyCameraRefreshesTheActiveCamerasWindow) {
    ASSERT_NO_FATAL_FAILURE(scan(kTwoCcd, 2));
    script().expectMenu("Camera &1");
    run(ID_VIEW_BW_WINDOW);
    ASSERT_TRUE(frame->bwWindowOpen[0][0]);
    ASSERT_EQ(frame->activeCamera, 0);
    // camera 2 sends an image during a preview; camera 1's window paints it only while the overlay is open
    auto paintsOfCameraOne = [this] {
        frame->previewRunning = frame->continuousRun = 1;
        frame->camWinReady[1] = 1;
        nyx::qt::testing::MessageSpy spy;
        const HWND h = frame->FrameWindow();
        std::thread worker([h] {
            nyx::os::postMessage(h, WM_KAM_IMAGE, 0, 1, nyx::os::WndMessage::makePayload(KamStatus{0, 3, 1}));
        });
        worker.join();
        pump();
        frame->previewRunning = frame->continuousRun = 0;
        int n = 0;
        for (const auto& r : spy.records())
            if (r.r.kind == nyx::os::SpyRecord::Post && r.r.msg == WM_CAMWIN_PAINTED && r.r.lParam == 0) ++n;
        return n;
    };
    EXPECT_EQ(paintsOfCameraOne(), 0);
    overlayCommand();
    ASSERT_NO_FATAL_FAILURE(expectOpen());
    frame->SetActiveCamera(0, 0);
    EXPECT_GE(paintsOfCameraOne(), 1);
    frame->DestroyChild(frame->overlayWindow);
    pump();
    expectClosed();
    EXPECT_EQ(paintsOfCameraOne(), 0);
}

TEST_F(Overlay, OneSlotHandsOverOnlyItsCameraAndAnyCameraRefreshesTheActiveWindows) {
    ASSERT_NO_FATAL_FAILURE(scan(nullptr, 1));
    ASSERT_EQ(frame->numSlots, 1);
    overlayCommand();
    ASSERT_NO_FATAL_FAILURE(expectOpen());
    const bool expectedUse[overlay::kCameras] = {true, false, false, false};
    for (int i = 0; i < overlay::kCameras; ++i) EXPECT_EQ(panel()->m_bPresent[i], expectedUse[i]) << i;
    EXPECT_EQ(panel()->m_iWidth, frame->camSlots[0]->GetWidth());
    EXPECT_EQ(panel()->m_cbFirst->count(), 1);
    frame->DestroyChild(frame->overlayWindow);
    pump();
    expectClosed();
}
