#include "qt/mdi.h"

#include <QEvent>
#include <QMdiSubWindow>
#include <QPointer>
#include <QStyle>

#include <algorithm>
#include <memory>
#include <utility>

namespace nyx::qt {

namespace {

PlacementRect toRect(const QRect& r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }
QRect fromRect(const PlacementRect& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

bool isNormal(const QWidget* w) { return !(w->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)); }

// The tracked rectangle lives on the child itself, so it dies with it.
constexpr const char* kNormalRect = "nyxNormalRect";
bool tracked(const QMdiSubWindow* c) { return c && c->property(kNormalRect).isValid(); }
void record(QMdiSubWindow* c, const QRect& r) { c->setProperty(kNormalRect, r); }

// A child window that says when its deletion begins.
class ChildWindow : public QMdiSubWindow {
public:
    explicit ChildWindow(std::weak_ptr<const void*> dying) : dying_(std::move(dying)) {}
    ~ChildWindow() override {
        if (auto s = dying_.lock()) *s = this;
    }

private:
    std::weak_ptr<const void*> dying_;
};

}  // namespace

bool isValidPlacement(const WindowPlacement& wp) {
    const auto& r = wp.rcNormalPosition;
    // a rectangle of a screen of our time: no inverted or absurd sizes from a damaged value
    constexpr std::int32_t kLimit = 1 << 20;
    return wp.length == sizeof(WindowPlacement) && wp.showCmd <= SW_RESTORE && r.right >= r.left && r.bottom >= r.top &&
           std::abs(r.left) < kLimit && std::abs(r.top) < kLimit && r.right - r.left < kLimit && r.bottom - r.top < kLimit;
}

LONG savePlacement(os::HKEY key, const char* valueName, const WindowPlacement& wp) {
    return os::regSetValue(key, valueName, os::REG_BINARY, reinterpret_cast<const BYTE*>(&wp), sizeof(wp));
}

bool loadPlacement(os::HKEY key, const char* valueName, WindowPlacement* out) {
    WindowPlacement wp;
    DWORD type = 0, size = sizeof(wp);
    if (os::regQueryValue(key, valueName, &type, reinterpret_cast<BYTE*>(&wp), &size) != ERROR_SUCCESS) return false;
    if (type != os::REG_BINARY || size != sizeof(wp) || !isValidPlacement(wp)) return false;
    *out = wp;
    return true;
}

MdiArea::MdiArea(QWidget* parent) : QMdiArea(parent) {
    // A child activated while the active one is maximised takes its place
    // maximised (the other returns to its normal rectangle), as in any MDI frame. Qt's own way of doing it maximises the child from
    // inside its activation, which re-enters itself without end when the
    // showing of the child activates it again (a stack overflow); here it
    // happens once the activation has settled.
    setOption(QMdiArea::DontMaximizeSubWindowOnActivation);
    connect(this, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* w) {
        // null means "the frame lost activation", not "no child": keep the child
        if (!w || w == active_) return;
        QPointer<QMdiSubWindow> previous = qobject_cast<QMdiSubWindow*>(active_.data());
        active_ = w;
        if (previous && previous->isMaximized() && !w->isMaximized()) {
            QMetaObject::invokeMethod(
                this,
                [previous, child = QPointer<QMdiSubWindow>(w), this] {
                    if (!child || child != active_ || child->isMaximized()) return;
                    if (previous && previous->isMaximized()) previous->showNormal();
                    child->showMaximized();
                },
                Qt::QueuedConnection);
        }
        emit childActivated(w);
    });
}

void MdiArea::track(QMdiSubWindow* child) {
    record(child, child->geometry());
    child->installEventFilter(this);
}

QRect MdiArea::defaultChildRect() {
    const QSize area = viewport()->size();
    const int step = std::max(8, style()->pixelMetric(QStyle::PM_TitleBarHeight));
    if (area.width() < 4 * step || area.height() < 4 * step) return {};
    const int steps = std::max(1, area.height() / (3 * step));
    if (defaultStep_ > steps) defaultStep_ = 0;
    const int at = defaultStep_++ * step;
    return QRect(at, at, area.width() - steps * step, area.height() - steps * step);
}

QMdiSubWindow* MdiArea::addChild(QWidget* content, const QRect& normalRect) {
    viewport()->installEventFilter(this);
    auto* child = new ChildWindow(dying_);
    child->setAttribute(Qt::WA_DeleteOnClose);
    child->setWidget(content);
    addSubWindow(child);
    const QRect place = normalRect.isEmpty() ? defaultChildRect() : normalRect;
    if (!place.isEmpty()) child->setGeometry(place);
    track(child);
    return child;
}

