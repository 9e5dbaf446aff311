#include "qt/caption_width.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QTimer>
#include <QWidget>

namespace nyx::qt {

namespace {

// The title font of the window manager is its own; the platform's title font,
// bold as window managers draw it, and never smaller than the application's.
QFont titleFont() {
    QFont f = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    const QFont app = QApplication::font();
    if (QFontMetrics(f).height() < QFontMetrics(app).height()) f = app;
    f.setBold(true);
    return f;
}

class CaptionFit : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        // Show: before the window maps; a resize after it (a message box
        // sizes itself to its text as it is shown and when the text changes)
        const QEvent::Type t = e->type();
        if ((t == QEvent::Show || t == QEvent::ShowToParent || t == QEvent::Resize) && watched->isWidgetType()) {
            auto* w = static_cast<QWidget*>(watched);
            if (t != QEvent::Resize || w->isVisible()) fitCaption(w);
            // a message box fixes its own size in its show handler, after this
            // filter, and the resize that follows may come back from the window
            // system only later: once more when the show has been handled
            if (t == QEvent::Show && qobject_cast<QDialog*>(w))
                QTimer::singleShot(0, w, [w] { fitCaption(w); });
        }
        return false;
    }
};

}  // namespace

int captionWidth(const QString& title) {
    const QFontMetrics fm(titleFont());
    // the manager's icon and three buttons (each about as wide as the bar is
    // high) and the frame's margins on both sides
    const int bar = fm.height() + 10;
    return fm.horizontalAdvance(title) + 4 * bar + 24;
}

void fitCaption(QWidget* w) {
    if (!w || !w->isWindow() || !qobject_cast<QDialog*>(w)) return;
    const Qt::WindowFlags flags = w->windowFlags();
    if (flags.testFlag(Qt::FramelessWindowHint)) return;  // no title bar
    const Qt::WindowType type = w->windowType();
    if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen || type == Qt::Widget) return;
    const int need = captionWidth(w->windowTitle());
    if (w->minimumWidth() == w->maximumWidth()) {
        // a window of fixed size keeps it fixed, only wider
        if (w->maximumWidth() < need) w->setFixedWidth(need);
    } else if (w->minimumWidth() < need) {
        w->setMinimumWidth(need);
        if (w->maximumWidth() < need) w->setMaximumWidth(need);
    }
}

void installCaptionFit() {
    QCoreApplication* app = QCoreApplication::instance();
    static const QString kName = QStringLiteral("nyx-caption-fit");
    if (!app || app->findChild<QObject*>(kName, Qt::FindDirectChildrenOnly)) return;  // once per application
    auto* fit = new CaptionFit(app);
    fit->setObjectName(kName);
    app->installEventFilter(fit);
}

}  // namespace nyx::qt
