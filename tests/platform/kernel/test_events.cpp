// Events, the wait for any of several, and the C handle surface.
#include "os/event.h"
#include "os/handles.h"
#include "os/thread.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <memory>
#include <thread>
#include <vector>

using namespace nyx::os;
using namespace std::chrono_literals;

namespace {

// Exercises events and waits at two levels, first through Event objects and waitAny, then through
// HANDLE values and the nyx_ functions. Several tests share this set of sixteen unset events,
// where the parity of an index picks the reset kind and so tells whether a successful wait
// consumes the event. A successful wait is checked as WAIT_OBJECT_0 plus the array index. Tests
// with threads pause briefly so the wait is probably under way, and join before returning because
// the lambdas capture locals by reference.
struct Sixteen {
    std::vector<std::unique_ptr<Event>> owned;
    Event* ev[16];
    Sixteen() {
        for (int i = 0; i < 16; ++i) {
            owned.push_back(std::make_unique<Event>(i % 2 == 0 /* even: manual */));
            // The raw pointer stays valid as the vector grows, since growth moves the unique_ptr
            // and not the Event it owns.
            ev[i] = owned.back().get();
        }
    }
};

}  // namespace

TEST(WaitAny, TimeOutZeroAnswersAtOnce) {
    Sixteen s;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(waitAny(s.ev, 16, 0), WAIT_TIMEOUT);
    // No wait at all; the bound only catches a wait, not a busy machine.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
    s.ev[15]->set();
    // The last slot shows that the whole array is looked at, not only its start.
    EXPECT_EQ(waitAny(s.ev, 16, 0), WAIT_OBJECT_0 + 15);
}

TEST(WaitAny, FirstSignalledInArrayOrderAndAutoResetConsumed) {
    Sixteen s;
    // Slot 9 is set before slot 4, yet 4 is reported first: position in the array decides, not the
    // order of the sets.
    s.ev[9]->set();  // auto
    s.ev[4]->set();  // manual
    EXPECT_EQ(waitAny(s.ev, 16, 0), WAIT_OBJECT_0 + 4);
    EXPECT_EQ(waitAny(s.ev, 16, 0), WAIT_OBJECT_0 + 4);  // manual stays set
    s.ev[4]->reset();
    // The earlier waits that returned 4 left slot 9 pending, so it is found now.
    EXPECT_EQ(waitAny(s.ev, 16, 0), WAIT_OBJECT_0 + 9);
    EXPECT_EQ(waitAny(s.ev, 16, 0), WAIT_TIMEOUT);  // auto was consumed
    EXPECT_FALSE(s.ev[9]->isSet());
}

TEST(WaitAny, SetWithoutWaiterStaysPendingButDoesNotCount) {
    Event ev(false);
    ev.set();
    // A second set on an event already set adds nothing: two sets allow one successful wait, and
    // the next one times out.
    ev.set();
    EXPECT_TRUE(ev.isSet());
    EXPECT_EQ(ev.wait(0), WAIT_OBJECT_0);
    EXPECT_EQ(ev.wait(0), WAIT_TIMEOUT);
    Event initiallySet(false, true);
    EXPECT_EQ(initiallySet.wait(10), WAIT_OBJECT_0);
}

TEST(WaitAny, EventSetFromAnotherThreadWakesWaiterWithItsIndex) {
    for (int index : {0, 7, 15}) {
        // A fresh set for each index, because slot 0 is manual-reset and would stay signalled into
        // the later rounds.
        Sixteen s;
        std::atomic<DWORD> result{WAIT_FAILED};
        std::thread waiter([&] { result = waitAny(s.ev, 16, 10000); });
        // If the waiter has not blocked by then, the set stays pending and the result is the same.
        std::this_thread::sleep_for(10ms);
        s.ev[index]->set();
        waiter.join();
        EXPECT_EQ(result.load(), WAIT_OBJECT_0 + index) << index;
    }
}

TEST(WaitAny, TimesOutWhenNothingIsSet) {
    Sixteen s;
    EXPECT_EQ(waitAny(s.ev, 16, 30), WAIT_TIMEOUT);
}

TEST(WaitAny, AutoResetEventIsConsumedByExactlyOneWaiter) {
    Event work(false);
    Event stop(true);
    std::atomic<int> consumed{0};
    std::vector<std::thread> waiters;
    for (int t = 0; t < 4; ++t) {
        waiters.emplace_back([&] {
            // Work sits at index 0, so any other result, stop or a time-out, ends the loop. Stop
            // is manual-reset so that one set releases all four threads.
            Event* set[2] = {&work, &stop};
            for (;;) {
                const DWORD r = waitAny(set, 2, 10000);
                if (r != WAIT_OBJECT_0) return;
                consumed.fetch_add(1);
            }
        });
    }
    constexpr int kRounds = 500;
    for (int k = 1; k <= kRounds; ++k) {
        // Each round waits until its set has been counted before the next one. Sets made back to
        // back could merge into one and leave the count short of kRounds.
        work.set();
        while (consumed.load() < k) std::this_thread::yield();
    }
    std::this_thread::sleep_for(20ms);  // a second consumer of one set would show now
    stop.set();
    for (auto& t : waiters) t.join();
    EXPECT_EQ(consumed.load(), kRounds);
    EXPECT_FALSE(work.isSet());
}

