// Room for a window's caption: a dialog or message box narrower than its
// title would have the window manager cut the title ("Ve...ora"). Every
// top-level dialog of the application (message boxes included) is given at
// least the width its title needs in the title font, with room for the
// window manager's icon and buttons, when it is shown.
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
// Installs the rule on the application: every dialog is fitted as it is shown.
NYXQT_API void installCaptionFit();

}  // namespace nyx::qt
