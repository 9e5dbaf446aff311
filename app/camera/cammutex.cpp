/*
 * Blocks callers on a condition variable until the lock is free or closed, with m_lock keeping
 * flag, tag and owning thread consistent.
 */
#include "camera/cammutex.h"

#include "os/thread.h"

#include <chrono>

DWORD CCamMutex::Wait(std::int32_t tag, DWORD ms) {
    const DWORD self = nyx::os::currentThreadId();
    std::unique_lock<std::mutex> lk(m_lock);
    if (m_closed) return WAIT_FAILED;
    // m_held is tested first because a free lock has tag 0, which a caller's tag of 0 would match.
    if (m_held && (m_owner.load() == tag || m_ownerThread == self)) {
        // re-entry by the owner: no count, the tag given last is kept
        m_owner = tag;
        return WAIT_OBJECT_0;
    }
    auto free = [this] { return !m_held || m_closed; };
    if (ms == INFINITE) {
        m_freed.wait(lk, free);
    } else if (!m_freed.wait_for(lk, std::chrono::milliseconds(ms), free)) {
        return WAIT_TIMEOUT;
    }
    // Close also ends the wait, and a closed lock must not be taken even if free.
    if (m_closed) return WAIT_FAILED;
    m_held = true;
    m_ownerThread = self;
    m_owner = tag;
    return WAIT_OBJECT_0;
}

DWORD CCamMutex::Release() {
    std::lock_guard<std::mutex> lk(m_lock);
    if (!m_held || m_ownerThread != nyx::os::currentThreadId()) return ERROR_NOT_OWNER;
    m_held = false;
    m_ownerThread = 0;
    m_owner = 0;
    m_freed.notify_one();
    return 0;
}

void CCamMutex::Close() {
    std::lock_guard<std::mutex> lk(m_lock);
    m_closed = true;
    m_freed.notify_all();
}
