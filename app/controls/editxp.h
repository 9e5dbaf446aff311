// The numeric field of the program's tool bars: a flat, hover-highlighted
// edit whose number (1 ... maximum) is picked with a popup slider opened
// under the pointer, or stepped with the wheel while the field has the focus
// on a docked tool bar. The field never applies a number itself: every value
// is posted to the application main window as WM_EDITXP_VALUE (wParam 0 for
// an intermediate value, 1 for the final one at the popup's close), whose
// handler applies it and writes the field's text. A field that is not
// read-only and has a maximum also takes a typed number: Return sends it as
// the final value (limited to 1 ... maximum) and goes no further; once
// that value is on its way, the field hands the keyboard back (onNumberTaken:
// the window the user was working in before takes the keys again).
#pragma once

#include "controls/velmora_controls.h"
#include "qt/controls.h"

#include <QPointer>

#include <functional>

namespace velmora_controls {

constexpr std::uint32_t WM_EDITXP_VALUE = 0x808E;  // WM_APP+142

class CEditXP : public nyx::qt::Edit {
public:
    // Maxima below this open no popup: a press is an ordinary edit click.
    static constexpr int kPopupMinimum = 50;

    CEditXP(QWidget* parent, nyx::qt::NotifySink* sink, int id);
    ~CEditXP() override;

    void SetMaxValue(int n) { m_max = n; }
    // Drawn in the popup as a red line; 0 or less: none.
    void SetPopupMarker(int v) { m_marker = v; }
    // Drawn in the popup as two green lines when 0 < from < to < maximum - 1.
    void SetPopupMarks(int from, int to) {
        m_markFrom = from;
        m_markTo = to;
    }

    int maxValue() const { return m_max; }
    // The popup while it is open, else null.
    CSliderPopup* popup() const { return m_popup.data(); }
    // Focused (itself or a child) on a docked tool bar: the wheel steps the number.
    bool isHot() const;
    bool onDockedToolBar() const;
    bool hovered() const { return m_hover; }
    // The colour the frame is drawn in now.
    QColor frameColor() const;

    // The text read as a decimal number; 0 when it is not one.
    int currentValue() const;

    // Runs after Return has posted a typed number; null: the field keeps the keys.
    std::function<void()> onNumberTaken;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool event(QEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    LRESULT onSliderMoved(WPARAM position);
    LRESULT onSliderClosed();
    void report(bool final, int value);
    bool takesTypedNumber() const { return !isReadOnly() && m_max >= 1; }
    static bool isEnter(const QKeyEvent* e);

    int m_max = 0;
    int m_marker = -1;
    int m_markFrom = -1;
    int m_markTo = -1;
    int m_last = 0;
    bool m_hover = false;
    QPointer<CSliderPopup> m_popup;
};

}  // namespace velmora_controls
