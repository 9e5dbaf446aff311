// The camera scan's second open stage and first test image over the real
// chain, with the faults and settings that change them at the simulated
// camera: an initialisation the camera refuses, a camera stored with a long
// exposure, a camera that sends nothing, and the log prompt's NO that switches
// the driver logs off.
#include "camera_scan_fixture.h"

#include "drivers/board/kamslot.h"
#include "nyx_telegram.h"

#include <QMenuBar>
#include "../camera/recorder_test_util.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

using namespace camscan;

namespace {

std::uint16_t codeOf(const nyx::sim::TranscriptEntry& e) {
    return e.request.size() >= 2 ? static_cast<std::uint16_t>(e.request[0] | (e.request[1] << 8)) : 0;
}

// SET_RECORDING_STATE telegrams in order: the state each one asked for.
std::vector<int> recordingStates(const std::shared_ptr<nyx::sim::Camera>& cam) {
    std::vector<int> states;
    for (const auto& e : cam->transcript())
        if (e.kind == nyx::sim::TranscriptEntry::Kind::Telegram && codeOf(e) == SET_RECORDING_STATE &&
            e.request.size() >= 6)
            states.push_back(e.request[4] | (e.request[5] << 8));
    return states;
}

}  // namespace

class ScanStages : public CameraScan {
protected:
    void SetUp() override {
        CameraScan::SetUp();
        ASSERT_NO_FATAL_FAILURE(recorder_test::FakeMemory(300000000, 150000000));
        cam = simCamera();
        ASSERT_NE(cam, nullptr);
    }
    void TearDown() override {
        if (cam) cam->clearFaults();
        CameraScan::TearDown();
        if (cam) nyx::test::slotchain::DeleteCameraKey(static_cast<int>(cam->profile().serialNumber), NYXREG);
    }
    std::shared_ptr<nyx::sim::Camera> cam;
};

TEST_F(ScanStages, ARefusedInitialisationIsReportedAndTheCameraLeftOut) {
    ASSERT_NO_FATAL_FAILURE(create());
    // only the initialisation writes the trigger mode: the open goes through
    cam->injectFault({nyx::sim::FaultKind::ErrorReply, SET_TRIGGER_MODE, cam->firmwareError(22), -1});
    script().expectMessageBox(kLogPrompt, nyx::os::IDYES);
    // the box shows the text without its markup
    script().expectMessageBox("Error on startup!\nA problem with camera 1 occured.\nPlease close and restart program!",
                              nyx::os::IDOK);
    frame->ScanCameras(0, 0);
    pump();
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_TRUE(g_LogFile.Contains("VQ4 found!\r\n"));
    EXPECT_TRUE(g_LogFile.Contains("\r\nVelmora has found 1 cameras.\r\n"));
    EXPECT_FALSE(frame->camPresent[0]);
    EXPECT_FALSE(frame->camEnabled[0]);
    EXPECT_NE(frame->camSlots[0], nullptr);  // the slot keeps its object
    EXPECT_FALSE(frame->demoMode);
    EXPECT_EQ(imagesIn(cam), 0u);  // no first test image either
    EXPECT_TRUE(frame->camerasInitialised);
    EXPECT_TRUE(frame->menuBar()->isEnabled());
    cam->clearFaults();
    EXPECT_TRUE(frame->close());
}

