// Events: manual or auto reset, unnamed (this process) or named (shared by
// every process of the same common data folder), and a race-free wait for any
// of up to 16 of them.
#pragma once

#include "os/export.h"
#include "os/wintypes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace nyx::os {

class NYXPLAT_API Event {
public:
    // An unnamed event of this process.
    explicit Event(bool manualReset, bool initialState = false);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    // Opens the named event, creating it when no process has it. Last error is
    // ERROR_ALREADY_EXISTS when it existed (it then keeps its own reset kind and
    // state), else ERROR_SUCCESS. Null on failure (last error says why).
    static std::shared_ptr<Event> openOrCreate(const std::string& name, bool manualReset,
                                               bool initialState = false);

    // A set with no waiter stays pending; an auto-reset event is consumed by
    // exactly one waiter.
    bool set();
    bool reset();
    // WAIT_OBJECT_0 or WAIT_TIMEOUT; time-out 0 polls.
    DWORD wait(DWORD milliseconds);
    // Looks at the state without consuming it.
    bool isSet() const;

    bool manualReset() const;
    bool isNamed() const;
    const std::string& name() const;

    struct Impl;
    Impl* impl() const { return d_.get(); }

private:
    Event();
    std::unique_ptr<Impl> d_;
};

// Waits until one of 1..16 events is signalled: WAIT_OBJECT_0 + index of the
// first signalled one in array order (an auto-reset one is consumed), or
// WAIT_TIMEOUT. A null entry, count 0 or count > 16 gives WAIT_FAILED with
// ERROR_INVALID_PARAMETER. Named and unnamed events may be mixed: the waiter
// sleeps until one of them is set or the time-out passes (on kernels without
// futex_waitv, named ones in a mixed wait are looked at every few milliseconds).
NYXPLAT_API DWORD waitAny(Event* const* events, std::size_t count, DWORD milliseconds);

// Time source for the time-outs of event waits, in milliseconds. Empty = the
// monotonic clock. An installed source is polled about every millisecond of
// real time, so a test clock that runs faster (or that a test advances) ends
// the waits early; waits without a time-out and polls are not affected.
using WaitTimeSource = std::function<std::uint64_t()>;
NYXPLAT_API void setWaitTimeSource(WaitTimeSource now);

}  // namespace nyx::os
