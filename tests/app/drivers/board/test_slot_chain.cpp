// The camera slot through the real chain: slot -> CKamVQ4 -> VQ4_Cam ->
// vq4_cl_me4 -> grabber runtime and serial library stand-ins -> the
// simulated CCD camera on port 0 of a microEnable IV board.
#include "drivers/board/kamslot.h"

#include "drivers/vq4/kamvq4.h"

#include "formats/textmodule.h"
#include "nyx_telegram.h"
#include "nodrivers.h"
#include "slot_chain.h"
#include "os/folders.h"
#include "os/hwnd.h"
#include "os/library.h"
#include "os/prompt.h"
#include "services/logfile.h"
#include "services/registryvalues.h"
#include "sim/image_source.h"
#include "sim/simulation.h"
#include "vq4_cam.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace os = nyx::os;

constexpr std::int32_t kNoCamera = static_cast<std::int32_t>(0xA0104007u);
constexpr std::int32_t kDriverMissing = static_cast<std::int32_t>(0x80104004u);
constexpr int kRecord = 0x10;
constexpr int kOneShot = 0x1;
constexpr int kReplay = 0x8;
constexpr int kThreaded = 0x8000;

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A sink as the application's main window, recording the messages (with
// their status records) it is given while the test pumps it.
class MainWindow {
public:
    struct Note {
        std::uint32_t msg;
        KamStatus status;
    };
    MainWindow() {
        hwnd_ = os::createSink([this](HWND, const os::WndMessage& m) {
            std::lock_guard<std::mutex> lk(lock_);
            KamStatus status{};
            m.payloadAs(&status);
            notes_.push_back({m.msg, status});
            return LRESULT{0};
        });
        os::setMainWindow(hwnd_);
    }
    ~MainWindow() {
        os::setMainWindow(nullptr);
        os::destroySink(hwnd_);
    }
    std::vector<KamStatus> notes(std::uint32_t msg) const {
        std::lock_guard<std::mutex> lk(lock_);
        std::vector<KamStatus> out;
        for (const Note& n : notes_)
            if (n.msg == msg) out.push_back(n.status);
        return out;
    }
    // Handles messages until pred holds (false after 20 s).
    bool pumpUntil(const std::function<bool()>& pred) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!pred()) {
            if (std::chrono::steady_clock::now() > end) return false;
            pollfd p{os::sinkFd(hwnd_), POLLIN, 0};
            ::poll(&p, 1, 5);
            os::dispatchSink(hwnd_);
        }
        return true;
    }
    void pumpFor(int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        pumpUntil([&] { return std::chrono::steady_clock::now() > end; });
    }

private:
    HWND hwnd_ = nullptr;
    mutable std::mutex lock_;
    std::vector<Note> notes_;
};

class SlotChain : public ::testing::Test {
protected:
    void SetUp() override {
        InitLib(TEXTMODULE_ROW_VELMORA);
        os::nyxDataDir(); // the log folder: logging is on while the log exists
        g_LogFile.Recreate();
        os::clearHeadlessHistory();
        g_szLibFolder[0] = '\0';
        ASSERT_NO_FATAL_FAILURE(nyx::test::slotchain::PrepareChain(SDK_LIBRARY));
        newLog();
    }
    void TearDown() override {
        slot_.reset();
        nyx::test::slotchain::DeleteCameraKey(serial_, NYXREG);
    }
    std::shared_ptr<nyx::sim::Camera> sim() const { return nyx::sim::Simulation::instance().camera("cam0"); }
    std::string newLog() {
        const std::string all = nyx::test::readFile(g_LogFile.GetPath());
        const std::string tail = all.size() > logMark_ ? all.substr(logMark_) : std::string();
        logMark_ = all.size();
        return tail;
    }
    std::string registryDump() {
        char key[64];
        std::snprintf(key, sizeof key, "Software\\NYX\\VQ4 %x", serial_);
        return nyx::test::runCommand(std::string(NYXREG) + " dump HKCU '" + key + "' 2>&1");
    }
    // Opens and initialises the camera on a new slot.
    void openVq4(int index = 0) {
        slot_ = std::make_unique<CKamSlot>();
        ASSERT_EQ(slot_->OpenVQ4(0, index, 0), 0);
        int model = 0, variant = 0;
        slot_->GetCameraName(nullptr, 0, &model, &variant, &serial_);
    }
    // A polled single image: prepare, start and ask every 50 ms.
    int pollOneImage() { return nyx::test::slotchain::PollOneImage(*slot_); }

