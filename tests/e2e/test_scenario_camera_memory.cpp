// The camera's own memory in a person's session: recordings into two of the
// simulated CCD camera's segments through Acquire Sequence, each segment's
// images read back through the camera-memory recorder exactly as the camera
// stored them (the other segment untouched), and a replay from the camera.
#include "e2e_sandbox.h"

#include "camera/memdistribution.h"
#include "sim/camera_memory.h"


namespace {

constexpr const char* kCcdScenarioCameraMemory = "[Camera.cam0]\nProfile=ccd\n[Board.0]\nType=me4\nPort0=cam0\n";
constexpr int kWidthScenarioCameraMemory = 128, kHeightScenarioCameraMemory = 64;
// The camera settings dialog, its memory page: the share of segments 1 and 2, the active segment's buttons.
constexpr int kDialogScenarioCameraMemory = 145, kAcceptScenarioCameraMemory = 1006, kMemoryScenarioCameraMemory = 149, kShare1 = 1075, kShare2 = 1076, kActiveFirst = 1088;

class CameraMemory : public e2e::Scenario {
protected:
    void SetUp() override {
        Scenario::SetUp();
        camscan::setRegistry("PreserveLastRecord", 0);
    }
    void TearDown() override {
        endRuns();
        Scenario::TearDown();
    }
    // Small images, as the camera settings dialog sets them up.
    void smallImages() {
        ASSERT_NO_FATAL_FAILURE(smallRoi(0));
        ASSERT_EQ(frame->camSlots[0]->GetWidth(), kWidthScenarioCameraMemory);
    }
    NYX_Storage storage() {
        auto cam = std::make_unique<NYX_Camera>();
        cam->wSize = sizeof(NYX_Camera);
        EXPECT_EQ(frame->camSlots[0]->GetCameraStruct(cam.get()), 0);
        return cam->strStorage;
    }
    // The active segment chosen on the dialog's memory page, then Accept.
    void activate(int segment) {
        ASSERT_NO_FATAL_FAILURE(click(kMemoryScenarioCameraMemory, kActiveFirst + segment - 1));
        ASSERT_NO_FATAL_FAILURE(click(kDialogScenarioCameraMemory, kAcceptScenarioCameraMemory));
        pump();
        ASSERT_EQ(storage().wActSeg, segment);
    }
    // Acquire Sequence until the segment holds at least n images, then again to stop.
    void record(int segment, std::size_t n) {
        ASSERT_TRUE(run(ID_ACQUIRE_SEQUENCE));
        ASSERT_TRUE(frame->recording);
        const auto cam = simCamera();
        ASSERT_TRUE(waitUntil([&] { return nyx::sim::storedImageNumbers(*cam, static_cast<std::uint16_t>(segment)).size() >= n; }, 20000));
        ASSERT_TRUE(run(ID_ACQUIRE_SEQUENCE));
        ASSERT_TRUE(waitUntil([&] { return !frame->recording; }, 60000));
    }
    // The camera's number of recorder image i as its pixels show it (the test pattern's frame), -1 if none.
    int frameOf(int i) {
        CKamSlot* slot = frame->camSlots[0];
        if (slot->GetRecorderImage(i, kWidthScenarioCameraMemory * kHeightScenarioCameraMemory * 2, 0) != 0) return -2;
        return nyx::test::slotchain::FindPatternFrame(*slot).frame;
    }
};

}  // namespace

TEST_F(CameraMemory, SegmentsRecordedReadBackAndReplayed) {
    nyx::qt::setClock(nullptr);  // the camera records in real time
    ASSERT_NO_FATAL_FAILURE(scan(kCcdScenarioCameraMemory, 1));
    const auto cam = simCamera();
    MemDistribution& mem = *frame->memDistribution;

    ASSERT_NO_FATAL_FAILURE(smallImages());

    // the camera's memory divided on the dialog's memory page: half for segment 1, half for 2
    ASSERT_TRUE(run(ID_CAMERA_CONTROL));
    ASSERT_NE(cameraDialog(), nullptr);
    ASSERT_NE(page(kMemoryScenarioCameraMemory), nullptr);
    ASSERT_NO_FATAL_FAILURE(type(kMemoryScenarioCameraMemory, kShare1, QStringLiteral("50")));
    ASSERT_NO_FATAL_FAILURE(type(kMemoryScenarioCameraMemory, kShare2, QStringLiteral("50")));
    nyx::qt::Balloon::closeAll();
    script().expectMessageBox("RecBank changed!", nyx::os::IDYES);
    ASSERT_NO_FATAL_FAILURE(click(kDialogScenarioCameraMemory, kAcceptScenarioCameraMemory));
    pump();
    EXPECT_EQ(script().remaining(), 0);
    const NYX_Storage divided = storage();
    EXPECT_GT(divided.dwRamSegSize[0], 0u);
    EXPECT_GT(divided.dwRamSegSize[1], 0u);
    ASSERT_NO_FATAL_FAILURE(activate(1));
    ASSERT_NO_FATAL_FAILURE(record(1, 12));
    const std::vector<std::uint32_t> first = nyx::sim::storedImageNumbers(*cam, 1);
    EXPECT_EQ(mem.iCamRange[0], static_cast<int>(first.size()));

    ASSERT_NO_FATAL_FAILURE(activate(2));
    ASSERT_NO_FATAL_FAILURE(record(2, 5));
    const std::vector<std::uint32_t> second = nyx::sim::storedImageNumbers(*cam, 2);
    EXPECT_EQ(mem.iCamRange[0], static_cast<int>(second.size()));
    EXPECT_EQ(nyx::sim::storedImageNumbers(*cam, 1), first);  // the first segment kept its images

    // each segment read back through the camera-memory recorder: every image as the camera stored it
    for (int segment : {2, 1}) {
        SCOPED_TRACE(segment);
        if (segment == 1) {
            ASSERT_NO_FATAL_FAILURE(activate(1));
        }
        frame->UpdateStatusBar(true);
        const std::vector<std::uint32_t>& stored = segment == 1 ? first : second;
        ASSERT_EQ(mem.iCamRange[0], static_cast<int>(stored.size()));
        EXPECT_EQ(mem.iCamOwnRecorder[0] & 1, 0);  // no ring in PC memory
        std::vector<std::uint32_t> read;
        for (std::size_t i = 0; i < stored.size(); ++i) read.push_back(static_cast<std::uint32_t>(frameOf(static_cast<int>(i))));
        EXPECT_EQ(read, stored);
    }

    frame->camSlots[0]->CloseDialog();
    pump();

    // replayed from the camera into its window: every image of the segment, in order, once
    ASSERT_TRUE(run(ID_VIEW_BW_WINDOW));
    ASSERT_TRUE(frame->bwWindowOpen[0][0]);
    mem.iCamFirst[0] = 0;
    mem.iCamLast[0] = static_cast<int>(first.size()) - 1;
    frame->playStopAtEnd = 1;
    frame->replaySpeedBar = 0;
    frame->shownRecImage[0] = 0;
    e2e::ReplayLog log(frame.get());
    ASSERT_TRUE(run(ID_PLAY_RECORD));
    EXPECT_TRUE(waitUntil([&] { return !frame->replaying; }, 20000));
    std::vector<std::pair<int, int>> want;
    for (int i = 0; i < static_cast<int>(first.size()); ++i) want.emplace_back(0, i);
    EXPECT_EQ(log.images, want);
}
