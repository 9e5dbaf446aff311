// Recorder control over the real chain (frame -> slot -> VQ4 class -> SDK ->
// interface library -> simulated cameras): opening and closing the recorder,
// a one-shot recording into a camera's own PC recorder, the unsaved-record
// question, master and slave order of three cameras, a start that fails on
// the second camera, and the refusals while the memory is allocated.
#include "../frame/frame_scan_fixture.h"

#include "commands/recorderrules.h"

#include "camera/gui/memalloc.h"
#include "camera/memdistribution.h"
#include "nyx_telegram.h"
#include "qt/busy.h"
#include "qt/idle.h"
#include "qt/status_bar.h"
#include "sim/camera.h"

#include <QApplication>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <set>
#include <thread>

namespace {

std::uint16_t codeOfRecorder(const nyx::sim::TranscriptEntry& e) {
    return e.request.size() >= 2 ? static_cast<std::uint16_t>(e.request[0] | (e.request[1] << 8)) : 0;
}
std::uint16_t wordAt(const nyx::sim::TranscriptEntry& e, std::size_t at) {
    return e.request.size() >= at + 2 ? static_cast<std::uint16_t>(e.request[at] | (e.request[at + 1] << 8)) : 0;
}

// Process-wide order of the first telegram `code` (with parameter word `value` at byte 4 unless -1) after `after`.
std::uint64_t firstOrder(const std::shared_ptr<nyx::sim::Camera>& cam, std::uint16_t code, int value,
                         std::uint64_t after = 0) {
    for (const auto& e : cam->transcript())
        if (e.kind == nyx::sim::TranscriptEntry::Kind::Telegram && e.processOrder > after && codeOfRecorder(e) == code &&
            (value < 0 || wordAt(e, 4) == value))
            return e.processOrder;
    return 0;
}

std::vector<std::uint32_t> imageNumbers(const std::shared_ptr<nyx::sim::Camera>& cam, std::uint64_t after) {
    std::vector<std::uint32_t> n;
    for (const auto& e : cam->transcript())
        if (e.kind == nyx::sim::TranscriptEntry::Kind::Image && e.processOrder > after) n.push_back(e.imageNumber);
    return n;
}

}  // namespace

class Recorder : public FrameWindows {
protected:
    void TearDown() override {
        if (frame && frame->recording) run(ID_STOP_RECORDER);
        if (frame) frame->recordUnsaved = 0;  // no question at the close
        FrameWindows::TearDown();
    }
    void setSynch(int c, int mode, int stopEventMode = 0) {
        auto cam = std::make_unique<NYX_Camera>();
        cam->wSize = sizeof(NYX_Camera);
        ASSERT_EQ(frame->camSlots[c]->GetCameraStruct(cam.get()), 0);
        cam->strTiming.wCameraSynchMode = static_cast<WORD>(mode);
        cam->strRecording.wRecordStopEventMode = static_cast<WORD>(stopEventMode);
        ASSERT_EQ(frame->camSlots[c]->SetCameraStruct(cam.get()), 0);
        ASSERT_EQ(frame->CameraSynchMode(c), mode);
    }
    QString pane(int i) { return frame->statusBarPanes()->paneText(i); }
    static CMemAlloc* busyWindow() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = dynamic_cast<CMemAlloc*>(w); b && b->isVisible()) return b;
        return nullptr;
    }
    static int distinctColours(const QImage& img) {
        std::set<QRgb> seen;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) seen.insert(img.pixel(x, y));
        return static_cast<int>(seen.size());
    }
    static void keepScreenshot(const QImage& img, const char* name) {
        const char* dir = std::getenv("NYX_SCREENSHOT_DIR");
        if (dir && *dir) img.save(QString::fromStdString(std::string(dir) + "/" + name + ".png"));
    }
    static constexpr LPARAM kNoCamera = 99;  // a camera message the frame takes and ignores
    // A scan of several cameras takes much of a loaded machine's minute: the recording gets its own.
    static void rearmWatchdog() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        nyx::qt::testing::armWatchdog(60, std::string(info->test_suite_name()) + "." + info->name());
    }
};

