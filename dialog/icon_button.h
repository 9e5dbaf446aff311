#pragma once
// Buttons with an icon of the module drawn over the face (greyed when
// disabled, shifted by a pixel while pressed or held).
#include "controls/vq4dlg_controls.h"

#include <QImage>
#include <QPainter>
#include <QPaintEvent>

namespace nyx::dlg {

template <class Base>
class IconButton : public Base {
public:
    void setIconImage(const QImage& icon) {
        icon_ = icon;
        this->update();
    }
    const QImage& iconImage() const { return icon_; }

protected:
    void paintEvent(QPaintEvent* e) override {
        Base::paintEvent(e);
        if (icon_.isNull()) return;
        QPainter p(this);
        if (!this->isEnabled()) p.setOpacity(0.35);
        const QSize s = icon_.size().boundedTo(this->size() - QSize(2, 2));
        QRect r(QPoint(0, 0), s);
        r.moveCenter(this->rect().center());
        if (this->held() || this->isDown()) r.translate(1, 1);
        p.drawImage(r, icon_);
    }

private:
    QImage icon_;
};

// The popup slider button: a press opens the owner's slider.
using SliderButton = IconButton<vq4dlg_controls::CM2Button>;
// The auto-repeat step button.
using StepButton = IconButton<vq4dlg_controls::CMButton>;

// Registers "CM2ButtonIcon", the slider button with icon 970, for the templates.
void registerSliderButtonClass();

}  // namespace nyx::dlg
