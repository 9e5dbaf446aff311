// Brevisto runs through the real layers: CKamQorum (alone, or in a camera
// slot with its acquisition thread) -> the driver library stand-in -> the
// simulated boards, on the virtual clock. Images are compared pixel by pixel
// with the board's pattern of the frame it delivered.
#include "drivers/board/kamqorum.h"
#include "drivers/board/kamslot.h"

#include "formats/textmodule.h"
#include "gui_fixture.h"
#include "os/folders.h"
#include "os/event.h"
#include "os/handles.h"
#include "os/hwnd.h"
#include "os/mutex.h"
#include "os/prompt.h"
#include "qt/message.h"
#include "services/logfile.h"
#include "sim/brevisto_board.h"
#include "sim/image_source.h"
#include "test_env.h"

#include <QWidget>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using nyx::qt::testing::GuiTest;
using nyx::sim::BrevistoBoards;

namespace {

constexpr int kW = 640;  // camera type 0
constexpr int kH = 480;
constexpr int kEntry = kW * kH;
constexpr int kTimeout = static_cast<int>(0x80104001u);

class RunProbe : public CKamQorum {
public:
    using CKamBase::bOneShot;
    using CKamBase::hBufEvent;
    using CKamBase::iActIndex;
    using CKamBase::iNextBuffer;
    using CKamBase::iTimeoutMs;
    using CKamBase::mxMutex;
    using CKamBase::stActImage;
    using CKamBase::stRefImage;
    using CKamBase::stReqSettings;
};

bool hasKamqorumRun(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
int countOf(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) ++n;
    return n;
}

// The board's frame n as the camera's buffer holds it (a double image: both
// exposures, twice the height).
std::vector<std::uint16_t> frame(std::uint32_t n, int height = kH) {
    nyx::sim::PatternGeometry g;
    g.width = kW;
    g.height = static_cast<std::uint16_t>(height);
    g.bits = 12;
    g.alignment = 1;
    std::vector<std::uint16_t> out(std::size_t(kW) * std::size_t(height));
    nyx::sim::renderPattern(g, n, out.data(), out.size() * 2);
    return out;
}
// The frame number whose pattern the pixels are, or -1.
long long frameOf(const std::uint16_t* pixels, std::uint32_t from, std::uint32_t to) {
    for (std::uint32_t n = from; n <= to; ++n) {
        const auto f = frame(n);
        if (std::memcmp(f.data(), pixels, f.size() * 2) == 0) return n;
    }
    return -1;
}

class KamQorumRunTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        InitLib(TEXTMODULE_ROW_VELMORA);
        nyx::os::nyxDataDir();
        g_LogFile.Recreate();
        nyx::test::runCommand(nyx::test::binDir() + "/nyxreg delete HKCU 'Software\\NYX' 2>/dev/null");
        ASSERT_TRUE(BrevistoBoards::instance().loadText("[Brevisto.0]\nCameraType=0\nTimeScale=50\n"));
        main_ = std::make_unique<QWidget>();
        nyx::os::setMainWindow(nyx::qt::handleOf(main_.get()));
        nyx::qt::onMessage(main_.get(), WM_KAM_IMAGE, [this](const nyx::os::WndMessage& m) {
            KamStatus s{};
            if (m.payloadAs(&s) && s.iState == 1) ++images_;
            return LRESULT{0};
        });
        nyx::qt::onMessage(main_.get(), WM_KAM_STOPPED, [this](const nyx::os::WndMessage& m) {
            KamStatus s{};
            stopState_ = m.payloadAs(&s) ? s.iState : -2;
            return LRESULT{0};
        });
        ring_.assign(std::size_t(kEntry) * 8, 0);
        mark_ = nyx::test::readFile(g_LogFile.GetPath()).size();
    }
    void TearDown() override {
        slot_.reset();
        cam_.reset();
        board().setFaults({});
        nyx::os::setMainWindow(nullptr);
        main_.reset();
        pump();
        checkLeftovers();
        GuiTest::TearDown();
    }
    nyx::sim::BrevistoBoard& board() { return *BrevistoBoards::instance().board(0); }
    std::string newLog() {
        const std::string all = nyx::test::readFile(g_LogFile.GetPath());
        const std::string tail = all.size() > mark_ ? all.substr(mark_) : std::string();
        mark_ = all.size();
        return tail;
    }
    // An opened camera without the slot, its ring of `entries` images.
    void openCamera(int entries = 4) {
        cam_ = std::make_unique<RunProbe>();
        ASSERT_EQ(cam_->PreInit(0, 0), 0);
        ASSERT_EQ(cam_->Init(0), 0);
        ASSERT_EQ(cam_->GetWidth(), kW);
        ASSERT_EQ(cam_->SetupRecorder(ring_.data(), entries, 0, entries - 1, 0), 0);
        // mode 0: short exposures, one per trigger
        ASSERT_EQ(cam_->setcoc(0, 1, 1, 1, 1, 1, 0, 0, "1.000", 0, 0, 0), 0);
        board().clearCalls();
    }
    // Waits (real time) for a buffer event and hands it to CamReady as the
    // thread would; -100 when none came.
    int next(int* number, int* buffer = nullptr) {
        const DWORD w = nyx_WaitForMultipleObjects(2, cam_->hBufEvent, FALSE, 5000);
        if (w != WAIT_OBJECT_0 && w != WAIT_OBJECT_0 + 1) return -100;
        if (buffer) *buffer = static_cast<int>(w - WAIT_OBJECT_0);
        std::uint8_t repeat = 0;
        return cam_->RunImageReady(number, static_cast<int>(w - WAIT_OBJECT_0), 0, &repeat);
    }
    // CamReady for a buffer the test names, after the board delivered `frames` in all.
    int readyFor(int buffer, std::uint32_t frames, int* number) {
        EXPECT_TRUE(waitUntil([&] { return board().framesDelivered() >= frames; }, 60000));
        std::uint8_t repeat = 0;
        return cam_->CamReady(number, buffer, 0, &repeat);
    }
    const std::uint16_t* entry(int i) const { return ring_.data() + std::size_t(i) * kEntry; }
    // The board's buffer and trigger calls (the tool window's reads left out).
    std::vector<std::string> runCalls() {
        std::vector<std::string> out;
        for (const std::string& c : board().calls())
            if (c.rfind("ADD_", 0) == 0 || c.rfind("TRIGGER", 0) == 0 || c.rfind("REMOVE", 0) == 0) out.push_back(c);
        return out;
    }
    int calls(const std::string& name) {
        int n = 0;
        for (const std::string& c : board().calls())
            if (c.rfind(name, 0) == 0) ++n;
        return n;
    }

    std::unique_ptr<QWidget> main_;
    std::unique_ptr<RunProbe> cam_;
    std::unique_ptr<CKamSlot> slot_;
    std::vector<std::uint16_t> ring_;
    std::size_t mark_ = 0;
    std::atomic<int> images_{0};
    int stopState_ = -1;
};

}  // namespace

