// Busy phases: long work while the program stays responsive but may not
// touch what the work uses.
//
// runBusy runs the work on a worker thread and pumps the GUI thread until it
// ends. What may run meanwhile (the policy, the same for every caller):
//   - paint, timers, input to other windows, sends from other threads: yes
//     (a sender waits on us; holding its message would only end in its time-out);
//   - messages posted to the deferred windows (the main frame unless given):
//     held, and posted again in their order when the phase ends;
//   - commands (menu items, accelerators, tool-bar buttons, posted
//     WM_COMMAND(id, 0)): refused, unless allowCommand lets them through; with
//     holdCommands they are kept instead and given again to the main window,
//     in their order, when the phase ends (no click is lost);
//   - Esc: sets the cancel flag and runs onEscape (also when an accelerator holds Esc),
//     unless a modal dialog or pop-up opened during the phase has the keyboard
//     (the dialog's Esc is its Cancel);
//   - closing the main frame, or quitting: held until the phase ends, then done once
//     (a quit request is still reported by PumpMessages, so a loop can end early).
// The frame's menu bar, tool bars and MDI area are disabled during the phase
// (unless keepFrameEnabled: menus then open and clicks are taken, to be held),
// the frame itself is not (it still takes Esc and paints).
//
// BusyScope is the same phase without the worker, for loops on the GUI thread
// that call PumpMessages between their steps.
#pragma once

#include "os/hwnd.h"
#include "qt/export.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QMainWindow;

namespace nyx::qt {

struct BusyOptions {
    std::atomic<bool>* cancelFlag = nullptr;  // set by Esc
    bool deferMessages = true;
    std::vector<HWND> deferWindows;           // empty: the application main window
    bool blockCommands = true;
    std::function<bool(int id)> allowCommand; // commands that may run although blocked
    bool holdCommands = false;                // blocked commands run when the phase ends
    bool keepFrameEnabled = false;            // the frame's bars stay usable
    QMainWindow* frame = nullptr;             // null: the application main window, when it is a QMainWindow
    std::function<void()> onEscape;           // runs on the GUI thread at every Esc press (the frame's key handling)
    // Messages to a deferred window that still go through (the phase's own
    // start and end messages, when its owner is a deferred window).
    std::function<bool(std::uint32_t msg)> passMessage;
};

class NYXQT_API BusyScope {
public:
    explicit BusyScope(BusyOptions options);
    ~BusyScope();
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

    int refusedCommands() const;
    bool closeDeferred() const;
    bool quitRequested() const;

    class Filter;

private:
    std::unique_ptr<Filter> filter_;
};

// Runs work on a worker thread inside a busy phase; returns when it ended.
// True unless the cancel flag was set when it ended.
NYXQT_API bool runBusy(const std::function<void()>& work, const BusyOptions& options);

// Handles every pending event and message of the GUI thread; returns 1 when a
// quit request arrived meanwhile, else 0. The request is not lost: without a
// busy phase it takes effect at once, inside one when the phase ends.
NYXQT_API int PumpMessages();

}  // namespace nyx::qt
