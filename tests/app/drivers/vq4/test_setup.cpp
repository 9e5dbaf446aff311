// Camera setup words with the reboot they need, raw command telegrams from
// outside the program, and the small service entries, on the simulated
// rolling-shutter sCMOS camera.
#include "vq4_memory_fixture.h"

#include "os/mutex.h"
#include "os/registry.h"
#include "services/registryvalues.h"

#include <atomic>

namespace vq4test {
namespace {

class Setup : public Vq4Memory {
protected:
    // Reads the stored readout format from the current user's key, which is named after the serial
    // number in hex. The value starts as 0xFFFF, so a failed read cannot pass for one of the
    // formats the tests expect.
    DWORD registryReadout() {
        char key[32];
        std::snprintf(key, sizeof key, "VQ4 %x", cam_->CamStruct.strGeneral.strCamType.dwSerialNumber);
        DWORD value = 0xFFFF;
        unsigned size = sizeof value;
        EXPECT_EQ(ReadRegistryValue(key, "VanoReadoutFormat", &value, &size, nyx::os::HKEY_CURRENT_USER), 0);
        EXPECT_EQ(size, 4u);
        return value;
    }
};

TEST_F(Setup, ReadReplacesWordsTenToThirteen) {
    open("scmos_rs");
    cam_->wVanoReadoutFormat = 3;
    DWORD words[4] = {0x55, 0, 0, 0};
    // The first word is given to the camera directly through the SDK, so it must come back
    // unchanged while words 10 to 13 are filled in from what the program knows.
    ASSERT_EQ(cam_->SdkFunctions.NYX_SetCameraSetup(cam_->hCamera, 0, words, 4), 0u);
    WORD type = 0, count = 20;
    DWORD setup[20];
    // The fill pattern marks entries nobody has written. Without it, a word left alone could not
    // be told from one set to 0, such as word 12.
    std::fill(std::begin(setup), std::end(setup), 0xEEEEEEEEu);
    ASSERT_EQ(cam_->GetCameraSetup(&type, setup, &count), 0);
    EXPECT_EQ(setup[0], 0x55u);
    EXPECT_EQ(setup[10], 0x1300u);
    EXPECT_EQ(setup[11], cam_->CamStruct.strSensor.strDescription.dwGeneralCapsDESC1);
    EXPECT_EQ(setup[12], 0u);  // black and white
    EXPECT_EQ(setup[13], 3u);
    // A record too short for them gets none of the four.
    count = 11;
    // A count of 11 covers indexes 0 to 10. Word 11 has to keep the fill pattern, since anything
    // written there would lie beyond the length the caller gave.
    std::fill(std::begin(setup), std::end(setup), 0xEEEEEEEEu);
    ASSERT_EQ(cam_->GetCameraSetup(&type, setup, &count), 0);
    EXPECT_EQ(setup[10], 0x1300u);
    EXPECT_EQ(setup[11], 0xEEEEEEEEu);
    // A camera type without setup words.
    cam_->CamStruct.strGeneral.strCamType.wCameraType = 0x0100;
    EXPECT_EQ(cam_->GetCameraSetup(&type, setup, &count), static_cast<int>(0x80104006u));
    cam_->CamStruct.strGeneral.strCamType.wCameraType = 0x1300;
}

TEST_F(Setup, SameFirstWordWritesNothing) {
    open("scmos_rs");
    WORD type = 0, count = 20;
    DWORD setup[20] = {};
    ASSERT_EQ(cam_->GetCameraSetup(&type, setup, &count), 0);
    // Word 0 stays as it was read and only word 13 changes. The first word alone decides whether
    // the camera is written and rebooted, so here the handle stays open.
    setup[13] = 2;
    sim()->clearTranscript();
    EXPECT_EQ(cam_->SetCameraSetup(0, setup, 20), 0);
    EXPECT_FALSE(wasSent(SET_CAMERA_SETUP));
    EXPECT_FALSE(wasSent(REBOOT));
    EXPECT_NE(cam_->hCamera, nullptr);
    // Word 13 is the readout format all the same.
    EXPECT_EQ(cam_->wVanoReadoutFormat, 2);
    EXPECT_EQ(registryReadout(), 2u);
}

// Another setup is written, the camera rebooted, its settings saved and the
// camera closed; the messages are pumped between every step and wait.
TEST_F(Setup, NewSetupRebootsWithTheMessageLoopAlive) {
    open("scmos_rs");
    std::vector<std::string> steps;
    // Both hooks append to one list, so the test sees the order of pumping and waiting as well as
    // their number.
    CKamBase::SetPumpMessagesHook([&](HWND) {
        steps.push_back("pump");
        return 0;
    });
    CKamVQ4::SleepHook = [&](DWORD ms) { steps.push_back("sleep " + std::to_string(ms)); };
    WORD type = 0, count = 20;
    DWORD setup[20] = {};
    ASSERT_EQ(cam_->GetCameraSetup(&type, setup, &count), 0);
    // Flipping a bit makes the first word differ from the camera's whatever it holds, which is
    // what sets off the write and the reboot.
    setup[0] ^= 0x10;
    const DWORD wanted = setup[0];
    cam_->CamStruct.strTiming.dwExposureTable[0] = 12345;  // shows that the close saved the settings
    sim()->clearTranscript();
    EXPECT_EQ(cam_->SetCameraSetup(0, setup, 20), 0) << newLog();

    const auto codes = sent();
    const auto write = std::find(codes.begin(), codes.end(), WORD{SET_CAMERA_SETUP});
    ASSERT_NE(write, codes.end());
    // The search starts at the setup write, so a reboot sent before it would not be found. The
    // order matters because the new word has to be in the camera before it restarts.
    EXPECT_NE(std::find(write, codes.end(), WORD{REBOOT}), codes.end());
    EXPECT_EQ(sim()->internal().settings.setup[0], wanted);  // kept across the reboot
    EXPECT_EQ(cam_->hCamera, nullptr);
    EXPECT_EQ(mem_->pCamBuf[0], nullptr);
    const std::vector<std::uint32_t> timeouts = sim()->linkTimeouts();
    EXPECT_EQ(timeouts, (std::vector<std::uint32_t>{2000, 3000, 250}));
    // Three pumps belong to the steps, then five rounds of a pump and a one-second wait follow: 13
    // entries and 5 seconds in all. One long wait would leave the message loop standing still.
    std::vector<std::string> want = {"pump", "pump", "pump"};
    for (int i = 0; i < 5; ++i) {
        want.push_back("pump");
        want.push_back("sleep 1000");
    }
    EXPECT_EQ(steps, want);
    char key[40];
    std::snprintf(key, sizeof key, "VQ4 %x\\Timing", cam_->CamStruct.strGeneral.strCamType.dwSerialNumber);
    DWORD table[16] = {};
    unsigned size = sizeof table;
    ASSERT_EQ(ReadRegistryValue(key, "ExposureTable", table, &size, nyx::os::HKEY_CURRENT_USER), 0);
    EXPECT_EQ(table[0], 12345u);
}

TEST_F(Setup, RawCommandPassesAndComesBack) {
    open("scmos_rs");
    ASSERT_EQ(cam_->SdkFunctions.NYX_SetTriggerMode(cam_->hCamera, 2), 0u);
    // The telegram is a two-byte code and a two-byte length, low byte first, then a last byte left
    // at 0. The length of 5 counts all of these bytes.
    std::uint8_t telegram[5] = {GET_TRIGGER_MODE & 0xFF, GET_TRIGGER_MODE >> 8, 5, 0, 0};
    std::uint8_t reply[64] = {};
    sim()->clearTranscript();
    ASSERT_EQ(cam_->ControlCommandCall(telegram, sizeof telegram, reply, sizeof reply), 0) << newLog();
    // A reply carries the code of its command with bit 0x80 added, so that bit is masked off
    // before comparing.
    EXPECT_EQ((reply[0] | (reply[1] << 8)) & ~0x80, GET_TRIGGER_MODE);  // the reply's code
    // The value follows the four bytes of code and length. It is 2 because the trigger mode was
    // set to 2 above, which a reply area still full of zeros could not imitate.
    EXPECT_EQ(reply[4] | (reply[5] << 8), 2);
    EXPECT_EQ(sent(), std::vector<WORD>{GET_TRIGGER_MODE});
    EXPECT_EQ(telegram[4], 0);  // the caller's telegram stays as given

    // Refused before the camera sees them: too short, longer than its
    // buffer, a reply area beyond the mailbox's or too small for a reply.
    std::uint8_t big[8] = {GET_TRIGGER_MODE & 0xFF, GET_TRIGGER_MODE >> 8, 10, 0, 0, 0, 0, 0};
    std::vector<std::uint8_t> huge(CKamVQ4::kControlAreaBytes + 1);
    struct Case {
        const void* telegram;
        int length;
        void* reply;
        int replySize;
    } refused[] = {{telegram, 4, reply, 64},
                   {big, sizeof big, reply, 64},
                   {telegram, 5, huge.data(), static_cast<int>(huge.size())},
                   {telegram, 5, reply, 4},
                   {nullptr, 5, reply, 64}};
    sim()->clearTranscript();
    // A null telegram gets the same answer as the wrong sizes, and the transcript is checked once
    // after all five cases.
    for (const Case& c : refused)
        EXPECT_EQ(cam_->ControlCommandCall(c.telegram, c.length, c.reply, c.replySize), KAM_ERR_BUFFER_TOO_SMALL);
    EXPECT_TRUE(sent().empty());
}

TEST_F(Setup, RawCommandWaitsAtMost800MsForTheCameraMutex) {
    open("scmos_rs");
    std::atomic<bool> held{false}, release{false};
    // The mutex is held by a second thread, and the test waits for the held flag before it goes
    // on. Without that wait the command could get the mutex first and succeed.
    std::thread acquisition([&] {
        std::lock_guard<nyx::os::Mutex> lock(*mem_->mxMutex);
        held = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::uint8_t telegram[5] = {GET_TRIGGER_MODE & 0xFF, GET_TRIGGER_MODE >> 8, 5, 0, 0};
    std::uint8_t reply[16] = {};
    sim()->clearTranscript();
    EXPECT_EQ(cam_->ControlCommandCall(telegram, 5, reply, sizeof reply), -1);
    EXPECT_TRUE(sent().empty());
    // The flag must be set before join, as the thread keeps the mutex and loops until it sees it.
    release = true;
    acquisition.join();
    // The same telegram now passes, so the call that gave up has left nothing locked behind it.
    EXPECT_EQ(cam_->ControlCommandCall(telegram, 5, reply, sizeof reply), 0);
}

TEST_F(Setup, ServiceEntries) {
    open("scmos_rs");
    // "Not supported" answers 0 and writes nothing to the program log.
    const std::uint32_t notSupported = 0x80000000u | (0x09u << 16) | 0x1000u | 32u;
    // The code adds up to 0x80091020: the error bit, 0x09 shifted into the third byte, 0x1000 and
    // 32, which is 0x20.
    sim()->injectFault({nyx::sim::FaultKind::ErrorReply, GET_RECORDER_SUBMODE, notSupported, 1});
    // Called only to use up the log text written so far, so that the next newLog shows just what
    // GetRecorderSubMode adds.
    newLog();
    EXPECT_EQ(cam_->GetRecorderSubMode(), 0);
    EXPECT_EQ(newLog(), "");
    ASSERT_EQ(cam_->SdkFunctions.NYX_SetRecorderSubmode(cam_->hCamera, 1), 0u);
    // The 1 set through the SDK comes back, so the 0 above came from the refused reply and is not
    // a fixed answer.
    EXPECT_EQ(cam_->GetRecorderSubMode(), 1);

    int opened = 0;
    CKamVQ4::EEPromDialogHook = [&](CKamVQ4& c) {
        ++opened;
        // EEPromDialog points to the camera only while the dialog is open. It must be null again
        // once the call returns.
        EXPECT_EQ(c.EEPromDialog, &c);
    };
    // Arguments other than 1, here 0 and 2, also answer 0 but open nothing, so the return value
    // does not tell whether the dialog was shown.
    EXPECT_EQ(cam_->OpenEEPromDialog(0), 0);
    EXPECT_EQ(cam_->OpenEEPromDialog(2), 0);
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(cam_->OpenEEPromDialog(1), 0);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(cam_->EEPromDialog, nullptr);

    DWORD status[4] = {};
    EXPECT_EQ(cam_->GetDeviceStatus(status, 4), 0) << newLog();
}

}  // namespace
}  // namespace vq4test
