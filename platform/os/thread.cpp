#include "os/thread.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <pthread.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace nyx::os {

struct Thread::State {
    std::mutex m;
    std::condition_variable cv;
    bool started = false;
    bool done = false;
    pid_t tid = 0;
    std::thread th;
};

namespace {

bool applyNice(pid_t tid, int level) {
    const int nice = niceForPriority(level);
    if (nice == INT32_MIN) {
        setLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // Per-thread on Linux: the tid names one thread. Raising needs
    // CAP_SYS_NICE; a refusal leaves the priority as it was.
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) != 0) {
        setLastError(errno == ESRCH ? ERROR_INVALID_HANDLE : ERROR_ACCESS_DENIED);
        return false;
    }
    return true;
}

// The calling thread's id, asked of the kernel once: camera code asks for it
// around every image. A forked child's one thread has a new id.
thread_local pid_t t_tid = 0;
void forgetTid() { t_tid = 0; }

}  // namespace

int niceForPriority(int level) {
    switch (level) {
    case THREAD_PRIORITY_IDLE: return 19;
    case THREAD_PRIORITY_LOWEST: return 10;
    case THREAD_PRIORITY_BELOW_NORMAL: return 5;
    case THREAD_PRIORITY_NORMAL: return 0;
    case THREAD_PRIORITY_ABOVE_NORMAL: return -5;
    case THREAD_PRIORITY_HIGHEST: return -10;
    case THREAD_PRIORITY_TIME_CRITICAL: return -15;
    default: return INT32_MIN;
    }
}

DWORD currentThreadId() {
    static const int atFork = ::pthread_atfork(nullptr, nullptr, forgetTid);
    (void)atFork;
    if (t_tid == 0) t_tid = ::gettid();
    return static_cast<DWORD>(t_tid);
}
DWORD currentProcessId() { return static_cast<DWORD>(::getpid()); }

bool setCurrentThreadPriority(int level) { return applyNice(::gettid(), level); }

Thread::Thread() : s_(std::make_shared<State>()) {}

Thread::Thread(std::function<void()> fn) : Thread() { start(std::move(fn)); }

Thread::~Thread() {
    std::unique_lock<std::mutex> lk(s_->m);
    if (!s_->th.joinable()) return;
    if (s_->done) {
        std::thread t = std::move(s_->th);
        lk.unlock();
        t.join();
    } else {
        s_->th.detach();  // runs on, as after closing a thread handle
    }
}

bool Thread::start(std::function<void()> fn) {
    std::unique_lock<std::mutex> lk(s_->m);
    if (s_->started && !s_->done) return false;
    if (s_->th.joinable()) s_->th.join();  // the previous run has ended
    s_->started = true;
    s_->done = false;
    s_->tid = 0;
    std::shared_ptr<State> s = s_;
    try {
        s_->th = std::thread([s, fn = std::move(fn)] {
            {
                std::lock_guard<std::mutex> g(s->m);
                s->tid = ::gettid();
            }
            s->cv.notify_all();
            fn();
            std::lock_guard<std::mutex> g(s->m);
            s->done = true;
            s->cv.notify_all();
        });
    } catch (const std::system_error&) {
        s_->started = false;
        setLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    // the id is known once start returns, for log prefixes and priorities
    s_->cv.wait(lk, [this] { return s_->tid != 0; });
    return true;
}

bool Thread::join(DWORD milliseconds) {
    std::unique_lock<std::mutex> lk(s_->m);
    if (!s_->started) return true;
    auto ended = [this] { return s_->done; };
    bool done;
    if (milliseconds == INFINITE) {
        s_->cv.wait(lk, ended);
        done = true;
    } else {
        done = s_->cv.wait_for(lk, std::chrono::milliseconds(milliseconds), ended);
    }
    if (!s_->th.joinable()) return done;
    if (done) {
        std::thread t = std::move(s_->th);
        lk.unlock();
        t.join();
        return true;
    }
    s_->th.detach();  // never terminated: it stays alive and owns what it uses
    return false;
}

bool Thread::started() const {
    std::lock_guard<std::mutex> lk(s_->m);
    return s_->started;
}

bool Thread::finished() const {
    std::lock_guard<std::mutex> lk(s_->m);
    return s_->done;
}

DWORD Thread::id() const {
    std::lock_guard<std::mutex> lk(s_->m);
    return static_cast<DWORD>(s_->tid);
}

bool Thread::setPriority(int level) {
    pid_t tid;
    {
        std::lock_guard<std::mutex> lk(s_->m);
        if (!s_->started || s_->done) {
            setLastError(ERROR_INVALID_HANDLE);
            return false;
        }
        tid = s_->tid;
    }
    return applyNice(tid, level);
}

}  // namespace nyx::os
