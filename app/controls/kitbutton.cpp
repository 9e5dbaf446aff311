/*
 * Paints a push button itself, with separate colours for hovered, focused and idle states. Enter
 * and leave events track the pointer and request a repaint; paintEvent then draws background,
 * border and text in that order, each over the one before.
 */
#include "controls/kitbutton.h"

#include <QEnterEvent>
#include <QPainter>
#include <qdrawutil.h>

namespace nyx::controls {

KitButton::KitButton(QWidget* parent) : QPushButton(parent) {
    setAttribute(Qt::WA_Hover);
    // No repaint is needed yet; this only fills the colour table before the first paint.
    setDefaultColors(false);
}

void KitButton::setFlatLook(bool flat, bool repaint) {
    flat_ = flat;
    if (repaint) update();
}

void KitButton::setColor(ColorIndex index, const QColor& c, bool repaint) {
    if (index < 0 || index >= ColorCount) return;
    colors_[index] = c;
    if (repaint) update();
}

// Copies the palette's present colours, replacing those set with setColor. A later palette change
// shows only after another call.
void KitButton::setDefaultColors(bool repaint) {
    const QPalette& pal = palette();
    for (ColorIndex i : {BackIn, BackOut, BackFocus}) colors_[i] = pal.color(QPalette::Button);
    for (ColorIndex i : {ForeIn, ForeOut, ForeFocus}) colors_[i] = pal.color(QPalette::ButtonText);
    if (repaint) update();
}

void KitButton::setCheck(int state, bool repaint) {
    if (!isCheckable()) return;
    // Blocks the button's signals, so setting the state from code does not run the slots a user's
    // click would.
    const QSignalBlocker quiet(this);
    setChecked(state != 0);
    if (repaint) update();
}

DWORD KitButton::onDrawBackground(QPainter& p, const QRect& r) {
    // Hover wins over focus; the text colour in paintEvent follows the same order.
    const ColorIndex bk = over_ ? BackIn : (hasFocus() ? BackFocus : BackOut);
    p.fillRect(r, colors_[bk]);
    return 0;
}

DWORD KitButton::onDrawBorder(QPainter& p, const QRect& r) {
    const QPalette& pal = palette();
    // Pressed comes first, so a flat button also looks sunken when held. A flat button that is not
    // pressed gets a border only under the pointer and while enabled.
    if (facePressed()) {
        qDrawShadeRect(&p, r, pal, true, 1);
    } else if (!flat_) {
        qDrawWinButton(&p, r, pal, false, nullptr);
    } else if (over_ && isEnabled()) {
        qDrawShadeRect(&p, r, pal, false, 1);
    }
    return 0;
}

void KitButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = rect();
    onDrawBackground(p, r);
    onDrawBorder(p, r);
    QColor fg;
    if (!isEnabled()) fg = palette().color(QPalette::Disabled, QPalette::ButtonText);
    else fg = colors_[over_ ? ForeIn : (hasFocus() ? ForeFocus : ForeOut)];
    p.setPen(fg);
    p.setFont(font());
    QRect tr = r.adjusted(2, 2, -2, -2);
    // Moves the text one pixel right and down with the sunken face.
    if (facePressed()) tr.translate(1, 1);
    p.drawText(tr, Qt::AlignCenter | Qt::TextShowMnemonic, text());
}

void KitButton::enterEvent(QEnterEvent* e) {
    over_ = true;
    update();
    QPushButton::enterEvent(e);
}

void KitButton::leaveEvent(QEvent* e) {
    over_ = false;
    update();
    QPushButton::leaveEvent(e);
}

}  // namespace nyx::controls
