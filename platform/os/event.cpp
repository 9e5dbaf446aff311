#include "os/event.h"

#include "os/shm.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <linux/futex.h>
#include <mutex>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace nyx::os {
namespace {

using Clock = std::chrono::steady_clock;

// Without futex_waitv (kernels before 5.16), a wait that mixes named events
// (other processes cannot wake us) with unnamed ones looks at the named ones
// this often.
constexpr int kNamedPollMs = 5;
constexpr std::uint32_t kEventMagic = 0x5645594eu;

// A thread blocked in waitAny: registered with every unnamed event it waits on.
// A wait that includes named events sleeps in futex_waitv on their state
// words and on `word`, which a set of one of its unnamed events raises.
struct Waiter {
    std::condition_variable cv;
    bool woken = false;
    bool futexMode = false;
    std::uint32_t word = 0;
};

// One lock for the state of all unnamed events of the process: it makes a
// wait over several events one atomic look, which an auto-reset event needs.
std::mutex& eventLock() {
    static std::mutex* m = new std::mutex;  // events may be set during exit
    return *m;
}

// The state a named event keeps in its shared memory; `state` is also the futex word.
struct NamedState {
    std::uint32_t magic;
    std::uint32_t manual;
    std::uint32_t state;
    std::uint32_t reserved;
};

long futex(std::uint32_t* word, int op, std::uint32_t val, const timespec* rel) {
    return ::syscall(SYS_futex, word, op, val, rel, nullptr, 0);
}

// Sleeps until one of the words no longer holds 0 (or a wake), or the
// absolute monotonic deadline passes (null: none). False when the kernel
// lacks futex_waitv.
bool futexWaitAny(std::uint32_t* const* words, const bool* shared, std::size_t n, const timespec* deadline) {
    static std::atomic<bool> unsupported{false};
    if (unsupported.load(std::memory_order_relaxed)) return false;
    struct futex_waitv v[NYX_MAXIMUM_WAIT_OBJECTS + 1] = {};
    for (std::size_t i = 0; i < n; ++i) {
        v[i].val = 0;
        v[i].uaddr = reinterpret_cast<std::uintptr_t>(words[i]);
        v[i].flags = FUTEX_32 | (shared[i] ? 0 : FUTEX_PRIVATE_FLAG);
    }
    const long rc = ::syscall(SYS_futex_waitv, v, static_cast<unsigned>(n), 0u, deadline, CLOCK_MONOTONIC);
    if (rc < 0 && errno == ENOSYS) {
        unsupported.store(true, std::memory_order_relaxed);
        return false;
    }
    return true;
}

}  // namespace

struct Event::Impl {
    bool manual = false;
    std::string name;
    // unnamed: guarded by eventLock()
    bool state = false;
    std::vector<Waiter*> waiters;
    // named
    std::unique_ptr<SharedMemory> shm;
    NamedState* shared = nullptr;

    bool named() const { return shared != nullptr; }

    bool tryConsumeNamed() {
        if (manual) return __atomic_load_n(&shared->state, __ATOMIC_SEQ_CST) != 0;
        std::uint32_t expected = 1;
        return __atomic_compare_exchange_n(&shared->state, &expected, 0u, false, __ATOMIC_SEQ_CST,
                                           __ATOMIC_SEQ_CST);
    }

