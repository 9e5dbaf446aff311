// One rectangle over all monitors: dialogs, tool windows and pop-ups are
// pulled into it before they are moved to a remembered or computed place.
// It is the bounding rectangle of the monitors, so gaps between monitors of
// unequal size count as inside.
#pragma once

#include "nyx_types.h"

#include <QPoint>
#include <QRect>
#include <QSize>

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

// Where a window that is placed at a given position (a remembered one, or a
// fixed one) opens: a window that would cover the main window's menu bar or
// its tool bars moves down below them, and it stays within the work area.
// `bars` is the band of the menu and the top tool bars in screen
// coordinates (empty: none); `work` the screen's work area.
QPoint PlaceOffBars(const QRect& wanted, const QRect& bars, const QRect& work);
// The band of the menu and the top tool bars of the given main window (by
// default the application's main window) in screen coordinates; empty when
// there is no shown main window or when called off the GUI thread.
QRect MainWindowBars(HWND mainWindow = nullptr);
// The same for the running program: the band of the given main window (by
// default the application's main window; when it is a shown main window) and
// the work area of the screen at the position. An empty size (a window not
// made yet) counts as 200 x 200 pixels.
QPoint KeepOffMainWindowBars(const QPoint& at, const QSize& size, HWND mainWindow = nullptr);
// Where a new window opens among those already open: at `wanted` when that
// covers neither the bars nor any of `open`; else at the free place nearest
// to it (row by row, beside and below the open windows) inside `room`; when
// the room has none, where it covers the least of them (their captions
// weigh more). Always off the bars and inside `work` (when not empty).
// `under`: the new window lies below the open ones (a child window under
// top-level windows): the least they cover of it, its own caption weighing more.
// `statusBar`: the main window's status bar, which a window covers no more
// than its bars (empty: none).
QPoint PlaceAmongWindows(const QRect& wanted, const QRect& bars, const QRect& room, const QRect& work,
                         const std::vector<QRect>& open, bool under = false, const QRect& statusBar = QRect());
// The same for the running program: off the main window's bars and off the
// windows the user has open already (the program's shown windows, the main
// window's image windows), preferably over the main window's client area.
// `self` (the window being placed, if it exists) does not count.
class QWidget;
QPoint PlaceNewWindow(const QPoint& at, const QSize& size, HWND mainWindow = nullptr, const QWidget* self = nullptr);
// A window just opened by another module (or at its own corner): moved to
// where PlaceNewWindow puts it, with its real size.
void MoveToFreePlace(QWidget* window, HWND mainWindow = nullptr);
// Moves a window that another module has already opened at a corner of its
// choice to where it covers none of the main window's bars, now that its
// real size is known.
void MoveOffMainWindowBars(QWidget* window, HWND mainWindow = nullptr);
// A child window just opened inside its parent (an image window in the main
// window's client area): moved within the parent to where none of the
// program's shown top-level windows covers it; where each place is covered,
// to where they cover least of it.
void MoveChildClearOfWindows(QWidget* child);
// After the main window's image windows were arranged (tiled, cascaded): a
// window that now lies over the caption of one of them (or over another shown
// window) moves to the nearest place that leaves those free, off the bars, as
// far as the screen has room.
void MoveOffChildCaptions(QWidget* window, HWND mainWindow = nullptr);
