#include "controls/monitorrect.h"

#include <QGuiApplication>
#include <QScreen>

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
