// The GUI layer's one clock and one timer facility, both injectable.
//
// Every tick count, sleep and window timer of the GUI code goes through
// clock(). Production uses the system's monotonic tick count and Qt precise
// timers; a test installs a VirtualClock and advances it: due timers fire in
// order, in virtual time, with the event queue pumped after each.
//
// Timers follow SetTimer: per window and id; setting an id that exists re-arms
// it with the new interval from now; a tick is WM_TIMER (wParam = id) handed to
// the window's handler on the GUI thread; a timer dies with its window.
#pragma once

#include "os/hwnd.h"
#include "qt/export.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>

namespace nyx::qt {

class NYXQT_API Clock {
public:
    virtual ~Clock();
    virtual std::uint64_t nowMs() const = 0;  // milliseconds, monotonic
    virtual void sleepMs(std::uint32_t ms) = 0;
    virtual bool isVirtual() const { return false; }
};

// The installed clock (the system clock unless a test installed another).
NYXQT_API Clock& clock();
// Installs a clock (null = the system clock); also drives send time-outs.
// Install before timers are set: timers keep the clock they were set on.
NYXQT_API void setClock(Clock* c);
// GetTickCount on the installed clock (wraps at 32 bits like the original).
NYXQT_API DWORD tickCount();

class NYXQT_API VirtualClock : public Clock {
public:
    explicit VirtualClock(std::uint64_t startMs = 1000000);
    ~VirtualClock() override;
    std::uint64_t nowMs() const override { return now_.load(); }
    // Sleeping on a virtual clock moves it forward (timers do not fire).
    void sleepMs(std::uint32_t ms) override { now_.fetch_add(ms); }
    bool isVirtual() const override { return true; }

    // GUI thread: moves time forward by ms, firing every timer that falls due
    // (in due order, the queue pumped after each tick).
    void advance(std::uint64_t ms);

    // Scheduling used by the timer facility.
    void schedule(HWND hwnd, std::uintptr_t id, std::uint64_t due, std::uint64_t generation);
    void unschedule(HWND hwnd, std::uintptr_t id);

private:
    struct Key {
        std::uint64_t due;
        std::uint64_t seq;
        bool operator<(const Key& o) const { return due != o.due ? due < o.due : seq < o.seq; }
    };
    struct Slot {
        HWND hwnd;
        std::uintptr_t id;
        std::uint64_t generation;
    };
    std::atomic<std::uint64_t> now_;
    std::uint64_t seq_ = 0;
    std::map<Key, Slot> due_;
};

// The shortest timer interval; shorter ones run at it.
constexpr std::uint32_t kMinTimerIntervalMs = 10;

// SetTimer / KillTimer on a window handle (bound Qt object). GUI thread only.
// Returns false when the handle is not a Qt window of this process.
NYXQT_API bool setTimer(HWND hwnd, std::uintptr_t id, std::uint32_t intervalMs);
NYXQT_API bool killTimer(HWND hwnd, std::uintptr_t id);
NYXQT_API int activeTimerCount();
// Kills every timer of every window (test fixtures, after a test left some).
NYXQT_API void killEveryTimer();

// Internal: the window died.
void killAllTimers(HWND hwnd);

}  // namespace nyx::qt
