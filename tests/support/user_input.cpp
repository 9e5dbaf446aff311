#include "user_input.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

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

// What a window manager does on a click: the window under the pointer becomes
// the active one, unless a modal dialog blocks it or it never takes the focus.
void activateForClick(QWidget* top) {
    const Qt::WindowType type = top->windowType();
    if (type == Qt::Popup || type == Qt::ToolTip || top->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus)) return;
    if (QWidget* modal = QApplication::activeModalWidget(); modal && !ownedBy(top, modal)) return;
    if (QApplication::activeWindow() == top && QGuiApplication::focusWindow() == top->windowHandle()) return;
    top->activateWindow();
    pumpUntil([top] { return QGuiApplication::focusWindow() == top->windowHandle(); }, 1000);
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

void click(const QWidget* w, Qt::MouseButton button, Qt::KeyboardModifiers mods) {
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->isVisible()) << w->metaObject()->className() << " is not shown";
    clickAt(centreOf(w), button, mods);
}

void clickLocal(const QWidget* w, QPoint local, Qt::MouseButton button, Qt::KeyboardModifiers mods) {
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->isVisible()) << w->metaObject()->className() << " is not shown";
    clickAt(w->mapToGlobal(local), button, mods);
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
