/*
 * Runs window timers on either the system clock or a virtual one, and lets the program swap the
 * clock. One table, keyed by window and id, holds every timer; setTimer backs a record with a
 * QTimer or with a slot in the virtual clock's queue, depending on the clock set at that moment.
 * Both ways end in fire, which dispatches WM_TIMER to the window. The table has no lock, so it
 * belongs to the GUI thread.
 */
#include "qt/clock.h"

#include "os/clock.h"
#include "qt/gui_thread.h"
#include "qt/message.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace nyx::qt {

Clock::~Clock() = default;

namespace {

class SystemClock : public Clock {
public:
    std::uint64_t nowMs() const override { return os::tickCount64(); }
    void sleepMs(std::uint32_t ms) override { os::sleepMs(ms); }
};

std::atomic<Clock*> g_clock{nullptr};

SystemClock& systemClock() {
    // Never deleted, so it can still be used while static objects are being destroyed.
    static SystemClock* c = new SystemClock;
    return *c;
}

// At most one of real and virt is set. Both are null once the virtual clock of a timer is
// destroyed; the record then stays idle until it is set again or killed.
struct TimerRec {
    std::uint32_t interval = 0;
    std::uint64_t generation = 0;
    QTimer* real = nullptr;         // system clock: a precise Qt timer
    VirtualClock* virt = nullptr;   // virtual clock it is scheduled on
};

struct TimerKey {
    HWND hwnd;
    std::uintptr_t id;
    bool operator<(const TimerKey& o) const { return hwnd != o.hwnd ? hwnd < o.hwnd : id < o.id; }
};

// GUI thread only.
std::map<TimerKey, TimerRec>& timers() {
    static auto* t = new std::map<TimerKey, TimerRec>;
    return *t;
}
// Never reset, so a timer killed and set again under the same key cannot match a slot left from
// its earlier life.
std::uint64_t g_generation = 0;

void fire(HWND hwnd, std::uintptr_t id) {
    // Looked up at each tick, since the window may have gone after the timer was armed.
    QObject* obj = objectOf(hwnd);
    if (!obj) return;
    WndMessage m;
    m.msg = os::WM_TIMER;
    m.wParam = id;
    dispatchMessage(obj, m);
}

}  // namespace

Clock& clock() {
    Clock* c = g_clock.load();
    return c ? *c : systemClock();
}

// The clock is not owned. Timers already running stay on the clock they were set on until setTimer
// is called for them again.
void setClock(Clock* c) {
    g_clock.store(c);
    if (c && c->isVirtual()) os::setSendTimeSource([c] { return c->nowMs(); });
    else os::setSendTimeSource({});
}

// Keeps the low 32 bits, so the count wraps after about 49.7 days; compare ticks by unsigned
// difference.
DWORD tickCount() { return static_cast<DWORD>(clock().nowMs()); }

// ---- virtual clock --------------------------------------------------------------

VirtualClock::VirtualClock(std::uint64_t startMs) : now_(startMs) {}

VirtualClock::~VirtualClock() {
    // The send time source holds a plain pointer to this clock, so it must be cleared before the
    // clock goes.
    if (g_clock.load() == this) setClock(nullptr);
    for (auto& [k, rec] : timers())
        if (rec.virt == this) rec.virt = nullptr;
}

void VirtualClock::schedule(HWND hwnd, std::uintptr_t id, std::uint64_t due, std::uint64_t generation) {
    // seq_ keeps the keys of ticks due at the same millisecond distinct.
    due_.emplace(Key{due, seq_++}, Slot{hwnd, id, generation});
}

void VirtualClock::unschedule(HWND hwnd, std::uintptr_t id) {
    for (auto it = due_.begin(); it != due_.end();) {
        if (it->second.hwnd == hwnd && it->second.id == id) it = due_.erase(it);
        else ++it;
    }
}

