// The window-handle table without Qt: never-reused handles, sinks read through
// an fd on their owner thread, sends answered there, and the C surface.
#include "os/hwnd.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>
#include <thread>
#include <vector>

#include <poll.h>

using namespace nyx::os;

// The set keeps the value of every destroyed sink, so a handle that comes round again within the
// 200 rounds fails the insert.
TEST(Handles, NeverReusedAndDeadAfterDestroy) {
    std::set<HWND> seen;
    for (int i = 0; i < 200; ++i) {
        HWND h = createSink({});
        ASSERT_NE(h, nullptr);
        EXPECT_TRUE(seen.insert(h).second) << "handle reused";
        EXPECT_TRUE(isWindow(h));
        destroySink(h);
        EXPECT_FALSE(isWindow(h));
        EXPECT_FALSE(postMessage(h, WM_APP, 1, 2));
    }
    EXPECT_FALSE(isWindow(nullptr));
    EXPECT_FALSE(isWindow(reinterpret_cast<HWND>(0x12345)));
    // 77 is a marker: a send that finds no window must leave the caller's result untouched.
    LRESULT r = 77;
    EXPECT_EQ(sendMessage(reinterpret_cast<HWND>(0x12345), {}, {}, &r), SendStatus::InvalidWindow);
    EXPECT_EQ(r, 77);
}

TEST(Handles, MainWindowIsSettableAndDiesWithItsWindow) {
    HWND a = createSink({});
    HWND b = createSink({});
    setMainWindow(a);
    EXPECT_EQ(mainWindow(), a);
    EXPECT_EQ(nyx_GetMainWindow(), a);
    setMainWindow(b);  // replaced, as the print preview does
    EXPECT_EQ(mainWindow(), b);
    // Destroying the current main window clears the setting to null; it does not fall back to a,
    // which is still alive here.
    destroySink(b);
    EXPECT_EQ(mainWindow(), nullptr);
    destroySink(a);
}

TEST(Handles, SinkQueueIsReadThroughItsFdOnTheOwnerThread) {
    struct Rec {
        int camera;
        double exposure;
    };
    std::vector<WndMessage> got;
    // The handler answers with twice wParam, which is where the 42 (from 21) and the 10 (from 5)
    // further down come from.
    HWND h = createSink([&](HWND, const WndMessage& m) -> LRESULT {
        got.push_back(m);
        return static_cast<LRESULT>(m.wParam * 2);
    });
    const int fd = sinkFd(h);
    ASSERT_GE(fd, 0);
    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0) << "empty queue must not be readable";

    std::thread worker([h] {
        for (int i = 0; i < 100; ++i) postMessage(h, WM_APP + 1, i, -i, WndMessage::makePayload(Rec{i, i * 0.5}));
    });
    // Joining first means all 100 posts are queued, so the exact count below does not depend on
    // timing.
    worker.join();
    ASSERT_EQ(::poll(&p, 1, 1000), 1);
    EXPECT_EQ(pendingCount(h, WM_APP + 1), 100);

    WndMessage m;
    ASSERT_TRUE(peekMessage(h, &m, false));  // a look takes nothing
    // Message 0 acts as a wildcard here and counts whatever is queued.
    EXPECT_EQ(pendingCount(h, 0), 100);
    int n = 0;
    while (peekMessage(h, &m, true)) {
        Rec r{};
        ASSERT_TRUE(m.payloadAs(&r));
        EXPECT_EQ(m.wParam, static_cast<WPARAM>(n));
        EXPECT_EQ(m.lParam, -n);
        EXPECT_EQ(r.camera, n);
        EXPECT_DOUBLE_EQ(r.exposure, n * 0.5);
        ++n;
    }
    EXPECT_EQ(n, 100);
    EXPECT_EQ(::poll(&p, 1, 0), 0) << "drained queue must not stay readable";
    double wrongSize = 0;
    EXPECT_FALSE(m.payloadAs(&wrongSize));

    // sends: direct on the owner thread, answered by dispatch elsewhere
    LRESULT r = 0;
    WndMessage s;
    s.msg = WM_APP + 2;
    s.wParam = 21;
    // This thread created the sink, so the handler runs inside the call and no dispatch is needed.
    EXPECT_EQ(sendMessage(h, s, {}, &r), SendStatus::Done);
    EXPECT_EQ(r, 42);
    // From another thread the send blocks until the owner dispatches, so the owner has to poll and
    // dispatch before it calls get(); waiting on the future first would let the 5000 ms run out
    // and yield -1.
    auto fut = std::async(std::launch::async, [h] {
        LRESULT x = 0;
        return nyx_SendMessageTimeout(h, WM_APP + 3, 5, 0, 5000, &x) ? x : -1;
    });
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    EXPECT_EQ(dispatchSink(h), 1);
    EXPECT_EQ(fut.get(), 10);
    destroySink(h);
}

