// The idle pass: command-update rules of the tool bars and the status bar,
// and the frame's own idle work, run when the frame has no camera image
// message pending (the message layer's pending counter), never merely
// because the event loop was about to sleep: under a permanent backlog the
// loop still sleeps between batches, and update work there would starve the
// images it is meant to yield to.
//
// Passes are started after event batches (the dispatcher's about-to-block and
// a zero timer), at most once per throttle interval; while images are pending
// the driver looks again after the next batch. GUI thread only.
#pragma once

#include "os/hwnd.h"
#include "qt/export.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>
#include <vector>

namespace nyx::qt {

class CommandRouter;

class NYXQT_API IdleDriver : public QObject {
public:
    // frame: the window the image messages are posted to; imageMsg: their number.
    IdleDriver(HWND frame, std::uint32_t imageMsg, CommandRouter* router, QObject* parent = nullptr);

    void addTask(std::function<void()> task);
    void setThrottleMs(int ms) { throttleMs_ = ms; }

    // True when no image message is pending for the frame.
    bool isIdle() const;
    // Runs a pass now when idle (tests and callers that need it at once); true when it ran.
    bool runIdle();
    // Asks for a pass after the current batch.
    void kick();
    int passes() const { return passes_; }

private:
    void onTimer();
    HWND frame_;
    std::uint32_t imageMsg_;
    CommandRouter* router_;
    std::vector<std::function<void()>> tasks_;
    QTimer timer_;
    QElapsedTimer sinceLast_;
    int throttleMs_ = 100;
    int passes_ = 0;
    bool woke_ = true;
};

}  // namespace nyx::qt
