// Input as a user's hands give it, for tests of the program's windows.
//
// A click goes to the top-level window at a screen point (QTest on its
// QWindow), so the toolkit itself finds the control under the pointer: a
// control hidden under another one cannot be clicked here either. The window
// is activated first, as a window manager does on a click (popups and windows
// blocked by a modal dialog are not). A key goes to the focused window as a
// spontaneous event, so shortcuts, accelerators and a dialog's own keys take
// their normal route. Nothing here sets a widget's state directly.
#pragma once

#include <QPoint>
#include <QString>
#include <Qt>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWidget;
class QWindow;

namespace nyx::test::input {

// The top-level widget a click at a global point lands on (null: none): an
// open popup first, then the active modal dialog and the windows it owns,
// then windows above their owners, then the active window; on a real X
// server the server's stacking.
QWidget* topLevelAt(QPoint global);

// The centre of a widget, in global coordinates.
QPoint centreOf(const QWidget* w);
// A point of w (its own coordinates) that shows: a click there lands on w's
// window, not on another window over it (the centre when nothing shows).
QPoint uncoveredPointOf(const QWidget* w);

// Moves the mouse pointer to a global point (the cursor position and the
// windows' enter and move events follow).
void moveMouse(QPoint global);
// Press and release at a global point / at a widget's centre (or at `local`
// inside it). The cursor moves there first.
void clickAt(QPoint global, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers mods = {});
void click(const QWidget* w, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers mods = {});
void clickLocal(const QWidget* w, QPoint local, Qt::MouseButton button = Qt::LeftButton,
                Qt::KeyboardModifiers mods = {});
void doubleClick(const QWidget* w, QPoint local = QPoint(-1, -1));

// The window that has the keyboard focus now (null: none).
QWindow* focusWindow();
// A key pressed and released in the focused window (fails the test when no window has the focus).
void key(Qt::Key k, Qt::KeyboardModifiers mods = {});
// Typed text, one key per character.
void type(const QString& text);

// ---- the X server's own view (real X server only) ----
// Whether `upper` lies above `lower` in the X server's stacking order (their
// frames, under a window manager); none when not on an X server.
std::optional<bool> stackedAbove(const QWidget* upper, const QWidget* lower);
// The actions the window manager allows on a window (_NET_WM_ALLOWED_ACTIONS,
// e.g. "_NET_WM_ACTION_MINIMIZE"); none when not on an X server.
std::optional<std::vector<std::string>> allowedActions(const QWidget* window);
// The running window manager's name (empty: none, or not on an X server).
std::string windowManager();
// Drags a window by its title bar (the window manager's) by `by`, with the
// mouse through the X server; false when there is no title bar to drag.
bool dragTitleBar(QWidget* window, QPoint by);

// Lets the toolkit deliver what the input caused (posted events, deferred
// deletes), then lets the loop run dry for a moment, as between a user's
// actions, so idle work happens (the program's tool bars update then).
void settle();
// How long settle() lets the loop run dry (150 ms; 0 for windows without idle work).
void setIdleWait(int ms);

}  // namespace nyx::test::input
