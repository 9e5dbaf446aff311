// The MDI area of the main frame: child windows whose normal rectangle is
// tracked by hand (Qt keeps none for a maximised child), a WINDOWPLACEMENT-like
// get and set in MDI client coordinates, the Z-order topmost first, "next
// window", cascade and tile, and the active child that survives the frame
// losing activation (Qt reports no active child then; the program's active
// camera window must not change because a tool window got the focus).
#pragma once

#include "os/registry.h"
#include "qt/export.h"

#include <QMdiArea>
#include <QPointer>

#include <memory>

#include <cstdint>
#include <vector>

class QMdiSubWindow;

namespace nyx::qt {

enum : std::uint32_t {
    SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWMINIMIZED = 2, SW_SHOWMAXIMIZED = 3, SW_SHOWNOACTIVATE = 4, SW_SHOW = 5,
    SW_MINIMIZE = 6, SW_SHOWMINNOACTIVE = 7, SW_SHOWNA = 8, SW_RESTORE = 9,
};

struct PlacementPoint {
    std::int32_t x = -1, y = -1;
};
struct PlacementRect {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// The 44-byte WINDOWPLACEMENT record (as stored in the registry and in set files).
struct WindowPlacement {
    std::uint32_t length = 44;
    std::uint32_t flags = 0;
    std::uint32_t showCmd = SW_SHOWNORMAL;
    PlacementPoint ptMinPosition;
    PlacementPoint ptMaxPosition;
    PlacementRect rcNormalPosition;
};
static_assert(sizeof(WindowPlacement) == 44);

// A placement as a REG_BINARY value, and back. Reading checks size, length,
// show command and rectangle; false (out untouched) for anything else.
NYXQT_API LONG savePlacement(os::HKEY key, const char* valueName, const WindowPlacement& wp);
NYXQT_API bool loadPlacement(os::HKEY key, const char* valueName, WindowPlacement* out);
NYXQT_API bool isValidPlacement(const WindowPlacement& wp);

class NYXQT_API MdiArea : public QMdiArea {
    Q_OBJECT
public:
    explicit MdiArea(QWidget* parent = nullptr);

    // Adds a child window (its rectangle tracked from now on). An empty
    // rectangle asks for the default place and size (defaultChildRect).
    QMdiSubWindow* addChild(QWidget* content, const QRect& normalRect = {});
    // Where a child asking for the default goes: one caption height lower and
    // further right than the one before, as wide and high as the client area
    // less the room of the staggering, starting over at the top left once the
    // steps would leave that room. Empty while the area has no size yet.
    QRect defaultChildRect();
    // The rectangle the child has or returns to when neither minimised nor maximised.
    QRect normalRect(QMdiSubWindow* child) const;
    WindowPlacement placement(QMdiSubWindow* child) const;
    bool setPlacement(QMdiSubWindow* child, const WindowPlacement& wp);

    // Children topmost first (the reversed stacking list).
    std::vector<QMdiSubWindow*> zOrder() const;
    // The active child (MDIGetActive): kept while the frame itself is not active.
    QMdiSubWindow* activeChild() const;
    void activate(QMdiSubWindow* child);
    // WM_MDINEXT: activates the child behind the active one; the active one
    // goes to the bottom, so repeated calls visit every child.
    void activateNext();
    void cascade();
    void tile();
    // Arrange Icons: the minimised children in rows along the bottom, from the
    // left, in the order they were made; a row that is full goes on above it.
    void arrangeIcons();

signals:
    // A child became active (never emitted for "no child": see activeChild).
    void childActivated(QMdiSubWindow* child);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void track(QMdiSubWindow* child);
    // The active child, held as a QObject: a child in its destruction is no
    // QMdiSubWindow any more, and is never handed out as one.
    QPointer<QObject> active_;
    // A child whose deletion has begun (its content goes after it and may ask
    // for the active child meanwhile); null once it is gone. Shared with the
    // children, which may outlive the area's own part of its destruction.
    std::shared_ptr<const void*> dying_ = std::make_shared<const void*>(nullptr);
    int defaultStep_ = 0;  // the next default place, in stagger steps
};

}  // namespace nyx::qt
