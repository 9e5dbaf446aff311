// Mutexes with the behaviour ported code expects: recursive for the owning
// thread, timed, and reporting an abandoned owner.
#pragma once

#include "os/export.h"
#include "os/wintypes.h"

#include <memory>
#include <string>

namespace nyx::os {

// Process-local recursive timed mutex. When the owning thread exits while
// holding it, the next acquirer gets WAIT_ABANDONED and owns it.
class NYXPLAT_API Mutex {
public:
    Mutex();
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    // WAIT_OBJECT_0, WAIT_ABANDONED (owned now) or WAIT_TIMEOUT; 0 polls.
    DWORD wait(DWORD milliseconds);
    // Undoes one wait; false (ERROR_NOT_OWNER) when the caller does not own it.
    bool release();

    // BasicLockable, for std::lock_guard / std::unique_lock.
    void lock() { wait(INFINITE); }
    bool try_lock() { return wait(0) != WAIT_TIMEOUT; }
    void unlock() { release(); }

    struct State;

private:
    std::shared_ptr<State> s_;
};

// Cross-process mutex shared by every process of the same common data folder:
// a robust, process-shared, recursive pthread mutex in shared memory. Created
// unowned. When the owning thread or process dies holding it, the next
// acquirer gets WAIT_ABANDONED and the mutex stays usable.
class NYXPLAT_API NamedMutex {
public:
    // Opens the mutex, creating it when no process has it. Last error is
    // ERROR_ALREADY_EXISTS when it existed, else ERROR_SUCCESS. Null on failure.
    static std::unique_ptr<NamedMutex> openOrCreate(const std::string& name);
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // WAIT_OBJECT_0, WAIT_ABANDONED (owned now), WAIT_TIMEOUT or WAIT_FAILED.
    DWORD wait(DWORD milliseconds);
    // Undoes one wait; false (ERROR_NOT_OWNER) when the caller does not own it.
    bool release();
    const std::string& name() const;

    struct Impl;

private:
    explicit NamedMutex(std::unique_ptr<Impl> d);
    std::unique_ptr<Impl> d_;
};

}  // namespace nyx::os
