// Send: direct on the receiver's thread; from other threads a posted call that
// times out on the (virtual) clock, is cancelled when the receiver dies, at
// shut-down or through a token, and never writes a late answer back.
#include "gui_fixture.h"
#include "qt/gui_host.h"
#include "qt/message.h"

#include <QApplication>
#include <QThread>
#include <QWidget>

#include <chrono>
#include <future>
#include <thread>

using namespace nyx;
using namespace nyx::qt;
using nyx::qt::testing::GuiTest;
using nyx::qt::testing::MessageSpy;
using namespace std::chrono_literals;

namespace {
constexpr std::uint32_t WM_KAM_STOPPED = os::WM_APP + 3;
constexpr LRESULT kUntouched = -777;

struct SendOutcome {
    os::SendStatus status;
    LRESULT result;
};

std::future<SendOutcome> sendFromWorker(HWND h, std::uint32_t msg, std::uint32_t timeoutMs,
                                        os::CancelToken* token = nullptr) {
    return std::async(std::launch::async, [=] {
        LRESULT r = kUntouched;
        os::SendOptions o;
        o.timeoutMs = timeoutMs;
        o.cancel = token;
        os::SendStatus st = send(h, msg, 1, 2, o, &r);
        return SendOutcome{st, r};
    });
}

}  // namespace

class Send : public GuiTest {
protected:
    // Waits (without pumping: the GUI is "stalled") until the send is queued.
    void waitQueued(HWND h, std::uint32_t msg) {
        for (int i = 0; i < 20000 && os::pendingCount(h, msg) == 0; ++i) std::this_thread::sleep_for(100us);
        ASSERT_EQ(os::pendingCount(h, msg), 1);
    }
};

TEST_F(Send, SameThreadSendIsADirectCallEvenNested) {
    QWidget a, b;
    HWND ha = handleOf(&a), hb = handleOf(&b);
    onMessage(&b, os::WM_APP + 10, [](const WndMessage& m) -> LRESULT { return static_cast<LRESULT>(m.wParam) + 1; });
    onMessage(&a, os::WM_APP + 11, [hb](const WndMessage& m) -> LRESULT {
        LRESULT inner = 0;  // a handler that sends again, as the controls do
        EXPECT_EQ(send(hb, os::WM_APP + 10, m.wParam * 10, 0, {}, &inner), os::SendStatus::Done);
        return inner;
    });
    MessageSpy spy;
    LRESULT r = 0;
    ASSERT_EQ(send(ha, os::WM_APP + 11, 4, 0, {}, &r), os::SendStatus::Done);  // no pumping needed
    EXPECT_EQ(r, 41);
    EXPECT_EQ(spy.count(os::SpyRecord::SendDirect, os::WM_APP + 11), 1);
    EXPECT_EQ(spy.count(os::SpyRecord::Send, os::WM_APP + 11), 0);
}

TEST_F(Send, CrossThreadSendIsAnsweredByTheGuiThread) {
    QWidget w;
    HWND h = handleOf(&w);
    bool onGui = false;
    onMessage(&w, os::WM_APP + 12, [&](const WndMessage& m) -> LRESULT {
        onGui = QThread::currentThread() == qApp->thread();
        return static_cast<LRESULT>(m.wParam + m.lParam);
    });
    auto fut = sendFromWorker(h, os::WM_APP + 12, 2500);
    ASSERT_TRUE(waitUntil([&] { return fut.wait_for(0s) == std::future_status::ready; }));
    SendOutcome o = fut.get();
    EXPECT_EQ(o.status, os::SendStatus::Done);
    EXPECT_EQ(o.result, 3);
    EXPECT_TRUE(onGui);
}

TEST_F(Send, TimesOutAt2500MsOfClockAndALateAnswerChangesNothing) {
    QWidget w;
    HWND h = handleOf(&w);
    int ran = 0;
    onMessage(&w, os::WM_APP + 13, [&](const WndMessage&) -> LRESULT { return ++ran, 42; });
    auto fut = sendFromWorker(h, os::WM_APP + 13, 2500);
    waitQueued(h, os::WM_APP + 13);
    clock_.sleepMs(2499);  // the GUI stalls: time passes, nothing is pumped
    EXPECT_EQ(fut.wait_for(30ms), std::future_status::timeout);
    clock_.sleepMs(1);
    ASSERT_EQ(fut.wait_for(5s), std::future_status::ready);
    SendOutcome o = fut.get();
    EXPECT_EQ(o.status, os::SendStatus::TimedOut);
    EXPECT_EQ(o.result, kUntouched);
    pump();  // the GUI wakes up and answers late, harmlessly
    EXPECT_EQ(ran, 1);
}

