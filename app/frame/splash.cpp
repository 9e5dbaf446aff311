/*
 * Shows a picture window that fades under timer control and casts a drop shadow, either modeless
 * at start-up or modal beside the demo dialog. Each timer tick asks the fade object for a new
 * alpha, which sets both the window's opacity and the shadow's strength, and closes the window
 * once the fade reports it is done. The shadow is a separate window that the splash creates,
 * updates and deletes. SetTimeout, where it is used, must come before the dialog is initialised,
 * because the position and the modal flag are read there.
 */
#include "frame/splash.h"

#include "frame/demodlg.h"
#include "os/library.h"
#include "os/prompt.h"
#include "qt/clock.h"
#include "qt/message.h"
#include "qt/resources.h"
#include "services/gui/aboutdlg.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <qguiapplication_platform.h>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

#include <cstdlib>

namespace {

constexpr std::uintptr_t kFadeTimer = 0;
constexpr std::uint32_t kFadeTickMs = 40;
constexpr int kShadowOffset = 12;
constexpr const char* kResourceLibrary = "nyxvmres";
constexpr int kOwnPictureId = 571;
constexpr int kLibraryPictureId = 15002;
constexpr int kHoverLibraryPictureId = 15005;
constexpr int kHoverPictureId = 774;
constexpr int kDemoPictureControl = 2100;

// Called while the arguments of the Dialog base constructor are evaluated, so the dialogs are
// registered before that constructor runs.
const char* velmoraModule() {
    RegisterVelmoraDialogs();
    return "velmora";
}

// Becomes null by itself when the splash is deleted on close, so ShowStartSplash can tell whether
// one is still up.
QPointer<CSplash> g_startSplash;

// Opacity and window shapes need a window system; the offscreen and minimal
// platforms have neither (the picture then shows without fading or shape).
bool layeredWindows() {
    const QString p = QGuiApplication::platformName();
    return p != QLatin1String("offscreen") && p != QLatin1String("minimal");
}

// A translucent window is drawn translucent only by a compositing manager;
// without one its clear pixels show black, so the shadow is left out.
bool translucentWindows() {
    if (!layeredWindows()) return true;  // nothing is shown: the shadow is still computed
#if QT_CONFIG(xcb)
    // Null when Qt runs on a platform other than xcb, such as Wayland; the answer is then false
    // and no shadow is made.
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c) return false;
    const char name[] = "_NET_WM_CM_S0";
    // The 1 asks for the atom only if it already exists, so a missing name comes back as
    // XCB_ATOM_NONE instead of being created.
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof name - 1, name), nullptr);
    if (!atom) return false;
    const xcb_atom_t selection = atom->atom;
    std::free(atom);
    if (selection == XCB_ATOM_NONE) return false;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    // A compositing manager announces itself by owning this selection, so an owner means one is
    // running.
    const bool running = owner && owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
    return running;
#else
    return false;
#endif
}

}  // namespace

// Tries the picture in the library first and falls back to the program's own. fromLibrary becomes
// true only when the library's data could be decoded, so a missing library, symbol or picture and
// unreadable data all lead to the same fallback.
QImage ResourceOrOwnBitmap(const char* library, int libraryId, int ownId, bool* fromLibrary) {
    if (fromLibrary) *fromLibrary = false;
    QImage image;
    nyx::os::LoadResult lib = nyx::os::loadLibrary(library);
    if (lib.handle) {
        using BitmapFn = const unsigned char* (*)(unsigned, unsigned*);
        if (auto fn = reinterpret_cast<BitmapFn>(nyx::os::librarySymbol(lib.handle, "NyxResBitmapData"))) {
            unsigned size = 0;
            if (const unsigned char* data = fn(static_cast<unsigned>(libraryId), &size); data && size)
                image.loadFromData(data, static_cast<int>(size));
        }
        // Only after the decoding above, which is the last use of data and fn.
        nyx::os::freeLibrary(lib.handle);
    }
    if (!image.isNull()) {
        if (fromLibrary) *fromLibrary = true;
        return image;
    }
    return nyx::qt::resourceBitmap("velmora", ownId);
}

