#include "qt/qt_host.h"

#include "qt/gui_host.h"
#include "qt/look.h"

#include <QApplication>
#include <QMetaObject>
#include <QPixmapCache>

#include <chrono>
#include <clocale>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace nyx::qt {

namespace {

constexpr auto kStartBudget = std::chrono::seconds(20);
constexpr auto kStopBudget = std::chrono::seconds(3);

struct OwnHost {
    enum State { Idle, Starting, Running, Ended, Failed };
    std::mutex m;
    std::condition_variable cv;
    State state = Idle;
    QApplication* app = nullptr;
    std::thread thread;
    std::string error;
    std::string name = "nyx";  // the application's name: the library that started it
};

OwnHost& host() {
    static auto* h = new OwnHost;  // used from atexit: never destroyed
    return *h;
}

void runHost(OwnHost* h) {
    // QApplication sets the locale from the environment (setlocale(LC_ALL,
    // "")); the host process formats and parses with its own
    const char* current = std::setlocale(LC_ALL, nullptr);
    const std::string saved = current ? current : "C";
    prepareDesktopSettings();
    static int argc = 1;
    static char arg0[64] = {};
    std::snprintf(arg0, sizeof arg0, "%s", h->name.c_str());
    static char* argv[] = {arg0, nullptr};
    auto* app = new QApplication(argc, argv);
    std::setlocale(LC_ALL, saved.c_str());
    // a window or box without a title of its own shows the library's name
    QCoreApplication::setApplicationName(QString::fromStdString(h->name));
    // the host's windows come and go; the thread stays until the process ends
    app->setQuitOnLastWindowClosed(false);
    applyPinnedLook();
    startGuiHost(false);
    {
        std::lock_guard<std::mutex> lk(h->m);
        h->app = app;
        h->state = OwnHost::Running;
    }
    h->cv.notify_all();
    app->exec();
    // Qt's pixmap cache lives in this thread and flushes itself on a timer;
    // the process's exit destroys it from the main thread, which cannot stop
    // that timer: it is stopped here, where it runs.
    QPixmapCache::clear();
    stopGuiHost();
    // the application object stays: this only runs at process exit, when Qt's
    // own globals may already be gone, and nothing of Qt runs after this thread
    {
        std::lock_guard<std::mutex> lk(h->m);
        h->state = OwnHost::Ended;
        h->error = "the GUI thread has ended (the process is shutting down)";
    }
    h->cv.notify_all();
}

// At exit the Qt thread must be gone before Qt's own globals are destroyed.
void stopOwnHost() {
    OwnHost& h = host();
    std::unique_lock<std::mutex> lk(h.m);
    if (h.state != OwnHost::Running) return;
    QMetaObject::invokeMethod(h.app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    if (h.cv.wait_for(lk, kStopBudget, [&] { return h.state == OwnHost::Ended; })) {
        lk.unlock();
        h.thread.join();
    } else {
        h.thread.detach();  // stuck in a modal loop: never joined, never unloaded (-z nodelete)
    }
}

bool haveDisplay() {
    for (const char* v : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* s = std::getenv(v);
        if (s && *s) return true;
    }
    return false;
}

}  // namespace

GuiHostKind acquireGuiHost(std::string* error, const char* name) {
    OwnHost& h = host();
    std::unique_lock<std::mutex> lk(h.m);
    auto fail = [&](GuiHostKind kind, const std::string& why) {
        if (error) *error = why;
        return kind;
    };
    if (h.state == OwnHost::Running) return GuiHostKind::OwnThread;
    if (h.state == OwnHost::Failed || h.state == OwnHost::Ended) return fail(GuiHostKind::Failed, h.error);
    if (QCoreApplication* app = QCoreApplication::instance()) {
        if (qobject_cast<QApplication*>(app)) return GuiHostKind::HostApplication;
        return fail(GuiHostKind::Refused, "windows need a QApplication or no Qt application object; this process has a " +
                                              std::string(app->metaObject()->className()));
    }
    if (!haveDisplay()) {
        h.state = OwnHost::Failed;
        h.error = "no display: neither DISPLAY nor QT_QPA_PLATFORM is set";
        return fail(GuiHostKind::Failed, h.error);
    }
    h.state = OwnHost::Starting;
    if (name && *name) h.name = name;
    h.thread = std::thread(runHost, &h);
    if (!h.cv.wait_for(lk, kStartBudget, [&] { return h.state != OwnHost::Starting; })) {
        h.state = OwnHost::Failed;
        h.error = "the GUI thread did not start";
        h.thread.detach();
        return fail(GuiHostKind::Failed, h.error);
    }
    std::atexit(stopOwnHost);
    return GuiHostKind::OwnThread;
}

void stopOwnGuiThread() { stopOwnHost(); }

bool ownsGuiThread() {
    OwnHost& h = host();
    std::lock_guard<std::mutex> lk(h.m);
    return h.state == OwnHost::Running;
}

}  // namespace nyx::qt
