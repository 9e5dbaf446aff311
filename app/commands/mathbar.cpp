// The Math. Tool bar: its visibility, the reference images of the cameras
// (acquired by a single acquisition or copied from the current images), math
// on and off, the function combo and the offset edit. The arithmetic itself
// runs in the camera objects on every image of a run started with math on.
#include "commands/mathrules.h"
#include "frame/frametrace.h"
#include "frame/mainframe.h"

#include "drivers/board/kamslot.h"
#include "services/gui/extmsgbox.h"

#include <cstdio>

namespace {

constexpr const char* kLowMemory = "Math not available due to \\plow memory!";

// The offset edit's last accepted value, program-wide.
std::int32_t g_lastMathOffset = 0;

}  // namespace

void CMainFrame::RegisterMathCommands() {
    // Acquire Reference and Copy Actual To Ref. share their rule.
    auto referenceRule = [this](nyx::qt::CmdUI& ui) {
        ui.enable(!(continuousRun || acquireChecked || sequenceOutputRunning));
        if (!singleRunning) referenceRunning = 0;
        ui.setCheck(referenceRunning ? 1 : 0);
    };
    commands_.add(
        ID_VIEW_MATH_BAR, [this](int) { OnMathIO(); },
        [this](nyx::qt::CmdUI& ui) {
            if (!camerasInitialised) return;
            ui.setCheck(mathBar && mathBar->isVisible() ? 1 : 0);
        });
    commands_.add(ID_ACQUIRE_REFERENCE, [this](int) { OnAcquireReference(); }, referenceRule);
    commands_.add(ID_COPY_TO_REFERENCE, [this](int) { OnCopyActualToRef(); }, referenceRule);
    commands_.add(
        ID_MATH_ON_OFF, [this](int) { OnDisableMath(); },
        [this](nyx::qt::CmdUI& ui) {
            ui.enable(referenceValid != 0);
            ui.setCheck(mathOn ? 1 : 0);
        });
}

bool CMainFrame::MathBarNotify(const nyx::qt::Notification& n) {
    if (!mathBar) return false;
    if (n.id == ID_MATH_FUNCTION && n.code == nyx::qt::CBN_SELCHANGE) {
        OnSelectMathFunction();
        return true;
    }
    if (n.id == ID_MATH_OFFSET && n.code == nyx::qt::EN_CHANGE) {
        OnChangeMathOffset();
        return true;
    }
    return false;
}

void CMainFrame::OnMathIO() {
    FRAME_TRACE();
    if (!mathBar) return;
    const bool hide = mathBar->isVisible();
    ToggleBar(mathBar, kBarMath);
    if (hide) {
        // the cameras keep their reference images; only a new one enables math again
        referenceValid = 0;
        mathOn = 0;
        LoadMathBar(785);
    }
}

void CMainFrame::OnAcquireReference() {
    FRAME_TRACE();
    if (demoMode) return;
    bool failed = false;
    for (int i = 0; i < numSlots && i < kSlots; ++i) {
        camShowsFile[i] = 0;
        if (!camPresent[i] || !camEnabled[i] || !camSlots[i]) continue;
        camSlots[i]->SetMathOffset(mathOffset);
        camSlots[i]->SetMathFunction(mathSel);
        if (!camSlots[i]->AllocReference()) failed = true;
    }
    if (failed) {
        for (int i = 0; i < numSlots && i < kSlots; ++i)
            if (camPresent[i] && camEnabled[i] && camSlots[i]) camSlots[i]->FreeReference();
        ExtMessageBox(kLowMemory, EMB_OK | EMB_ICONSTOP, 0, this);
        return;
    }
    // the single acquisition's start flag word carries 0x2: each camera copies its image into the reference
    referenceRunning = 1;
    AcquirePicture();
    referenceRunning = singleRunning;
    referenceValid = 1;
    LoadMathBar(786);
    LeaveImageSetView();
}

void CMainFrame::OnCopyActualToRef() {
    FRAME_TRACE();
    if (demoMode) return;
    bool failed = false;
    for (int i = 0; i < numSlots && i < kSlots; ++i) {
        if (!camPresent[i] || !camEnabled[i] || !camSlots[i]) continue;
        camSlots[i]->SetMathOffset(mathOffset);
        camSlots[i]->SetMathFunction(mathSel);
        if (camSlots[i]->CopyActualToRef() == 0) failed = true;
    }
    if (failed) {
        for (int i = 0; i < numSlots && i < kSlots; ++i)
            if (camPresent[i] && camEnabled[i] && camSlots[i]) camSlots[i]->FreeReference();
        ExtMessageBox(kLowMemory, EMB_OK | EMB_ICONSTOP, 0, this);
        return;
    }
    referenceValid = 1;
    mathOn = 1;
    LoadMathBar(786);
}

void CMainFrame::OnDisableMath() {
    FRAME_TRACE();
    if (demoMode) return;
    // takes effect at the next start of a run
    mathOn = mathOn ? 0 : 1;
    LoadMathBar(mathOn ? 786 : 785);
}

void CMainFrame::OnSelectMathFunction() {
    FRAME_TRACE();
    if (demoMode || !mathBar || !mathBar->mathFunctionCombo) return;
    mathSel = mathBar->mathFunctionCombo->currentIndex();
    for (int i = 0; i < numSlots && i < kSlots; ++i)
        if (camPresent[i] && camEnabled[i] && camSlots[i]) camSlots[i]->SetMathFunction(mathSel);
}

void CMainFrame::OnChangeMathOffset() {
    FRAME_TRACE();
    if (!mathBar || !mathBar->mathOffsetEdit) return;
    velmora_controls::CEditXP* edit = mathBar->mathOffsetEdit;
    const mathrules::OffsetPass pass = mathrules::CheckOffsetText(edit->text().section(QLatin1Char('\n'), 0, 0).toStdString(),
                                                                  g_lastMathOffset);
    char text[16];
    if (pass.invalid) {
        ExtMessageBox("Only \\p0-9\\o allowed!", EMB_OK | EMB_ICONSTOP, 0, this);
        std::snprintf(text, sizeof text, "%d", g_lastMathOffset);
        edit->setWindowText(QString::fromLatin1(text));  // one more, harmless, pass
    }
    g_lastMathOffset = pass.value;
    if (pass.clamped) {
        ExtMessageBox("Offset must be < \\p4095!", EMB_OK | EMB_ICONSTOP, 0, this);
        std::snprintf(text, sizeof text, "%d", mathrules::kMaxMathOffset);
        edit->setWindowText(QString::fromLatin1(text));
    }
    if (g_lastMathOffset != mathOffset) {
        mathOffset = g_lastMathOffset;
        for (int i = 0; i < numSlots && i < kSlots; ++i)
            if (camPresent[i] && camEnabled[i] && camSlots[i]) camSlots[i]->SetMathOffset(mathOffset);
    }
}