// ---- shadow -------------------------------------------------------------------------------

CShadow::CShadow(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setCursor(Qt::ArrowCursor);
    setGeometry(100, 100, 100, 100);
}

// The shadow window is larger than the picture by the offset: 399 by 166 with offsets of 12 gives
// 411 by 178. Cutting the splash's shape out of that rectangle leaves the strips at the right and
// bottom and the places the shape itself spares.
void CShadow::SetShape(const QRegion& splashShape, int x, int y, int w, int h, int dx, int dy) {
    offsetX = dx;
    offsetY = dy;
    totalWidth = w + dx;
    totalHeight = h + dy;
    setGeometry(x, y, totalWidth, totalHeight);
    region = QRegion(0, 0, totalWidth, totalHeight).subtracted(splashShape);
    hitRegion = region;
    if (layeredWindows()) setMask(region);
    // UpdateShadow does nothing until this is set, as the sizes and offsets it reads are not valid
    // earlier.
    shaped = true;
}

void CShadow::SetPixels(const QImage& argb) {
    pixels_ = argb;
    update();
}

void CShadow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Source mode replaces the old pixels with clear ones; drawing transparent in SourceOver mode
    // would leave them as they were.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(rect(), Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (!pixels_.isNull()) p.drawImage(0, 0, pixels_);
}

// ---- splash -------------------------------------------------------------------------------

CSplash::CSplash(QWidget* parent, const QImage* given) : nyx::qt::Dialog(velmoraModule(), IDD, parent) {
    // A given picture sets the window's size. Otherwise the window is 399 by 166 whatever the
    // loaded picture measures, and paintEvent scales the picture to fit.
    if (given && !given->isNull()) {
        picture = *given;
        clientWidth = picture.width();
        clientHeight = picture.height();
    } else {
        picture = ResourceOrOwnBitmap(kResourceLibrary, kLibraryPictureId, kOwnPictureId, &fromLibrary);
        clientWidth = 399;
        clientHeight = 166;
    }
    pictureWidth = picture.width();
    pictureHeight = picture.height();
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    nyx::qt::onMessage(this, nyx::os::WM_TIMER, [this](const nyx::os::WndMessage& m) -> LRESULT {
        if (m.wParam == kFadeTimer) OnTimer();
        return 0;
    });
    nyx::qt::onMessage(this, WM_SPLASH_CLOSE, [this](const nyx::os::WndMessage&) -> LRESULT {
        // Only the fade is told; the window itself goes in OnTimer, once tick reports that the
        // fade is done.
        fade.closeRequest();
        return 0;
    });
}

CSplash::~CSplash() {
    if (timerId_) nyx::qt::killTimer(nyx::qt::handleOf(this), kFadeTimer);
    // The shadow is also a child widget; deleting it here takes it off the parent's list, so Qt
    // does not delete it a second time.
    delete shadow;
}

void CSplash::SetTimeout(int timeoutMs, bool isModal, const QRect& hot, int x, int y) {
    fade.timeoutMs = timeoutMs;
    modal = isModal;
    hotRect = hot;
    posX = x;
    posY = y;
}

