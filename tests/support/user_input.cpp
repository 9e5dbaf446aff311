#include "user_input.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTest>
#include <QTimer>
#include <QProcess>
#include <QWidget>
#include <QWindow>
#include <qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace nyx::test::input {

namespace {

int g_idleWaitMs = 150;

bool onRealServer() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

// How many owners stand below a window: an owned window lies above its owner.
int ownerDepth(const QWidget* w) {
    int depth = 0;
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget()) ++depth;
    return depth;
}

bool ownedBy(const QWidget* w, const QWidget* owner) {
    for (const QWidget* p = w; p; p = p->parentWidget())
        if (p == owner) return true;
    return false;
}

bool pumpUntil(const std::function<bool()>& pred, int ms = 2000) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Every focus change the X server has made so far, taken in: a window shown
// a moment ago may still be taking the focus (a loaded server is slow to
// say), and keys typed then would go to it.
void takeInFocusChanges() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c) return;
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // a round trip
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// What a window manager does on a click: the window under the pointer becomes
// the active one, unless a modal dialog blocks it or it never takes the focus.
void activateForClick(QWidget* top) {
    takeInFocusChanges();
    const Qt::WindowType type = top->windowType();
    if (type == Qt::Popup || type == Qt::ToolTip || top->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus)) return;
    if (QWidget* modal = QApplication::activeModalWidget(); modal && !ownedBy(top, modal)) return;
    if (QApplication::activeWindow() == top && QGuiApplication::focusWindow() == top->windowHandle()) return;
    top->activateWindow();
    // on a loaded machine the server's focus change can take a while to come back
    pumpUntil([top] { return QGuiApplication::focusWindow() == top->windowHandle(); }, 5000);
}

}  // namespace

QWidget* topLevelAt(QPoint global) {
    if (QWidget* popup = QApplication::activePopupWidget(); popup && popup->geometry().contains(global)) return popup;
    if (onRealServer()) {
        if (QWindow* w = QGuiApplication::topLevelAt(global))
            for (QWidget* t : QApplication::topLevelWidgets())
                if (t->windowHandle() == w) return t;
        return nullptr;
    }
    QWidget* best = nullptr;
    int bestRank = -1;
    const QWidget* modal = QApplication::activeModalWidget();
    const QWidget* active = QApplication::activeWindow();
    for (QWidget* t : QApplication::topLevelWidgets()) {
        if (!t->isVisible() || !t->geometry().contains(global) || !t->windowHandle()) continue;
        // modal on top (with the windows it owns above it), then the deepest
        // owner chain; the active window wins a tie, else the later one
        int rank = ownerDepth(t) * 4;
        if (modal && ownedBy(t, modal)) rank += 1000;
        if (t == active) rank += 2;
        if (rank >= bestRank) {
            best = t;
            bestRank = rank;
        }
    }
    return best;
}

QPoint centreOf(const QWidget* w) { return w->mapToGlobal(w->rect().center()); }

QPoint uncoveredPointOf(const QWidget* w) {
    // a user clicks where the window shows, not under a tool window over it:
    // the centre when it is free, else the first free point of a coarse grid
    const QWidget* own = w->window();
    if (topLevelAt(centreOf(w)) == own) return w->rect().center();
    for (int y = 4; y < w->height(); y += 12)
        for (int x = 4; x < w->width(); x += 12)
            if (topLevelAt(w->mapToGlobal(QPoint(x, y))) == own) return {x, y};
    return w->rect().center();
}

void moveMouse(QPoint global) {
    QCursor::setPos(global);
    if (QWidget* top = topLevelAt(global); top && top->windowHandle())
        QTest::mouseMove(top->windowHandle(), top->windowHandle()->mapFromGlobal(global));
    settle();
}