TEST(RecorderRules, StartFlagsNotesAndSegments) {
    MainFrameState s;
    EXPECT_EQ(RecordStartFlags(s), 0x8010u);
    struct Bit {
        std::uint8_t MainFrameState::*flag;
        std::uint32_t bit;
    };
    for (const Bit& b : {Bit{&MainFrameState::recStopAtEnd, 0x1}, Bit{&MainFrameState::mathOn, 0x4},
                         Bit{&MainFrameState::flowFileRecording, 0x100}, Bit{&MainFrameState::recDamping, 0x200},
                         Bit{&MainFrameState::liveMinMax, 0x400}, Bit{&MainFrameState::measureTest, 0x800},
                         Bit{&MainFrameState::measureWindowOn, 0x1000},
                         Bit{&MainFrameState::histogramMeasureOn, 0x20000}}) {
        MainFrameState t;
        t.*b.flag = 1;
        EXPECT_EQ(RecordStartFlags(t), 0x8010u | b.bit);
    }

    EXPECT_EQ(RecordingStartNote(0, false), "");
    EXPECT_EQ(RecordingStartNote(3, false), "Averaging set to 8.");
    EXPECT_EQ(RecordingStartNote(1, true), "Averaging set to 2.\r\nIIR filter enabled.");
    EXPECT_EQ(RecordingStartNote(0, true), "IIR filter enabled.");

    struct Seg {
        std::uint32_t sizes[3];
        int start, stop;
        bool ok;
    };
    for (const Seg& c : {Seg{{1, 1, 1}, 1, 3, true}, Seg{{0, 1, 1}, 1, 3, false}, Seg{{0, 1, 1}, 2, 3, true},
                         Seg{{1, 0, 1}, 1, 3, false}, Seg{{1, 1, 0}, 1, 3, false}, Seg{{1, 1, 0}, 1, 2, true}})
        EXPECT_EQ(SegmentsAllowSwitching(c.sizes, c.start, c.stop), c.ok)
            << c.sizes[0] << c.sizes[1] << c.sizes[2] << " " << c.start << ".." << c.stop;

    EXPECT_EQ(RecorderKindOf(1, 0), RecorderKind::SharedBlock);
    EXPECT_EQ(RecorderKindOf(2, 0), RecorderKind::SharedBlock);
    EXPECT_EQ(RecorderKindOf(3, 1), RecorderKind::OwnPcRecorder);
    EXPECT_EQ(RecorderKindOf(3, 0), RecorderKind::CameraMemory);

    // the rules of the commands
    s.camerasInitialised = 1;
    EXPECT_FALSE(AcquireSequenceEnabled(s, false));
    EXPECT_TRUE(AcquireSequenceEnabled(s, true));
    s.demoMode = 1;
    EXPECT_FALSE(AcquireSequenceEnabled(s, true));
    s.demoMode = 0;
    s.recording = 1;
    EXPECT_TRUE(AcquireSequenceEnabled(s, true));  // the toggle stops
    EXPECT_FALSE(RecorderSettingsEnabled(s, true));
    EXPECT_TRUE(StopRecorderEnabled(s, true));
    s.activeCamera = 0;
    EXPECT_FALSE(RecMemorySettingsEnabled(s, true, RecorderKind::OwnPcRecorder));
    s.singleTriggerMode = 1;  // a single-trigger recording writes into the memory all the same
    EXPECT_FALSE(RecMemorySettingsEnabled(s, true, RecorderKind::OwnPcRecorder));
    EXPECT_FALSE(RecMemorySettingsEnabled(s, true, RecorderKind::SharedBlock));
    EXPECT_FALSE(RecMemorySettingsEnabled(s, true, RecorderKind::CameraMemory));
    s.recording = 0;
    s.singleTriggerMode = 0;
    // without a block the distribution dialog is the way to one for the board cameras
    EXPECT_TRUE(RecMemorySettingsEnabled(s, false, RecorderKind::SharedBlock));
    EXPECT_FALSE(RecMemorySettingsEnabled(s, false, RecorderKind::OwnPcRecorder));
    s.recording = 1;
    s.previewRunning = 1;
    EXPECT_FALSE(StopRecorderEnabled(s, true));
}

constexpr const char* kOneGs =
    "[Camera.cam0]\nProfile=scmos_gs\nFlowControl=1\nTimeScale=20\n[Board.0]\nType=me4\nPort0=cam0\n";

