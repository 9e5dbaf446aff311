#include "controls/monitorrect.h"

#include "os/hwnd.h"
#include "qt/message.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QThread>
#include <QWidget>

#include <algorithm>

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