TEST_F(ScanStages, ACameraStoredWithATwoSecondExposureTakesNoFirstImage) {
    // the settings the program stored for this camera: 2000 ms
    char key[64];
    std::snprintf(key, sizeof key, "VQ4 %x\\Timing", cam->profile().serialNumber);
    const WORD ms = 2;
    const DWORD exposure = 2000;
    DWORD table[16];
    std::fill_n(table, 16, exposure);
    WriteRegistryValue(key, "TimeBaseExposure", nyx::os::REG_BINARY, &ms, sizeof ms, nyx::os::HKEY_CURRENT_USER);
    WriteRegistryValue(key, "Exposure", nyx::os::REG_BINARY, &exposure, sizeof exposure,
                       nyx::os::HKEY_CURRENT_USER);
    WriteRegistryValue(key, "ExposureTable", nyx::os::REG_BINARY, table, sizeof table, nyx::os::HKEY_CURRENT_USER);

    ASSERT_NO_FATAL_FAILURE(create());
    cam->clearTranscript();
    script().expectMessageBox(kLogPrompt, nyx::os::IDYES);
    const std::uint64_t before = clock_.nowMs();
    frame->ScanCameras(0, 0);
    const std::uint64_t waited = clock_.nowMs() - before;
    pump();
    EXPECT_EQ(script().remaining(), 0);
    ASSERT_TRUE(frame->camPresent[0]);
    std::int64_t delayNs = 0, exposureNs = 0;
    ASSERT_EQ(frame->camSlots[0]->GetExposureDelayNs(&delayNs, &exposureNs), 0);
    EXPECT_EQ(exposureNs, 2000000000);  // the camera runs with the stored exposure
    EXPECT_EQ(imagesIn(cam), 0u);
    EXPECT_EQ(waited, 0u);  // a test image would have slept 250 ms at least, a silent one 5300
    EXPECT_TRUE(frame->close());
}

TEST_F(ScanStages, WaitFirstImageGivesUpOnASilentCameraAndStopsIt) {
    ASSERT_NO_FATAL_FAILURE(create());
    script().expectMessageBox(kLogPrompt, nyx::os::IDYES);
    frame->ScanCameras(0, 0);
    pump();
    ASSERT_TRUE(frame->camPresent[0]);

    // the camera answers every command, a request for an image too, but no image reaches the grabber
    cam->withLock([&] { cam->internal().cl.dataLinesDown = true; });
    cam->clearTranscript();
    frame->recStopAtEnd = 0;  // RecOneShoot 1: no end of the recorder range ends the wait, only the time-out
    const std::uint64_t before = clock_.nowMs();
    frame->WaitFirstImage(0);
    const std::uint64_t waited = clock_.nowMs() - before;
    // 50 ms, polls every 50 ms until more than 5000 ms passed, then 200 ms after the stop
    EXPECT_EQ(waited, 50u + 5050u + 200u);
    EXPECT_EQ(imagesIn(cam), 0u);
    const std::vector<int> states = recordingStates(cam);
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.front(), 1);  // started
    EXPECT_EQ(states.back(), 0);   // and stopped
    EXPECT_FALSE(cam->recording());
    cam->withLock([&] { cam->internal().cl.dataLinesDown = false; });
    EXPECT_TRUE(frame->close());
}

TEST_F(ScanStages, NoAtTheLogPromptSwitchesTheDriverLogsOffAndDeletesThem) {
    setRegistry("LogFile", 3);
    char folder[260] = {};
    ASSERT_EQ(CLogFile::GetLogFolder(folder, sizeof folder), 0);
    const std::string sdkLog = std::string(folder) + "VQ4_Cam.log";
    const std::string interfaceLog = std::string(folder) + "VQ4_Cl_me4.log";
    for (const std::string& path : {sdkLog, interfaceLog}) std::ofstream(path) << "earlier run\r\n";

    ASSERT_NO_FATAL_FAILURE(create());
    script().expectMessageBox("Velmora and driver logfiles are enabled!", nyx::os::IDNO);
    frame->ScanCameras(0, 0);
    pump();
    EXPECT_EQ(script().remaining(), 0);
    ASSERT_TRUE(frame->camPresent[0]);
    EXPECT_EQ(frame->logFileMode, 0);
    EXPECT_FALSE(g_LogFile.IsActive());
    EXPECT_FALSE(std::filesystem::exists(sdkLog));
    EXPECT_FALSE(std::filesystem::exists(interfaceLog));
    EXPECT_TRUE(frame->close());
    setRegistry("LogFile", std::nullopt);
}