TEST(Handles, DestroyedSinkCancelsPendingSendsAndDropsCount) {
    HWND h = createSink({});
    // Twelve messages: wParam is the sequence 0 to 3, lParam the camera 0 to 2.
    for (int cam = 0; cam < 3; ++cam)
        for (int i = 0; i < 4; ++i) ASSERT_TRUE(postMessage(h, WM_APP + 7, i, cam));
    postMessage(h, WM_APP + 8, 0, 0);
    // Removes the four of camera 1, leaving eight.
    EXPECT_EQ(dropQueued(h, WM_APP + 7, [](const WndMessage& m) { return m.lParam == 1; }), 4);
    // The callback gives the grouping key. Cameras 0 and 2 have four messages each and keep only
    // the last posted, so six go and {3, 0} and {3, 2} stay.
    EXPECT_EQ(dropQueuedKeepNewest(h, WM_APP + 7, [](const WndMessage& m) { return m.lParam; }), 6);
    EXPECT_EQ(pendingCount(h, WM_APP + 7), 2);
    // The two survivors plus the one WM_APP + 8, which neither drop touched.
    EXPECT_EQ(pendingCount(h, 0), 3);
    std::vector<std::pair<WPARAM, LPARAM>> left;
    WndMessage m;
    while (peekMessage(h, &m, true))
        if (m.msg == WM_APP + 7) left.emplace_back(m.wParam, m.lParam);
    EXPECT_EQ(left, (std::vector<std::pair<WPARAM, LPARAM>>{{3, 0}, {3, 2}}));

    auto fut = std::async(std::launch::async, [h] {
        WndMessage s;
        s.msg = WM_APP + 9;
        LRESULT r = 5;
        SendStatus st = sendMessage(h, s, {}, &r);
        return std::make_pair(st, r);
    });
    while (pendingCount(h, WM_APP + 9) == 0) std::this_thread::yield();
    // The loop above has seen the send in the queue, so this destroys a sink with a caller still
    // waiting; any earlier, the send could meet a dead handle instead. The waiter wakes with
    // Cancelled and its 5 unchanged.
    destroySink(h);
    auto [st, r] = fut.get();
    EXPECT_EQ(st, SendStatus::Cancelled);
    EXPECT_EQ(r, 5);
}

TEST(Handles, CSurfacePostsDataByValue) {
    // Static, so the captureless lambda can reach it and still convert to a plain C function
    // pointer.
    static std::vector<UINT> seen;
    HWND h = nyx_wnd_create_sink(
        [](HWND, UINT msg, WPARAM, LPARAM, void*) -> LRESULT {
            seen.push_back(msg);
            return 0;
        },
        nullptr);
    unsigned char buf[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_TRUE(nyx_PostMessageData(h, WM_APP + 4, 1, 2, buf, sizeof buf));
    buf[0] = 99;  // the queued copy is not the caller's buffer
    // Null data with a non-zero size is refused and queues nothing, so the dispatch below counts
    // two messages, not three.
    EXPECT_FALSE(nyx_PostMessageData(h, WM_APP + 4, 1, 2, nullptr, 4));
    WndMessage m;
    // Only a look: the message stays queued for the dispatch.
    ASSERT_TRUE(peekMessage(h, &m, false));
    ASSERT_EQ(m.payloadSize(), 12u);
    EXPECT_EQ((*m.payload)[0], 1);
    EXPECT_TRUE(nyx_PostMessage(h, WM_CLOSE, 0, 0));
    EXPECT_EQ(nyx_DispatchSink(h), 2);
    EXPECT_EQ(seen, (std::vector<UINT>{WM_APP + 4, WM_CLOSE}));
    nyx_wnd_destroy(h);
    EXPECT_FALSE(nyx_IsWindow(h));
}
