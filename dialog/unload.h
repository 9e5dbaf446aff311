// What happens when the process ends (or the library would be unloaded)
// with dialogs still open: no message box (there may be no event loop left),
// a line for the developer, and the dialogs closed on the GUI thread with a
// bounded wait. Windows are never touched from another thread.
#pragma once

namespace nyx::dlg {

// Registers the exit check again. Exit runs its handlers in the reverse
// order of their registration, and Qt registers the end of many of its
// globals on their first use: the check is registered after each dialog has
// been built and painted once, so it runs while what the dialogs use still
// exists. It does its work once.
void armUnloadCheck();

}  // namespace nyx::dlg
