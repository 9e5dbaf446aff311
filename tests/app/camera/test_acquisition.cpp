// The acquisition thread of the camera base with a scripted CamReady: what a
// run posts and sends to the main window, the time-out count, replay pacing,
// the locks around a pass, suspension and ending the thread while it waits
// in its stop message; the owner-tagged camera lock; the current-image switch.
#include "camera/cammutex.h"
#include "ckamtest.h"

#include "os/event.h"
#include "os/handles.h"
#include "os/hwnd.h"
#include "os/mutex.h"
#include "os/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>

using nyx::test::CKamTest;
namespace os = nyx::os;

// KamStatus lives in the global namespace: so do its comparison and printer.
bool operator==(const KamStatus& a, const KamStatus& b) {
    return a.iError == b.iError && a.iImageNumber == b.iImageNumber && a.iState == b.iState;
}
void PrintTo(const KamStatus& s, std::ostream* os) {
    *os << "{0x" << std::hex << static_cast<std::uint32_t>(s.iError) << std::dec << ", " << s.iImageNumber << ", "
        << s.iState << "}";
}

namespace {

constexpr int kCamIndex = 3;
const std::int32_t kTimeoutError = KAM_ERR_IMAGE_TIMEOUT;

struct Note {
    std::uint32_t msg;
    KamStatus status;
    LPARAM lParam;
};

// A sink as the application's main window; its messages are handled (and
// the stop message answered) only while the test pumps it.
class MainWindow {
public:
    MainWindow() {
        hwnd_ = os::createSink([this](HWND, const os::WndMessage& m) {
            Note n{m.msg, {}, m.lParam};
            EXPECT_TRUE(m.payloadAs(&n.status)) << "message 0x" << std::hex << m.msg << " without its status";
            std::lock_guard<std::mutex> lk(lock_);
            notes_.push_back(n);
            return LRESULT{0};
        });
        os::setMainWindow(hwnd_);
    }
    ~MainWindow() {
        os::setMainWindow(nullptr);
        os::destroySink(hwnd_);
    }
    HWND hwnd() const { return hwnd_; }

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
    // Handles what arrives within ms.
    void pumpFor(int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        pumpUntil([&] { return std::chrono::steady_clock::now() > end; });
    }
    std::vector<Note> notes(std::uint32_t msg) const {
        std::lock_guard<std::mutex> lk(lock_);
        std::vector<Note> out;
        for (const Note& n : notes_)
            if (n.msg == msg) out.push_back(n);
        return out;
    }
    std::vector<KamStatus> images() const {
        std::vector<KamStatus> out;
        for (const Note& n : notes(WM_KAM_IMAGE)) out.push_back(n.status);
        return out;
    }
    int stops() const { return static_cast<int>(notes(WM_KAM_STOPPED).size()); }
    void clear() {
        std::lock_guard<std::mutex> lk(lock_);
        notes_.clear();
    }

private:
    HWND hwnd_ = nullptr;
    mutable std::mutex lock_;
    std::vector<Note> notes_;
};

// Event waits measured by a clock that runs 500 times faster: the 2000 ms
// buffer wait times out after about 4 ms.
class FastWaits {
public:
    FastWaits() {
        const auto t0 = std::chrono::steady_clock::now();
        os::setWaitTimeSource([t0] {
            return static_cast<std::uint64_t>(
                std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0)
                    .count() / 2);
        });
    }
    ~FastWaits() { os::setWaitTimeSource({}); }
};