bool MdiArea::eventFilter(QObject* watched, QEvent* e) {
    // a child leaves the viewport at the very end of its deletion, after its content
    if (watched == viewport() && e->type() == QEvent::ChildRemoved &&
        static_cast<const void*>(static_cast<QChildEvent*>(e)->child()) == *dying_)
        *dying_ = nullptr;
    auto* child = qobject_cast<QMdiSubWindow*>(watched);
    if (tracked(child) && (e->type() == QEvent::Move || e->type() == QEvent::Resize) && isNormal(child))
        record(child, child->geometry());
    return QMdiArea::eventFilter(watched, e);
}

QRect MdiArea::normalRect(QMdiSubWindow* child) const {
    if (tracked(child)) return child->property(kNormalRect).toRect();
    return child ? child->geometry() : QRect();
}

WindowPlacement MdiArea::placement(QMdiSubWindow* child) const {
    WindowPlacement wp;
    if (!child) return wp;
    const Qt::WindowStates s = child->windowState();
    wp.showCmd = !child->isVisible() ? SW_HIDE
                 : s & Qt::WindowMinimized ? SW_SHOWMINIMIZED
                 : s & Qt::WindowMaximized ? SW_SHOWMAXIMIZED
                                           : SW_SHOWNORMAL;
    if (s & Qt::WindowMinimized) wp.ptMinPosition = {child->x(), child->y()};
    if (s & Qt::WindowMaximized) wp.ptMaxPosition = {child->x(), child->y()};
    wp.rcNormalPosition = toRect(normalRect(child));
    return wp;
}

bool MdiArea::setPlacement(QMdiSubWindow* child, const WindowPlacement& wp) {
    if (!tracked(child) || !isValidPlacement(wp)) return false;
    const QRect normal = fromRect(wp.rcNormalPosition);
    if (!isNormal(child)) child->showNormal();
    child->setGeometry(normal);
    record(child, normal);
    switch (wp.showCmd) {
    case SW_HIDE: child->hide(); break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE: child->showMinimized(); break;
    case SW_SHOWMAXIMIZED: child->showMaximized(); break;
    default: child->show(); break;
    }
    return true;
}

std::vector<QMdiSubWindow*> MdiArea::zOrder() const {
    const QList<QMdiSubWindow*> stack = subWindowList(QMdiArea::StackingOrder);  // bottom to top
    return std::vector<QMdiSubWindow*>(stack.rbegin(), stack.rend());
}

QMdiSubWindow* MdiArea::activeChild() const {
    // A child whose deletion has begun (a window reports its close from its
    // destructor) is active no more, whatever the area still says.
    if (QMdiSubWindow* c = currentSubWindow()) return static_cast<const void*>(c) == *dying_ ? nullptr : c;
    // qobject_cast asks the object itself
    QMdiSubWindow* last = qobject_cast<QMdiSubWindow*>(active_.data());
    if (last && static_cast<const void*>(last) != *dying_ && subWindowList().contains(last)) return last;
    return nullptr;
}

void MdiArea::activate(QMdiSubWindow* child) { setActiveSubWindow(child); }

void MdiArea::activateNext() {
    const std::vector<QMdiSubWindow*> z = zOrder();
    if (z.size() < 2) return;
    QMdiSubWindow* current = activeChild() ? activeChild() : z.front();
    auto it = std::find(z.begin(), z.end(), current);
    QMdiSubWindow* next = (it == z.end() || it + 1 == z.end()) ? z.front() : *(it + 1);
    setActiveSubWindow(next);
    current->lower();
}

void MdiArea::cascade() { cascadeSubWindows(); }
void MdiArea::tile() { tileSubWindows(); }

void MdiArea::arrangeIcons() {
    const QSize area = viewport()->size();
    int x = 0, bottom = area.height(), rowHeight = 0;
    for (QMdiSubWindow* w : subWindowList(QMdiArea::CreationOrder)) {
        if (!w->isMinimized() || w->isHidden()) continue;
        const QSize s = w->size();
        if (x > 0 && x + s.width() > area.width()) {
            x = 0;
            bottom -= rowHeight;
            rowHeight = 0;
        }
        w->move(x, bottom - s.height());
        x += s.width();
        rowHeight = std::max(rowHeight, s.height());
    }
}

}  // namespace nyx::qt
