// Replay over recordings of simulated global-shutter sCMOS cameras (frame ->
// slot -> VQ4 class -> SDK -> USB 3.0 interface library -> simulated camera,
// each recording into its own PC recorder): the replay speed, Play from the
// shown image or from the range's start, the end of a replay without
// wrap-around, the speed bar, the navigation commands and keys, the image
// by number and by a click in the browser, the software trigger during a
// recording, and two cameras taking turns in the multi window.
#include "../frame/browser_fixture.h"

#include "controls/dialogs/recplayspeed.h"
#include "controls/editxp.h"
#include "controls/replayspeedtable.h"
#include "commands/replayrules.h"
#include "nyx_telegram.h"
#include "qt/keys.h"
#include "qt/mdi.h"
#include "qt/message.h"
#include "windows/camwinrec.h"
#include "frame/camwinaccess.h"

#include <QGuiApplication>
#include <QMdiSubWindow>
#include <QPainter>
#include <QScreen>
#include <QTest>

#include <filesystem>
#include <mutex>
#include <vector>

using namespace browsertest;

namespace {

// The camera messages as the frame receives them, in order (an event filter
// sees each one before the frame's handler).
class FrameLog : public QObject {
public:
    struct Entry {
        std::uint32_t msg = 0;
        int camera = 0;
        int kind = 0;  // WM_CAMWIN_PAINTED: 0 analysis window, 1 multi window
        KamStatus status{0, 0, 0};
    };
    explicit FrameLog(QObject* frame) : frame_(frame) { frame->installEventFilter(this); }
    ~FrameLog() override { frame_->removeEventFilter(this); }
    // The replayed images (state 1 or 2), camera and number.
    std::vector<std::pair<int, int>> images() const {
        std::vector<std::pair<int, int>> out;
        for (const Entry& e : entries)
            if (e.msg == WM_KAM_IMAGE && (e.status.iState == 1 || e.status.iState == 2))
                out.emplace_back(e.camera, e.status.iImageNumber);
        return out;
    }
    std::vector<Entry> entries;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (auto* m = nyx::qt::MsgEvent::from(e)) {
            if (m->msg() != WM_KAM_IMAGE && m->msg() != WM_CAMWIN_PAINTED) return false;
            Entry entry;
            entry.msg = m->msg();
            entry.camera = static_cast<int>(m->lParam());
            entry.kind = static_cast<int>(m->wParam());
            if (entry.msg == WM_KAM_IMAGE) m->message().payloadAs(&entry.status);
            entries.push_back(entry);
        }
        return false;
    }

private:
    QObject* frame_;
};

std::uint16_t codeOfReplay(const nyx::sim::TranscriptEntry& e) {
    return e.request.size() >= 2 ? static_cast<std::uint16_t>(e.request[0] | (e.request[1] << 8)) : 0;
}

int triggersIn(const std::shared_ptr<nyx::sim::Camera>& cam) {
    int n = 0;
    for (const auto& e : cam->transcript())
        if (e.kind == nyx::sim::TranscriptEntry::Kind::Telegram && codeOfReplay(e) == FORCE_TRIGGER) ++n;
    return n;
}

