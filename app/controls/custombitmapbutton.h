// Bitmap buttons in the caption of a frameless tool window (nyx::qt::ToolWindow).
//
// One class in two roles. A button set is installed on one owner window; from
// then on it lays out and draws the owner's caption (background, icon, text,
// the system buttons close, maximise, minimise and help, and the extra
// buttons) through the window's caption painter, and answers the mouse on
// the caption through an event filter, the way a replaced window procedure
// answers the non-client messages. A button record is one button of a set,
// carried by a hidden child window of the owner that holds its control id
// and enabled state.
//
// Clicks on an extra button reach the owner's notification sink as WM_NOTIFY
// NM_CLICK / NM_DBLCLK / NM_RCLICK / NM_RDBLCLK with the button's id; a left
// click on a system button posts WM_SYSCOMMAND to the owner, which the set
// answers as the system would (close, maximise, minimise, restore, help mode).
// A press elsewhere on the caption is left to the window, which moves itself.
#pragma once

#include "controls/captionlayout.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include <array>
#include <memory>
#include <vector>

class QPainter;
class QWidget;

namespace nyx::qt {
class ToolWindow;
}

namespace caption {
// WM_SYSCOMMAND and the commands the caption buttons post.
enum : std::uint32_t { WM_SYSCOMMAND = 0x0112 };
enum : WPARAM {
    SC_MINIMIZE = 0xF020, SC_MAXIMIZE = 0xF030, SC_CLOSE = 0xF060, SC_RESTORE = 0xF120, SC_CONTEXTHELP = 0xF180,
};
// Caption metrics of the pinned style, in place of the system's.
Metrics styleMetrics(const QWidget* w);
}  // namespace caption

class CCustomBitmapButton : public QObject {
public:
    // Results: 0 success, or one of these.
    enum : int {
        kNoMemory = -1,        // a button record could not be allocated
        kBadArgument = -2,     // no owner, owner already has a set, look out of range
        kNoSet = -3,           // a caption button without owner, or its owner has no set
        kNoCaption = -4,       // the owner has no caption
        kWrongObject = -5,     // installing a record, or a record operation on a set
        kNoWindow = -6,        // the button window could not be made
        kNoTooltip = -7,       // the tooltip could not be made
        kNoMonoCopy = -8,      // the monochrome copy of a glyph failed
        kNoSubclass = -9,      // hooking or unhooking the owner failed
        kAlreadyInstalled = -10,
        kNotInstalled = -11,
    };
    // Record style bits.
    enum : DWORD { kCaptionButton = 0x1, kOwnWidth = 0x2 };

    CCustomBitmapButton();
    ~CCustomBitmapButton() override;
    CCustomBitmapButton(const CCustomBitmapButton&) = delete;
    CCustomBitmapButton& operator=(const CCustomBitmapButton&) = delete;

    // ---- the set ----
    int Install(QWidget* owner, int iconId);
    int Uninstall();
    int AddButton(const QRect& rect, int id, int look, bool ownWidth);
    CCustomBitmapButton* GetButton(int id) const;
    int InvalidateButtons();
    bool installed() const { return installed_; }
    // The set of an owner, or null.
    static CCustomBitmapButton* setOf(const QWidget* owner);

    // Lays out the owner's caption now: the minimum width, -1 when it cannot.
    int LayoutCaption();
    const caption::Layout& layout() const { return layout_; }
    // The button (0..3 system, 4.. extra) at a point in window coordinates, -1 for none.
    int hitTest(QPoint windowPoint) const;
    // The owner's minimum tracking width from the last layout (0 before).
    int minTrackWidth() const { return minTrackWidth_; }
    CCustomBitmapButton* button(int index) const;
    int buttonCount() const { return static_cast<int>(buttons_.size()); }
    int hotIndex() const { return hot_; }
    int pressedIndex() const { return pressed_; }
    int pressKind() const { return pressKind_; }

    // ---- the standalone control ----
    // A visible child control of `parent` (no caption bit): it draws itself,
    // tracks the mouse and notifies the parent's notification sink. The
    // control owns its object; controlOf finds it.
    static QWidget* CreateControl(QWidget* parent, const QRect& rect, int id, int look);
    static CCustomBitmapButton* controlOf(QWidget* control);

    // ---- a button record ----
    int SetTooltipText(const QString& text);
    int SetGlyphBitmap(const QImage* mono);  // null removes the glyph
    int SetGlyphImage(const QImage& strip);
    int SetButtonStyle(int look);
    int EnableButton(bool enable);

    int id() const;
    int state() const { return state_; }
    int look() const { return look_; }
    QRect rect() const { return rect_; }
    bool ownWidth() const { return (recordStyle_ & kOwnWidth) != 0; }
    QString tooltipText() const { return tooltip_; }
    const QImage& glyphBitmap() const { return mono_; }
    const QImage& glyphImage() const { return glyphImage_; }
    QRgb glyphColor(int index) const { return glyphColors_[static_cast<std::size_t>(index & 7)]; }
    QWidget* window() const { return wnd_; }

    // One button at its place (its rectangle in the painter's coordinates).
    void DrawButton(QPainter& p);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // record
    friend class BitmapButtonControl;
    void OnThemeChanged();
    bool standalone() const { return wnd_ && !(recordStyle_ & kCaptionButton); }
    bool controlEvent(QEvent* e);
    void redraw();
    // set
    void paintCaption(QPainter& p);
    void drawSystemButton(QPainter& p, int index);
    DWORD ownerStyle() const;
    void mouseMoveNc(QPoint pt);
    bool pressNc(QPoint pt, int kind);
    void mouseMoveCaptured(QPoint pt);
    bool release(QPoint pt, QPoint global, bool right);
    void mouseLeave();
    void act(int index, int kind, QPoint global);
    void notifyOwner(CCustomBitmapButton* b, int code);
    void setActive(bool active);
    std::vector<caption::Slot> slotList() const;

    // set fields
    QPointer<nyx::qt::ToolWindow> owner_;
    bool installed_ = false;
    std::vector<std::unique_ptr<CCustomBitmapButton>> buttons_;
    int iconId_ = 0;
    int active_ = 1;
    int hot_ = -1;
    int pressed_ = -1;
    int pressKind_ = 0;
    caption::Layout layout_;
    int minTrackWidth_ = 0;
    bool ownerTracking_ = false;
    QMetaObject::Connection ownerGone_;
    bool tooltipsMade_ = false;

    // record fields
    CCustomBitmapButton* set_ = nullptr;  // the set a record belongs to
    QPointer<QWidget> wnd_;               // the hidden child window carrying id and enabled state
    DWORD recordStyle_ = 0;
    QRect rect_;
    int look_ = 0;
    int state_ = caption::kNormal;
    std::array<QRgb, 8> glyphColors_{};
    QImage mono_;
    QImage glyphImage_;
    QString tooltip_;
};
