// Automatic switching of camera-memory segments: the option itself (on or
// off, start and stop segment), its check against the cameras, and the menu
// item's rule, which switches it off where it cannot work.
#include "commands/recorderrules.h"
#include "commands/recsettingsrules.h"
#include "frame/frametrace.h"
#include "frame/mainframe.h"

#include "controls/dialogs/segmentswitching.h"
#include "drivers/board/kamslot.h"
#include "os/prompt.h"
#include "qt/balloon.h"

#include <QCursor>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {
constexpr int kStatePcRecorder = 0x10;  // the camera records into PC memory
}

void CMainFrame::RegisterSegmentSwitchingCommands() {
    commands_.add(
        ID_AUTO_SEGMENT_SWITCHING, [this](int) { OnAutoRecBankSegmentSwitching(); },
        [this](nyx::qt::CmdUI& ui) { OnUpdateAutoRecBankSegmentSwitching(ui); });
}

// Returns 0 just when a present, enabled camera records into PC memory. Segments that do not allow
// switching clear ramSequencer too but still return 1, so the menu item stays selectable and its
// dialog can be reached.
int CMainFrame::UpdateRecBankSegmentSwitching() {
    bool ok = true;
    for (int i = 0; i < numSlots && i < kSlots; ++i) {
        if (!camPresent[i] || !camEnabled[i] || !camSlots[i]) continue;
        int valid = 0, maximum = 0, inSegment = 0, state = 0;
        camSlots[i]->GetActNumPicAndCamState(&valid, &maximum, &inSegment, &state);
        // Tested before the option itself, so a camera recording into PC memory blocks the menu
        // item even while switching is off.
        if (state & kStatePcRecorder) ok = false;
        // Once one camera has cleared the option, the later ones skip the segment check but still
        // have their recording state tested.
        if (!ramSequencer) continue;
        auto cam = std::make_unique<NYX_Camera>();
        std::memset(cam.get(), 0, sizeof(NYX_Camera));
        // The size goes in after the memset, which would otherwise zero it again.
        cam->wSize = sizeof(NYX_Camera);
        if (camSlots[i]->GetCameraStruct(cam.get()) != 0) continue;  // no camera memory to look at
        const std::uint32_t sizes[3] = {cam->strStorage.dwRamSegSize[0], cam->strStorage.dwRamSegSize[1],
                                        cam->strStorage.dwRamSegSize[2]};
        if (!SegmentsAllowSwitching(sizes, ramSequencerStart, ramSequencerStop)) ramSequencer = 0;
    }
    if (!ok) {
        ramSequencer = 0;
        return 0;
    }
    return 1;
}

void CMainFrame::OnUpdateAutoRecBankSegmentSwitching(nyx::qt::CmdUI& ui) {
    if (!camerasInitialised) return;
    bool switchOff = false;
    bool enabled = SegmentSwitchingSelectable(*this, &switchOff);
    if (switchOff) ramSequencer = 0;
    // This check may clear ramSequencer as well, so the check mark is set after it and shows the
    // option as it now stands.
    if (enabled && UpdateRecBankSegmentSwitching() == 0) enabled = false;
    ui.enable(enabled);
    ui.setCheck(ramSequencer ? 1 : 0);
}

void CMainFrame::OnAutoRecBankSegmentSwitching() {
    FRAME_TRACE();
    // 1
    if (ramSequencer) UpdateRecBankSegmentSwitching();
    CSegmentSwitching dlg(this);
    dlg.m_AutoSwitching = ramSequencer ? 1 : 0;
    // The start is limited first because the stop's lower bound depends on it: a stored 3 and 1
    // open the dialog as 2 and 3, so the stop lies above the start.
    dlg.m_StartSegment = std::clamp(ramSequencerStart, 1, 2);
    dlg.m_StopSegment = std::clamp(ramSequencerStop, dlg.m_StartSegment + 1, 3);
    if (dlg.DoModal() == nyx::os::IDOK) {
        // Cancel skips these lines, yet the check before the dialog may already have switched the
        // option off.
        ramSequencer = dlg.m_AutoSwitching ? 1 : 0;
        ramSequencerStart = dlg.m_StartSegment;
        ramSequencerStop = dlg.m_StopSegment;
    }
    // 2: the cameras' segments must hold images from the start to the stop segment
    if (!ramSequencer) return;
    UpdateRecBankSegmentSwitching();
    // Still set after the check means that the cameras accept the chosen segments; the balloon
    // appears when the check has just cleared the option.
    if (ramSequencer) return;
    nyx::qt::Balloon::show(QStringLiteral("Segment Switching Disabled!"),
                           QStringLiteral("Please set RecBANK > 0 to segments in start...stop \r\n"
                                          "range using Camera Control Dialog!"),
                           nyx::qt::BalloonIcon::Information, QCursor::pos(),
                           nyx::qt::BALLOON_CLOSE_ON_KEY | nyx::qt::BALLOON_CLOSE_ON_LBUTTON | nyx::qt::BALLOON_NO_FADE,
                           nyx::qt::kBalloonMs);
}
