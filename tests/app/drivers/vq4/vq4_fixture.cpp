/*
 * Runs a CKamVQ4 object against a simulated camera. makeCamera builds cam_ from the chosen library
 * folder; openCamera then loads the simulation, opens h_ with the library's own call and copies
 * the camera's values into CamStruct through readBack. regSet and TearDown build their registry
 * key from the serial number in that copy. openCamera ends by clearing the transcript and the log
 * mark, so sent and newLog then report only what the test itself causes.
 */
#include "vq4_fixture.h"

#include "formats/textmodule.h"
#include "os/folders.h"
#include "os/library.h"
#include "os/prompt.h"
#include "services/logfile.h"
#include "test_env.h"

#include <cstdio>
#include <cstring>
#include <set>

namespace vq4test {

void Vq4Test::SetUp() {
    InitLib(TEXTMODULE_ROW_VELMORA);
    nyx::os::nyxDataDir();  // the log folder: logging is on while the log exists
    g_LogFile.Recreate();
    nyx::os::clearHeadlessHistory();
    g_szLibFolder[0] = '\0';
    newLog();
}

void Vq4Test::TearDown() {
    // Every test starts from a fresh key of the simulated camera's serial number.
    if (cam_) {
        char key[64];
        // The name needs the serial number, so the key goes while cam_ still exists. %x pads
        // nothing: 0x1A gives "VQ4 1a", and regSet must format it the same way.
        std::snprintf(key, sizeof key, "Software\\NYX\\VQ4 %x", cam_->CamStruct.strGeneral.strCamType.dwSerialNumber);
        nyx::test::runCommand(std::string(NYXREG) + " delete HKCU '" + key + "' 2>/dev/null");
    }
    // Closing calls through the function table in cam_, so it has to come before the reset.
    closeCamera();
    cam_.reset();
    g_szLibFolder[0] = '\0';
    nyx::os::scriptHeadlessAnswers({});
}

void Vq4Test::makeCamera(const std::string& variant) {
    if (variant.empty()) {
        g_szLibFolder[0] = '\0';
    } else {
        std::snprintf(g_szLibFolder, sizeof g_szLibFolder, "%s/%s", VQ4T_DIR, variant.c_str());
    }
    cam_ = std::make_unique<CKamVQ4>(0);
    // VQ4_Cam keeps process-wide state that an unload does not free; each
    // library a test loaded stays loaded for the test program's life.
    static std::set<std::string> pinned;
    if (cam_->SdkModule) {
        const std::string path = nyx::os::libraryPath(cam_->SdkModule);
        // insert reports true only for a path not seen before, so each library gets a single extra
        // load, and its handle is not kept.
        if (pinned.insert(path).second) nyx::os::loadLibrary(path);
    }
}

void Vq4Test::openCamera(const std::string& profile, const std::string& extra, bool exact) {
    if (!cam_) makeCamera();
    ASSERT_TRUE(cam_->SdkModule);
    // extra must end with a newline: "A=1" without one would run into the "[Interface.USB3]"
    // header.
    ASSERT_TRUE(nyx::sim::Simulation::instance().loadText("[Camera.cam0]\nProfile=" + profile + "\n" + extra +
                                                          "[Interface.USB3]\nPort0=cam0\n"));
    ASSERT_TRUE(nyx::sim::Simulation::instance().errors().empty());
    auto open = sym<decltype(&NYX_OpenCameraEx)>("NYX_OpenCameraEx");
    ASSERT_TRUE(open);
    NYX_OpenStruct s{};
    s.wSize = sizeof s;
    s.wInterfaceType = NYX_INTERFACE_USB3;
    s.wFlags[2] = NYX_OPENFLAG2_NO_SCANWIN;
    ASSERT_EQ(open(&h_, &s), 0u);
    cam_->hCamera = h_;
    cam_->CamStruct = readBack();
    DWORD warn = 0, err = 0;
    ASSERT_EQ(cam_->SdkFunctions.NYX_GetCameraHealthStatus(h_, &warn, &err, &cam_->dwHealthStatus), 0u);
    cam_->ChangeField.SetCamera(h_, &cam_->CamStruct, exact);
    sim()->clearTranscript();
    newLog();
}

// The checks are EXPECT because ASSERT cannot be used in a function that returns a value; a failed
// getter is reported and the remaining ones still run.
NYX_Camera Vq4Test::readBack() {
    NYX_Camera c;
    CKamVQ4::ClearCameraStruct(c);
    EXPECT_EQ(sym<decltype(&NYX_GetGeneral)>("NYX_GetGeneral")(h_, &c.strGeneral), 0u);
    EXPECT_EQ(cam_->SdkFunctions.NYX_GetCameraDescription(h_, &c.strSensor.strDescription), 0u);
    // This bit comes from the description read just above, so that call has to stay first.
    if (c.strSensor.strDescription.dwGeneralCapsDESC1 & NYX_CAPS_DESCRIPTION2) {
        EXPECT_EQ(cam_->SdkFunctions.NYX_GetCameraDescriptionEx(h_, &c.strSensor.strDescription2, 1), 0u);
    }
    EXPECT_EQ(sym<decltype(&NYX_GetSensorStruct)>("NYX_GetSensorStruct")(h_, &c.strSensor), 0u);
    EXPECT_EQ(sym<decltype(&NYX_GetTimingStruct)>("NYX_GetTimingStruct")(h_, &c.strTiming), 0u);
    EXPECT_EQ(sym<decltype(&NYX_GetStorageStruct)>("NYX_GetStorageStruct")(h_, &c.strStorage), 0u);
    EXPECT_EQ(sym<decltype(&NYX_GetRecordingStruct)>("NYX_GetRecordingStruct")(h_, &c.strRecording), 0u);
    return c;
}

void Vq4Test::closeCamera() {
    if (h_ && cam_ && cam_->SdkFunctions.NYX_CloseCamera) cam_->SdkFunctions.NYX_CloseCamera(h_);
    h_ = nullptr;
}

std::vector<WORD> Vq4Test::sent() const {
    std::vector<WORD> codes;
    for (const auto& e : sim()->transcript()) {
        // The code is the first two bytes, low byte first: 0x10 0x01 is 0x0110. Shorter entries
        // are skipped.
        if (e.kind == nyx::sim::TranscriptEntry::Kind::Telegram && e.request.size() >= 2)
            codes.push_back(static_cast<WORD>(e.request[0] | (e.request[1] << 8)));
    }
    return codes;
}

bool Vq4Test::wasSent(WORD code) const {
    for (WORD c : sent())
        if (c == code) return true;
    return false;
}

// With the mark at 500 and a log of 620 bytes, the last 120 are returned and the mark moves to
// 620. A log no longer than the mark gives an empty string, and the mark follows its size.
std::string Vq4Test::newLog() {
    const std::string all = nyx::test::readFile(g_LogFile.GetPath());
    const std::string tail = all.size() > logMark_ ? all.substr(logMark_) : std::string();
    logMark_ = all.size();
    return tail;
}

void Vq4Test::regSet(const std::string& sub, const std::string& name, const std::string& type,
                     const std::string& data) {
    char key[96];
    std::snprintf(key, sizeof key, "Software\\NYX\\VQ4 %x\\%s", cam_->CamStruct.strGeneral.strCamType.dwSerialNumber,
                  sub.c_str());
    int status = -1;
    // The shell sees each value in single quotes, so the values must not contain one. 2>&1 puts
    // the tool's error text into the failure message.
    const std::string out = nyx::test::runCommand(std::string(NYXREG) + " set HKCU '" + key + "' '" + name + "' " +
                                                      type + " '" + data + "' 2>&1",
                                                  &status);
    ASSERT_EQ(status, 0) << out;
}

}  // namespace vq4test
