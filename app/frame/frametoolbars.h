// The frame's four tool bars: buttons from bitmap strips by id, controls in
// separator slots at fixed pixel widths, and the rule that docks them in one
// row at the top, moving the Recorder bar to a second row when the screen is
// too narrow.
#pragma once

#include "controls/editxp.h"
#include "qt/controls.h"
#include "qt/tool_bar.h"

#include <array>

namespace nyx::qt {
class CommandRouter;
class NotifySink;
}  // namespace nyx::qt

using CTrueColorToolBar = nyx::qt::ToolBar;

// "Camera Display": the pixel value field and the continuous auto range button.
class CDisp : public nyx::qt::ToolBar {
public:
    explicit CDisp(QWidget* parent) : nyx::qt::ToolBar(QStringLiteral("Camera Display"), parent) {}
    velmora_controls::CEditXP* pixelValueEdit = nullptr;  // 41006
};

// "Math. Tool": function, offset and its spin, and the reference buttons.
class CMathBar : public nyx::qt::ToolBar {
public:
    explicit CMathBar(QWidget* parent) : nyx::qt::ToolBar(QStringLiteral("Math. Tool"), parent) {}
    nyx::qt::ComboBox* mathFunctionCombo = nullptr;      // 720
    nyx::qt::UpDown* mathOffsetSpin = nullptr;           // 721
    velmora_controls::CEditXP* mathOffsetEdit = nullptr;  // 722
};

// "Recorder": recording, replay and the picture number field.
class CRecorderBar : public nyx::qt::ToolBar {
public:
    explicit CRecorderBar(QWidget* parent) : nyx::qt::ToolBar(QStringLiteral("Recorder"), parent) {}
    velmora_controls::CEditXP* pictureNumberEdit = nullptr;  // 724
};

// Toolbarflag bits.
enum : unsigned { kBarCameraTools = 1, kBarDisplay = 2, kBarMath = 4, kBarRecorder = 8 };

// The docking order of the top row and the widths the rule needs.
struct ToolBarRowInput {
    int cameraTools = 0, display = 0, recorder = 0, math = 0;  // widths in pixels
    unsigned shown = 0;                                         // Toolbarflag bits
    int screenWidth = 0;
};
// True when the Recorder bar goes to a second row: its right edge, or the
// Math. Tool bar's (docked after it), lies beyond the screen width. Hidden
// bars take no room.
bool RecorderOnSecondRow(const ToolBarRowInput& in);
// Where the Math. Tool bar goes then: 0 the first row; when it does not fit
// there either (a narrow screen would cut it off), 1 after the Recorder bar
// on the second row, or 2 a row of its own below.
int MathBarRow(const ToolBarRowInput& in);

// Toolbarflag as stored: 0 (or missing) means every bar.
inline unsigned EffectiveToolbarFlags(unsigned stored) { return stored == 0 ? 0xFFFFFFFFu : stored; }

// Help topics of the bars, by the window under the mouse.
inline constexpr int kHelpCameraTools = 131616;
inline constexpr int kHelpMathBar = 131610;
inline constexpr int kHelpDisplayBar = 172118;
inline constexpr int kHelpRecorderBar = 131620;
