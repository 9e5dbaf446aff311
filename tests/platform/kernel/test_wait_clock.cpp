// Event waits measured by an installed time source: a test clock ends a
// time-out without the real time passing; events still end the wait at once.
#include "os/event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(WaitClock, TimeOutsFollowTheInstalledSource) {
    std::atomic<std::uint64_t> now{1000};
    nyx::os::setWaitTimeSource([&] { return now.load(); });
    nyx::os::Event a(false), b(true);
    nyx::os::Event* both[] = {&a, &b};

    // eleven days by the source: ends only because the clock is moved on
    std::atomic<DWORD> r{0xFFFF};
    std::thread waiter([&] { r = nyx::os::waitAny(both, 2, 1000000000u); });
    while (r == 0xFFFF) {
        now += 1000000;
        std::this_thread::yield();
    }
    waiter.join();
    EXPECT_EQ(r, static_cast<DWORD>(WAIT_TIMEOUT));

    // an event is seen at once, whatever the clock says
    b.set();
    EXPECT_EQ(nyx::os::waitAny(both, 2, 1000000000u), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(b.wait(0), WAIT_OBJECT_0);  // polls and manual reset unchanged
    EXPECT_EQ(a.wait(0), static_cast<DWORD>(WAIT_TIMEOUT));

    nyx::os::setWaitTimeSource({});
    EXPECT_EQ(a.wait(20), static_cast<DWORD>(WAIT_TIMEOUT));  // the real clock again
}

}  // namespace
