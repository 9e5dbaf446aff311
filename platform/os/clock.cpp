/*
 * Reads the system clocks and converts them to Windows-style units and types, with one helper
 * fetching the time for each reader. Sleeping and yielding go straight to the kernel, and no state
 * is kept between calls.
 */
#include "os/clock.h"

#include <sched.h>
#include <time.h>

namespace nyx::os {
namespace {

timespec now(clockid_t id) {
    timespec ts{};
    ::clock_gettime(id, &ts);
    return ts;
}

}  // namespace

LONGLONG perfCounter() {
    const timespec ts = now(CLOCK_MONOTONIC);
    return static_cast<LONGLONG>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

LONGLONG perfFrequency() { return 1000000000LL; }

ULONGLONG tickCount64() {
    const timespec ts = now(CLOCK_BOOTTIME);
    // The nanosecond part is cut, not rounded: 5 s and 7,900,000 ns give 5007.
    return static_cast<ULONGLONG>(ts.tv_sec) * 1000ull + static_cast<ULONGLONG>(ts.tv_nsec) / 1000000ull;
}

// Keeps the low 32 bits, so the value restarts at 0 after 4294967296 ms, about 49.7 days.
DWORD tickCount() { return static_cast<DWORD>(tickCount64()); }

SystemTime localTime() {
    const timespec ts = now(CLOCK_REALTIME);
    tm t{};
    ::localtime_r(&ts.tv_sec, &t);
    SystemTime st{};
    st.wYear = static_cast<WORD>(t.tm_year + 1900);
    st.wMonth = static_cast<WORD>(t.tm_mon + 1);
    st.wDayOfWeek = static_cast<WORD>(t.tm_wday);
    st.wDay = static_cast<WORD>(t.tm_mday);
    st.wHour = static_cast<WORD>(t.tm_hour);
    st.wMinute = static_cast<WORD>(t.tm_min);
    // a leap second shows as :59, as Windows never reports :60
    st.wSecond = static_cast<WORD>(t.tm_sec > 59 ? 59 : t.tm_sec);
    st.wMilliseconds = static_cast<WORD>(ts.tv_nsec / 1000000);
    return st;
}

void sleepMs(DWORD milliseconds) {
    if (milliseconds == 0) {
        ::sched_yield();
        return;
    }
    timespec req{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    // A signal ends the sleep early and leaves the remaining time in req, so the next round sleeps
    // only the rest.
    while (::clock_nanosleep(CLOCK_MONOTONIC, 0, &req, &req) != 0) {
    }
}

void yieldThread() { ::sched_yield(); }

DWORD currentProcessorNumber() {
    const int cpu = ::sched_getcpu();
    return cpu < 0 ? 0u : static_cast<DWORD>(cpu);
}

}  // namespace nyx::os
