// Record with 'Flowfile' through the frame: the open dialog per camera, the
// refusals and their second chances, the switch-off, the update rule that
// clears the flag with the command, and a recording whose images take their
// timing line by line from the file.
#include "../frame/frame_scan_fixture.h"

#include "camera/memdistribution.h"
#include "nyx_telegram.h"
#include "qt/dialog.h"
#include "sim/camera.h"

#include <filesystem>
#include <fstream>
#include <ostream>

namespace {

std::uint16_t u16(const std::vector<std::uint8_t>& r, std::size_t o) {
    return static_cast<std::uint16_t>(r[o] | (r[o + 1] << 8));
}
std::uint32_t u32(const std::vector<std::uint8_t>& r, std::size_t o) {
    return u16(r, o) | (std::uint32_t(u16(r, o + 2)) << 16);
}

// The timing in force in the camera when it was triggered: time bases (0 ns,
// 1 us, 2 ms) and the numbers in them, as the camera was sent them.
struct Shot {
    int delayBase = -1, exposureBase = -1;
    std::uint32_t delay = 0, exposure = 0;
    bool operator==(const Shot&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Shot& s) {
    return o << "{" << s.delayBase << "," << s.exposureBase << "," << s.delay << "," << s.exposure << "}";
}

// The run as the camera saw it: for each image it sent, the timing of the
// trigger that took it and how many software triggers came since the image
// before; and whether the recording was switched off after the last image.
struct CameraRun {
    std::vector<Shot> images;
    std::vector<int> triggersPerImage;
    int triggersAfterLast = 0;
    bool stoppedAfterLast = false;
};
CameraRun runOf(const std::shared_ptr<nyx::sim::Camera>& cam) {
    CameraRun run;
    Shot now, triggered;
    int triggers = 0;
    for (const auto& e : cam->transcript()) {
        if (e.kind == nyx::sim::TranscriptEntry::Kind::Image) {
            run.images.push_back(triggered);
            run.triggersPerImage.push_back(triggers);
            triggers = 0;
            run.stoppedAfterLast = false;
            continue;
        }
        if (e.request.size() < 4) continue;
        switch (u16(e.request, 0)) {
        case SET_TIMEBASE:
            now.delayBase = u16(e.request, 4), now.exposureBase = u16(e.request, 6);
            break;
        case SET_DELAY_EXPOSURE_TIME:
            now.delay = u32(e.request, 4), now.exposure = u32(e.request, 8);
            break;
        case FORCE_TRIGGER:
            triggered = now;
            ++triggers;
            break;
        case SET_RECORDING_STATE:
            if (u16(e.request, 4) == 0 && !run.images.empty()) run.stoppedAfterLast = true;
            break;
        }
    }
    run.triggersAfterLast = triggers;
    return run;
}

class FlowRecord : public FrameWindows {
protected:
    void TearDown() override {
        // a recording's stop marks the last record unsaved; the close would ask
        if (frame) frame->recordUnsaved = 0;
        FrameWindows::TearDown();
    }
    void SetUp() override {
        FrameWindows::SetUp();
        // a recording's stop marks the last record unsaved; no test here answers the question it raises
        camscan::setRegistry("PreserveLastRecord", 0);
        dir = nyx::test::makeTempDir("flow") + "/";
    }
    void oneCamera() {
        ASSERT_NO_FATAL_FAILURE(scan(nullptr, 1));
        ASSERT_TRUE(waitUntil([this] { return frame->memDistribution && frame->memDistribution->iState != 0; }, 20000));
    }
    std::string write(const std::string& name, const std::string& text) {
        std::ofstream(dir + name, std::ios::binary) << text;
        return dir + name;
    }
    std::string dir;
};

}  // namespace

TEST_F(FlowRecord, OneCameraChoosesLoadsAndSwitchesOff) {
    ASSERT_NO_FATAL_FAILURE(oneCamera());
    EXPECT_TRUE(frame->router().update(ID_FILE_FLOWFILE).isEnabled());  // one VQ4 camera may use it
    const std::string good = write("steps.txt", "NYX - Flow File\r\n5,10\r\n\r\n5,20\r\n");
    const std::string dat = write("steps.dat", "NYX - Flow File\r\n5,10\r\n");
    const std::string longLine = write("long.txt", "NYX - Flow File\r\n5," + std::string(199, '1') + "\r\n");

    // a .dat file and a line of 201 characters: the same camera is asked again
    script().expectFile({dat}, "Load Flowfile");
    script().expectMessageBox("File Type not supported!", nyx::os::IDOK);
    script().expectFile({longLine}, "Load Flowfile");
    script().expectMessageBox("Error loading flowfile!", nyx::os::IDOK);
    script().expectFile({good}, "Load Flowfile");
    ASSERT_TRUE(run(ID_FILE_FLOWFILE));
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_TRUE(frame->flowFileRecording);
    EXPECT_EQ(frame->router().update(ID_FILE_FLOWFILE).check.value_or(0), 1);
    // the messages as they stand; one slot: the title without a camera number
    const std::vector<std::string> all = script().answered();
    ASSERT_GE(all.size(), 5u);
    const std::vector<std::string> asked(all.end() - 5, all.end());
    EXPECT_EQ(asked[1], "message box 'Velmora': 'File Type not supported!'");
    EXPECT_EQ(asked[3], "message box 'Velmora': 'Error loading flowfile!\nTry another file.'");
    for (const std::string& a : asked) EXPECT_EQ(a.find("for Cam"), std::string::npos) << a;
    char folder[200] = {};
    unsigned size = sizeof folder;
    ASSERT_EQ(ReadRegistryValue("Velmora", "LoadFlow0", folder, &size, nyx::os::HKEY_CURRENT_USER), 0);
    EXPECT_EQ(std::string(folder), dir);

    // chosen again while checked: off, no dialog
    ASSERT_TRUE(run(ID_FILE_FLOWFILE));
    EXPECT_FALSE(frame->flowFileRecording);

    // Cancel chooses nothing: the flag stays off
    script().expectFile({}, "Load Flowfile");
    ASSERT_TRUE(run(ID_FILE_FLOWFILE));
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_FALSE(frame->flowFileRecording);

    // the update rule switches it off with the command
    script().expectFile({good}, "Load Flowfile");
    ASSERT_TRUE(run(ID_FILE_FLOWFILE));
    ASSERT_TRUE(frame->flowFileRecording);
    frame->previewRunning = 1;
    EXPECT_FALSE(frame->router().update(ID_FILE_FLOWFILE).isEnabled());
    EXPECT_FALSE(frame->flowFileRecording);
    frame->previewRunning = 0;
}

// A direct recording with the flow file: image 1 with the first line, image
// 2 with the second, one software trigger each, and the run ends there.
TEST_F(FlowRecord, EachImageTakesItsLine) {
    ASSERT_NO_FATAL_FAILURE(oneCamera());
    const std::string steps = write("steps.txt", "title NYX - Flow File\r\nno digits here\r\n5,10\r\n\r\n5,20\r\n");
    script().expectFile({steps}, "Load Flowfile");
    ASSERT_TRUE(run(ID_FILE_FLOWFILE));
    ASSERT_TRUE(frame->flowFileRecording);

    const auto cam = simCamera();
    // The simulated camera runs free at its frame rate whatever its trigger
    // mode: its clock is slowed so that the program's telegrams for the next
    // line reach it well before its next frame, also on a loaded machine.
    cam->setTimeScale(0.2);
    cam->clearTranscript();
    camscan::setRegistry("ImageDirectInd", 1);
    script().expectFile({dir + "flow.b16"}, "Direct Record To File", [](QWidget* w) {
        for (auto* p : w->findChildren<nyx::qt::Dialog*>())
            if (p->templateId() == 511) p->setItemText(2045, QStringLiteral("50"));
    });
    script().expectMessageBox("images saved.", nyx::os::IDOK);
    ASSERT_TRUE(run(ID_FILE_DIRECT_RECORD));
    ASSERT_TRUE(waitUntil([this] { return script().remaining() == 0; }, 30000)) << "the run did not end";
    pump();
    if (frame->directRecording) {
        ASSERT_TRUE(run(ID_FILE_DIRECT_RECORD));  // the recorder's stop, where it is missing
    }
    EXPECT_EQ(script().answered().back(), "message box 'Velmora': ''Direct Record To File':\n2 images saved.'");

    // the transcript: each image taken with its line (5 ms in us, 10 ms in us, 20 ms above 10 ms in ms),
    // one software trigger each, and the recording switched off after image 2 without a third trigger
    const CameraRun first = runOf(cam);
    EXPECT_EQ(first.images, (std::vector<Shot>{{1, 1, 5000, 10000}, {1, 2, 5000, 20}}));
    EXPECT_EQ(first.triggersPerImage, (std::vector<int>{1, 1}));
    EXPECT_EQ(first.triggersAfterLast, 0);
    EXPECT_TRUE(first.stoppedAfterLast);
    EXPECT_EQ(std::count_if(std::filesystem::directory_iterator(dir), {},
                            [](const auto& f) { return f.path().extension() == ".b16"; }),
              2);

    // the file edited: the next start reads it again and begins at its first line
    write("steps.txt", "NYX - Flow File\r\n7,30\r\n");
    cam->clearTranscript();
    script().expectFile({dir + "again.b16"}, "Direct Record To File");
    script().expectMessageBox("images saved.", nyx::os::IDOK);
    ASSERT_TRUE(run(ID_FILE_DIRECT_RECORD));
    ASSERT_TRUE(waitUntil([this] { return script().remaining() == 0; }, 30000)) << "the run did not end";
    pump();
    if (frame->directRecording) {
        ASSERT_TRUE(run(ID_FILE_DIRECT_RECORD));
    }
    EXPECT_EQ(script().answered().back(), "message box 'Velmora': ''Direct Record To File':\n1 images saved.'");
    const CameraRun second = runOf(cam);
    EXPECT_EQ(second.images, (std::vector<Shot>{{1, 2, 7000, 30}}));
    EXPECT_EQ(second.triggersPerImage, (std::vector<int>{1}));
    EXPECT_EQ(second.triggersAfterLast, 0);
    EXPECT_TRUE(second.stoppedAfterLast);
}

TEST_F(FlowRecord, ThreeBoardsCancelAtTheSecond) {
    // a small recorder block: the machine's memory is shared with the tests beside this one
    ASSERT_NO_FATAL_FAILURE(recorder_test::FakeMemory(1ull << 30, 400ull << 20));
    camscan::setRegistry("MemGetProz", 10);
    ASSERT_NO_FATAL_FAILURE(scan("[Lorvanta.0]\nModel=2\nWidth=640\nHeight=480\n[Lorvanta.1]\nModel=2\nWidth=640\n"
                                 "Height=480\n[Lorvanta.2]\nModel=2\nWidth=640\nHeight=480\n",
                                 0));
    ASSERT_TRUE(waitUntil([this] { return frame->memDistribution && frame->memDistribution->iState != 0; }, 20000));
    EXPECT_TRUE(frame->router().update(ID_FILE_FLOWFILE).isEnabled());
    const std::string good = write("board.txt", "NYX - Flow File\r\n5,20\r\n");
    script().expectFile({good}, "Load Flowfile for Cam 1");
    script().expectFile({}, "Load Flowfile for Cam 2");
    ASSERT_TRUE(run(ID_FILE_FLOWFILE));
    EXPECT_EQ(script().remaining(), 0);  // the third camera is not asked
    EXPECT_FALSE(frame->flowFileRecording);
    char folder[200] = {};
    unsigned size = sizeof folder;
    EXPECT_EQ(ReadRegistryValue("Velmora", "LoadFlow0", folder, &size, nyx::os::HKEY_CURRENT_USER), 0);

    // the other two get theirs: now every camera has had a file; a .dat file asks the same camera again
    const std::string dat = write("board.dat", "NYX - Flow File\r\n5,20\r\n");
    script().expectFile({good}, "Load Flowfile for Cam 1");
    script().expectFile({dat}, "Load Flowfile for Cam 2");
    script().expectMessageBox("File Type not supported!", nyx::os::IDOK);
    script().expectFile({good}, "Load Flowfile for Cam 2");
    script().expectFile({good}, "Load Flowfile for Cam 3");
    ASSERT_TRUE(run(ID_FILE_FLOWFILE));
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_TRUE(frame->flowFileRecording);
}

TEST_F(FlowRecord, TwoSlotsWithAVq4CameraDisableAndClear) {
    ASSERT_NO_FATAL_FAILURE(scan(kTwoCcd, 2));
    frame->flowFileRecording = 1;
    EXPECT_FALSE(frame->router().update(ID_FILE_FLOWFILE).isEnabled());
    EXPECT_FALSE(frame->flowFileRecording);
}
