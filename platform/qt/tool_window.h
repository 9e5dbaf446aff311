// The frameless top-level window that tool windows, the popup slider and the
// splash build on: owned by the frame (stays above it, no task-bar entry),
// placed at screen points, with a caption strip the owner draws (its caption
// buttons included) and that moves the window: by the window manager when
// it can, else by following the mouse itself.
//
// Context help: enableContextHelp lets F1 (or the What's-This mode) on a
// control show the help text of the control's id at the mouse position.
#pragma once

#include "qt/export.h"

#include <QWidget>

#include <cstdint>
#include <functional>

namespace nyx::qt {

class NYXQT_API ToolWindow : public QWidget {
public:
    // owner: the frame (may be null); captionHeight 0: no caption strip.
    explicit ToolWindow(QWidget* owner, int captionHeight = 16, Qt::WindowFlags extra = {});

    // Top-left corner at a global point.
    void placeAt(QPoint globalTopLeft);
    QRect captionRect() const;

    // Draws the caption (background, title, buttons); `active` while the window has the focus.
    using CaptionPainter = std::function<void(QPainter&, const QRect& caption, bool active)>;
    void setCaptionPainter(CaptionPainter p) { captionPainter_ = std::move(p); update(captionRect()); }
    // A press on the caption asks this first: true when it hit a caption button
    // (the hook handles it; no move starts).
    void setCaptionPress(std::function<bool(QPoint local)> hook) { captionPress_ = std::move(hook); }

    // The caption strip's height (0: none); the strip is repainted.
    void setCaptionHeight(int h) { captionHeight_ = h; update(); }
    int captionHeight() const { return captionHeight_; }
    // The window's style words (WS_*, WS_EX_*) for code that lays out and
    // draws the caption as the system would. A window with a caption strip
    // starts with WS_CAPTION | WS_SYSMENU, one without with none.
    void setStyleWords(std::uint32_t style, std::uint32_t exStyle) {
        style_ = style;
        exStyle_ = exStyle;
    }
    std::uint32_t styleWord() const { return style_; }
    std::uint32_t exStyleWord() const { return exStyle_; }

    // True while the window follows the mouse itself (the window manager could not move it).
    bool movingByHand() const { return moving_; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    int captionHeight_;
    CaptionPainter captionPainter_;
    std::function<bool(QPoint)> captionPress_;
    bool moving_ = false;
    QPoint grabOffset_;
    std::uint32_t style_ = 0, exStyle_ = 0;
};

// F1 on a control of `window` (or a What's-This click) shows the help text of
// its control id at the mouse position (help.h). Returns false for null.
NYXQT_API bool enableContextHelp(QWidget* window);

}  // namespace nyx::qt
