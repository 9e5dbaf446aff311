// CKamVQ4: the link to the VQ4_Dlg settings dialog and the small virtual
// operations (temperatures, dialog state, time-stamp area, error texts).
#include "drivers/vq4/kamvq4.h"

#include "formats/textmodule.h"
#include "os/hwnd.h"
#include "error_text.h"

#include <cstdio>

namespace {
constexpr DWORD WM_CAMERA_DIALOG = 0x8098;
}

// Returns 0 once the dialog is open, otherwise the error of the lock or of the SDK. bDialogOpen is
// set up front, so each failing path has to clear it again.
int CKamVQ4::OpenDialog() {
    bDialogOpen = 1;
    const char* channel = g_TextModule.pszChannel ? g_TextModule.pszChannel : "";
    char title[128];
    if (iNumCameras < 2) {
        std::snprintf(title, sizeof title, "%sControl", channel);
    } else {
        // The number shown counts from 1: with two cameras, iCamIndex 1 and no camera number in
        // use, channel "A" gives "A 2 Control".
        std::snprintf(title, sizeof title, "%s %d Control", channel, (bUseCamNumber ? iCamNumber : iCamIndex) + 1);
    }
    CamStruct = CamStructSet;
    DWORD flags = bNoPreviewSegment ? 7 : 5;
    DWORD message = WM_CAMERA_DIALOG;
    if (g_TextModule.iRow == 3) flags = message = 0;
    HWND parent = hWndMain.load() ? hWndMain.load() : nyx::os::mainWindow();
    // The dialog starts from a copy of VQ4_Cam's camera object, whose buffer
    // records the acquisition thread updates while it completes an image:
    // the copy is made between two of its passes. A take that times out
    // opens no dialog: it would start from a half-updated copy.
    const int guiLocks = iGuiLocks;
    if (const int l = LockCamera(1); l != 0) {
        bDialogOpen = 0;
        ReportError(l, "Error in OpenDialog/OPENDIALOGCAM!\r\n", 0);
        return l;
    }
    // LockCamera can return 0 without raising the count; only a lock really taken here may be
    // given back.
    const bool locked = iGuiLocks > guiLocks;
    const NYX_ErrorCode r = SdkFunctions.NYX_OpenDialogCam(&DialogHandle, hCamera, parent, flags, message, message, -1,
                                                           -1, title);
    if (locked) LockCamera(0);
    if (r != 0) {
        DialogHandle = nullptr;
        bDialogOpen = 0;
        ReportError(static_cast<int>(r), "Error in OpenDialog/OPENDIALOGCAM!\r\n", 0);
        return static_cast<int>(r);
    }
    // A dialog opened in the middle of a run starts disabled, so the settings cannot be changed
    // from it while images are taken.
    if (bRunning && !bReplay) LockDialog();
    return 0;
}

// Returns 0 even on failure, which shows only in the report. After a failure the dialog counts as
// closed, and later calls that test bDialogOpen leave it alone.
int CKamVQ4::LockDialog() {
    if (bDialogOpen && SdkFunctions.NYX_EnableDialogCam(DialogHandle, 0) != 0) {
        ReportError(static_cast<int>(0x80104006u), "Error in LockDialog/ENABLEDIALOGCAM!\r\n", 0);
        bDialogOpen = 0;
    }
    return 0;
}

int CKamVQ4::UnlockDialog() {
    if (bDialogOpen && SdkFunctions.NYX_EnableDialogCam(DialogHandle, 1) != 0) {
        ReportError(static_cast<int>(0x80104006u), "Error in UnlockDialog/ENABLEDIALOGCAM!\r\n", 0);
        bDialogOpen = 0;
    }
    return 0;
}

