// A window's caption as the user meets it.
//
// Room: a dialog or message box narrower than its title would have the
// window manager cut the title ("Ve...ora"). Every top-level dialog of the
// application (message boxes included) is given at least the width its
// title needs in the title font, with room for the window manager's icon and
// buttons, when it is shown. The widened dialog keeps the place it was moved
// to for its frame (its title bar), and a dialog laid out by its template
// spreads its content over the new width: centred, with rules across the
// whole width (separator lines) drawn across the new one.
//
// Buttons: a dialog, a message box and a tool window with a title bar have a
// close button only. Window managers read that from the Motif hints the
// toolkit sets; openbox keeps its minimise and maximise buttons whatever
// those say, and leaves them off only for the window types of small helper
// windows, which such windows then carry before their own type.
#pragma once

#include "qt/export.h"

#include <QString>

class QWidget;

namespace nyx::qt {

// The least width in pixels of a window whose title bar shows `title` whole.
NYXQT_API int captionWidth(const QString& title);
// Widens a top-level dialog to captionWidth of its title (a fixed width stays
// fixed, at the wider value); nothing for other widgets or wide enough ones.
NYXQT_API void fitCaption(QWidget* window);
// Installs the rules on the application: every dialog is fitted as it is
// shown, and dialogs and tool windows get a close button only.
NYXQT_API void installCaptionFit();

}  // namespace nyx::qt
