// A person's session with the camera settings dialog on a simulated CCD
// camera: live preview runs, Camera Control opens (locked while the camera
// runs), the preview stops, exposure, binning, ROI and trigger change in the
// dialog's pages, Accept writes them to the camera, and the next preview
// shows images of the new size; after a recording the status bar shows the
// run's frame rate ("Last FPS", written by the recorder's runs only). How
// fast the program received the images depends on the machine: the test
// checks what the windows show, never a rate measured with the clock.
#include "e2e_sandbox.h"

#include "camera/memdistribution.h"
#include "frame/camwinaccess.h"
#include "qt/bitmap_paint.h"
#include "nyx_telegram.h"
#include "qt/status_bar.h"
#include "sim/camera_memory.h"
#include "windows/camwinbase.h"

#include <QMdiSubWindow>

namespace {

// The dialog's pages (template ids) and controls of the ccd profile.
constexpr int kDialog = 145, kAccept = 1006;
constexpr int kTiming = 152, kExposure = 1012, kAutoTrigger = 1008, kSoftwareTrigger = 1009;
constexpr int kMemory = 149, kActiveNo1 = 1088;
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
    // of the run as the program received it (a number, whatever the machine's load made it). The
    // camera's own rate is one image per its cycle, from its settings.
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
        ASSERT_TRUE(waitUntil([&] { return !frame->recording; }, 60000));
        ASSERT_TRUE(waitUntil([&] { return shownRate(bar->paneText(0)) >= 0; }, 60000))
            << bar->paneText(0).toStdString();
        rates.shown = shownRate(bar->paneText(0));
        rates.camera = 1e9 / static_cast<double>(simCamera()->framePeriodNs());
        EXPECT_GT(rates.shown, 0) << bar->paneText(0).toStdString();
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
    EXPECT_FALSE(control(kTiming, kAutoTrigger)->isEnabled());

    // the preview stops: the dialog is the person's again
    run(ID_LIVE_PREVIEW);
    ASSERT_FALSE(frame->previewRunning);
    ASSERT_TRUE(waitUntil([&] { return control(kTiming, kAutoTrigger)->isEnabled(); }, 60000));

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

    // the next preview: the camera's images and the window's picture have the new size
    const auto cam = simCamera();
    cam->clearTranscript();
    previewFor(1500);
    auto shownSize = [&] { return nyx::qt::wrapBitmap(*slot->GetBitmapBW(0, 0)).size(); };
    EXPECT_TRUE(waitUntil([&] { return shownSize() == QSize(width, height); }, 60000)) << shownSize().width();
    run(ID_LIVE_PREVIEW);
    EXPECT_FALSE(frame->previewRunning);
    EXPECT_EQ(slot->GetWidth(), width);
    EXPECT_EQ(slot->GetHeight(), height);
    EXPECT_GT(camscan::imagesIn(cam), 0u);
    // the preview's title is gone with the run
    EXPECT_EQ(camwinaccess::Sub(frame->bwWindows[0][0])->windowTitle(), QStringLiteral("BW Window"));
    // a recording with the new settings shows its rate again; the smaller, binned window runs the
    // camera faster even with the longer exposure
    Rates after;
    ASSERT_NO_FATAL_FAILURE(recordAndReadRate(12, after));
    EXPECT_GT(after.camera, before.camera * 1.2);
    if (const char* dir = std::getenv("NYX_SCREENSHOT_DIR"); dir && *dir) grab(frame.get()).save(QString(dir) + "/e2e_dialog_live.png");
    slot->CloseDialog();
}

