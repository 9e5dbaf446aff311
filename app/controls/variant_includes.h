// What the variant headers of the controls build on (they have no include
// guards of their own: each build includes them once in its namespace).
#pragma once

#include "controls/kitbutton.h"
#include "controls/repeatrhythm.h"
#include "controls/themehelper.h"
#include "controls/timefields.h"
#include "controls/timingbases.h"
#include "nyx_types.h"
#include "os/hwnd.h"
#include "qt/controls.h"
#include "qt/tool_window.h"

#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

#include <cstdint>

namespace nyx::dlg {
class LanguageTable;
}
