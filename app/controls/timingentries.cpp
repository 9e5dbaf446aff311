/*
 * Lays out the exposure, delay and optional frame-rate entries anew for the current time bases and
 * brings the diagram to the same scale; it is compiled for the VQ4 dialog build only. CheckLimits
 * lets the book adjust the values and, only after a change, calls BuildEntries and then writes the
 * adjusted values over what that left. BuildEntries takes the old values from the diagram, so the
 * book's last diagram base must match the scale the diagram is in.
 */
#include "controls/build_variant.h"

#include "controls/timingbases.h"

namespace NYX_CTL_BUILD_NS {

#if NYX_CONTROLS_BUILD_VQ4DLG

namespace ctl = nyx::controls;

void CTimingEntries::BuildEntries() {
    ctl::TimeBases& b = m_book.bases();
    const int last = m_book.lastDiagramBase();
    const int expLength = ctl::EntryTextLength(b.exposure), delLength = ctl::EntryTextLength(b.delay);

    int caret = expLength;
    // When the scale changed, the caret follows its unit into the new layout; otherwise it goes to
    // the end of the text.
    if (b.diagram != last) {
        const int field = ctl::FieldAfterTimebaseChange(m_exposure.FieldAtPos(m_exposure.caretPos()), last, b.diagram);
        caret = ctl::FieldStart(field, b.exposure);
    }

    // The diagram still counts in the last base here. The detour through the entry's own base cuts
    // the value to what the entry can hold: 2500 us with a millisecond entry become 2 ms.
    const std::int64_t exposure = ctl::ConvertTime(ctl::ConvertTime(m_diagram.GetTime(0), last, b.exposure),
                                                   b.exposure, b.diagram);
    const std::int64_t delay =
        ctl::ConvertTime(ctl::ConvertTime(m_diagram.GetDelay(0), last, b.delay), b.delay, b.diagram);
    // This must wait until both conversions above have used the old base; a second call then
    // starts from the new scale.
    m_book.setLastDiagramBase(b.diagram);
    m_diagram.SetTimebase(b.diagram);
    m_diagram.SetTime(exposure, 0);
    m_diagram.SetDelay(delay, 0);

    const auto expFields = ctl::EntryFields(b.exposure), delFields = ctl::EntryFields(b.delay);
    for (int i = 0; i < 4; ++i) {
        m_exposure.SetField(i, expFields[i]);
        m_delay.SetField(i, delFields[i]);
    }
    // The camera copy holds these counts in 32-bit words, so the entries accept no more than that.
    m_exposure.SetMaxValue(4294967295LL);
    m_delay.SetMaxValue(4294967295LL);
    // the new layout's texts first, so the caret is placed on them (a caret
    // checked against the old text could skip a separator that has moved)
    m_exposure.setText(m_exposure.GetText());
    m_delay.setText(m_delay.GetText());
    m_exposure.SetLength(expLength + 1);
    m_exposure.SetCaretPos(caret);
    m_delay.SetLength(delLength + 1);
    m_delay.SetCaretPos(delLength);

    if (m_frameRate) {
        const auto rateFields = ctl::FrameRateFields();
        for (int i = 0; i < 3; ++i) m_frameRate->SetField(i, rateFields[i]);
        m_frameRate->separator = u'.';
        m_frameRate->SetLength(ctl::kFrameRateTextLength + 1);
        m_frameRate->SetCaretPos(ctl::kFrameRateTextLength);
        frameRateLabel = m_frameRate->fields().labelLine(0, u'.');
        // the text in the new layout first: a selection past its end is refused
        m_frameRate->setText(m_frameRate->GetText());
        // Selects the last of the 11 characters, which are three fields of 3 digits and two
        // separators.
        m_frameRate->setSelection(10, 1);
    }

    m_exposure.setSelection(m_exposure.caretPos(), 1);
    m_delay.setSelection(delLength, 1);

    // The labels depend on the field under the caret, so they are made after the caret is in
    // place.
    exposureLabel = m_exposure.fields().labelLine(m_exposure.FieldAtPos(m_exposure.caretPos()), u':');
    delayLabel = m_delay.fields().labelLine(m_delay.FieldAtPos(m_delay.caretPos()), u':');
}

bool CTimingEntries::CheckLimits(std::int64_t& e, std::int64_t& d) {
    const bool changed = m_book.CheckLimits(e, d, m_frameRate != nullptr);
    // e and d are references and may have been changed by the book; without a change the entries
    // and the diagram are left alone.
    if (!changed) return false;
    const ctl::TimeBases& b = m_book.bases();
    BuildEntries();
    // BuildEntries converted the diagram's earlier values, which know nothing of the clamp, so the
    // checked ones replace them. The bases may differ: 2500 us beside a delay in milliseconds show
    // as 2 in the diagram.
    m_diagram.SetTime(ctl::ConvertTime(e, b.exposure, b.diagram), 0);
    m_diagram.SetDelay(ctl::ConvertTime(d, b.delay, b.diagram), 0);
    m_exposure.UpdateCurrentField(false, true);
    m_delay.UpdateCurrentField(false, true);
    m_exposure.SetValue(e);
    m_delay.SetValue(d);
    m_exposure.setText(m_exposure.GetText());
    m_delay.setText(m_delay.GetText());
    // The texts were just replaced, so the selection is set again at the caret.
    m_exposure.setSelection(m_exposure.caretPos(), 1);
    m_delay.setSelection(m_delay.caretPos(), 1);
    return true;
}

#endif

}  // namespace NYX_CTL_BUILD_NS
