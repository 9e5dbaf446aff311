// CKamBase: the conversion dialogs of the conversion-dialog library: opening
// them with the camera's title at their remembered place, their status, and
// switching them between the halves of a double image.
#include "camera/kambase.h"

#include "controls/monitorrect.h"
#include "formats/textmodule.h"

#include <QApplication>
#include <QThread>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {
// Both ids lie at 0x8000 and above, the WM_APP range that Windows leaves to applications, e.g.
// 0x8000 + 150 = 0x8096. Separate ids keep the messages of the two dialogs distinct.
constexpr std::uint32_t kConvertBWMessage = 0x8000 + 150;     // WM_CONVERT_BW
constexpr std::uint32_t kConvertColorMessage = 0x8000 + 151;  // WM_CONVERT_COLOR
constexpr int kOpenSettleMs = 100;

// The library opens its window at the corner it is given, before its size is
// known here: the window with the title just given is placed again with its
// real size, so that it covers none of the frame's bars.
void KeepOpenedDialogOffBars(const char* title, HWND mainWindow) {
    // Qt widgets may be touched only on the application's thread, so a call from another thread,
    // or without a QApplication, leaves the window where the library put it.
    if (!qApp || QThread::currentThread() != qApp->thread()) return;
    const QString wanted = QString::fromUtf8(title);
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == wanted) MoveToFreePlace(w, mainWindow);
}
}  // namespace

// An open dialog is closed first, and a nonzero close result ends the call with that code. The
// close has cleared handle and flag by then, so the next call goes on to open a new window.
// Without the library's open function the result is -1.
int CKamBase::OpenConvertDialogBW() {
    if (bConvDlgOpenBW) {
        const int closed = CloseConvertDialogBW();
        if (closed != 0) return closed;
    }
    if (!stConvFn.OpenConvertDialog) return -1;
    const char* word = g_TextModule.pszChannel ? g_TextModule.pszChannel : "Camera";
    char title[128];
    // Two cameras with bUseCamNumber 0 and iCamIndex 1 give "Camera 2 Convert Control BW" when no
    // other word is set. The number keeps the titles apart, which matters because
    // KeepOpenedDialogOffBars finds the window by its title alone.
    if (iNumCameras < 2)
        std::snprintf(title, sizeof title, "%s Convert Control BW", word);
    else
        std::snprintf(title, sizeof title, "%s %d Convert Control BW", word,
                      bUseCamNumber ? iCamNumber + 1 : iCamIndex + 1);
    // the remembered place (the origin at first), kept off the frame's bars;
    // the window's real size is known once it is open
    const QPoint at = KeepOffMainWindowBars(QPoint(ptConvDlgBW[0], ptConvDlgBW[1]), QSize(), hWndMain.load());
    // The library gets the address of hConvDlgBW for the new handle. Slot 2 of hConvBW is the
    // converter of the active half, as chosen by SetActive.
    const int result = stConvFn.OpenConvertDialog(&hConvDlgBW, hWndMain, title, kConvertBWMessage, hConvBW[2],
                                                  at.x(), at.y());
    if (result == 0) KeepOpenedDialogOffBars(title, hWndMain.load());
    // The flag has to be set before Convert runs, since the conversion hands its pixels only to a
    // dialog marked as open.
    bConvDlgOpenBW = 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(kOpenSettleMs));
    Convert(nullptr, 0);  // the dialog receives the image
    return result;
}

// Works like the BW version, except that the result of closing the old dialog is ignored and the
// title's first word is fixed.
int CKamBase::OpenConvertDialogColor() {
    if (bConvDlgOpenColor) CloseConvertDialogColor();  // reopened in any case
    if (!stConvFn.OpenConvertDialog) return -1;
    char title[128];
    if (iNumCameras < 2)
        std::snprintf(title, sizeof title, "Camera Convert Control Color");
    else
        std::snprintf(title, sizeof title, "Camera %d Convert Control Color",
                      bUseCamNumber ? iCamNumber + 1 : iCamIndex + 1);
    const QPoint at = KeepOffMainWindowBars(QPoint(ptConvDlgColor[0], ptConvDlgColor[1]), QSize(), hWndMain.load());
    const int result = stConvFn.OpenConvertDialog(&hConvDlgColor, hWndMain, title, kConvertColorMessage,
                                                  hConvColor[2], at.x(), at.y());
    if (result == 0) KeepOpenedDialogOffBars(title, hWndMain.load());
    bConvDlgOpenColor = 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(kOpenSettleMs));
    Convert(nullptr, 0);
    return result;
}

// Handle and flag are cleared even when the library reports a failure, so the code is returned
// once and a second call returns 0.
int CKamBase::CloseConvertDialogBW() {
    if (!bConvDlgOpenBW) return 0;
    int result = 0;
    if (hConvDlgBW && stConvFn.CloseConvertDialog) result = stConvFn.CloseConvertDialog(hConvDlgBW);
    hConvDlgBW = nullptr;
    bConvDlgOpenBW = 0;
    return result;
}

