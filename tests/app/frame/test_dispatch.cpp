// The live image dispatch: its arithmetic as tables (start flags, progress
// position, frame-rate texts, spinner, backlog count), and the frame's
// handler fed with statuses that a worker thread posts, as a camera's
// acquisition thread does.
#include "frame/dispatchrules.h"
#include "frame/mainframe.h"

#include "drivers/board/kamslot.h"
#include "gui_fixture.h"
#include "os/hwnd.h"
#include "qt/message.h"
#include "test_env.h"

#include <QLineEdit>

#include <thread>
#include <vector>

using nyx::qt::testing::GuiTest;

TEST(DispatchRules, StartFlagsFollowTheOptions) {
    struct Row {
        void (*set)(MainFrameState&);
        std::uint32_t single, preview;
    };
    const Row rows[] = {
        {[](MainFrameState&) {}, 0x8040, 0x8020},
        {[](MainFrameState& s) { s.recStopAtEnd = 1; }, 0x8041, 0x8021},
        {[](MainFrameState& s) { s.referenceRunning = 1; }, 0x8042, 0x8020},
        {[](MainFrameState& s) { s.mathOn = 1; }, 0x8044, 0x8024},
        {[](MainFrameState& s) { s.flowFileRecording = 1; }, 0x8140, 0x8020},
        {[](MainFrameState& s) { s.recDamping = 1; }, 0x8240, 0x8220},
        {[](MainFrameState& s) { s.liveMinMax = 1; }, 0x8440, 0x8420},
        {[](MainFrameState& s) { s.measureTest = 1; }, 0x8840, 0x8820},
        {[](MainFrameState& s) { s.measureWindowOn = 1; }, 0x9040, 0x9020},
        {[](MainFrameState& s) { s.histogramMeasureOn = 1; }, 0x28040, 0x28020},
        {[](MainFrameState& s) { s.updateAll = 1; }, 0x8040, 0x18020},
    };
    for (const Row& r : rows) {
        MainFrameState s;
        r.set(s);
        EXPECT_EQ(SingleStartFlags(s), r.single);
        EXPECT_EQ(PreviewStartFlags(s), r.preview);
    }
}

TEST(DispatchRules, ProgressFrameRateAndSpinner) {
    EXPECT_EQ(ProgressPosition(5, 10), 5000);
    EXPECT_EQ(ProgressPosition(25, 10), 10000);
    EXPECT_EQ(ProgressPosition(3, 0), 0);
    EXPECT_EQ(ProgressPosition(0, 7), 0);

    const struct {
        double rate;
        int camera;
        const char* text;
    } rates[] = {
        {25.0, -1, " 25 "}, {9.9, -1, "9.9 "},  {5.0, -1, "5.0 "},        {0.9, -1, "0.90 "},
        {0.5, -1, "0.50 "}, {25.0, 2, "C2:  25 "}, {9.95, 3, "C3:  10 "}, {0.9, 1, "C1: 0.90 "},
    };
    for (const auto& r : rates) EXPECT_EQ(FrameRateText(r.rate, r.camera), r.text) << r.rate;

    std::int32_t pos = 0;
    std::string spun;
    for (bool errorFree : {true, true, false, true, true, true})
        spun += SpinnerStep(&pos, errorFree);
    EXPECT_EQ(spun, "-\\||/-");
    pos = 7;  // a position beyond the four characters starts again
    EXPECT_EQ(SpinnerStep(&pos, true), '-');

    // a direct recording's pane: one camera bare, several by number, only the cameras of the run
    const std::int32_t counts[3] = {300, 7, 12};
    const bool one[1] = {true}, run[3] = {true, false, true};
    EXPECT_EQ(DirectRecordPaneText(counts, one, 1), "300 Images");
    EXPECT_EQ(DirectRecordPaneText(counts, run, 3), "C1: 300 C3: 12 Images");
}

TEST(DispatchRules, BacklogIsHeldAtFourAndFallsWhenTheDisplayKeepsUp) {
    BacklogCount b;
    EXPECT_EQ(b.OnImage(true, 0), 0);  // idle at 1: nothing to set
    EXPECT_EQ(b.OnImage(false, 1), 2);
    EXPECT_EQ(b.OnImage(false, 9), 4);  // a burst of nine queued images lifts it to 4, not 11
    EXPECT_EQ(b.count(), 4);
    EXPECT_EQ(b.OnImage(true, 0), 3);
    EXPECT_EQ(b.OnImage(true, 0), 2);
    EXPECT_EQ(b.OnImage(true, 0), 1);  // the rates go back to every image
    EXPECT_EQ(b.OnImage(true, 0), 0);
    EXPECT_EQ(b.count(), 1);
}

