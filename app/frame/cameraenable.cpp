// The Camera I/O commands of the View menu (enable and disable one camera).
#include "frame/frametrace.h"
#include "frame/mainframe.h"

#include "camera/kambase.h"
#include "camera/memdistribution.h"
#include "drivers/board/kamslot.h"
#include "frame/camwinaccess.h"

#include <QMdiSubWindow>

namespace {

constexpr int kCameraIoCommands[MainFrameState::kSlots] = {41031, 41032, 41033, 41034, 41131, 41132, 41133, 41134};

// Closes one image window when it is one; its object goes with it. An
// object that never got a window stays for a later open.
void destroyWindow(CCamWinAnz*& window, std::uint8_t& open, std::uint8_t& created) {
    if (!created) return;
    if (open && window && camwinaccess::Sub(window)) camwinaccess::Sub(window)->close();
    window = nullptr;
    open = created = 0;
}

}  // namespace

void CMainFrame::DisableCamera(int camera) {
    if (camera < 0 || camera >= kSlots) return;
    if (camSlots[camera]) {
        camSlots[camera]->CloseConvertDialogBW();
        camSlots[camera]->CloseDialog();
    }
    for (int half = 0; half < 2; ++half) {
        destroyWindow(bwWindows[camera][half], bwWindowOpen[camera][half], bwWindowCreated[camera][half]);
        destroyWindow(colorWindows[camera][half], colorWindowOpen[camera][half], colorWindowCreated[camera][half]);
    }
}

void CMainFrame::ToggleCameraEnable(int camera) {
    FRAME_TRACE();
    if (camera < 0 || camera >= kSlots || !camPresent[camera]) return;
    if (camEnabled[camera]) {
        DisableCamera(camera);
        camEnabled[camera] = 0;
    } else {
        camEnabled[camera] = 1;  // its windows stay closed
    }
    if (memDistribution) memDistribution->bCamActive[camera] = camEnabled[camera];
}

void CMainFrame::OnUpdateToggleCameraEnable(nyx::qt::CmdUI& ui, int camera) {
    ui.enable(camPresent[camera] != 0);
    ui.setCheck(camEnabled[camera] ? 1 : 0);
}

void CMainFrame::RegisterDeviceHandlers() {
    for (int cam = 0; cam < kSlots; ++cam) {
        commands_.add(
            kCameraIoCommands[cam], [this, cam](int) { ToggleCameraEnable(cam); },
            [this, cam](nyx::qt::CmdUI& ui) { OnUpdateToggleCameraEnable(ui, cam); });
    }
    commands_.add(
        ID_CAMERA_SETUP, [this](int) { OnCameraSetup(); }, [this](nyx::qt::CmdUI& ui) { OnUpdateCameraSetup(ui); });
    RegisterDeviceEventSources();
}
