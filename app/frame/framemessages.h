// Every window message that reaches the main frame, by number (WM_APP-based,
// plain numbers, not registered), and the frame's command ids.
#pragma once

#include "camera/kambase.h"         // WM_KAM_IMAGE, WM_KAM_STOPPED, the camera kinds (KAM_VQ4, ...)
#include "camera/memdistribution.h" // WM_MEMALLOC_CANCEL, _START, _DONE
#include "camera/testresult.h"      // WM_KAM_TEST
#include "controls/dialogs/recplayspeed.h"  // WM_REPLAY_SPEED
#include "controls/editxp.h"        // WM_EDITXP_VALUE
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

// Commands of the frame and the application.
enum FrameCommand : int {
    ID_FILE_OPEN_RAW = 41017,
    ID_FILE_OPEN_RAW_SET = 41049,
    ID_FILE_OPEN_REC_SEQUENCE = 41077,
    ID_FILE_SAVE_RAW = 41018,
    ID_FILE_SAVE_RAW_SET = 41048,
    ID_FILE_SAVE_REC_SEQUENCE = 41078,
    ID_FILE_EXPORT = 41137,
    ID_FILE_EXPORT_SEQUENCE = 41136,
    ID_FILE_PRINT_SETUP = 41016,
    ID_FILE_PRINT_PREVIEW = 41102,
    ID_FILE_PRINT = 57607,
    ID_FILE_OPTIONS = 41092,
    ID_FILE_LOAD_LUT = 41050,
    ID_FILE_DIRECT_RECORD = 41094,
    ID_FILE_FLOWFILE = 41100,
    ID_APP_EXIT = 57665,
    ID_CAMERA_CONTROL = 41068,
    ID_CAMERA_LOAD_SETTINGS = 41059,
    ID_CAMERA_SAVE_SETTINGS = 41060,
    ID_CAMERA_VIEW_SETTINGS = 41141,
    ID_CAMERA_CREATE_HOTPIXEL = 41001,
    ID_CAMERA_HOTPIXEL = 41002,
    ID_CAMERA_AUTO_EXPOSURE = 41101,
    ID_CAMERA_CLOSE = 41124,
    ID_CAMERA_RESCAN = 41125,
    ID_CAMERA_SETUP = 41126,
    ID_LIVE_PREVIEW = 41072,
    ID_ACQUIRE_PICTURE = 41030,
    ID_ACQUIRE_SEQUENCE = 41079,
    ID_REC_MEMORY_SETTINGS = 41076,
    ID_RECORDER_SETTINGS = 41084,
    ID_AUTO_SEGMENT_SWITCHING = 41127,
    // Camera I/O of the View menu, one per camera slot
    ID_VIEW_CAMERA1 = 41031,
    ID_VIEW_CAMERA2 = 41032,
    ID_VIEW_CAMERA3 = 41033,
    ID_VIEW_CAMERA4 = 41034,
    ID_VIEW_CAMERA5 = 41131,
    ID_VIEW_CAMERA6 = 41132,
    ID_VIEW_CAMERA7 = 41133,
    ID_VIEW_CAMERA8 = 41134,
    // the camera pop-up (menu 532) of the two-step camera commands; 2 and 3 are not in order
    ID_SELECT_CAMERA1 = 41019,
    ID_SELECT_CAMERA2 = 41021,
    ID_SELECT_CAMERA3 = 41020,
    ID_SELECT_CAMERA4 = 41022,
    ID_SELECT_CAMERA5 = 41119,
    ID_SELECT_CAMERA6 = 41120,
    ID_SELECT_CAMERA7 = 41121,
    ID_SELECT_CAMERA8 = 41122,
    // the image pop-up of a double-image camera (menus 530 and 763)
    ID_IMAGE_A = 41041,
    ID_IMAGE_B = 41042,
    ID_IMAGE_AB = 41043,
    ID_SET_TO_ALL = 41061,
    ID_SETUP_SET_TO = 41062,
    ID_VIEW_BW_WINDOW = 41065,
    ID_VIEW_COLOR_WINDOW = 41066,
    ID_VIEW_BW_AUTO = 41035,
    ID_VIEW_COLOR_AUTO = 41036,
    ID_CONVERT_BW = 41069,
    ID_CONVERT_COLOR = 41052,
    ID_OPEN_HISTOGRAM = 41067,
    ID_AUTO_BALANCE = 41074,
    ID_GAIN_UP = 41008,
    ID_GAIN_DOWN = 41007,
    ID_MARKER = 41055,
    ID_SYNCHR_SCROLLING = 41058,
    ID_VIEW_BROWSER = 41083,
    ID_VIEW_MULTI_WINDOW = 41103,
    ID_VIEW_EMBEDDED_INFO = 41073,
    ID_WINDOW_CASCADE = 57650,
    ID_WINDOW_TILE_HORZ = 57652,
    ID_WINDOW_ARRANGE = 57649,
    ID_WINDOW_CLOSE_ALL = 41047,
    ID_HELP_CONTENTS = 41023,
    ID_HELP_SEARCH = 41024,
    ID_APP_ABOUT = 57664,
    ID_AUTO_RANGE_PEAK = 41070,
    ID_AUTO_RANGE_CROP = 41071,
    ID_STOP_RECORDER = 41080,
    ID_PLAY_RECORD = 41081,
    ID_FIRST_IMAGE = 41085,
    ID_FAST_REWIND = 41086,
    ID_REWIND = 41091,
    ID_FORWARD = 41088,
    ID_FAST_FORWARD = 41089,
    ID_LAST_IMAGE = 41090,
    ID_ACQUIRE_REFERENCE = 41009,
    ID_COPY_TO_REFERENCE = 41011,
    ID_MATH_ON_OFF = 41010,
    ID_MATH_FUNCTION = 720,
    ID_MATH_OFFSET_SPIN = 721,
    ID_MATH_OFFSET = 722,
    ID_PICTURE_NUMBER = 724,
    ID_PIXEL_VALUE = 41006,
    ID_CONTINUOUS_AUTO_RANGE = 41112,
    ID_STOP_ALL = 41104,
    ID_FULL_RANGE = 41140,
    ID_HELP = 57670,
    ID_VIEW_TOOLBAR = 59392,
    ID_VIEW_DISPLAY_BAR = 41046,
    ID_VIEW_MATH_BAR = 41063,
    ID_OPEN_RECORDER = 41075,
    ID_STATUS_REC_INFO = 41012,
    ID_STATUS_RECORDER = 41013,
    ID_STATUS_CURSOR = 41014,
    ID_STATUS_POSITION = 41015,
    // the channel overlay: no menu item, reached as WM_COMMAND only
    ID_OVERLAY = 41138,
};

// Strings of the frame's tool tips that depend on its state.
inline constexpr int IDS_SINGLE_TRIGGER = 59393;
inline constexpr int IDS_MATH_DISABLED = 59394;

// Menu resources: without an image window (one camera, several), with one.
inline constexpr int IDR_MAINFRAME = 544;
inline constexpr int IDR_MAINFRAME_MULTI = 534;
inline constexpr int IDR_CAMWIN = 545;
inline constexpr int IDR_CAMWIN_MULTI = 533;