TEST_F(KamQorumRunTest, RecordingFillsTheRingWithConsecutiveFramesAndWrapsOrEnds) {
    for (const int flags : {0x10, 0x11}) {
        SCOPED_TRACE(flags);
        openCamera(4);
        // Every frame must reach the ring: the board waits for each buffer to
        // go back before it exposes again (a reader that lags a frame would
        // find both buffers full and drop one by the buffer order rule).
        nyx::sim::BrevistoFaults f;
        f.flowControl = true;
        board().setFaults(f);
        ASSERT_EQ(cam_->PrepareRun(flags, 0, 0, 3), 0);
        EXPECT_EQ(calls("ADD_BUFFER_TO_LIST"), 2);
        const std::uint32_t base = board().framesDelivered();
        ASSERT_EQ(cam_->StartRun(), 0);
        std::vector<int> numbers, answers;
        for (int i = 0; i < 6; ++i) {
            int n = -1;
            const int r = next(&n);
            if (r == 0) continue;  // a pass without a complete image
            answers.push_back(r);
            numbers.push_back(n);
            if (r == 2) break;
        }
        if (flags == 0x11) {
            EXPECT_EQ(answers, (std::vector<int>{1, 1, 1, 2}));
            EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 3}));
        } else {
            EXPECT_EQ(answers, (std::vector<int>(6, 1)));
            EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 0, 1, 2}));
        }
        // entry i holds frame base + i (+4 after the wrap), pixel for pixel
        const std::uint32_t wrap = flags == 0x10 ? 4 : 0;
        EXPECT_EQ(frameOf(entry(0), base, base + 10), base + wrap);
        EXPECT_EQ(frameOf(entry(1), base, base + 10), base + 1 + wrap);
        EXPECT_EQ(frameOf(entry(2), base, base + 10), base + 2);
        EXPECT_EQ(frameOf(entry(3), base, base + 10), base + 3);
        EXPECT_GE(calls("TRIGGER_CAMERA"), 2 + 3);  // the start's two, one per image
        EXPECT_EQ(cam_->StopRun(nullptr), 0);
        EXPECT_TRUE(hasKamqorumRun(newLog(), "Images/sec. in Brevisto at board 0.\r\n"));
        // one stop line per run: a second stop has no run to end
        EXPECT_EQ(cam_->StopRun(nullptr), 0);
        EXPECT_FALSE(hasKamqorumRun(newLog(), "Images/sec."));
        cam_.reset();
    }
}

