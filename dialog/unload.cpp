#include "unload.h"

#include "dlg_log.h"
#include "options_dlg.h"
#include "sessions.h"

#include "qt/gui_call.h"
#include "qt/gui_thread.h"
#include "qt/message.h"
#include "qt/qt_host.h"

#include <QCoreApplication>

#include <atomic>
#include <cstdlib>

namespace nyx::dlg {
namespace {

constexpr std::uint32_t kCloseAllBudgetMs = 5000;

std::atomic<bool> g_checked{false};

void closeAllHere() {
    for (const Session& s : Sessions::get().all()) {
        auto* dlg = s.window ? qobject_cast<CVQ4OptionsDlg*>(qt::objectOf(s.window)) : nullptr;
        if (dlg) {
            dlg->closeDialog();
            delete dlg;  // now, while Qt's globals still exist; not from a later event
        }
        Sessions::get().remove(s.id);
    }
}

void unloadCheck() {
    if (g_checked.exchange(true)) return;
    const bool open = !Sessions::get().empty();
    if (open)
        logLine("Message for the developer: Error in VQ4_Dlg.dll! Close all VQ4 dialogs before shutting down the app!");
    if (QCoreApplication::instance() == nullptr) return;  // Qt is gone: touch nothing
    if (qt::ownsGuiThread()) {
        // Our own GUI thread ends now, dialogs open or not: Qt's globals
        // first used by the dialogs are destroyed right after this (exit runs
        // destructors in the reverse order of first use), from this thread,
        // and their timers must not be running in the other one then. Hiding
        // a window could read globals already gone: the windows are left to
        // the process's end.
        qt::stopOwnGuiThread();
        return;
    }
    if (!open) return;
    if (qt::onGuiThread()) closeAllHere();
    else qt::runOnGuiThread(closeAllHere, kCloseAllBudgetMs);
}

}  // namespace

void armUnloadCheck() { std::atexit(unloadCheck); }

}  // namespace nyx::dlg
