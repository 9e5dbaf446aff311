// CCamMutex: the owner-tagged camera lock of a VQ4 camera. The acquisition
// thread takes it around each transfer pass with its own thread id as tag;
// the GUI takes it with the id of the application's main thread to keep a
// camera from streaming. A Wait by the owner returns at once and does not
// count: one Release ends the ownership. Only the thread that holds the lock
// may release it; a release from any other thread is refused, so an owner is
// never left unable to re-enter.
#pragma once

#include "os/wintypes.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class CCamMutex {
public:
    CCamMutex() = default;
    ~CCamMutex() { Close(); }
    CCamMutex(const CCamMutex&) = delete;
    CCamMutex& operator=(const CCamMutex&) = delete;

    // WAIT_OBJECT_0 at once when tag is the owner's tag (or the calling thread
    // holds the lock); otherwise waits up to ms (INFINITE: no time-out) and on
    // WAIT_OBJECT_0 records tag as the owner. WAIT_TIMEOUT on a time-out,
    // WAIT_FAILED after Close.
    DWORD Wait(std::int32_t tag, DWORD ms);
    // Clears the tag and frees the lock: 0, or ERROR_NOT_OWNER when the
    // calling thread does not hold it (nothing changes then).
    DWORD Release();
    // Ends the lock: waiters get WAIT_FAILED, later waits too.
    void Close();

    // The owner tag, 0 when free.
    std::int32_t Owner() const { return m_owner.load(); }

private:
    std::mutex m_lock;
    std::condition_variable m_freed;
    std::atomic<std::int32_t> m_owner{0};
    DWORD m_ownerThread = 0;  // thread that holds the lock, 0 when free
    bool m_held = false;
    bool m_closed = false;
};