// A camera with its thread, two manual-reset buffer events of its own and
// the main window; the thread is parked when the constructor returns.
class AcquisitionTest : public ::testing::Test {
protected:
    void SetUp() override {
        cam_ = std::make_unique<CKamTest>();
        for (HANDLE& e : ev_) e = nyx_CreateEvent(TRUE, FALSE, nullptr);
        cam_->hBufEvent[0] = ev_[0];
        cam_->hBufEvent[1] = ev_[1];
        cam_->iCamIndex = kCamIndex;
        cam_->iActIndex = 11;
    }
    void TearDown() override {
        if (cam_) cam_->EndAcquisitionThread();
        cam_.reset();
        for (HANDLE e : ev_) nyx_CloseHandle(e);
    }
    void startThread(bool suspended = false) {
        ASSERT_TRUE(cam_->StartAcquisitionThread(THREAD_PRIORITY_NORMAL, suspended));
        if (!suspended) waitParked();
    }
    void waitParked() {
        // parked and asleep: the wake event was consumed by the wait
        ASSERT_TRUE(win_.pumpUntil([&] { return cam_->bThreadParked == 1 && !cam_->hWakeEvent->isSet(); }));
    }
    // What a camera class's start does.
    void startRun() {
        cam_->bRunning = 1;
        cam_->hWakeEvent->set();
    }
    // What a camera class's stop does.
    void stopRun() {
        cam_->bRunning = 0;
        nyx_SetEvent(ev_[0]);
        nyx_SetEvent(ev_[1]);
        if (!cam_->bThreadParked) cam_->hWakeEvent->set();
    }
    static CKamTest::Answer image(int number, int result = 1, std::function<void(CKamTest&)> action = {}) {
        return CKamTest::Answer{result, {number, 0}, "", std::move(action)};
    }
    int timeoutPosts() const {
        int n = 0;
        for (const KamStatus& s : win_.images()) n += s.iState == 0 && s.iError == kTimeoutError;
        return n;
    }

    MainWindow win_;
    std::unique_ptr<CKamTest> cam_;
    HANDLE ev_[2] = {nullptr, nullptr};
};

// ---- runs with buffers ---------------------------------------------------------

struct RunCase {
    const char* name;
    int displayRate;
    std::uint8_t oneImage;
    std::uint8_t directRecord;
    std::vector<std::pair<int, int>> answers;  // CamReady: (image number, result)
    std::vector<KamStatus> posted;
    KamStatus stopped;
    int camReadyCalls;
};

TEST_F(AcquisitionTest, RunsPostByImageNumberAndEndWithOneStopMessage) {
    startThread();
    const std::vector<RunCase> cases = {
        {"display rate 3", 3, 0, 0, {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 2}},
         {{0, 3, 1}, {0, 6, 1}, {0, 9, 2}}, {0, 11, 2}, 9},
        {"last image not on the rate", 2, 0, 0, {{4, 1}, {5, 2}}, {{0, 4, 1}}, {0, 11, 2}, 2},
        {"direct recording stops with the image number", 1, 0, 1, {{4, 1}, {7, 2}}, {{0, 4, 1}, {0, 7, 2}},
         {0, 7, 2}, 2},
        {"one image although CamReady goes on", 1, 1, 0, {{1, 1}}, {{0, 1, 1}}, {0, 11, 1}, 1},
        {"CamReady fails", 1, 0, 0, {{3, 1}, {0, -77}}, {{0, 3, 1}}, {-77, 0, 4}, 2},
        {"nothing to report keeps running", 1, 0, 0, {{0, 0}, {0, 0}, {8, 2}}, {{0, 8, 2}}, {0, 11, 2}, 3},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        win_.clear();
        cam_->ClearCalls();
        cam_->SetDisplayRate(c.displayRate, 0x7FFF);
        cam_->bOneImage = c.oneImage;
        cam_->bDirectRecord = c.directRecord;
        for (const auto& [number, result] : c.answers) cam_->Script("CamReady", image(number, result));
        nyx_SetEvent(ev_[0]);  // stays set: every pass finds buffer 0
        startRun();
        ASSERT_TRUE(win_.pumpUntil([&] { return win_.stops() == 1; }));
        waitParked();
        win_.pumpFor(20);
        nyx_ResetEvent(ev_[0]);

        EXPECT_EQ(win_.images(), c.posted);
        const auto stops = win_.notes(WM_KAM_STOPPED);
        ASSERT_EQ(stops.size(), 1u);
        EXPECT_EQ(stops[0].status, c.stopped);
        EXPECT_EQ(stops[0].lParam, kCamIndex);
        for (const Note& n : win_.notes(WM_KAM_IMAGE)) EXPECT_EQ(n.lParam, kCamIndex);
        const auto calls = cam_->Calls("CamReady");
        EXPECT_EQ(static_cast<int>(calls.size()), c.camReadyCalls);
        for (const auto& call : calls) {
            EXPECT_EQ(call.args[1], 0);  // buffer 0
            EXPECT_EQ(call.args[2], 0);  // not a time-out
        }
        EXPECT_EQ(cam_->bRunning, 0);
        cam_->bOneImage = 0;
        cam_->bDirectRecord = 0;
    }
}

