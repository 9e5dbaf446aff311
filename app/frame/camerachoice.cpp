// The camera commands of the tool rows (histogram, camera control, conversion
// dialogs, browser, hot-pixel list) for the camera the pop-up chose, and
// their command handlers that prepare the choice.
#include "frame/mainframe.h"
#include "frame/frametrace.h"

#include "drivers/board/kamslot.h"
#include "qt/message.h"
#include "services/gui/extmsgbox.h"
#include "windows/camwinanz.h"
#include "windows/camwinrec.h"
#include "windows/histwindow.h"

// Stores the button and its tool bar for the camera choice; the histogram and setup handlers call
// it just before ChooseCamera.
void CMainFrame::SetCameraChoiceAnchor(nyx::qt::ToolBar* bar, int buttonId) {
    cameraChoiceButton = buttonId;
    cameraChoiceAnchor = bar;
}

// Carries out the command left in pendingCommand for camera c, so the handler has to set
// pendingCommand before the choice begins. c indexes camSlots directly and must be a valid slot
// number. The result is false only when a hot-pixel precondition turns the command down; an
// unknown command or an empty slot still gives true.
bool CMainFrame::DoToolCameraCommand(int c) {
    CKamSlot* slot = camSlots[c];
    switch (pendingCommand) {
    case ID_OPEN_HISTOGRAM: ShowHistogramWindow(c, 0, activeIsColor, {-1, -1}, {-1, -1}); break;
    case ID_CAMERA_CONTROL: CameraControlFor(c); break;
    case ID_CONVERT_BW: ConvertControlBWFor(c); break;
    case ID_CONVERT_COLOR: ConvertControlColorFor(c); break;
    case ID_CAMERA_SETUP: CameraSetupFor(c); break;
    case ID_VIEW_BROWSER: {
        // True only while a live browser window shows a different camera; a closed browser, or one
        // already on c, passes 0.
        const bool other = browserRecWindow && IsLiveChild(browserRecWindow) && browserRecWindow->iCamIndex != c;
        UpdateImageBrowser(c, other ? 1 : 0);
        break;
    }
    case ID_CAMERA_CREATE_HOTPIXEL: {
        if (!slot) break;
        // Whole milliseconds, truncated: 4,999,999,999 ns becomes 4999 and is refused,
        // 5,000,000,000 ns becomes 5000 and passes. A set sensor variant flag skips this check.
        const long long exposureMs = slot->GetExposureTimeNs() / 1000000;
        if (!slot->GetSensorVariantFlag() && exposureMs < 5000) {
            ExtMessageBox("Last exposure was \\ptoo short\\o or \\pno exposure\\o occurred!\r\nCan't get hotpixel. "
                          "Close aperture and expose with at least 5s.",
                          EMB_OK | EMB_ICONSTOP, 0, this);
            return false;
        }
        int mode = 0, trigger = 0, x1 = 0, x2 = 0, y1 = 0, y2 = 0, bh = 0, bv = 0, gain = 0, v11 = 0, v12 = 0;
        char timing[400] = {};
        slot->getsettings(&mode, &trigger, &x1, &x2, &y1, &y2, &bh, &bv, timing, &gain, &v11, &v12);
        // The region counts from 1 in steps of 32 pixels, so a sensor 1280 wide needs x1 = 1 and
        // x2 of at least 40.
        if (x1 != 1 || y1 != 1 || x2 < slot->GetWidth() / 32 || y2 < slot->GetHeight() / 32) {
            ExtMessageBox("ROI not set to \\pmaximum\\o!\r\nCan't get hotpixel.", EMB_OK | EMB_ICONSTOP, 0, this);
            return false;
        }
        OpenHotPixelDialog(c);
        break;
    }
    default: break;
    }
    return true;
}

void CMainFrame::RegisterWindowCommands() {
    commands_.add(
        ID_OPEN_HISTOGRAM,
        [this](int) {
            FRAME_TRACE();
            pendingCommand = ID_OPEN_HISTOGRAM;
            SetCameraChoiceAnchor(cameraToolsBar, ID_OPEN_HISTOGRAM);
            for (int i = 0; i < numSlots && i < kSlots; ++i) {
                const bool usable = SlotUsable(i) && camEnabled[i];
                // A double-image camera has a histogram per half, so it gets two check marks and
                // its single one is cleared.
                if (!camDoubleImage[i]) {
                    cameraChoiceChecked[i] = usable && IsLiveHistogram(histWindows[i][0]);
                } else {
                    cameraChoiceChecked[i] = 0;
                    const bool present = camPresent[i] && camEnabled[i];
                    cameraChoiceCheckedA[i] = present && IsLiveHistogram(histWindows[i][0]);
                    cameraChoiceCheckedB[i] = present && IsLiveHistogram(histWindows[i][1]);
                }
            }
            ChooseCamera();
        },
        [this](nyx::qt::CmdUI& ui) {
            if (camerasInitialised) ui.enable(activeCamera != -1);
        });
}
