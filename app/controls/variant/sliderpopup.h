// The popup slider (one build's copy; see variant.h).
//
// A borderless window that an owner opens at a screen point while the left
// button is down. It takes the mouse and the keyboard at once: every mouse
// move (wherever the pointer is) moves the thumb and sends the move message
// (value 0 ... 10000, 0) to the owner; the arrow keys step the value by 1 and
// send it too; the release, Enter, Escape, Space or the application losing
// the activation send the close message (value, 0). The owner deletes the
// popup in its close handler: the popup touches nothing of itself after
// sending it. A popup still open when its owner goes is deleted with it.

namespace NYX_CTL_NS {

constexpr std::uint32_t WM_SLIDER_MOVED = 0x8002;   // WM_APP+2
constexpr std::uint32_t WM_SLIDER_CLOSED = 0x8003;  // WM_APP+3

class CSliderPopup : public nyx::qt::ToolWindow {
public:
#if NYX_CTL_VQ4DLG
    CSliderPopup(QPoint point, int value, UINT moveMsg, UINT closeMsg, QWidget* owner, bool vertical);
#else
    // length -1: 500 pixels. scaleMax: the owner's largest value (marker,
    // marks and scale are in the owner's units); marker <= 0: none;
    // the marks are drawn when 0 < markFrom < markTo < scaleMax - 1.
    CSliderPopup(QPoint point, int value, UINT moveMsg, UINT closeMsg, QWidget* owner, bool vertical, int length,
                 int scaleMax, int marker, int markFrom, int markTo);
#endif
    ~CSliderPopup() override;

    // Places, shows and takes the mouse and keyboard.
    bool Create(QPoint point, int value, UINT moveMsg, UINT closeMsg, QWidget* owner, bool vertical);
    // Values outside 0 ... 10000 are ignored.
    void SetPos(int value, bool notify);
    // WM_ACTIVATEAPP: losing the activation closes the popup.
    void OnActivateApp(bool active);

    int GetPos() const { return m_value; }
    int thumbPixel() const { return m_thumb; }
    int trackLength() const { return m_length; }
    bool vertical() const { return m_vertical; }
    // The picture of the last paint (what the window shows).
    const QImage& picture() const { return m_picture; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    void init(QWidget* owner, int length, int scaleMax, int marker, int markFrom, int markTo);
    void Notify();
    // Sends `msg` to the owner; the owner may delete the popup inside.
    void Close(UINT msg);
    void Draw(int thumb);
    void drawScale(QPainter& p);
    void capture();

    QWidget* m_owner = nullptr;
    int m_value = 0;
    int m_marker = 0;
    int m_markFrom = 0;
    int m_markTo = -1;
    int m_scaleMax = 1;
    int m_thumb = 0;
    UINT m_moveMsg = WM_SLIDER_MOVED;
    UINT m_closeMsg = WM_SLIDER_CLOSED;
    bool m_vertical = false;
    int m_length = 500;
    QFont m_font;
    QImage m_picture;
    bool m_closing = false;
};

}  // namespace NYX_CTL_NS