TEST_F(AcquisitionTest, RepeatFlagCallsCamReadyAgainWhileTheResultIsOdd) {
    startThread();
    cam_->Script("CamReady", CKamTest::Answer{1, {1, 1}, "", {}});  // odd, repeat
    cam_->Script("CamReady", CKamTest::Answer{2, {2, 1}, "", {}});  // even: repeat ignored
    nyx_SetEvent(ev_[1]);
    startRun();
    ASSERT_TRUE(win_.pumpUntil([&] { return win_.stops() == 1; }));
    EXPECT_EQ(cam_->CallCount("CamReady"), 2);
    EXPECT_EQ(cam_->Calls("CamReady")[1].args[1], 1);  // buffer 1 both times
    EXPECT_EQ(win_.images(), (std::vector<KamStatus>{{0, 2, 2}}));
}

TEST_F(AcquisitionTest, ReplayPostsEveryImageAndWaitsForThePaintedSignal) {
    startThread();
    cam_->bReplay = 1;
    cam_->SetDisplayRate(3, 0x7FFF);
    auto consume = [this](CKamTest&) { nyx_ResetEvent(ev_[0]); };
    cam_->Script("CamReady", image(1, 1, consume));
    cam_->Script("CamReady", image(2, 1, consume));
    cam_->Script("CamReady", image(3, 2, consume));
    nyx_SetEvent(ev_[0]);
    startRun();
    for (int n = 1; n <= 2; ++n) {
        ASSERT_TRUE(win_.pumpUntil([&] { return static_cast<int>(win_.images().size()) == n; }));
        win_.pumpFor(100);
        // held until the frame says the image was painted
        EXPECT_EQ(cam_->CallCount("CamReady"), n);
        EXPECT_EQ(cam_->bRunning, 1);
        cam_->SignalEvents();
    }
    ASSERT_TRUE(win_.pumpUntil([&] { return win_.stops() == 1; }));
    EXPECT_EQ(win_.images(), (std::vector<KamStatus>{{0, 1, 1}, {0, 2, 1}, {0, 3, 2}}));
    EXPECT_EQ(win_.notes(WM_KAM_STOPPED)[0].status, (KamStatus{0, 11, 2}));
}

// ---- time-outs -----------------------------------------------------------------

TEST_F(AcquisitionTest, NinthTimeOutInARowEndsTheRun) {
    FastWaits fast;
    startThread();
    cam_->iNextBuffer = -1;  // no buffer expected: CamReady is not asked
    startRun();
    ASSERT_TRUE(win_.pumpUntil([&] { return win_.stops() == 1; }));
    const std::vector<KamStatus> nine(9, KamStatus{kTimeoutError, 11, 0});
    EXPECT_EQ(win_.images(), nine);
    EXPECT_EQ(win_.notes(WM_KAM_STOPPED)[0].status, (KamStatus{kTimeoutError, 0, 4}));
    EXPECT_EQ(cam_->CallCount("CamReady"), 0);
}

