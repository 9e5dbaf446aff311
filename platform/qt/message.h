// Window messages on Qt: the binding of a QObject to its window handle, the
// event that carries a posted message, and per-window dispatch by number.
//
// Event types: a message number from 1000 to 65535 is its own event type; the
// system numbers below 1000 (WM_SETTEXT, WM_CLOSE, WM_COMMAND, ...) map into a
// reserved block, because Qt gives those numbers its own meaning (a posted
// type 12 is a paint event to a widget). Anything above 65535 travels under one
// generic type. The number itself always rides in the event: receivers look at
// the class and the number, never at the type alone.
//
// All of this runs on the GUI thread except post/send, which any thread may call
// through the os layer with the handle.
#pragma once

#include "os/hwnd.h"
#include "qt/export.h"

#include <QEvent>

#include <functional>
#include <memory>

class QObject;

namespace nyx::qt {

using os::WndMessage;

constexpr int kSystemMessageBlock = 0x7C00;  // event type = block + number for numbers < 1000
constexpr int kGenericMessageType = 0x7BFF;  // numbers above 65535

NYXQT_API QEvent::Type eventTypeFor(std::uint32_t msg);

// One posted copy of a message, as a Qt event.
class NYXQT_API MsgEvent : public QEvent {
public:
    explicit MsgEvent(std::unique_ptr<os::QueuedMessage> queued);
    ~MsgEvent() override;

    const WndMessage& message() const { return queued_->message(); }
    std::uint32_t msg() const { return message().msg; }
    WPARAM wParam() const { return message().wParam; }
    LPARAM lParam() const { return message().lParam; }
    os::QueuedMessage& queued() { return *queued_; }

    // The event as a MsgEvent, or null (checks the class, not only the type).
    static MsgEvent* from(QEvent* e);

private:
    std::unique_ptr<os::QueuedMessage> queued_;
};

// A message handler of one window; its result answers a send.
using MessageHandler = std::function<LRESULT(const WndMessage&)>;

// The handle of a QObject, registering it on first use; the handle dies with
// the object. Call on the object's thread.
NYXQT_API HWND handleOf(QObject* object);
// The object of a live handle, or null. GUI thread only.
NYXQT_API QObject* objectOf(HWND hwnd);

// Registers the handler for one message number of one window (replacing an
// earlier one; an empty handler removes it). Unhandled numbers are consumed
// and answer 0.
NYXQT_API void onMessage(QObject* window, std::uint32_t msg, MessageHandler handler);
// Handler for every number without its own handler.
NYXQT_API void onAnyMessage(QObject* window, MessageHandler handler);

// Runs a window's handler for a message at once (what a same-thread send does).
NYXQT_API LRESULT dispatchMessage(QObject* window, const WndMessage& m);

// Posting and sending by handle, for code that has the object at hand.
NYXQT_API bool post(QObject* window, std::uint32_t msg, WPARAM w = 0, LPARAM l = 0, os::Payload payload = {});
NYXQT_API os::SendStatus send(HWND hwnd, std::uint32_t msg, WPARAM w, LPARAM l, const os::SendOptions& options,
                              LRESULT* result);

// "Idle" as the program means it: no copy of `msg` pending for the window.
NYXQT_API bool isIdleFor(HWND hwnd, std::uint32_t msg);

}  // namespace nyx::qt
