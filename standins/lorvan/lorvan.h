// The Lorvanta board-camera driver (both library generations, "LOR_VAN" and
// the older "LORVAN"): the entry points the camera class binds by name, with
// C linkage, each answering 0 or a driver error code. A board handle comes
// from INITBOARD. The buffer-list entry points are those of
// nyx_boarddriver.h.
//
// Records: GET_CAM_PARAM fills 48 bytes (int32 at 20 model code, 24 sensor
// code, 28 camera number, 32 width, 36 height); GET_CAM_VALUES 36 bytes
// (int32 at 8 sensor and 12 electronics temperature in degrees Celsius, 16
// the time an image takes in ms; float at 24 exposure, 28 the exposure of
// the last run, 32 delay, in microseconds); GET_CAM_SETTINGS 36 bytes (int32
// at 32 the gain). The exported data `device` holds a record address per
// board number (null for a board that was never opened); records have
// kLorvanDeviceRecordSize bytes: int32 board number at 0, the current set's
// eight numbers from 4 (mode, trigger, x1, x2, y1, y2, horizontal and
// vertical binning), the board's option word at 72.
#pragma once

extern "C" {

enum { kLorvanMaxBoards = 16, kLorvanDeviceRecordSize = 128, kLorvanTableSize = 400 };
// RUN_COC modes
enum { kLorvanRunContinuous = 0, kLorvanRunSingle = 4 };
// Status word of a buffer (GETBUFFER_STATUS, first int32)
enum { kLorvanBufferQueued = 0x1, kLorvanBufferDone = 0x2, kLorvanBufferErrorMask = 0xF000 };
// Codes: the board is not there; wrong parameter; values were corrected.
enum { kLorvanErrNoBoard = -4, kLorvanErrParameter = -3, kLorvanErrTimeout = -2, kLorvanValuesChanged = 103 };

typedef int (*PFN_LORVAN_INITBOARD)(int board, void** handle);
typedef int (*PFN_LORVAN_CLOSEBOARD)(void** handle);
typedef int (*PFN_LORVAN_SETUP_CAMERA)(void* handle);
typedef int (*PFN_LORVAN_RUN_COC)(void* handle, int mode);
typedef int (*PFN_LORVAN_STOP_COC)(void* handle, int mode);
typedef int (*PFN_LORVAN_CLEAR_BOARD_BUFFER)(void* handle);
typedef int (*PFN_LORVAN_SET_COC)(void* handle, int mode, int trigger, int x1, int x2, int y1, int y2, int binHorz,
                                  int binVert, char* table);
typedef int (*PFN_LORVAN_TEST_COC)(void* handle, int* mode, int* trigger, int* x1, int* x2, int* y1, int* y2,
                                   int* binHorz, int* binVert, char* table, int* tableLength);
typedef int (*PFN_LORVAN_GET_COC_SETTING)(void* handle, int* mode, int* trigger, int* x1, int* x2, int* y1, int* y2,
                                          int* binHorz, int* binVert, char* table, int tableLength);
typedef int (*PFN_LORVAN_GET_CAM_PARAM)(void* handle, void* record48);
typedef int (*PFN_LORVAN_GET_CAM_VALUES)(void* handle, void* record36);
typedef int (*PFN_LORVAN_GET_CAM_SETTINGS)(void* handle, void* record36);
typedef int (*PFN_LORVAN_GETSIZES)(void* handle, int* sensorWidth, int* sensorHeight, int* width, int* height,
                                   int* bits);
typedef int (*PFN_LORVAN_GET_DIALOG_DLLNAME)(void* handle, char* name, int size);

// The dialog libraries' entry points (each takes the board number first).
typedef int (*PFN_LORVDLG_INIT_DIALOG_CAM_EXT)(int board, void* driverModule);
typedef int (*PFN_LORVDLG_OPEN_DIALOG_CAM)(int board, void* parent, unsigned int message, const char* title);
typedef int (*PFN_LORVDLG_CLOSE_DIALOG_CAM)(int board);
typedef int (*PFN_LORVDLG_SET_DIALOG_CAM)(int board, int mode, int trigger, int x1, int x2, int y1, int y2,
                                          int binHorz, int binVert, char* table);
typedef int (*PFN_LORVDLG_GET_DIALOG_CAM)(int board, int* mode, int* trigger, int* x1, int* x2, int* y1, int* y2,
                                          int* binHorz, int* binVert, char* table);
typedef int (*PFN_LORVDLG_STATUS_DIALOG_CAM)(int board, int* status, int* second);
typedef int (*PFN_LORVDLG_LOCK_DIALOG_CAM)(int board, int lock);

}  // extern "C"
