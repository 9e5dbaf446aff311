// The frame's display and camera tools on simulated VQ4 cameras: the
// conversion dialogs of the conversion-dialog library and what they tell the
// frame, the display gain steps, the full-range link, histogram markers, the
// camera control dialog, auto exposure, and closing a camera.
#include "frame_scan_fixture.h"

#include "camera/memdistribution.h"
#include "frame/demodlg.h"
#include "os/hwnd.h"
#include "qt/dialog.h"
#include "qt/message.h"
#include "services/registryvalues.h"
#include "windows/camwinanz.h"
#include "windows/histwindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QSlider>

#include <cstdlib>
#include <string>

namespace {

constexpr const char* kColorCamera = "[Camera.cam0]\nProfile=ccd\nSensorType=1\n[Board.0]\nType=me4\nPort0=cam0\n";

QWidget* topLevelTitled(const QString& part) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle().contains(part)) return w;
    return nullptr;
}

}  // namespace

using FrameTools = FrameWindows;

TEST_F(FrameTools, ConversionDialogNotificationsGainStepsAndTheFullRangeLink) {
    ASSERT_NO_FATAL_FAILURE(scan(nullptr, 1));
    CKamSlot* slot = frame->camSlots[0];

    // Convert Control BW with one camera opens its dialog at once; choosing it again closes it
    run(ID_CONVERT_BW);
    ASSERT_TRUE(slot->IsConvertDialogOpenBW(1));
    QWidget* dialog = topLevelTitled(QStringLiteral("Convert Control BW"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(frame->router().update(ID_CONVERT_BW).check.value_or(0), 1);
    // its first place (the origin) is kept off the frame's menu and tool bars, inside the work area
    {
        const QRect menu(frame->menuBar()->mapToGlobal(QPoint(0, 0)), frame->menuBar()->size());
        const QRect tools(frame->cameraToolsBar->mapToGlobal(QPoint(0, 0)), frame->cameraToolsBar->size());
        EXPECT_FALSE(dialog->frameGeometry().intersects(menu));
        EXPECT_FALSE(dialog->frameGeometry().intersects(tools));
        EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(dialog->frameGeometry().topLeft()));
        if (const char* dir = std::getenv("NYX_SCREENSHOT_DIR"); dir && *dir) {
            // the two windows as they lie on the screen
            const QRect both = frame->frameGeometry().united(dialog->frameGeometry());
            QImage shot(both.size(), QImage::Format_RGB32);
            shot.fill(Qt::darkGray);
            QPainter painter(&shot);
            painter.drawPixmap(frame->geometry().topLeft() - both.topLeft(), frame->grab());
            painter.drawPixmap(dialog->geometry().topLeft() - both.topLeft(), dialog->grab());
            painter.end();
            shot.save(QString::fromStdString(std::string(dir) + "/conversion_beside_menu.png"));
        }
    }

    // event 2: the dialog's place is stored in the camera
    dialog->move(333, 222);
    pump();
    int x = 0, y = 0;
    slot->GetConvertDialogPosBW(&x, &y);
    EXPECT_EQ(x, dialog->x());
    EXPECT_EQ(y, dialog->y());

    // a burst of changes is handled once: the queued copies are dropped
    nyx::qt::testing::MessageSpy spy;
    auto* slider = dialog->findChild<QSlider*>();
    ASSERT_NE(slider, nullptr);
    for (int i = 1; i <= 5; ++i) slider->setValue(slider->minimum() + i);
    pump();
    EXPECT_EQ(spy.count(nyx::os::SpyRecord::Post, WM_CONVERT_BW), 5);
    EXPECT_EQ(spy.count(nyx::os::SpyRecord::Drop, WM_CONVERT_BW), 4);
    EXPECT_FALSE(frame->displayToolActive);

    // event 1: the user closed the dialog, the camera lets it go
    dialog->close();
    pump();
    EXPECT_FALSE(slot->IsConvertDialogOpenBW(0));
    EXPECT_EQ(topLevelTitled(QStringLiteral("Convert Control BW")), nullptr);

    // +2dB until the camera is at its limit disables the command; one -2dB step enables it again
    int steps = 0;
    while (frame->router().update(41008).isEnabled() && steps < 60) {
        run(41008);
        ++steps;
    }
    EXPECT_LT(steps, 60);
    EXPECT_TRUE(frame->gainUpLimit);
    EXPECT_FALSE(frame->router().execute(41008));  // refused while disabled
    run(41007);
    EXPECT_TRUE(frame->router().update(41008).isEnabled());

    // 41140: full range 0..2^bits on both conversions and linked; again only unlinks
    run(ID_VIEW_BW_WINDOW);  // the window's conversion hands the range to the converter
    const int full = 1 << slot->GetBitDepth();
    run(ID_FULL_RANGE);
    EXPECT_TRUE(frame->linkedConversion);
    EXPECT_EQ(frame->router().update(ID_FULL_RANGE).check.value_or(0), 1);
    EXPECT_LE(slot->GetConvertMin(0), 1);  // the converter keeps at least 1
    EXPECT_EQ(slot->GetConvertMax(0), full - 1);
    EXPECT_EQ(slot->GetConvertMax(1), full - 1);
    slot->SetConvertRange(10, 500, -1, 3);
    frame->ShowCameraImages(0);
    run(ID_FULL_RANGE);
    EXPECT_FALSE(frame->linkedConversion);
    frame->ShowCameraImages(0);
    EXPECT_EQ(slot->GetConvertMin(0), 10);
    EXPECT_EQ(slot->GetConvertMax(0), 500);

    // histogram markers: lParam 0 only redraws, lParam 1 takes the markers as the range
    run(41067);
    CHistWindow* hist = frame->histWindows[0][0];
    ASSERT_NE(hist, nullptr);
    nyx::qt::post(frame.get(), WM_HIST_MARKERS, 0, 0);
    pump();
    EXPECT_EQ(slot->GetConvertMin(0), 10);
    hist->SetMarkers(120, 900, 500);
    int markMin = 0, markMax = 0;
    hist->GetMarkers(&markMin, &markMax);
    EXPECT_NE(markMin, 10);
    nyx::qt::post(frame.get(), WM_HIST_MARKERS, 0, 1);
    pump();
    EXPECT_EQ(slot->GetConvertMin(0), markMin);
    EXPECT_EQ(slot->GetConvertMax(0), markMax);

    // continuous auto range and the marker cross
    run(ID_CONTINUOUS_AUTO_RANGE);
    EXPECT_TRUE(frame->liveMinMax);
    EXPECT_EQ(frame->router().update(ID_CONTINUOUS_AUTO_RANGE).check.value_or(0), 1);
    frame->markerColor = 0x00FF00;
    frame->markerLength = 12;
    run(41055);
    EXPECT_EQ(frame->bwWindows[0][0]->iMarkerColor, 0x00FF00);
    EXPECT_EQ(frame->bwWindows[0][0]->iMarkerLength, 12);
}

TEST_F(FrameTools, ConvertControlBWWithAColourWindowActiveOpensTheColourDialog) {
    ASSERT_NO_FATAL_FAILURE(scan(kColorCamera, 1));
    CKamSlot* slot = frame->camSlots[0];
    ASSERT_TRUE(slot->IsColor(0));
    run(ID_VIEW_COLOR_WINDOW);
    ASSERT_EQ(frame->activeIsColor, 1);
    run(ID_CONVERT_BW);
    EXPECT_TRUE(slot->IsConvertDialogOpenColor(1));
    EXPECT_FALSE(slot->IsConvertDialogOpenBW(1));
    EXPECT_NE(topLevelTitled(QStringLiteral("Convert Control Color")), nullptr);
    EXPECT_TRUE(frame->router().update(41074).isEnabled());  // a colour camera: Auto Balance Color

    // event 16 of the colour dialog asks for a colour balance
    ConvertDialogNotify note{};
    note.event = CONV_NOTIFY_AUTO_BALANCE;
    nyx::qt::post(frame.get(), WM_CONVERT_COLOR, 0, 0, nyx::os::WndMessage::makePayload(note));
    pump();
    EXPECT_TRUE(slot->IsConvertDialogOpenColor(1));
    EXPECT_FALSE(frame->displayToolActive);
    run(ID_CONVERT_COLOR);  // the open one chosen again: it closes
    EXPECT_FALSE(slot->IsConvertDialogOpenColor(1));
}

TEST_F(FrameTools, CameraControlDialogAutoExposureAndRules) {
    ASSERT_NO_FATAL_FAILURE(scan(nullptr, 1));
    CKamSlot* slot = frame->camSlots[0];

    // the camera control dialog: open, and choosing the camera whose dialog is open only closes it
    run(ID_CAMERA_CONTROL);
    ASSERT_TRUE(slot->IsDialogOpen(1));
    EXPECT_EQ(frame->router().update(ID_CAMERA_CONTROL).check.value_or(0), 1);
    run(ID_CAMERA_CONTROL);
    EXPECT_FALSE(slot->IsDialogOpen(1));

    // an accept (lParam 0): the recorder submode decides stop-at-end and RecOneShoot
    run(ID_CAMERA_CONTROL);
    ASSERT_TRUE(slot->IsDialogOpen(1));
    frame->recStopAtEnd = 7;
    nyx::qt::post(frame.get(), WM_CAMERA_DIALOG, 0, 0);
    pump();
    const bool oneShot = slot->GetRecorderSubMode() != 0;
    EXPECT_EQ(frame->recStopAtEnd, oneShot ? 0 : 1);
    EXPECT_EQ(GetRegistryDword("RecOneShoot"), oneShot ? 1u : 0u);
    slot->CloseDialog();

    // auto exposure on a VQ4 camera; not during a preview
    EXPECT_TRUE(frame->router().update(ID_CAMERA_AUTO_EXPOSURE).isEnabled());
    frame->previewRunning = 1;
    EXPECT_FALSE(frame->router().update(ID_CAMERA_AUTO_EXPOSURE).isEnabled());
    frame->previewRunning = 0;

    script().expectMessageBox("Picture too bright!", nyx::os::IDOK);  // the simulated pattern is bright
    run(ID_CAMERA_AUTO_EXPOSURE);
    EXPECT_EQ(script().remaining(), 0);

    // Embedded Image Info: not with a VQ4 camera in slot 0, nor in demo mode
    EXPECT_FALSE(frame->router().update(41073).isEnabled());
    frame->camType[0] = KAM_LORVA;
    frame->demoMode = 1;
    EXPECT_FALSE(frame->router().update(41073).isEnabled());
    frame->demoMode = 0;
    // with a board camera in slot 0: the dialog, whose camera-number box is off with one slot
    ASSERT_TRUE(frame->router().update(41073).isEnabled());
    frame->embeddedTextFlags = 1;
    script().expectDialog("Embedded Image Info", nyx::os::IDOK, [](QWidget* w) {
        auto* d = static_cast<nyx::qt::Dialog*>(w);
        EXPECT_FALSE(d->item(2017)->isEnabled());
        d->setItemText(2015, QStringLiteral("Run 7"));
        static_cast<QAbstractButton*>(d->item(2007))->setChecked(true);
        static_cast<QAbstractButton*>(d->item(2017))->setChecked(true);
        static_cast<QAbstractButton*>(d->item(nyx::os::IDOK))->click();  // OK takes the controls' values
    });
    run(41073);
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_EQ(frame->embeddedText, "Run 7");
    EXPECT_EQ(frame->embeddedTextFlags, 1 | 2);  // on as before, big font, no camera number
    frame->camType[0] = KAM_VQ4;

    // the cursor mode
    nyx::qt::post(frame.get(), WM_SET_CURSOR_MODE, 1, 0);
    pump();
    EXPECT_EQ(frame->cursorMode, 1);
    EXPECT_TRUE(frame->moveCursor.has_value());
    nyx::qt::post(frame.get(), WM_SET_CURSOR_MODE, 0, 0);
    pump();
    EXPECT_FALSE(frame->moveCursor.has_value());
}

TEST_F(FrameTools, ClosingTheOnlyCameraDuringAPreviewScansStraightToTheDemoDialog) {
    ASSERT_NO_FATAL_FAILURE(scan(nullptr, 1));
    run(ID_VIEW_BW_WINDOW);
    // the camera runs and posts its images
    CKamSlot* slot = frame->camSlots[0];
    ASSERT_EQ(slot->PreStartCam(0x8020, 0, 0, 0), 0);
    ASSERT_EQ(slot->StartCam(), 0);
    frame->previewRunning = frame->continuousRun = 1;
    ASSERT_TRUE(waitUntil([&] { return nyx::os::pendingCount(frame->FrameWindow(), WM_KAM_IMAGE) > 0; }, 60000));

    // no camera left: the scan goes straight to the demo dialog, and Cancel ends the program
    script().expectMessageBox(camscan::kLogPrompt, nyx::os::IDYES);
    script().expectDialog("Demo Mode Setup", nyx::os::IDCANCEL);
    frame->pendingCommand = ID_CAMERA_CLOSE;
    frame->DoCameraCommand(0, 1);
    EXPECT_EQ(nyx::os::pendingCount(frame->FrameWindow(), WM_KAM_IMAGE), 0);
    pump();
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_FALSE(frame->bwWindowOpen[0][0]);
    EXPECT_FALSE(frame->isVisible());
}

TEST_F(FrameTools, LinkedConversionsFollowTheDialogOfOneCamera) {
    ASSERT_NO_FATAL_FAILURE(scan(kTwoCcd, 2));
    run(ID_FULL_RANGE);
    ASSERT_TRUE(frame->linkedConversion);
    script().expectMenu("Camera &1");
    run(ID_CONVERT_BW);
    ASSERT_TRUE(frame->camSlots[0]->IsConvertDialogOpenBW(1));
    QWidget* dialog = topLevelTitled(QStringLiteral("Convert Control BW"));
    ASSERT_NE(dialog, nullptr);
    auto* slider = dialog->findChild<QSlider*>(QStringLiteral("Minimum"));
    ASSERT_NE(slider, nullptr);
    slider->setValue(137);
    pump();
    int min0 = 0, max0 = 0, min1 = 0, max1 = 0;
    frame->camSlots[0]->GetConvertSettings(0, &min0, &max0, nullptr, nullptr);
    frame->camSlots[1]->GetConvertSettings(0, &min1, &max1, nullptr, nullptr);
    EXPECT_EQ(min0, 137);
    EXPECT_EQ(min1, min0);
    EXPECT_EQ(max1, max0);

    // unlinked, the other camera keeps its own range
    run(ID_FULL_RANGE);
    slider->setValue(slider->value() + 100);
    pump();
    int later0 = 0, later1 = 0;
    frame->camSlots[0]->GetConvertSettings(0, &later0, nullptr, nullptr, nullptr);
    frame->camSlots[1]->GetConvertSettings(0, &later1, nullptr, nullptr, nullptr);
    EXPECT_EQ(later1, min1);
    EXPECT_EQ(script().remaining(), 0);
}
