/*
 * Runs a frameless window whose caption strip is painted and dragged by the program. A press on
 * the strip goes first to the caption hook, then to the window manager, and only if both decline
 * does the window follow the mouse until the left button is released. Separately, an
 * application-wide event filter turns F1 and What's-This events of one window into help pop-ups,
 * looked up by control id.
 */
#include "qt/tool_window.h"

#include "qt/help.h"
#include "qt/key_hold.h"

#include <QApplication>
#include <QCursor>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

namespace nyx::qt {

ToolWindow::ToolWindow(QWidget* owner, int captionHeight, Qt::WindowFlags extra)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | extra), captionHeight_(captionHeight) {
    setObjectName(QStringLiteral("nyx-tool-window"));
    // Set once from the initial height; setCaptionHeight does not touch the style words.
    if (captionHeight > 0) style_ = 0x00C00000u | 0x00080000u;  // WS_CAPTION | WS_SYSMENU
}

void ToolWindow::placeAt(QPoint globalTopLeft) { move(globalTopLeft); }

QRect ToolWindow::captionRect() const { return QRect(0, 0, width(), captionHeight_); }

void ToolWindow::paintEvent(QPaintEvent*) {
    if (captionHeight_ <= 0) return;
    QPainter p(this);
    const QRect cap = captionRect();
    if (captionPainter_) {
        captionPainter_(p, cap, isActiveWindow());
        return;
    }
    // the plain caption: the window title on the highlight colour
    p.fillRect(cap, palette().color(isActiveWindow() ? QPalette::Highlight : QPalette::Mid));
    p.setPen(palette().color(QPalette::HighlightedText));
    p.drawText(cap.adjusted(4, 0, -4, 0), Qt::AlignLeft | Qt::AlignVCenter, windowTitle());
}

void ToolWindow::mousePressEvent(QMouseEvent* e) {
    // With a caption height of 0 the rectangle is empty, so no press starts a move.
    if (e->button() != Qt::LeftButton || !captionRect().contains(e->position().toPoint())) return QWidget::mousePressEvent(e);
    if (captionPress_ && captionPress_(e->position().toPoint())) return;
    // the window manager moves it where it can; offscreen and some managers cannot
    if (windowHandle() && windowHandle()->startSystemMove()) return;
    moving_ = true;
    // Grabbed at 310,205 with the window at 300,200, the offset is 10,5; a pointer at 350,225 then
    // puts the window at 340,220.
    grabOffset_ = e->globalPosition().toPoint() - pos();
}

void ToolWindow::mouseMoveEvent(QMouseEvent* e) {
    if (!moving_) return QWidget::mouseMoveEvent(e);
    move(e->globalPosition().toPoint() - grabOffset_);
}

void ToolWindow::mouseReleaseEvent(QMouseEvent* e) {
    if (moving_ && e->button() == Qt::LeftButton) {
        moving_ = false;
        return;
    }
    QWidget::mouseReleaseEvent(e);
}

namespace {

// Turns F1 and What's-This requests on controls with ids into help pop-ups.
class ContextHelp : public QObject {
public:
    explicit ContextHelp(QWidget* window) : QObject(window), window_(window) {
        qApp->installEventFilter(this);
    }
    ~ContextHelp() override { qApp->removeEventFilter(this); }

    // Climbs to the nearest ancestor with a positive id, so an inner widget answers for its
    // control. The window itself is the last one asked; 0 means no id.
    static int idOf(QWidget* w) {
        for (; w; w = w->parentWidget()) {
            const QVariant v = w->property("nyxCtrlId");
            if (v.isValid() && v.toInt() > 0) return v.toInt();
            if (w->isWindow()) break;
        }
        return 0;
    }

    bool eventFilter(QObject* watched, QEvent* e) override {
        auto* w = qobject_cast<QWidget*>(watched);
        // The filter sits on the application and sees events of all its windows, so the others are
        // let through here.
        if (!w || w->window() != window_) return false;
        if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_F1 &&
            static_cast<QKeyEvent*>(e)->modifiers() == Qt::NoModifier) {
            const int id = idOf(QApplication::focusWidget());
            // Repeats are swallowed if the control has an id, and passed on otherwise.
            if (keyPressKind(static_cast<QKeyEvent*>(e)) != KeyPress::First) return id != 0;  // a held F1 asks once
            // If no help is shown, the key goes on to the control.
            return id && showHelp(static_cast<std::uint32_t>(id), QCursor::pos());
        }
        if (e->type() == QEvent::QueryWhatsThis) {  // the What's-This cursor offers only controls with a text
            const int id = idOf(w);
            if (!id || !helpText(static_cast<std::uint32_t>(id))) return false;
            e->accept();
            return true;
        }
        if (e->type() == QEvent::WhatsThis) {
            const int id = idOf(w);
            return id && showHelp(static_cast<std::uint32_t>(id), static_cast<QHelpEvent*>(e)->globalPos());
        }
        return false;
    }

private:
    QWidget* window_;
};

}  // namespace

// The filter object belongs to the window and goes with it.
bool enableContextHelp(QWidget* window) {
    if (!window) return false;
    new ContextHelp(window);
    return true;
}

}  // namespace nyx::qt
