// What the image windows need of the main frame: the calls they make, the
// run-state flags they read, and the window that receives their messages.
// CMainFrame implements it; tests use a recording fake.
#pragma once

#include "os/hwnd.h"

#include <cstdint>
#include <string>

class CCamWinBase;

// Messages of the image windows to the frame.
inline constexpr std::uint32_t WM_CAMWIN_PAINTED = 0x8000 + 120;  // wParam 0 single, 1 multi; lParam camera
inline constexpr std::uint32_t WM_SHOW_REC_IMAGE = 0x8000 + 160;  // lParam recorder image index
inline constexpr std::uint32_t WM_BROWSER_PAGE = 0x8000 + 161;    // wParam page, lParam camera (-1, -1: panel)

// Window kinds the frame tells its windows apart by.
enum CamWinKind : int {
    kCamWinNone = 0,
    kCamWinAnalysis = 1,
    kCamWinHistogram = 2,
    kCamWinMulti = 3,
    kCamWinComment = 4,
    kCamWinPropView = 5,
};

// The frame's run state as the image windows read it.
struct FrameRunState {
    bool livePreview = false;
    bool recording = false;
    bool singleAcquisition = false;
    bool measurementOpen = false;
};

// A point packed as the frame's line calls pass it.
struct CamWinPoint {
    int x = 0;
    int y = 0;
};

class ICamWinFrame {
public:
    virtual ~ICamWinFrame() = default;

    // The window the image windows send and post their messages to.
    virtual HWND FrameWindow() = 0;
    // Makes the menu resource the frame's menu (one camera 545, several 533).
    virtual void SetFrameMenu(int menuId) = 0;

    virtual void ChildWindowClosed(CCamWinBase* window) = 0;
    // 1 when the frame used the key.
    virtual int HandleKey(int virtualKey) = 0;
    // Nonzero and the text for the tool ids the frame knows.
    virtual int GetToolTipText(int id, std::string& text) = 0;
    virtual void SyncScroll(CCamWinBase* window, int position, bool horizontal) = 0;
    virtual void SetActiveCamera(int camera, int channel) = 0;
    virtual void ShowHistogramWindow(int camera, int channel, int selector, CamWinPoint lineStart,
                                     CamWinPoint lineEnd) = 0;
    virtual void ShowPixelInfo(const std::string& text, CCamWinBase* window) = 0;
    virtual void OpenCameraControl(CCamWinBase* window, int camera) = 0;
    virtual void OpenConvertControlBW(CCamWinBase* window) = 0;
    virtual void OpenConvertControlColor(CCamWinBase* window) = 0;
    virtual void RefreshWindowCamera(CCamWinBase* window) = 0;
    virtual void SyncOrientation(CCamWinBase* window, bool flip, bool mirror, bool rotateLeft, bool rotateRight) = 0;
    virtual void UpdateImageBrowser(int camera, int refresh) = 0;
    virtual FrameRunState RunState() const = 0;
};