    std::unique_ptr<CKamSlot> slot_;
    int serial_ = 0;
    std::size_t logMark_ = 0;
};

TEST_F(SlotChain, BoardFamiliesWithoutDriversLeaveTheSlotEmptyForTheVq4Camera) {
    slot_ = std::make_unique<CKamSlot>();
    {
        boardtest::NoDriverFolder noDrivers;
        EXPECT_EQ(slot_->OpenLorva(0, 0, 0), kDriverMissing);
        std::string log = newLog();
        EXPECT_TRUE(has(log, "Error loading Lorvanta dll. GetLastError: ")) << log;
        EXPECT_TRUE(has(log, "Lorvan.dll not found. Can't init "
                             "Lorvanta!\r\n*****************************************\r\n\r\n"))
            << log;
        EXPECT_EQ(slot_->GetWidth(), kNoCamera);

        EXPECT_EQ(slot_->OpenQorum(1, 0, 2), kDriverMissing);
        log = newLog();
        EXPECT_TRUE(has(log, "Error loading qorum dll. GetLastError: ")) << log;
        EXPECT_TRUE(has(
            log,
            "QORUM.dll not found. Can't init Brevisto!\r\n*****************************************\r\n\r\n"))
            << log;
        EXPECT_EQ(slot_->GetCamType(), kNoCamera);
        EXPECT_STREQ(slot_->FamilyName(), "");
    }
    ASSERT_EQ(slot_->OpenVQ4(0, 0, 0), 0);
    EXPECT_EQ(slot_->GetCamType(), 3);
    EXPECT_STREQ(slot_->FamilyName(), "nyx.camera");
    EXPECT_FALSE(slot_->IsRemoved());
    int model = 0, variant = 0;
    slot_->GetCameraName(nullptr, 0, &model, &variant, &serial_);
    EXPECT_EQ(slot_->Init(0), 0);
    EXPECT_GT(slot_->GetWidth(), 0);
}

TEST_F(SlotChain, PolledSingleImageArrivesPixelExact) {
    openVq4();
    ASSERT_EQ(slot_->Init(0), 0);
    ASSERT_EQ(pollOneImage(), 2);

    const int w = slot_->GetWidth(), h = slot_->GetHeight();
    ASSERT_GT(w, 0);
    ASSERT_GT(h, 0);
    const auto bits = static_cast<std::uint16_t>(slot_->GetBitDepth());
    const auto [frame, shift] = nyx::test::slotchain::FindPatternFrame(*slot_);
    ASSERT_GE(frame, 0);
    const int firstRow = slot_->GetTimestampFlag() ? 8 : 0;
    int wrong = 0;
    for (int y = firstRow; y < h; ++y)
        for (int x = 0; x < w; ++x)
            wrong += slot_->GetPixelValue(x, y, 0) != (nyx::sim::patternValue(x, y, frame, bits) << shift);
    EXPECT_EQ(wrong, 0);
}

TEST_F(SlotChain, AutoRangeAfterARectangleRangesTheWholeImage) {
    openVq4();
    ASSERT_EQ(slot_->Init(0), 0);
    ASSERT_EQ(pollOneImage(), 2);
    slot_->AutoRange(0, 1);
    const int wholeMin = slot_->GetConvertMin(0), wholeMax = slot_->GetConvertMax(0);
    int rectMin = 0, rectMax = 0;
    slot_->AutoRangeRect(10, 19, 10, 19, &rectMin, &rectMax, 0, 0);
    ASSERT_TRUE(rectMin != wholeMin || rectMax != wholeMax) << "the rectangle must range differently";
    slot_->AutoRange(0, 1);
    EXPECT_EQ(slot_->GetConvertMin(0), wholeMin);
    EXPECT_EQ(slot_->GetConvertMax(0), wholeMax);
}

