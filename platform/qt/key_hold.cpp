#include "qt/key_hold.h"

#include "os/hwnd.h"
#include "qt/message.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

#include <cstdlib>
#include <map>
#include <vector>

namespace nyx::qt {

namespace {

constexpr std::uint32_t kSettle = os::WM_APP + 0x3F00;  // the tracker's own: has a hold ended?

// A key event as the tracker tells one from the next: the same object with
// the same fields, and no other key event seen in between, is the same event
// handed on (to the window, then the focus widget and its parents). Events
// made up without a time stamp have 0: no two of them pair up.
struct Seen {
    const QKeyEvent* event = nullptr;
    QEvent::Type type = QEvent::None;
    int key = 0;
    quint64 time = 0;
    quint32 scanCode = 0;
    bool autoRepeat = false;
    Qt::KeyboardModifiers modifiers;
    KeyPress kind = KeyPress::First;

    bool is(const QKeyEvent* e) const {
        return e == event && e->type() == type && e->key() == key && e->timestamp() == time &&
               e->nativeScanCode() == scanCode && e->isAutoRepeat() == autoRepeat && e->modifiers() == modifiers;
    }
};

class KeyHolds : public QObject {
public:
    KeyHolds() {
        onMessage(this, kSettle, [this](const os::WndMessage& m) -> LRESULT {
            settle(static_cast<int>(m.wParam), static_cast<quint64>(m.lParam));
            return 0;
        });
        qApp->installEventFilter(this);
    }

    static KeyHolds& instance() {
        // one tracker for the GUI thread's application; a new application gets a new one
        static QPointer<KeyHolds> holds;
        if (!holds) {
            holds = new KeyHolds;
            holds->setParent(qApp);
        }
        return *holds;
    }

    // (A copy: the end of a hold calls its waiters, which may run a loop that sees other keys.)
    Seen seen(const QKeyEvent* e) {
        if (last_.is(e)) return last_;
        Seen s{e, e->type(), e->key(), e->timestamp(), e->nativeScanCode(), e->isAutoRepeat(), e->modifiers()};
        last_ = s;
        if (e->type() == QEvent::KeyPress) s.kind = press(e);
        else release(e);
        if (last_.is(e)) last_.kind = s.kind;
        return s;
    }

    void whenEnds(const QKeyEvent* press, QObject* receiver, std::function<void()> ended) {
        const Seen s = seen(press);
        if (s.type != QEvent::KeyPress || s.kind == KeyPress::Late) return;
        auto it = holds_.find(s.key);
        if (it == holds_.end()) return;
        for (Waiter& w : it->second.waiters)
            if (w.receiver == receiver) {
                w.ended = std::move(ended);
                return;
            }
        it->second.waiters.push_back({receiver, std::move(ended)});
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) {
            seen(static_cast<QKeyEvent*>(e));
        } else if (e->type() == QEvent::ApplicationDeactivate) {
            // the keys held now are let go elsewhere
            while (!holds_.empty()) end(holds_.begin()->first);
        }
        return false;
    }

private:
    struct Waiter {
        QPointer<QObject> receiver;
        std::function<void()> ended;
    };
    struct Hold {
        bool releasing = false;  // let go, as far as is known yet
        quint64 releaseTime = 0;
        std::vector<Waiter> waiters;
    };

    KeyPress press(const QKeyEvent* e) {
        const int key = e->key();
        const quint64 time = e->timestamp();
        auto it = holds_.find(key);
        if (it != holds_.end()) {
            Hold& h = it->second;
            // a repeat: marked so, or the press that comes with the release
            // just before it (an unmarked press of a key never let go is new:
            // its release went elsewhere)
            if (e->isAutoRepeat() || (h.releasing && time != 0 && h.releaseTime == time)) {
                h.releasing = false;
                return KeyPress::Repeat;
            }
            end(key);  // let go and pressed anew
        } else if (auto over = endedAt_.find(key); over != endedAt_.end() && time != 0 && over->second == time) {
            return KeyPress::Late;  // the press of the release that ended its hold
        }
        endedAt_.erase(key);
        holds_[key] = Hold{};
        return KeyPress::First;
    }

    void release(const QKeyEvent* e) {
        const int key = e->key();
        auto it = holds_.find(key);
        if (it == holds_.end() || e->isAutoRepeat()) return;  // a marked repeat: its press follows
        Hold& h = it->second;
        h.releasing = true;
        h.releaseTime = e->timestamp();
        switch (keyDown(e->nativeScanCode())) {
        case Down::Yes: return;  // a repeat: its press is on its way (or a new press, which ends the hold)
        case Down::No: end(key); return;
        case Down::Unknown: break;
        }
        // The window system cannot be asked: the press of a repeat comes with
        // its release, so the hold has ended if none has come once what is
        // queued now has been handled.
        os::WndMessage m;
        m.msg = kSettle;
        m.wParam = static_cast<WPARAM>(key);
        m.lParam = static_cast<LPARAM>(h.releaseTime);
        os::postMessage(handleOf(this), std::move(m));
    }

    void settle(int key, quint64 releaseTime) {
        auto it = holds_.find(key);
        if (it != holds_.end() && it->second.releasing && it->second.releaseTime == releaseTime) end(key);
    }

    enum class Down { Yes, No, Unknown };
    // Whether the window system has the key down now.
    static Down keyDown(quint32 scanCode) {
#if QT_CONFIG(xcb)
        if (scanCode < 8 || scanCode > 255) return Down::Unknown;  // not an X key code
        auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        xcb_connection_t* c = x11 ? x11->connection() : nullptr;
        if (!c) return Down::Unknown;
        xcb_query_keymap_reply_t* r = xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr);
        if (!r) return Down::Unknown;
        const bool down = (r->keys[scanCode / 8] & (1u << (scanCode % 8))) != 0;
        std::free(r);
        return down ? Down::Yes : Down::No;
#else
        (void)scanCode;
        return Down::Unknown;
#endif
    }

    void end(int key) {
        auto it = holds_.find(key);
        if (it == holds_.end()) return;
        Hold h = std::move(it->second);
        holds_.erase(it);
        if (h.releasing) endedAt_[key] = h.releaseTime;
        for (Waiter& w : h.waiters)
            if (w.receiver && w.ended) w.ended();
    }

    Seen last_;
    std::map<int, Hold> holds_;       // by Qt key
    std::map<int, quint64> endedAt_;  // the time of the release that ended the last hold of a key
};

}  // namespace

KeyPress keyPressKind(const QKeyEvent* press) {
    if (!press || press->type() != QEvent::KeyPress || !qApp) return KeyPress::First;
    return KeyHolds::instance().seen(press).kind;
}

void whenKeyHoldEnds(const QKeyEvent* press, QObject* receiver, std::function<void()> ended) {
    if (!press || press->type() != QEvent::KeyPress || !qApp || !receiver) return;
    KeyHolds::instance().whenEnds(press, receiver, std::move(ended));
}

}  // namespace nyx::qt
