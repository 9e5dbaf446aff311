// A per-test watchdog: a hang becomes a stack dump of every thread (through
// gdb when present) and an abort, before ctest's time-out kills the program
// without a trace.
#include "gui_fixture.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <unistd.h>

namespace nyx::qt::testing {

namespace {

struct Dog {
    std::mutex m;
    std::condition_variable cv;
    std::chrono::steady_clock::time_point deadline;
    bool armed = false;
    std::string label;
    std::thread thread;
};

Dog& dog() {
    static Dog* d = [] {
        auto* d = new Dog;
        d->thread = std::thread([d] {
            std::unique_lock<std::mutex> lk(d->m);
            for (;;) {
                if (!d->armed) {
                    d->cv.wait(lk);
                    continue;
                }
                if (d->cv.wait_until(lk, d->deadline) == std::cv_status::timeout && d->armed &&
                    std::chrono::steady_clock::now() >= d->deadline) {
                    std::fprintf(stderr, "watchdog: %s hangs; stacks of all threads:\n", d->label.c_str());
                    char cmd[256];
                    std::snprintf(cmd, sizeof cmd,
                                  "gdb -p %d -batch -nx -ex 'thread apply all bt' </dev/null 1>&2 2>/dev/null",
                                  static_cast<int>(::getpid()));
                    if (std::system(cmd) != 0) std::fprintf(stderr, "watchdog: gdb unavailable\n");
                    std::abort();
                }
            }
        });
        d->thread.detach();
        return d;
    }();
    return *d;
}

}  // namespace

// Under ThreadSanitizer a program runs several times slower, under
// AddressSanitizer about twice as slow (a file dialog built on a loaded machine
// can take seconds): the limit grows with it and stays below ctest's time-out
// of 300 s.
#if defined(NYX_SANITIZE_THREAD)
constexpr int kSlowdown = 4;
#elif defined(NYX_SANITIZE_ADDRESS)
constexpr int kSlowdown = 2;
#else
constexpr int kSlowdown = 1;
#endif

void armWatchdog(int seconds, const std::string& label) {
    seconds *= kSlowdown;
    Dog& d = dog();
    std::lock_guard<std::mutex> lk(d.m);
    d.armed = true;
    d.label = label;
    d.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    d.cv.notify_all();
}

void disarmWatchdog() {
    Dog& d = dog();
    std::lock_guard<std::mutex> lk(d.m);
    d.armed = false;
    d.cv.notify_all();
}

}  // namespace nyx::qt::testing
