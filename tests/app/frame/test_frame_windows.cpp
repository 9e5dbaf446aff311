// The main frame's image windows over the real chain (one or two simulated
// VQ4 cameras found by the frame's own scan): the camera and image pop-ups,
// the window and histogram commands, titles, the frame menus, the active
// camera, synchronous scrolling, the pixel read-out, Close All, the automatic
// rows, the multi window, and closing a camera.
#include "frame_scan_fixture.h"

#include "camera/memdistribution.h"
#include "qt/mdi.h"
#include "qt/status_bar.h"
#include "windows/camwinanz.h"
#include "windows/camwinmulti.h"
#include "windows/histwindow.h"

#include <QAction>
#include <QCoreApplication>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>

#include <map>
#include <memory>
#include <string>

namespace {

// Every pop-up menu shown: its items' enable and check states by text.
class MenuRecorder : public QObject {
public:
    struct Item {
        bool enabled = false, checked = false;
    };
    std::vector<std::map<std::string, Item>> menus;
    MenuRecorder() { QCoreApplication::instance()->installEventFilter(this); }
    ~MenuRecorder() override { QCoreApplication::instance()->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Show)
            if (auto* menu = qobject_cast<QMenu*>(watched)) {
                std::map<std::string, Item> items;
                for (QAction* a : menu->actions()) items[a->text().toStdString()] = {a->isEnabled(), a->isChecked()};
                menus.push_back(std::move(items));
            }
        return false;
    }
};

QString titleOf(QWidget* content) {
    auto* w = dynamic_cast<CCamWinBase*>(content);
    return w && w->subWindow() ? w->subWindow()->windowTitle() : QString();
}

// Pixels of the line tool's colour in a grab.
int redPixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 200 && c.green() < 80 && c.blue() < 80) ++n;
        }
    return n;
}

}  // namespace

TEST_F(FrameWindows, OneCameraWindowsPopUpsHistogramsAndLines) {
    ASSERT_NO_FATAL_FAILURE(scan(nullptr, 1));
    ASSERT_EQ(frame->numSlots, 1);
    EXPECT_EQ(frame->frameMenu, 544);

    // the b/w window toggles at once; the menu follows the windows
    EXPECT_TRUE(run(41065));
    ASSERT_TRUE(frame->bwWindowOpen[0][0]);
    EXPECT_EQ(titleOf(frame->bwWindows[0][0]), QStringLiteral("BW Window"));
    EXPECT_EQ(frame->frameMenu, 545);
    EXPECT_EQ(frame->router().update(41065).check.value_or(0), 1);
    EXPECT_EQ(frame->activeCamera, 0);
    run(41065);
    EXPECT_FALSE(frame->bwWindowOpen[0][0]);
    EXPECT_EQ(frame->frameMenu, 544);

    // a double-image camera: the image pop-up decides
    ASSERT_NO_FATAL_FAILURE(setDoubleImage(0, true));
    script().expectMenu("Image A&+B");
    run(41065);
    EXPECT_TRUE(frame->bwWindowOpen[0][0] && frame->bwWindowOpen[0][1]);
    EXPECT_EQ(titleOf(frame->bwWindows[0][0]), QStringLiteral("BW Window A"));
    EXPECT_EQ(titleOf(frame->bwWindows[0][1]), QStringLiteral("BW Window B"));
    script().expectMenu("Image A&+B");  // both open: both close
    run(41065);
    EXPECT_FALSE(frame->bwWindowOpen[0][0] || frame->bwWindowOpen[0][1]);
    script().expectMenu("Image &B");
    run(41065);
    EXPECT_TRUE(!frame->bwWindowOpen[0][0] && frame->bwWindowOpen[0][1]);
    CCamWinAnz* keptB = frame->bwWindows[0][1];
    script().expectMenu("Image A&+B");  // one open: the other opens, the open one stays
    run(41065);
    EXPECT_TRUE(frame->bwWindowOpen[0][0] && frame->bwWindowOpen[0][1]);
    EXPECT_EQ(frame->bwWindows[0][1], keptB);
    EXPECT_EQ(script().remaining(), 0);
    run(41047);
    EXPECT_FALSE(frame->AnyImageWindowOpen());
    ASSERT_NO_FATAL_FAILURE(setDoubleImage(0, false));

    // histogram: opens, again closes, and replaces a line profile
    run(41065);
    run(41066);
    ASSERT_TRUE(frame->bwWindowOpen[0][0] && frame->colorWindowOpen[0][0]);
    run(41067);
    ASSERT_NE(frame->histWindows[0][0], nullptr);
    EXPECT_EQ(frame->histWindows[0][0]->windowTitle(), QStringLiteral("Histogram"));
    EXPECT_FALSE(frame->histWindows[0][0]->IsProfile());
    run(41067);
    EXPECT_EQ(frame->histWindows[0][0], nullptr);

    // a line drawn in the colour window appears in the b/w window, and back
    CCamWinAnz* bw = frame->bwWindows[0][0];
    CCamWinAnz* color = frame->colorWindows[0][0];
    const int before = redPixels(grab(bw));
    frame->ShowHistogramWindow(0, 0, 1, {10, 10}, {300, 200});  // asked by the colour window
    pump();
    ASSERT_NE(frame->histWindows[0][0], nullptr);
    EXPECT_TRUE(frame->histWindows[0][0]->IsProfile());
    EXPECT_EQ(frame->histWindows[0][0]->windowTitle(), QStringLiteral("Line Diagram"));
    EXPECT_EQ(bw->ptLineStart.x, 10);
    EXPECT_EQ(bw->ptLineEnd.y, 200);
    EXPECT_GT(redPixels(grab(bw)), before + 50);
    frame->ShowHistogramWindow(0, 0, 0, {20, 30}, {200, 30});  // asked by the b/w window
    pump();
    EXPECT_EQ(color->ptLineStart.y, 30);
    EXPECT_EQ(color->ptLineEnd.x, 200);
    EXPECT_GT(redPixels(grab(color)), 50);
    run(41067);  // the profile gives way to a histogram
    ASSERT_NE(frame->histWindows[0][0], nullptr);
    EXPECT_FALSE(frame->histWindows[0][0]->IsProfile());
    EXPECT_EQ(bw->ptLineStart.x, -1);  // its line went with the profile window

    // closing the last camera window gives the menu without windows again
    run(41047);
    EXPECT_EQ(frame->histWindows[0][0], nullptr);
    EXPECT_EQ(frame->frameMenu, 544);
}

