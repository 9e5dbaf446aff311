// Debug checks that widgets, handlers, timers and dialogs are touched from
// the GUI thread only. Qt's widgets and our per-window tables are not
// thread-safe; a call from another thread corrupts them quietly, so debug
// builds stop at the first one with the name of the call.
#pragma once

#include "qt/export.h"

namespace nyx::qt {

// True on the thread of the application object (and when there is none yet:
// nothing GUI exists to protect).
NYXQT_API bool onGuiThread();
// Reports a call from the wrong thread and aborts.
[[noreturn]] NYXQT_API void guiThreadViolation(const char* what);

}  // namespace nyx::qt

#ifndef NDEBUG
#define NYX_GUI_THREAD_ONLY(what)                                                  \
    do {                                                                           \
        if (!::nyx::qt::onGuiThread()) ::nyx::qt::guiThreadViolation(what);        \
    } while (0)
#else
#define NYX_GUI_THREAD_ONLY(what) \
    do {                          \
    } while (0)
#endif
