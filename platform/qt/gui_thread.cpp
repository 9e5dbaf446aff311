/*
 * Tests the current thread against the application object's thread and ends the process when a
 * caller reports a mismatch.
 */
#include "qt/gui_thread.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>
#include <cstdlib>

namespace nyx::qt {

bool onGuiThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

void guiThreadViolation(const char* what) {
    std::fprintf(stderr, "%s called outside the GUI thread: GUI objects belong to the GUI thread only\n", what);
    // abort need not flush open streams, so the message goes out first.
    std::fflush(stderr);
    std::abort();
}

}  // namespace nyx::qt
