// The button kit the program's custom buttons build on: an owner-drawn push
// button with a flat look (a border only while the mouse is over it or it is
// pressed), hover tracking, a colour table and a silent set-check. Painting
// runs through two hooks, background then border, which a derived button may
// replace and fall back from.
#pragma once

#include "nyx_types.h"

#include <QColor>
#include <QPushButton>

#include <array>

namespace nyx::controls {

class KitButton : public QPushButton {
public:
    enum ColorIndex : int {
        BackIn = 0,    // background, mouse over the button
        ForeIn,        // text, mouse over the button
        BackOut,       // background, mouse outside
        ForeOut,       // text, mouse outside
        BackFocus,     // background, focused
        ForeFocus,     // text, focused
        ColorCount,
    };

    explicit KitButton(QWidget* parent = nullptr);

    // Flat look on (the default) or off: off draws the ordinary raised frame.
    void setFlatLook(bool flat, bool repaint = true);
    bool flatLook() const { return flat_; }

    void setColor(ColorIndex index, const QColor& c, bool repaint = true);
    QColor color(ColorIndex index) const { return colors_[index]; }
    // Back to the palette's button colours.
    void setDefaultColors(bool repaint = true);

    // Check state of a push-like check box (0 or 1), set without a click.
    void setCheck(int state, bool repaint = true);
    int check() const { return isChecked() ? 1 : 0; }

    bool mouseOver() const { return over_; }

protected:
    // Hooks of the paint, in this order; 0 when drawn. The kit's own drawing
    // is what these base versions do.
    virtual DWORD onDrawBackground(QPainter& p, const QRect& r);
    virtual DWORD onDrawBorder(QPainter& p, const QRect& r);
    // Pressed as the face shows it (down, or a checked push-like check box).
    bool facePressed() const { return isDown() || (isCheckable() && isChecked()); }

    void paintEvent(QPaintEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    bool flat_ = true;
    bool over_ = false;
    std::array<QColor, ColorCount> colors_;
};

}  // namespace nyx::controls
