// The camera SDK's "Camera Scanner" window in any process that runs a Qt
// widget application (the program, or another Qt host).
//
// The SDK links no GUI. When a scanning open starts and Qt Widgets is already
// in the process, the SDK loads this library and calls
// nyxqt_attachProgressWindow, which installs the platform's progress handler
// (the window, always on the GUI thread) and its runner: an open called on
// the GUI thread runs on a worker while the GUI thread keeps painting and
// shows the window, as a busy phase (busy.h). Without a QApplication of the
// host's own nothing is installed: no window, and the open runs as before.
#include "os/prompt.h"
#include "qt/busy.h"
#include "qt/dialog.h"
#include "qt/export.h"
#include "qt/qt_host.h"

#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <stdexcept>

void nyxRegisterResources_vq4_cam();

namespace nyx::qt {
namespace {

constexpr int kScanDialog = 101;
constexpr int kBar = 1000;
constexpr int kText = 1001;

bool onGuiThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

// Lives in the GUI thread; reports from other threads are queued to it.
// guiCaller: the open that reports runs for the GUI thread (on it, or on the
// worker that runs it for it), so the GUI thread's windows are the caller's.
class ScanWindowHost : public QObject {
public:
    void apply(const os::ProgressEvent& e, bool guiCaller) {
        switch (e.kind) {
        case os::ProgressEvent::Begin:
            open(e.text, guiCaller);
            break;
        case os::ProgressEvent::Step:
            if (!window_) open(e.text, guiCaller);
            update(e);
            break;
        case os::ProgressEvent::End:
            close();
            break;
        }
    }

private:
    // The calling thread's first top-level window: the active one (the
    // topmost of them) when there is one, else the first shown window. A
    // caller on a thread of its own has no windows here.
    static QWidget* callerWindow(bool guiCaller) {
        if (!guiCaller) return nullptr;
        if (QWidget* active = QApplication::activeWindow()) return active;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            const Qt::WindowType type = w->windowType();
            if (w->isVisible() && !w->isMinimized() && (type == Qt::Window || type == Qt::Dialog)) return w;
        }
        return nullptr;
    }

    void open(const std::string& text, bool guiCaller) {
        if (window_) return;
        static const bool registered = (nyxRegisterResources_vq4_cam(), true);
        (void)registered;
        owner_ = callerWindow(guiCaller);
        // the window gets the activation back at the end only if it had it
        ownerWasActive_ = owner_ != nullptr && owner_ == QApplication::activeWindow();
        try {
            window_ = new Dialog("vq4_cam", kScanDialog, nullptr);
        } catch (const std::exception&) {
            std::fputs("Failed to create dialog\n", stdout);
            return;
        }
        if (auto* bar = window_->itemAs<QProgressBar>(kBar)) {
            bar->setRange(0, 100);
            bar->setValue(0);
        }
        // a popup with a thin border: the frame lies behind the controls
        border_ = new QFrame(window_);
        border_->setFrameShape(QFrame::Box);
        border_->setAttribute(Qt::WA_TransparentForMouseEvents);
        border_->setGeometry(window_->rect());
        border_->lower();
        if (auto* label = window_->itemAs<QLabel>(kText)) label->setWordWrap(false);
        showText(QString::fromStdString(text));
        place();
        window_->show();
    }

    // The interface names differ in length: the text's field (and the
    // window) grow to the text, never shrink, so no name is cut off.
    void showText(const QString& text) {
        window_->setItemText(kText, text);
        auto* label = window_->itemAs<QLabel>(kText);
        if (label == nullptr) return;
        const int grow = label->fontMetrics().horizontalAdvance(text) + 4 - label->width();
        if (grow <= 0) return;
        label->resize(label->width() + grow, label->height());
        window_->setFixedSize(window_->width() + grow, window_->height());
        if (window_->isVisible()) window_->move(window_->x() - grow / 2, window_->y());
        border_->setGeometry(window_->rect());
    }

    // Centred on the caller's window, else on the union of all screens;
    // never above or left of the area.
    void place() {
        QRect area;
        if (owner_) {
            area = owner_->frameGeometry();
        } else {
            for (QScreen* s : QGuiApplication::screens()) area = area.united(s->geometry());
        }
        const QSize size = window_->sizeHint().expandedTo(window_->size());
        int x = area.left() + area.width() / 2 - size.width() / 2;
        int y = area.top() + area.height() / 2 - size.height() / 2;
        if (x < 0) x = size.width() / 2;
        if (y < 0) y = size.height() / 2;
        window_->move(x, y);
    }

    void update(const os::ProgressEvent& e) {
        if (!window_) return;
        showText(QString::fromStdString(e.text));
        if (auto* bar = window_->itemAs<QProgressBar>(kBar)) bar->setValue(std::clamp(e.position, 0, 100));
    }

    void close() {
        if (!window_) return;
        window_->hide();
        window_->deleteLater();
        window_ = nullptr;
        if (owner_ && ownerWasActive_) owner_->activateWindow();
        owner_ = nullptr;
        ownerWasActive_ = false;
    }

    QPointer<Dialog> window_;
    QPointer<QFrame> border_;
    QPointer<QWidget> owner_;
    bool ownerWasActive_ = false;
};

std::mutex g_mutex;
QPointer<ScanWindowHost> g_host;          // the host of the current application
QCoreApplication* g_hostApp = nullptr;   // the application it was made for

ScanWindowHost* host() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_host.data();
}

// Set on the worker while it runs an open for the GUI thread.
thread_local bool t_forGuiThread = false;

void report(const os::ProgressEvent& e) {
    ScanWindowHost* h = host();
    if (h == nullptr || QCoreApplication::instance() == nullptr) return;
    if (onGuiThread()) {
        h->apply(e, true);
        return;
    }
    const bool guiCaller = t_forGuiThread;
    QMetaObject::invokeMethod(h, [h, e, guiCaller] { h->apply(e, guiCaller); }, Qt::QueuedConnection);
}

void run(const std::function<void()>& work) {
    if (!onGuiThread() || host() == nullptr) {
        work();
        return;
    }
    runBusy(
        [&work] {
            struct Mark {
                Mark() { t_forGuiThread = true; }
                ~Mark() { t_forGuiThread = false; }
            } mark;
            work();
        },
        BusyOptions{});
    // what the work reported before it ended is shown now, so the window is
    // gone when the caller goes on
    if (ScanWindowHost* h = host()) QCoreApplication::sendPostedEvents(h, QEvent::MetaCall);
}

}  // namespace
}  // namespace nyx::qt

// 1 when the window is installed (a QApplication exists), else 0.
extern "C" NYXQT_API int nyxqt_attachProgressWindow(void) {
    using namespace nyx::qt;
    QCoreApplication* app = QCoreApplication::instance();
    // the host's own widget application only: the QApplication a library
    // runs on a thread of its own for its dialogs is not the host's GUI
    if (qobject_cast<QApplication*>(app) == nullptr || ownsGuiThread()) return 0;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_host && g_hostApp == app) return 1;
        // made on the caller's thread, handed to the GUI thread; kept for the
        // process (a few bytes), as reports may still be on their way to it
        auto* h = new ScanWindowHost;
        h->moveToThread(app->thread());
        g_host = h;
        g_hostApp = app;
    }
    nyx::os::setProgressHandler(&report);
    nyx::os::setProgressRunner(&run);
    return 1;
}