TEST_F(SlotChain, PerKindAnswersOfTheVq4Camera) {
    openVq4();
    ASSERT_EQ(slot_->Init(0), 0);
    EXPECT_FALSE(slot_->GetSensorVariantFlag());
    EXPECT_EQ(slot_->GetAnalysisFlag(), 1); // the CCD reports region steps
    EXPECT_EQ(slot_->SetCamNumber(6), 6);
    EXPECT_EQ(slot_->GetCamNumber(), 6);
    int maxW = 0, maxH = 0;
    EXPECT_EQ(slot_->GetMaxSize(&maxW, &maxH), 0);
    EXPECT_GE(maxW, slot_->GetWidth());
    EXPECT_GE(maxH, slot_->GetHeight());
    // Operations only the VQ4 camera has reach the camera.
    EXPECT_EQ(slot_->GetRecorderSubMode(), sim()->settings().recorderSubmode);
    DWORD status[4] = {};
    EXPECT_EQ(slot_->GetDeviceStatus(status, 4), 0);
    // testcoc: the two values after the timing text's buffer size read 0;
    // outputs left out stay unwritten.
    int v[13];
    for (int& x : v)
        x = 77;
    char text[400] = "";
    slot_->testcoc(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], text, 400, &v[10], &v[11], &v[12]);
    EXPECT_EQ(v[10], 0);
    EXPECT_EQ(v[11], 0);
    slot_->testcoc(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                   nullptr, nullptr, nullptr);
    // The whole settings record comes from the camera object.
    NYX_Camera record;
    CKamVQ4::ClearCameraStruct(record);
    EXPECT_EQ(slot_->GetCameraStruct(&record), 0);
    EXPECT_EQ(record.wSize, sizeof(NYX_Camera));
    // A single image with time stamps sets the time-stamp flag.
    ASSERT_EQ(pollOneImage(), 2);
    EXPECT_EQ(slot_->GetTimestampFlag() != 0, record.strRecording.wTimeStampMode != 0);
}

// The telegram codes the camera received since its transcript was cleared.
std::vector<WORD> sentCodes(const nyx::sim::Camera& camera) {
    std::vector<WORD> codes;
    for (const auto& e : camera.transcript())
        if (e.kind == nyx::sim::TranscriptEntry::Kind::Telegram && e.request.size() >= 2)
            codes.push_back(static_cast<WORD>(e.request[0] | (e.request[1] << 8)));
    return codes;
}

