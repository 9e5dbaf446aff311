// The GUI host for libraries that show windows in any process.
//
// In a program with a QApplication (Velmora, any Qt Widgets program) its
// thread is the GUI thread. In a process without any Qt application object
// (a C program, another toolkit) the first caller starts a QApplication on a
// thread of the library's own, once per process; it runs until the process
// ends, and the caller's locale is put back after Qt set its own. Under a
// QGuiApplication or QCoreApplication that is not a widget application no
// widget can live, and a second application object would take over the
// host's: the host refuses.
//
// Work reaches the GUI thread through callOnGuiThread (gui_call.h).
#pragma once

#include "qt/export.h"

#include <string>

namespace nyx::qt {

enum class GuiHostKind {
    HostApplication,  // the process's own QApplication
    OwnThread,        // the library-owned QApplication thread
    Refused,          // a non-widget Qt application object
    Failed,           // the own thread did not come up
};

// Makes sure a GUI thread exists; any thread may call it, every time before
// it shows windows. On Refused and Failed *error says why. `name`: the
// library's name, which the own thread's application carries (a window or box
// of it without a title of its own shows it; the first caller's counts).
NYXQT_API GuiHostKind acquireGuiHost(std::string* error = nullptr, const char* name = nullptr);

// True when the library-owned thread is the GUI thread of this process.
NYXQT_API bool ownsGuiThread();

// Ends the library-owned GUI thread now (bounded wait), at process exit only:
// a library that finds windows still open when the process ends stops the
// thread before Qt's globals go, rather than touching widgets then.
NYXQT_API void stopOwnGuiThread();

}  // namespace nyx::qt
