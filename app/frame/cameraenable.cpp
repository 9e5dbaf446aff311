// The Camera I/O commands of the View menu (enable and disable one camera).
#include "frame/frametrace.h"
#include "frame/mainframe.h"

#include "camera/kambase.h"
#include "camera/memdistribution.h"
#include "drivers/board/kamslot.h"
#include "frame/camwinaccess.h"

#include <QMdiSubWindow>

namespace {

constexpr int kCameraIoCommands[MainFrameState::kSlots] = {
    ID_VIEW_CAMERA1, ID_VIEW_CAMERA2, ID_VIEW_CAMERA3, ID_VIEW_CAMERA4,
    ID_VIEW_CAMERA5, ID_VIEW_CAMERA6, ID_VIEW_CAMERA7, ID_VIEW_CAMERA8};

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
    if (camera < 0 || camera >= kSlots || !camPresent[camera] || CamerasRunning()) return;
    // Board cameras share one recorder block, which is split again among the
    // enabled cameras: that empties every recorder in it, so the user is asked
    // first. VQ4 cameras record into memory of their own and keep what they hold.
    const std::uint32_t block = BlockCameras();
    if (block && !ConfirmRedistributeMemory()) return;
    if (camEnabled[camera]) {
        DisableCamera(camera);
        camEnabled[camera] = 0;
        // it leaves the hot-pixel correction and the flow-file recording
        ForgetHotPixelList(camera);
        ForgetFlowFile(camera);
    } else {
        camEnabled[camera] = 1;  // its windows stay closed
        // the correction and the flow files hold for every enabled camera or for none
        if (hotPixelCorrection && !HasHotPixelList(camera)) {
            hotPixelCorrection = 0;
            SwitchHotPixelsOff();
        }
        if (flowFileRecording && !HasFlowFile(camera)) flowFileRecording = 0;
    }
    if (!memDistribution) return;
    memDistribution->bCamActive[camera] = (block & (1u << camera)) && camEnabled[camera] ? 1 : 0;
    ResetRecorders();
    if (block && RecorderAllocated()) ForgetUnsavedRecords(block);  // the images went with the old split
}

// A camera that records or shows its pictures stays as it is until the run
// ends: a disabled camera would be left out of the stop, and a new split of
// the recorder block would move the memory its thread writes into.
bool CMainFrame::CamerasRunning() const {
    return recording || replaying || previewRunning || singleRunning || referenceRunning || directRecording ||
           continuousRun || sequenceOutputRunning;
}

void CMainFrame::OnUpdateToggleCameraEnable(nyx::qt::CmdUI& ui, int camera) {
    ui.enable(camPresent[camera] != 0 && !CamerasRunning());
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
