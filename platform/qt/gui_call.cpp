#include "qt/gui_call.h"

#include "qt/message.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <map>

namespace nyx::qt {

namespace {

constexpr std::uint32_t kCallMessage = os::WM_APP + 0x3FF0;

// Work waiting for the GUI thread, by call number. The caller removes its
// entry when it stops waiting, so work nobody waits for any more never runs.
struct Calls {
    std::mutex m;
    std::uint64_t next = 0;
    std::map<std::uint64_t, std::shared_ptr<std::function<void()>>> waiting;
};
Calls& calls() {
    static auto* c = new Calls;
    return *c;
}

void runCall(std::uint64_t id) {
    std::shared_ptr<std::function<void()>> work;
    {
        std::lock_guard<std::mutex> lk(calls().m);
        auto it = calls().waiting.find(id);
        if (it == calls().waiting.end()) return;
        work = std::move(it->second);
        calls().waiting.erase(it);
    }
    (*work)();
}

// The receiver of call messages: a plain object on the GUI thread, reached
// through the handle table so that a call waits exactly as a send does. It
// needs no per-window binding, so any thread may create it.
class CallReceiver : public QObject {
public:
    bool event(QEvent* e) override {
        MsgEvent* me = MsgEvent::from(e);
        if (!me) return QObject::event(e);
        if (me->queued().claim()) {
            runCall(me->wParam());
            me->queued().complete(0);
        }
        return true;
    }
};

class CallTarget : public os::WindowTarget {
public:
    explicit CallTarget(CallReceiver* r) : receiver_(r) {}
    // under the table lock: the receiver lives until its handle is removed
    void enqueue(std::unique_ptr<os::QueuedMessage> m) override {
        QCoreApplication::postEvent(receiver_, new MsgEvent(std::move(m)));
    }
    bool onReceiverThread() const override { return QThread::currentThread() == receiver_->thread(); }
    LRESULT dispatchDirect(const WndMessage& m) override {
        runCall(m.wParam);
        return 0;
    }

private:
    CallReceiver* receiver_;
};

// The receiver's handle for the current application object; made on first use.
HWND callWindow() {
    static std::mutex m;
    static QCoreApplication* app = nullptr;  // compared only; its handle tells whether it still lives
    static HWND hwnd = nullptr;
    std::lock_guard<std::mutex> lk(m);
    QCoreApplication* current = QCoreApplication::instance();
    if (!current) return nullptr;
    if (app == current && os::isWindow(hwnd)) return hwnd;
    auto* receiver = new CallReceiver;
    if (receiver->thread() != current->thread()) receiver->moveToThread(current->thread());
    const HWND h = os::registerWindow(std::make_shared<CallTarget>(receiver), nullptr);
    // the receiver goes with the application object; calls still queued are cancelled
    QObject::connect(current, &QObject::destroyed, [h, receiver] {
        os::unregisterWindow(h);
        delete receiver;
    });
    app = current;
    hwnd = h;
    return h;
}

}  // namespace

os::SendStatus runOnGuiThread(std::function<void()> work, std::uint32_t timeoutMs, os::CancelToken* cancel) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return os::SendStatus::InvalidWindow;
    if (QThread::currentThread() == app->thread()) {
        if (work) work();
        return os::SendStatus::Done;
    }
    const HWND hwnd = callWindow();
    if (!hwnd) return os::SendStatus::InvalidWindow;
    std::uint64_t id;
    {
        std::lock_guard<std::mutex> lk(calls().m);
        id = ++calls().next;
        calls().waiting[id] = std::make_shared<std::function<void()>>(std::move(work));
    }
    os::WndMessage msg;
    msg.msg = kCallMessage;
    msg.wParam = static_cast<WPARAM>(id);
    os::SendOptions options;
    options.timeoutMs = timeoutMs;
    options.cancel = cancel;
    const os::SendStatus status = os::sendMessage(hwnd, std::move(msg), options, nullptr);
    std::lock_guard<std::mutex> lk(calls().m);
    calls().waiting.erase(id);  // not run yet: it never will be
    return status;
}

}  // namespace nyx::qt