TEST_F(Send, ReceiverDestroyedCancelsTheWaitAtOnce) {
    auto* w = new QWidget;
    HWND h = handleOf(w);
    int ran = 0;
    onMessage(w, WM_KAM_STOPPED, [&](const WndMessage&) -> LRESULT { return ++ran, 1; });
    auto fut = sendFromWorker(h, WM_KAM_STOPPED, os::kInfinite);
    waitQueued(h, WM_KAM_STOPPED);
    delete w;  // the queued call dies with its receiver
    ASSERT_EQ(fut.wait_for(50ms), std::future_status::ready);
    SendOutcome o = fut.get();
    EXPECT_EQ(o.status, os::SendStatus::Cancelled);
    EXPECT_EQ(o.result, kUntouched);
    EXPECT_EQ(ran, 0);
    // a send to the dead handle is refused outright
    EXPECT_EQ(sendFromWorker(h, WM_KAM_STOPPED, 100).get().status, os::SendStatus::InvalidWindow);
}

TEST_F(Send, ShutDownCancelsPendingAndNewSends) {
    QWidget w;
    HWND h = handleOf(&w);
    int ran = 0;
    onMessage(&w, WM_KAM_STOPPED, [&](const WndMessage&) -> LRESULT { return ++ran, 1; });
    auto fut = sendFromWorker(h, WM_KAM_STOPPED, os::kInfinite);
    waitQueued(h, WM_KAM_STOPPED);
    stopGuiHost();
    ASSERT_EQ(fut.wait_for(50ms), std::future_status::ready);
    EXPECT_EQ(fut.get().status, os::SendStatus::Cancelled);
    EXPECT_EQ(sendFromWorker(h, WM_KAM_STOPPED, os::kInfinite).get().status, os::SendStatus::Cancelled);
    pump();
    EXPECT_EQ(ran, 0) << "a cancelled call must not run its handler";
}

TEST_F(Send, GuiJoiningASendingThreadCancelsFirstAndDoesNotHang) {
    // CloseCam: the camera thread sends WM_KAM_STOPPED while the GUI thread
    // (not pumping) stops it; cancelling the token before the join frees it.
    QWidget frame;
    HWND h = handleOf(&frame);
    int ran = 0;
    onMessage(&frame, WM_KAM_STOPPED, [&](const WndMessage&) -> LRESULT { return ++ran, 1; });
    os::CancelToken token;
    os::SendStatus status = os::SendStatus::Done;
    std::thread camera([&] {
        LRESULT r = kUntouched;
        os::SendOptions o;
        o.cancel = &token;
        status = send(h, WM_KAM_STOPPED, 0, 0, o, &r);
    });
    waitQueued(h, WM_KAM_STOPPED);
    token.cancel();
    camera.join();
    EXPECT_EQ(status, os::SendStatus::Cancelled);
    pump();
    EXPECT_EQ(ran, 0);
    // a cancelled token refuses further sends until reset
    EXPECT_EQ(sendFromWorker(h, WM_KAM_STOPPED, os::kInfinite, &token).get().status, os::SendStatus::Cancelled);
    token.reset();
    auto fut = sendFromWorker(h, WM_KAM_STOPPED, os::kInfinite, &token);
    ASSERT_TRUE(waitUntil([&] { return fut.wait_for(0s) == std::future_status::ready; }));
    EXPECT_EQ(fut.get().status, os::SendStatus::Done);
    EXPECT_EQ(ran, 1);
}

TEST_F(Send, DroppedSendIsCancelled) {
    QWidget w;
    HWND h = handleOf(&w);
    auto fut = sendFromWorker(h, os::WM_APP + 14, os::kInfinite);
    waitQueued(h, os::WM_APP + 14);
    EXPECT_EQ(os::dropQueued(h, os::WM_APP + 14), 1);
    ASSERT_EQ(fut.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(fut.get().status, os::SendStatus::Cancelled);
}