TEST_F(SlotChain, SettingSetWrittenThroughTheSlotReachesTheCameraAndReadsBack) {
    openVq4();
    ASSERT_EQ(slot_->Init(0), 0);
    ASSERT_NE(sim()->settings().pixelRate, 40000000u);
    sim()->clearTranscript();
    ASSERT_EQ(slot_->setcoc(0, 0, 1, 640, 1, 480, 2, 2, "0,20,0,0", 150, 40000000, 0), 0);
    const std::vector<WORD> codes = sentCodes(*sim());
    for (WORD code : {SET_PIXELRATE, SET_ROI, SET_BINNING, SET_DELAY_EXPOSURE_TIME, ARM_CAMERA})
        EXPECT_NE(std::find(codes.begin(), codes.end(), code), codes.end()) << std::hex << code;
    const nyx::sim::Settings s = sim()->settings();
    EXPECT_EQ(s.pixelRate, 40000000u);
    EXPECT_EQ(s.binH, 2);
    EXPECT_EQ(s.binV, 2);
    EXPECT_EQ(s.exposure, 20u);
    EXPECT_EQ(s.exposureTimebase, 2);
    EXPECT_TRUE(sim()->armed());

    // Read back from the camera: the 10th and 11th values are the camera's
    // conversion factor and pixel rate, not zeros.
    int v[12];
    for (int& x : v)
        x = 77;
    char timing[400] = "";
    ASSERT_EQ(slot_->getsettings(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], timing, &v[9], &v[10],
                                 &v[11]),
              0);
    EXPECT_EQ(v[6], 2);
    EXPECT_NE(s.convFactor, 0);
    EXPECT_EQ(v[9], s.convFactor);
    EXPECT_EQ(v[10], 40000000);
    // Outputs left out stay unwritten (a write through one would crash).
    int mode = 0, trigger = 0;
    EXPECT_EQ(slot_->getsettings(&mode, &trigger, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(mode, v[0]);
}

// With a double image, the active channel the slot passes on is the half
// the black-and-white conversion dialog edits.
TEST_F(SlotChain, ActiveChannelMovesTheConversionDialogToTheSecondHalf) {
    openVq4();
    ASSERT_EQ(slot_->Init(0), 0);
    int v[12] = {};
    char timing[400] = "";
    ASSERT_EQ(slot_->getsettings(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], timing, &v[9], &v[10],
                                 &v[11]),
              0);
    ASSERT_EQ(slot_->setcoc(v[0] | 0x8000, v[1], v[2], v[3], v[4], v[5], v[6], v[7], timing, v[9], v[10], v[11]), 0);
    std::uint8_t doubled = 0;
    slot_->GetDoubleImage(&doubled);
    ASSERT_EQ(doubled, 1);
    ASSERT_EQ(slot_->SetConvertSettings(0, 10, 500, 0, 100), 0);
    ASSERT_EQ(slot_->SetConvertSettings(1, 20, 900, 0, 150), 0);
    ASSERT_EQ(slot_->OpenConvertDialogBW(), 0);
    int minimum = 0, maximum = 0, half = -1;
    double gamma = 0;
    ASSERT_EQ(slot_->GetConvertDialogValues(&minimum, &maximum, &half, &gamma), 0);
    EXPECT_EQ(std::vector<int>({minimum, maximum, half}), std::vector<int>({10, 500, 0}));

    EXPECT_EQ(slot_->SetActive(0, 1), 0);
    ASSERT_EQ(slot_->GetConvertDialogValues(&minimum, &maximum, &half, &gamma), 0);
    EXPECT_EQ(std::vector<int>({minimum, maximum, half}), std::vector<int>({20, 900, 1}));
    EXPECT_DOUBLE_EQ(gamma, 1.5);
    // What the dialog is given now belongs to the second half only.
    ASSERT_EQ(slot_->SetConvertSettings(1, 30, 800, 0, 100), 0);
    ASSERT_EQ(slot_->GetConvertDialogValues(&minimum, &maximum, &half, &gamma), 0);
    EXPECT_EQ(std::vector<int>({minimum, maximum}), std::vector<int>({30, 800}));
    int zero = 0, g = 0;
    ASSERT_EQ(slot_->GetConvertSettings(0, &minimum, &maximum, &zero, &g), 0);
    EXPECT_EQ(std::vector<int>({minimum, maximum}), std::vector<int>({10, 500}));
    int status = 0, second = 0;
    EXPECT_EQ(slot_->GetConvertDialogBW(&status, &second), 0);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(slot_->GetConvertDialogColor(&status, &second), -1);  // not open
    EXPECT_EQ(slot_->CloseConvertDialogBW(), 0);
}

// The slot's operations that only some classes had reach the VQ4 camera.
TEST_F(SlotChain, DialogStatusRestartAndCircleFinderReachTheVq4Camera) {
    openVq4();
    ASSERT_EQ(slot_->Init(0), 0);
    int status = -1, second = -1;
    EXPECT_EQ(slot_->GetDialogStatus(&status, &second), 0);  // no settings dialog open
    EXPECT_EQ(status, 0);
    EXPECT_EQ(second, 0);

    // A single image started, then the image flow restarted: the next image arrives.
    constexpr int kOneImage = 0x40;
    ASSERT_EQ(slot_->PreStartCam(kOneImage, 0, 0, 0), 0);
    ASSERT_EQ(slot_->StartCam(), 0);
    EXPECT_EQ(slot_->RestartAndWait(), 2);
    EXPECT_GE(nyx::test::slotchain::FindPatternFrame(*slot_).frame, 0);
    EXPECT_EQ(slot_->StopCam(nullptr), 0);

    // No circle finder is installed here.
    EXPECT_EQ(slot_->FindCircles(0, 0, 0, 0, 0, 0, 0), kDriverMissing);
}