void clickAt(QPoint global, Qt::MouseButton button, Qt::KeyboardModifiers mods) {
    QWidget* top = topLevelAt(global);
    ASSERT_NE(top, nullptr) << "no window at " << global.x() << "," << global.y();
    moveMouse(global);
    activateForClick(top);
    QWindow* win = top->windowHandle();
    ASSERT_NE(win, nullptr);
    QTest::mouseClick(win, button, mods, win->mapFromGlobal(global));
    settle();
}

// Where a point of a shown widget is on the screen. A window the window
// manager has just mapped and placed (its frame around it) is where the
// program knows it a moment later: until a window is known at the point,
// the point is looked up again.
static QPoint shownAt(const QWidget* w, QPoint local) {
    for (int i = 0; i < 50 && !topLevelAt(w->mapToGlobal(local)); ++i) settle();
    return w->mapToGlobal(local);
}

void click(const QWidget* w, Qt::MouseButton button, Qt::KeyboardModifiers mods) {
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->isVisible()) << w->metaObject()->className() << " is not shown";
    clickAt(shownAt(w, w->rect().center()), button, mods);
}

void clickLocal(const QWidget* w, QPoint local, Qt::MouseButton button, Qt::KeyboardModifiers mods) {
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->isVisible()) << w->metaObject()->className() << " is not shown";
    clickAt(shownAt(w, local), button, mods);
}

void doubleClick(const QWidget* w, QPoint local) {
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->isVisible());
    const QPoint global = local.x() < 0 ? centreOf(w) : w->mapToGlobal(local);
    QWidget* top = topLevelAt(global);
    ASSERT_NE(top, nullptr);
    moveMouse(global);
    activateForClick(top);
    QTest::mouseDClick(top->windowHandle(), Qt::LeftButton, {}, top->windowHandle()->mapFromGlobal(global));
    settle();
}

QWindow* focusWindow() {
    if (QWindow* w = QGuiApplication::focusWindow()) return w;
    // a closed popup leaves no focus window offscreen; on X the focus is back
    // with the window that had it before, the active one
    if (QWidget* modal = QApplication::activeModalWidget()) return modal->windowHandle();
    QWidget* active = QApplication::activeWindow();
    return active && active->isVisible() ? active->windowHandle() : nullptr;
}

void key(Qt::Key k, Qt::KeyboardModifiers mods) {
    pumpUntil([] { return focusWindow() != nullptr; }, 1000);  // a window shown just now is activated by then
    QWindow* w = focusWindow();
    ASSERT_NE(w, nullptr) << "no window has the keyboard focus";
    QTest::keyClick(w, k, mods);
    settle();
}

void type(const QString& text) {
    for (const QChar c : text) {
        pumpUntil([] { return focusWindow() != nullptr; }, 1000);
        QWindow* w = focusWindow();
        ASSERT_NE(w, nullptr) << "no window has the keyboard focus";
        QTest::keyClick(w, c.toLatin1());
    }
    settle();
}