TEST_F(AcquisitionTest, TimeOutsGoOnWhileWaitingForATriggerOrWhileCamReadyAnswers) {
    FastWaits fast;
    startThread();
    struct Case {
        const char* name;
        std::uint8_t waitTrigger;
        int nextBuffer;
    };
    for (const Case& c : {Case{"external trigger", 1, -1}, Case{"CamReady answers 0", 0, 1}}) {
        SCOPED_TRACE(c.name);
        win_.clear();
        cam_->ClearCalls();
        cam_->bWaitTrigger = c.waitTrigger;
        cam_->iNextBuffer = c.nextBuffer;
        startRun();
        // a pass posts its time-out before it asks CamReady
        const int calls = c.nextBuffer == 1 ? 12 : 0;
        ASSERT_TRUE(win_.pumpUntil([&] { return timeoutPosts() >= 12 && cam_->CallCount("CamReady") >= calls; }));
        EXPECT_EQ(win_.stops(), 0);
        EXPECT_EQ(cam_->bRunning, 1);
        for (const auto& call : cam_->Calls("CamReady")) {
            EXPECT_EQ(call.args[1], 1);  // the buffer expected next
            EXPECT_EQ(call.args[2], 1);  // with the time-out flag
        }
        cam_->SetDefault("CamReady", CKamTest::Answer{});
        stopRun();
        // A pass that finds the run already stopped before it waits parks as an
        // idle pass and sends nothing; one that was waiting reports the stop.
        waitParked();
        win_.pumpFor(20);
        ASSERT_LE(win_.stops(), 1);
        if (win_.stops() == 1) {
            EXPECT_EQ(win_.notes(WM_KAM_STOPPED)[0].status.iState, 0);  // stopped from outside
        }
        nyx_ResetEvent(ev_[0]);
        nyx_ResetEvent(ev_[1]);
        cam_->bWaitTrigger = 0;
    }
}

TEST_F(AcquisitionTest, ABufferBetweenTimeOutsStartsTheCountAgain) {
    FastWaits fast;
    // the fifth time-out post brings a buffer, on the thread, before its next wait
    std::atomic<int> timeouts{0};
    const HANDLE buffer0 = ev_[0];
    os::setMessageSpy([&](const os::SpyRecord& r) {
        if (r.kind == os::SpyRecord::Post && r.msg == WM_KAM_IMAGE && ++timeouts == 5) nyx_SetEvent(buffer0);
    });
    startThread();
    cam_->iNextBuffer = -1;
    cam_->Script("CamReady", image(7, 1, [this](CKamTest&) { nyx_ResetEvent(ev_[0]); }));
    startRun();
    ASSERT_TRUE(win_.pumpUntil([&] { return win_.stops() == 1; }));
    os::setMessageSpy({});
    std::vector<KamStatus> expected(5, KamStatus{kTimeoutError, 11, 0});
    expected.push_back({0, 7, 1});
    expected.insert(expected.end(), 9, KamStatus{kTimeoutError, 11, 0});
    EXPECT_EQ(win_.images(), expected);
    EXPECT_EQ(win_.notes(WM_KAM_STOPPED)[0].status, (KamStatus{kTimeoutError, 0, 4}));
}

// ---- idle passes, keep-awake, suspension ---------------------------------------

TEST_F(AcquisitionTest, IdlePassSendsNothingAndLetsTheMachineSleep) {
    std::mutex lock;
    std::vector<DWORD> states;
    CKamBase::SetKeepAwakeHook([&](DWORD s) {
        std::lock_guard<std::mutex> lk(lock);
        states.push_back(s);
    });
    startThread();
    cam_->hWakeEvent->set();  // a wake without a run
    waitParked();
    win_.pumpFor(50);
    EXPECT_TRUE(win_.notes(0x8064).empty());
    EXPECT_EQ(win_.stops(), 0);
    EXPECT_EQ(cam_->stStopStatus.load().iState, 10);

    cam_->Script("CamReady", image(1, 2));
    nyx_SetEvent(ev_[0]);
    startRun();
    ASSERT_TRUE(win_.pumpUntil([&] { return win_.stops() == 1; }));
    waitParked();
    cam_->EndAcquisitionThread();
    CKamBase::SetKeepAwakeHook({});

    const DWORD awake = KAM_ES_CONTINUOUS | KAM_ES_SYSTEM_REQUIRED | KAM_ES_DISPLAY_REQUIRED;
    std::lock_guard<std::mutex> lk(lock);
    // parked (continuous only), woken (awake), ... and continuous only at the end
    ASSERT_GE(states.size(), 4u);
    EXPECT_EQ(states.front(), KAM_ES_CONTINUOUS);
    EXPECT_EQ(states[1], awake);
    EXPECT_EQ(states.back(), KAM_ES_CONTINUOUS);
    for (std::size_t i = 1; i < states.size(); ++i) EXPECT_NE(states[i], states[i - 1]) << i;
}

