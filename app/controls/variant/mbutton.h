// Auto-repeat buttons (one build's copy; see variant.h).
//
// CMButton repeats its command while the left button holds it down: WM_COMMAND
// (id, 0) is posted to the parent on every tick of timer 1 (500 ms, nine
// times; 250 ms, nine times; then 100 ms), every release posts
// WM_CTRL_CHANGED (id, 0) to the parent, and the click itself reaches the
// parent as BN_CLICKED. The repeats also end when the button loses the mouse
// to a modal window, loses the focus or is hidden: a repeat handler that
// opens a dialog must not repeat behind it.
//
// CM2Button does not repeat: its press sends WM_CTRL_PRESSED (id, 0) to the
// parent at once (the parent opens a popup slider) and is not passed on.

namespace NYX_CTL_NS {

constexpr std::uint32_t WM_CTRL_CHANGED = 1124;    // WM_USER+100
constexpr std::uint32_t WM_CTRL_PRESSED = 0x8001;  // WM_APP+1

// Button styles the owners use.
enum : DWORD {
    BS_PUSHBUTTON = 0x0, BS_DEFPUSHBUTTON = 0x1, BS_CHECKBOX = 0x2, BS_AUTOCHECKBOX = 0x3, BS_TYPEMASK = 0xF,
    BS_PUSHLIKE = 0x1000, WS_DISABLED = 0x08000000, WS_VISIBLE = 0x10000000,
};

class CMButton : public nyx::controls::KitButton {
public:
    CMButton();
    ~CMButton() override;

#if NYX_CTL_VQ4DLG
    bool Create(const QString& caption, DWORD style, const QRect& rect, QWidget* parent, UINT id);
#else
    // background: 0x00BBGGRR, 0 for the kit's colour of the mouse-outside background
    virtual bool Create(const QString& caption, DWORD style, const QRect& rect, QWidget* parent, UINT id,
                        DWORD background);
#endif
    void SetThemeHelper(nyx::controls::ThemeHelper* helper);
    // Draws the themed face pressed while set (a popup opened from the button
    // is on screen); does not repaint by itself.
    void SetHeld(bool held) { m_held = held; }

    UINT controlId() const { return m_id; }
    bool held() const { return m_held; }
    nyx::controls::ThemeHelper* themeHelper() const { return m_theme; }
    bool repeating() const { return m_timerId != 0; }

protected:
    DWORD onDrawBackground(QPainter& p, const QRect& r) override;
    DWORD onDrawBorder(QPainter& p, const QRect& r) override;

    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

    // A press has begun: its release is reported; a repeating press also ends
    // early when a modal window takes the mouse.
    void beginPress(bool repeats);
    bool themed() const { return m_theme && m_theme->isAppThemed() == 1; }

private:
    bool createWindow(const QString& caption, DWORD style, const QRect& rect, QWidget* parent, UINT id);
    void onTimer(WPARAM id);
    void onPeriodStep();
    // Ends a press that did not end with a release over the window.
    void endPressEarly();
    void stopRepeats();
    void watchModals(bool on);

    std::uintptr_t m_timerId = 0;
    UINT m_id = 0;
    nyx::controls::RepeatRhythm m_rhythm;
    nyx::controls::ThemeHelper* m_theme = nullptr;
    bool m_held = false;
    DWORD m_background = 0;
    bool m_pressed = false;
    bool m_watching = false;
};

class CM2Button : public CMButton {
protected:
    void mousePressEvent(QMouseEvent* e) override;
};

}  // namespace NYX_CTL_NS