TEST_F(Recorder, OneShotRecordingIntoTheCamerasOwnRecorderAndClosing) {
    camscan::setRegistry("NumImages", 300);
    camscan::setRegistry("RecOneShoot", 0);  // the recording stops at the range's end
    ASSERT_NO_FATAL_FAILURE(scan(kOneGs, 0));
    rearmWatchdog();
    MemDistribution& mem = *frame->memDistribution;
    ASSERT_TRUE(frame->RecorderAllocated());  // a VQ4 camera opens the recorder at the scan
    ASSERT_NO_FATAL_FAILURE(smallRoi(0));
    frame->preserveLastRecord = 1;  // whatever an earlier close stored
    const auto cam = simCamera();

    // closing: bar hidden, memory freed, the pane says so (and how to get it
    // back: Rec. Memory Settings is not for this camera's own recorder)
    ASSERT_TRUE(run(ID_OPEN_RECORDER));
    EXPECT_TRUE(frame->recorderBar->isHidden());
    EXPECT_FALSE(frame->RecorderAllocated());
    EXPECT_EQ(pane(2), QStringLiteral("Recorder not available. Select File/Options/Toolbar/Recorder."));
    frame->idleDriver()->runIdle();
    EXPECT_FALSE(frame->router().update(ID_ACQUIRE_SEQUENCE).isEnabled());
    EXPECT_FALSE(frame->router().execute(ID_ACQUIRE_SEQUENCE));  // refused

    // opening: no camera takes part in the block, the memory is there at once
    g_LogFile.Recreate();
    ASSERT_TRUE(run(ID_OPEN_RECORDER));
    EXPECT_FALSE(frame->recorderBar->isHidden());
    EXPECT_TRUE(frame->toolbarFlags & kBarRecorder);
    EXPECT_TRUE(frame->RecorderAllocated());
    EXPECT_EQ(mem.bCamActive[0], 0);
    EXPECT_TRUE(g_LogFile.Contains("Recorder allocated. Ready to run...\r\n"));
    EXPECT_EQ(frame->router().update(ID_OPEN_RECORDER).check.value_or(-1), 1);

    // 300 images one-shot
    const std::uint64_t before = cam->transcript().empty() ? 0 : cam->transcript().back().processOrder;
    ASSERT_TRUE(run(ID_ACQUIRE_SEQUENCE));
    EXPECT_TRUE(frame->camStarted[0]);
    EXPECT_EQ(frame->recLevelTimerOn, 1);
    ASSERT_NE(frame->statusProgressBar, nullptr);
    EXPECT_EQ(pane(0).left(9), QStringLiteral("Ram Level"));
    ASSERT_TRUE(waitUntil([&] { return !frame->recording; }, 30000));
    EXPECT_EQ(frame->statusProgressBar, nullptr);
    EXPECT_EQ(frame->frameTimerId, 0u);
    EXPECT_EQ(mem.iCamRange[0], 300);
    EXPECT_TRUE(frame->recordUnsaved);
    const std::vector<std::uint32_t> sent = imageNumbers(cam, before);
    ASSERT_GE(sent.size(), 300u);
    // In the camera's order. (Consecutive numbers need an idle machine: a camera
    // that waits for its receiver counts on by its own clock meanwhile.)
    for (std::size_t i = 1; i < 300; ++i) ASSERT_GT(sent[i], sent[i - 1]) << i;
    CKamSlot* slot = frame->camSlots[0];
    for (int i : {0, 150, 299}) EXPECT_EQ(slot->GetRecorderImage(i, 128 * 64 * 2, 0), 0) << i;

    // the next start asks: No ends it; a ticked box switches the question off
    script().expectMessageBox("Last record is not saved! Really start new one?", nyx::os::IDNO);
    ASSERT_TRUE(run(ID_ACQUIRE_SEQUENCE));
    EXPECT_FALSE(frame->recording);
    EXPECT_EQ(frame->preserveLastRecord, 1);
    script().expectMessageBoxChecked("Last record is not saved! Really start new one?", nyx::os::IDYES, true);
    script().expectMessageBox("This option can be re-enabled in the options dialog.", nyx::os::IDOK);
    ASSERT_TRUE(run(ID_ACQUIRE_SEQUENCE));
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_EQ(frame->preserveLastRecord, 0);
    EXPECT_TRUE(frame->recording);

    // closing during the run (images on their way into the recorder) stops the
    // camera, waits 300 ms and empties the recorder: no image of the run is left
    {
        const std::uint64_t mark = cam->transcript().back().processOrder;
        ASSERT_TRUE(waitUntil([&] { return imageNumbers(cam, mark).size() >= 5; }, 30000));
    }
    const std::uint64_t t0 = nyx::qt::clock().nowMs();
    ASSERT_TRUE(run(ID_OPEN_RECORDER));
    EXPECT_GE(nyx::qt::clock().nowMs() - t0, 300u);
    EXPECT_FALSE(frame->recording);
    EXPECT_FALSE(frame->camStarted[0]);
    int first = 0, act = 0, last = 0, recorded = -1, count = -1;
    slot->GetRecorderState(&first, &act, &last, &recorded, &count, nullptr, nullptr, nullptr);
    EXPECT_EQ(recorded, 0);
    EXPECT_EQ(last, 0);
    EXPECT_EQ(pane(2), QStringLiteral("Recorder not available. Select File/Options/Toolbar/Recorder."));
}