class Replay : public SCmosFrame {
protected:
    void TearDown() override {
        if (frame && frame->replaying) run(ID_PLAY_RECORD);
        SCmosFrame::TearDown();
    }
    // The frame over one camera with n recorded images, its B/W window open
    // (the window's paint lets each replayed image follow the previous one).
    void oneCamera(int n) {
        ASSERT_NO_FATAL_FAILURE(scanCamera());
        nyx::os::setMainWindow(frame->FrameWindow());
        ASSERT_TRUE(frame->memDistribution->iState & 1);
        SetRegistryDword("NumImages", static_cast<DWORD>(n));
        ASSERT_EQ(recordOn(0, n), n);
        run(ID_VIEW_BW_WINDOW);
        ASSERT_TRUE(frame->bwWindowOpen[0][0]);
        ASSERT_EQ(frame->activeCamera, 0);
        frame->playStopAtEnd = 0;
        frame->replaySpeedBar = 0;
        SendReplaySpeed(5);  // as fast as the display allows
    }
    // Two cameras on USB 3.0, n images recorded by each.
    void twoCameras(int n) {
        ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(
            "[Camera.cam0]\nProfile=scmos_gs\n[Camera.cam1]\nProfile=scmos_gs\n[Interface.USB3]\nPort0=cam0\nPort1=cam1\n"));
        ASSERT_NO_FATAL_FAILURE(create());
        nyx::os::setMainWindow(frame->FrameWindow());
        recorder_test::DeleteBudgetValues();
        ASSERT_NO_FATAL_FAILURE(recorder_test::FakeMemory(recorder_test::kTotal, recorder_test::AvailFor(recorder_test::kGiB)));
        SetRegistryDword("NumImages", static_cast<DWORD>(n));  // the size of the cameras' PC recorders
        script().expectMessageBox(camscan::kLogPrompt, nyx::os::IDYES);
        nyx::qt::setClock(nullptr);
        ASSERT_EQ(frame->ScanCameras(0, 0), 0);
        nyx::qt::setClock(&clock_);
        pump();
        ASSERT_EQ(script().remaining(), 0);
        ASSERT_TRUE(frame->camPresent[0] && frame->camPresent[1]);
        for (int c = 0; c < 2; ++c) ASSERT_EQ(recordOn(c, n), n) << c;
    }
    bool run(int id) {
        const bool ran = frame->router().execute(id);
        pump();
        return ran;
    }
    int actImage(int c) {
        int act = -1;
        frame->camSlots[c]->GetRecorderState(nullptr, &act, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        return act;
    }
    int replayStep(int c) { return frame->camSlots[c]->SetDisplayRate(1, 0x7FFF); }  // 0x7FFF keeps the step
};

TEST_F(Replay, SpeedIndexesPlayFromTheShownImageOrTheStartAndTheEndOfARun) {
    ASSERT_NO_FATAL_FAILURE(oneCamera(10));

    // the speed bar's positions: the camera's replay step and the stored index
    for (const auto& [index, step] : std::vector<std::pair<int, int>>{{0, -1000}, {5, 0}, {14, 512}}) {
        SendReplaySpeed(index);
        EXPECT_EQ(replayStep(0), step) << index;
        EXPECT_EQ(GetRegistryDword("RecReplaySpeed"), index);
    }
    SendReplaySpeed(15);  // no position of the bar: nothing changes
    EXPECT_EQ(replayStep(0), 512);
    EXPECT_EQ(GetRegistryDword("RecReplaySpeed"), 14);
    SendReplaySpeed(5);

    // image 8 lies within 5 (RecReplaySpeed) of the end: the replay starts at the range's first
    // image; without wrap-around it shows each image once, each paint releasing the next,
    // and ends by itself
    EXPECT_EQ(replay::StartFlags(*frame), 0x8008u);
    frame->playStopAtEnd = 1;
    frame->shownRecImage[0] = 8;
    {
        FrameLog log(frame.get());
        // the state Play leaves, read before the event loop runs: the images and the paints that
        // end this short replay are events, and one pump may serve all ten of them
        ASSERT_TRUE(frame->router().execute(ID_PLAY_RECORD));
        EXPECT_TRUE(frame->replaying);
        EXPECT_TRUE(frame->continuousRun);
        EXPECT_TRUE(frame->camStarted[0]);
        EXPECT_EQ(frame->router().update(ID_PLAY_RECORD).check.value_or(0), 1);
        EXPECT_TRUE(frame->router().update(ID_FORWARD).isEnabled());  // navigation stays on
        ASSERT_TRUE(waitUntil([&] { return !frame->replaying; }, 20000));
        std::vector<std::pair<int, int>> expected;
        for (int i = 0; i < 10; ++i) expected.emplace_back(0, i);
        EXPECT_EQ(log.images(), expected);
        // between two images the window painted the first
        int pending = 0, most = 0;
        for (const auto& e : log.entries) {
            if (e.msg == WM_KAM_IMAGE && e.status.iState == 1) most = std::max(most, ++pending);
            if (e.msg == WM_CAMWIN_PAINTED) pending = 0;
        }
        EXPECT_EQ(most, 1);
    }
    EXPECT_FALSE(frame->continuousRun);
    EXPECT_FALSE(frame->camStarted[0]);

    // image 2 is far from the end: the replay starts there, wraps around, and Play stops it
    frame->playStopAtEnd = 0;
    frame->shownRecImage[0] = 2;
    {
        FrameLog log(frame.get());
        ASSERT_TRUE(run(ID_PLAY_RECORD));
        ASSERT_TRUE(waitUntil([&] { return log.images().size() >= 12; }, 20000));
        ASSERT_TRUE(run(ID_PLAY_RECORD));
        EXPECT_FALSE(frame->replaying);
        EXPECT_FALSE(frame->continuousRun);
        EXPECT_FALSE(frame->camStarted[0]);
        const auto images = log.images();
        EXPECT_EQ(images[0], std::make_pair(0, 2));
        EXPECT_EQ(images[8], std::make_pair(0, 0));  // 2..9, then 0
        const std::size_t seen = log.images().size();
        waitUntil([] { return false; }, 300);
        EXPECT_EQ(log.images().size(), seen);  // the stopped camera sends nothing more
    }
}

