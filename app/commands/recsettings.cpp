// Recorder Settings: the recorder range of the active camera (or of all
// cameras), wrap-around of recording and replay, averaging, the IIR filter,
// reverse replay and the replay speed, kept in the registry.
#include "commands/recorderrules.h"
#include "commands/recsettingsrules.h"
#include "frame/frametrace.h"
#include "frame/mainframe.h"

#include "camera/memdistribution.h"
#include "controls/dialogs/recplayspeed.h"
#include "controls/dialogs/recset.h"
#include "controls/monitorrect.h"
#include "controls/replayspeedtable.h"
#include "drivers/board/kamslot.h"
#include "os/prompt.h"
#include "services/registryvalues.h"

#include <QCursor>

#include <algorithm>
#include <cstdio>

void CMainFrame::RegisterRecorderSettingsCommands() {
    commands_.add(
        ID_RECORDER_SETTINGS, [this](int) { OnRecorderSettings(); },
        [this](nyx::qt::CmdUI& ui) {
            // Before the cameras are initialised the item is left untouched, neither enabled nor
            // disabled here.
            if (!camerasInitialised) return;
            ui.enable(RecorderSettingsEnabled(*this, RecorderAllocated()));
        });
}

void CMainFrame::OnRecorderSettings() {
    FRAME_TRACE();
    // The recorder ranges live in memDistribution, so without it there is nothing to edit.
    if (!memDistribution) return;
    MemDistribution& mem = *memDistribution;
    // 1: the dialog opens at the bar's button, all of it on the desktop
    const int c = activeCamera >= 0 && activeCamera < kSlots ? activeCamera : 0;
    CRecSet dlg(this);
    char title[40];
    if (numSlots > 1) std::snprintf(title, sizeof title, "Camera %d settings", c + 1);
    else std::snprintf(title, sizeof title, "Camera settings");
    dlg.m_GroupTitle = title;
    QPoint at = QCursor::pos();
    // The cursor position stands only when the bar is hidden or has no widget for the button.
    if (recorderBar && recorderBar->isVisible())
        if (QAction* a = recorderBar->button(ID_RECORDER_SETTINGS))
            if (QWidget* w = recorderBar->widgetForAction(a)) at = w->mapToGlobal(QPoint(0, 0));
    int x = at.x(), y = at.y();
    RecSetPosition(g_DesktopRect, x, y);
    dlg.m_PosX = x;
    dlg.m_PosY = y;
    dlg.m_KamType = camType[c];
    // 2
    dlg.m_SetToAll = GetRegistryDword("FirstLast2All") != 0;
    // A nonzero RecOneShoot or PlayOneShoot ticks the wrap box, and the frame's stop-at-end flag
    // is its opposite.
    dlg.m_WrapRec = GetRegistryDword("RecOneShoot") != 0;
    dlg.m_WrapPlay = GetRegistryDword("PlayOneShoot") != 0;
    dlg.m_IIR = GetRegistryDword("Damping") != 0;
    dlg.m_Reverse = GetRegistryDword("Reverse") != 0;
    dlg.m_Average = RecSetAveraging(GetRegistryDword("RecAverage"));
    dlg.m_ReplaySpeed = RecSetReplaySpeed(GetRegistryDword("RecReplaySpeed"));
    // The dialog counts images from 1 and the ranges from 0: a stored 0 is offered as image 1, and
    // ChosenRecorderRange takes the 1 off again.
    dlg.m_FirstImage = mem.iCamFirst[c] + 1;
    // a recorder that holds nothing offers the whole of it, never image 0
    dlg.m_LastImage = mem.iCamLast[c] >= 0 ? mem.iCamLast[c] + 1 : std::max(static_cast<int>(mem.iCamImages[c]), 1);
    // The frame takes these four settings from the registry before the dialog opens, so they apply
    // even when it is cancelled. Ranges, averaging, speed and the registry change only after OK.
    recStopAtEnd = dlg.m_WrapRec ? 0 : 1;
    playStopAtEnd = dlg.m_WrapPlay ? 0 : 1;
    recDamping = dlg.m_IIR ? 1 : 0;
    replayReverse = dlg.m_Reverse ? 1 : 0;
    if (dlg.DoModal() != nyx::os::IDOK) return;

    // 3
    recStopAtEnd = dlg.m_WrapRec ? 0 : 1;
    playStopAtEnd = dlg.m_WrapPlay ? 0 : 1;
    recDamping = dlg.m_IIR ? 1 : 0;
    replayReverse = dlg.m_Reverse ? 1 : 0;
    const RecorderRange chosen = ChosenRecorderRange(dlg.m_FirstImage, dlg.m_LastImage, mem.iCamRange[c],
                                                     static_cast<int>(mem.iCamImages[c]));
    mem.iCamFirst[c] = chosen.first;
    mem.iCamLast[c] = chosen.last;
    wholeRange[c] = chosen.whole ? 1 : 0;
    recAverage = dlg.m_Average;
    // 4
    const int speed = RecSetReplaySpeed(dlg.m_ReplaySpeed);
    // Averaging and replay speed go to each usable, enabled camera. The range goes to the others
    // only with "set to all"; otherwise only camera c has a new one, set above.
    for (int j = 0; j < numSlots && j < kSlots; ++j) {
        if (!SlotUsable(j) || !camEnabled[j] || !camSlots[j]) continue;
        if (dlg.m_SetToAll) {
            // Each camera is limited by its own capacity, so one choice can give different ranges:
            // images 1 to 400 become 0..399 on a camera with 500 images and 0..249 on one with
            // 250.
            const RecorderRange r = RangeForCamera(chosen, static_cast<int>(mem.iCamImages[j]));
            mem.iCamFirst[j] = r.first;
            mem.iCamLast[j] = r.last;
            wholeRange[j] = r.whole ? 1 : 0;
        }
        // The dialog's speed is an index; replayStep turns it into the step the camera expects.
        camSlots[j]->SetDisplayRate(1, velmora_replay::replayStep(speed));
        // Here 0 means failure, unlike calls such as PreStartCam where 0 is success. After the
        // message the loop goes on with the next camera.
        if (camSlots[j]->SetAveraging(recAverage) == 0)
            nyx::os::messageBox("Severe Error: Can't set new average buffer!\n\rPlease close and restart.", "Velmora",
                                nyx::os::MB_OK | nyx::os::MB_ICONERROR);
    }
    // 5
    if (CRecPlaySpeed* bar = replaySpeedBarWindow()) {
        // A speed bar that is already open must follow the dialog, or it would go on showing the
        // old speed.
        bar->m_ReplaySpeed = speed;
        bar->updateData(false);
    }
    // 6
    SetRegistryDword("RecOneShoot", dlg.m_WrapRec ? 1 : 0);
    SetRegistryDword("PlayOneShoot", dlg.m_WrapPlay ? 1 : 0);
    SetRegistryDword("Damping", dlg.m_IIR ? 1 : 0);
    SetRegistryDword("Reverse", dlg.m_Reverse ? 1 : 0);
    SetRegistryDword("RecAverage", static_cast<DWORD>(recAverage));
    SetRegistryDword("RecReplaySpeed", static_cast<DWORD>(speed));
    SetRegistryDword("FirstLast2All", dlg.m_SetToAll ? 1 : 0);
}
