// The availability scan of the interface types and the scan window of a
// scanning open.
//
// Before the first scanning open, every enabled interface type is probed
// once: the grabber runtime a Camera Link type needs must be present and
// the type's library must load. Types that fail are disabled for the scans
// until the library reset. The count and weight of the usable types decide
// whether the scan window is shown.
#pragma once

#include "nyx_err.h"
#include "os/wintypes.h"

#include <functional>
#include <string>

namespace nyx::sdk {

// Runs the availability scan while the found-interface count is 0; returns
// the count (at once when an earlier scan found something).
int availabilityScan();
int foundInterfaceCount();
int foundInterfaceWeight();
// Library reset: count and weight back to 0, so the next scan probes again.
void resetAvailabilityScan();

// Weight of a type in the scan: 2 for the frame-grabber types (their scan
// takes long), 1 for the others.
int interfaceWeight(int interfaceType);

// Whether a scanning open of this interface type and third flag word shows
// the scan window: the availability scan (run here when due) found a
// weight of 2 or more and the caller did not forbid the window.
bool scanWindowWanted(WORD interfaceType, WORD flags2);

// Runs an open. With the scan window wanted and a GUI host in the process
// (a Qt widget application: its Qt platform layer is attached here), the
// host runs it, off its GUI thread when called there, so the window paints
// while the open takes its time; otherwise at once.
NYX_ErrorCode runScanningOpen(bool window, const std::function<NYX_ErrorCode()>& open);

// The "Camera Scanner" window, reported through the platform's progress
// service: a GUI host shows it, without one nothing is shown and nothing
// blocks. Stopped on destruction, so every way out of an open closes it.
class ScanWindow {
public:
    ScanWindow() = default;
    ~ScanWindow() { stop(); }
    ScanWindow(const ScanWindow&) = delete;
    ScanWindow& operator=(const ScanWindow&) = delete;

    void start();
    // Percentage and "Scanning <name>"; 100 ends the window.
    void update(int percentage, const std::string& interfaceName);
    void stop();
    bool running() const { return running_; }

private:
    bool running_ = false;
};

}  // namespace nyx::sdk
