// The channel overlay over simulated VQ4 cameras: command 41138 as a
// WM_COMMAND, the size check over the cameras that take part, the panel and
// the "Overlay" window as one pair, and the dispatch while the pair is open.
#include "../frame/frame_acquire_fixture.h"

#include "os/hwnd.h"
#include "qt/mdi.h"
#include "qt/message.h"
#include "windows/camwinmulti.h"
#include "windows/overlay.h"

#include <QApplication>
#include <QComboBox>
#include <QMdiSubWindow>
#include <QPointer>


namespace {

// The box shows the text's line break as its own.
constexpr const char* kDifferent = "Different x-y-Resolution!";

std::string artifactsOverlaycmd() { return nyx::test::binDir() + "/../artifactsOverlaycmd"; }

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
    EXPECT_NE(script().answered().back().find("Different x-y-Resolution!\nCannot continue."), std::string::npos)
        << script().answered().back();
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

    // again: a new pair replaces the open one (the old window goes away; a new one may reuse its address)
    const QPointer<QWidget> firstWindow = frame->overlayWindow;
    ASSERT_FALSE(firstWindow.isNull());
    overlayCommand();
    ASSERT_NO_FATAL_FAILURE(expectOpen());
    pump();
    EXPECT_TRUE(firstWindow.isNull());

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

// With "update all" the preview runs every camera at once (else only the active one sends images). Camera 1
// exposes for half a minute: during the test only camera 2 sends images (camera 1 at most its time-outs).
constexpr const char* kTwoQuick = "[Camera.cam0]\nProfile=ccd\n[Camera.cam1]\nProfile=ccd\nTimeScale=5\n"
                                  "[Board.0]\nType=me4\nPort0=cam0\nPort1=cam1\n";

TEST_F(Overlay, WhileOpenEveryImageOfAnyCameraRefreshesTheActiveCamerasWindowAndThePicture) {
    ASSERT_NO_FATAL_FAILURE(scan(kTwoQuick, 2));
    // Each camera comes up with what it stored at its last close (an earlier
    // test may have left them different): the second takes the first's region.
    {
        int mode = 0, trigger = 0, x1 = 0, x2 = 0, y1 = 0, y2 = 0, bh = 0, bv = 0, gain = 0, v11 = 0, v12 = 0;
        ASSERT_EQ(frame->camSlots[0]->getsettings(&mode, &trigger, &x1, &x2, &y1, &y2, &bh, &bv, nullptr, &gain, &v11,
                                                  &v12),
                  0);
        ASSERT_NO_FATAL_FAILURE(setRegion(frame->camSlots[1], x1, x2, y1, y2));
    }
    script().expectMenu("Camera &1");
    run(ID_VIEW_BW_WINDOW);
    ASSERT_TRUE(frame->bwWindowOpen[0][0]);
    ASSERT_EQ(frame->activeCamera, 0);
    frame->updateAll = 1;
    ASSERT_NO_FATAL_FAILURE(setExposure(frame->camSlots[0], 30000));

    // what reaches the frame: images of a camera, paints of camera 1's window
    nyx::qt::testing::MessageSpy spy;
    auto images = [&spy](int c) {
        int n = 0;
        for (const auto& r : spy.records())
            if (r.r.kind == nyx::os::SpyRecord::Deliver && r.r.msg == WM_KAM_IMAGE && r.r.lParam == c) ++n;
        return n;
    };
    auto paints = [&spy] {
        int n = 0;
        for (const auto& r : spy.records())
            if (r.r.kind == nyx::os::SpyRecord::Post && r.r.msg == WM_CAMWIN_PAINTED && r.r.wParam == 0 &&
                r.r.lParam == 0)
                ++n;
        return n;
    };
    // paints of camera 1's window beyond one per image of camera 1, since the marks
    struct Mark {
        int paints, images;
    };
    auto mark = [&] { return Mark{paints(), images(0)}; };
    auto extra = [&](const Mark& m) { return (paints() - m.paints) - (images(0) - m.images); };

    frame->OnLivePreview();
    ASSERT_TRUE(frame->previewRunning);

    // closed: camera 2's images leave camera 1's window alone
    ASSERT_TRUE(waitUntil([&] { return images(1) >= 2; }, 20000));
    Mark m = mark();
    const int closedFrom = images(1);
    ASSERT_TRUE(waitUntil([&] { return images(1) >= closedFrom + 6; }, 20000));
    pump();
    EXPECT_LE(extra(m), 1);  // a paint of an image that came before the mark

    // open: each of them refreshes it, and the picture follows camera 2 in magenta
    overlayCommand();
    ASSERT_NO_FATAL_FAILURE(expectOpen());
    ASSERT_EQ(frame->activeCamera, 0);
    EXPECT_TRUE(panel()->m_bPresent[0] && panel()->m_bPresent[1]);
    EXPECT_EQ(panel()->m_iFirstCamera, 0);
    EXPECT_EQ(panel()->m_iSecondCamera, 1);
    m = mark();
    const int openFrom = images(1);
    ASSERT_TRUE(waitUntil([&] { return extra(m) >= 5; }, 20000))
        << extra(m) << " refreshes beyond camera 1's images for " << images(1) - openFrom << " images of camera 2";
    const QImage before = grab(frame->overlayWindow);
    const int seen = images(1);
    ASSERT_TRUE(waitUntil([&] { return images(1) >= seen + 2; }, 20000));
    pump();
    const QImage after = grab(frame->overlayWindow);
    frame->OnLivePreview();
    pump();
    ASSERT_FALSE(frame->previewRunning);
    ASSERT_EQ(before.size(), after.size());
    long magentaChanged = 0, greenChanged = 0, coloured = 0;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x) {
            const QRgb a = before.pixel(x, y), b = after.pixel(x, y);
            if (qRed(a) != qRed(b) && qRed(b) == qBlue(b)) ++magentaChanged;
            if (qGreen(a) != qGreen(b)) ++greenChanged;
            if (qRed(b) != qGreen(b)) ++coloured;  // the two cameras differ there
        }
    EXPECT_GT(magentaChanged, after.width() * after.height() / 4);
    EXPECT_EQ(greenChanged, 0);  // camera 1 sent no new image
    EXPECT_GT(coloured, after.width() * after.height() / 4);
    ASSERT_NO_FATAL_FAILURE(nyx::os::makeDirs(artifactsOverlaycmd()));
    EXPECT_TRUE(grab(panel()).save(QString::fromStdString(artifactsOverlaycmd() + "/overlay-panel.png")));
    EXPECT_TRUE(grab(frame.get()).save(QString::fromStdString(artifactsOverlaycmd() + "/overlay-window.png")));

    frame->DestroyChild(frame->overlayWindow);
    pump();
    expectClosed();
}

TEST_F(Overlay, OneSlotHandsOverOnlyItsCamera) {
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
