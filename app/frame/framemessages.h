// Every window message that reaches the main frame, by number (WM_APP-based,
// plain numbers, not registered), and the frame's command ids (kept with the
// menus in services/framecommands.h, below the windows that use them too).
#pragma once

#include "camera/kambase.h"         // WM_KAM_IMAGE, WM_KAM_STOPPED, the camera kinds (KAM_VQ4, ...)
#include "camera/memdistribution.h" // WM_MEMALLOC_CANCEL, _START, _DONE
#include "camera/testresult.h"      // WM_KAM_TEST
#include "controls/dialogs/recplayspeed.h"  // WM_REPLAY_SPEED
#include "controls/editxp.h"        // WM_EDITXP_VALUE
#include "services/framecommands.h" // the command ids and menus
#include "windows/camwinframe.h"    // WM_CAMWIN_PAINTED, WM_SHOW_REC_IMAGE, WM_BROWSER_PAGE
#include "windows/histbase.h"       // WM_HIST_MARKERS

#include <cstdint>

inline constexpr std::uint32_t kWmApp = 0x8000;
inline constexpr std::uint32_t WM_OVERLAY_CHANGED = kWmApp + 42;
inline constexpr std::uint32_t WM_OPEN_FILE_REQUEST = kWmApp + 108;
inline constexpr std::uint32_t WM_CHILD_ACTIVATED = kWmApp + 121;
inline constexpr std::uint32_t WM_CONVERT_BW = kWmApp + 150;
inline constexpr std::uint32_t WM_CONVERT_COLOR = kWmApp + 151;
inline constexpr std::uint32_t WM_CAMERA_DIALOG = kWmApp + 152;
inline constexpr std::uint32_t WM_CAMERA_DIALOG_OLD = 1000;  // the same, from older camera dialogs
inline constexpr std::uint32_t WM_PREVIEW_PRINT = kWmApp + 180;
inline constexpr std::uint32_t WM_SET_CURSOR_MODE = kWmApp + 181;
inline constexpr std::uint32_t WM_MEASURE_CMD = kWmApp + 200;
inline constexpr std::uint32_t WM_MEASURE2_CMD = kWmApp + 201;
inline constexpr std::uint32_t WM_REMOTE_COMMAND = kWmApp + 3239;
static_assert(WM_OPEN_FILE_REQUEST == 0x806C && WM_CHILD_ACTIVATED == 0x8079);

// Strings of the frame's tool tips that depend on its state.
inline constexpr int IDS_SINGLE_TRIGGER = 59393;
inline constexpr int IDS_MATH_DISABLED = 59394;
