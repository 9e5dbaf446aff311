/*
 * Keeps strings in a first-in, first-out queue behind a mutex and condition variable, with a
 * process-wide name table through which separate callers share one queue. create() and open() hand
 * out shared pointers while the table holds weak ones, so being listed does not keep a queue
 * alive. The table's lock and each queue's lock are separate, and post() and read() take only the
 * latter.
 */
#include "os/msgqueue.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

namespace nyx::os {

struct MessageQueue::Impl {
    mutable std::mutex m;
    std::condition_variable cv;
    std::deque<std::string> q;
};

namespace {

struct Registry {
    std::mutex m;
    std::map<std::string, std::weak_ptr<MessageQueue>> byName;
};

Registry& registry() {
    static Registry* r = new Registry;  // outlives queues destroyed at exit
    return *r;
}

}  // namespace

MessageQueue::MessageQueue() : d_(std::make_unique<Impl>()) {}
MessageQueue::~MessageQueue() = default;

std::shared_ptr<MessageQueue> MessageQueue::create(const std::string& name) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lk(r.m);
    // Sweeping expired entries first frees the names of dead queues and stops the table from
    // growing with them.
    for (auto it = r.byName.begin(); it != r.byName.end();) {
        it = it->second.expired() ? r.byName.erase(it) : std::next(it);
    }
    if (r.byName.count(name)) {
        setLastError(ERROR_ALREADY_EXISTS);
        return nullptr;
    }
    auto q = std::make_shared<MessageQueue>();
    r.byName[name] = q;
    setLastError(ERROR_SUCCESS);
    return q;
}

std::shared_ptr<MessageQueue> MessageQueue::open(const std::string& name) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lk(r.m);
    auto it = r.byName.find(name);
    // An entry may outlive its queue until the next create(); lock() then gives null, which counts
    // as not found.
    std::shared_ptr<MessageQueue> q = it == r.byName.end() ? nullptr : it->second.lock();
    setLastError(q ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
    return q;
}

void MessageQueue::post(std::string message) {
    {
        std::lock_guard<std::mutex> lk(d_->m);
        d_->q.push_back(std::move(message));
    }
    d_->cv.notify_one();
}

bool MessageQueue::read(std::string& message, DWORD milliseconds) {
    std::unique_lock<std::mutex> lk(d_->m);
    // Also tested before sleeping, so a queued message is returned at once even with a time-out of
    // 0, and spurious wakes are ignored.
    auto ready = [this] { return !d_->q.empty(); };
    if (milliseconds == INFINITE) {
        d_->cv.wait(lk, ready);
    } else if (!d_->cv.wait_for(lk, std::chrono::milliseconds(milliseconds), ready)) {
        return false;
    }
    message = std::move(d_->q.front());
    d_->q.pop_front();
    return true;
}

std::size_t MessageQueue::pending() const {
    std::lock_guard<std::mutex> lk(d_->m);
    return d_->q.size();
}

}  // namespace nyx::os
