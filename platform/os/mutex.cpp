#include "os/mutex.h"

#include "os/shm.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace nyx::os {

// ---- Mutex -----------------------------------------------------------------

struct Mutex::State {
    std::mutex m;
    std::condition_variable cv;
    std::uint64_t owner = 0;  // thread token, 0 = free
    unsigned count = 0;
    bool abandoned = false;
};

namespace {

// Never-reused per-thread identity (thread ids are reused after exit).
std::uint64_t threadToken() {
    static std::atomic<std::uint64_t> next{1};
    thread_local const std::uint64_t token = next.fetch_add(1);
    return token;
}

// Set once the thread's list below is destroyed. At process exit the main
// thread's thread-locals go before static destructors, which may still take
// mutexes (library detach); those locks are then simply not tracked.
thread_local bool t_ownedGone = false;

// The mutexes a thread owns; when the thread ends, each one it still holds is
// marked abandoned and handed on.
struct OwnedMutexes {
    std::vector<std::weak_ptr<Mutex::State>> items;
    ~OwnedMutexes() {
        t_ownedGone = true;
        const std::uint64_t me = threadToken();
        for (auto& wp : items) {
            std::shared_ptr<Mutex::State> s = wp.lock();
            if (!s) continue;
            std::lock_guard<std::mutex> lk(s->m);
            if (s->owner != me) continue;
            s->owner = 0;
            s->count = 0;
            s->abandoned = true;
            s->cv.notify_one();
        }
    }
};

OwnedMutexes* owned() {
    if (t_ownedGone) return nullptr;
    thread_local OwnedMutexes list;
    return &list;
}

}  // namespace

Mutex::Mutex() : s_(std::make_shared<State>()) {}
Mutex::~Mutex() = default;

DWORD Mutex::wait(DWORD milliseconds) {
    const std::uint64_t me = threadToken();
    std::unique_lock<std::mutex> lk(s_->m);
    if (s_->owner == me) {
        ++s_->count;
        return WAIT_OBJECT_0;
    }
    auto freed = [this] { return s_->owner == 0; };
    if (milliseconds == INFINITE) {
        s_->cv.wait(lk, freed);
    } else if (!s_->cv.wait_for(lk, std::chrono::milliseconds(milliseconds), freed)) {
        return WAIT_TIMEOUT;
    }
    s_->owner = me;
    s_->count = 1;
    const DWORD r = s_->abandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
    s_->abandoned = false;
    lk.unlock();
    if (OwnedMutexes* o = owned()) {
        auto& list = o->items;
        list.erase(std::remove_if(list.begin(), list.end(), [](const auto& w) { return w.expired(); }),
                   list.end());
        list.push_back(s_);
    }
    return r;
}

bool Mutex::release() {
    const std::uint64_t me = threadToken();
    std::unique_lock<std::mutex> lk(s_->m);
    if (s_->owner != me || s_->count == 0) {
        setLastError(ERROR_NOT_OWNER);
        return false;
    }
    if (--s_->count > 0) return true;
    s_->owner = 0;
    s_->cv.notify_one();
    lk.unlock();
    if (OwnedMutexes* o = owned()) {
        auto& list = o->items;
        const State* self = s_.get();
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [self](const auto& w) {
                                      auto s = w.lock();
                                      return !s || s.get() == self;
                                  }),
                   list.end());
    }
    return true;
}

// ---- NamedMutex ------------------------------------------------------------