TEST_F(FrameWindows, TwoCamerasChoiceTitlesActiveCameraAndArrangement) {
    ASSERT_NO_FATAL_FAILURE(scan(kTwoCcd, 2));
    ASSERT_EQ(frame->numSlots, 8);
    MenuRecorder menus;

    // the camera pop-up: only present and enabled cameras, the open one checked; picking it closes it
    script().expectMenu("Camera &2");
    run(41065);
    ASSERT_TRUE(frame->bwWindowOpen[1][0]);
    EXPECT_EQ(titleOf(frame->bwWindows[1][0]), QStringLiteral("BW Window Camera 2"));
    EXPECT_EQ(frame->frameMenu, 533);
    script().expectMenu("Camera &2");
    run(41065);
    EXPECT_FALSE(frame->bwWindowOpen[1][0]);
    ASSERT_EQ(menus.menus.size(), 2u);
    const auto& second = menus.menus[1];
    EXPECT_TRUE(second.at("Camera &1").enabled && second.at("Camera &2").enabled);
    EXPECT_FALSE(second.at("Camera &3").enabled || second.at("Camera &8").enabled);
    EXPECT_FALSE(second.at("Camera &1").checked);
    EXPECT_TRUE(second.at("Camera &2").checked);
    EXPECT_EQ(frame->frameMenu, 534);  // the last window closed

    frame->camEnabled[1] = 0;  // a disabled camera cannot be chosen
    script().expectMenu("Camera &1");
    run(41066);
    EXPECT_FALSE(menus.menus.back().at("Camera &2").enabled);
    frame->camEnabled[1] = 1;
    EXPECT_EQ(titleOf(frame->colorWindows[0][0]), QStringLiteral("Color Window Camera 1"));
    run(41047);

    // titles of double-image cameras
    ASSERT_NO_FATAL_FAILURE(setDoubleImage(0, true));
    ASSERT_NO_FATAL_FAILURE(setDoubleImage(1, true));
    script().expectMenu("Camera &1");
    script().expectMenu("Image &A");
    run(41066);
    EXPECT_EQ(titleOf(frame->colorWindows[0][0]), QStringLiteral("Color Window Camera 1A"));
    script().expectMenu("Camera &2");
    script().expectMenu("Image &B");
    run(41065);
    frame->ShowHistogramWindow(1, 1, 0, {-1, -1}, {-1, -1});  // as window B asks for it
    pump();
    ASSERT_NE(frame->histWindows[1][1], nullptr);
    EXPECT_EQ(frame->histWindows[1][1]->windowTitle(), QStringLiteral("Histogram Camera 2B"));
    frame->ShowHistogramWindow(0, 0, 1, {5, 5}, {100, 5});
    pump();
    ASSERT_NE(frame->histWindows[0][0], nullptr);
    EXPECT_EQ(frame->histWindows[0][0]->windowTitle(), QStringLiteral("Line Diagram Camera 1A"));
    EXPECT_EQ(script().remaining(), 0);
    run(41047);
    EXPECT_EQ(frame->histWindows[1][1], nullptr);
    ASSERT_NO_FATAL_FAILURE(setDoubleImage(0, false));
    ASSERT_NO_FATAL_FAILURE(setDoubleImage(1, false));

    // the active camera: a tool window or the camera dialog keeps it, raising a camera window changes it
    frame->pendingCommand = 41065;
    frame->DoCameraCommand(0, 1);
    frame->pendingCommand = 41066;
    frame->DoCameraCommand(1, 1);
    pump();
    EXPECT_EQ(frame->activeCamera, 1);
    EXPECT_EQ(frame->activeIsColor, 1);
    frame->ShowHistogramWindow(1, 0, -1, {-1, -1}, {-1, -1});
    frame->camSlots[1]->OpenDialog();
    pump();
    frame->GetActiveCameraWindow(&frame->activeCamera, &frame->activeChannel, &frame->activeIsColor);
    EXPECT_EQ(frame->activeCamera, 1);
    frame->camSlots[1]->CloseDialog();
    frame->mdiArea()->activate(frame->bwWindows[0][0]->subWindow());
    pump();
    frame->GetActiveCameraWindow(&frame->activeCamera, &frame->activeChannel, &frame->activeIsColor);
    EXPECT_EQ(frame->activeCamera, 0);
    EXPECT_EQ(frame->activeIsColor, 0);

    // synchronous scrolling reaches camera 2's colour window B whether or not its b/w window B is open
    ASSERT_NO_FATAL_FAILURE(setDoubleImage(1, true));
    run(41047);
    frame->currentCamera = 1;
    frame->selectedCamera = 1;
    frame->pendingCommand = 41066;
    frame->ShowDoubleImageWindows(1, 1);
    frame->pendingCommand = 41065;
    frame->DoCameraCommand(0, 1);
    pump();
    ASSERT_TRUE(frame->colorWindowOpen[1][1] && !frame->bwWindowOpen[1][1]);
    CCamWinAnz* source = frame->bwWindows[0][0];
    CCamWinAnz* target = frame->colorWindows[1][1];
    source->SetZoom(2.0);
    target->SetZoom(2.0);
    pump();
    const int start = target->view().barPosition(true);
    frame->scrollSync = false;  // the settings load turns it on by default
    run(41058);
    EXPECT_TRUE(frame->scrollSync);
    frame->SyncScroll(source, 5000, true);
    EXPECT_NE(target->view().barPosition(true), start);
    run(41058);
    EXPECT_FALSE(frame->scrollSync);

    // the pixel read-out belongs to one window and shows in pane 4 and the value field
    frame->ShowPixelInfo("x 12 y 34: 567", target);
    EXPECT_TRUE(target->bReadoutOwner);
    EXPECT_FALSE(source->bReadoutOwner);
    EXPECT_EQ(frame->statusBarPanes()->paneText(4), QStringLiteral("x 12 y 34: 567"));
    EXPECT_EQ(frame->displayBar->pixelValueEdit->text(), QStringLiteral("x 12 y 34: 567"));
    ASSERT_NO_FATAL_FAILURE(setDoubleImage(1, false));

    // the automatic rows with every bar floating share the client height less the status bar
    frame->showMaximized();
    pump();
    for (QToolBar* bar : {static_cast<QToolBar*>(frame->cameraToolsBar), static_cast<QToolBar*>(frame->displayBar),
                          static_cast<QToolBar*>(frame->mathBar), static_cast<QToolBar*>(frame->recorderBar)}) {
        bar->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
        bar->show();
        ASSERT_TRUE(bar->isFloating());
    }
    pump();
    frame->bwWindows[0][0]->subWindow()->showMaximized();
    pump();
    run(41035);
    ASSERT_TRUE(frame->bwWindowOpen[0][0] && frame->bwWindowOpen[1][0]);
    EXPECT_FALSE(frame->colorWindowOpen[1][0]);
    const int w = frame->width() - 4;
    const int h = (frame->height() - frame->menuBar()->height() - 2 - frame->statusBarPanes()->height()) / 2;
    for (int c = 0; c < 2; ++c) {
        const nyx::qt::WindowPlacement wp = frame->mdiArea()->placement(frame->bwWindows[c][0]->subWindow());
        EXPECT_EQ(wp.rcNormalPosition.left, 0);
        EXPECT_EQ(wp.rcNormalPosition.top, c * h);
        EXPECT_EQ(wp.rcNormalPosition.right, w);
        EXPECT_EQ(wp.rcNormalPosition.bottom, (c + 1) * h);
    }
    for (QToolBar* bar : {static_cast<QToolBar*>(frame->cameraToolsBar), static_cast<QToolBar*>(frame->displayBar),
                          static_cast<QToolBar*>(frame->mathBar), static_cast<QToolBar*>(frame->recorderBar)})
        bar->hide();
}