constexpr const char* kThreeCcd =
    "[Camera.cam0]\nProfile=ccd\n[Camera.cam1]\nProfile=ccd\n[Camera.cam2]\nProfile=ccd\n"
    "[Board.0]\nType=me4\nPort0=cam0\nPort1=cam1\n[Board.1]\nType=me4\nPort0=cam2\n";

TEST_F(Recorder, SlavesStartBeforeTheMasterWhichStopsFirst) {
    ASSERT_NO_FATAL_FAILURE(scan(kThreeCcd, 3));
    rearmWatchdog();
    for (int c = 0; c < 3; ++c) ASSERT_TRUE(frame->camPresent[c]) << c;
    const int modes[3] = {2, 1, 2};  // slave, master, slave
    for (int c = 0; c < 3; ++c) ASSERT_NO_FATAL_FAILURE(setSynch(c, modes[c]));
    std::shared_ptr<nyx::sim::Camera> cams[3] = {simCamera(0, 0), simCamera(0, 1), simCamera(1, 0)};
    std::uint64_t before = 0;
    for (const auto& c : cams)
        if (!c->transcript().empty()) before = std::max(before, c->transcript().back().processOrder);

    ASSERT_TRUE(run(ID_ACQUIRE_SEQUENCE));
    ASSERT_TRUE(frame->recording);
    EXPECT_EQ(frame->masterCamera, 1);
    std::uint64_t armed[3], started[3];
    for (int c = 0; c < 3; ++c) {
        armed[c] = firstOrder(cams[c], ARM_CAMERA, -1, before);
        started[c] = firstOrder(cams[c], SET_RECORDING_STATE, 1, before);
        ASSERT_NE(armed[c], 0u) << c;
        ASSERT_NE(started[c], 0u) << c;
    }
    EXPECT_LT(armed[0], armed[1]);
    EXPECT_LT(armed[1], armed[2]);
    EXPECT_LT(armed[2], started[0]);  // every camera is prepared before any starts
    EXPECT_LT(started[0], started[2]);
    EXPECT_LT(started[2], started[1]);  // the master last

    ASSERT_TRUE(run(ID_ACQUIRE_SEQUENCE));
    EXPECT_FALSE(frame->recording);
    std::uint64_t stopped[3];
    for (int c = 0; c < 3; ++c) {
        stopped[c] = firstOrder(cams[c], SET_RECORDING_STATE, 0, started[1]);
        ASSERT_NE(stopped[c], 0u) << c;
    }
    EXPECT_LT(stopped[1], stopped[0]);
    EXPECT_LT(stopped[1], stopped[2]);

    // a master with a record-stop event and images to come: the slaves go on
    ASSERT_NO_FATAL_FAILURE(setSynch(1, 1, 1));
    frame->recordUnsaved = 0;
    ASSERT_TRUE(run(ID_ACQUIRE_SEQUENCE));
    ASSERT_TRUE(frame->recording);
    ASSERT_TRUE(run(ID_ACQUIRE_SEQUENCE));
    EXPECT_TRUE(frame->recording);
    EXPECT_TRUE(frame->camStarted[0]);
    EXPECT_TRUE(frame->camStarted[2]);
    // Stop Recorder ends what is left
    ASSERT_TRUE(run(ID_STOP_RECORDER));
    EXPECT_FALSE(frame->recording);
    for (int c = 0; c < 3; ++c) EXPECT_FALSE(frame->camStarted[c]) << c;
}

