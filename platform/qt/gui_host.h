// Start and end of a GUI host (Velmora, or a library's own QApplication
// thread): the thread that calls startGuiHost becomes the GUI thread, the Qt
// prompt service replaces the headless default, and numbers are formatted with
// a decimal point again (QApplication sets LC_NUMERIC from the environment).
#pragma once

#include "qt/export.h"

namespace nyx::qt {

// Call after the QApplication exists, on its thread. A library's own host
// keeps the process's locale as its caller set it (pinNumericLocale false).
NYXQT_API void startGuiHost(bool pinNumericLocale = true);
// Program shut-down: every pending send is cancelled and the headless prompt
// default returns. Call before joining threads that may send to the GUI.
NYXQT_API void stopGuiHost();

}  // namespace nyx::qt
