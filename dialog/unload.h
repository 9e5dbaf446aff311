// What happens when the process ends (or the library would be unloaded)
// with dialogs still open: no message box (there may be no event loop left),
// a line for the developer, and the dialogs closed on the GUI thread with a
// bounded wait. Windows are never touched from another thread.
#pragma once

namespace nyx::dlg {

// Call once a GUI host exists (after it registered its own end), so this
// check runs before the host goes.
void armUnloadCheck();

}  // namespace nyx::dlg