TEST_F(Recorder, AStartFailureOnTheSecondCameraStopsThePreparedFirst) {
    ASSERT_NO_FATAL_FAILURE(scan(kTwoCcd, 2));
    rearmWatchdog();
    const auto first = simCamera(0, 0), second = simCamera(0, 1);
    const std::uint64_t before = std::max(first->transcript().back().processOrder,
                                          second->transcript().back().processOrder);
    g_LogFile.Recreate();
    second->injectFault({nyx::sim::FaultKind::ErrorReply, ARM_CAMERA, 0x80332001u, 1});
    script().expectMessageBox("Camera 2: ", nyx::os::IDOK);
    ASSERT_TRUE(run(ID_ACQUIRE_SEQUENCE));
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_TRUE(g_LogFile.Contains("Camera 2: "));
    EXPECT_FALSE(frame->recording);
    EXPECT_FALSE(frame->continuousRun);
    EXPECT_FALSE(frame->camStarted[0]);  // the posted Stop Recorder stopped it
    EXPECT_FALSE(frame->camStarted[1]);
    EXPECT_EQ(firstOrder(first, SET_RECORDING_STATE, 1, before), 0u);  // prepared, never started
    EXPECT_NE(firstOrder(first, ARM_CAMERA, -1, before), 0u);
    EXPECT_NE(firstOrder(second, ARM_CAMERA, -1, before), 0u);
    frame->idleDriver()->runIdle();
    EXPECT_TRUE(frame->router().update(ID_ACQUIRE_SEQUENCE).isEnabled());
}

constexpr const char* kTwoLorvanta =
    "[Lorvanta.0]\nModel=2\nSensor=33\nWidth=640\nHeight=480\nTimeScale=100\n"
    "[Lorvanta.1]\nModel=2\nSensor=33\nWidth=640\nHeight=480\nTimeScale=100\n";

