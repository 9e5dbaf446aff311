#include "qt/busy.h"

#include "qt/command.h"
#include "qt/message.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenuBar>
#include <QPointer>
#include <QToolBar>

#include <algorithm>
#include <thread>

namespace nyx::qt {

namespace {

int commandIdOf(QObject* o) {
    const QVariant v = o ? o->property("nyxCmdId") : QVariant();
    return v.isValid() ? v.toInt() : 0;
}

// Watches the quit requests that arrive while PumpMessages runs.
class QuitWatch : public QObject {
public:
    QuitWatch() { qApp->installEventFilter(this); }
    ~QuitWatch() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Quit) seen = true;
        return false;  // the request takes effect
    }
    bool seen = false;
};

}  // namespace

class BusyScope::Filter : public QObject {
public:
    explicit Filter(BusyOptions o) : opt(std::move(o)) {
        if (opt.deferWindows.empty())
            if (HWND main = os::mainWindow()) opt.deferWindows.push_back(main);
        if (!opt.frame) opt.frame = qobject_cast<QMainWindow*>(objectOf(os::mainWindow()));
        frame = opt.frame;
        modalAtStart = QApplication::activeModalWidget();
        if (opt.frame && !opt.keepFrameEnabled) disableFrameParts(opt.frame);
        if (opt.holdCommands) previousHold = setCommandHold([this](int id) { return refuse(id); });
        qApp->installEventFilter(this);
    }

    ~Filter() override {
        // messages posted during the phase but not yet handled are held too, so that
        // all of them go out again in the order they came
        for (HWND h : opt.deferWindows)
            if (QObject* o = objectOf(h)) QCoreApplication::sendPostedEvents(o, 0);
        qApp->removeEventFilter(this);
        if (opt.holdCommands) setCommandHold(std::move(previousHold));
        for (const QPointer<QWidget>& w : disabled)
            if (w) releaseFramePart(w);
        restoreKeys();
        for (int id : heldCommands)
            if (HWND main = os::mainWindow()) os::postMessage(main, os::WM_COMMAND, static_cast<WPARAM>(id), 0);
        for (auto& [hwnd, m] : held) os::postMessage(hwnd, std::move(m));
        if (closeHeld && frameWidget()) frameWidget()->close();
        if (quitHeld) QCoreApplication::postEvent(qApp, new QEvent(QEvent::Quit));
    }

    // The frame may be gone before the phase ends (a window that holds a
    // phase can outlive the frame it was opened over).
    // (Checked as a QObject: a frame in its destruction is no frame any more.)
    QWidget* frameWidget() const {
        if (opt.frame) return qobject_cast<QWidget*>(frame.data());
        return qobject_cast<QWidget*>(objectOf(os::mainWindow()));
    }

    // Phases can nest and need not end in the order they began (a busy
    // window's phase ends inside the allocation's own): a part is disabled
    // while any phase holds it and gets back its own state when the last
    // one lets it go.
    static constexpr const char* kHolds = "nyxBusyHolds";
    static constexpr const char* kWasEnabled = "nyxBusyWasEnabled";

    // A disabled part gives up the keyboard (Qt moves the focus on, or drops
    // it): the widget that had the keys gets them back when the phase ends, so
    // that the next activation of the frame does not hand them to whatever
    // comes first in its tab order.
    void restoreKeys() {
        QWidget* w = keys.data();
        QWidget* window = frameWidget();
        if (!w || !window || !w->isVisible() || !w->isEnabled() || w->window() != window) return;
        if (window->focusWidget() != w) w->setFocus(Qt::OtherFocusReason);
    }

