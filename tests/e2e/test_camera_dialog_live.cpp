// A person's session with the camera settings dialog on a simulated CCD
// camera: live preview runs, Camera Control opens (locked while the camera
// runs), the preview stops, exposure, binning, ROI and trigger change in the
// dialog's pages, Accept writes them to the camera, and the next preview
// shows images of the new size at the new frame rate; the frame rate the
// status bar shows after a recording ("Last FPS", written by the recorder's
// runs only) follows the longer exposure.
#include "e2e_sandbox.h"

#include "camera/memdistribution.h"
#include "frame/camwinaccess.h"
#include "qt/bitmap_paint.h"
#include "qt/status_bar.h"
#include "windows/camwinbase.h"

#include <QMdiSubWindow>

namespace {

// The dialog's pages (template ids) and controls of the ccd profile.
constexpr int kDialog = 145, kAccept = 1006;
constexpr int kTiming = 152, kExposure = 1012, kAutoTrigger = 1008, kSoftwareTrigger = 1009;
constexpr int kSensorSize = 147, kBinHorz = 1045, kX0 = 1034, kY0 = 1024, kX1 = 1036, kY1 = 1030;

// The frame rate a status-bar text "Last FPS: 9.8 " shows, -1 for another text.
double shownRate(const QString& text) {
    static const QString head = QStringLiteral("Last FPS:");
    if (!text.startsWith(head)) return -1;
    bool ok = false;
    const double rate = text.mid(head.size()).trimmed().toDouble(&ok);
    return ok ? rate : -1;
}

NYX_Camera settingsOf(CKamSlot* slot) {
    NYX_Camera c{};
    c.wSize = sizeof(NYX_Camera);
    EXPECT_EQ(slot->GetCameraStruct(&c), 0);
    return c;
}

}  // namespace

using CameraDialogLive = e2e::Scenario;

