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

// A message handler of one window; its result answers a send. It always
// handles the message.
using MessageHandler = std::function<LRESULT(const WndMessage&)>;
// A handler that may decline: true when it handled the message (and set
// *result), false to let the next handler of the number try.
using RoutedHandler = std::function<bool(const WndMessage&, LRESULT* result)>;
using HandlerId = std::uint64_t;

// The handle of a QObject, registering it on first use; the handle dies with
// the object. Call on the object's thread.
NYXQT_API HWND handleOf(QObject* object);
// The object of a live handle, or null. GUI thread only.
NYXQT_API QObject* objectOf(HWND hwnd);

// Adds a handler for one message number of one window. Handlers of a number
// run in the order they were added until one handles the message (a frame, a
// child and the application each add theirs); a number nobody handles goes
// to its default handler, then to the onAnyMessage handler, else it is
// consumed and answers 0. Returns an
// id for removeMessageHandler (0 when the object cannot be bound).
NYXQT_API HandlerId onMessage(QObject* window, std::uint32_t msg, MessageHandler handler);
NYXQT_API HandlerId onMessageRouted(QObject* window, std::uint32_t msg, RoutedHandler handler);
NYXQT_API void removeMessageHandler(QObject* window, HandlerId id);
// The handler of one number that runs when none of the added ones handled it
// (replacing an earlier one; empty removes it).
NYXQT_API void onMessageDefault(QObject* window, std::uint32_t msg, MessageHandler handler);
// Handler for every number that no handler of its own handled.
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
