// In-process message queue: the SDK log's mailslot. Messages keep their
// boundaries and are read whole, whatever their size.
#pragma once

#include "os/export.h"
#include "os/wintypes.h"

#include <memory>
#include <string>

namespace nyx::os {

class NYXPLAT_API MessageQueue {
public:
    MessageQueue();
    ~MessageQueue();
    MessageQueue(const MessageQueue&) = delete;
    MessageQueue& operator=(const MessageQueue&) = delete;

    // A queue known by name in this process. create() fails with
    // ERROR_ALREADY_EXISTS while a queue of that name lives; open() fails with
    // ERROR_FILE_NOT_FOUND when none does.
    static std::shared_ptr<MessageQueue> create(const std::string& name);
    static std::shared_ptr<MessageQueue> open(const std::string& name);

    void post(std::string message);
    // Takes the oldest message; false on time-out (INFINITE waits, 0 polls).
    bool read(std::string& message, DWORD milliseconds);
    std::size_t pending() const;

    struct Impl;

private:
    std::unique_ptr<Impl> d_;
};

}  // namespace nyx::os
