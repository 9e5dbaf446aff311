#include "qt/group_box.h"

#include <QPainter>
#include <QStyleOption>

namespace nyx::qt {

namespace {
constexpr int kTitleIndent = 6;  // one horizontal base unit, where the title starts
constexpr int kTitlePad = 2;     // gap between the line and the text on each side
}  // namespace

GroupBox::GroupBox(const QString& title, QWidget* parent) : QGroupBox(title, parent) {
    setFocusPolicy(Qt::NoFocus);
}

int GroupBox::frameTop() const { return fontMetrics().height() / 2; }

QRect GroupBox::titleRect() const {
    if (title().isEmpty()) return {};
    const QFontMetrics fm = fontMetrics();
    const int w = fm.horizontalAdvance(title()) + 2 * kTitlePad;
    return QRect(kTitleIndent, 0, w, fm.height());
}

void GroupBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QStyleOptionFrame frame;
    frame.initFrom(this);
    frame.rect = QRect(0, frameTop(), width(), height() - frameTop());
    frame.lineWidth = 1;
    frame.midLineWidth = 0;
    frame.frameShape = QFrame::StyledPanel;
    style()->drawPrimitive(QStyle::PE_FrameGroupBox, &frame, &p, this);
    const QRect t = titleRect();
    if (t.isEmpty()) return;
    p.fillRect(t, palette().brush(backgroundRole()));
    style()->drawItemText(&p, t.adjusted(kTitlePad, 0, -kTitlePad, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic,
                          palette(), isEnabled(), title(), QPalette::WindowText);
}

}  // namespace nyx::qt
