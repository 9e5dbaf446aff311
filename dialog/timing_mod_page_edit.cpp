// The modulation timing page's handlers: "Modulate", the trigger radios, the
// periodical time (typed, stepped, from its popup), the number of exposures,
// the monitor offset, and what other pages' changes mean for modulation.
#include "timing_mod_page.h"

#include "options_dlg.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace nyx::dlg {

using namespace vq4dlg_controls;

// Order matters: the mode goes into the copy first, because RefreshFromCopy sets modulate_ and
// picks the limits from there. Exposure, offset and period are checked afterwards, against the new
// limits.
void COptionsDlgTimingMod::onModulate() {
    readControls();
    NYX_Timing& t = timing();
    t.wModulationMode = modulate_ ? 1 : 0;
    // Modulation starts from the first trigger radio, and the change is reported before the
    // modulation change itself.
    if (modulate_ && trigger_ != 0) {
        trigger_ = 0;
        t.wTriggerMode = 0;
        NotifyChange(1, 1);
    }
    NotifyChange(1, 5);
    EnableModulation(true);
    RefreshFromCopy();  // the limits switch between the modulation and the ordinary set
    if (!modulate_) return;
    onEntryChange(1012);
    checkPeriodAfterTimingChange();
}

// After exposure or delay changed while modulating: the offset and the period follow.
void COptionsDlgTimingMod::checkPeriodAfterTimingChange() {
    // The offset is checked before the period, because CheckPeriod may shorten exposure or delay
    // and report it; fixing_ stops those reports from starting this check again.
    if (fixing_) return;
    if (CheckMonitorOffset()) {
        // the corrected offset is the one reported, so it goes into the copy
        timing().dwMonitorOffset = static_cast<DWORD>(static_cast<std::int32_t>(std::trunc(monitorOffset_ * 1000)));
        writeControls();
        NotifyChange(1, 8);
    }
    if (CheckPeriod()) writeControls();
}

// Radio 1011 gives trigger 3, with which the exposure and delay controls and the diagram are
// disabled.
void COptionsDlgTimingMod::onModTrigger() {
    readControls();
    const bool en = trigger_ != 3;
    enableGroup({1018, 1019, 1016, 1017, 15005, 15006, 15007, 15008, 1012, 1013}, en);
    diagram_->setEnabled(en);
    enableItem(1020, trigger_ == 0);
    timing().wTriggerMode = static_cast<WORD>(trigger_);
    NotifyChange(1, 1);
}

// Serves typing and stepping alike. periodSpinCaret_ tells them apart: negative means typed text
// that must be parsed, otherwise the entry already holds the stepped value and only its text is
// rewritten.
void COptionsDlgTimingMod::onPeriodChange() {
    if (!initialised_) return;
    const bool locked = notifyLocked();
    setNotifyLocked(true);
    if (periodSpinCaret_ < 0) {
        if (!refreshing_) {
            period_->ParseText(period_->text());
            const int caret = period_->caretPos();
            period_->setText(period_->GetText());
            period_->SetCaretPos(caret);
        }
    } else {
        period_->setText(period_->GetText());
        period_->SetCaretPos(periodSpinCaret_);
        // Cleared at once, so that the next change counts as typing again.
        periodSpinCaret_ = -1;
    }
    setNotifyLocked(locked);
    std::int64_t b = period_->GetValue();
    // First the period is fitted to exposure and delay, then to the camera's plain limits; the
    // second check also stores it in the copy.
    if (CheckPeriod()) b = period_->GetValue();
    CheckPeriodTime(b);
    writeControls();
    // Rewriting the text loses the selection, so the character at the caret is selected again; the
    // position is held within the text, which may have become shorter.
    period_->setSelection(std::min<int>(period_->caretPos(), static_cast<int>(period_->text().size())), 1);
    NotifyChange(1, 6);
}

// The caret is saved before the step because it selects the field to change and must be restored
// afterwards. The sign is turned: a delta of -1 raises the field by one.
void COptionsDlgTimingMod::onPeriodSpin(int delta) {
    if (!initialised_) return;
    periodSpinCaret_ = period_->caretPos();
    period_->StepField(period_->FieldAtPos(periodSpinCaret_), -static_cast<std::int64_t>(delta));
    onPeriodChange();
}

void COptionsDlgTimingMod::onExposuresChange() {
    if (!ready()) return;
    readControls();
    const int maximum = static_cast<int>(std::min<DWORD>(desc2(kMaxExposures), INT_MAX));
    if (exposures_ < 1 || exposures_ > maximum) {
        // The inner max keeps the clamp's bounds in order when the camera reports a maximum of 0;
        // the count is then 1.
        exposures_ = std::clamp(exposures_, 1, std::max(1, maximum));
        writeControls();
    }
    timing().dwNumberOfExposures = static_cast<DWORD>(exposures_);
    NotifyChange(1, 7);
}