TEST_F(KamQorumRunTest, OutOfOrderAndFaultyBuffersAreQueuedAgainAndTheRunGoesOn) {
    // buffer 1 filled first, then buffer 0: both complete, buffer 1 signalled
    // while 0 is expected: 1 goes back, 0's image is taken
    openCamera();
    nyx::sim::BrevistoFaults f;
    f.outOfOrder = 1;
    board().setFaults(f);
    ASSERT_EQ(cam_->PreStartCam(0x10, 0, 0, 3), 0);
    std::uint32_t base = board().framesDelivered();
    ASSERT_EQ(cam_->StartCam(), 0);
    board().clearCalls();
    int n = -1;
    EXPECT_EQ(readyFor(1, base + 2, &n), 1);
    EXPECT_TRUE(hasKamqorumRun(newLog(), "Brevisto 0 Image dropped! Expected buffer 1, got buffer 0.\r\n"));
    EXPECT_EQ(frameOf(entry(0), base, base + 3), base + 1);  // buffer 0 got the second frame
    const auto c = runCalls();
    ASSERT_GE(c.size(), 2u);
    EXPECT_EQ(c[0], "ADD_BUFFER_TO_LIST 1");
    EXPECT_EQ(cam_->StopCam(nullptr), 0);
    cam_.reset();

    // the expected buffer with a bit of 0xF008: queued again, logged
    openCamera();
    f = {};
    f.statusBits = 0x8;
    f.statusCount = 1;
    board().setFaults(f);
    ASSERT_EQ(cam_->PreStartCam(0x10, 0, 0, 3), 0);
    base = board().framesDelivered();
    ASSERT_EQ(cam_->StartCam(), 0);
    EXPECT_EQ(readyFor(1, base + 2, &n), 0);
    EXPECT_TRUE(hasKamqorumRun(newLog(), "Brevisto 0 Image dropped! Expected buffer 0, got picstat: 8.\r\n"));
    EXPECT_EQ(readyFor(1, base + 2, &n), 1);  // buffer 1's image is next
    EXPECT_EQ(frameOf(entry(0), base, base + 3), base + 1);
    EXPECT_EQ(cam_->StopCam(nullptr), 0);
    cam_.reset();

    // transfer-error bits: queued again, triggered again, logged; then images
    openCamera();
    f = {};
    f.statusBits = 0x1002;
    f.statusCount = 1;
    board().setFaults(f);
    ASSERT_EQ(cam_->PreStartCam(0x10, 0, 0, 3), 0);
    base = board().framesDelivered();
    ASSERT_EQ(cam_->StartCam(), 0);
    board().clearCalls();
    EXPECT_EQ(readyFor(0, base + 1, &n), 0);
    EXPECT_TRUE(hasKamqorumRun(newLog(), "Error qorum 0x1002 errorcnt: 0\r\n"));
    const auto c2 = runCalls();
    ASSERT_GE(c2.size(), 2u);
    EXPECT_EQ(c2[0], "ADD_BUFFER_TO_LIST 0");
    EXPECT_EQ(c2[1], "TRIGGER_CAMERA");
    int r = 0;
    for (int i = 0; i < 4 && r != 1; ++i) r = next(&n);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(cam_->StopCam(nullptr), 0);
}

