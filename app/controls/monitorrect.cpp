#include "controls/monitorrect.h"

#include "os/hwnd.h"
#include "qt/message.h"

#include <QGuiApplication>
#include <QApplication>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QScreen>
#include <QStatusBar>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <utility>

CMonitorRect g_DesktopRect;

CMonitorRect::CMonitorRect() = default;

CMonitorRect::CMonitorRect(const std::vector<MonitorRectPx>& monitors) {
    unite(monitors);
    m_built = true;
}

void CMonitorRect::unite(const std::vector<MonitorRectPx>& monitors) {
    bool empty = true;  // the 0,0,0,0 start does not count in the union
    for (const MonitorRectPx& m : monitors) {
        if (m.right <= m.left || m.bottom <= m.top) continue;
        if (empty) {
            m_left = m.left, m_top = m.top, m_right = m.right, m_bottom = m.bottom;
            empty = false;
        } else {
            m_left = std::min(m_left, m.left);
            m_top = std::min(m_top, m.top);
            m_right = std::max(m_right, m.right);
            m_bottom = std::max(m_bottom, m.bottom);
        }
    }
}

void CMonitorRect::build() {
    std::lock_guard<std::mutex> lk(m_lock);
    if (m_built) return;
    // Before the GUI exists there are no screens yet: stay empty, look again later.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    std::vector<MonitorRectPx> monitors;
    for (QScreen* s : QGuiApplication::screens()) {
        const QRect g = s->geometry();
        monitors.push_back({g.x(), g.y(), g.x() + g.width(), g.y() + g.height()});
    }
    unite(monitors);
    m_built = true;
}

int CMonitorRect::Clamp(int& x, int& y, int width, int height) {
    build();
    int flags = 0;
    if (x < m_left) x = m_left, flags |= ClampLeft;
    if (y < m_top) y = m_top, flags |= ClampTop;
    if (x + width > m_right) x = m_right - width, flags |= ClampRight;
    if (y + height > m_bottom) y = m_bottom - height, flags |= ClampBottom;
    return flags;
}

int CMonitorRect::ClampPosition(int& x, int& y, int width, int height) {
    int cx = x, cy = y;
    const int f = Clamp(cx, cy, width, height);
    if (f) x = cx, y = cy;
    return f;
}

QPoint PlaceOffBars(const QRect& wanted, const QRect& bars, const QRect& work) {
    QRect r = wanted;
    if (!bars.isEmpty() && r.intersects(bars)) r.moveTop(bars.bottom() + 1);
    if (work.isEmpty()) return r.topLeft();
    // the right and bottom edges first, so that the top-left corner stays visible
    if (r.right() > work.right()) r.moveRight(work.right());
    if (r.bottom() > work.bottom()) r.moveBottom(work.bottom());
    if (r.left() < work.left()) r.moveLeft(work.left());
    if (r.top() < work.top()) r.moveTop(work.top());
    return r.topLeft();
}

QRect MainWindowBars(HWND mainWindow) {
    if (!qApp || QThread::currentThread() != qApp->thread()) return {};
    auto* frame = qobject_cast<QMainWindow*>(nyx::qt::objectOf(mainWindow ? mainWindow : nyx::os::mainWindow()));
    if (!frame || !frame->isVisible() || !frame->centralWidget()) return {};
    const QRect outer = frame->frameGeometry();
    const int below = frame->centralWidget()->mapToGlobal(QPoint(0, 0)).y();
    return QRect(outer.left(), outer.top(), outer.width(), below - outer.top());
}

QPoint KeepOffMainWindowBars(const QPoint& at, const QSize& size, HWND mainWindow) {
    // windows live in the GUI thread: elsewhere the position stays as it is
    if (!qApp || QThread::currentThread() != qApp->thread()) return at;
    const QRect bars = MainWindowBars(mainWindow);
    // a window whose size is not known yet counts as 200 x 200 pixels
    const QSize s = size.isValid() && !size.isEmpty() ? size : QSize(200, 200);
    const QScreen* screen = QGuiApplication::screenAt(at);
    if (!screen) screen = QGuiApplication::primaryScreen();
    return PlaceOffBars(QRect(at, s), bars, screen ? screen->availableGeometry() : QRect());
}

