// The timing page's popup sliders: the small buttons beside the exposure,
// delay and frame-rate entries open a slider over the field under the caret.
#include "timing_page.h"

#include <QCursor>

#include <algorithm>
#include <cmath>

namespace nyx::dlg {

using namespace vq4dlg_controls;

// A null result, from an unknown button or an entry the page does not have, makes OpenPopup do
// nothing.
CTimeEdit* COptionsDlgTiming::popupEntryFor(int buttonId) const {
    return buttonId == 1018 ? exposure_ : buttonId == 1019 ? delay_ : buttonId == 1021 ? frameRate_ : nullptr;
}

void COptionsDlgTiming::OpenPopup(int buttonId) {
    if (popup_.slider) return;
    CTimeEdit* entry = popupEntryFor(buttonId);
    auto* button = dynamic_cast<CMButton*>(item(buttonId));
    if (!entry || !button) return;
    const QPoint cursor = QCursor::pos();
    button->SetHeld(true);
    button->update();
    popup_.button = button;
    popup_.entry = entry;
    popup_.caret = entry->caretPos();
    entry->GetCurrentField(&popup_.field, &popup_.minimum, &popup_.range);
    const double span = popup_.range - popup_.minimum;
    // Maps the field to 0 ... 10000, with popup_.range as its upper end. For a field of 0 ... 999
    // holding 250 this gives 2502. An empty span gives 0 instead of a division by zero.
    const int p = span > 0 ? static_cast<int>((entry->GetFieldValue(popup_.field) - popup_.minimum) * 10000 / span) : 0;
    const QPoint anchor(cursor.x(), button->mapToGlobal(QPoint(0, button->height())).y());
    // Owned through popup_.slider until onPopupClosed deletes it; the non-null pointer also blocks
    // a second popup.
    popup_.slider = new CSliderPopup(anchor, std::clamp(p, 0, 10000), WM_SLIDER_MOVED, WM_SLIDER_CLOSED, this, false);
}

void COptionsDlgTiming::onPopupMoved(int position) {
    CTimeEdit* entry = popup_.entry;
    if (!entry || !popup_.slider) return;
    // Inverse of the mapping in OpenPopup. The 0.5 makes the later truncation round to nearest:
    // position 2502 over 0 ... 999 gives 250.45, so 250 again.
    const double x = popup_.minimum + (popup_.range - popup_.minimum) * position / 10000.0 + 0.5;
    // compared with the field the slider moves, in the same unit
    const bool rising = x > entry->GetFieldValue(popup_.field);
    std::int64_t t = entry->SetFieldValue(popup_.field, static_cast<std::int64_t>(std::trunc(x)));
    const auto& lim = book_->limits();
    if (entry == exposure_) {
        // Fields above popupExposureRoundField_ are not rounded to the step; for the delay only
        // field 0 is.
        if (popup_.field <= popupExposureRoundField_ &&
            nyx::controls::RoundToStep(t, lim.exposureStep, bases().exposure, rising))
            entry->SetValue(t);
        diagram_->SetTime(toDiagram(t, bases().exposure), 0);
        if (fpsBased_) timing().wFrameRateMode = 2;
    } else if (entry == delay_) {
        if (popup_.field == 0 && nyx::controls::RoundToStep(t, lim.delayStep, bases().delay, rising)) entry->SetValue(t);
        diagram_->SetDelay(toDiagram(t, bases().delay), 0);
    } else {
        // Clamped at both ends, so that neither a negative nor an oversized value wraps in the
        // cast.
        const auto rate = static_cast<std::uint32_t>(std::clamp<std::int64_t>(t, 0, 4294967295LL));
        entry->SetValue(rate);
        timing().dwFrameRate = rate;
        timing().wFrameRateMode = 1;
    }
    const bool locked = notifyLocked();
    setNotifyLocked(true);
    // Both values are read again from the entries, since the limits are checked for the pair and
    // either may come back changed.
    std::int64_t e = exposure_->GetValue(), d = delay_->GetValue();
    if (!checkLimits(e, d)) {
        exposure_->SetValue(e);
        if (!(hasFrameRate() && fpsBased_)) delay_->SetValue(d);
    }
    exposure_->setText(exposure_->GetText());
    if (!(hasFrameRate() && fpsBased_)) delay_->setText(delay_->GetText());
    if (frameRate_ && entry == frameRate_) frameRate_->setText(frameRate_->GetText());
    setNotifyLocked(locked);
    writeEntries();
    diagram_->DrawDiagram();
}

void COptionsDlgTiming::onPopupClosed() {
    delete popup_.slider;
    popup_.slider = nullptr;
    // The entry and button are held in QPointers, which turn null if the widget is destroyed while
    // the slider is open.
    if (CTimeEdit* entry = popup_.entry) {
        entry->SetCaretPos(popup_.caret);
        entry->setSelection(popup_.caret, 1);
    }
    popup_.entry = nullptr;
    if (CMButton* button = popup_.button) {
        button->SetHeld(false);
        button->update();
    }
    popup_.button = nullptr;
    // onPopupMoved sends no notification itself, so the result of the whole drag is reported here,
    // once.
    NotifyChange(1, 2);
    NotifyChange(1, 3);
}

}  // namespace nyx::dlg