TEST_F(Replay, SpeedBarBelowTheRecorderBarWhileReplaying) {
    ASSERT_NO_FATAL_FAILURE(oneCamera(6));
    SetRegistryDword("RecReplaySpeed", 3);
    SendReplaySpeed(3);
    frame->replaySpeedBar = 1;
    frame->shownRecImage[0] = 0;
    ASSERT_TRUE(run(ID_PLAY_RECORD));
    CRecPlaySpeed* bar = frame->replaySpeedBarWindow();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    const QRect r(frame->recorderBar->mapToGlobal(QPoint(0, 0)), frame->recorderBar->size());
    const replay::Point p =
        replay::SpeedBarPosition(r.left(), r.top(), r.height(), QGuiApplication::primaryScreen()->geometry().height());
    // the computed place, moved down off the B/W window's title bar (caption
    // and close box) when it would cover it, and inside the work area
    const QRect shown(bar->pos(), bar->size());
    EXPECT_EQ(shown.left(), p.x);
    EXPECT_GE(shown.top(), p.y);
    QMdiSubWindow* sub = frame->mdiArea()->subWindowList().value(0);
    ASSERT_NE(sub, nullptr);
    const QRect title(sub->mapToGlobal(QPoint(0, 0)), QSize(sub->width(), sub->widget()->mapTo(sub, QPoint(0, 0)).y()));
    ASSERT_GT(title.height(), 0);
    EXPECT_FALSE(shown.intersects(title)) << "title " << title.top() << ".." << title.bottom() << ", bar at " << shown.top();
    EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(shown));
    auto* slider = bar->itemAs<nyx::qt::Trackbar>(2033);
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->pos(), 3);
    // the wheel on the slider changes the replay's speed
    QWheelEvent wheel(QPointF(5, 5), slider->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(slider, &wheel);
    pump();
    EXPECT_EQ(GetRegistryDword("RecReplaySpeed"), slider->pos());
    EXPECT_EQ(replayStep(0), velmora_replay::ReplaySpeedTable[static_cast<std::size_t>(slider->pos())]);
    waitUntil([] { return false; }, 300);
    // kept beside the build for a look (artifacts/replay-*.png)
    const std::string dir = nyx::test::binDir() + "/../artifacts";
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(grab(bar).save(QString::fromStdString(dir + "/replay-speed-bar.png")));
    QImage shot = grab(frame.get());
    {
        QPainter painter(&shot);  // the speed bar where it stands over the frame
        painter.drawImage(bar->pos() - frame->mapToGlobal(QPoint(0, 0)), grab(bar));
    }
    EXPECT_TRUE(shot.save(QString::fromStdString(dir + "/replay-frame.png")));
    ASSERT_TRUE(run(ID_PLAY_RECORD));
    EXPECT_EQ(frame->replaySpeedBarWindow(), nullptr);
}

