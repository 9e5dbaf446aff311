// A library that shows a window for callers of any kind, as the settings
// dialog library does: it asks for a GUI host, then builds, shows and
// destroys its window on the GUI thread.
#include "qt/gui_call.h"
#include "qt/message.h"
#include "qt/qt_host.h"

#include <QWidget>

#include <cstdint>
#include <cstdio>

extern "C" {

__attribute__((visibility("default"))) int tw_open(const char* title, HWND* out) {
    if (nyx::qt::acquireGuiHost() == nyx::qt::GuiHostKind::Refused) return 2;
    const QString caption = QString::fromUtf8(title);
    auto r = nyx::qt::callOnGuiThread(
        [caption] {
            auto* w = new QWidget;
            w->setWindowTitle(caption);
            w->resize(200, 100);
            w->show();
            return nyx::qt::handleOf(w);
        },
        5000);
    if (!r.ok()) {
        std::fprintf(stderr, "tw_open: %s\n", nyx::os::sendStatusName(r.status));
        return 1;
    }
    *out = *r.value;
    return 0;
}

__attribute__((visibility("default"))) int tw_close(HWND hwnd) {
    auto r = nyx::qt::callOnGuiThread(
        [hwnd] {
            QObject* w = nyx::qt::objectOf(hwnd);
            delete w;
            return w != nullptr;
        },
        5000);
    return r.ok() && *r.value ? 0 : 1;
}

__attribute__((visibility("default"))) int tw_own_thread(void) { return nyx::qt::ownsGuiThread() ? 1 : 0; }
}