class Dispatch : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        frame = std::make_unique<CMainFrame>((nyx::test::binDir() + "/").c_str());
        ASSERT_TRUE(frame->Create());
        // one camera slot (empty: its calls answer "no camera"), no window
        frame->numSlots = 1;
        frame->camSlots[0] = new CKamSlot();
        frame->camPresent[0] = frame->camEnabled[0] = 1;
        frame->camNumber[0] = 0;
        frame->camType[0] = 1;
        frame->camerasInitialised = 1;
    }
    void TearDown() override {
        frame.reset();
        GuiTest::TearDown();
    }
    // Posts the statuses from another thread, as an acquisition thread does.
    void postFromWorker(const std::vector<KamStatus>& statuses, int camera = 0) {
        const HWND h = nyx::qt::handleOf(frame.get());
        std::thread worker([&] {
            for (const KamStatus& s : statuses)
                nyx::os::postMessage(h, WM_KAM_IMAGE, 0, camera, nyx::os::WndMessage::makePayload(s));
        });
        worker.join();
    }
    QString counter() const { return frame->recorderBar->pictureNumberEdit->text(); }
    std::unique_ptr<CMainFrame> frame;
};

TEST_F(Dispatch, WithoutAnActiveWindowTheCounterUsesCameraZeroAndTheReplayGoesOn) {
    frame->replaying = frame->continuousRun = 1;
    frame->activeCamera = -1;
    frame->camWinReady[0] = 0;  // the previous image has not been painted
    postFromWorker({{0, 7, 1}});
    pump();
    EXPECT_EQ(frame->shownRecImage[0], 7);
    EXPECT_EQ(counter(), QStringLiteral("8"));
    EXPECT_EQ(frame->camWinReady[0], 1);  // released: the next image may come

    // a replay status with state 5 changes nothing; a negative number counts as 0
    postFromWorker({{0, 9, 5}});
    pump();
    EXPECT_EQ(frame->shownRecImage[0], 7);
    EXPECT_EQ(counter(), QStringLiteral("8"));
    frame->camWinReady[0] = 0;
    postFromWorker({{0, -3, 1}});
    pump();
    EXPECT_EQ(frame->shownRecImage[0], 0);
    frame->replaying = frame->continuousRun = 0;
}

TEST_F(Dispatch, ABurstWhileRecordingIsDrainedButEachCamerasNewestAndEveryErrorArrive) {
    frame->recording = 1;
    frame->activeCamera = 0;
    nyx::qt::testing::MessageSpy spy;
    const int before = frame->backlogCount();
    ASSERT_LE(before, 1);
    const int kTimeout = static_cast<int>(0x80104001u);
    postFromWorker({{0, 1, 1}, {0, 2, 1}, {kTimeout, 2, 0}, {0, 3, 1}, {0, 4, 1}, {0, 5, 1}, {0, 6, 1}});
    pump();
    // the first found six more queued: held at 4; the newest image and the error stayed
    EXPECT_EQ(spy.count(nyx::os::SpyRecord::Drop, WM_KAM_IMAGE), 4);
    EXPECT_EQ(spy.count(nyx::os::SpyRecord::Deliver, WM_KAM_IMAGE), 3);
    EXPECT_EQ(frame->shownRecImage[0], 6);
    // the last of them found nothing queued: the count already fell by one
    EXPECT_EQ(frame->backlogCount(), 3);
    // one image at a time: the display keeps up, and the count falls back to 1
    postFromWorker({{0, 7, 1}});
    pump();
    EXPECT_EQ(frame->backlogCount(), 2);
    postFromWorker({{0, 8, 1}});
    pump();
    EXPECT_EQ(frame->backlogCount(), 1);
    postFromWorker({{0, 9, 1}});
    pump();
    EXPECT_EQ(frame->backlogCount(), 1);
    EXPECT_EQ(frame->shownRecImage[0], 9);
    frame->recording = 0;
}
