#include "qt/idle.h"

#include "qt/command.h"

#include <QAbstractEventDispatcher>

namespace nyx::qt {

IdleDriver::IdleDriver(HWND frame, std::uint32_t imageMsg, CommandRouter* router, QObject* parent)
    : QObject(parent), frame_(frame), imageMsg_(imageMsg), router_(router) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &IdleDriver::onTimer);
    if (auto* d = QAbstractEventDispatcher::instance(thread())) {
        // a pass after each batch of events, not again and again while nothing happens
        connect(d, &QAbstractEventDispatcher::awake, this, [this] { woke_ = true; });
        connect(d, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
            if (woke_) kick();
        });
    }
}

void IdleDriver::addTask(std::function<void()> task) { tasks_.push_back(std::move(task)); }

bool IdleDriver::isIdle() const { return os::pendingCount(frame_, imageMsg_) == 0; }

bool IdleDriver::runIdle() {
    if (!isIdle()) return false;
    ++passes_;
    woke_ = false;
    sinceLast_.start();
    if (router_) router_->idleUpdate();
    for (std::size_t i = 0; i < tasks_.size(); ++i) tasks_[i]();  // a task may add tasks
    return true;
}

void IdleDriver::kick() {
    if (!timer_.isActive()) timer_.start(0);
}

void IdleDriver::onTimer() {
    if (!isIdle()) {
        timer_.start(0);  // look again after the next batch of messages
        return;
    }
    if (sinceLast_.isValid() && sinceLast_.elapsed() < throttleMs_) {
        timer_.start(static_cast<int>(throttleMs_ - sinceLast_.elapsed()));
        return;
    }
    runIdle();
}

}  // namespace nyx::qt
