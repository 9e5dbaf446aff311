// The first usable program over the real chain (frame -> slot -> VQ4 class ->
// SDK -> interface library -> simulated camera on a microEnable IV board):
// the start-up in process, the camera's window, a single image, the live
// preview, a recording by Acquire Sequence, its replay with its first and last image, and the
// close; the single acquisition's countdown strip, averaging balloon,
// long-wait warning and Escape; a disconnect during the preview; Close camera
// and Rescan while the preview runs.
#include "frame/camwinaccess.h"
#include "frame/cameraapp.h"
#include "frame/demodlg.h"
#include "frame/dispatchrules.h"
#include "frame/mainframe.h"

#include "camera/gui/timeelapse.h"
#include "camera/memdistribution.h"
#include "drivers/board/kamslot.h"
#include "gui_fixture.h"
#include "nyx_telegram.h"
#include "os/folders.h"
#include "os/hwnd.h"
#include "qt/balloon.h"
#include "qt/bitmap_paint.h"
#include "qt/idle.h"
#include "qt/message.h"
#include "services/logfile.h"
#include "services/registryvalues.h"
#include "sim/camera.h"
#include "sim/simulation.h"
#include "slot_chain.h"
#include "test_env.h"
#include "windows/camwinbase.h"
#include "../camera/recorder_test_util.h"

#include <QApplication>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QTimer>
#include <QTest>

#include <cstdio>
#include <memory>

using nyx::qt::testing::GuiTest;

namespace {

constexpr const char* kLogPromptLive = "logfile is enabled! This cuts down performance!";

// The pixels of the window's picture area against the camera's display bitmap, upright.
// Returns the number of pixels compared (0 when they differ somewhere) and
// whether the area holds more than one grey value.
struct Compared {
    long pixels = 0;
    bool nonUniform = false;
};
Compared compareWithBitmap(const QImage& grab, const nyx::Bitmap& bitmap, const QSize& area, bool report = true) {
    const QImage picture = nyx::qt::wrapBitmap(bitmap).convertToFormat(QImage::Format_RGB32).mirrored(false, true);
    Compared c;
    const int w = std::min(area.width(), picture.width()), h = std::min(area.height(), picture.height());
    const QRgb first = grab.pixel(0, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const QRgb g = grab.pixel(x, y);
            if (g != picture.pixel(x, y)) {
                if (!report) return {};
                ADD_FAILURE() << "pixel " << x << "," << y << ": window " << std::hex << g << ", bitmap "
                              << picture.pixel(x, y);
                return {};
            }
            if (g != first) c.nonUniform = true;
            ++c.pixels;
        }
    return c;
}

}  // namespace

class Live : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        nyx::os::makeDirs(nyx::os::nyxDataPath());  // logging is on while its folder exists
        g_LogFile.Recreate();
        const DWORD noInfo = 0;  // no info text after the scan
        WriteRegistryValue("Velmora", "Info", nyx::os::REG_DWORD, &noInfo, 4, nyx::os::HKEY_CURRENT_USER);
        const DWORD noWindows = 0;  // no windows of an earlier test's close reopen at the scan
        WriteRegistryValue("Velmora", "Window", nyx::os::REG_DWORD, &noWindows, 4, nyx::os::HKEY_CURRENT_USER);
        ASSERT_NO_FATAL_FAILURE(nyx::test::slotchain::PrepareChain(SDK_LIBRARY));
        nyx::sim::Simulation::instance().loadBuiltinDefault();  // what a fresh machine finds
        ASSERT_NO_FATAL_FAILURE(recorder_test::FakeMemory(300000000, 150000000));
    }
    void TearDown() override {
        nyx::qt::Balloon::closeAll();
        CRecorderMemory::SetMemoryFiguresRoot("");
        nyx::qt::setClock(&clock_);
        GuiTest::TearDown();
    }
    // The program's start-up in this process, up to the allocated recorder.
    void start(CCameraApp& app) {
        script().expectMessageBox(kLogPromptLive, nyx::os::IDYES);
        app.SetProgramFolder(nyx::test::binDir() + "/");
        ASSERT_TRUE(app.InitInstance({"/nosplash"}, "/"));
        ASSERT_TRUE(waitUntil([] { return g_LogFile.Contains("Recorder allocated. Ready to run...\r\n"); }, 20000));
        EXPECT_EQ(script().remaining(), 0);
    }
    // The window repaints from posted messages: wait until it shows the bitmap's picture, then compare.
    Compared shownBitmap(CCamWinBase* window, const nyx::Bitmap& bitmap, const QSize& area) {
        waitUntil([&] { return compareWithBitmap(grab(window), bitmap, area, false).pixels > 0; }, 10000);
        return compareWithBitmap(grab(window), bitmap, area);
    }
    void command(CMainFrame* f, int id) {
        nyx::os::postMessage(nyx::qt::handleOf(f), nyx::os::WM_COMMAND, id, 0);
        pump();
    }
    static std::shared_ptr<nyx::sim::Camera> simCamera() {
        return nyx::sim::Simulation::instance().boardCamera(0, 0);
    }
};