namespace {

xcb_connection_t* xConnection() {
    if (!onRealServer()) return nullptr;
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atomOf(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

std::vector<xcb_window_t> childrenOf(xcb_connection_t* c, xcb_window_t w, xcb_window_t* parent = nullptr) {
    std::vector<xcb_window_t> out;
    xcb_query_tree_reply_t* r = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
    if (r) {
        const xcb_window_t* kids = xcb_query_tree_children(r);
        out.assign(kids, kids + xcb_query_tree_children_length(r));
        if (parent) *parent = r->parent;
    }
    std::free(r);
    return out;
}

// The window of `w`'s window, or of the frame the window manager put it in:
// the child of the root that holds it.
xcb_window_t outerWindow(xcb_connection_t* c, const QWidget* w) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto x = static_cast<xcb_window_t>(w->winId());
    for (int depth = 0; depth < 16; ++depth) {
        xcb_window_t parent = XCB_WINDOW_NONE;
        childrenOf(c, x, &parent);
        if (parent == root || parent == XCB_WINDOW_NONE) return x;
        x = parent;
    }
    return x;
}

}  // namespace

std::optional<bool> stackedAbove(const QWidget* upper, const QWidget* lower) {
    xcb_connection_t* c = xConnection();
    if (!c || !upper || !lower) return std::nullopt;
    xcb_flush(c);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const std::vector<xcb_window_t> stack = childrenOf(c, root);  // bottom to top
    const auto u = std::find(stack.begin(), stack.end(), outerWindow(c, upper));
    const auto l = std::find(stack.begin(), stack.end(), outerWindow(c, lower));
    if (u == stack.end() || l == stack.end()) return false;
    return u > l;
}

std::optional<std::vector<std::string>> allowedActions(const QWidget* window) {
    xcb_connection_t* c = xConnection();
    if (!c || !window) return std::nullopt;
    std::vector<std::string> out;
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        c, xcb_get_property(c, 0, static_cast<xcb_window_t>(window->winId()), atomOf(c, "_NET_WM_ALLOWED_ACTIONS"),
                            XCB_ATOM_ATOM, 0, 64),
        nullptr);
    if (r && r->format == 32) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
        const int n = xcb_get_property_value_length(r) / 4;
        for (int i = 0; i < n; ++i) {
            xcb_get_atom_name_reply_t* name = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atoms[i]), nullptr);
            if (name) out.emplace_back(xcb_get_atom_name_name(name), xcb_get_atom_name_name_length(name));
            std::free(name);
        }
    }
    std::free(r);
    return out;
}

std::string windowManager() {
    xcb_connection_t* c = xConnection();
    if (!c) return {};
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    std::string name;
    xcb_get_property_reply_t* check = xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, atomOf(c, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 0, 1), nullptr);
    if (check && check->format == 32 && xcb_get_property_value_length(check) >= 4) {
        const xcb_window_t w = *static_cast<const xcb_window_t*>(xcb_get_property_value(check));
        xcb_get_property_reply_t* r = xcb_get_property_reply(
            c, xcb_get_property(c, 0, w, atomOf(c, "_NET_WM_NAME"), atomOf(c, "UTF8_STRING"), 0, 16), nullptr);
        if (r && r->format == 8)
            name.assign(static_cast<const char*>(xcb_get_property_value(r)), xcb_get_property_value_length(r));
        std::free(r);
    }
    std::free(check);
    return name;
}

bool dragTitleBar(QWidget* window, QPoint by) {
    if (!window || windowManager().empty()) return false;
    settle();
    const QRect outer = window->frameGeometry(), inner = window->geometry();
    if (inner.top() - outer.top() < 8) return false;  // no title bar
    // the middle of the title bar, left of its buttons
    const QPoint from(outer.left() + outer.width() / 3, outer.top() + (inner.top() - outer.top()) / 2);
    QStringList args{QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()),
                     QStringLiteral("mousedown"), QStringLiteral("1")};
    // in steps, as a hand moves: the window manager starts a move past its threshold
    for (int i = 1; i <= 8; ++i)
        args << QStringLiteral("mousemove") << QString::number(from.x() + by.x() * i / 8)
             << QString::number(from.y() + by.y() * i / 8) << QStringLiteral("sleep") << QStringLiteral("0.03");
    args << QStringLiteral("mouseup") << QStringLiteral("1");
    if (QProcess::execute(QStringLiteral("xdotool"), args) != 0) return false;
    const QPoint wanted = outer.topLeft() + by;
    QElapsedTimer t;
    t.start();
    while (window->frameGeometry().topLeft() != wanted && t.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    settle();
    return true;
}

void settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // a real loop that runs dry, as between a user's actions: idle work
    // (the tool bars' update rules) happens when the loop would block
    if (g_idleWaitMs <= 0) return;
    QEventLoop loop;
    QTimer::singleShot(g_idleWaitMs, &loop, &QEventLoop::quit);
    loop.exec();
}

void setIdleWait(int ms) { g_idleWaitMs = ms; }

}  // namespace nyx::test::input
