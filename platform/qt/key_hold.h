// A key held down, however the window system delivers it.
//
// A held key repeats. One window system sends every repeat as a press marked
// as a repeat; X11 sends each as a release followed by a press with the same
// time stamp, and Qt marks such a pair as a repeat only when the press is
// already queued when the release is handled. The one rule here: a press
// marked as a repeat, or one that follows a release of the same key with the
// same time stamp, is a repeat of that key's hold; the hold ends when its key
// is let go. On X11 the server
// tells at each release whether the key is still down (a repeat's press is
// then on its way); elsewhere the hold ends when the events queued at its
// release have been handled without that press. A press that arrives after its
// hold has been ended (a busy program handling a repeat's release only after
// the key was let go) is late: it belongs to a hold that is over.
//
// One tracker serves the whole GUI thread. It watches the application's key
// events from the first question on; a control asks it about the press it is
// handling and may ask to be told once when that hold ends. GUI thread only.
#pragma once

#include "qt/export.h"

#include <functional>

class QKeyEvent;
class QObject;

namespace nyx::qt {

enum class KeyPress {
    First,   // the first press of a hold
    Repeat,  // a repeat of the hold of its key
    Late,    // a repeat of a hold that has ended: to be ignored
};

// What a press is within the hold of its key. The same event may be asked
// about any number of times (by filters, then by the control): the answer stays.
NYXQT_API KeyPress keyPressKind(const QKeyEvent* press);

// Calls `ended` once, when the hold of the press's key ends, on the GUI
// thread; not after `receiver` is destroyed. One call per receiver and hold:
// asking again during the same hold replaces the callback.
NYXQT_API void whenKeyHoldEnds(const QKeyEvent* press, QObject* receiver, std::function<void()> ended);

}  // namespace nyx::qt