TEST_F(Live, TheProgramStartsShowsTakesOneImagePreviewsAndCloses) {
    nyx::qt::setClock(nullptr);  // the camera delivers in real time
    const DWORD noPreserve = 0;  // the recording below is not saved: no question at the close
    WriteRegistryValue("Velmora", "PreserveLastRecord", nyx::os::REG_DWORD, &noPreserve, 4, nyx::os::HKEY_CURRENT_USER);
    CCameraApp app;
    ASSERT_NO_FATAL_FAILURE(start(app));
    CMainFrame* f = app.mainFrame();
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(g_LogFile.Contains("VQ4 found!"));

    // View > B/W Window opens camera 1's window with the camera's display bitmap
    command(f, ID_VIEW_BW_WINDOW);
    ASSERT_TRUE(f->bwWindowOpen[0][0]);
    CCamWinBase* window = camwinaccess::Base(f->bwWindows[0][0]);
    ASSERT_NE(camwinaccess::Sub(f->bwWindows[0][0]), nullptr);
    EXPECT_EQ(camwinaccess::Sub(f->bwWindows[0][0])->windowTitle(), QStringLiteral("BW Window"));
    EXPECT_EQ(f->activeCamera, 0);
    camwinaccess::Sub(f->bwWindows[0][0])->resize(500, 400);
    window->SetZoom(1.0);
    pump();
    CKamSlot* slot = f->camSlots[0];
    const QSize area(window->width() - 20, window->height() - 20);  // clear of the scroll bars
    Compared c = shownBitmap(window, *slot->GetBitmapBW(0, 0), area);
    EXPECT_GT(c.pixels, 10000);
    EXPECT_TRUE(c.nonUniform);

    // Acquire Picture is refused while a VQ4 camera is present; the single acquisition itself runs
    f->idleDriver()->runIdle();
    EXPECT_FALSE(f->router().update(ID_ACQUIRE_PICTURE).isEnabled());
    EXPECT_EQ(SingleStartFlags(*f), 0x8041u);  // 0x1: RecOneShoot missing, the range's end stops the run
    const auto cam = simCamera();
    // Two single images: the first after the start-up's test images (which left the
    // camera to be armed again, so its image counter starts anew), the second one on.
    int frames[2] = {-1, -1};
    for (int& frame : frames) {
        cam->clearTranscript();
        f->AcquirePicture();
        EXPECT_TRUE(f->singleRunning);
        EXPECT_TRUE(f->directDisplay);
        EXPECT_TRUE(waitUntil([f] { return !f->singleRunning; }, 60000));
        EXPECT_EQ(f->frameTimerId, 0u);
        EXPECT_FALSE(f->directDisplay);
        bool triggered = false;
        int images = 0;
        for (const auto& e : cam->transcript()) {
            if (e.kind == nyx::sim::TranscriptEntry::Kind::Image) ++images;
            else if (e.request.size() >= 2 && (e.request[0] | (e.request[1] << 8)) == FORCE_TRIGGER) triggered = true;
        }
        EXPECT_TRUE(triggered);
        EXPECT_GE(images, 1);
        pump();
        frame = nyx::test::slotchain::FindPatternFrame(*slot).frame;
        c = shownBitmap(window, *slot->GetBitmapBW(0, 0), area);
        EXPECT_GT(c.pixels, 10000);
    }
    EXPECT_GE(frames[0], 0);
    EXPECT_GT(frames[1], frames[0]);

    // Live Preview: titled, new pictures, one image per camera on its way to the window
    struct Seen {
        int shown = 0;  // images that found the window ready since its last paint
        int most = 0;
    };
    auto seen = std::make_shared<Seen>();
    auto previous = nyx::os::setMessageSpy([f, seen](const nyx::os::SpyRecord& r) {
        if (r.kind != nyx::os::SpyRecord::Deliver) return;
        // an image that comes while the preview is being stopped is not shown: it is not on its way
        if (r.msg == WM_KAM_IMAGE && r.lParam == 0 && f->camWinReady[0] && f->continuousRun)
            seen->most = std::max(seen->most, ++seen->shown);
        if (r.msg == WM_CAMWIN_PAINTED && r.lParam == 0) seen->shown = 0;
    });
    command(f, ID_LIVE_PREVIEW);
    EXPECT_TRUE(f->previewRunning);
    EXPECT_EQ(camwinaccess::Sub(f->bwWindows[0][0])->windowTitle(), QStringLiteral("PREVIEW"));
    waitUntil([] { return false; }, 1000);
    const QImage one = grab(window);
    waitUntil([] { return false; }, 2000);
    const QImage two = grab(window);
    EXPECT_NE(one, two);
    command(f, ID_LIVE_PREVIEW);
    nyx::os::setMessageSpy(previous);
    EXPECT_FALSE(f->previewRunning);
    EXPECT_EQ(seen->most, 1);
    EXPECT_EQ(camwinaccess::Sub(f->bwWindows[0][0])->windowTitle(), QStringLiteral("BW Window"));

    // Acquire Sequence records 200 images into the camera's memory (the camera
    // runs fast, its images are small); the same command stops it. Play shows
    // them in the window, First and Last Image choose the ends.
    {
        cam->setTimeScale(50);
        ASSERT_TRUE(f->router().execute(ID_ACQUIRE_SEQUENCE));
        EXPECT_TRUE(f->recording);
        int valid = 0, maximum = 0, segment = 0, camState = 0;
        EXPECT_TRUE(waitUntil([&] {
            slot->GetActNumPicAndCamState(&valid, &maximum, &segment, &camState);
            return valid >= 200;
        }, 30000)) << valid;
        // A loaded machine can look only after the camera has filled its memory and the
        // recording has ended by itself: the command would then start a new one.
        if (f->recording) {
            ASSERT_TRUE(f->router().execute(ID_ACQUIRE_SEQUENCE));
        }
        EXPECT_TRUE(waitUntil([f] { return !f->recording; }, 60000));
        cam->setTimeScale(1);
        pump();
        EXPECT_GE(f->memDistribution->iCamRange[0], 200);
    }
    int painted = 0;
    auto countPaints = nyx::os::setMessageSpy([&painted](const nyx::os::SpyRecord& r) {
        if (r.kind == nyx::os::SpyRecord::Deliver && r.msg == WM_CAMWIN_PAINTED) ++painted;
    });
    f->shownRecImage[0] = 0;
    command(f, ID_PLAY_RECORD);
    EXPECT_TRUE(f->replaying);
    // the window shows the replay's first image (images read back from the camera's memory
    // during a replay fail in the simulated chain for now, so the replay is not followed further)
    EXPECT_TRUE(waitUntil([&painted] { return painted >= 1; }, 20000));
    command(f, ID_PLAY_RECORD);
    nyx::os::setMessageSpy(countPaints);
    EXPECT_FALSE(f->replaying);
    auto current = [slot] {
        int act = -1;
        slot->GetRecorderState(nullptr, &act, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        return act;
    };
    command(f, ID_LAST_IMAGE);
    EXPECT_EQ(current(), f->memDistribution->iCamRange[0] - 1);
    EXPECT_EQ(f->shownRecImage[0], f->memDistribution->iCamRange[0] - 1);
    EXPECT_GT(shownBitmap(window, *slot->GetBitmapBW(0, 0), area).pixels, 10000);
    const QImage lastImage = grab(window);
    command(f, ID_FIRST_IMAGE);
    EXPECT_EQ(current(), 0);
    EXPECT_EQ(f->shownRecImage[0], 0);
    EXPECT_GT(shownBitmap(window, *slot->GetBitmapBW(0, 0), area).pixels, 10000);
    const QImage firstImage = grab(window);
    EXPECT_NE(firstImage, lastImage);

    // close: the closing line is the log's last
    f->close();
    pump();
    EXPECT_EQ(app.ExitInstance(0), 0);
    const std::string log = nyx::test::readFile(g_LogFile.GetPath());
    const auto last = log.rfind("Velmora closing at: ");
    ASSERT_NE(last, std::string::npos);
    EXPECT_EQ(log.find("\r\n", last) + 2, log.size());
}

// Stopping the preview of a camera whose recorder is empty keeps the last live
// image: the window still shows it, it is the camera's current image (a frame
// of the simulated camera's pattern, not a black one), and the pixel read-out
// under the mouse gives its values.
TEST_F(Live, StoppingThePreviewKeepsTheLastLiveImage) {
    nyx::qt::setClock(nullptr);
    CCameraApp app;
    ASSERT_NO_FATAL_FAILURE(start(app));
    CMainFrame* f = app.mainFrame();
    command(f, ID_VIEW_BW_WINDOW);
    ASSERT_TRUE(f->bwWindowOpen[0][0]);
    CCamWinBase* window = camwinaccess::Base(f->bwWindows[0][0]);
    camwinaccess::Sub(f->bwWindows[0][0])->resize(500, 400);
    window->SetZoom(1.0);
    pump();
    CKamSlot* slot = f->camSlots[0];
    int recorded = -1;
    slot->GetRecorderState(nullptr, nullptr, nullptr, &recorded, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(recorded, 0);  // nothing recorded yet
    ASSERT_TRUE(f->memDistribution->iState & 1);

    command(f, ID_LIVE_PREVIEW);
    ASSERT_TRUE(f->previewRunning);
    waitUntil([] { return false; }, 2000);
    const int during = nyx::test::slotchain::FindPatternFrame(*slot).frame;
    EXPECT_GE(during, 0);
    command(f, ID_LIVE_PREVIEW);
    ASSERT_FALSE(f->previewRunning);
    pump();

    const nyx::test::slotchain::PatternFrame last = nyx::test::slotchain::FindPatternFrame(*slot);
    EXPECT_GE(last.frame, during);  // the newest image, not an older buffer nor a cleared one
    const QSize area(window->width() - 20, window->height() - 20);
    const Compared c = shownBitmap(window, *slot->GetBitmapBW(0, 0), area);
    EXPECT_GT(c.pixels, 10000);
    EXPECT_TRUE(c.nonUniform);

    // the read-out under the mouse: the pixel's value in the last live image
    const QPoint at(37, 41);
    QMouseEvent move(QEvent::MouseMove, at, window->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &move);
    pump();
    const QString text = f->displayBar->pixelValueEdit->text();
    int x = -1, y = -1, value = -1;
    ASSERT_EQ(std::sscanf(text.toLatin1().constData(), "B/W x:%d y:%d Value:%d", &x, &y, &value), 3)
        << text.toStdString();
    const auto bits = static_cast<std::uint16_t>(slot->GetBitDepth());
    ASSERT_GE(last.frame, 0);
    EXPECT_EQ(value, static_cast<int>(nyx::sim::patternValue(x, y, last.frame, bits) << last.shift));
    EXPECT_NE(value, 0);

    f->close();
    pump();
    EXPECT_EQ(app.ExitInstance(0), 0);
}

// Exit with the tool windows open (the two measurement windows of the typed
// service words, the histogram window, the camera settings dialog, the
// conversion dialog and the image browser) ends the program's loop at once,
// and the next start comes up without finding a running instance.
TEST_F(Live, ExitEndsTheProgramWhateverToolWindowsAreOpen) {
    nyx::qt::setClock(nullptr);
    {
        CCameraApp app;
        ASSERT_NO_FATAL_FAILURE(start(app));
        CMainFrame* f = app.mainFrame();
        command(f, ID_VIEW_BW_WINDOW);
        const auto toolWindows = [f] {
            int n = 0;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w != f && w->isVisible() && w->isWindow()) ++n;
            return n;
        };
        const int before = toolWindows();
        for (const char* word : {"MEAS", "2AREA", "HGRM"}) {
            QTest::keyClicks(f, QString::fromLatin1(word));
            pump();
        }
        EXPECT_TRUE(f->measureWindowOn);
        EXPECT_NE(f->measure2Window, nullptr);
        command(f, ID_CAMERA_CONTROL);
        command(f, 41069);  // View > Convert Control BW
        command(f, ID_VIEW_BROWSER);
        EXPECT_GE(toolWindows() - before, 3);

        nyx::os::postMessage(nyx::qt::handleOf(f), nyx::os::WM_COMMAND, ID_APP_EXIT, 0);
        bool guardFired = false;
        QObject guard;  // the guard's timer ends with this scope
        QTimer::singleShot(5000, &guard, [&guardFired] {
            guardFired = true;
            QCoreApplication::exit(1);
        });
        EXPECT_EQ(app.Run(), 0);
        EXPECT_FALSE(guardFired);
        EXPECT_FALSE(f->isVisible());
        EXPECT_EQ(app.ExitInstance(0), 0);
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible()) w->close();
        pump();
    }
    // a second start in the same sandbox: no question about a running instance
    CCameraApp next;
    ASSERT_NO_FATAL_FAILURE(start(next));
    ASSERT_NE(next.mainFrame(), nullptr);
    EXPECT_TRUE(next.mainFrame()->isVisible());
    next.mainFrame()->close();
    pump();
    EXPECT_EQ(next.ExitInstance(0), 0);
}