TEST_F(AcquisitionTest, ThreadCreatedSuspendedRunsNoPassUntilResumed) {
    startThread(true);
    EXPECT_EQ(cam_->SuspendThread(1), 1);  // nested
    EXPECT_EQ(cam_->SuspendThread(0), 2);
    cam_->Script("CamReady", image(1, 2));
    nyx_SetEvent(ev_[0]);
    startRun();
    win_.pumpFor(100);
    EXPECT_EQ(cam_->CallCount("CamReady"), 0);
    EXPECT_EQ(cam_->stStopStatus.load(), (KamStatus{0, 0, 0}));  // not even an idle pass
    EXPECT_EQ(cam_->SuspendThread(0), 1);
    ASSERT_TRUE(win_.pumpUntil([&] { return win_.stops() == 1; }));
    EXPECT_EQ(cam_->CallCount("CamReady"), 1);
}

TEST_F(AcquisitionTest, ClosingWhileTheThreadWaitsInItsStopMessage) {
    startThread();
    cam_->Script("CamReady", image(1, 2));
    nyx_SetEvent(ev_[0]);
    startRun();
    // the frame does not answer: the thread waits in the send
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (os::pendingCount(win_.hwnd(), WM_KAM_STOPPED) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(os::pendingCount(win_.hwnd(), WM_KAM_STOPPED), 1);
    cam_->EndAcquisitionThread();  // cancels the send, joins the thread
    EXPECT_EQ(cam_->pThread, nullptr);
    cam_.reset();
    // the cancelled message is never handled for the camera that is gone
    win_.pumpFor(20);
    EXPECT_EQ(win_.stops(), 0);
    EXPECT_EQ(win_.images(), (std::vector<KamStatus>{{0, 1, 2}}));
}

// ---- locks ---------------------------------------------------------------------

TEST_F(AcquisitionTest, CameraMutexHeldElsewhereSkipsThePassAndTheBufferIsTakenNext) {
    startThread();
    std::atomic<bool> released{false};
    std::atomic<bool> held{false};
    std::thread holder([&] {
        cam_->mxMutex->wait(INFINITE);
        held = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        released = true;
        cam_->mxMutex->release();
    });
    while (!held) std::this_thread::yield();
    std::atomic<bool> tookAfterRelease{false};
    cam_->Script("CamReady", image(1, 2, [&](CKamTest&) { tookAfterRelease = released.load(); }));
    nyx_SetEvent(ev_[0]);
    startRun();
    ASSERT_TRUE(win_.pumpUntil([&] { return win_.stops() == 1; }));
    holder.join();
    EXPECT_TRUE(tookAfterRelease);
    EXPECT_EQ(cam_->CallCount("CamReady"), 1);
    EXPECT_EQ(win_.images(), (std::vector<KamStatus>{{0, 1, 2}}));
}

// A stop that holds the camera mutex while a buffer comes: the thread waits
// for the mutex with the buffer in hand, and after the stop the buffer
// belongs to no run. A direct recording's stop has finished its files by
// then, so an image taken now would land on disk after the recording ended.
TEST_F(AcquisitionTest, ABufferThatCameDuringTheStopIsNotTakenAfterIt) {
    startThread();
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    std::thread stop([&] {
        cam_->mxMutex->wait(INFINITE);
        held = true;
        while (!release) std::this_thread::yield();
        cam_->bRunning = 0;  // the stop clears the run flag under the mutex
        cam_->mxMutex->release();
    });
    while (!held) std::this_thread::yield();
    cam_->SetDefault("CamReady", image(1, 1));
    nyx_SetEvent(ev_[0]);
    startRun();
    // the thread has the buffer and waits for the mutex
    win_.pumpFor(300);
    release = true;
    stop.join();
    ASSERT_TRUE(win_.pumpUntil([&] { return win_.stops() == 1; }));
    waitParked();
    nyx_ResetEvent(ev_[0]);
    EXPECT_EQ(cam_->CallCount("CamReady"), 0);
    EXPECT_TRUE(win_.images().empty());
    const auto stops = win_.notes(WM_KAM_STOPPED);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].status, (KamStatus{0, 11, 0}));
}

