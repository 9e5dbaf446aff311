// The time entry (one build's copy; see variant.h).
//
// A single-line edit that shows a quantity as up to six unit fields, most
// significant first, joined by one separator. The user moves a one-character
// selection over the digits and overtypes them. Up and Down send the owner's
// delta message with an up-down record {edit handle, deltaId, -722, 0, delta}
// as the message's payload (the delta grows the longer the key is held; Up is
// negative); the owner steps the field with StepField. Whenever the selection
// enters another field, WM_TIMEEDIT_CHANGED (notifyId) is sent to the parent
// with the marked-up label line as its payload (labelLineOf reads it).
// Backspace and Delete do nothing. A double click selects the whole time. A
// wider selection (that, Ctrl+A, Shift with a key, a drag) stays until typing
// overtypes from its first character; pasted or dropped text is typed
// character by character as the keys would type it. The owner writes the
// text (GetText) and calls SetLength with its length plus one.

namespace NYX_CTL_NS {

constexpr std::uint32_t WM_TIMEEDIT_CHANGED = Variant::vq4Dlg ? 0x800E : 0x8006;  // WM_APP+14 / WM_APP+6

class CTimeEdit : public nyx::qt::Edit {
public:
    CTimeEdit(QWidget* parent, nyx::qt::NotifySink* sink = nullptr, int id = 0);

    void SetField(int index, const nyx::controls::TimeFieldSpec& spec) { m_fields.setField(index, spec); }
    void SetLength(int n) { m_limit = n - 1; }
    void SetMaxValue(std::int64_t maximum) { m_fields.setMaxValue(maximum); }
    void SetValue(std::int64_t total) { m_fields.setValue(total); }
    std::int64_t GetValue() { return m_fields.value(); }
    std::uint32_t ParseText(const QString& text) { return m_fields.parseText(text, sep()); }
    QString GetText() const { return m_fields.text(sep()); }
    std::int64_t StepField(int index, std::int64_t delta) { return m_fields.stepField(index, delta); }
    std::int64_t SetFieldValue(int index, std::int64_t v) { return m_fields.setFieldValue(index, v); }
    std::int32_t GetFieldValue(int index) const { return m_fields.fieldValue(index); }
    void GetCurrentField(int* index, double* minimum, double* range);
    void SetCaretPos(int pos);
    int FieldAtPos(int pos) const { return m_fields.fieldAtPos(pos); }
    void UpdateCurrentField(bool backwards, bool force);

    // Up and Down step the entry by its own rule (when it sends them at all).
    bool ownsArrowKeys() const override { return deltaId != 0; }

    int caretPos() const { return m_caret; }
    int textLimit() const { return m_limit; }
    const nyx::controls::TimeFields& fields() const { return m_fields; }
    // The label line carried by a WM_TIMEEDIT_CHANGED message.
    static QString labelLineOf(const nyx::os::WndMessage& m);

    std::uint32_t deltaMessage = 0x8000;  // WM_APP
    std::uint32_t notifyId = 0;
    std::uint32_t deltaId = 0;
#if NYX_CTL_VQ4DLG
    QChar separator = u':';
#endif

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;

private:
    QChar sep() const;
    void selectAtCaret();
    // A selection wider than one character stays, with the caret at its start: true then.
    bool keepWideSelection();
    // Text from the clipboard or a drop, typed as the keys would type it from
    // the selection's start (or the caret): digits overtype, the separator
    // moves on to the next field, everything else is dropped.
    void typeText(const QString& text);

    nyx::controls::TimeFields m_fields{!Variant::vq4Dlg};
    int m_caret = 0;
    int m_limit = 0;
    int m_repeat = 0;
    int m_lastReported = -1;
};

}  // namespace NYX_CTL_NS