TEST_F(KamQorumRunTest, AnOverdueImageRestartsTheBoardFiveTimesAtMost) {
    openCamera();
    // a 40 ms exposure in mode 0 (short exposures, internal trigger)
    ASSERT_EQ(cam_->PreStartCam(0x10, 0, 0, 3), 0);
    ASSERT_EQ(cam_->StopCam(nullptr), 0);
    cam_->iExposure = 40000;
    nyx::sim::BrevistoFaults f;
    f.stall = true;
    board().setFaults(f);
    ASSERT_EQ(cam_->PreStartCam(0x10, 0, 0, 3), 0);
    ASSERT_EQ(cam_->iTimeoutMs, 5040);
    ASSERT_EQ(cam_->StartCam(), 0);
    newLog();
    int n = 0;
    std::uint8_t repeat = 0;
    auto check = [&](int advance) {
        clock_.advance(advance);
        return cam_->CamReady(&n, cam_->iNextBuffer, 1, &repeat);
    };
    EXPECT_EQ(check(0), 0);     // the first check without an image
    EXPECT_EQ(check(2000), 0);
    EXPECT_EQ(check(3050), 0);  // 5050 ms after it: not yet
    EXPECT_FALSE(hasKamqorumRun(newLog(), "Timeout error"));
    board().clearCalls();
    EXPECT_EQ(check(1), 0);     // 5051 ms: stop, prepare, start
    std::string log = newLog();
    EXPECT_TRUE(hasKamqorumRun(log, "Timeout error. Expected ch: ")) << log;
    EXPECT_TRUE(hasKamqorumRun(log, "Errorcnt: 0\r\n")) << log;
    EXPECT_EQ(calls("STOP_CAMERA"), 2);  // StopCam and PreStartCam
    EXPECT_EQ(calls("START_CAMERA"), 1);
    // four more in a row end the run
    int r = 0, checks = 0;
    while (r == 0 && checks < 40) {
        r = check(2000);
        ++checks;
    }
    EXPECT_EQ(r, kTimeout);
    EXPECT_EQ(countOf(newLog(), "Timeout error. Expected ch: "), 4);
    EXPECT_EQ(cam_->StopCam(nullptr), 0);
    cam_.reset();

    // external trigger: never restarted
    openCamera();
    ASSERT_EQ(cam_->setcoc(0, 0, 1, 1, 1, 1, 0, 0, "1.000", 0, 0, 0), 0);
    board().setFaults(f);
    ASSERT_EQ(cam_->PreStartCam(0x10, 0, 0, 3), 0);
    ASSERT_EQ(cam_->StartCam(), 0);
    newLog();
    for (int i = 0; i < 60; ++i) EXPECT_EQ(check(2000), 0);
    EXPECT_FALSE(hasKamqorumRun(newLog(), "Timeout error"));
    EXPECT_EQ(cam_->StopCam(nullptr), 0);
}