void MoveOffMainWindowBars(QWidget* window, HWND mainWindow) {
    if (!window || !qApp || QThread::currentThread() != qApp->thread()) return;
    const QRect r = window->frameGeometry();
    const QPoint at = KeepOffMainWindowBars(r.topLeft(), r.size(), mainWindow);
    if (at != r.topLeft()) window->move(at);
}

namespace {
int overlapArea(const QRect& a, const std::vector<QRect>& open) {
    int n = 0;
    for (const QRect& o : open) {
        const QRect i = a.intersected(o);
        if (!i.isEmpty()) n += i.width() * i.height();
    }
    return n;
}
}  // namespace

namespace {
// The free place nearest to `start` (first the nearest row, then the nearest
// column) for a window of `size` inside `area`, off the bars and off every
// open window. A free place, where one exists, can be slid left and up until
// it meets the area's edge, the bars or an open window: the corners tried
// are those, so none is missed.
// The main window's bars a window never covers: the menu and tool bars at its
// top, and its status bar.
struct Bars {
    QRect top, status;
    bool hit(const QRect& r) const {
        return (!top.isEmpty() && r.intersects(top)) || (!status.isEmpty() && r.intersects(status));
    }
};

std::optional<QPoint> nearestFreePlace(const QPoint& start, const QSize& size, const Bars& bars, const QRect& area,
                                       const std::vector<QRect>& open) {
    std::vector<int> xs{start.x(), area.left()}, ys{start.y(), area.top()};
    if (!bars.top.isEmpty()) {
        xs.push_back(bars.top.right() + 1);
        ys.push_back(bars.top.bottom() + 1);
    }
    if (!bars.status.isEmpty()) {
        xs.push_back(bars.status.right() + 1);
        ys.insert(ys.end(), {bars.status.top() - size.height(), bars.status.bottom() + 1});
    }
    for (const QRect& o : open) {
        xs.push_back(o.right() + 1);
        ys.push_back(o.bottom() + 1);
    }
    std::optional<QPoint> free;
    std::pair<int, int> nearest{};
    for (int y : ys)
        for (int x : xs) {
            const QRect r(QPoint(x, y), size);
            if (!area.contains(r) || bars.hit(r) || overlapArea(r, open) != 0) continue;
            const std::pair<int, int> d{std::abs(y - start.y()), std::abs(x - start.x())};
            if (!free || d < nearest) free = r.topLeft(), nearest = d;
        }
    return free;
}

// What a window at `r` hides of the open windows (or, `under` them, what
// they hide of it): the area covered, and that of the top edge, the caption
// by which a window is raised and moved (theirs, or its own), four times over.
constexpr int kCaptionBand = 30;
QRect captionOf(const QRect& r) { return QRect(r.left(), r.top(), r.width(), std::min(kCaptionBand, r.height())); }
int coverCost(const QRect& r, const std::vector<QRect>& open, bool under) {
    int n = overlapArea(r, open);
    for (const QRect& o : open) {
        const QRect i = under ? captionOf(r).intersected(o) : r.intersected(captionOf(o));
        if (!i.isEmpty()) n += 3 * i.width() * i.height();
    }
    return n;
}

// Where a window of `size` inside `area` and off the bars hides the least
// (captions weigh more); of equal places the nearest to `start`.
QPoint leastCoveringPlace(const QPoint& start, const QSize& size, const Bars& bars, const QRect& area,
                          const std::vector<QRect>& open, bool under) {
    // the cost changes its slope only where an edge meets an edge: the least
    // is at one of those places (or at the area's edges)
    const int w = size.width(), h = size.height(), own = std::min(kCaptionBand, h);
    std::vector<int> xs{start.x(), area.left(), area.right() + 1 - w};
    std::vector<int> ys{start.y(), area.top(), area.bottom() + 1 - h};
    if (!bars.top.isEmpty()) ys.push_back(bars.top.bottom() + 1);
    if (!bars.status.isEmpty()) ys.insert(ys.end(), {bars.status.top() - h, bars.status.bottom() + 1});
    for (const QRect& o : open) {
        xs.insert(xs.end(), {o.left() - w, o.left(), o.right() + 1 - w, o.right() + 1});
        const int band = o.top() + std::min(kCaptionBand, o.height());
        ys.insert(ys.end(), {o.top() - h, o.top(), o.bottom() + 1 - h, o.bottom() + 1, band - h, band,
                             o.top() - own, o.bottom() + 1 - own});
    }
    QPoint best = start;
    std::optional<std::pair<int, std::pair<int, int>>> least;
    for (int y : ys)
        for (int x : xs) {
            const QRect r(QPoint(x, y), size);
            if (!area.contains(r) || bars.hit(r)) continue;
            const std::pair<int, std::pair<int, int>> k{coverCost(r, open, under),
                                                        {std::abs(y - start.y()), std::abs(x - start.x())}};
            if (!least || k < *least) least = k, best = r.topLeft();
        }
    return best;
}
}  // namespace

