// Record with 'Flowfile' through the frame: the open dialog per camera, the
// refusals and their second chances, the switch-off, the update rule that
// clears the flag with the command, and a recording whose images take their
// timing line by line from the file.
#include "frame_scan_fixture.h"

#include "camera/memdistribution.h"
#include "nyx_telegram.h"
#include "sim/camera.h"

#include <filesystem>
#include <fstream>

namespace {

class FlowRecord : public FrameWindows {
protected:
    void SetUp() override {
        FrameWindows::SetUp();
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

TEST_F(FlowRecord, TwoSlotsWithAVq4CameraDisableAndClear) {
    ASSERT_NO_FATAL_FAILURE(scan(kTwoCcd, 2));
    frame->flowFileRecording = 1;
    EXPECT_FALSE(frame->router().update(ID_FILE_FLOWFILE).isEnabled());
    EXPECT_FALSE(frame->flowFileRecording);
}
