#include "qt/group_box.h"

#include <QPainter>
#include <QStyle>

namespace nyx::qt {

namespace {
constexpr int kTitleIndent = 6;  // one horizontal base unit, where the title starts
constexpr int kTitlePad = 2;     // gap between the line and the text on each side
}  // namespace

GroupBox::GroupBox(const QString& title, QWidget* parent) : QGroupBox(title, parent) {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);  // a click goes to the control inside
}

int GroupBox::frameTop() const { return fontMetrics().height() / 2; }

QRect GroupBox::titleRect() const {
    if (title().isEmpty()) return {};
    const QFontMetrics fm = fontMetrics();
    const int w = fm.horizontalAdvance(title()) + 2 * kTitlePad;
    return QRect(kTitleIndent, 0, w, fm.height());
}

void GroupBox::paintEvent(QPaintEvent*) {
    // an etched frame drawn here: the styles' own group frame starts below
    // the title, whatever rectangle it is given
    QPainter p(this);
    const int top = frameTop();
    const QRect r(0, top, width() - 2, height() - top - 2);
    if (r.width() > 0 && r.height() >= 0) {
        p.setPen(palette().color(QPalette::Window).darker(140));
        p.drawRect(r);
        p.setPen(palette().color(QPalette::Light));
        p.drawRect(r.translated(1, 1));
    }
    const QRect t = titleRect();
    if (t.isEmpty()) return;
    p.fillRect(t, palette().brush(backgroundRole()));
    style()->drawItemText(&p, t.adjusted(kTitlePad, 0, -kTitlePad, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic,
                          palette(), isEnabled(), title(), QPalette::WindowText);
}

}  // namespace nyx::qt
