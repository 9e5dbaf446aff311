// What the control tests share: left-button mouse events and key presses sent
// straight to a widget, and grabs kept where a person can look at them
// (NYX_SCREENSHOT_DIR, when set).
#pragma once

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include <cstdlib>
#include <string>

namespace controls_test {

// Press, move (with the left button held) or release at a point of the widget.
inline void mouse(QWidget* w, QEvent::Type type, QPoint pos) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

inline void key(QWidget* w, int k) {
    QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

inline void saveShot(const QImage& img, const std::string& name) {
    const char* dir = std::getenv("NYX_SCREENSHOT_DIR");
    if (dir && *dir) img.save(QString::fromStdString(std::string(dir) + "/" + name + ".png"));
}

}  // namespace controls_test
