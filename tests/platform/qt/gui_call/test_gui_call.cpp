// callOnGuiThread: runs on the GUI thread and hands a large record back by
// value; a caller that gives up (time-out, cancel) keeps its own copy as it
// was, and a result that comes late touches nothing of the caller's.
#include "gui_fixture.h"
#include "qt/gui_call.h"

#include <QApplication>
#include <QThread>

#include <atomic>
#include <cstring>
#include <future>
#include <thread>

using namespace nyx;
using namespace nyx::qt;
using nyx::qt::testing::GuiTest;

namespace {

// As large as the camera structure the settings dialog copies.
struct Record {
    std::uint8_t bytes[17616];
};
static_assert(sizeof(Record) == 17616);

Record filled(std::uint8_t seed) {
    Record r;
    for (std::size_t i = 0; i < sizeof r.bytes; ++i) r.bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    return r;
}

bool sameAs(const Record& r, std::uint8_t seed) {
    const Record want = filled(seed);
    return std::memcmp(r.bytes, want.bytes, sizeof r.bytes) == 0;
}

// What a worker ends with: the status and its own variable, written only from a finished call.
struct CallerView {
    os::SendStatus status;
    Record mine;
};

std::future<CallerView> callFromWorker(std::function<Record()> fn, std::uint32_t timeoutMs,
                                       os::CancelToken* token = nullptr) {
    return std::async(std::launch::async, [fn = std::move(fn), timeoutMs, token] {
        CallerView v{os::SendStatus::Done, filled(0xAA)};
        auto r = callOnGuiThread(fn, timeoutMs, token);
        if (r.ok()) v.mine = *r.value;
        v.status = r.status;
        return v;
    });
}

bool ready(std::future<CallerView>& f) { return f.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }

}  // namespace

class GuiCall : public GuiTest {};

TEST_F(GuiCall, LargeRecordComesBackByValueFromTheGuiThread) {
    std::atomic<bool> onGui{false};
    auto f = callFromWorker(
        [&] {
            onGui = QThread::currentThread() == qApp->thread();
            return filled(3);
        },
        2500);
    ASSERT_TRUE(waitUntil([&] { return ready(f); }, 60000));
    const CallerView v = f.get();
    EXPECT_EQ(v.status, os::SendStatus::Done);
    EXPECT_TRUE(onGui);
    EXPECT_TRUE(sameAs(v.mine, 3));

    // on the GUI thread itself the work runs at once
    auto direct = callOnGuiThread([] { return 41 + 1; }, 0);
    EXPECT_EQ(direct.status, os::SendStatus::Done);
    EXPECT_EQ(direct.value.value_or(0), 42);
}

TEST_F(GuiCall, BlockedGuiThreadTimesOutAndTheWorkNeverRuns) {
    std::atomic<int> ran{0};
    auto f = callFromWorker([&] { return ++ran, filled(5); }, 2500);
    // the GUI thread is busy elsewhere: no events, only time passes
    while (!ready(f)) {
        clock_.sleepMs(100);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const CallerView v = f.get();
    EXPECT_EQ(v.status, os::SendStatus::TimedOut);
    EXPECT_TRUE(sameAs(v.mine, 0xAA));
    pump();  // the queued call comes up now: nobody waits for it any more
    EXPECT_EQ(ran, 0);
}

TEST_F(GuiCall, LateResultIsDroppedInsideTheCall) {
    std::atomic<bool> workerDone{false};
    std::atomic<int> ran{0};
    std::future<CallerView> f;
    // the work starts in time but finishes after the caller gave up
    f = callFromWorker(
        [&] {
            ++ran;
            while (!workerDone) {
                clock_.sleepMs(100);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                workerDone = ready(f);
            }
            return filled(9);
        },
        2500);
    ASSERT_TRUE(waitUntil([&] { return ready(f); }, 20000));
    const CallerView v = f.get();
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(v.status, os::SendStatus::TimedOut);
    EXPECT_TRUE(sameAs(v.mine, 0xAA));
}

TEST_F(GuiCall, CancelEndsTheWaitAndShutDownRefusesNewCalls) {
    os::CancelToken token;
    std::atomic<int> ran{0};
    auto f = callFromWorker([&] { return ++ran, filled(1); }, os::kInfinite, &token);
    while (os::pendingSendCount() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    token.cancel();
    ASSERT_EQ(f.get().status, os::SendStatus::Cancelled);
    pump();
    EXPECT_EQ(ran, 0);

    os::beginShutdown();
    auto g = callFromWorker([&] { return ++ran, filled(1); }, os::kInfinite);
    EXPECT_EQ(g.get().status, os::SendStatus::Cancelled);
    os::resetShutdown();
    pump();
    EXPECT_EQ(ran, 0);
}