namespace {
// The start-up's picture gives way to what the user must see: at the first
// box, dialog or window (the Camera Scanner, an allocation's busy window, a
// question) that is shown while it is up, it goes at once, so nothing the
// user has to answer or may cancel lies under it. The main window shown
// after it stays below it.
class SplashGivesWay : public QObject {
public:
    // As a child of the splash the filter is deleted with it. Installed on the application, it
    // sees the events of every widget, and it answers false throughout so that none is held back.
    explicit SplashGivesWay(CSplash* splash) : QObject(splash), splash_(splash) { qApp->installEventFilter(this); }
    ~SplashGivesWay() override {
        // qApp is null once the application object is gone.
        if (qApp) qApp->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() != QEvent::Show || !watched->isWidgetType() || !splash_) return false;
        auto* w = static_cast<QWidget*>(watched);
        // The splash's own shadow is shown while this filter is active and must not make the
        // splash close itself.
        if (!w->isWindow() || w == splash_ || w == splash_->shadow) return false;
        const Qt::WindowType type = w->windowType();
        if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen) return false;
        if (qobject_cast<QMainWindow*>(w)) {
            // mapped over the picture without a window manager: the picture goes back on top
            QPointer<CSplash> splash = splash_;
            // Deferred to the event loop because the main window is still being shown at this
            // point. With the splash as context, the call is dropped if the splash is deleted
            // first.
            QTimer::singleShot(0, splash, [splash] { splash->RaiseOverMainWindow(); });
            return false;
        }
        splash_->GiveWay();
        return false;
    }

private:
    QPointer<CSplash> splash_;
};
}  // namespace

void CSplash::ShowModeless() {
    setAttribute(Qt::WA_DeleteOnClose);
    // over the main window that the start-up shows after it
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    // Installed before the window is created, so a box shown from then on is noticed; the splash
    // owns it.
    new SplashGivesWay(this);
    createModeless();
}

void CSplash::RaiseOverMainWindow() {
    if (closing_ || !isVisible()) return;
    // The shadow first, then the splash, so that the picture ends on top of its shadow.
    if (shadow) shadow->raise();
    raise();
}

void CSplash::GiveWay() {
    // A modal splash stays, since it ends through endDialog in OnTimer.
    if (closing_ || modal) return;
    // Set before hiding and closing, so that neither a tick nor another window shown meanwhile
    // starts a second close.
    closing_ = true;
    if (timerId_) nyx::qt::killTimer(nyx::qt::handleOf(this), kFadeTimer);
    timerId_ = 0;
    if (shadow) shadow->hide();
    hide();  // at once: the window that came is the user's now
    close();
}

void CSplash::Place() {
    // A second run would create a second shadow and lose the pointer to the first.
    if (placed_) return;
    placed_ = true;
    velmora_splash::WorkspaceRecord record;
    const bool saved = ReadWorkspaceRecord(&record);
    QScreen* primary = QGuiApplication::primaryScreen();
    // Without a saved record the primary screen's rectangle is passed alone, and 800 by 600 stands
    // in when there is no screen.
    const QRect m = velmora_splash::MonitorRect(saved ? &record : nullptr,
                                                primary ? primary->geometry() : QRect(0, 0, 800, 600));
    // a frameless window: its client area is the whole window
    setFixedSize(clientWidth, clientHeight);
    windowRect = QRect(velmora_splash::CentredPosition(m, size()), size());
    move(windowRect.topLeft());

    QRegion shape;
    for (const QRect& r : velmora_splash::ShapeRows(width(), height())) shape += r;
    shapeRegion = shape;
    maskRegion = shape;
    if (layeredWindows()) setMask(shapeRegion);

    if (!translucentWindows()) return;  // a picture without a shadow
    shadow = new CShadow(this);
    QRect normal = windowRect;
    if (posX || posY) normal.moveTo(posX, posY);
    shadow->SetShape(maskRegion, normal.left() - 1, normal.top() - 1, pictureWidth, pictureHeight, kShadowOffset,
                     kShadowOffset);
    shadow->show();
    // A faint first shadow, until the timer's ticks bring the fade's own alpha.
    UpdateShadow(10);
}

