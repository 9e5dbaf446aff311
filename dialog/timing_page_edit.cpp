// The timing page's value editing: typing and leaving the entries, spins and
// Up/Down keys, the step buttons, the diagram, and the trigger, synchronisation
// and frame-rate switches.
#include "timing_page.h"

#include "translate_dialog.h"

#include "qt/balloon.h"

#include "vq4_cam.h"

#include <cstring>
#include <string>

#include <algorithm>

namespace nyx::dlg {

using namespace vq4dlg_controls;
using nyx::controls::ConvertTime;

namespace {
// Bit in caps(). While it is set, onFpsExposure leaves button 1011 disabled when it hands the
// trigger buttons back.
constexpr DWORD kTimingCapsNoExpCtrl = 0x80;
}  // namespace

QString COptionsDlgTiming::options1(const char* text) { return translate(QString::fromLatin1(text), u"Options1"); }

// The index of the checked button in ids is the trigger mode itself, because trigger_ is stored in
// wTriggerMode at the end: 1008 gives 0, 1011 gives 3, 1032 gives 4. Reordering ids would change
// the modes written. With no button checked, trigger_ keeps its previous value.
void COptionsDlgTiming::onTrigger() {
    const int ids[] = {1008, 1009, 1010, 1011, 1032};
    for (int i = 0; i < 5; ++i)
        if (isButtonChecked(ids[i])) trigger_ = i;
    if (trigger_ == 3) {
        enableExposure(false);
        enableDelay(false);
        diagram_->setEnabled(false);
        if (hasFrameRate()) {
            enableFrameRate(false);
            enableItem(1145, false);
        }
    } else {
        diagram_->setEnabled(true);
        enableExposure(true);
        if (noDelay()) {
            enableDelay(false);
        } else if (hasFrameRate()) {
            enableItem(1145, true);
            if (trigger_ == 4) {
                // Stored here as well as at the end, so that the calls in this branch already work
                // on a copy that holds mode 4.
                timing().wTriggerMode = 4;
                // the frame-rate entry holds a value only while "FPS based" is on:
                // round the rate the copy holds
                book_->RoundFrameRate(timing().dwFrameRate, 0);
                // Mode 4 needs "FPS based", so it is switched on in the member and the copy
                // together, and button 1145 is disabled below to keep the user from switching it
                // off again.
                if (!fpsBased_) {
                    fpsBased_ = 1;
                    timing().wTimingControlMode = 1;
                }
                writeEntries();
                ApplyFpsBased();
                enableItem(1145, false);
            }
            if (fpsBased_) enableFrameRate(true);
            else enableDelay(true);
        } else {
            enableDelay(true);
        }
    }
    if (templateId_ == 146) enableItem(1020, trigger_ == 0);
    // Modes 2 and up need the trigger input. Only a return of 0 together with on == false rejects
    // the mode; if the query returns anything else, the choice stands. After a rejection the copy
    // is set to 0 before RefreshFromCopy reloads the page from it, and the notification below
    // still goes out.
    if (trigger_ >= 2) {
        bool on = true;
        if (IsSignalEnabled("Trigger", &on) == 0 && !on) {
            writeEntries();
            showTriggerBalloon();
            trigger_ = 0;
            timing().wTriggerMode = 0;
            RefreshFromCopy();
        }
    }
    timing().wTriggerMode = static_cast<WORD>(trigger_);
    NotifyChange(1, 1);
}

void COptionsDlgTiming::showTriggerBalloon() {
    // The three sentence parts are translated separately, with punctuation and line breaks added
    // outside, so the lookup keys must stay exactly as they are.
    const QString text = options1("Trigger mode not possible") + QStringLiteral(",\r\n") +
                         options1("because trigger input is disabled") + QStringLiteral(".\r\n") +
                         options1("Please enable trigger signal under I/O signals") + QStringLiteral(".");
    qt::Balloon::showAt(item(1008), options1("Trigger signal info!"), text, qt::BalloonIcon::Information,
                        qt::BALLOON_CLOSE_ON_LBUTTON | qt::BALLOON_CLOSE_ON_KEY | qt::BALLOON_NO_FADE, 5500);
}

void COptionsDlgTiming::onSync() {
    // Button 1159 is tested before 1156; with neither checked the mode is 0.
    sync_ = isButtonChecked(1159) ? 2 : isButtonChecked(1156) ? 1 : 0;
    timing().wCameraSynchMode = static_cast<WORD>(sync_);
    UpdateSyncState(false, true);
    NotifyChange(1, 9);
}

void COptionsDlgTiming::onFpsExposure() {
    fpsExposure_ = isButtonChecked(1020) ? 1 : 0;
    timing().wFPSExposureMode = static_cast<WORD>(fpsExposure_);
    NotifyChange(1, 4);
    NotifyChange(1, 2);
    // Switching on reloads the whole page from the copy, after the notifications, so changes a
    // listener made to the copy are shown. Switching off enables the controls one by one instead.
    if (fpsExposure_) {
        RefreshFromCopy();
    } else {
        diagram_->setEnabled(true);
        enableExposure(true);
        if (!noDelay()) enableDelay(true);
        else enableItem(1013, false);
        // On a disabled page the trigger buttons must stay disabled, whatever this switch says.
        if (pageEnabled_) {
            enableGroup({1009, 1010}, true);
            enableItem(1011, !(caps() & kTimingCapsNoExpCtrl));
        }
    }
    diagram_->DrawDiagram();
}

void COptionsDlgTiming::onFpsBased() {
    fpsBased_ = isButtonChecked(1145) ? 1 : 0;
    timing().wTimingControlMode = static_cast<WORD>(fpsBased_);
    ApplyFpsBased();
    NotifyChange(1, 2);
    NotifyChange(1, 3);
}

void COptionsDlgTiming::OnOtherPageChanged(int group, int item) {
    if (!book_) return;
    NYX_Timing& t = timing();
    if (group == 3 && item == 3) {
        // The limits are loaded first, so that the refresh works with the new ones and not with
        // those from before the change.
        book_->LoadLimits();
        RefreshFromCopy();
    } else if ((group == 3 && item == 5) || (group == 2 && item == 4)) {
        if (!fpsExposure_) return;
        // While the FPS exposure is on, the camera dictates the exposure time. It is read back
        // into entry 0 of the table with time base 0, and the delay is cleared to 0.
        NYX_GetFPSExposureMode(camera_, &t.wFPSExposureMode, &t.dwFPSExposureTime);
        t.dwExposureTable[0] = t.dwFPSExposureTime;
        t.wTimeBaseExposure = 0;
        t.dwDelayTable[0] = 0;
        t.wTimeBaseDelay = 0;
        RefreshFromCopy();
    } else if (group == 7 && item >= 1 && item <= NYX_MAX_SIGNALS) {
        // Items count from 1 and the arrays from 0: item 1 is strSignal[0].
        const NYX_Signal& s = t.strSignal[item - 1];
        const auto& desc = copy_->strSensor.strSignalDesc.strSingleSignalDesc[item - 1];
        // An enabled signal takes nothing away from the trigger modes. The selector test also
        // keeps the index into szSignalName below 4.
        if (s.wEnable != 0 || s.wSelector >= 4) return;
        const char* name = desc.szSignalName[s.wSelector];
        // strnlen bounds the read to the name's own buffer, in case the name fills it without a
        // terminating zero.
        const std::string n(name, strnlen(name, sizeof(desc.szSignalName[0])));
        if (n.find("Trigger") != std::string::npos && t.wTriggerMode > 1) {
            t.wTriggerMode = 0;
            NotifyChange(1, 1);
            RefreshFromCopy();
        }
    }
}

// ---- entries ----

void COptionsDlgTiming::onEntryChange(int id) {
    if (!initialised_ || !ready()) return;
    CTimeEdit* entry = id == 1012 ? exposure_ : delay_;
    const bool locked = notifyLocked();
    setNotifyLocked(true);
    // spinCaret_ tells the two callers apart. Below 0 the user typed, so the text is parsed into
    // the value; otherwise onSpin has already changed the value, and the text is rebuilt from it.
    // Typed values are not checked against the limits here but in onEntryKillFocus.
    if (spinCaret_ < 0) {
        if (!refreshing_) {
            entry->ParseText(entry->text());
            const int caret = entry->caretPos();
            entry->setText(entry->GetText());
            entry->SetCaretPos(caret);
        }
    } else {
        entry->setText(entry->GetText());
        std::int64_t e = exposure_->GetValue(), d = delay_->GetValue();
        // checkLimits takes both values by reference, so the diagram is given e or d as they stand
        // after the check.
        if (!checkLimits(e, d)) {
            if (id == 1012) diagram_->SetTime(toDiagram(e, bases().exposure), 0);
            else diagram_->SetDelay(toDiagram(d, bases().delay), 0);
            diagram_->DrawDiagram();
        }
        entry->SetCaretPos(spinCaret_);
        // Back to -1, or the next typed character would be taken for a spin step and overwritten
        // with the old value.
        spinCaret_ = -1;
    }
    setNotifyLocked(locked);
    // An exposure edit stores 2 where a frame-rate edit stores 1; a delay edit leaves the field
    // alone.
    if (id == 1012) timing().wFrameRateMode = 2;
    if (!refreshing_) NotifyChange(1, id == 1012 ? 2 : 3);
}

void COptionsDlgTiming::onFrameRateChange() {
    if (!initialised_ || !ready() || !frameRate_) return;
    const bool locked = notifyLocked();
    setNotifyLocked(true);
    if (spinCaret_ < 0) {
        if (!refreshing_) {
            frameRate_->ParseText(frameRate_->text());
            const int caret = frameRate_->caretPos();
            frameRate_->setText(frameRate_->GetText());
            frameRate_->SetCaretPos(caret);
        }
    } else {
        frameRate_->setText(frameRate_->GetText());
        frameRate_->SetCaretPos(spinCaret_);
        spinCaret_ = -1;
    }
    setNotifyLocked(locked);
    // Capped before the cast to 32 bits: 5000000000 becomes 4294967295, where a plain cast would
    // wrap to 705032704.
    std::uint32_t v = static_cast<std::uint32_t>(std::min<std::int64_t>(frameRate_->GetValue(), 4294967295LL));
    if (timing().wTriggerMode == 4) v = book_->RoundFrameRate(v, 0);
    timing().dwFrameRate = v;
    timing().wFrameRateMode = 1;
    if (!refreshing_) NotifyChange(1, 2);
}

void COptionsDlgTiming::onEntryKillFocus(int id) {
    if (!initialised_ || !ready() || refreshing_) return;
    NYX_Timing& t = timing();
    // Snapshot for the comparison at the end, which reports a change only if the exposure, the
    // delay or one of their time bases differs.
    const NYX_Timing before = t;
    std::int64_t e = exposure_->GetValue(), d = delay_->GetValue();
    const bool locked = notifyLocked();
    setNotifyLocked(true);
    // The entry is rewritten only when the rounding call returns true, so a value already on a
    // step keeps its text.
    if (id == 1012 && nyx::controls::RoundDownToStep(e, book_->limits().exposureStep, bases().exposure)) {
        exposure_->SetValue(e);
        exposure_->setText(exposure_->GetText());
    }
    if (id == 1013 && nyx::controls::RoundDownToStep(d, book_->limits().delayStep, bases().delay)) {
        delay_->SetValue(d);
        delay_->setText(delay_->GetText());
    }
    if (!checkLimits(e, d)) {
        if (id == 1013) diagram_->SetDelay(toDiagram(d, bases().delay), 0);
        else diagram_->SetTime(toDiagram(e, bases().exposure), 0);
        diagram_->DrawDiagram();
    }
    setNotifyLocked(locked);
    // The typed value only now reaches the copy: report it, so that a
    // writing dialog sends it and a notified caller reads the new value.
    if (id != 1023 && (before.dwExposureTable[0] != t.dwExposureTable[0] || before.dwDelayTable[0] != t.dwDelayTable[0] ||
                       before.wTimeBaseExposure != t.wTimeBaseExposure || before.wTimeBaseDelay != t.wTimeBaseDelay)) {
        NotifyChange(1, 2);
        NotifyChange(1, 3);
    }
}

// ---- spins and Up/Down keys ----

void COptionsDlgTiming::onSpin(int spin, int delta) {
    if (!initialised_) return;
    CTimeEdit* entry = spin == 1016 ? exposure_ : spin == 1017 ? delay_ : frameRate_;
    if (!entry) return;
    // A caret of 0 or more marks the coming change as a spin step for onEntryChange and
    // onFrameRateChange, which also put the caret back there.
    spinCaret_ = entry->caretPos();
    int field = 0;
    double minimum = 0, range = 0;
    entry->GetCurrentField(&field, &minimum, &range);
    std::int64_t dl = delta;
    const auto& lim = book_->limits();
    const std::int64_t sign = dl >= 0 ? 1 : -1;
    // With time base 0 the camera's step replaces the size of delta, and only its sign is kept. An
    // exposureStep of 5000 moves field 0 by 5000 and field 1 by 5000 / 1000 = 5; a step of 500
    // leaves field 1 with the plain delta.
    if (spin == 1016 && bases().exposure == 0) {
        if (field == 0) dl = sign * lim.exposureStep;
        else if (field == 1 && lim.exposureStep > 999) dl = sign * (lim.exposureStep / 1000);
    } else if (spin == 1017 && bases().delay == 0 && field == 0) {
        dl = sign * lim.delayStep;
    }
    // The direction is turned round here: a delta of -1 reaches StepField as +1. RoundFrameRate
    // below gets the same sign.
    entry->StepField(field, -dl);
    if (spin == 1027) {
        std::uint32_t v = static_cast<std::uint32_t>(std::min<std::int64_t>(entry->GetValue(), 4294967295LL));
        if (timing().wTriggerMode == 4) v = book_->RoundFrameRate(v, static_cast<int>(-dl));
        timing().wFrameRateMode = 1;
        timing().dwFrameRate = v;
        entry->SetValue(v);
        NotifyChange(1, 3);
        // Must run before spinCaret_ is reset: onFrameRateChange then rebuilds the text from the
        // value instead of parsing the outdated text.
        if (entry->text() != entry->GetText()) onFrameRateChange();
        spinCaret_ = -1;
        return;
    }
    onEntryChange(spin == 1016 ? 1012 : 1013);
}

// ---- the diagram and the step buttons ----

void COptionsDlgTiming::onStep(int id) {
    if (!initialised_) return;
    switch (id) {
    case 15005: diagram_->DecrementTime(0); break;
    case 15006: diagram_->IncrementTime(0); break;
    case 15007: diagram_->DecrementDelay(0); break;
    default: diagram_->IncrementDelay(0); break;
    }
    const bool isExposure = id == 15005 || id == 15006;
    const bool up = id == 15006 || id == 15008;
    std::int64_t v = isExposure ? diagram_->GetTime(0) : diagram_->GetDelay(0);
    const std::int64_t step = isExposure ? book_->limits().exposureStep : book_->limits().delayStep;
    // The diagram has already moved, so the value is rounded on in the same direction. Rounding to
    // the other side could undo the press.
    const bool moved = up ? nyx::controls::RoundUpToStep(v, step, bases().diagram)
                          : nyx::controls::RoundDownToStep(v, step, bases().diagram);
    if (moved) {
        if (isExposure) diagram_->SetTime(v, 0);
        else diagram_->SetDelay(v, 0);
    }
    DiagramChanged(true, isExposure ? 1 : 2);
}

void COptionsDlgTiming::DiagramChanged(bool report, int which) {
    if (!initialised_ || !ready()) return;
    const std::int64_t e1 = ConvertTime(diagram_->GetTime(0), bases().diagram, bases().exposure);
    const std::int64_t d1 = ConvertTime(diagram_->GetDelay(0), bases().diagram, bases().delay);
    std::int64_t e = exposure_->GetValue(), d = delay_->GetValue();
    // Only the value that moved is taken from the diagram. The other keeps its entry's value, so
    // converting between time bases cannot shift it.
    if (which == 2) {
        d = d1;
        if (nyx::controls::RoundToStep(d, book_->limits().delayStep, bases().delay, delay_->GetValue() < d1))
            diagram_->SetDelay(toDiagram(d, bases().delay), 0);
    } else if (which == 1) {
        e = e1;
        if (nyx::controls::RoundToStep(e, book_->limits().exposureStep, bases().exposure, exposure_->GetValue() < e1))
            diagram_->SetTime(toDiagram(e, bases().exposure), 0);
    }
    const int es = exposure_->caretPos(), ds = delay_->caretPos();
    const bool locked = notifyLocked();
    setNotifyLocked(true);
    if (!checkLimits(e, d)) {
        exposure_->SetValue(e);
        exposure_->setText(exposure_->GetText());
        // While the frame rate sets the timing, the delay entry is left untouched.
        if (!(hasFrameRate() && fpsBased_)) {
            delay_->SetValue(d);
            delay_->setText(delay_->GetText());
        }
    }
    exposure_->SetCaretPos(es);
    delay_->SetCaretPos(ds);
    setNotifyLocked(locked);
    diagram_->DrawDiagram();
    if (report) {
        NotifyChange(1, 2);
        NotifyChange(1, 3);
    }
}

}  // namespace nyx::dlg