TEST_F(AcquisitionTest, ExternalLockTakesTurnsWithTheGui) {
    CCamMutex ext;
    cam_->pExtLock = &ext;
    startThread();
    const auto gui = static_cast<std::int32_t>(os::currentThreadId());
    ASSERT_EQ(ext.Wait(gui, INFINITE), WAIT_OBJECT_0);
    const auto threadTag = static_cast<std::int32_t>(cam_->pThread->id());
    std::atomic<std::int32_t> ownerInPass{0};
    cam_->Script("CamReady", image(1, 2, [&](CKamTest&) { ownerInPass = ext.Owner(); }));
    nyx_SetEvent(ev_[0]);
    startRun();
    win_.pumpFor(100);
    EXPECT_EQ(cam_->CallCount("CamReady"), 0);  // the GUI holds the camera
    EXPECT_EQ(ext.Release(), 0u);
    ASSERT_TRUE(win_.pumpUntil([&] { return win_.stops() == 1; }));
    EXPECT_EQ(ownerInPass, threadTag);
    EXPECT_EQ(ext.Owner(), 0);  // given back after the pass
    cam_->EndAcquisitionThread();
    cam_->pExtLock = nullptr;
}

TEST_F(AcquisitionTest, AGuiReaderWaitingForTheCameraLockGetsItBeforeTheNextPass) {
    // The buffers are always ready, so the thread comes straight back to the
    // camera mutex after a pass; a reader that waits for it meanwhile (the
    // display conversion, the settings dialog's copy) goes first.
    startThread();
    cam_->iDisplayRate = 1 << 30;  // no image messages
    std::mutex lock;
    std::vector<std::string> order;
    auto note = [&](const char* what) {
        std::lock_guard<std::mutex> l(lock);
        order.push_back(what);
    };
    auto noted = [&] {
        std::lock_guard<std::mutex> l(lock);
        return order.size();
    };
    std::thread reader;
    cam_->Script("CamReady", image(1, 1, [&](CKamTest& c) {
        note("pass");
        reader = std::thread([&] {
            if (c.LockCamera(1) != 0) return;
            note("reader");
            c.LockCamera(0);
        });
        while (c.iLockWaiters.load() == 0) std::this_thread::yield();
    }));
    cam_->SetDefault("CamReady", image(1, 1, [&](CKamTest&) { note("pass"); }));
    nyx_SetEvent(ev_[0]);  // manual reset: stays set
    startRun();
    const bool three = win_.pumpUntil([&] { return noted() >= 3; });
    stopRun();
    waitParked();
    if (reader.joinable()) reader.join();
    ASSERT_TRUE(three);
    order.resize(3);
    EXPECT_EQ(order, (std::vector<std::string>{"pass", "reader", "pass"}));
}