void COptionsDlgTimingMod::onMonitorOffsetChange() {
    if (!ready()) return;
    readControls();
    if (CheckMonitorOffset()) writeControls();
    // Microseconds become a signed nanosecond count in a DWORD: -1.5 is stored as -1500 and read
    // back through the same signed cast.
    timing().dwMonitorOffset = static_cast<DWORD>(static_cast<std::int32_t>(std::trunc(monitorOffset_ * 1000)));
    NotifyChange(1, 8);
}

void COptionsDlgTimingMod::onMonitorOffsetSpin(int delta) {
    if (!ready()) return;
    readControls();
    // The step is in nanoseconds, the offset in microseconds. A negative delta raises the offset.
    const double step = desc2(kOffsetStep) / 1000.0;
    monitorOffset_ += delta < 0 ? step : -step;
    CheckMonitorOffset();
    writeControls();
    timing().dwMonitorOffset = static_cast<DWORD>(static_cast<std::int32_t>(std::trunc(monitorOffset_ * 1000)));
    NotifyChange(1, 8);
}

void COptionsDlgTimingMod::OnOtherPageChanged(int group, int item) {
    if (!book_) return;
    if (group == 3 && item == 3) {
        if (timing().wModulationMode == 1) {
            QWidget* radio = nullptr;
            if (dialog_)
                if (auto* misc = dialog_->page(PageSlot::SensorMisc)) radio = misc->item(1058);
            modulate_ = 0;
            // The cleared box must be shown before onModulate runs, since that reads the controls
            // first and would otherwise take the old tick back.
            writeControls();
            onModulate();
            const QString text = options1("Modulation mode forced to 'off'") + QStringLiteral("\r\n") +
                                 options1("due to a change of 'IR mode on'!");
            showModulationBalloon(radio ? radio : this, text, 3500);
        }
        // Needed without modulation too, because the IR setting takes part in the choice of
        // limits.
        LoadLimits();
        RefreshFromCopy();
    } else if ((group == 3 && item == 5) || (group == 2 && item == 4)) {
        COptionsDlgTiming::OnOtherPageChanged(group, item);
    } else if (group == 1 && (item == 2 || item == 3)) {
        if (modulate_) checkPeriodAfterTimingChange();
    } else if (group == 5 && item == 3) {
        if (modulate_) enableItem(1127, copy_->strRecording.wAcquMode != 1);
    }
}

// ---- the period's popup slider ----

CTimeEdit* COptionsDlgTimingMod::popupEntryFor(int buttonId) const {
    return buttonId == 1033 ? period_ : COptionsDlgTiming::popupEntryFor(buttonId);
}

void COptionsDlgTimingMod::onPopupMoved(int position) {
    CTimeEdit* entry = popup_.entry;
    if (!entry || !popup_.slider) return;
    if (entry != period_) {
        COptionsDlgTiming::onPopupMoved(position);
    } else {
        // Maps the slider's 0 to 10000 onto the field's range; the added 0.5 makes the truncation
        // round to nearest. From 0 to 999, position 5000 gives 499.5 and so 500.
        const double x = popup_.minimum + (popup_.range - popup_.minimum) * position / 10000.0 + 0.5;
        // The direction of movement is passed on to the rounding to the period step.
        const bool rising = x > entry->GetFieldValue(popup_.field);
        std::int64_t t = entry->SetFieldValue(popup_.field, static_cast<std::int64_t>(std::trunc(x)));
        if (popup_.field == 0 && nyx::controls::RoundToStep(t, periodStep_, 1, rising)) entry->SetValue(t);
        timing().dwPeriodicalTime = static_cast<DWORD>(std::clamp<std::int64_t>(t, 0, 4294967295LL));
    }
    // Runs for the exposure and delay sliders too, since those times set the shortest period
    // allowed.
    std::int64_t p = period_->GetValue();
    if (CheckPeriod()) p = period_->GetValue();
    if (!CheckPeriodTime(p)) {
        period_->SetValue(p);
        showPeriodText();
    }
    writeControls();
}

// Moves have already stored the period in the copy; closing restores caret and selection, clears
// the popup state and reports the final period.
void COptionsDlgTimingMod::onPopupClosed() {
    if (popup_.entry != period_) {
        COptionsDlgTiming::onPopupClosed();
        return;
    }
    delete popup_.slider;
    popup_.slider = nullptr;
    period_->SetCaretPos(popup_.caret);
    period_->setSelection(std::min<int>(popup_.caret, static_cast<int>(period_->text().size())), 1);
    popup_.entry = nullptr;
    if (CMButton* button = popup_.button) {
        button->SetHeld(false);
        button->update();
    }
    popup_.button = nullptr;
    NotifyChange(1, 6);
}

}  // namespace nyx::dlg