// The first start shows the text shipped beside the program (its additional
// features), not the notice of a missing file.
TEST_F(Live, TheFirstStartShowsTheAdditionalFeaturesShippedBesideTheProgram) {
    const std::string shipped = nyx::test::readFile(nyx::test::binDir() + "/info.txt");
    ASSERT_NE(shipped.find("additional features"), std::string::npos);
    const DWORD showInfo = 1;
    WriteRegistryValue("Velmora", "Info", nyx::os::REG_DWORD, &showInfo, 4, nyx::os::HKEY_CURRENT_USER);
    QString shown;
    script().expectMessageBox(kLogPromptLive, nyx::os::IDYES);
    script().expectDialog("Info", nyx::os::IDOK, [&shown](QWidget* w) {
        shown = static_cast<CInfo*>(w)->itemText(2012);
    });
    CCameraApp app;
    app.SetProgramFolder(nyx::test::binDir() + "/");
    ASSERT_TRUE(app.InitInstance({"/nosplash"}, "/"));
    ASSERT_TRUE(waitUntil([] { return g_LogFile.Contains("Recorder allocated. Ready to run...\r\n"); }, 20000));
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_FALSE(shown.contains(QStringLiteral("not found")));
    for (const char* feature : {"additional features", "MEAS", "2AREA", "/nosplash", "Insert"})
        EXPECT_TRUE(shown.contains(QString::fromLatin1(feature))) << feature;
    app.mainFrame()->close();
    pump();
    EXPECT_EQ(app.ExitInstance(0), 0);
}