// Two board cameras share one block: the busy window runs while it is
// allocated (its ticks in real time, whatever the test's clock), meanwhile
// commands are refused and camera messages wait, and its Cancel reaches the
// distribution: the allocation stops and gives its memory back, and the frame
// is the user's again, with no recorder (as before Open Recorder). Allocated
// anew, each camera has its own slice.
TEST_F(Recorder, TheSharedBlockIsAllocatedBehindTheBusyWindow) {
    ASSERT_NO_FATAL_FAILURE(recorder_test::FakeMemory(1ull << 30, 400ull << 20));
    camscan::setRegistry("MemGetProz", 10);
    InstallMemAllocBusyDialog();  // as the program's start does
    struct Restore {
        ~Restore() {
            MemDistribution::SetAllocationGateForTest({});
            SetMemAllocBusyStarter({});
        }
    } restore;
    ASSERT_NO_FATAL_FAILURE(scan(kTwoLorvanta, 0));
    ASSERT_TRUE(frame->camPresent[0] && frame->camPresent[1]);
    if (!frame->recorderBar->isHidden()) {  // shown by an earlier close: the test opens it
        ASSERT_TRUE(waitUntil([&] { return frame->RecorderAllocated() && !busyWindow(); }, 60000));
        ASSERT_TRUE(run(ID_OPEN_RECORDER));
    }
    MemDistribution& mem = *frame->memDistribution;

    // The allocation's worker, held at its start: a command and a camera
    // message for the frame, then (on the GUI thread, after both) the look
    // at the busy window and its Cancel; the worker goes on once Cancel
    // reached the distribution.
    const HWND frameWindow = frame->FrameWindow();
    nyx::qt::testing::MessageSpy spy;
    std::atomic<bool> gateRan{false}, cancelFound{false};
    std::atomic<int> deliveredDuring{-1};
    QImage shot;
    MemDistribution::SetAllocationGateForTest([&] {
        gateRan = true;
        nyx::os::postMessage(frameWindow, nyx::os::WM_COMMAND, ID_OPEN_RECORDER, 0);
        nyx::os::postMessage(frameWindow, WM_KAM_IMAGE, 0, kNoCamera);
        QMetaObject::invokeMethod(
            qApp,
            [&] {
                deliveredDuring = spy.count(nyx::os::SpyRecord::Deliver, WM_KAM_IMAGE);
                CMemAlloc* busy = busyWindow();
                if (!busy) return;
                shot = busy->grab().toImage();
                for (QPushButton* b : busy->findChildren<QPushButton*>())
                    if (b->isVisible() && b->text().contains(QStringLiteral("Cancel"))) {
                        cancelFound = true;
                        b->click();
                    }
            },
            Qt::QueuedConnection);
        for (int i = 0; i < 1000 && !mem.bCancelled.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    ASSERT_TRUE(run(ID_OPEN_RECORDER));
    EXPECT_EQ(mem.bCamActive[0], 1);
    EXPECT_EQ(mem.bCamActive[1], 1);
    ASSERT_TRUE(waitUntil([&] { return mem.bCancelled.load() && !busyWindow() && frame->menuBar()->isEnabled(); }, 20000));
    EXPECT_FALSE(frame->RecorderAllocated());
    EXPECT_TRUE(gateRan);
    EXPECT_TRUE(cancelFound) << "no busy window with Cancel";
    EXPECT_EQ(mem.bCancelled.load(), 1);
    EXPECT_EQ(deliveredDuring.load(), 0);  // the camera message waited ...
    EXPECT_TRUE(waitUntil([&] { return spy.count(nyx::os::SpyRecord::Deliver, WM_KAM_IMAGE) == 1; }));  // ... for the end
    EXPECT_EQ(busyWindow(), nullptr);
    // The window showed its picture, its bar and Cancel.
    ASSERT_EQ(shot.size(), QSize(254, 119));
    keepScreenshot(shot, "recorder_busy_window");
    EXPECT_GT(distinctColours(shot.copy(1, 1, 252, 93)), 8) << "the picture is empty";
    EXPECT_TRUE(frame->menuBar()->isEnabled());  // the frame is the user's again
    EXPECT_EQ(mem.pMemory, nullptr);  // cancelled: no block kept
    EXPECT_EQ(mem.qwMemorySize, 0u);
    EXPECT_EQ(mem.iCamImages[0], 0u);
    // no recorder: as before it was opened (the refused command did not run
    // later either: it would have opened it again)
    pump();
    EXPECT_TRUE(frame->recorderBar->isHidden());
    EXPECT_EQ(busyWindow(), nullptr);
    EXPECT_EQ(frame->statusBarPanes()->paneText(2), QStringLiteral("Recorder not available. Select Acquisition/Rec. Memory Settings."));
    EXPECT_FALSE(frame->router().update(ID_ACQUIRE_SEQUENCE).isEnabled());

    // opened again, without a Cancel
    MemDistribution::SetAllocationGateForTest({});
    ASSERT_TRUE(run(ID_OPEN_RECORDER));
    ASSERT_TRUE(waitUntil([&] { return frame->RecorderAllocated() && !busyWindow() && mem.qwMemorySize > 0; }, 20000));
    ASSERT_NE(mem.pCamStart[0], nullptr);
    ASSERT_NE(mem.pCamStart[1], nullptr);
    EXPECT_NE(mem.pCamStart[0], mem.pCamStart[1]);
    EXPECT_GT(mem.iCamImages[0], 0u);
    EXPECT_EQ(mem.iCamLast[1], static_cast<std::int32_t>(mem.iCamImages[1]) - 1);
    // the slices lie one after the other in the block
    const auto* start0 = static_cast<std::uint8_t*>(mem.pCamStart[0]);
    const auto* start1 = static_cast<std::uint8_t*>(mem.pCamStart[1]);
    EXPECT_GE(static_cast<std::uint64_t>(start1 - start0), std::uint64_t(mem.iCamImages[0]) * mem.iCamPixels[0] * 2);
}