    void disableFrameParts(QMainWindow* window) {
        keys = window->focusWidget();
        std::vector<QWidget*> parts;
        if (QMenuBar* mb = window->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly)) parts.push_back(mb);
        for (QToolBar* t : window->findChildren<QToolBar*>()) parts.push_back(t);
        for (QMdiArea* a : window->findChildren<QMdiArea*>()) parts.push_back(a);
        for (QWidget* w : parts) {
            const int holds = w->property(kHolds).toInt();
            if (holds == 0) w->setProperty(kWasEnabled, w->isEnabled());
            w->setProperty(kHolds, holds + 1);
            w->setEnabled(false);
            disabled.emplace_back(w);
        }
    }

    static void releaseFramePart(QWidget* w) {
        const int holds = w->property(kHolds).toInt() - 1;
        if (holds > 0) {
            w->setProperty(kHolds, holds);
            return;
        }
        w->setProperty(kHolds, QVariant());
        w->setEnabled(w->property(kWasEnabled).toBool());
        w->setProperty(kWasEnabled, QVariant());
    }

    bool deferred(HWND h) const {
        return std::find(opt.deferWindows.begin(), opt.deferWindows.end(), h) != opt.deferWindows.end();
    }

    bool refuse(int id) {
        if (!opt.blockCommands || (opt.allowCommand && opt.allowCommand(id))) return false;
        if (opt.holdCommands) heldCommands.push_back(id);
        else ++refused;
        return true;
    }

    // A modal dialog or pop-up opened during the phase (a loop's step may ask
    // for settings) has the keyboard: its Esc is its own Cancel.
    bool newerWindowHasKeys() const {
        if (QApplication::activePopupWidget()) return true;
        QWidget* modal = QApplication::activeModalWidget();
        return modal && modal != modalAtStart.data();
    }

    bool eventFilter(QObject* watched, QEvent* e) override {
        switch (e->type()) {
        case QEvent::ShortcutOverride:
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape && !newerWindowHasKeys()) {
                // take Esc before any accelerator does: it ends the phase's work
                if (e->type() == QEvent::KeyPress && opt.cancelFlag) opt.cancelFlag->store(true);
                if (e->type() == QEvent::KeyPress && opt.onEscape) opt.onEscape();
                e->accept();
                return true;
            }
            return false;
        case QEvent::Shortcut:
            if (const int id = commandIdOf(watched)) return refuse(id);
            return false;
        case QEvent::Close:
            if (watched == frameWidget()) {
                closeHeld = true;
                e->ignore();
                return true;
            }
            return false;
        case QEvent::Quit:
            // Qt answers a quit by closing every window first, which the held close
            // would refuse: hold the request, it comes again when the phase ends
            quitHeld = true;
            return true;
        default: break;
        }
        MsgEvent* me = MsgEvent::from(e);
        if (!me) return false;
        const os::WndMessage& m = me->message();
        const HWND target = me->queued().target();
        // a command is refused or runs now, never held for later
        if (m.msg == os::WM_COMMAND && m.lParam == 0) return refuse(static_cast<int>(m.wParam & 0xFFFF));
        if (me->queued().isSend() || !deferred(target)) return false;
        if (!opt.deferMessages && m.msg != os::WM_CLOSE) return false;
        if (opt.passMessage && opt.passMessage(m.msg)) return false;
        held.emplace_back(target, m);
        return true;
    }

    BusyOptions opt;
    QPointer<QObject> frame;
    QPointer<QWidget> modalAtStart;
    std::vector<QPointer<QWidget>> disabled;
    QPointer<QWidget> keys;  // the frame's focus widget when the phase began
    std::vector<int> heldCommands;
    std::function<bool(int)> previousHold;
    std::vector<std::pair<HWND, os::WndMessage>> held;
    int refused = 0;
    bool closeHeld = false, quitHeld = false;
};

BusyScope::BusyScope(BusyOptions options) : filter_(std::make_unique<Filter>(std::move(options))) {}
BusyScope::~BusyScope() = default;

int BusyScope::refusedCommands() const { return filter_->refused; }
bool BusyScope::closeDeferred() const { return filter_->closeHeld; }
bool BusyScope::quitRequested() const { return filter_->quitHeld; }

bool runBusy(const std::function<void()>& work, const BusyOptions& options) {
    BusyScope scope(options);
    std::atomic<bool> done{false};
    QObject waker;
    std::thread worker([&] {
        work();
        done.store(true);
        QMetaObject::invokeMethod(&waker, [] {}, Qt::QueuedConnection);  // wakes the wait
    });
    while (!done.load()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    worker.join();
    QCoreApplication::sendPostedEvents(&waker);  // nothing may reach it after it is gone
    return !(options.cancelFlag && options.cancelFlag->load());
}

int PumpMessages() {
    QuitWatch watch;
    for (int round = 0; round < 1000; ++round) {
        QCoreApplication::sendPostedEvents();
        if (!QAbstractEventDispatcher::instance()->processEvents(QEventLoop::AllEvents)) break;
    }
    return watch.seen ? 1 : 0;
}

}  // namespace nyx::qt