QPoint PlaceAmongWindows(const QRect& wanted, const QRect& bars, const QRect& room, const QRect& work,
                         const std::vector<QRect>& open, bool under, const QRect& statusBar) {
    const Bars kept{bars, statusBar};
    const QPoint first = PlaceOffBars(wanted, bars, work);
    if (overlapArea(QRect(first, wanted.size()), open) == 0 && !kept.hit(QRect(first, wanted.size()))) return first;
    const QRect area = work.isEmpty() ? room : work;
    if (area.isEmpty()) return first;
    // a free place over the main window first, then anywhere on the work area
    if (!room.isEmpty()) {
        if (const auto p = nearestFreePlace(first, wanted.size(), kept, room.intersected(area), open)) return *p;
    }
    if (const auto p = nearestFreePlace(first, wanted.size(), kept, area, open)) return *p;
    // no free place: where it covers least, still on the work area
    return leastCoveringPlace(first, wanted.size(), kept, area, open, under);
}

namespace {
// A window's outer rectangle. A window shown a moment ago under a window
// manager may not be framed yet: it gets the frame the main window has.
QRect OuterRect(const QWidget* window, HWND mainWindow) {
    const QRect outer = window->frameGeometry();
    if (outer != window->geometry()) return outer;
    const Qt::WindowFlags f = window->windowFlags();
    if (f & (Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint)) return outer;
    const auto* frame = qobject_cast<const QWidget*>(nyx::qt::objectOf(mainWindow ? mainWindow : nyx::os::mainWindow()));
    if (!frame || frame == window || !frame->isVisible()) return outer;
    const QRect fo = frame->frameGeometry(), fi = frame->geometry();
    const QMargins m(fi.left() - fo.left(), fi.top() - fo.top(), fo.right() - fi.right(), fo.bottom() - fi.bottom());
    return QRect(outer.topLeft(), outer.size().grownBy(m));  // at where move() puts the frame
}
}  // namespace

namespace {
// The main window's status bar in screen coordinates (empty: none shown).
// Like the bars at its top it stays in sight: the pixel value and the
// recorder's figures are read there.
QRect StatusBarRect(const QMainWindow* frame) {
    const QStatusBar* bar = frame ? frame->findChild<QStatusBar*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    if (!bar || !bar->isVisible()) return {};
    return QRect(bar->mapToGlobal(QPoint(0, 0)), bar->size());
}

// Where a window whose outer size is `s` opens among the program's windows.
QPoint placeNew(const QPoint& at, const QSize& s, HWND mainWindow, const QWidget* self) {
    auto* frame = qobject_cast<QMainWindow*>(nyx::qt::objectOf(mainWindow ? mainWindow : nyx::os::mainWindow()));
    const QRect bars = MainWindowBars(mainWindow);
    const QScreen* screen = QGuiApplication::screenAt(at);
    if (!screen && frame) screen = frame->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect work = screen ? screen->availableGeometry() : QRect();
    std::vector<QRect> open;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w == self || w == frame || !w->isVisible() || w->isMinimized()) continue;
        const Qt::WindowType t = w->windowType();
        if (t == Qt::Popup || t == Qt::ToolTip || t == Qt::SplashScreen) continue;
        open.push_back(w->frameGeometry());
    }
    QRect room;
    if (frame && frame->isVisible() && frame->centralWidget()) {
        QWidget* client = frame->centralWidget();
        room = QRect(client->mapToGlobal(QPoint(0, 0)), client->size()).intersected(work);
        // the main window's own windows (its image windows) count as open
        for (QMdiSubWindow* sub : client->findChildren<QMdiSubWindow*>())
            if (sub->isVisible()) open.emplace_back(sub->mapToGlobal(QPoint(0, 0)), sub->size());
        // too small for the window: the whole work area
        if (room.width() < s.width() || room.height() < s.height()) room = QRect();
    }
    return PlaceAmongWindows(QRect(at, s), bars, room, work, open, false, StatusBarRect(frame));
}
}  // namespace