TEST_F(Replay, NavigationKeysNumberFieldAndBrowserClick) {
    ASSERT_NO_FATAL_FAILURE(oneCamera(30));
    // 30 images held: the fast jumps move by 10 and land on 9, 19, 29
    const struct {
        int from, command, key, to;
    } rows[] = {
        {5, ID_FAST_FORWARD, nyx::qt::VK_NEXT, 19},  {19, ID_FAST_FORWARD, nyx::qt::VK_NEXT, 29},
        {25, ID_FAST_REWIND, nyx::qt::VK_PRIOR, 19}, {3, ID_FAST_REWIND, nyx::qt::VK_PRIOR, 0},
        {0, ID_REWIND, nyx::qt::VK_LEFT, 0},         {7, ID_REWIND, nyx::qt::VK_LEFT, 6},
        {7, ID_FORWARD, nyx::qt::VK_RIGHT, 8},       {29, ID_FORWARD, nyx::qt::VK_RIGHT, 29},
        {7, ID_FIRST_IMAGE, nyx::qt::VK_HOME, 0},    {7, ID_LAST_IMAGE, nyx::qt::VK_END, 29},
    };
    for (const auto& r : rows) {
        for (bool byKey : {false, true}) {
            SCOPED_TRACE(testing::Message() << r.command << (byKey ? " key" : " command") << " from " << r.from);
            frame->shownRecImage[0] = r.from;
            if (byKey) EXPECT_EQ(frame->HandleKey(r.key), 0);
            else EXPECT_TRUE(frame->router().execute(r.command));
            pump();
            EXPECT_EQ(actImage(0), r.to);
            EXPECT_EQ(frame->shownRecImage[0], r.to);  // as the camera's image message reports it
            EXPECT_EQ(frame->recorderBar->pictureNumberEdit->text(), QString::number(r.to + 1));
        }
    }
    // a recording moves no image: the commands are off and the keys go through them
    frame->recording = 1;
    frame->shownRecImage[0] = 7;
    EXPECT_FALSE(frame->router().update(ID_FORWARD).isEnabled());
    EXPECT_EQ(frame->HandleKey(nyx::qt::VK_RIGHT), 0);
    pump();
    EXPECT_EQ(actImage(0), 29);
    // ... nor does the browser's image message
    nyx::qt::send(frame->FrameWindow(), WM_SHOW_REC_IMAGE, 0, 4, {}, nullptr);
    pump();
    EXPECT_EQ(actImage(0), 29);
    frame->recording = 0;
    nyx::qt::send(frame->FrameWindow(), WM_SHOW_REC_IMAGE, 0, 4, {}, nullptr);
    pump();
    EXPECT_EQ(actImage(0), 4);
    EXPECT_EQ(frame->shownRecImage[0], 4);

    // a drag of the number field: its burst is applied once, with the newest number
    const HWND self = frame->FrameWindow();
    for (const auto& [final, number] : std::vector<std::pair<int, int>>{{0, 12}, {0, 15}, {0, 21}, {1, 17}})
        nyx::os::postMessage(self, velmora_controls::WM_EDITXP_VALUE, static_cast<WPARAM>(final), number);
    pump();
    EXPECT_EQ(actImage(0), 16);
    EXPECT_EQ(frame->shownRecImage[0], 16);
    EXPECT_EQ(frame->recorderBar->pictureNumberEdit->text(), QStringLiteral("17"));
    // intermediate values move only the active camera: none is active here
    frame->activeCamera = -1;
    nyx::os::postMessage(self, velmora_controls::WM_EDITXP_VALUE, 0, 3);
    pump();
    EXPECT_EQ(actImage(0), 16);
    EXPECT_EQ(frame->shownRecImage[0], 2);
    frame->activeCamera = 0;

    // a click on the browser's fourth thumbnail (step 1) makes image 3 current
    frame->browserSkip = 1;
    frame->UpdateImageBrowser(0, 0);
    pump();
    ASSERT_NE(frame->browserRecWindow, nullptr);
    CCamWinRec* browser = frame->browserRecWindow;
    browser->SetZoom(1.0);
    pump();
    QTest::mouseClick(browser, Qt::LeftButton, {}, QPoint(3 * 126 + 40, 40));
    pump();
    EXPECT_EQ(actImage(0), 3);
    frame->UpdateImageBrowser(0, 0);
    pump();
}