TEST(CamMutex, OwnerReentersOneReleaseEndsItAndOnlyTheOwnerReleases) {
    CCamMutex m;
    ASSERT_EQ(m.Wait(7, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(m.Wait(7, 0), WAIT_OBJECT_0);  // re-entry, not counted
    EXPECT_EQ(m.Owner(), 7);

    DWORD otherWait = 0, otherRelease = 0;
    std::thread other([&] {
        otherRelease = m.Release();  // not the owner
        otherWait = m.Wait(9, 50);
    });
    other.join();
    EXPECT_EQ(otherRelease, static_cast<DWORD>(ERROR_NOT_OWNER));
    EXPECT_EQ(otherWait, static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(m.Owner(), 7);  // the owner keeps it and can re-enter
    EXPECT_EQ(m.Wait(7, 0), WAIT_OBJECT_0);

    EXPECT_EQ(m.Release(), 0u);  // one release ends the ownership
    EXPECT_EQ(m.Owner(), 0);
    EXPECT_EQ(m.Release(), static_cast<DWORD>(ERROR_NOT_OWNER));
    std::thread taker([&] {
        otherWait = m.Wait(9, 1000);
        otherRelease = m.Release();
    });
    taker.join();
    EXPECT_EQ(otherWait, WAIT_OBJECT_0);
    EXPECT_EQ(otherRelease, 0u);
}

TEST(CamMutex, CloseEndsAWaiter) {
    CCamMutex m;
    ASSERT_EQ(m.Wait(1, INFINITE), WAIT_OBJECT_0);
    DWORD r = 0;
    std::thread waiter([&] { r = m.Wait(2, INFINITE); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    m.Close();
    waiter.join();
    EXPECT_EQ(r, static_cast<DWORD>(WAIT_FAILED));
}

TEST(KamLock, LockCameraTakesTheCameraMutexOnlyWhileRecordingProcessedImages) {
    CKamTest cam;
    auto takenElsewhere = [&cam] {
        DWORD r = 0;
        std::thread t([&] {
            r = cam.mxMutex->wait(0);
            if (r != WAIT_TIMEOUT) cam.mxMutex->release();
        });
        t.join();
        return r != WAIT_TIMEOUT;
    };
    EXPECT_EQ(cam.LockCamera(1), 0);  // not recording: nothing taken
    EXPECT_TRUE(takenElsewhere());
    cam.bRecord = 1;
    cam.bProcessImages = 1;
    EXPECT_EQ(cam.LockCamera(1), 0);
    EXPECT_FALSE(takenElsewhere());
    int other = 0;
    std::thread t([&] { other = cam.LockCamera(1); });
    t.join();
    EXPECT_EQ(other, KAM_ERR_TIMEOUT);
    EXPECT_EQ(cam.LockCamera(0), 0);
    EXPECT_TRUE(takenElsewhere());
}

// ---- the current image ---------------------------------------------------------

TEST(KamActImage, SetActImageLimitsTheIndexAndPostsIt) {
    MainWindow win;
    CKamTest cam;
    cam.iKamType = KAM_VQ4;
    cam.iCamIndex = kCamIndex;
    std::vector<std::unique_ptr<ImageRecord>> entries;
    std::vector<ImageRecord*> table;
    for (int i = 0; i < 5; ++i) {
        entries.push_back(std::make_unique<ImageRecord>());
        table.push_back(entries.back().get());
    }
    RecorderDesc& active = cam.stRecDesc[REC_DESC_ACTIVE];
    active.ppEntries = table.data();
    active.iEntryCount = 5;
    active.iLastValid = 4;
    std::vector<std::uint16_t> pixels(5 * 4);
    for (int i = 0; i < 5; ++i) entries[static_cast<std::size_t>(i)]->pixels = &pixels[static_cast<std::size_t>(4 * i)];

    struct Case {
        int index, used;
    };
    for (const Case& c : {Case{2, 2}, Case{4, 4}, Case{5, 4}, Case{1000, 4}, Case{-5, 4}, Case{0, 0}}) {
        SCOPED_TRACE(c.index);
        win.clear();
        EXPECT_EQ(cam.SetActImage(c.index, 0), c.used);
        EXPECT_EQ(cam.iActIndex, c.used);
        EXPECT_EQ(cam.stActImage.pixels, entries[static_cast<std::size_t>(c.used)]->pixels);
        win.pumpUntil([&] { return !win.images().empty(); });
        const auto notes = win.notes(WM_KAM_IMAGE);
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0].status, (KamStatus{0, c.used, 5}));
        EXPECT_EQ(notes[0].lParam, kCamIndex);
    }
    win.clear();
    EXPECT_EQ(cam.SetActImage(-1, 0), -1);
    win.pumpFor(20);
    EXPECT_TRUE(win.images().empty());
    EXPECT_EQ(cam.iActIndex, 0);
    active.ppEntries = nullptr;
    active.iEntryCount = 0;
}

}  // namespace