TEST(WaitAny, BadArgumentsFail) {
    Event a(true);
    Event* none[1] = {nullptr};
    Event* one[1] = {&a};
    Event* many[17];
    // Each entry is a valid event, which leaves the count of 17 as the thing to refuse.
    for (auto& e : many) e = &a;
    EXPECT_EQ(waitAny(none, 1, 0), WAIT_FAILED);
    EXPECT_EQ(getLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(waitAny(one, 0, 0), WAIT_FAILED);
    EXPECT_EQ(waitAny(many, 17, 0), WAIT_FAILED);
}

TEST(WaitAny, NamedAndUnnamedMixed) {
    auto named = Event::openOrCreate("mixed-wait", false);
    ASSERT_TRUE(named);
    EXPECT_EQ(getLastError(), ERROR_SUCCESS);
    Event unnamed(false);
    Event* set[2] = {&unnamed, named.get()};
    EXPECT_EQ(waitAny(set, 2, 0), WAIT_TIMEOUT);

    std::thread setter([&] {
        std::this_thread::sleep_for(10ms);
        // Asks for manual-reset on purpose, to differ from the auto-reset event that already has
        // this name.
        auto again = Event::openOrCreate("mixed-wait", true);  // another opener, same object
        EXPECT_EQ(getLastError(), ERROR_ALREADY_EXISTS);
        EXPECT_FALSE(again->manualReset());  // keeps the creator's kind
        again->set();
    });
    EXPECT_EQ(waitAny(set, 2, 10000), WAIT_OBJECT_0 + 1);
    setter.join();
    EXPECT_EQ(waitAny(set, 2, 0), WAIT_TIMEOUT);  // auto: consumed

    unnamed.set();
    named->set();
    // Both are set, and the lower index wins. The named one must stay pending, which the next wait
    // proves by taking it.
    EXPECT_EQ(waitAny(set, 2, 0), WAIT_OBJECT_0);
    EXPECT_EQ(named->wait(0), WAIT_OBJECT_0);
    EXPECT_EQ(named->wait(20), WAIT_TIMEOUT);
}

// A waiter over named and unnamed events sleeps until one is set: while
// nothing is set it does not wake (it would count a sleep per wake-up), and a
// set of either kind ends the wait with that event's index.
TEST(WaitAny, MixedWaitSleepsUntilSet) {
    auto named = Event::openOrCreate("mixed-sleep", false);
    auto named2 = Event::openOrCreate("mixed-sleep-2", false);
    ASSERT_TRUE(named && named2);
    Event unnamed(false);
    Event* set[3] = {named.get(), &unnamed, named2.get()};
    // Covers slot 1 (unnamed) and slot 2 (named). Both are auto-reset, so the waiter consumes the
    // set and the second round starts with nothing signalled.
    for (Event* which : {&unnamed, named2.get()}) {
        std::atomic<long> tid{0};
        std::atomic<DWORD> result{0};
        std::thread waiter([&] {
            tid = currentThreadId();
            result = waitAny(set, 3, 60000);
        });
        while (tid == 0) std::this_thread::yield();
        // the waiter is asleep once the kernel reports it so
        for (int i = 0; i < 1000; ++i) {
            std::ifstream st("/proc/self/task/" + std::to_string(tid) + "/stat");
            std::string all((std::istreambuf_iterator<char>(st)), {});
            // The thread name in this line is in parentheses and may itself hold a ')', so the
            // last one is searched for. In "12 (a) b) S 1" it is at index 8, and the state letter
            // is two further, at 10.
            const size_t p = all.rfind(')');
            if (p != std::string::npos && p + 2 < all.size() && all[p + 2] == 'S') break;
            std::this_thread::sleep_for(1ms);
        }
        const long before = nyx::test::threadSleeps(tid);
        std::this_thread::sleep_for(200ms);
        const long after = nyx::test::threadSleeps(tid);
        // A waiter waking every 5 ms would add about 40 sleeps in the 200 ms window, far above the
        // 2 tolerated.
        EXPECT_LE(after - before, 2) << "a waiter that polls wakes every few milliseconds";
        which->set();
        waiter.join();
        EXPECT_EQ(result, WAIT_OBJECT_0 + (which == &unnamed ? 1u : 2u));
    }
}

TEST(Handles, SetAndWaitThroughTheCSurface) {
    HANDLE h[16];
    for (auto& x : h) x = nyx_CreateEvent(TRUE, FALSE, nullptr);
    EXPECT_EQ(nyx_WaitForMultipleObjects(16, h, FALSE, 0), WAIT_TIMEOUT);
    std::thread setter([&] {
        std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(nyx_SetEvent(h[11]));
    });
    EXPECT_EQ(nyx_WaitForMultipleObjects(16, h, FALSE, 10000), WAIT_OBJECT_0 + 11);
    setter.join();
    // Still signalled after the wait above, because these events are manual-reset. Only the reset
    // below clears it.
    EXPECT_EQ(nyx_WaitForSingleObject(h[11], 0), WAIT_OBJECT_0);
    EXPECT_TRUE(nyx_ResetEvent(h[11]));
    EXPECT_EQ(nyx_WaitForSingleObject(h[11], 0), WAIT_TIMEOUT);
    for (auto x : h) EXPECT_TRUE(nyx_CloseHandle(x));
}

TEST(Handles, ForeignOrClosedValuesAreErrorsNotCrashes) {
    // Auto-reset and initially set, so a failed wait that wrongly took it would make the single
    // wait after the loop time out.
    HANDLE good = nyx_CreateEvent(FALSE, TRUE, nullptr);
    int onStack = 0;
    HANDLE closed = nyx_CreateEvent(FALSE, FALSE, nullptr);
    ASSERT_TRUE(nyx_CloseHandle(closed));
    const HANDLE bad[] = {nullptr, reinterpret_cast<HANDLE>(0x1234), static_cast<HANDLE>(&onStack),
                          reinterpret_cast<HANDLE>(~std::uintptr_t(0)), closed};
    for (HANDLE b : bad) {
        // Cleared so that the code checked below must come from this round's call.
        nyx_SetLastError(0);
        EXPECT_FALSE(nyx_SetEvent(b));
        EXPECT_EQ(nyx_GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_FALSE(nyx_ResetEvent(b));
        EXPECT_EQ(nyx_WaitForSingleObject(b, 0), WAIT_FAILED);
        EXPECT_FALSE(nyx_CloseHandle(b));
        // The good handle comes first and is already signalled, so this shows that one bad entry
        // fails the whole wait instead of index 0 being returned.
        const HANDLE mixed[2] = {good, b};
        nyx_SetLastError(0);
        EXPECT_EQ(nyx_WaitForMultipleObjects(2, mixed, FALSE, 0), WAIT_FAILED);
        EXPECT_EQ(nyx_GetLastError(), ERROR_INVALID_HANDLE);
    }
    // the failed waits did not consume the good one
    EXPECT_EQ(nyx_WaitForSingleObject(good, 0), WAIT_OBJECT_0);
    EXPECT_EQ(nyx_WaitForMultipleObjects(1, &good, TRUE, 0), WAIT_FAILED);  // wait-all is not offered
    EXPECT_EQ(nyx_GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(nyx_WaitForMultipleObjects(0, &good, FALSE, 0), WAIT_FAILED);
    EXPECT_TRUE(nyx_CloseHandle(good));
}

TEST(Handles, CloseWhileAnotherThreadWaitsIsHarmless) {
    HANDLE h = nyx_CreateEvent(TRUE, FALSE, nullptr);
    std::atomic<DWORD> r{0};
    std::thread waiter([&] { r = nyx_WaitForSingleObject(h, 100); });
    std::this_thread::sleep_for(10ms);
    // Nothing ever sets the event, so a waiter already inside its wait ends by its own 100 ms
    // time-out.
    EXPECT_TRUE(nyx_CloseHandle(h));
    EXPECT_FALSE(nyx_SetEvent(h));  // a set after close is refused, not a crash
    waiter.join();
    EXPECT_TRUE(r == WAIT_TIMEOUT || r == WAIT_FAILED);  // WAIT_FAILED if closed before the lookup
}

TEST(Handles, NamedEventThroughTheCSurface) {
    HANDLE a = nyx_CreateEvent(TRUE, FALSE, "c-named");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(nyx_GetLastError(), ERROR_SUCCESS);
    HANDLE b = nyx_CreateEvent(TRUE, FALSE, "c-named");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(nyx_GetLastError(), ERROR_ALREADY_EXISTS);
    // Two distinct handles refer to one event: the set through a is seen through b, and each
    // handle needs its own close.
    EXPECT_NE(a, b);
    EXPECT_TRUE(nyx_SetEvent(a));
    EXPECT_EQ(nyx_WaitForSingleObject(b, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(nyx_CloseHandle(a));
    EXPECT_TRUE(nyx_CloseHandle(b));
}
