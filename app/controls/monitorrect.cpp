#include "controls/monitorrect.h"

#include "os/hwnd.h"
#include "qt/message.h"

#include <QGuiApplication>
#include <QApplication>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QScreen>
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

QPoint PlaceAmongWindows(const QRect& wanted, const QRect& bars, const QRect& room, const QRect& work,
                         const std::vector<QRect>& open) {
    const QPoint first = PlaceOffBars(wanted, bars, work);
    const QRect start(first, wanted.size());
    if (overlapArea(start, open) == 0) return first;
    // in the room first, then anywhere on the work area
    if (!room.isEmpty() && room != work) {
        const QPoint inRoom = PlaceAmongWindows(wanted, bars, QRect(), room, open);
        if (overlapArea(QRect(inRoom, wanted.size()), open) == 0 && room.contains(QRect(inRoom, wanted.size())))
            return inRoom;
        const QPoint onWork = PlaceAmongWindows(wanted, bars, QRect(), work, open);
        if (overlapArea(QRect(onWork, wanted.size()), open) == 0) return onWork;
        return inRoom;  // covering least, over the frame
    }
    // candidate corners: the wanted one, beside and below every open window
    const QRect area = room.isEmpty() ? work : room;
    std::vector<int> xs{start.left(), area.left()}, ys{start.top(), area.top()};
    if (!bars.isEmpty()) ys.push_back(bars.bottom() + 1);
    for (const QRect& o : open) {
        xs.push_back(o.right() + 1);
        ys.push_back(o.bottom() + 1);
    }
    std::sort(xs.begin(), xs.end());
    std::sort(ys.begin(), ys.end());
    const auto fits = [&](const QRect& r) {
        return (area.isEmpty() || area.contains(r)) && (bars.isEmpty() || !r.intersects(bars));
    };
    // the free place nearest to the wanted one: first the nearest row, then the nearest column
    std::optional<QPoint> free;
    std::pair<int, int> nearest{};
    for (int y : ys)
        for (int x : xs) {
            const QRect r(QPoint(x, y), wanted.size());
            if (!fits(r) || overlapArea(r, open) != 0) continue;
            const std::pair<int, int> d{std::abs(y - start.top()), std::abs(x - start.left())};
            if (!free || d < nearest) free = r.topLeft(), nearest = d;
        }
    if (free) return *free;
    // no free place: the one that covers least
    QPoint best = first;
    int least = overlapArea(start, open);
    for (int y : ys)
        for (int x : xs) {
            const QRect r(QPoint(x, y), wanted.size());
            if (!fits(r)) continue;
            const int n = overlapArea(r, open);
            if (n < least) least = n, best = r.topLeft();
        }
    return best;
}

QPoint PlaceNewWindow(const QPoint& at, const QSize& size, HWND mainWindow, const QWidget* self) {
    if (!qApp || QThread::currentThread() != qApp->thread()) return at;
    const QSize s = size.isValid() && !size.isEmpty() ? size : QSize(200, 200);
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
    return PlaceAmongWindows(QRect(at, s), bars, room, work, open);
}

void MoveToFreePlace(QWidget* window, HWND mainWindow) {
    if (!window || !qApp || QThread::currentThread() != qApp->thread()) return;
    const QRect r = window->frameGeometry();
    const QPoint at = PlaceNewWindow(r.topLeft(), r.size(), mainWindow, window);
    if (at != r.topLeft()) window->move(at);
}