TEST_F(KamQorumRunTest, LongExposuresAreNotTriggeredAfterAnImage) {
    openCamera();
    ASSERT_EQ(cam_->setcoc(0x20000, 1, 1, 1, 1, 1, 0, 0, "0.010", 0, 0, 0), 0);
    ASSERT_EQ(cam_->PreStartCam(0x10, 0, 0, 3), 0);
    ASSERT_EQ(cam_->StartCam(), 0);
    board().clearCalls();
    int n = 0, got = 0;
    for (int i = 0; i < 8 && got < 3; ++i)
        if (next(&n) == 1) ++got;
    EXPECT_EQ(got, 3);
    EXPECT_EQ(calls("TRIGGER_CAMERA"), 0);
    EXPECT_GE(calls("ADD_BUFFER_TO_LIST"), 3);
    EXPECT_EQ(cam_->StopCam(nullptr), 0);
}

TEST_F(KamQorumRunTest, AveragingAnswersThreeUntilTheSumIsFull) {
    openCamera();
    ASSERT_NE(cam_->SetAveraging(1), 0);  // two images per result
    ASSERT_EQ(cam_->PreStartCam(0x10, 0, 0, 3), 0);
    const std::uint32_t base = board().framesDelivered();
    ASSERT_EQ(cam_->StartCam(), 0);
    std::vector<int> answers;
    int n = 0;
    while (answers.size() < 4) {
        const int r = next(&n);
        ASSERT_NE(r, -100);
        if (r != 0) answers.push_back(r);
    }
    EXPECT_EQ(answers, (std::vector<int>{3, 1, 3, 1}));
    const auto a = frame(base), b = frame(base + 1);
    int bad = 0;
    for (int i = 0; i < kEntry; ++i)
        if (entry(0)[i] != (a[i] + b[i]) / 2) ++bad;
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(cam_->StopCam(nullptr), 0);
}

TEST_F(KamQorumRunTest, AReferenceOfAnotherSizeEndsTheStart) {
    openCamera();
    ASSERT_NE(cam_->AllocReference(), 0);
    cam_->stRefImage.info.iWidth = kW / 2;
    EXPECT_EQ(cam_->PreStartCam(0x14, 0, 0, 3), static_cast<int>(0x80104007u));
    EXPECT_TRUE(hasKamqorumRun(newLog(), "Error 80104007 Starting Brevisto at board 0.\r\n"));
    // the camera whose preparation failed is not started
    const int started = calls("START_CAMERA");
    EXPECT_EQ(cam_->StartCam(), static_cast<int>(0x80104007u));
    EXPECT_EQ(calls("START_CAMERA"), started);
    EXPECT_FALSE(hasKamqorumRun(newLog(), "Start Brevisto"));
    cam_->stRefImage.info.iWidth = kW;
    EXPECT_EQ(cam_->PreStartCam(0x14, 0, 0, 3), 0);
    EXPECT_EQ(cam_->StartCam(), 0);
    EXPECT_EQ(calls("START_CAMERA"), started + 1);
    EXPECT_EQ(cam_->StopCam(nullptr), 0);
}