namespace {

constexpr std::uint32_t kMutexMagic = 0x584d594eu;

struct NamedMutexState {
    std::uint32_t magic;
    std::uint32_t reserved;
    pthread_mutex_t m;
};

bool initNamedMutex(NamedMutexState* s) {
    pthread_mutexattr_t a;
    ::pthread_mutexattr_init(&a);
    ::pthread_mutexattr_setpshared(&a, PTHREAD_PROCESS_SHARED);
    ::pthread_mutexattr_setrobust(&a, PTHREAD_MUTEX_ROBUST);
    ::pthread_mutexattr_settype(&a, PTHREAD_MUTEX_RECURSIVE);
    const int rc = ::pthread_mutex_init(&s->m, &a);
    ::pthread_mutexattr_destroy(&a);
    if (rc == 0) s->magic = kMutexMagic;
    return rc == 0;
}

// Kernel id of the thread holding a robust mutex (0 when free): glibc keeps
// it in the mutex, and the robust futex protocol relies on it being there.
int ownerTid(pthread_mutex_t* m) { return __atomic_load_n(&m->__data.__owner, __ATOMIC_RELAXED) & 0x3fffffff; }

int timedLock(pthread_mutex_t* m, DWORD ms) {
#if defined(NYX_SANITIZE_THREAD)
    // The thread sanitizer follows neither pthread_mutex_clocklock nor an
    // owner-died result of a timed lock; under it a timed wait polls trylock,
    // which it does follow.
    timespec start{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        const int rc = ::pthread_mutex_trylock(m);
        if (rc != EBUSY) return rc;
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        const long long elapsed = (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000L;
        if (elapsed >= static_cast<long long>(ms)) return ETIMEDOUT;
        timespec nap{0, 1000000L};
        ::nanosleep(&nap, nullptr);
    }
#else
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    ts.tv_sec += static_cast<time_t>(ms / 1000);
    ts.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000L;
    }
    return ::pthread_mutex_clocklock(m, CLOCK_MONOTONIC, &ts);
#endif
}

}  // namespace

struct NamedMutex::Impl {
    std::string name;
    std::unique_ptr<SharedMemory> shm;
    NamedMutexState* state = nullptr;
};

NamedMutex::NamedMutex(std::unique_ptr<Impl> d) : d_(std::move(d)) {}

std::unique_ptr<NamedMutex> NamedMutex::openOrCreate(const std::string& name) {
    bool initOk = true;
    auto shm = SharedMemory::openOrCreateKind("mx", name, sizeof(NamedMutexState), [&](void* p) {
        initOk = initNamedMutex(static_cast<NamedMutexState*>(p));
    });
    if (!shm) return nullptr;
    const DWORD err = getLastError();
    auto* s = static_cast<NamedMutexState*>(shm->data());
    if (!initOk || s->magic != kMutexMagic) {
        setLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    auto d = std::make_unique<Impl>();
    d->name = name;
    d->state = s;
    d->shm = std::move(shm);
    setLastError(err);
    return std::unique_ptr<NamedMutex>(new NamedMutex(std::move(d)));
}

NamedMutex::~NamedMutex() {
    pthread_mutex_t* m = &d_->state->m;
    // A held robust mutex sits on its owner thread's robust list; unmapping it
    // would leave that list pointing into nothing. Our own holds are given
    // back; a mapping still held by another thread of ours stays mapped.
    const int me = static_cast<int>(::gettid());
    while (ownerTid(m) == me) {
        if (::pthread_mutex_unlock(m) != 0) break;
    }
    const int owner = ownerTid(m);
    if (owner != 0 && ::syscall(SYS_tgkill, ::getpid(), owner, 0) == 0) {
        (void)d_->shm.release();  // its attach ends with this process
    }
}

DWORD NamedMutex::wait(DWORD milliseconds) {
    pthread_mutex_t* m = &d_->state->m;
    int rc;
    if (milliseconds == INFINITE) {
        rc = ::pthread_mutex_lock(m);
    } else if (milliseconds == 0) {
        rc = ::pthread_mutex_trylock(m);
    } else {
        rc = timedLock(m, milliseconds);
    }
    switch (rc) {
    case 0: return WAIT_OBJECT_0;
    case EOWNERDEAD:
        // the owner died holding it: ours now, and usable again
        ::pthread_mutex_consistent(m);
        return WAIT_ABANDONED;
    case EBUSY:
    case ETIMEDOUT: return WAIT_TIMEOUT;
    default: setLastError(ERROR_INVALID_HANDLE); return WAIT_FAILED;
    }
}

bool NamedMutex::release() {
    pthread_mutex_t* m = &d_->state->m;
    // asked first: unlocking a mutex held by someone else is an error we
    // answer ourselves rather than hand to the library
    if (ownerTid(m) != static_cast<int>(::gettid()) || ::pthread_mutex_unlock(m) != 0) {
        setLastError(ERROR_NOT_OWNER);
        return false;
    }
    return true;
}

const std::string& NamedMutex::name() const { return d_->name; }

}  // namespace nyx::os
