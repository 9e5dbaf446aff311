// Mutexes, the message queue, threads and clocks.
#include "os/clock.h"
#include "os/event.h"
#include "os/msgqueue.h"
#include "os/mutex.h"
#include "os/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>

using namespace nyx::os;
using namespace std::chrono_literals;

namespace {

DWORD waitFromOtherThread(Mutex& m, DWORD ms, bool keep = false) {
    DWORD r = WAIT_FAILED;
    std::thread t([&] {
        r = m.wait(ms);
        if (!keep && (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED)) m.release();
    });
    t.join();
    return r;
}

}  // namespace

TEST(Mutex, RecursiveForOwnerAndExcludesOthers) {
    Mutex m;
    EXPECT_EQ(m.wait(0), WAIT_OBJECT_0);
    EXPECT_EQ(m.wait(100), WAIT_OBJECT_0);  // re-entry
    EXPECT_EQ(waitFromOtherThread(m, 20), WAIT_TIMEOUT);
    EXPECT_TRUE(m.release());
    EXPECT_EQ(waitFromOtherThread(m, 0), WAIT_TIMEOUT);  // still held once
    EXPECT_TRUE(m.release());
    EXPECT_FALSE(m.release());
    EXPECT_EQ(getLastError(), ERROR_NOT_OWNER);
    EXPECT_EQ(waitFromOtherThread(m, 1000), WAIT_OBJECT_0);
    {
        std::lock_guard<Mutex> g(m);
        EXPECT_EQ(waitFromOtherThread(m, 0), WAIT_TIMEOUT);
    }
}

TEST(Mutex, WaiterGetsItWhenReleased) {
    Mutex m;
    ASSERT_EQ(m.wait(0), WAIT_OBJECT_0);
    std::atomic<DWORD> r{WAIT_FAILED};
    std::thread t([&] {
        r = m.wait(10000);
        m.release();
    });
    std::this_thread::sleep_for(10ms);
    m.release();
    t.join();
    EXPECT_EQ(r.load(), WAIT_OBJECT_0);
}