// From a fresh start: live preview, a stop that could not switch the camera
// back from the preview's segment (the camera refuses that one telegram),
// Camera Control opened, exposure, binning and ROI changed and accepted,
// then a recording into camera memory for two seconds. The
// recording runs at the camera's rate in a segment the memory page shows
// (No.1 to No.3), never in the preview's segment 4 with its few images.
TEST_F(CameraDialogLive, RecordingAfterAPreviewRunsInASegmentThePageShows) {
    nyx::qt::setClock(nullptr);  // the camera delivers in real time
    ASSERT_NO_FATAL_FAILURE(scan(e2e::kOneCcd, 1));
    CKamSlot* slot = frame->camSlots[0];
    const auto cam = simCamera();
    auto cameraSegment = [&] {
        int segment = 0;
        cam->withLock([&] { segment = cam->internal().activeSegment; });
        return segment;
    };
    run(ID_VIEW_BW_WINDOW);
    run(ID_LIVE_PREVIEW);
    ASSERT_TRUE(frame->previewRunning);
    waitUntil([] { return false; }, 600);
    ASSERT_EQ(cameraSegment(), 4);  // the preview runs in its own segment
    nyx::sim::Fault refuse;
    refuse.kind = nyx::sim::FaultKind::ErrorReply;
    refuse.code = SET_ACTIVE_RAM_SEGMENT;
    refuse.error = 0x80041021u;
    refuse.count = 1;
    cam->injectFault(refuse);
    run(ID_LIVE_PREVIEW);
    ASSERT_FALSE(frame->previewRunning);
    cam->clearFaults();

    // Camera Control opened now starts from the camera as it is
    run(ID_CAMERA_CONTROL);
    ASSERT_TRUE(slot->IsDialogOpen(1));
    ASSERT_TRUE(waitUntil([&] { return control(kTiming, kAutoTrigger)->isEnabled(); }, 60000));
    ASSERT_NO_FATAL_FAILURE(type(kTiming, kExposure, QStringLiteral("00:00:020:000")));
    ASSERT_NO_FATAL_FAILURE(choose(kSensorSize, kBinHorz, 1));
    ASSERT_NO_FATAL_FAILURE(type(kSensorSize, kX0, QStringLiteral("101")));
    ASSERT_NO_FATAL_FAILURE(type(kSensorSize, kX1, QStringLiteral("420")));
    ASSERT_NO_FATAL_FAILURE(type(kSensorSize, kY0, QStringLiteral("51")));
    ASSERT_NO_FATAL_FAILURE(type(kSensorSize, kY1, QStringLiteral("290")));
    nyx::qt::Balloon::closeAll();
    ASSERT_NO_FATAL_FAILURE(click(kDialog, kAccept));
    pump();

    const double seconds = 2;
    ASSERT_TRUE(run(ID_ACQUIRE_SEQUENCE));
    ASSERT_TRUE(frame->recording);
    const std::uint64_t periodNs = cam->framePeriodNs();
    waitUntil([] { return false; }, static_cast<int>(seconds * 1000));
    const int segment = cameraSegment();
    const std::size_t stored = nyx::sim::storedImageNumbers(*cam, static_cast<WORD>(segment)).size();
    EXPECT_TRUE(frame->recording) << "the recording ended by itself after " << stored << " images";
    if (frame->recording) {
        ASSERT_TRUE(run(ID_ACQUIRE_SEQUENCE));
    }
    ASSERT_TRUE(waitUntil([&] { return !frame->recording; }, 60000));
    frame->recordUnsaved = 0;
    EXPECT_GE(segment, 1);
    EXPECT_LE(segment, 3);
    EXPECT_EQ(settingsOf(slot).strStorage.wActSeg, segment);
    // the memory page marks that segment as the active one
    if (segment >= 1 && segment <= 3) {
        auto* radio = qobject_cast<QAbstractButton*>(control(kMemory, kActiveNo1 + segment - 1));
        ASSERT_NE(radio, nullptr);
        EXPECT_TRUE(radio->isChecked());
    }
    // the camera's own rate over the time the run had, with room for a slow start
    const double expected = seconds * 1e9 / static_cast<double>(periodNs);
    EXPECT_GE(static_cast<double>(stored), 0.5 * expected) << stored << " of about " << expected;
    slot->CloseDialog();
}
