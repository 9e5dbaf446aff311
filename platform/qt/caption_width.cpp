#include "qt/caption_width.h"

#include <algorithm>

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLayout>
#include <QMessageBox>
#include <QSpacerItem>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <QWindow>
#include <qguiapplication_platform.h>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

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

// A line across (nearly) the whole width of a dialog laid out by its template:
// a separator, drawn across the widened dialog too.
bool isRule(const QWidget* c, int width) {
    const QRect g = c->geometry();
    if (g.height() > 16 || qobject_cast<const QTabWidget*>(c) || qobject_cast<const QTabBar*>(c)) return false;
    return g.left() <= width / 10 && g.right() >= width - width / 10;
}

// A dialog laid out by its template (its controls at fixed places) that was
// widened from `before`: its content is centred in the new width, its rules
// span it. A dialog with a layout spreads itself.
void spreadContent(QWidget* w, int before) {
    const int delta = w->width() - before;
    if (delta <= 0 || w->layout()) return;
    // every place first: a control may move a part of it along when it moves
    // (a tab control its bar), and each part gets its own place
    std::vector<std::pair<QWidget*, QRect>> places;
    for (QObject* o : w->children()) {
        auto* c = qobject_cast<QWidget*>(o);
        if (!c || c->isWindow()) continue;
        QRect g = c->geometry();
        if (isRule(c, before)) g.setWidth(g.width() + delta);
        else g.translate(delta / 2, 0);
        places.emplace_back(c, g);
    }
    for (const auto& [c, g] : places) c->setGeometry(g);
}

#if QT_CONFIG(xcb)
xcb_connection_t* xConnection() {
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atomOf(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

std::vector<std::uint32_t> property32(xcb_connection_t* c, xcb_window_t w, xcb_atom_t name, xcb_atom_t type) {
    std::vector<std::uint32_t> out;
    xcb_get_property_reply_t* r = xcb_get_property_reply(c, xcb_get_property(c, 0, w, name, type, 0, 64), nullptr);
    if (r && r->format == 32) {
        const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(r));
        out.assign(v, v + xcb_get_property_value_length(r) / 4);
    }
    std::free(r);
    return out;
}

// The running window manager is openbox (its check window's name).
bool underOpenbox(xcb_connection_t* c) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen) return false;
    const std::vector<std::uint32_t> check =
        property32(c, screen->root, atomOf(c, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW);
    if (check.empty()) return false;
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        c, xcb_get_property(c, 0, check.front(), atomOf(c, "_NET_WM_NAME"), atomOf(c, "UTF8_STRING"), 0, 16), nullptr);
    bool openbox = false;
    if (r && r->format == 8) {
        const int n = xcb_get_property_value_length(r);
        const char* s = static_cast<const char*>(xcb_get_property_value(r));
        openbox = n == 7 && std::memcmp(s, "Openbox", 7) == 0;
    }
    std::free(r);
    return openbox;
}
#endif

// A dialog, message box or tool window with a title bar: close button only.
// Before the window is mapped, while the window manager has not read it yet.
void closeButtonOnly(QWidget* w) {
#if QT_CONFIG(xcb)
    const Qt::WindowType type = w->windowType();
    if (type != Qt::Dialog && type != Qt::Tool) return;
    const Qt::WindowFlags flags = w->windowFlags();
    if (flags & (Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::WindowMinMaxButtonsHint)) return;
    xcb_connection_t* c = xConnection();
    if (!c || !w->windowHandle() || w->windowHandle()->isVisible() || !underOpenbox(c)) return;
    const auto window = static_cast<xcb_window_t>(w->winId());
    const xcb_atom_t typeAtom = atomOf(c, "_NET_WM_WINDOW_TYPE"), helper = atomOf(c, "_NET_WM_WINDOW_TYPE_TOOLBAR");
    std::vector<std::uint32_t> types = property32(c, window, typeAtom, XCB_ATOM_ATOM);
    if (!types.empty() && types.front() == helper) return;
    types.insert(types.begin(), helper);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, typeAtom, XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(types.size()), types.data());
    xcb_flush(c);
#else
    (void)w;
#endif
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
            if (t == QEvent::Show && w->isWindow()) closeButtonOnly(w);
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
    const int before = w->width();
    // A message box sizes itself to its content again whenever its layout
    // changes, also after it is mapped: a row of the caption's width in its
    // layout makes that size wide enough, so that it is never narrowed and
    // widened again while the window manager places it (a resize then can
    // land the box at the screen's corner instead of over its owner).
    if (auto* box = qobject_cast<QMessageBox*>(w))
        if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
            static const char* const kRowWidth = "nyxCaptionRow";
            const QMargins m = grid->contentsMargins();
            const int width = std::max(0, need - m.left() - m.right());
            if (grid->property(kRowWidth).toInt() < width) {
                // in the last row beside what is there (no row of its own, no spacing added)
                grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Fixed),
                              std::max(0, grid->rowCount() - 1), 0, 1, std::max(1, grid->columnCount()));
                grid->setProperty(kRowWidth, width);
            }
        }
    // Moved to a place before it is mapped: that place is its frame's, the
    // title bar's. The resize below would make it the place of its content
    // (and put the title bar above it, off the screen at the top).
    QWindow* handle = w->windowHandle();
    const bool placed = w->testAttribute(Qt::WA_Moved) && handle && !handle->isVisible();
    const QPoint at = w->pos();
    if (w->minimumWidth() == w->maximumWidth()) {
        // a window of fixed size keeps it fixed, only wider
        if (w->maximumWidth() < need) w->setFixedWidth(need);
    } else if (w->minimumWidth() < need) {
        w->setMinimumWidth(need);
        if (w->maximumWidth() < need) w->setMaximumWidth(need);
    }
    if (w->width() <= before) return;
    spreadContent(w, before);
    if (placed) handle->setFramePosition(at);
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