TEST(Mutex, OwnerThreadExitingAbandonsIt) {
    Mutex m;
    std::thread([&] {
        EXPECT_EQ(m.wait(0), WAIT_OBJECT_0);
        EXPECT_EQ(m.wait(0), WAIT_OBJECT_0);
    }).join();
    EXPECT_EQ(m.wait(1000), WAIT_ABANDONED);  // counts as obtained
    EXPECT_EQ(waitFromOtherThread(m, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(m.release());
    EXPECT_FALSE(m.release());  // the dead owner's recursion did not carry over
    EXPECT_EQ(m.wait(0), WAIT_OBJECT_0);  // reported once
    m.release();
}

TEST(Mutex, DestroyedWhileHeldLeavesNoTrace) {
    std::thread([] {
        auto m = std::make_unique<Mutex>();
        m->wait(0);
        m.reset();  // the thread's exit must not touch it
    }).join();
}

TEST(MessageQueue, KeepsBoundariesAndOrder) {
    MessageQueue q;
    const std::string big(5000, 'x');
    q.post("first");
    q.post(big);
    q.post("");
    EXPECT_EQ(q.pending(), 3u);
    std::string m;
    ASSERT_TRUE(q.read(m, 0));
    EXPECT_EQ(m, "first");
    ASSERT_TRUE(q.read(m, 0));
    EXPECT_EQ(m, big);  // read whole
    ASSERT_TRUE(q.read(m, 0));
    EXPECT_EQ(m, "");
    EXPECT_FALSE(q.read(m, 20));
}

TEST(MessageQueue, ReaderWakesOnPostFromAnotherThread) {
    MessageQueue q;
    std::thread writer([&] {
        for (int i = 0; i < 100; ++i) q.post(std::to_string(i));
    });
    for (int i = 0; i < 100; ++i) {
        std::string m;
        ASSERT_TRUE(q.read(m, 10000));
        EXPECT_EQ(m, std::to_string(i));
    }
    writer.join();
}

TEST(MessageQueue, NamedInThisProcess) {
    EXPECT_FALSE(MessageQueue::open("loggingslot_x"));
    EXPECT_EQ(getLastError(), ERROR_FILE_NOT_FOUND);
    auto q = MessageQueue::create("loggingslot_x");
    ASSERT_TRUE(q);
    EXPECT_FALSE(MessageQueue::create("loggingslot_x"));
    EXPECT_EQ(getLastError(), ERROR_ALREADY_EXISTS);
    auto w = MessageQueue::open("loggingslot_x");
    ASSERT_EQ(w, q);
    w->post("entry");
    std::string m;
    EXPECT_TRUE(q->read(m, 0));
    EXPECT_EQ(m, "entry");
    q.reset();
    w.reset();
    EXPECT_TRUE(MessageQueue::create("loggingslot_x"));  // gone with its last user
}

TEST(Thread, JoinWithTimeOutLeavesAStuckThreadRunning) {
    auto release = std::make_shared<Event>(true);
    auto ended = std::make_shared<Event>(true);
    Thread t;
    std::atomic<DWORD> tidInside{0};
    ASSERT_TRUE(t.start([release, ended, &tidInside] {
        tidInside = currentThreadId();
        release->wait(INFINITE);
        ended->set();
    }));
    EXPECT_NE(t.id(), 0u);
    EXPECT_NE(t.id(), currentThreadId());
    EXPECT_FALSE(t.join(20));  // not ended: left running, never killed
    EXPECT_FALSE(t.finished());
    EXPECT_EQ(tidInside.load(), t.id());
    release->set();
    EXPECT_EQ(ended->wait(10000), WAIT_OBJECT_0);
    EXPECT_TRUE(t.join(10000));  // the detached thread still reports its end
    EXPECT_TRUE(t.finished());
}

// The id is asked of the kernel once per thread; a forked child's one thread
// has an id of its own (its process id), not the one its parent kept.
TEST(Thread, ThreadIdIsTheCallersEvenAfterAFork) {
    const DWORD mine = currentThreadId();
    EXPECT_EQ(mine, static_cast<DWORD>(::gettid()));
    EXPECT_EQ(currentThreadId(), mine);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(currentThreadId() == static_cast<DWORD>(::getpid()) ? 0 : 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(Thread, JoinsAndRestarts) {
    Thread t;
    std::atomic<int> runs{0};
    ASSERT_TRUE(t.start([&] { ++runs; }));
    EXPECT_TRUE(t.join(10000));
    ASSERT_TRUE(t.start([&] { ++runs; }));
    EXPECT_TRUE(t.join(INFINITE));
    EXPECT_EQ(runs.load(), 2);
}

TEST(Thread, PriorityLevelsMapToNiceValues) {
    const struct {
        int level;
        int nice;
    } table[] = {{THREAD_PRIORITY_IDLE, 19},        {THREAD_PRIORITY_LOWEST, 10},
                 {THREAD_PRIORITY_BELOW_NORMAL, 5}, {THREAD_PRIORITY_NORMAL, 0},
                 {THREAD_PRIORITY_ABOVE_NORMAL, -5}, {THREAD_PRIORITY_HIGHEST, -10},
                 {THREAD_PRIORITY_TIME_CRITICAL, -15}};
    for (const auto& row : table) EXPECT_EQ(niceForPriority(row.level), row.nice) << row.level;

    const int mine = ::getpriority(PRIO_PROCESS, 0);
    auto go = std::make_shared<Event>(true);
    std::atomic<int> seen{-100};
    Thread t;
    ASSERT_TRUE(t.start([go, &seen] {
        go->wait(INFINITE);
        seen = ::getpriority(PRIO_PROCESS, 0);  // the calling thread on Linux
    }));
    EXPECT_TRUE(t.setPriority(THREAD_PRIORITY_LOWEST));  // lowering needs no privilege
    EXPECT_FALSE(t.setPriority(7));
    EXPECT_EQ(getLastError(), ERROR_INVALID_PARAMETER);
    go->set();
    ASSERT_TRUE(t.join(10000));
    EXPECT_EQ(seen.load(), 10);  // nice is absolute, whatever the process had
    EXPECT_EQ(::getpriority(PRIO_PROCESS, 0), mine);  // other threads untouched
}

TEST(Clock, CountersAndLocalTime) {
    EXPECT_EQ(perfFrequency(), 1000000000LL);
    const LONGLONG a = perfCounter();
    sleepMs(2);
    EXPECT_GE(perfCounter() - a, 2000000LL);

    // The tick count is the time since boot: it lies between two readings of
    // that clock however long the machine takes between them.
    auto bootMs = [] {
        timespec boot{};
        ::clock_gettime(CLOCK_BOOTTIME, &boot);
        return static_cast<long long>(boot.tv_sec) * 1000 + boot.tv_nsec / 1000000;
    };
    const long long before = bootMs();
    const long long ticks = static_cast<long long>(tickCount64());
    const long long after = bootMs();
    EXPECT_GE(ticks, before);
    EXPECT_LE(ticks, after);

    const SystemTime st = localTime();
    const time_t now = ::time(nullptr);
    tm t{};
    ::localtime_r(&now, &t);
    EXPECT_EQ(st.wYear, t.tm_year + 1900);
    EXPECT_EQ(st.wMonth, t.tm_mon + 1);
    EXPECT_LT(st.wMilliseconds, 1000);
    EXPECT_LE(st.wHour, 23);
    EXPECT_LT(currentProcessorNumber(), static_cast<DWORD>(std::thread::hardware_concurrency() + 64));
}

namespace {
// A library detaching at process exit takes its mutex from a static
// destructor, after the main thread's thread-locals are gone. The process
// must exit cleanly (AddressSanitizer fails the run otherwise).
struct LockedAtExit {
    Mutex m;
    ~LockedAtExit() {
        if (m.wait(100) == WAIT_OBJECT_0) m.release();
    }
};
LockedAtExit g_lockedAtExit;
}  // namespace

TEST(Mutex, UsableFromStaticDestructorsAtExit) {
    // Make sure the main thread's ownership list exists before exit.
    ASSERT_EQ(g_lockedAtExit.m.wait(0), WAIT_OBJECT_0);
    EXPECT_TRUE(g_lockedAtExit.m.release());
}
