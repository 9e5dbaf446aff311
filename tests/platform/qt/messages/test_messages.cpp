// Posted messages on Qt: values intact across threads, system numbers safe on
// widgets, exact drop counts under a flood, per-camera drains, and posts that
// race the receiver's destruction.
#include "gui_fixture.h"
#include "qt/message.h"

#include <QApplication>
#include <QThread>
#include <QWidget>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace nyx;
using namespace nyx::qt;
using nyx::qt::testing::GuiTest;

namespace {
constexpr std::uint32_t WM_KAM_IMAGE = os::WM_APP + 1;

struct KamStatus {  // a 12-byte record, as the camera threads send
    std::uint32_t status;
    std::int32_t camera;
    std::uint32_t frame;
};
// Three 4-byte fields leave no room for padding; a field added or widened stops the build here.
static_assert(sizeof(KamStatus) == 12);
}  // namespace

class Messages : public GuiTest {};

// Numbers below 1000 are moved up by kSystemMessageBlock, 1000 to 65535 stay as they are, and
// larger ones share kGenericMessageType. So 999 becomes kSystemMessageBlock + 999 while 1000 stays
// 1000. QEvent::User is 1000 and the highest type Qt accepts is 65535, which is why the rows sit
// on both sides of these limits.
TEST_F(Messages, EventTypesNeverLandOnQtsOwn) {
    struct Row {
        std::uint32_t msg;
        int type;
    } rows[] = {{os::WM_SETTEXT, kSystemMessageBlock + 12}, {os::WM_CLOSE, kSystemMessageBlock + 0x10},
                {os::WM_KEYDOWN, kSystemMessageBlock + 0x100}, {os::WM_COMMAND, kSystemMessageBlock + 0x111},
                {999, kSystemMessageBlock + 999}, {1000, 1000}, {os::WM_APP + 200, 0x8000 + 200},
                {65535, 65535}, {65536, kGenericMessageType}, {0xFFFFFFFFu, kGenericMessageType}};
    for (const Row& r : rows) {
        EXPECT_EQ(eventTypeFor(r.msg), r.type) << r.msg;
        EXPECT_GE(eventTypeFor(r.msg), QEvent::User);
    }
}

TEST_F(Messages, WorkerPostReachesHandlerInGuiThreadIntact) {
    QWidget w;
    HWND h = handleOf(&w);
    struct Seen {
        WndMessage m;
        bool guiThread;
    };
    std::vector<Seen> seen;
    onMessage(&w, WM_KAM_IMAGE, [&](const WndMessage& m) -> LRESULT {
        seen.push_back({m, QThread::currentThread() == qApp->thread()});
        return 0;
    });
    std::thread worker([h] {
        // Each value would change if it were narrowed on the way: the wParam has bits above the
        // lower 32, the lParam is negative, and the status has its top bit set.
        EXPECT_TRUE(os::postMessage(h, WM_KAM_IMAGE, 0xFFFFFFFF00000001ull, -5,
                                    os::WndMessage::makePayload(KamStatus{0x80000001u, 3, 4711})));
        // Cut to 32 bits, this lParam would arrive as 0. The post carries no payload, so the
        // handler must see a payload size of 0 and not the record of the post before it.
        EXPECT_TRUE(os::postMessage(h, WM_KAM_IMAGE, 2, std::int64_t(1) << 40));
    });
    // Joining before any event is processed makes the pending count exact: both posts are queued
    // and neither has been handled.
    worker.join();
    EXPECT_EQ(os::pendingCount(h, WM_KAM_IMAGE), 2);
    EXPECT_FALSE(isIdleFor(h, WM_KAM_IMAGE));
    pump();
    EXPECT_TRUE(isIdleFor(h, WM_KAM_IMAGE));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].guiThread);
    EXPECT_EQ(seen[0].m.wParam, 0xFFFFFFFF00000001ull);
    EXPECT_EQ(seen[0].m.lParam, -5);
    KamStatus k{};
    ASSERT_TRUE(seen[0].m.payloadAs(&k));
    EXPECT_EQ(k.status, 0x80000001u);
    EXPECT_EQ(k.camera, 3);
    EXPECT_EQ(k.frame, 4711u);
    EXPECT_EQ(seen[1].m.lParam, std::int64_t(1) << 40);
    EXPECT_EQ(seen[1].m.payloadSize(), 0u);
}

TEST_F(Messages, SystemNumbersPostedToWidgetsReachTheHandler) {
    QWidget w;  // a plain widget: Qt reads type 12 as a paint event, 0x10 as Destroy
    w.resize(120, 40);
    w.show();
    HWND h = handleOf(&w);
    std::vector<std::uint32_t> handled;
    for (std::uint32_t msg : std::initializer_list<std::uint32_t>{os::WM_SETTEXT, os::WM_CLOSE, os::WM_KEYDOWN, os::WM_COMMAND})
        onMessage(&w, msg, [&handled](const WndMessage& m) -> LRESULT {
            handled.push_back(m.msg);
            return 0;
        });
    // The fifth number, 0x0101, has no handler and must pass without a trace: the list below holds
    // just the other four, in posting order.
    for (std::uint32_t msg : std::initializer_list<std::uint32_t>{os::WM_SETTEXT, os::WM_CLOSE, os::WM_KEYDOWN, os::WM_COMMAND, 0x0101u /* no handler */})
        ASSERT_TRUE(os::postMessage(h, msg, 0, 0));
    pump();
    EXPECT_EQ(handled, (std::vector<std::uint32_t>{os::WM_SETTEXT, os::WM_CLOSE, os::WM_KEYDOWN, os::WM_COMMAND}));
    // WM_CLOSE went to the handler, which returned 0, so the window must be neither hidden nor
    // destroyed.
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(os::isWindow(h));
}