TEST_F(Replay, PlayDuringASingleTriggerRecordingTriggersEachCamera) {
    ASSERT_NO_FATAL_FAILURE(twoCameras(2));
    // both cameras record, waiting for software triggers, as the recorder control leaves them
    for (int c = 0; c < 2; ++c) {
        auto cam = std::make_unique<NYX_Camera>();
        cam->wSize = sizeof(NYX_Camera);
        ASSERT_EQ(frame->camSlots[c]->GetCameraStruct(cam.get()), 0);
        cam->strTiming.wTriggerMode = 1;  // software trigger
        ASSERT_EQ(frame->camSlots[c]->SetCameraStruct(cam.get()), 0);
        ASSERT_EQ(frame->camSlots[c]->PreStartCam(0x10 | 0x8000, 0, 0, 9), 0);
        ASSERT_EQ(frame->camSlots[c]->StartCam(), 0);
        frame->camStarted[c] = 1;
        nyx::sim::Simulation::instance().camera(c == 0 ? "cam0" : "cam1")->clearTranscript();
    }
    frame->recording = 1;
    frame->continuousRun = 1;
    frame->singleTriggerMode = 1;
    ASSERT_TRUE(run(ID_PLAY_RECORD));
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(triggersIn(nyx::sim::Simulation::instance().camera(c == 0 ? "cam0" : "cam1")), 1) << c;
        EXPECT_TRUE(frame->camAcquiring[c]);
    }
    EXPECT_TRUE(frame->directDisplay);
    EXPECT_FALSE(frame->replaying);
    EXPECT_TRUE(frame->recording);
    EXPECT_EQ(frame->replaySpeedBarWindow(), nullptr);
    for (int c = 0; c < 2; ++c) {
        frame->camSlots[c]->StopCam(nullptr);
        // free running again: the cameras' stored settings serve the tests after this one
        auto cam = std::make_unique<NYX_Camera>();
        cam->wSize = sizeof(NYX_Camera);
        ASSERT_EQ(frame->camSlots[c]->GetCameraStruct(cam.get()), 0);
        cam->strTiming.wTriggerMode = 0;
        ASSERT_EQ(frame->camSlots[c]->SetCameraStruct(cam.get()), 0);
    }
    frame->recording = 0;
    frame->continuousRun = 0;
    frame->singleTriggerMode = 0;
    frame->directDisplay = 0;
    pump();
}

TEST_F(Replay, TwoCamerasTakeTurnsInTheMultiWindow) {
    ASSERT_NO_FATAL_FAILURE(twoCameras(4));
    frame->playStopAtEnd = 0;
    // multiWinOrder 1: the time-stamp order of the window's check (VQ4 cameras count
    // every image as number 0, so the lower camera's range comes first); 0: round robin
    for (int mode : {1, 0}) {
        SCOPED_TRACE(mode);
        frame->multiWinOrder = mode;
        ASSERT_TRUE(run(ID_VIEW_MULTI_WINDOW));
        ASSERT_TRUE(frame->multiWindowOpen);
        nyx::qt::Balloon::closeAll();
        ASSERT_EQ(frame->multiOrderLength, 6);  // 3 steps of each camera's range 0..3
        std::vector<int> order(frame->multiOrder, frame->multiOrder + frame->multiOrderLength);
        if (mode == 0) order = {0, 1};
        else EXPECT_EQ(order, (std::vector<int>{0, 0, 0, 1, 1, 1}));

        FrameLog log(frame.get());
        ASSERT_TRUE(run(ID_PLAY_RECORD));
        EXPECT_TRUE(frame->replaying);
        EXPECT_EQ(frame->replayCameraCount, 2);
        ASSERT_TRUE(waitUntil([&] { return log.images().size() >= 12; }, 20000));
        ASSERT_TRUE(run(ID_PLAY_RECORD));
        EXPECT_FALSE(frame->replaying);
        EXPECT_FALSE(frame->camStarted[0] || frame->camStarted[1]);

        // the cameras follow the order, each through its own images, and every image
        // waits for the multi window's paint of the one before
        const auto images = log.images();
        int next[2] = {0, 0};
        for (std::size_t k = 0; k < 12; ++k) {
            const int c = order[k % order.size()];
            EXPECT_EQ(images[k], std::make_pair(c, next[c])) << k;
            next[c] = (next[c] + 1) % 4;
        }
        int last = -1;
        std::size_t checked = 0;
        for (const auto& e : log.entries) {
            if (e.msg == WM_KAM_IMAGE && e.status.iState == 1) {
                EXPECT_EQ(last, -1) << "an image came before the previous one was painted";
                last = e.camera;
            } else if (e.msg == WM_CAMWIN_PAINTED && e.kind == 1 && last >= 0) {
                EXPECT_EQ(e.camera, last);
                last = -1;
                if (++checked >= 11) break;
            }
        }
        EXPECT_GE(checked, 11u);
        run(ID_VIEW_MULTI_WINDOW);
        EXPECT_FALSE(frame->multiWindowOpen);
    }
}

}  // namespace
