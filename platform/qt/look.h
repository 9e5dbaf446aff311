// The pinned look every dialog is laid out for: the Fusion style and its
// palette, and Liberation Sans at 11 px (DejaVu Sans where it is missing).
// A desktop theme would change metrics the templates depend on.
#pragma once

#include "qt/export.h"

#include <QFont>

namespace nyx::qt {

// Before the QApplication is made: ignore the desktop's fonts and colours.
NYXQT_API void prepareDesktopSettings();
// After: the style, palette and application font.
NYXQT_API void applyPinnedLook();
NYXQT_API QFont dialogFont();

}  // namespace nyx::qt
