// Camera > Setup (41126): the camera choice among the cameras with a setup
// the program can change, the setup dialog of the chosen camera and the
// writing of its setup words (an sCMOS camera reboots, and a changed shutter
// mode ends with a rescan that opens it again).
#include "frame/mainframe.h"
#include "frame/frametrace.h"

#include "controls/dialogs/setupvano.h"
#include "controls/dialogs/setupzefta.h"
#include "drivers/board/kamslot.h"
#include "qt/message.h"

#include <QApplication>

namespace {

constexpr int kSetupWords = 20;

// Setup word 0 of an sCMOS camera and the dialog's shutter index.
int shutterIndex(DWORD word) { return word == 1 ? 0 : word == 2 ? 1 : 2; }
DWORD shutterWord(int index) { return index == 0 ? 1 : index == 1 ? 2 : 4; }

bool isVanoModel(int model) {
    return model == 0x1300 || model == 0x1310 || model == 0x1302 || model == 0x1320 || model == 0x1340;
}
bool isZeftaModel(int model) { return model == 0x1000 || model == 0x1010 || model == 0x1020; }

}  // namespace

void CMainFrame::OnUpdateCameraSetup(nyx::qt::CmdUI& ui) {
    bool any = false;
    if (camerasInitialised) {
        for (int cam = 0; cam < kSlots; ++cam) {
            setupState[cam] = -1;
            if (!camPresent[cam] || !camEnabled[cam] || camType[cam] != KAM_VQ4 || !camSlots[cam]) continue;
            WORD type = 0;
            DWORD setup[20] = {};
            WORD count = 20;
            if (camSlots[cam]->GetCameraSetup(&type, setup, &count) != 0) continue;
            const int model = camSlots[cam]->GetCamModel();
            if (isVanoModel(model) || (isZeftaModel(model) && type == 1)) setupState[cam] = 1;
            any = any || setupState[cam] == 1;
        }
    }
    ui.enable(any && !referenceRunning && !singleRunning && !previewRunning && !replaying && !recording && !demoMode &&
              !sequenceOutputRunning);
}

void CMainFrame::OnCameraSetup() {
    FRAME_TRACE();
    pendingCommand = ID_CAMERA_SETUP;
    SetCameraChoiceAnchor(cameraToolsBar, ID_CAMERA_SETUP);
    for (int i = 0; i < kSlots; ++i) cameraChoiceEnabled[i] = setupState[i] >= 0 ? 1 : 0;
    ChooseCamera();
}

void CMainFrame::CameraSetupFor(int c) {
    CKamSlot* slot = camSlots[c];
    if (!slot) return;
    WORD type = 0;
    DWORD setup[kSetupWords] = {};
    WORD count = kSetupWords;
    const int model = slot->GetCamModel();
    if (slot->GetCameraSetup(&type, setup, &count) != 0) return;

    // The camera restarts while its words are written: the frame takes no input meanwhile.
    auto writeSetup = [&](WORD setupType) {
        busyCursor = 1;
        setEnabled(false);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const int result = slot->SetCameraSetup(setupType, setup, kSetupWords);
        QApplication::restoreOverrideCursor();
        setEnabled(true);
        busyCursor = 0;
        return result;
    };

    if (isVanoModel(model)) {
        CSetupVano dlg(this);
        const int shutter = shutterIndex(setup[0]);
        dlg.m_Shutter = shutter;
        dlg.m_Readout = static_cast<std::int32_t>(setup[13]);
        dlg.m_TypeCode = static_cast<std::int32_t>(setup[10]);
        dlg.m_Caps = static_cast<std::int32_t>(setup[11]);
        dlg.m_SensorFlag = static_cast<std::int32_t>(setup[12]);
        if (dlg.DoModal() != 1 /* IDOK */) return;
        setup[0] = shutterWord(dlg.m_Shutter);
        setup[13] = static_cast<DWORD>(dlg.m_Readout);
        if (writeSetup(0) != 0) return;
        if (dlg.m_Shutter != shutter) nyx::qt::post(this, nyx::os::WM_COMMAND, ID_CAMERA_RESCAN, 0);
        return;
    }
    if (isZeftaModel(model)) {
        hdsdiMode = static_cast<std::int32_t>(setup[0]);
        CSetupZefta dlg(this);
        dlg.m_Mode = hdsdiMode;
        if (dlg.DoModal() != 1 /* IDOK */) return;
        hdsdiMode = dlg.m_Mode;
        setup[0] = static_cast<DWORD>(dlg.m_Mode);
        writeSetup(type);
    }
}