void CSplash::UpdateShadow(int a) {
    if (!shadow || !shadow->shaped) return;
    const int w = shadow->totalWidth, h = shadow->totalHeight;
    const int dx = shadow->offsetX, dy = shadow->offsetY;
    // The weights depend only on shape and size, which stay fixed after Place, so they are
    // computed once; each fade step then derives just the alphas.
    if (shadowWeights_.empty())
        shadowWeights_ = velmora_splash::ShadowWeights(w, h, dx, dy, [this](int x, int y) { return maskRegion.contains(QPoint(x, y)); });
    const std::vector<std::uint8_t> alpha = velmora_splash::ShadowAlphas(shadowWeights_, w, h, dx, dy, a);
    // Black has zero in its colour channels, so each alpha alone already makes a valid
    // premultiplied pixel.
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    for (int r = 0; r < h; ++r) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(h - 1 - r));  // the buffer runs bottom-up
        for (int x = 0; x < w; ++x) line[x] = qRgba(0, 0, 0, alpha[static_cast<std::size_t>(r) * w + x]);
    }
    shadow->SetPixels(image);
}

bool CSplash::onInitDialog() {
    Place();
    Dialog::onInitDialog();
    if (posX && posY) move(posX, posY);
    // timerId_ only records that the timer runs. The timer's own id is 0 and could not serve as
    // that flag.
    if (nyx::qt::setTimer(nyx::qt::handleOf(this), kFadeTimer, kFadeTickMs)) timerId_ = 1;
    fade.start(nyx::qt::clock().nowMs(), modal);
    // Fully transparent at the start; the ticks raise the opacity from here.
    if (layeredWindows()) setWindowOpacity(0.0);
    return true;
}

void CSplash::OnTimer() {
    if (closing_) return;
    const QPoint cursor = QCursor::pos();
    // Both rectangles are in screen coordinates, like the cursor. Resting on the hot area counts
    // the same as resting on the picture.
    const bool inside = hotRect.contains(cursor) || frameGeometry().contains(cursor);
    bool changed = false;
    const bool done = fade.tick(nyx::qt::clock().nowMs(), inside, &changed);
    // Rebuilding the shadow image touches every pixel, so it is done only when alpha has moved.
    if (changed) {
        // Maps 0 to 255 onto 0.0 to 1.0; an alpha of 51 gives 0.2.
        if (layeredWindows()) setWindowOpacity(fade.alpha / 255.0);
        UpdateShadow(fade.alpha);
    }
    if (!done) return;
    closing_ = true;
    nyx::qt::killTimer(nyx::qt::handleOf(this), kFadeTimer);
    timerId_ = 0;
    if (shadow) shadow->hide();
    // endDialog ends the loop that doModal runs in. A modeless splash has WA_DeleteOnClose set, so
    // close also leads to its deletion.
    if (modal) endDialog(nyx::os::IDOK);
    else close();
}

void CSplash::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!picture.isNull()) p.drawImage(rect(), picture);
}

void CSplash::mousePressEvent(QMouseEvent* e) {
    // The click goes to the fade and takes effect at a later tick, not here.
    if (e->button() == Qt::LeftButton) fade.click();
    Dialog::mousePressEvent(e);
}

CSplash* StartSplash() { return g_startSplash.data(); }

void ShowStartSplash() {
    if (g_startSplash) return;
    auto* splash = new CSplash(nullptr);
    g_startSplash = splash;
    splash->ShowModeless();
}

// Deleting null does nothing, so this may be called when no splash is up. Otherwise the destructor
// stops the timer and removes the shadow.
void CloseStartSplash() { delete g_startSplash.data(); }

void ShowDemoHoverPicture(CDemoMode& dlg) {
    const QImage big = ResourceOrOwnBitmap(kResourceLibrary, kHoverLibraryPictureId, kHoverPictureId);
    // Lives on the stack, which suits doModal: it returns only after the picture has ended.
    CSplash splash(&dlg, &big);
    QRect hot;
    // If the control is missing, hot stays empty and contains no point, so only the picture itself
    // counts as hovered.
    if (QWidget* small = dlg.item(kDemoPictureControl)) hot = QRect(small->mapToGlobal(QPoint(0, 0)), small->size());
    const QRect frame = dlg.frameGeometry();
    // QRect::right is left + width - 1, so the 1 puts the picture just beside the dialog: left 100
    // and width 300 give right 399 and a picture at 400.
    splash.SetTimeout(5000, true, hot, frame.right() + 1, frame.top());
    splash.doModal();
}
