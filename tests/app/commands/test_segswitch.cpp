// Automatic switching of camera-memory segments over the real chain (frame ->
// slot -> VQ4 class -> SDK -> interface library -> a simulated CCD camera
// with camera memory): the option goes off, with a balloon, where a segment
// is empty; with every segment sized, Stop Recorder moves the recording on to
// the next segment until the stop segment is reached.
#include "../frame/recorder_cameras_fixture.h"

#include "nyx_telegram.h"
#include "qt/dialog.h"
#include "qt/idle.h"
#include "sim/camera.h"

#include <QTest>

#include <vector>

namespace {

constexpr const char* kOneCcd = "[Camera.cam0]\nProfile=ccd\n[Board.0]\nType=me4\nPort0=cam0\n";
constexpr int IDC_AUTO = 2101, IDC_STOP2 = 2127;

// A click where a user clicks a check box or radio button (its box).
void clickBox(QWidget* dialog, int id) {
    QWidget* w = static_cast<nyx::qt::Dialog*>(dialog)->item(id);
    ASSERT_NE(w, nullptr) << id;
    ASSERT_TRUE(w->isEnabled()) << id;
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(6, w->height() / 2));
}

// The telegrams `code` the camera got, in order: their process-wide order and first parameter word.
struct Sent {
    std::uint64_t order;
    int value;
};
std::vector<Sent> sent(const std::shared_ptr<nyx::sim::Camera>& cam, std::uint16_t code) {
    std::vector<Sent> out;
    for (const auto& e : cam->transcript()) {
        if (e.kind != nyx::sim::TranscriptEntry::Kind::Telegram || e.request.size() < 6) continue;
        if ((e.request[0] | (e.request[1] << 8)) == code) out.push_back({e.processOrder, e.request[4] | (e.request[5] << 8)});
    }
    return out;
}

}  // namespace

class SegmentSwitching : public RecorderCameras {
protected:
    void scanOne() {
        ASSERT_NO_FATAL_FAILURE(scan(kOneCcd, 1));
        rearmWatchdog();
        ASSERT_TRUE(frame->RecorderAllocated());
        frame->recAverage = 0;
        frame->recDamping = 0;
        frame->ramSequencerStart = 1;
        frame->ramSequencerStop = 3;
    }
};

TEST_F(SegmentSwitching, AnEmptySecondSegmentSwitchesTheOptionOffWithABalloon) {
    ASSERT_NO_FATAL_FAILURE(scanOne());
    ASSERT_NO_FATAL_FAILURE(segments(0, 1000, 0, 1000));

    // the user switches it on: the cameras cannot hold it, a balloon says why
    frame->ramSequencer = 0;
    script().expectDialog("Setup RecBANK Segment Switching", nyx::os::IDOK, [](QWidget* d) { clickBox(d, IDC_AUTO); });
    ASSERT_TRUE(run(ID_AUTO_SEGMENT_SWITCHING));
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_EQ(frame->ramSequencer, 0);
    auto live = nyx::qt::Balloon::live();
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live.front()->title(), QStringLiteral("Segment Switching Disabled!"));
    EXPECT_EQ(live.front()->text(), QStringLiteral("Please set RecBANK > 0 to segments in start...stop \r\n"
                                                   "range using Camera Control Dialog!"));
    EXPECT_EQ(live.front()->icon(), nyx::qt::BalloonIcon::Information);
    clock_.advance(4999);
    pump();
    EXPECT_EQ(nyx::qt::Balloon::live().size(), 1u);
    clock_.advance(1);
    pump();
    EXPECT_TRUE(nyx::qt::Balloon::live().empty());

    // switched on elsewhere (the stored options): the menu's rule switches it off
    frame->ramSequencer = 1;
    const nyx::qt::CmdUI ui = frame->router().update(ID_AUTO_SEGMENT_SWITCHING);
    EXPECT_TRUE(ui.isEnabled());
    EXPECT_EQ(ui.check.value_or(-1), 0);
    EXPECT_EQ(frame->ramSequencer, 0);
    // averaging rules it out altogether
    frame->recAverage = 1;
    EXPECT_FALSE(frame->router().update(ID_AUTO_SEGMENT_SWITCHING).isEnabled());
}

TEST_F(SegmentSwitching, StopRecorderGoesOnInTheNextSegmentUntilTheStopSegment) {
    camscan::setRegistry("RecOneShoot", 1);  // a segment's recording wraps around
    ASSERT_NO_FATAL_FAILURE(scanOne());
    // room for about 100 pictures in each: no segment fills before the stops
    ASSERT_NO_FATAL_FAILURE(segments(0, 707 * 100, 707 * 100, 707 * 100));
    const auto cam = simCamera();

    // on, from segment 1 to segment 2: the segments hold it, no balloon
    frame->ramSequencer = 0;
    script().expectDialog("Setup RecBANK Segment Switching", nyx::os::IDOK, [](QWidget* d) {
        clickBox(d, IDC_AUTO);
        clickBox(d, IDC_STOP2);
    });
    ASSERT_TRUE(run(ID_AUTO_SEGMENT_SWITCHING));
    EXPECT_EQ(script().remaining(), 0);
    ASSERT_EQ(frame->ramSequencer, 1);
    EXPECT_EQ(frame->ramSequencerStart, 1);
    EXPECT_EQ(frame->ramSequencerStop, 2);
    EXPECT_TRUE(nyx::qt::Balloon::live().empty());
    EXPECT_EQ(frame->router().update(ID_AUTO_SEGMENT_SWITCHING).check.value_or(-1), 1);

    ASSERT_TRUE(run(ID_ACQUIRE_SEQUENCE));
    ASSERT_TRUE(frame->recording);
    const std::vector<Sent> before = sent(cam, SET_ACTIVE_RAM_SEGMENT);
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(before.back().value, 1);  // the recording runs in the start segment
    // the menu's rule greys the item during the run and leaves the switching on
    EXPECT_FALSE(frame->router().update(ID_AUTO_SEGMENT_SWITCHING).isEnabled());
    EXPECT_EQ(frame->ramSequencer, 1);

    // the first stop moves the recording on to segment 2
    ASSERT_TRUE(run(ID_STOP_RECORDER));
    EXPECT_TRUE(frame->recording);
    EXPECT_EQ(frame->segmentSwitchState, 1);
    const std::vector<Sent> set = sent(cam, SET_ACTIVE_RAM_SEGMENT);
    ASSERT_EQ(set.size(), before.size() + 1);
    EXPECT_EQ(set.back().value, 2);
    const std::vector<Sent> recordingOn = sent(cam, SET_RECORDING_STATE);
    ASSERT_FALSE(recordingOn.empty());
    EXPECT_GT(recordingOn.back().order, set.back().order);  // and records on there
    EXPECT_EQ(recordingOn.back().value, 1);
    // the second reaches the stop segment and ends the recording
    ASSERT_TRUE(run(ID_STOP_RECORDER));
    EXPECT_FALSE(frame->recording);
    EXPECT_EQ(frame->segmentSwitchState, -1);
    EXPECT_EQ(sent(cam, SET_ACTIVE_RAM_SEGMENT).size(), set.size());  // no further segment
}
