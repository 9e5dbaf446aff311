// Threads as ported code uses them: join with a time-out (a thread that does
// not end is left running, never killed), the thread id for log prefixes, and
// priorities mapped to nice values (never real-time scheduling).
#pragma once

#include "os/export.h"
#include "os/wintypes.h"

#include <functional>
#include <memory>

namespace nyx::os {

class NYXPLAT_API Thread {
public:
    Thread();
    explicit Thread(std::function<void()> fn);
    // A thread still running is left to run on, as closing a thread handle does.
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts fn; false when a thread is already running or cannot be made.
    bool start(std::function<void()> fn);
    // True once the thread has ended (and is joined). On time-out returns false
    // and the thread is detached: it runs on and is never terminated.
    bool join(DWORD milliseconds);
    bool started() const;
    bool finished() const;
    // Kernel thread id (0 before start).
    DWORD id() const;
    // THREAD_PRIORITY_* level to nice value, best effort: false when the system
    // refused (raising needs privileges), nothing else changes.
    bool setPriority(int level);

    struct State;

private:
    std::shared_ptr<State> s_;
};

NYXPLAT_API DWORD currentThreadId();
NYXPLAT_API DWORD currentProcessId();
// Priority of the calling thread, as Thread::setPriority.
NYXPLAT_API bool setCurrentThreadPriority(int level);
// The nice value a THREAD_PRIORITY_* level maps to.
NYXPLAT_API int niceForPriority(int level);

}  // namespace nyx::os
