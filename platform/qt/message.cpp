/*
 * Carries messages from the os layer through Qt's event loop to handlers kept per window. handleOf
 * registers an object and makes its binding; a queued message then enters at QtTarget::enqueue,
 * travels as a MsgEvent and is caught by the binding's event filter, which claims it, dispatches
 * it and completes it with the result. dispatchDirect and dispatchMessage reach the same dispatch
 * without an event. The handle map and the handler lists have no lock of their own, so they must
 * stay on the GUI thread.
 */
#include "qt/message.h"

#include "qt/clock.h"
#include "qt/gui_thread.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <unordered_map>

namespace nyx::qt {

QEvent::Type eventTypeFor(std::uint32_t msg) {
    // Message 16 becomes 31744 + 16 = 31760. Message 31760 keeps its own number and so has the
    // same type, which is why receivers must read the number from the event.
    if (msg < 1000) return static_cast<QEvent::Type>(kSystemMessageBlock + static_cast<int>(msg));
    if (msg <= 65535) return static_cast<QEvent::Type>(msg);
    return static_cast<QEvent::Type>(kGenericMessageType);
}

MsgEvent::MsgEvent(std::unique_ptr<os::QueuedMessage> queued)
    : QEvent(eventTypeFor(queued->message().msg)), queued_(std::move(queued)) {}

MsgEvent::~MsgEvent() = default;  // the queued copy retires itself (an unanswered send is cancelled)

MsgEvent* MsgEvent::from(QEvent* e) {
    // eventTypeFor yields nothing below QEvent::User (1000), so this cheap test spares Qt's own
    // events the dynamic_cast.
    if (!e || e->type() < QEvent::User) return nullptr;
    return dynamic_cast<MsgEvent*>(e);
}

namespace {

// Per-window state, a child of the bound object: handlers and the filter that
// takes the window's messages out of Qt's event stream.
class WindowBinding : public QObject {
public:
    WindowBinding(QObject* target, HWND hwnd) : QObject(target), target_(target), hwnd_(hwnd) {
        target->installEventFilter(this);
    }

    LRESULT dispatch(const WndMessage& m) {
        auto it = handlers_.find(m.msg);
        if (it != handlers_.end()) {
            // a copy: a handler may add or remove handlers while it runs
            const std::vector<Entry> list = it->second;
            // The first handler to return true ends the round. One that is removed during the
            // round still runs, because the copy holds it.
            for (const Entry& e : list) {
                LRESULT r = 0;
                if (e.handler && e.handler(m, &r)) return r;
            }
        }
        auto d = defaults_.find(m.msg);
        // Only one fallback runs: a default set for this number keeps any_ from being called. It
        // is a copy too, so a handler may replace itself while running.
        MessageHandler fallback = d != defaults_.end() ? d->second : any_;
        return fallback ? fallback(m) : 0;
    }

    struct Entry {
        HandlerId id;
        RoutedHandler handler;
    };

    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched != target_) return false;
        MsgEvent* me = MsgEvent::from(e);
        if (!me) return false;
        // The handlers run only if the claim succeeds, and complete() passes on their result. The
        // event is consumed in either case, so the object itself does not see it.
        if (me->queued().target() == hwnd_ && me->queued().claim()) me->queued().complete(dispatch(me->message()));
        return true;
    }

    QObject* target_;
    HWND hwnd_;
    std::unordered_map<std::uint32_t, std::vector<Entry>> handlers_;
    std::unordered_map<std::uint32_t, MessageHandler> defaults_;
    MessageHandler any_;
};

// GUI-thread map from handles to bindings.
std::unordered_map<HWND, QPointer<WindowBinding>>& bindings() {
    // Allocated once and never freed, so an object destroyed late in shutdown can still erase its
    // entry.
    static auto* m = new std::unordered_map<HWND, QPointer<WindowBinding>>;
    return *m;
}

class QtTarget : public os::WindowTarget {
public:
    QtTarget(QObject* object, QThread* thread) : object_(object), thread_(thread) {}

    // Under the table lock: the object is alive (its destruction unregisters
    // the handle under the same lock before Qt discards its queued events).
    void enqueue(std::unique_ptr<os::QueuedMessage> m) override {
        QCoreApplication::postEvent(object_, new MsgEvent(std::move(m)));
    }
    bool onReceiverThread() const override { return QThread::currentThread() == thread_; }
    LRESULT dispatchDirect(const WndMessage& m) override {
        // Looked up by handle on each call instead of keeping a pointer: once the object is gone
        // there is no entry, and the answer is 0.
        auto it = bindings().find(hwnd_);
        if (it == bindings().end() || !it->second) return 0;
        return it->second->dispatch(m);
    }