// Handle and flag are cleared even if the SDK reports an error, so a second call does nothing and
// returns 0.
int CKamVQ4::CloseDialog() {
    NYX_ErrorCode r = 0;
    if (bDialogOpen) r = SdkFunctions.NYX_CloseDialogCam(DialogHandle);
    DialogHandle = nullptr;
    bDialogOpen = 0;
    if (r != 0) {
        ReportError(static_cast<int>(r), "Error in CloseDialog/CLOSEDIALOGCAM!\r\n", 0);
        return static_cast<int>(r);
    }
    return 0;
}

// During a run the SDK is not asked and the result is just 1 or 0; otherwise it is the whole
// status word. A word without the open bit means the dialog has gone, and the flag and handle are
// dropped here.
int CKamVQ4::GetDialogCam() {
    if (bRunning) return bDialogOpen ? 1 : 0;
    DWORD status = 0;
    if (bDialogOpen) {
        const NYX_ErrorCode r = SdkFunctions.NYX_GetStatusDialogCam(DialogHandle, &status);
        // SDK errors have the top bit set, so they turn negative as an int: 0x80104006 is one.
        // Other non-zero codes pass, and the status word is used.
        if (static_cast<int>(r) < 0) {
            ReportError(static_cast<int>(r), "Error in GetDialogCam/GETSTATUSDIALOGCAM!\r\n", 0);
            bDialogOpen = 0;
            return 0;
        }
        if (!(status & NYX_DLGSTATUS_OPEN)) {
            bDialogOpen = 0;
            DialogHandle = nullptr;
        }
    }
    return static_cast<int>(status);
}

// Unlike GetDialogCam, it asks the SDK during a run too and hands the error back. An error zeroes
// the word, so the dialog then counts as closed. Both pointers may be null.
int CKamVQ4::GetDialogStatus(int* status, int* second) {
    DWORD word = 0;
    int result = 0;
    if (bDialogOpen) {
        const NYX_ErrorCode r = SdkFunctions.NYX_GetStatusDialogCam(DialogHandle, &word);
        if (static_cast<int>(r) < 0) {
            result = static_cast<int>(r);
            word = 0;
        }
        if (!(word & NYX_DLGSTATUS_OPEN)) {
            bDialogOpen = 0;
            DialogHandle = nullptr;
        }
    }
    if (status) *status = static_cast<int>(word);
    if (second) *second = 0;
    return result;
}

// Also refreshes the temperatures in CamStruct. All four pointers must be valid; on an error they
// are not written.
int CKamVQ4::GetStatus(int* state, int* cameraTemp, int* sensorTemp, int* powerTemp) {
    NYX_General& g = CamStruct.strGeneral;
    const NYX_ErrorCode r = SdkFunctions.NYX_GetTemperature(hCamera, &g.sSensorTemp, &g.sCameraTemp, &g.sPowerTemp);
    if (r != 0) {
        ReportError(static_cast<int>(r), "Error in GetStatus/GETTEMPERATURE!\r\n", 0);
        return static_cast<int>(r);
    }
    *state = 0;
    *cameraTemp = g.sCameraTemp;
    *sensorTemp = g.sSensorTemp;
    *powerTemp = g.sPowerTemp;
    return 0;
}

// Leaves out the time-stamp area. At a width of 1000, index 300 is not counted but 301 is; in row
// 1, 1010 (column 10) is counted and 1016 is not; from row 8 on everything counts. Without a known
// width every pixel counts, which also avoids dividing by 0.
int CKamVQ4::IsPixelCounted(int pixelIndex) {
    if (iActWidth <= 0) return 1;
    const int row = pixelIndex / iActWidth;
    const int column = pixelIndex % iActWidth;
    if (row == 0 && column <= 300) return 0;
    if (row >= 1 && row <= 7 && column >= 16 && column <= 300) return 0;
    return 1;
}

// The result is 0 in any case; without a usable buffer nothing is written.
int CKamVQ4::GetErrorText(int code, char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    nyx::sdk::formatErrorText(static_cast<DWORD>(code), buffer, static_cast<DWORD>(size));
    return 0;
}