TEST_F(FrameWindows, MultiWindowRefusesDifferentSizesAndOpensWithItsBalloon) {
    ASSERT_NO_FATAL_FAILURE(scan(
        "[Camera.cam0]\nProfile=ccd\n[Camera.cam1]\nProfile=hdsdi\n[Board.0]\nType=me4\nPort0=cam0\nPort1=cam1\n", 2));
    EXPECT_EQ(frame->router().update(41103).isEnabled(), (frame->memDistribution->iState & 1) != 0);
    frame->memDistribution->iState |= 1;  // the rule asks for an allocated recorder
    script().expectMessageBox("Different image resolutions!", nyx::os::IDOK);
    run(41103);
    EXPECT_EQ(frame->multiWindow, nullptr);
    EXPECT_EQ(script().remaining(), 0);

    // same sizes once the second camera is disabled: the window and its balloon
    frame->camEnabled[1] = 0;
    frame->memDistribution->iCamFirst[0] = 0;
    frame->memDistribution->iCamLast[0] = 4;
    run(41103);
    ASSERT_NE(frame->multiWindow, nullptr);
    EXPECT_TRUE(frame->multiWindowOpen);
    EXPECT_EQ(frame->multiOrderLength, 4);
    EXPECT_EQ(frame->frameMenu, 545);
    EXPECT_EQ(frame->multiWinDoubleList[0], -1);
    const auto balloons = nyx::qt::Balloon::live();
    ASSERT_EQ(balloons.size(), 1u);
    EXPECT_EQ(balloons[0]->title(), QStringLiteral("Multi Window info!"));
    EXPECT_EQ(balloons[0]->text(), QStringLiteral("Press play to view\r\n all recorded images."));
    EXPECT_EQ(balloons[0]->timeoutMs(), 3500u);
    EXPECT_EQ(frame->router().update(41103).check.value_or(0), 1);
    run(41047);  // Close All takes the multi window too
    EXPECT_EQ(frame->multiWindow, nullptr);
    EXPECT_FALSE(frame->multiWindowOpen);

    // a reversed range (the other refusals are tables of the order's own test)
    frame->memDistribution->iCamFirst[0] = 4;
    frame->memDistribution->iCamLast[0] = 0;
    script().expectMessageBox("Can't reverse play!", nyx::os::IDOK);
    EXPECT_EQ(frame->CheckMultiWindow(), -3);
    EXPECT_EQ(script().remaining(), 0);
}

