// What happens when the process ends (or the library would be unloaded):
// with dialogs still open no message box (there may be no event loop left),
// a line for the developer, and the dialogs closed on the GUI thread with a
// bounded wait; the library's own GUI thread ends before Qt's globals go.
// Windows are never touched from another thread.
#pragma once

namespace nyx::dlg {

// Registers the exit check again. Exit runs its handlers in the reverse
// order of their registration, and Qt registers the end of many of its
// globals on their first use: the check is registered after each dialog has
// been built and painted once and after each close, so it runs while what
// the dialogs used still exists. It does its work once: with the library's
// own GUI thread it ends that thread, dialogs open or not.
void armUnloadCheck();

}  // namespace nyx::dlg