TEST_F(KamQorumRunTest, ReplayPacesAndEndsAsAsked) {
    openCamera(4);
    ASSERT_EQ(cam_->PreStartCam(0x11, 0, 0, 3), 0);
    ASSERT_EQ(cam_->StartCam(), 0);
    int n = 0, r = 0;
    while (r != 2) ASSERT_NE(r = next(&n), -100);
    ASSERT_EQ(cam_->StopCam(nullptr), 0);
    board().clearCalls();

    const struct {
        int flags;
        std::vector<int> numbers, answers;
    } cases[] = {
        {0x8, {0, 1, 2, 3, 0, 1}, {1, 1, 1, 1, 1, 1}},
        {0x9, {0, 1, 2, 3, 3, 3}, {1, 1, 1, 2, 2, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        cam_->iActIndex = 0;
        cam_->SetDisplayRate(1, -200);
        ASSERT_EQ(cam_->PreStartCam(c.flags, 0, 0, 3), 0);
        EXPECT_EQ(cam_->StartCam(), 0);
        std::vector<int> numbers, answers;
        const std::uint64_t t0 = clock_.nowMs();
        for (std::size_t i = 0; i < c.numbers.size(); ++i) {
            std::uint8_t repeat = 0;
            answers.push_back(cam_->CamReady(&n, 0, 0, &repeat));
            numbers.push_back(n);
        }
        // at most five images per second: 200 ms between two
        EXPECT_GE(clock_.nowMs() - t0, 200u * (c.numbers.size() - 1));
        EXPECT_EQ(numbers, c.numbers);
        EXPECT_EQ(answers, c.answers);
        EXPECT_EQ(cam_->StopCam(nullptr), 0);
    }
    EXPECT_EQ(calls("START_CAMERA") + calls("TRIGGER_CAMERA"), 0);  // a replay never starts the board
}

TEST_F(KamQorumRunTest, StopCamWithTheCameraHeldElsewhere) {
    openCamera();
    std::atomic<bool> held{false}, release{false};
    std::thread other([&] {
        cam_->mxMutex->wait(INFINITE);
        held = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        cam_->mxMutex->release();
    });
    while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::vector<int> results;
    for (int i = 0; i < 5; ++i) results.push_back(cam_->StopCam(nullptr));
    release = true;
    other.join();
    EXPECT_EQ(results, (std::vector<int>{0, 0, 0, 0, kTimeout}));
    EXPECT_EQ(countOf(newLog(), "waiting for the camera in StopCam"), 5);
    EXPECT_EQ(cam_->StopCam(nullptr), 0);
}

TEST_F(KamQorumRunTest, ThreadedSingleImageAndLiveThroughTheSlot) {
    slot_ = std::make_unique<CKamSlot>();
    ASSERT_EQ(slot_->OpenQorum(0, 0, 0), 0);
    ASSERT_EQ(slot_->Init(0), 0);
    ASSERT_EQ(slot_->SetupRecorder(ring_.data(), 4, 0, 3, 0), 0);
    const std::uint32_t base = board().framesDelivered();
    ASSERT_EQ(slot_->PreStartCam(0x8040, 0, 0, 0), 0);
    ASSERT_EQ(slot_->StartCam(), 0);
    ASSERT_TRUE(waitUntil([&] { return stopState_ != -1; }, 60000));
    EXPECT_EQ(stopState_, 2);  // the single image ended the run
    EXPECT_EQ(slot_->StopCam(nullptr), 0);
    EXPECT_EQ(frameOf(entry(0), base, base + 3), base);
    EXPECT_EQ(slot_->GetPixelValue(5, 7, 0), frame(base)[7 * kW + 5]);

    // live: images until stopped
    images_ = 0;
    stopState_ = -1;
    newLog();
    ASSERT_EQ(slot_->PreStartCam(0x8020, 0, 0, 0), 0);
    ASSERT_EQ(slot_->StartCam(), 0);
    ASSERT_TRUE(waitUntil([&] { return images_ >= 5; }, 60000));
    // a stop that finds the thread inside an image is repeated, as the frame does
    std::string log;
    for (int i = 0; i < 4 && !hasKamqorumRun(log, "Images/sec."); ++i) {
        EXPECT_EQ(slot_->StopCam(nullptr), 0);
        log += newLog();
    }
    EXPECT_TRUE(hasKamqorumRun(log, "Images/sec. in Brevisto at board 0.\r\n")) << log;
    EXPECT_EQ(slot_->CloseCam(), 0);
}

TEST_F(KamQorumRunTest, AFlowFileProgramsItsEntriesOneAfterAnother) {
    const std::string path = nyx::test::makeTempDir("flow") + "/brevisto_flow.txt";
    nyx::test::writeFile(path, "NYX - Flow File\r\n1.000\r\n2.000\r\n3.000\r\n");
    openCamera(8);
    ASSERT_EQ(cam_->LoadFlowFile(path), 0);
    auto exposures = [&] {
        std::vector<std::string> out;
        for (const std::string& c : board().calls())
            if (c.rfind("SETMODE", 0) == 0) out.push_back(c.substr(c.find(' ', 13) + 1, 4));
        board().clearCalls();
        return out;
    };
    ASSERT_EQ(cam_->PreStartCam(0x110, 0, 0, 7), 0);
    const auto first = exposures();  // the changed settings, then entry 0
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.back(), "1000");
    ASSERT_EQ(cam_->StartCam(), 0);
    int n = 0, r = 0;
    std::vector<int> answers;
    while (answers.size() < 3) {
        ASSERT_NE(r = next(&n), -100);
        if (r != 0) answers.push_back(r);
    }
    EXPECT_EQ(answers, (std::vector<int>{1, 1, 2}));  // past the last entry the run ends
    EXPECT_EQ(exposures(), (std::vector<std::string>{"2000", "3000"}));
    EXPECT_EQ(cam_->StopCam(nullptr), 0);

    // an entry the board refuses ends the run and the flow file
    ASSERT_EQ(cam_->PreStartCam(0x110, 0, 0, 7), 0);
    ASSERT_EQ(cam_->StartCam(), 0);
    nyx::sim::BrevistoFaults f;
    f.setModeError = -3;
    board().setFaults(f);
    script().expectMessageBox("Error -3 in SETMODE!\n\rTry to restart program.", nyx::os::IDOK);
    r = 0;
    while (r == 0) ASSERT_NE(r = next(&n), -100);
    EXPECT_EQ(r, static_cast<int>(0x80104009u));
    EXPECT_EQ(script().remaining(), 0);
    board().setFaults({});
    EXPECT_EQ(cam_->StopCam(nullptr), 0);
    std::remove(path.c_str());
}

TEST_F(KamQorumRunTest, DirectRecordingLeavesTheWrittenFileAsTheRange) {
    const std::string dir = nyx::test::makeTempDir("direct");
    const std::string file = dir + "/brevisto.tif";
    openCamera();
    cam_->InitDirectRecord(file, 100, 3, 10, 0);
    ASSERT_EQ(cam_->PreStartCam(0x90, 0, 0, 3), 0);
    const std::uint32_t base = board().framesDelivered();
    ASSERT_EQ(cam_->StartCam(), 0);
    std::vector<int> numbers;
    int n = 0;
    while (numbers.size() < 5) {
        const int r = next(&n);
        ASSERT_NE(r, -100);
        ASSERT_GE(r, 0);
        if (r == 1) numbers.push_back(n);
    }
    EXPECT_EQ(numbers, (std::vector<int>{0, 1, 2, 3, 4}));  // the file's count before each image
    EXPECT_EQ(cam_->StopCam(nullptr), 0);
    int current = -1, entries = 0;
    EXPECT_EQ(cam_->GetActNumPicAndCamState(&current, &entries, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(entries, 5);
    // an independent reader: five pages, the first is the first frame
    const std::string out = nyx::test::runCommand(
        "/usr/bin/python3 -c \"import sys,tifffile; t=tifffile.TiffFile(sys.argv[1]); "
        "print(len(t.pages), int(t.pages[0].asarray()[7,5]))\" " + file);
    EXPECT_EQ(out, "5 " + std::to_string(frame(base)[7 * kW + 5]) + "\n");
    std::filesystem::remove_all(dir);
}

TEST_F(KamQorumRunTest, RestartAndWaitTakesAFreshImageIntoBufferZeroOrTimesOut) {
    openCamera();
    // a single image without the thread: buffer 0 every time
    ASSERT_EQ(cam_->PreStartCam(0x40, 0, 0, 0), 0);
    const std::uint32_t base = board().framesDelivered();
    ASSERT_EQ(cam_->StartCam(), 0);
    // the start's two triggers fill buffers 0 and 1; both events stay set
    ASSERT_TRUE(waitUntil([&] { return board().framesDelivered() >= base + 2; }, 60000));
    for (std::uint32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        board().clearCalls();
        EXPECT_EQ(cam_->RestartAndWait(), 2);
        const auto c = runCalls();
        ASSERT_GE(c.size(), 2u);
        EXPECT_EQ(c[0], "TRIGGER_CAMERA");
        EXPECT_EQ(c[1], "ADD_BUFFER_TO_LIST 0");
        // the triggered frame, not one the buffers held before
        EXPECT_EQ(frameOf(cam_->stActImage.pixels, base, base + 4), base + 2 + i);
        EXPECT_EQ(frameOf(entry(0), base, base + 4), base + 2 + i);
    }
    // a board that delivers nothing: the image time-out
    nyx::sim::BrevistoFaults f;
    f.stall = true;
    board().setFaults(f);
    cam_->iTimeoutMs = 300;
    EXPECT_EQ(cam_->RestartAndWait(), kTimeout);
    board().setFaults({});
    EXPECT_EQ(cam_->StopCam(nullptr), 0);
}

TEST_F(KamQorumRunTest, DoubleImagesKeepBothExposuresInTheRing) {
    openCamera(4);
    // camera mode 1: the board's buffers hold two exposures, one above the other
    ASSERT_EQ(cam_->setcoc(0x10000, 1, 1, 1, 1, 1, 0, 0, "1.000", 0, 0, 0), 0);
    EXPECT_EQ(board().modeWord(), 0x21);
    cam_->ReloadSize();
    ASSERT_EQ(cam_->GetHeight(), 2 * kH);
    std::uint8_t twice = 0;
    cam_->GetDoubleImage(&twice);
    EXPECT_EQ(twice, 1);
    // the same number of entries, now of the double size (ring_ holds 4 of them)
    ASSERT_EQ(cam_->SetupRecorder(ring_.data(), 4, 0, 3, 0), 0);
    ASSERT_EQ(cam_->PreStartCam(0x10, 0, 0, 3), 0);
    const std::uint32_t base = board().framesDelivered();
    ASSERT_EQ(cam_->StartCam(), 0);
    int n = 0, got = 0;
    for (int i = 0; i < 6 && got < 2; ++i)
        if (next(&n) == 1) ++got;
    ASSERT_EQ(got, 2);
    EXPECT_EQ(cam_->StopCam(nullptr), 0);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const auto want = frame(base + static_cast<std::uint32_t>(i), 2 * kH);
        EXPECT_EQ(std::memcmp(ring_.data() + std::size_t(i) * want.size(), want.data(), want.size() * 2), 0);
    }
}

TEST_F(KamQorumRunTest, ABoardThatDoesNotStopIsOpenedOnceMore) {
    // the re-initialised board runs with the buffers it had
    openCamera();
    nyx::sim::BrevistoFaults f;
    f.stopError = -110;
    board().setFaults(f);
    ASSERT_EQ(cam_->PreStartCam(0x10, 0, 0, 3), 0);
    std::string log = newLog();
    EXPECT_TRUE(hasKamqorumRun(log, "Error -110 Starting Brevisto at board 0. Try to reinit.\r\n")) << log;
    EXPECT_FALSE(hasKamqorumRun(log, "Error -110 Starting Brevisto at board 0.\r\n")) << log;
    const auto all = board().calls();
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all[0], "STOP_CAMERA");
    EXPECT_EQ(all[1], "INITBOARD 0");
    const std::uint32_t base = board().framesDelivered();
    ASSERT_EQ(cam_->StartCam(), 0);
    int n = 0, r = 0;
    while (r == 0) ASSERT_NE(r = next(&n), -100);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(frameOf(entry(0), base, base + 2), base);
    EXPECT_EQ(cam_->StopCam(nullptr), 0);
    cam_.reset();

    // a re-initialisation that fails ends the start; the board is still closed
    openCamera();
    f.initError = -4;
    board().setFaults(f);
    EXPECT_EQ(cam_->PreStartCam(0x10, 0, 0, 3), -4);
    log = newLog();
    EXPECT_TRUE(hasKamqorumRun(log, "Error -110 Starting Brevisto at board 0. Try to reinit.\r\n")) << log;
    EXPECT_TRUE(hasKamqorumRun(log, "Error -4 Starting Brevisto at board 0.\r\n")) << log;
    board().setFaults({});
    board().clearCalls();
    cam_.reset();
    EXPECT_EQ(calls("FREE_BUFFER"), 2);
    EXPECT_EQ(calls("CLOSEBOARD"), 1);
}
