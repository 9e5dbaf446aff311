// Progress of the memory recorder's allocation: a window with an "Allocated"
// and a "Commited" bar and a Cancel button that only stops the zeroing. A GUI
// host installs a factory that makes its window; without one (headless) the
// allocation reports to nobody and is never cancelled.
#pragma once

#include <functional>
#include <memory>

class IRecorderProgress {
public:
    virtual ~IRecorderProgress() = default;  // the window goes; the main window comes to the front
    virtual void SetAllocated(int percent) = 0;
    virtual void SetCommitted(int percent) = 0;
    virtual void EnableCancel() = 0;
    virtual bool IsCancelled() = 0;
    // Dispatches the pending messages of the calling (user-interface) thread.
    virtual void PumpMessages() = 0;
};

using RecorderProgressFactory = std::function<std::unique_ptr<IRecorderProgress>()>;

// Installs the factory (empty: headless); returns the previous one.
RecorderProgressFactory SetRecorderProgressFactory(RecorderProgressFactory factory);
// A progress window from the installed factory, or one that does nothing.
std::unique_ptr<IRecorderProgress> MakeRecorderProgress();
