// A run of the program on each simulated camera profile over the real chain
// (frame -> slot -> VQ4 class -> SDK -> interface library -> simulated
// camera): open, live preview, a recording, its stop and the close. A run
// without faults leaves no error block in the program log: whatever the
// driver asks of a camera type, the camera of that type has.
#include "camera_scan_fixture.h"
#include "../camera/recorder_test_util.h"
#include "qt/message.h"

#include <fstream>
#include <sstream>

using namespace camscan;

namespace {

struct ProfileRun {
    const char* name;
    const char* simulation;
};
void PrintTo(const ProfileRun& p, std::ostream* os) { *os << p.name; }

std::string logText() {
    std::ifstream in(g_LogFile.GetPath(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The error blocks ReportError writes (a line "<camera> Nr. <n>:", the
// code's text, the step that failed) and the lines of a run's buffer
// failures. The scan's last probe, which finds no further camera, ends in
// the one block the open stage always writes for it.
std::vector<std::string> errorBlocks(const std::string& log) {
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    std::vector<std::string> found;
    bool scanEnd = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.find("Buffers pending error.") != std::string::npos ||
            line.find("Bufferstatus error") != std::string::npos) {
            found.push_back(line);
            continue;
        }
        const bool header = line.size() > 1 && line.back() == ':' && line.find(" Nr. ") != std::string::npos;
        if (!header || i + 2 >= lines.size()) continue;
        const std::string block = line + " | " + lines[i + 1] + " | " + lines[i + 2];
        if (!scanEnd && lines[i + 2].find("Error in PreInit/OPENCAMERA!") != std::string::npos &&
            i + 3 < lines.size() && lines[i + 3] == "See vq4_cam.log for more details.") {
            scanEnd = true;
            continue;
        }
        found.push_back(block);
    }
    return found;
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class ProfileRuns : public CameraScan, public ::testing::WithParamInterface<ProfileRun> {
protected:
    void TearDown() override {
        if (frame) frame->recordUnsaved = 0;
        CameraScan::TearDown();
    }
    void command(int id) {
        nyx::os::postMessage(nyx::qt::handleOf(frame.get()), nyx::os::WM_COMMAND, id, 0);
        pump();
    }
    static std::size_t imagesSent() {
        std::size_t n = 0;
        for (const char* name : {"cam0", "cam1"})
            if (auto cam = nyx::sim::Simulation::instance().camera(name)) n += imagesIn(cam);
        return n;
    }
};

TEST_P(ProfileRuns, OpenLiveRecordStopCloseLeavesNoErrorInTheLog) {
    ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(GetParam().simulation));
    ASSERT_TRUE(nyx::sim::Simulation::instance().errors().empty());
    ASSERT_NO_FATAL_FAILURE(create());
    ASSERT_NO_FATAL_FAILURE(recorder_test::FakeMemory(4000000000ull, 3000000000ull));
    nyx::os::setMainWindow(nyx::qt::handleOf(frame.get()));
    script().expectMessageBox(kLogPrompt, nyx::os::IDYES);
    nyx::qt::setClock(nullptr);  // the camera delivers in real time
    frame->ScanCameras(0, 0);
    ASSERT_TRUE(waitUntil([] { return g_LogFile.Contains("Recorder allocated. Ready to run...\r\n"); }, 30000));
    ASSERT_EQ(script().remaining(), 0);
    ASSERT_TRUE(frame->camPresent[0]);

    command(ID_LIVE_PREVIEW);
    ASSERT_TRUE(frame->previewRunning);
    const std::size_t before = imagesSent();
    EXPECT_TRUE(waitUntil([&] { return imagesSent() >= before + 5; }, 20000));
    waitUntil([] { return false; }, 500);
    command(ID_LIVE_PREVIEW);
    ASSERT_FALSE(frame->previewRunning);

    command(ID_ACQUIRE_SEQUENCE);
    ASSERT_TRUE(frame->recording);
    const std::size_t recorded = imagesSent();
    EXPECT_TRUE(waitUntil([&] { return imagesSent() >= recorded + 5; }, 20000));
    waitUntil([] { return false; }, 500);
    if (frame->recording) command(ID_ACQUIRE_SEQUENCE);
    ASSERT_TRUE(waitUntil([&] { return !frame->recording; }, 60000));
    frame->recordUnsaved = 0;
    EXPECT_TRUE(frame->close());
    frame.reset();

    const std::string log = logText();
    const std::vector<std::string> blocks = errorBlocks(log);
    EXPECT_TRUE(blocks.empty()) << blocks.front() << "\n" << log;
    // a transfer format the link refuses this camera is told once
    EXPECT_LE(count(log, "not taken"), 1u) << log;
    // the probe for a further camera ends with what the ports answered
    EXPECT_EQ(count(log, "A DLL could not be found"), 0u) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, ProfileRuns,
    ::testing::Values(
        ProfileRun{"Ccd", "[Camera.cam0]\nProfile=ccd\n[Board.0]\nType=me4\nPort0=cam0\n"},
        ProfileRun{"RollingShutter", "[Camera.cam0]\nProfile=scmos_rs\n[Board.0]\nType=me4\nPort0=cam0\n"},
        ProfileRun{"GlobalShutter", "[Camera.cam0]\nProfile=scmos_gs\n[Board.0]\nType=me4\nPort0=cam0\n"},
        ProfileRun{"HdSdi", "[Camera.cam0]\nProfile=hdsdi\n[Board.0]\nType=me4\nPort0=cam0\n"},
        ProfileRun{"CcdOnImaq", "[Camera.cam0]\nProfile=ccd\n[Board.0]\nType=nat\nPort0=cam0\n"},
        ProfileRun{"RollingShutterOnImaq", "[Camera.cam0]\nProfile=scmos_rs\n[Board.0]\nType=nat\nPort0=cam0\n"},
        ProfileRun{"HdSdiOnUsb3", "[Camera.cam0]\nProfile=hdsdi\n[Interface.USB3]\nPort0=cam0\n"},
        ProfileRun{"RollingShutterBesideACcd", "[Camera.cam0]\nProfile=scmos_rs\n[Camera.cam1]\nProfile=ccd\n"
                                               "[Board.0]\nType=me4\nPort0=cam0\nPort1=cam1\n"}),
    [](const ::testing::TestParamInfo<ProfileRun>& i) { return std::string(i.param.name); });

}  // namespace
