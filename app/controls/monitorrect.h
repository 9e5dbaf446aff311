// One rectangle over all monitors: dialogs, tool windows and pop-ups are
// pulled into it before they are moved to a remembered or computed place.
// It is the bounding rectangle of the monitors, so gaps between monitors of
// unequal size count as inside.
#pragma once

#include <mutex>
#include <vector>

struct MonitorRectPx {
    int left, top, right, bottom;
};

class CMonitorRect {
public:
    // Correction flags of the clamp.
    enum : int { ClampLeft = 1, ClampTop = 2, ClampRight = 4, ClampBottom = 8 };

    // The monitors of the running GUI (Qt's screens), read on first use: the
    // global instance exists before the application's screens do.
    CMonitorRect();
    // Given monitor rectangles (tests, or a host that knows its monitors).
    explicit CMonitorRect(const std::vector<MonitorRectPx>& monitors);

    int left() { build(); return m_left; }
    int top() { build(); return m_top; }
    int right() { build(); return m_right; }
    int bottom() { build(); return m_bottom; }

    // Pulls the top-left corner of a width x height window into the rectangle;
    // returns the OR of the sides that were corrected.
    int Clamp(int& x, int& y, int width, int height);
    // The same on a copy that is written back only when a side was corrected.
    template <class Point>
    int ClampPoint(Point& p, int width, int height) {
        int x = p.x(), y = p.y();
        const int f = Clamp(x, y, width, height);
        if (f) p = Point(x, y);
        return f;
    }
    int ClampPosition(int& x, int& y, int width, int height);

private:
    void build();
    void unite(const std::vector<MonitorRectPx>& monitors);

    std::mutex m_lock;
    bool m_built = false;
    int m_left = 0, m_top = 0, m_right = 0, m_bottom = 0;
};

extern CMonitorRect g_DesktopRect;