TEST_F(SlotChain, CloseKeepsTheCameraAndReopenRunsBothStagesAgain) {
    openVq4();
    ASSERT_EQ(slot_->Init(1), 0);
    const int width = slot_->GetWidth();
    EXPECT_EQ(slot_->CloseCam(), 0);
    EXPECT_TRUE(has(registryDump(), "Timing")) << registryDump();
    // Closed, still occupied and answering.
    EXPECT_EQ(slot_->GetCamType(), 3);
    EXPECT_EQ(slot_->GetWidth(), width);
    newLog();
    sim()->clearTranscript();
    EXPECT_EQ(slot_->Reopen(), 0);
    EXPECT_FALSE(sim()->transcript().empty()); // the first stage spoke to the camera again
    EXPECT_EQ(slot_->GetCamType(), 3);
    EXPECT_EQ(slot_->GetWidth(), width);
    ASSERT_EQ(pollOneImage(), 2);

    // The camera is gone: the first stage fails and the slot is empty.
    EXPECT_EQ(slot_->CloseCam(), 0);
    sim()->disconnect();
    EXPECT_NE(slot_->Reopen(), 0);
    EXPECT_EQ(slot_->Init(0), kNoCamera);
    EXPECT_EQ(slot_->GetWidth(), kNoCamera);
    sim()->reconnect();
}

// The device goes away during a replay from PC memory: the thread waits for
// the frame to paint the image it posted when the frame marks the camera
// removed. (A rolling-shutter camera on USB 3.0: its recorder is PC memory.)
TEST_F(SlotChain, RemovedReplayingCameraEndsItsRunAndTheNextOpenClearsTheFlag) {
    ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(
        "[Camera.cam0]\nProfile=scmos_rs\n[Interface.USB3]\nPort0=cam0\n"));
    MainWindow main;
    openVq4();
    ASSERT_EQ(slot_->Init(0), 0);
    SetRegistryDword("NumImages", 4);
    ASSERT_EQ(slot_->PreStartCam(kRecord | kOneShot | kThreaded, 0, 0, 0), 0);
    ASSERT_EQ(slot_->StartCam(), 0);
    ASSERT_TRUE(main.pumpUntil([&] { return !main.notes(WM_KAM_STOPPED).empty(); }));
    EXPECT_EQ(slot_->StopCam(nullptr), 0);
    const int count = GetRegistryDword("NumImages");
    ASSERT_GE(count, 2);

    ASSERT_EQ(slot_->PreStartCam(kReplay | kThreaded, 0, 0, count - 1), 0);
    ASSERT_EQ(slot_->StartCam(), 0);
    const std::size_t before = main.notes(WM_KAM_IMAGE).size();
    ASSERT_TRUE(main.pumpUntil([&] { return main.notes(WM_KAM_IMAGE).size() > before; }));
    main.pumpFor(100);
    EXPECT_EQ(main.notes(WM_KAM_IMAGE).size(), before + 1); // waiting for the paint
    EXPECT_EQ(main.notes(WM_KAM_STOPPED).size(), 1u);
    slot_->SetRemoved();
    EXPECT_TRUE(slot_->IsRemoved());
    ASSERT_TRUE(main.pumpUntil([&] { return main.notes(WM_KAM_STOPPED).size() == 2; }));
    const KamStatus stop = main.notes(WM_KAM_STOPPED)[1];
    EXPECT_EQ(stop.iError, 0);
    EXPECT_EQ(stop.iState, 1);
    EXPECT_EQ(main.notes(WM_KAM_IMAGE).size(), before + 1); // no further image was played
    EXPECT_EQ(slot_->StopCam(nullptr), 0);
    // The next successful open clears the flag.
    EXPECT_TRUE(slot_->IsRemoved());
    ASSERT_EQ(slot_->OpenVQ4(0, 0, 0), 0);
    EXPECT_FALSE(slot_->IsRemoved());
}

TEST_F(SlotChain, FailedInitKeepsTheObjectUntilTheSlotGoes) {
    openVq4(8);
    EXPECT_EQ(slot_->Init(0), static_cast<std::int32_t>(0x80104005u));
    EXPECT_EQ(slot_->GetCamType(), 3);
    slot_.reset(); // deletes the camera object, which closes the camera
    openVq4();
    EXPECT_EQ(slot_->Init(0), 0);
}

} // namespace