// Steps from tick to tick instead of jumping: from 0, advance(250) with a 100 ms timer fires at
// 100 and 200, leaves the tick for 300 queued and ends at 250.
void VirtualClock::advance(std::uint64_t ms) {
    const std::uint64_t target = now_.load() + ms;
    while (!due_.empty() && due_.begin()->first.due <= target) {
        auto first = due_.begin();
        const Key key = first->first;
        const Slot slot = first->second;
        // Removed, with key and slot copied, before anything runs: a handler may change the queue.
        due_.erase(first);
        if (key.due > now_.load()) now_.store(key.due);
        auto t = timers().find(TimerKey{slot.hwnd, slot.id});
        if (t == timers().end() || t->second.generation != slot.generation) continue;  // killed or re-armed
        // the next tick counts from this one, as a periodic timer does
        schedule(slot.hwnd, slot.id, key.due + t->second.interval, slot.generation);
        fire(slot.hwnd, slot.id);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    // A handler may itself have advanced the clock past target; time must not run back.
    if (target > now_.load()) now_.store(target);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// ---- timers ---------------------------------------------------------------------

bool setTimer(HWND hwnd, std::uintptr_t id, std::uint32_t intervalMs) {
    QObject* obj = objectOf(hwnd);
    // timers belong to the window's thread, as on Windows
    if (!obj || QThread::currentThread() != obj->thread()) return false;
    // as on Windows, a shorter interval runs at the minimum (a 0 ms timer
    // would otherwise fire without end on the virtual clock)
    intervalMs = std::max(intervalMs, kMinTimerIntervalMs);
    TimerKey key{hwnd, id};
    // Finds or creates the record: setting an existing id re-arms that timer with the new interval
    // and does not add a second one.
    TimerRec& rec = timers()[key];
    rec.interval = intervalMs;
    rec.generation = ++g_generation;
    // The old slot may sit on another virtual clock than the current one, so it is removed through
    // the record.
    if (rec.virt) rec.virt->unschedule(hwnd, id);
    rec.virt = nullptr;
    Clock& c = clock();
    if (c.isVirtual()) {
        if (rec.real) {
            rec.real->stop();
            rec.real->deleteLater();
            rec.real = nullptr;
        }
        // Relies on isVirtual being true only for a VirtualClock.
        rec.virt = static_cast<VirtualClock*>(&c);
        rec.virt->schedule(hwnd, id, c.nowMs() + intervalMs, rec.generation);
        return true;
    }
    if (!rec.real) {
        // A child of the window's object, so it is destroyed with it.
        rec.real = new QTimer(obj);
        rec.real->setTimerType(Qt::PreciseTimer);
        QObject::connect(rec.real, &QTimer::timeout, [hwnd, id] { fire(hwnd, id); });
    }
    rec.real->start(static_cast<int>(intervalMs));
    return true;
}

bool killTimer(HWND hwnd, std::uintptr_t id) {
    NYX_GUI_THREAD_ONLY("killTimer");
    auto it = timers().find(TimerKey{hwnd, id});
    if (it == timers().end()) return false;
    if (it->second.virt) it->second.virt->unschedule(hwnd, id);
    if (QTimer* t = it->second.real) {
        t->stop();
        t->deleteLater();  // may be the very timer whose tick is running
    }
    timers().erase(it);
    return true;
}

int activeTimerCount() { return static_cast<int>(timers().size()); }

void killEveryTimer() {
    NYX_GUI_THREAD_ONLY("killEveryTimer");
    // Keys are collected first because killTimer erases from the map being walked.
    std::vector<TimerKey> keys;
    for (const auto& [k, rec] : timers()) keys.push_back(k);
    for (const TimerKey& k : keys) killTimer(k.hwnd, k.id);
}

void killAllTimers(HWND hwnd) {
    for (auto it = timers().begin(); it != timers().end();) {
        if (it->first.hwnd == hwnd) {
            if (it->second.virt) it->second.virt->unschedule(hwnd, it->first.id);
            // the QTimer is a child of the dying object and goes with it
            it = timers().erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace nyx::qt