    QObject* object_;
    QThread* thread_;
    HWND hwnd_ = nullptr;
};

// Goes through handleOf, so asking for the binding of a new object also creates it. A null object
// gives null.
WindowBinding* bindingOf(QObject* window) {
    HWND h = handleOf(window);
    auto it = bindings().find(h);
    return it == bindings().end() ? nullptr : it->second.data();
}

}  // namespace

HWND handleOf(QObject* object) {
    if (!object) return nullptr;
    if (HWND h = os::findWindow(object)) return h;
    auto target = std::make_shared<QtTarget>(object, object->thread());
    HWND h = os::registerWindow(target, object);
    // The handle is known only after registration, so the target receives it here; dispatchDirect
    // needs it to find the binding.
    target->hwnd_ = h;
    bindings()[h] = new WindowBinding(object, h);
    // destroyed is emitted before Qt discards the object's queued events, so
    // from here on posts fail cleanly and the queued ones retire undelivered
    QObject::connect(object, &QObject::destroyed, [h] {
        os::unregisterWindow(h);
        killAllTimers(h);
        bindings().erase(h);
    });
    return h;
}

QObject* objectOf(HWND hwnd) {
    NYX_GUI_THREAD_ONLY("objectOf");
    auto it = bindings().find(hwnd);
    if (it == bindings().end() || !it->second) return nullptr;
    return it->second->target_;
}

HandlerId onMessageRouted(QObject* window, std::uint32_t msg, RoutedHandler handler) {
    NYX_GUI_THREAD_ONLY("onMessage");
    WindowBinding* b = bindingOf(window);
    if (!b || !handler) return 0;
    // One counter serves all windows and message numbers. It is incremented before use, so the
    // first id is 1 and 0 stays free to mean failure.
    static HandlerId next = 0;
    const HandlerId id = ++next;
    b->handlers_[msg].push_back({id, std::move(handler)});
    return id;
}

HandlerId onMessage(QObject* window, std::uint32_t msg, MessageHandler handler) {
    if (!handler) return 0;
    return onMessageRouted(window, msg, [h = std::move(handler)](const WndMessage& m, LRESULT* r) {
        *r = h(m);
        return true;
    });
}

void removeMessageHandler(QObject* window, HandlerId id) {
    NYX_GUI_THREAD_ONLY("removeMessageHandler");
    WindowBinding* b = bindingOf(window);
    if (!b || id == 0) return;
    for (auto& [msg, list] : b->handlers_)
        for (auto it = list.begin(); it != list.end(); ++it)
            if (it->id == id) {
                // Ids are unique, so the search can stop here; it also must, since erase
                // invalidates the iterator the loop would advance.
                list.erase(it);
                return;
            }
}

void onMessageDefault(QObject* window, std::uint32_t msg, MessageHandler handler) {
    NYX_GUI_THREAD_ONLY("onMessageDefault");
    WindowBinding* b = bindingOf(window);
    if (!b) return;
    if (handler) b->defaults_[msg] = std::move(handler);
    else b->defaults_.erase(msg);
}

void onAnyMessage(QObject* window, MessageHandler handler) {
    NYX_GUI_THREAD_ONLY("onAnyMessage");
    if (WindowBinding* b = bindingOf(window)) b->any_ = std::move(handler);
}

LRESULT dispatchMessage(QObject* window, const WndMessage& m) {
    WindowBinding* b = bindingOf(window);
    return b ? b->dispatch(m) : 0;
}

bool post(QObject* window, std::uint32_t msg, WPARAM w, LPARAM l, os::Payload payload) {
    return os::postMessage(handleOf(window), msg, w, l, std::move(payload));
}

os::SendStatus send(HWND hwnd, std::uint32_t msg, WPARAM w, LPARAM l, const os::SendOptions& options,
                    LRESULT* result) {
    WndMessage m;
    m.msg = msg;
    m.wParam = w;
    m.lParam = l;
    return os::sendMessage(hwnd, std::move(m), options, result);
}

bool isIdleFor(HWND hwnd, std::uint32_t msg) { return os::pendingCount(hwnd, msg) == 0; }

}  // namespace nyx::qt