    // Sleeps until the named state may have changed, or ms elapsed.
    void sleepNamed(int ms) {
        timespec rel{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
        futex(&shared->state, FUTEX_WAIT, 0, &rel);
    }
};

Event::Event() : d_(std::make_unique<Impl>()) {}

Event::Event(bool manualReset, bool initialState) : Event() {
    d_->manual = manualReset;
    d_->state = initialState;
}

Event::~Event() = default;

std::shared_ptr<Event> Event::openOrCreate(const std::string& name, bool manualReset, bool initialState) {
    auto shm = SharedMemory::openOrCreateKind("ev", name, sizeof(NamedState), [&](void* p) {
        auto* s = static_cast<NamedState*>(p);
        s->magic = kEventMagic;
        s->manual = manualReset ? 1u : 0u;
        s->state = initialState ? 1u : 0u;
    });
    if (!shm) return nullptr;
    const DWORD err = getLastError();
    auto* s = static_cast<NamedState*>(shm->data());
    if (s->magic != kEventMagic) {
        setLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    std::shared_ptr<Event> ev(new Event());
    ev->d_->manual = s->manual != 0;  // an existing event keeps its kind
    ev->d_->name = name;
    ev->d_->shared = s;
    ev->d_->shm = std::move(shm);
    setLastError(err);
    return ev;
}

bool Event::set() {
    if (d_->named()) {
        __atomic_store_n(&d_->shared->state, 1u, __ATOMIC_SEQ_CST);
        futex(&d_->shared->state, FUTEX_WAKE, INT_MAX, nullptr);
        return true;
    }
    std::lock_guard<std::mutex> lk(eventLock());
    d_->state = true;
    // every waiter looks again; an auto-reset event goes to the first that does
    for (Waiter* w : d_->waiters) {
        w->woken = true;
        if (w->futexMode) {
            __atomic_store_n(&w->word, 1u, __ATOMIC_SEQ_CST);
            futex(&w->word, FUTEX_WAKE_PRIVATE, 1, nullptr);
        } else {
            w->cv.notify_one();
        }
    }
    return true;
}

bool Event::reset() {
    if (d_->named()) {
        __atomic_store_n(&d_->shared->state, 0u, __ATOMIC_SEQ_CST);
        return true;
    }
    std::lock_guard<std::mutex> lk(eventLock());
    d_->state = false;
    return true;
}

bool Event::isSet() const {
    if (d_->named()) return __atomic_load_n(&d_->shared->state, __ATOMIC_SEQ_CST) != 0;
    std::lock_guard<std::mutex> lk(eventLock());
    return d_->state;
}

DWORD Event::wait(DWORD milliseconds) {
    Event* self = this;
    return waitAny(&self, 1, milliseconds);
}

bool Event::manualReset() const { return d_->manual; }
bool Event::isNamed() const { return d_->named(); }
const std::string& Event::name() const { return d_->name; }

namespace {

std::mutex& timeSourceLock() {
    static std::mutex* m = new std::mutex;
    return *m;
}
std::shared_ptr<const WaitTimeSource>& timeSourceSlot() {
    static auto* s = new std::shared_ptr<const WaitTimeSource>;
    return *s;
}
std::shared_ptr<const WaitTimeSource> waitTimeSource() {
    std::lock_guard<std::mutex> lk(timeSourceLock());
    return timeSourceSlot();
}
// Set while a wait measured by the installed source waits its real slices.
thread_local bool t_inSourceWait = false;

// A timed wait measured by the installed source: real slices of 1 ms until
// an event comes or the source says the time is up.
DWORD waitAnyBySource(Event* const* events, std::size_t count, DWORD milliseconds, const WaitTimeSource& now) {
    const std::uint64_t start = now();
    t_inSourceWait = true;
    for (;;) {
        const DWORD r = waitAny(events, count, 1);
        if (r != WAIT_TIMEOUT || now() - start >= milliseconds) {
            t_inSourceWait = false;
            return r;
        }
    }
}

// One sleep of a wait that includes named events, in futex_waitv: on every
// named event's state word and on the waiter's own word, which the unnamed
// events raise when set. Returns with the lock held again; false (nothing
// slept) when the kernel lacks futex_waitv.
bool sleepOnFutexes(Waiter& w, Event::Impl* const* ev, std::size_t count, bool infinite, Clock::time_point deadline,
                    std::unique_lock<std::mutex>& lk) {
    std::uint32_t* words[NYX_MAXIMUM_WAIT_OBJECTS + 1];
    bool shared[NYX_MAXIMUM_WAIT_OBJECTS + 1];
    std::size_t n = 0;
    w.futexMode = true;
    __atomic_store_n(&w.word, 0u, __ATOMIC_SEQ_CST);
    words[n] = &w.word;
    shared[n++] = false;
    for (std::size_t i = 0; i < count; ++i) {
        if (ev[i]->named()) {
            words[n] = &ev[i]->shared->state;
            shared[n++] = true;
        } else {
            ev[i]->waiters.push_back(&w);
        }
    }
    timespec ts{};
    if (!infinite) {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count();
        ts.tv_sec = static_cast<time_t>(ns / 1000000000);
        ts.tv_nsec = static_cast<long>(ns % 1000000000);
    }
    // a set after the look above either changed a named word or raised ours:
    // the kernel then returns at once
    lk.unlock();
    const bool slept = futexWaitAny(words, shared, n, infinite ? nullptr : &ts);
    lk.lock();
    for (std::size_t i = 0; i < count; ++i) {
        if (ev[i]->named()) continue;
        auto& v = ev[i]->waiters;
        v.erase(std::remove(v.begin(), v.end(), &w), v.end());
    }
    w.futexMode = false;
    return slept;
}

}  // namespace

void setWaitTimeSource(WaitTimeSource now) {
    auto source = now ? std::make_shared<const WaitTimeSource>(std::move(now)) : nullptr;
    std::lock_guard<std::mutex> lk(timeSourceLock());
    timeSourceSlot() = std::move(source);
}

DWORD waitAny(Event* const* events, std::size_t count, DWORD milliseconds) {
    if (milliseconds != 0 && milliseconds != INFINITE && !t_inSourceWait) {
        if (auto source = waitTimeSource()) return waitAnyBySource(events, count, milliseconds, *source);
    }
    if (!events || count == 0 || count > NYX_MAXIMUM_WAIT_OBJECTS) {
        setLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    Event::Impl* ev[NYX_MAXIMUM_WAIT_OBJECTS];
    Event::Impl* firstNamed = nullptr;
    bool anyUnnamed = false;
    for (std::size_t i = 0; i < count; ++i) {
        if (!events[i]) {
            setLastError(ERROR_INVALID_PARAMETER);
            return WAIT_FAILED;
        }
        ev[i] = events[i]->impl();
        if (ev[i]->named()) {
            if (!firstNamed) firstNamed = ev[i];
        } else {
            anyUnnamed = true;
        }
    }
    const bool infinite = milliseconds == INFINITE;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(infinite ? 0 : milliseconds);

    Waiter w;
    std::unique_lock<std::mutex> lk(eventLock());
    for (;;) {
        // one look, in array order, with every unnamed event held still
        for (std::size_t i = 0; i < count; ++i) {
            Event::Impl* e = ev[i];
            if (e->named()) {
                if (e->tryConsumeNamed()) return WAIT_OBJECT_0 + static_cast<DWORD>(i);
            } else if (e->state) {
                if (!e->manual) e->state = false;
                return WAIT_OBJECT_0 + static_cast<DWORD>(i);
            }
        }
        const Clock::time_point now = Clock::now();
        if (milliseconds == 0 || (!infinite && now >= deadline)) return WAIT_TIMEOUT;

        if (firstNamed && sleepOnFutexes(w, ev, count, infinite, deadline, lk)) continue;

        Clock::time_point until = infinite ? Clock::time_point::max() : deadline;
        if (firstNamed) {
            const Clock::time_point slice = now + std::chrono::milliseconds(kNamedPollMs);
            if (anyUnnamed || count > 1) until = std::min(until, slice);
        }
        if (!anyUnnamed) {
            // named only: sleep on the first one's futex; others are polled
            int ms = 1000;  // a single named event: its futex wakes us anyway
            if (until != Clock::time_point::max()) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count() + 1;
                ms = static_cast<int>(std::min<long long>(left, 1000));
            }
            lk.unlock();
            firstNamed->sleepNamed(ms);
            lk.lock();
            continue;
        }
        w.woken = false;
        for (std::size_t i = 0; i < count; ++i) {
            if (!ev[i]->named()) ev[i]->waiters.push_back(&w);
        }
        if (until == Clock::time_point::max()) {
            w.cv.wait(lk, [&] { return w.woken; });
        } else {
            w.cv.wait_until(lk, until, [&] { return w.woken; });
        }
        for (std::size_t i = 0; i < count; ++i) {
            if (ev[i]->named()) continue;
            auto& v = ev[i]->waiters;
            v.erase(std::remove(v.begin(), v.end(), &w), v.end());
        }
    }
}

}  // namespace nyx::os