QPoint PlaceNewWindow(const QPoint& at, const QSize& size, HWND mainWindow, const QWidget* self) {
    if (!qApp || QThread::currentThread() != qApp->thread()) return at;
    QSize s = size.isValid() && !size.isEmpty() ? size : QSize(200, 200);
    // the size of its content: the window manager's frame comes round it
    if (self) s += OuterRect(self, mainWindow).size() - self->size();
    return placeNew(at, s, mainWindow, self);
}


void MoveToFreePlace(QWidget* window, HWND mainWindow) {
    if (!window || !qApp || QThread::currentThread() != qApp->thread()) return;
    const QRect r = OuterRect(window, mainWindow);
    const QPoint at = placeNew(r.topLeft(), r.size(), mainWindow, window);
    if (at != r.topLeft()) window->move(at);
}

void MoveChildClearOfWindows(QWidget* child) {
    if (!child || !child->parentWidget() || !qApp || QThread::currentThread() != qApp->thread()) return;
    QWidget* area = child->parentWidget();
    const QRect room(area->mapToGlobal(QPoint(0, 0)), area->size());
    const QRect now(child->mapToGlobal(QPoint(0, 0)), child->size());
    std::vector<QRect> over;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w == child->window() || !w->isVisible() || w->isMinimized()) continue;
        const Qt::WindowType t = w->windowType();
        if (t == Qt::Popup || t == Qt::ToolTip || t == Qt::SplashScreen) continue;
        if (w->frameGeometry().intersects(room)) over.push_back(w->frameGeometry());
    }
    if (room.isEmpty() || over.empty()) return;
    const QPoint at = PlaceAmongWindows(now, QRect(), QRect(), room, over, true);
    if (at != now.topLeft()) child->move(area->mapFromGlobal(at));
}

void MoveOffChildCaptions(QWidget* window, HWND mainWindow) {
    if (!window || !window->isVisible() || !qApp || QThread::currentThread() != qApp->thread()) return;
    auto* frame = qobject_cast<QMainWindow*>(nyx::qt::objectOf(mainWindow ? mainWindow : nyx::os::mainWindow()));
    if (!frame || !frame->centralWidget()) return;
    std::vector<QRect> keep;
    for (QMdiSubWindow* sub : frame->centralWidget()->findChildren<QMdiSubWindow*>()) {
        if (!sub->isVisible()) continue;
        // the caption: the band above the child's content
        const int top = sub->widget() ? sub->widget()->mapTo(sub, QPoint(0, 0)).y() : kCaptionBand;
        keep.emplace_back(sub->mapToGlobal(QPoint(0, 0)), QSize(sub->width(), std::max(top, 1)));
    }
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w == window || w == frame || !w->isVisible() || w->isMinimized()) continue;
        const Qt::WindowType t = w->windowType();
        if (t == Qt::Popup || t == Qt::ToolTip || t == Qt::SplashScreen) continue;
        keep.push_back(w->frameGeometry());
    }
    const QRect r = window->frameGeometry();
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    const QRect work = screen ? screen->availableGeometry() : QRect();
    const QRect status = StatusBarRect(frame);
    if (overlapArea(r, keep) == 0 && !r.intersects(status)) return;
    const QPoint at = PlaceAmongWindows(r, MainWindowBars(mainWindow), QRect(), work, keep, false, status);
    if (at != r.topLeft()) window->move(at);
}