TEST_F(Messages, DrainDuringFloodCountsExactly) {
    QWidget w;
    HWND h = handleOf(&w);
    // A plain int is enough, because the handler runs in the GUI thread, the same one that reads
    // the count.
    int delivered = 0;
    onMessage(&w, WM_KAM_IMAGE, [&](const WndMessage&) -> LRESULT { return ++delivered, 0; });
    constexpr int kPosts = 200000;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 0; i < kPosts; ++i) os::postMessage(h, WM_KAM_IMAGE, static_cast<WPARAM>(i), 0);
        done = true;
    });
    int dropped = 0;
    // Dropping and delivering take turns while the worker posts, so the queue is emptied at
    // arbitrary points of the flood. A message counted twice or lost in between would break the
    // sum below.
    while (!done.load()) {
        dropped += os::dropQueued(h, WM_KAM_IMAGE);
        QCoreApplication::processEvents();
    }
    worker.join();
    // Posts made after the loop's last drop can still be queued when done turns true; with the
    // worker joined, this drop and the pump account for them.
    dropped += os::dropQueued(h, WM_KAM_IMAGE);
    pump();
    EXPECT_EQ(delivered + dropped, kPosts) << delivered << " delivered, " << dropped << " dropped";
    EXPECT_GT(dropped, 0);
    EXPECT_EQ(os::pendingCount(h, WM_KAM_IMAGE), 0);
}

TEST_F(Messages, PerCameraDrainKeepsNewestOfEachCamera) {
    QWidget w;
    HWND h = handleOf(&w);
    std::vector<std::pair<WPARAM, LPARAM>> seen;
    onMessage(&w, WM_KAM_IMAGE, [&](const WndMessage& m) -> LRESULT {
        seen.emplace_back(m.wParam, m.lParam);
        return 0;
    });
    // The -1 marks this handler's entries. The message is posted with lParam 0, so a drain that
    // looked at the key alone would take it for camera 0.
    onMessage(&w, os::WM_APP + 2, [&](const WndMessage& m) -> LRESULT {
        seen.emplace_back(m.wParam, -1);
        return 0;
    });
    std::thread worker([h] {
        for (int i = 0; i < 30; ++i) {
            os::postMessage(h, WM_KAM_IMAGE, i, i % 3);  // camera = lParam
            if (i == 10) os::postMessage(h, os::WM_APP + 2, 99, 0);  // another number stays
        }
    });
    worker.join();
    EXPECT_EQ(os::pendingCount(h, WM_KAM_IMAGE, [](const WndMessage& m) { return m.lParam == 1; }), 10);
    // Thirty posts give ten for each of three cameras; keeping one of each drops 27 and leaves i =
    // 27, 28 and 29. A second drain finds nothing older to drop.
    EXPECT_EQ(os::dropQueuedKeepNewest(h, WM_KAM_IMAGE, [](const WndMessage& m) { return m.lParam; }), 27);
    EXPECT_EQ(os::dropQueuedKeepNewest(h, WM_KAM_IMAGE, [](const WndMessage& m) { return m.lParam; }), 0);
    pump();
    // 99 was posted after i = 10, ahead of the three survivors, so it comes first: the drain keeps
    // the queue's order.
    EXPECT_EQ(seen, (std::vector<std::pair<WPARAM, LPARAM>>{{99, -1}, {27, 0}, {28, 1}, {29, 2}}));
}

TEST_F(Messages, PostToWindowBeingDestroyedIsDeliveredOrDropped) {
    for (int round = 0; round < 20; ++round) {
        auto* w = new QWidget;
        HWND h = handleOf(w);
        std::atomic<int> delivered{0};
        onMessage(w, WM_KAM_IMAGE, [&](const WndMessage&) -> LRESULT { return ++delivered, 0; });
        std::atomic<int> accepted{0};
        std::atomic<bool> refusedThenAccepted{false};
        std::thread worker([&] {
            bool refused = false;
            for (int i = 0; i < 20000; ++i) {
                bool ok = os::postMessage(h, WM_KAM_IMAGE, i, 0);
                if (ok) ++accepted;
                // This tests refusals from earlier passes, since refused is updated on the next
                // line. Once one post has been refused, no later one may succeed.
                if (ok && refused) refusedThenAccepted = true;
                refused = refused || !ok;
                if (refused && i % 64 == 0) std::this_thread::yield();
            }
        });
        while (accepted.load() < 50 * (round + 1)) QCoreApplication::processEvents();
        // The wait above grows from 50 accepted posts in the first round to 1000 in the last, so
        // the deletion meets the worker at different points of its 20000 posts.
        delete w;  // while the worker keeps posting
        // The worker uses this round's locals by reference, so it has to end before they do; the
        // counters are also final only after the join.
        worker.join();
        pump();
        EXPECT_FALSE(os::isWindow(h));
        EXPECT_FALSE(refusedThenAccepted.load()) << "a dead handle took a message";
        // Less is allowed: accepted messages still queued when the widget dies are dropped without
        // reaching the handler.
        EXPECT_LE(delivered.load(), accepted.load());
        EXPECT_EQ(os::pendingCount(h, 0), 0);
    }
}
