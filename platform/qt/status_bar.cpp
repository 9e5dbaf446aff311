/*
 * Shows a row of panes, each a label with an optional widget over it, inside one box that fills
 * the status bar. The pane records hold id, style, width and text; the labels are refreshed from
 * them by showLabel() and placed by relayout(). setIndicators() builds the row and must come
 * first, as the calls that take an index reject one outside it. updatePanes() asks a command
 * router for the state of each pane that isn't a separator.
 */
#include "qt/status_bar.h"

#include "qt/command.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>

namespace nyx::qt {

StatusBar::StatusBar(QWidget* parent) : QStatusBar(parent) {
    setSizeGripEnabled(false);
    setProperty("nyxCtrlId", kStatusBarId);
    box_ = new QWidget(this);
    addWidget(box_, 1);
}

void StatusBar::setIndicators(const std::vector<int>& ids) {
    for (Pane& p : panes_) delete p.label;
    panes_.clear();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        auto* l = new QLabel(box_);
        l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        l->setTextFormat(Qt::PlainText);
        l->show();
        // The first pane stretches; the others have width 0 until setPaneInfo() gives them one.
        panes_.push_back({ids[i], i == 0 ? static_cast<unsigned>(SBPS_STRETCH) : 0u, 0, l, nullptr, {}});
    }
    if (!panes_.empty()) setPaneText(0, idleText_, false);
    relayout();
}

bool StatusBar::setPaneInfo(int index, int id, unsigned style, int widthPx) {
    if (index < 0 || index >= paneCount()) return false;
    Pane& p = panes_[static_cast<std::size_t>(index)];
    p.id = id;
    p.style = style;
    p.width = widthPx;
    // SBPS_NOBORDERS wins over SBPS_POPOUT when both are set.
    p.label->setFrameStyle((style & SBPS_NOBORDERS) ? QFrame::NoFrame
                                                    : QFrame::Panel | ((style & SBPS_POPOUT) ? QFrame::Raised : QFrame::Sunken));
    showLabel(p);
    relayout();
    return true;
}

int StatusBar::itemId(int index) const {
    return index >= 0 && index < paneCount() ? panes_[static_cast<std::size_t>(index)].id : -1;
}

int StatusBar::commandToIndex(int id) const {
    for (int i = 0; i < paneCount(); ++i)
        if (panes_[static_cast<std::size_t>(i)].id == id) return i;
    return -1;
}

void StatusBar::relayout() {
    // panes sit left to right at their widths; a stretching pane takes what is left
    const int gap = 2;
    int fixed = 0, stretch = 0;
    for (const Pane& p : panes_) {
        if (p.style & SBPS_STRETCH) ++stretch;
        else fixed += p.width;
    }
    const int total = box_->width();
    // With a box of 300 and panes of stretch, 60 and 40, fixed is 100 and the two gaps take 4, so
    // spare is 196. The panes then start at 0, 198 and 260, and the last ends at 300.
    const int spare = std::max(0, total - fixed - gap * std::max(0, paneCount() - 1));
    int x = 0;
    for (Pane& p : panes_) {
        // A stretching pane's own width is its minimum, and several share the spare width equally.
        // When the box is too narrow, panes run past its right edge.
        int w = (p.style & SBPS_STRETCH) ? std::max(p.width, stretch ? spare / stretch : 0) : p.width;
        p.label->setGeometry(x, 0, w, box_->height());
        if (p.child) p.child->setGeometry(p.label->geometry());
        x += w + gap;
    }
}

void StatusBar::resizeEvent(QResizeEvent* e) {
    QStatusBar::resizeEvent(e);
    // Makes the layout size box_ now, since relayout() reads its width and height.
    if (layout()) layout()->activate();
    relayout();
}

QRect StatusBar::paneRect(int index) const {
    if (index < 0 || index >= paneCount()) return {};
    if (layout()) layout()->activate();
    // Placement may be out of date before the bar is shown or resized, so it is redone here to
    // return current numbers.
    const_cast<StatusBar*>(this)->relayout();
    const QLabel* l = panes_[static_cast<std::size_t>(index)].label;
    return QRect(box_->mapTo(this, l->pos()), l->size());
}

QString StatusBar::paneText(int index) const {
    return index >= 0 && index < paneCount() ? panes_[static_cast<std::size_t>(index)].text : QString();
}

// A disabled pane shows blank but keeps its text, so paneText() still returns it and enabling the
// pane brings it back.
void StatusBar::showLabel(Pane& p) { p.label->setText((p.style & SBPS_DISABLED) ? QString() : p.text); }

bool StatusBar::setPaneText(int index, const QString& text, bool repaintNow) {
    if (index < 0 || index >= paneCount()) return false;
    Pane& p = panes_[static_cast<std::size_t>(index)];
    p.text = text;
    showLabel(p);
    // long loops do not pump: the text must be on screen now
    if (repaintNow && p.label->isVisible()) p.label->repaint();
    return true;
}

bool StatusBar::setPaneWidget(int index, QWidget* w) {
    if (index < 0 || index >= paneCount()) return false;
    Pane& p = panes_[static_cast<std::size_t>(index)];
    p.child = w;
    if (w) {
        // Reparenting makes box_ the owner and hides the widget, hence the show() below. From then
        // on relayout() keeps it over the label.
        w->setParent(box_);
        w->setGeometry(p.label->geometry());
        w->show();
    }
    return true;
}

void StatusBar::updatePanes(const CommandRouter& router) {
    for (Pane& p : panes_) {
        if (p.id == ID_SEPARATOR) continue;
        const CmdUI ui = router.update(p.id, false);
        // The router may leave enabled or text unset, and the pane then keeps what it had. The
        // label is refreshed after both, since it depends on both.
        if (ui.enabled) {
            if (*ui.enabled) p.style &= ~static_cast<unsigned>(SBPS_DISABLED);
            else p.style |= SBPS_DISABLED;
        }
        if (ui.text) p.text = *ui.text;
        showLabel(p);
    }
}

}  // namespace nyx::qt
