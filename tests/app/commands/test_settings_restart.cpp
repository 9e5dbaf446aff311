// Two runs of the main frame in one sandbox on the simulated VQ4 camera: the
// image windows open at the first close come back at the next start with
// their normal rectangles and zooms, and the camera keeps its orientation.
#include "../frame/frame_scan_fixture.h"

#include "qt/mdi.h"
#include "windows/camwinanz.h"

#include <QMdiSubWindow>

namespace {

nyx::qt::PlacementRect normalOf(CMainFrame& f, CCamWinAnz* w) {
    return f.mdiArea()->placement(w->subWindow()).rcNormalPosition;
}

void expectRect(const nyx::qt::PlacementRect& r, const QRect& q, const char* what) {
    EXPECT_EQ(r.left, q.left()) << what;
    EXPECT_EQ(r.top, q.top()) << what;
    EXPECT_EQ(r.right, q.left() + q.width()) << what;
    EXPECT_EQ(r.bottom, q.top() + q.height()) << what;
}

}  // namespace

class SettingsRestart : public FrameWindows {
protected:
    void SetUp() override {
        FrameWindows::SetUp();
        for (const char* name : {"Window", "Flip", "W00", "WZ00", "WC00", "WCZ00"}) camscan::setRegistry(name, std::nullopt);
    }
};

TEST_F(SettingsRestart, WindowsComeBackAtTheirRectanglesAndZooms) {
    const QRect bwRect(30, 20, 420, 320), colorRect(120, 60, 360, 280);
    ASSERT_NO_FATAL_FAILURE(scan(nullptr, 1));
    ASSERT_TRUE(run(41065));
    ASSERT_TRUE(run(41066));
    ASSERT_TRUE(frame->bwWindowOpen[0][0] && frame->colorWindowOpen[0][0]);
    CCamWinAnz* bw = frame->bwWindows[0][0];
    CCamWinAnz* color = frame->colorWindows[0][0];
    bw->subWindow()->setGeometry(bwRect);
    bw->SetZoom(0.5);
    color->subWindow()->setGeometry(colorRect);
    color->SetZoom(2.0);
    color->subWindow()->showMaximized();  // closed while maximised
    frame->camSlots[0]->SetFlipMirrorRotate(0, 1, 0, 0);  // mirrored, as the window's command does it
    frame->SyncOrientation(bw, false, true, false, false);
    pump();
    ASSERT_TRUE(frame->close());
    frame.reset();
    DWORD windows = 0;
    unsigned size = sizeof windows;
    ASSERT_EQ(ReadRegistryValue("Velmora", "Window", &windows, &size, nyx::os::HKEY_CURRENT_USER), 0);
    EXPECT_EQ(windows, 1u | (1u << 16));

    // the second run: the scan reopens both windows
    ASSERT_NO_FATAL_FAILURE(scan(nullptr, 0));
    ASSERT_TRUE(frame->bwWindowOpen[0][0]);
    ASSERT_TRUE(frame->colorWindowOpen[0][0]);
    bw = frame->bwWindows[0][0];
    color = frame->colorWindows[0][0];
    ASSERT_TRUE(bw && bw->subWindow() && color && color->subWindow());
    EXPECT_TRUE(bw->subWindow()->isVisible());
    expectRect(normalOf(*frame, bw), bwRect, "b/w");
    expectRect(normalOf(*frame, color), colorRect, "colour");
    EXPECT_EQ(bw->view().zoom(), 0.5);
    EXPECT_EQ(color->view().zoom(), 2.0);
    EXPECT_EQ(frame->mdiArea()->subWindowList().size(), 2);
    std::uint8_t flip = 9, mirror = 9, left = 9, right = 9;
    frame->camSlots[0]->GetFlipMirrorRotate(&flip, &mirror, &left, &right);
    EXPECT_EQ(mirror, 1);
    EXPECT_EQ(flip + left + right, 0);
    EXPECT_TRUE(bw->bMirror && color->bMirror);
}