// The two analysis windows of a camera, one maximised: the other, activated, comes up maximised in its place, as MDI
// windows do, and each keeps its normal rectangle.
TEST_F(FrameWindows, AMaximisedAnalysisWindowHandsItsStateToTheNextOne) {
    ASSERT_NO_FATAL_FAILURE(scan(nullptr, 1));
    run(41065);
    run(41066);
    ASSERT_TRUE(frame->bwWindowOpen[0][0] && frame->colorWindowOpen[0][0]);
    QMdiSubWindow* bw = dynamic_cast<CCamWinBase*>(frame->bwWindows[0][0])->subWindow();
    QMdiSubWindow* color = dynamic_cast<CCamWinBase*>(frame->colorWindows[0][0])->subWindow();
    ASSERT_TRUE(bw && color);
    const QRect bwNormal = bw->geometry(), colorNormal = color->geometry();
    color->showMaximized();
    pump();
    ASSERT_TRUE(color->isMaximized());
    EXPECT_FALSE(bw->isMaximized());

    frame->mdiArea()->setActiveSubWindow(bw);  // as the Window menu does
    pump();
    EXPECT_TRUE(bw->isMaximized());
    EXPECT_FALSE(color->isMaximized());
    EXPECT_EQ(frame->mdiArea()->normalRect(color), colorNormal);
    EXPECT_EQ(frame->mdiArea()->normalRect(bw), bwNormal);
    EXPECT_EQ(frame->activeCamera, 0);
    EXPECT_TRUE(frame->close());
}