TEST_F(CameraDialogLive, SettingsChangedInTheDialogReachTheCameraAndItsWindow) {
    nyx::qt::setClock(nullptr);  // the camera delivers in real time
    ASSERT_NO_FATAL_FAILURE(scan(e2e::kOneCcd, 1));
    CKamSlot* slot = frame->camSlots[0];
    const int fullWidth = slot->GetWidth(), fullHeight = slot->GetHeight();

    // live preview with the camera's window
    run(ID_VIEW_BW_WINDOW);
    ASSERT_TRUE(frame->bwWindowOpen[0][0]);
    auto previewFor = [&](int ms) {
        run(ID_LIVE_PREVIEW);
        EXPECT_TRUE(frame->previewRunning);
        waitUntil([] { return false; }, ms);
    };

    // A short recording into the camera's memory; when it ends, the status bar shows the frame rate
    // of the run as the program received it. The camera's own rate is one image per its cycle.
    // Measured from the first to the last image the program took, the span can lack up to two
    // cycles (the images queued at its start); a program that fell behind shows less; the
    // text is rounded to 0.1 (to 1 from 10 fps on).
    struct Rates {
        double shown = -1, camera = 0;
    };
    auto recordAndReadRate = [&](int images, Rates& rates) {
        auto taken = [&] {
            int valid = 0, maximum = 0, segment = 0, state = 0;
            slot->GetActNumPicAndCamState(&valid, &maximum, &segment, &state);
            return valid;
        };
        nyx::qt::StatusBar* bar = frame->statusBarPanes();
        ASSERT_NE(bar, nullptr);
        bar->setPaneText(0, QString());
        ASSERT_TRUE(run(ID_ACQUIRE_SEQUENCE));
        ASSERT_TRUE(frame->recording);
        EXPECT_TRUE(waitUntil([&] { return taken() >= images; }, 30000)) << taken();
        ASSERT_TRUE(run(ID_ACQUIRE_SEQUENCE));
        ASSERT_TRUE(waitUntil([&] { return !frame->recording; }, 10000));
        ASSERT_TRUE(waitUntil([&] { return shownRate(bar->paneText(0)) >= 0; }, 5000))
            << bar->paneText(0).toStdString();
        rates.shown = shownRate(bar->paneText(0));
        rates.camera = 1e9 / static_cast<double>(simCamera()->framePeriodNs());
        EXPECT_GT(rates.shown, rates.camera / 2) << bar->paneText(0).toStdString();
#ifdef __SANITIZE_THREAD__
        // Under ThreadSanitizer the simulated camera falls behind its clock and catches up with a
        // burst of images, so the span the program measures can be shorter than the camera's.
        EXPECT_LE(rates.shown, rates.camera * 2 + 1) << rates.camera;
#else
        EXPECT_LE(rates.shown, rates.camera * (images - 1) / (images - 3) + 0.5) << rates.camera;
#endif
        frame->recordUnsaved = 0;
    };
    Rates before;
    ASSERT_NO_FATAL_FAILURE(recordAndReadRate(15, before));
    previewFor(800);

    // Camera Control during the preview: the dialog shows, locked while the camera runs
    run(ID_CAMERA_CONTROL);
    ASSERT_TRUE(slot->IsDialogOpen(1));
    ASSERT_NE(cameraDialog(), nullptr);
    ASSERT_NE(control(kTiming, kExposure), nullptr);
    EXPECT_FALSE(control(kTiming, kExposure)->isEnabled());

    // the preview stops: the dialog is the person's again
    run(ID_LIVE_PREVIEW);
    ASSERT_FALSE(frame->previewRunning);
    ASSERT_TRUE(waitUntil([&] { return control(kTiming, kExposure)->isEnabled(); }, 5000));

    // exposure 100 ms, software trigger, horizontal binning 2, a smaller ROI; Accept
    ASSERT_NO_FATAL_FAILURE(type(kTiming, kExposure, QStringLiteral("00:00:100:000")));
    ASSERT_NO_FATAL_FAILURE(click(kTiming, kSoftwareTrigger));
    ASSERT_NO_FATAL_FAILURE(choose(kSensorSize, kBinHorz, 1));
    ASSERT_NO_FATAL_FAILURE(type(kSensorSize, kX0, QStringLiteral("101")));
    ASSERT_NO_FATAL_FAILURE(type(kSensorSize, kX1, QStringLiteral("420")));
    ASSERT_NO_FATAL_FAILURE(type(kSensorSize, kY0, QStringLiteral("51")));
    ASSERT_NO_FATAL_FAILURE(type(kSensorSize, kY1, QStringLiteral("290")));
    nyx::qt::Balloon::closeAll();
    ASSERT_NO_FATAL_FAILURE(click(kDialog, kAccept));
    pump();

    // the camera took them
    NYX_Camera c = settingsOf(slot);
    EXPECT_EQ(c.strTiming.wTriggerMode, 1);
    EXPECT_EQ(c.strSensor.wBinHorz, 2);
    const double unitUs[] = {0.001, 1.0, 1000.0};  // time base: ns, us, ms
    ASSERT_LT(c.strTiming.wTimeBaseExposure, 3);
    EXPECT_DOUBLE_EQ(c.strTiming.dwExposureTable[0] * unitUs[c.strTiming.wTimeBaseExposure], 100000.0);
    const int width = c.strSensor.wRoiX1 - c.strSensor.wRoiX0 + 1, height = c.strSensor.wRoiY1 - c.strSensor.wRoiY0 + 1;
    EXPECT_EQ(height, 240);
    EXPECT_LT(width, fullWidth);
    EXPECT_LT(height, fullHeight);

    // the free-running trigger again for the preview
    ASSERT_NO_FATAL_FAILURE(click(kTiming, kAutoTrigger));
    ASSERT_NO_FATAL_FAILURE(click(kDialog, kAccept));
    EXPECT_EQ(settingsOf(slot).strTiming.wTriggerMode, 0);

    // the next preview: the camera's images and the window's picture have the new size, and the
    // camera delivers at most one image per 100 ms exposure
    const auto cam = simCamera();
    cam->clearTranscript();
    const auto t0 = std::chrono::steady_clock::now();
    previewFor(1500);
    auto shownSize = [&] { return nyx::qt::wrapBitmap(*slot->GetBitmapBW(0, 0)).size(); };
    EXPECT_TRUE(waitUntil([&] { return shownSize() == QSize(width, height); }, 5000)) << shownSize().width();
    run(ID_LIVE_PREVIEW);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_FALSE(frame->previewRunning);
    EXPECT_EQ(slot->GetWidth(), width);
    EXPECT_EQ(slot->GetHeight(), height);
    const size_t images = camscan::imagesIn(cam);
    EXPECT_GT(images, 0u);
    EXPECT_LE(images, static_cast<size_t>(seconds * 10.0) + 2) << seconds << " s";
    // the preview's title is gone with the run
    EXPECT_EQ(camwinaccess::Sub(frame->bwWindows[0][0])->windowTitle(), QStringLiteral("BW Window"));
    // the status bar's frame rate follows: the smaller, binned window runs the camera faster
    // even with the longer exposure
    Rates after;
    ASSERT_NO_FATAL_FAILURE(recordAndReadRate(12, after));
    ASSERT_GT(after.camera, before.camera * 1.2);
#ifndef __SANITIZE_THREAD__
    EXPECT_GT(after.shown, before.shown);
#endif
    if (const char* dir = std::getenv("NYX_SCREENSHOT_DIR"); dir && *dir) grab(frame.get()).save(QString(dir) + "/e2e_dialog_live.png");
    slot->CloseDialog();
}