int CKamBase::CloseConvertDialogColor() {
    if (!bConvDlgOpenColor) return 0;
    int result = 0;
    if (hConvDlgColor && stConvFn.CloseConvertDialog) result = stConvFn.CloseConvertDialog(hConvDlgColor);
    hConvDlgColor = nullptr;
    bConvDlgOpenColor = 0;
    return result;
}

// A status of 0 is taken to mean that the window is gone, and the open flag drops. With a null
// status pointer the flag stays as it was.
int CKamBase::GetConvertDialogBW(int* status, int* second) {
    if (!bConvDlgOpenBW || !hConvDlgBW || !stConvFn.GetStatusConvertDialog) return -1;
    const int result = stConvFn.GetStatusConvertDialog(hConvDlgBW, status, second);
    if (result == 0 && status && *status == 0) bConvDlgOpenBW = 0;
    return result;
}

int CKamBase::GetConvertDialogColor(int* status, int* second) {
    if (!bConvDlgOpenColor || !hConvDlgColor || !stConvFn.GetStatusConvertDialog) return -1;
    const int result = stConvFn.GetStatusConvertDialog(hConvDlgColor, status, second);
    if (result == 0 && status && *status == 0) bConvDlgOpenColor = 0;
    return result;
}

// The values travel from the dialog into the active converter, from there into stRead, and then to
// the caller. Any output pointer may be null, and on failure none is written.
int CKamBase::GetConvertDialogValues(int* minimum, int* maximum, int* half, double* gamma) {
    if (!bConvDlgOpenBW || !hConvDlgBW || !stConvFn.GetConvertDialog || !hConvBW[2]) return -1;
    const int result = stConvFn.GetConvertDialog(hConvDlgBW, hConvBW[2]);
    if (result != 0) return result;
    const int active = iActiveHalf == 1 ? 1 : 0;
    ConvertSettings& bw = stConvBW[active];
    bw.ReadFromConverter(hConvBW[2]);
    const ConvertDisplay& d = bw.stRead.stDisplay;
    if (minimum) *minimum = d.iMin;
    if (maximum) *maximum = d.iMax;
    if (half) *half = active;
    // Gamma is held in hundredths: 220 is returned as 2.2.
    if (gamma) *gamma = d.iGamma / 100.0;
    return 0;
}

// With refresh set, the library is asked first, so a window closed meanwhile is noticed; otherwise
// the last known flag is returned.
std::uint8_t CKamBase::IsConvertDialogOpenBW(std::uint8_t refresh) {
    if (refresh) {
        int status = 0, second = 0;
        GetConvertDialogBW(&status, &second);
    }
    return bConvDlgOpenBW;
}

std::uint8_t CKamBase::IsConvertDialogOpenColor(std::uint8_t refresh) {
    if (refresh) {
        int status = 0, second = 0;
        GetConvertDialogColor(&status, &second);
    }
    return bConvDlgOpenColor;
}

// Returns the half really chosen, which can differ from the one asked for: without a double
// layout, half 1 becomes 0.
int CKamBase::SetActive(int camera, int half) {
    if (!IsDoubleLayout()) half = 0;
    half = half == 1 ? 1 : 0;
    const int previous = iActiveHalf;
    iActiveHalf = half;
    iActiveCamera = camera;
    // the edited values go back into the converters they belong to
    if (bConvDlgOpenColor && hConvDlgColor && stConvFn.GetConvertDialog && hConvColor[2])
        stConvFn.GetConvertDialog(hConvDlgColor, hConvColor[2]);
    // Slot 2 still points to the previous half's converter here. Switching it first would write
    // the old half's edits into the new half.
    if (bConvDlgOpenBW && hConvDlgBW && stConvFn.GetConvertDialog && hConvBW[2])
        stConvFn.GetConvertDialog(hConvDlgBW, hConvBW[2]);
    hConvBW[2] = hConvBW[half];
    hConvColor[2] = hConvColor[half];
    // A change of camera alone keeps the windows. For a new half each open dialog is reopened,
    // which binds it to the converter now in slot 2, and is then given that converter's settings.
    if (half != previous) {
        if (bConvDlgOpenBW) {
            OpenConvertDialogBW();
            if (hConvDlgBW && stConvFn.SetConvertDialog && hConvBW[2]) stConvFn.SetConvertDialog(hConvDlgBW, hConvBW[2]);
        }
        if (bConvDlgOpenColor) {
            OpenConvertDialogColor();
            if (hConvDlgColor && stConvFn.SetConvertDialog && hConvColor[2])
                stConvFn.SetConvertDialog(hConvDlgColor, hConvColor[2]);
        }
    }
    return iActiveHalf;
}
