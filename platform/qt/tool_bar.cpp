/*
 * Builds tool bars as a list of slots and fills the button slots with icons cut from a bitmap
 * strip. A load makes the slots from the ids and then hands over to setStrips, which can be called
 * again later to swap the images alone. The slot list is the shared state: lookups, icon numbering
 * and state updates walk it, so it must follow each change to the bar's actions. The second half
 * keeps docked bars in rows that fit their window: a watcher turns resize, show and hide events
 * into one deferred pass that inserts breaks.
 */
#include "qt/tool_bar.h"

#include "qt/command.h"
#include "qt/resources.h"

#include <QAction>
#include <QEvent>
#include <QIcon>
#include <QLayout>
#include <QMainWindow>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidgetAction>

#include <algorithm>

namespace nyx::qt {

ToolBar::ToolBar(const QString& objectName, QWidget* parent) : QToolBar(parent) {
    setObjectName(objectName);  // saved and restored tool-bar layouts find it by name
    setMovable(true);
    setFloatable(true);
}

// Null images and strips with their own alpha come back unchanged. In the others only an exact
// match turns clear: 192,192,192 becomes 0, while 192,192,191 stays opaque.
QImage ToolBar::withTransparency(const QImage& strip) {
    if (strip.isNull() || strip.hasAlphaChannel()) return strip;
    // ARGB32 gives one 32-bit word per pixel, which is what lets the loop read a scan line as
    // QRgb. The masks leave alpha out of the comparison.
    QImage out = strip.convertToFormat(QImage::Format_ARGB32);
    const QRgb face = qRgb(192, 192, 192);
    for (int y = 0; y < out.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            if ((row[x] & 0xFFFFFF) == (face & 0xFFFFFF)) row[x] = 0;
    }
    return out;
}

bool ToolBar::loadStrip(const QImage& strip, const QImage& disabledStrip, QSize button, const std::vector<int>& ids,
                        CommandRouter* router) {
    // Checked before anything is cleared, so an empty size leaves the bar as it was. Past this
    // point the old slots are gone, even if setStrips then returns false.
    if (button.isEmpty()) return false;
    clear();
    slots_.clear();
    buttonSize_ = button;
    setIconSize(button);
    for (int id : ids) {
        if (id == ID_SEPARATOR) {
            slots_.push_back(addSeparator());
            continue;
        }
        QAction* a = router ? router->makeAction(id, QString(), this) : new QAction(this);
        a->setProperty("nyxCmdId", id);
        addAction(a);
        slots_.push_back(a);
    }
    if (router) router->addToolBar(this);
    return setStrips(strip, disabledStrip);
}

bool ToolBar::loadStrip(const std::string& module, int bitmapId, int disabledId, QSize button, const std::vector<int>& ids,
                        CommandRouter* router) {
    const QImage strip = resourceBitmap(module, bitmapId);
    // A missing bitmap ends here, before the existing buttons are cleared. A missing disabled
    // bitmap is no error: setStrips treats a null image as none.
    if (strip.isNull()) return false;
    return loadStrip(strip, disabledId ? resourceBitmap(module, disabledId) : QImage(), button, ids, router);
}

bool ToolBar::setStrips(const QImage& strip, const QImage& disabledStrip) {
    // Only real buttons use up an image. Ids 5, 0, 7 with 16x15 buttons need a strip at least 32
    // wide and 15 high, and id 7 takes the cell at x = 16. The size check comes before the first
    // setIcon, so a strip that is too small leaves the current icons alone.
    int buttons = 0;
    for (QAction* a : slots_)
        if (!a->isSeparator() && !qobject_cast<QWidgetAction*>(a)) ++buttons;
    if (buttonSize_.isEmpty() || strip.width() < buttons * buttonSize_.width() || strip.height() < buttonSize_.height())
        return false;
    const QImage normal = withTransparency(strip);
    const QImage disabled = withTransparency(disabledStrip);
    // Without a wide enough disabled strip no disabled pixmap is set, and Qt derives the grey look
    // from the normal one.
    const bool haveDisabled = !disabled.isNull() && disabled.width() >= buttons * buttonSize_.width();
    int image = 0;
    for (QAction* a : slots_) {
        if (a->isSeparator() || qobject_cast<QWidgetAction*>(a)) continue;
        const QRect cell(image * buttonSize_.width(), 0, buttonSize_.width(), buttonSize_.height());
        QIcon icon;
        icon.addPixmap(QPixmap::fromImage(normal.copy(cell)), QIcon::Normal);
        if (haveDisabled) icon.addPixmap(QPixmap::fromImage(disabled.copy(cell)), QIcon::Disabled);
        a->setIcon(icon);
        ++image;
    }
    return true;
}

// The first slot with the id wins; 0 finds nothing, since it marks separators.
QAction* ToolBar::button(int id) const {
    for (QAction* a : slots_)
        if (CommandRouter::commandId(a) == id && id != ID_SEPARATOR) return a;
    return nullptr;
}

int ToolBar::slotId(int index) const {
    if (index < 0 || index >= slotCount()) return -1;
    return CommandRouter::commandId(slots_[static_cast<std::size_t>(index)]);
}

QRect ToolBar::buttonRect(int id) const {
    QAction* a = button(id);
    QWidget* w = a ? widgetForAction(a) : nullptr;
    return w ? w->geometry() : QRect();
}

// The index counts all slots, separators included. Only a separator can be replaced, so a second
// call for the same slot returns false.
bool ToolBar::setSlotWidget(int index, QWidget* w, int widthPx) {
    if (index < 0 || index >= slotCount() || !w) return false;
    QAction* old = slots_[static_cast<std::size_t>(index)];
    if (!old->isSeparator()) return false;
    w->setFixedWidth(widthPx);
    // A tool bar's control takes the keys when it is clicked, never by Tab or
    // by its window's activation: the keys stay with the window the user works in.
    const auto clickOnly = [](QWidget* c) {
        // The test is on the Tab bit, which StrongFocus and WheelFocus contain too; NoFocus and
        // ClickFocus stay as they are.
        if (c->focusPolicy() & Qt::TabFocus) c->setFocusPolicy(Qt::ClickFocus);
    };
    clickOnly(w);
    // Composite controls hold inner widgets with a focus policy of their own, such as the line
    // edit of an editable combo box.
    for (QWidget* c : w->findChildren<QWidget*>()) clickOnly(c);
    // The new action goes in before the old one is removed, because the old one marks the
    // position. The slot entry is then replaced, or later walks over the list would meet a deleted
    // action.
    QAction* a = insertWidget(old, w);
    removeAction(old);
    delete old;
    slots_[static_cast<std::size_t>(index)] = a;
    return true;
}

void ToolBar::updateButtons(const CommandRouter& router) {
    for (QAction* a : slots_) {
        const int id = CommandRouter::commandId(a);
        if (id == ID_SEPARATOR || a->isSeparator()) continue;
        CommandRouter::apply(router.update(id), a);
    }
}

// ---- rows of docked bars ------------------------------------------------------------

void wrapToolBarRows(QMainWindow* window, Qt::ToolBarArea area) {
    if (!window) return;
    const bool horizontal = area == Qt::TopToolBarArea || area == Qt::BottomToolBarArea;
    // a break moves the rest of a row down; the rows are laid out again before the next look
    for (int round = 0; round < 16; ++round) {
        if (window->layout()) window->layout()->activate();
        // Only bars that take up room in this area count. Bars of a window that is not shown are
        // not visible, so nothing is wrapped then.
        std::vector<QToolBar*> bars;
        for (QToolBar* b : window->findChildren<QToolBar*>(QString(), Qt::FindDirectChildrenOnly))
            if (b->isVisible() && !b->isFloating() && window->toolBarArea(b) == area) bars.push_back(b);
        auto along = [horizontal](const QToolBar* b) { return horizontal ? b->x() : b->y(); };
        auto across = [horizontal](const QToolBar* b) { return horizontal ? b->y() : b->x(); };
        // Row by row, and inside a row in the order seen on screen; bars with the same cross
        // position form a row.
        std::sort(bars.begin(), bars.end(), [&](const QToolBar* a, const QToolBar* b) {
            return across(a) != across(b) ? across(a) < across(b) : along(a) < along(b);
        });
        const int room = horizontal ? window->width() : window->height();
        QToolBar* breakBefore = nullptr;
        int used = 0, row = -1;
        for (QToolBar* b : bars) {
            if (across(b) != row) {
                row = across(b);
                used = 0;
            }
            // The size hint is what the bar wants; its current width may already be squeezed.
            const QSize want = b->sizeHint();
            const int need = horizontal ? want.width() : want.height();
            // With 500 pixels and bars wanting 200, 200 and 150, the third would reach 550 and
            // gets the break. The first bar of a row never does, however wide it is, as a break
            // there would gain nothing.
            if (used > 0 && used + need > room) {
                breakBefore = b;
                break;
            }
            used += need;
        }
        // One break per round, as it moves the bars behind it; the round limit ends the loop if
        // breaks do not help.
        if (!breakBefore) return;
        window->insertToolBarBreak(breakBefore);
    }
}

namespace {

// Watches the window for resizes and new bars, and the bars for being shown or hidden. It only
// observes: the filter lets each event through.
class RowWatcher : public QObject {
public:
    explicit RowWatcher(QMainWindow* window) : QObject(window), window_(window) {
        window->installEventFilter(this);
        for (QToolBar* b : window->findChildren<QToolBar*>(QString(), Qt::FindDirectChildrenOnly)) b->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        const QEvent::Type t = e->type();
        if (watched == window_ && t == QEvent::ChildAdded) {
            if (auto* b = qobject_cast<QToolBar*>(static_cast<QChildEvent*>(e)->child())) b->installEventFilter(this);
        } else if ((watched == window_ && t == QEvent::Resize) ||
                   (watched != window_ && (t == QEvent::Show || t == QEvent::Hide))) {
            schedule();
        }
        return false;
    }

private:
    void schedule() {
        if (pending_) return;
        pending_ = true;
        // Runs from the event loop once the current event is done, so a burst of events costs one
        // pass. The flag is cleared first so that events raised by the wrapping can ask for
        // another pass.
        QTimer::singleShot(0, this, [this] {
            pending_ = false;
            wrapToolBarRows(window_, Qt::TopToolBarArea);
            wrapToolBarRows(window_, Qt::BottomToolBarArea);
        });
    }
    QMainWindow* window_;  // the watcher is the window's child: it goes first
    bool pending_ = false;
};

}  // namespace

// The property marks the window, so repeated calls do not add a second watcher. Nothing is wrapped
// at the call itself; the first pass follows the next watched event.
void keepToolBarRowsWrapped(QMainWindow* window) {
    if (!window || window->property("nyxRowsWrapped").toBool()) return;
    window->setProperty("nyxRowsWrapped", true);
    new RowWatcher(window);
}

}  // namespace nyx::qt
