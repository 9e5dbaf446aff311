/*
 * Shows a speech-bubble window whose mask and painted border come from the same path function. The
 * constructor registers the balloon, lays it out around its anchor, then installs an
 * application-wide event filter and, if a time-out is given, a timer. Filter and timer both end in
 * close(), after which WA_DeleteOnClose deletes the object and the destructor takes it out of the
 * registry; balloons therefore have to be heap-allocated, as show does. Layout must precede
 * outline and painting, which rely on the size and tipBelow_ it settles.
 */
#include "qt/balloon.h"

#include "qt/clock.h"
#include "qt/message.h"

#include <QApplication>
#include <QRegion>
#include <QCursor>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QStyle>

#include <algorithm>

namespace nyx::qt {

namespace {

// kTip is both the height of the tip and the width of its base.
constexpr int kPad = 8, kIcon = 16, kTip = 12, kRadius = 6, kMaxTextWidth = 360;
constexpr std::uintptr_t kTimeoutTimer = 1;

// The vector is never freed, so a balloon destroyed late in program exit still finds a valid
// registry to leave.
std::vector<Balloon*>& registryBalloon() {
    static auto* r = new std::vector<Balloon*>;
    return *r;
}

// Measuring and painting both pass the text through here; they must see the same line breaks or
// the text would not fit its box.
QString plain(const QString& s) {
    QString t = s;
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return t;
}

QStyle::StandardPixmap pixmapOf(BalloonIcon i) {
    switch (i) {
    case BalloonIcon::Warning: return QStyle::SP_MessageBoxWarning;
    case BalloonIcon::Error: return QStyle::SP_MessageBoxCritical;
    default: return QStyle::SP_MessageBoxInformation;
    }
}

QFont titleFont(const QFont& f) {
    QFont b = f;
    b.setBold(true);
    return b;
}

}  // namespace

Balloon::Balloon(const QString& title, const QString& text, BalloonIcon icon, QPoint anchor, std::uint32_t options,
                 std::uint32_t timeoutMs)
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      title_(title), text_(text), icon_(icon), anchor_(anchor), options_(options), timeoutMs_(timeoutMs) {
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // the shape is a window mask, not a translucent background: without a
    // compositing manager a translucent window shows black where it is clear
    setObjectName(QStringLiteral("nyx-balloon"));
    registryBalloon().push_back(this);
    layoutAtAnchor();
    // Taken before the filter goes in, so the first mouse move already has a position to be
    // compared with.
    startCursor_ = QCursor::pos();
    qApp->installEventFilter(this);
    if (timeoutMs_) {
        QObject* self = this;
        onMessage(self, os::WM_TIMER, [this](const os::WndMessage& m) -> LRESULT {
            if (m.wParam == kTimeoutTimer) close();
            return 0;
        });
        setTimer(handleOf(self), kTimeoutTimer, timeoutMs_);
    }
}

Balloon::~Balloon() { std::erase(registryBalloon(), this); }

Balloon* Balloon::show(const QString& title, const QString& text, BalloonIcon icon, QPoint anchor,
                       std::uint32_t options, std::uint32_t timeoutMs) {
    auto* b = new Balloon(title, text, icon, anchor, options, timeoutMs);
    // Qualified because the static show hides QWidget's own.
    b->QWidget::show();
    return b;
}

Balloon* Balloon::showAt(QWidget* control, const QString& title, const QString& text, BalloonIcon icon,
                         std::uint32_t options, std::uint32_t timeoutMs) {
    const QPoint anchor = control ? control->mapToGlobal(control->rect().center()) : QCursor::pos();
    return show(title, text, icon, anchor, options, timeoutMs);
}

std::vector<Balloon*> Balloon::live() { return registryBalloon(); }

void Balloon::closeAll() {
    // Loops over a copy, so the registry may change while balloons close.
    for (Balloon* b : std::vector<Balloon*>(registryBalloon())) b->close();
}

void Balloon::layoutAtAnchor() {
    const QFontMetrics fm(font()), tm(titleFont(font()));
    // The width limit forces wrapping, while the height of 10000 merely leaves room for the text
    // to be measured.
    const QRect textBox = fm.boundingRect(QRect(0, 0, kMaxTextWidth, 10000), Qt::TextWordWrap, plain(text_));
    const int headW = (icon_ != BalloonIcon::None ? kIcon + kPad / 2 : 0) + tm.horizontalAdvance(title_);
    const int headH = std::max(icon_ != BalloonIcon::None ? kIcon : 0, title_.isEmpty() ? 0 : tm.height());
    const int w = std::max(headW, textBox.width()) + 2 * kPad;
    // With an icon, a title 17 high and text 30 high, the head is 17 and h is 17 + 4 + 30 + 16 +
    // 12 = 79.
    const int h = headH + (headH ? kPad / 2 : 0) + textBox.height() + 2 * kPad + kTip;
    // the tip sits near the left end; the balloon flips above or left when it would leave the screen
    QScreen* screen = QGuiApplication::screenAt(anchor_);
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect avail = screen ? screen->availableGeometry() : QRect(0, 0, 1 << 14, 1 << 14);
    // QRect::bottom() is the last row inside, hence the + 1. On a screen with rows 0 to 1079 and
    // the anchor at 1000, a height of 79 hangs below; 81 would end at 1081, so the balloon goes
    // above, starting at 919.
    tipBelow_ = anchor_.y() + h <= avail.bottom() + 1;
    int x = anchor_.x() - 2 * kTip;
    // The inner max keeps the upper bound from falling under the lower one, which std::clamp
    // requires; a balloon wider than the screen starts at the left edge.
    x = std::clamp(x, avail.left(), std::max(avail.left(), avail.right() + 1 - w));
    const int y = tipBelow_ ? anchor_.y() : anchor_.y() - h;
    setGeometry(x, y, w, h);
    // Needs the geometry set just before, since outline works from rect() and maps the anchor into
    // window coordinates.
    setMask(QRegion(outline(0).toFillPolygon().toPolygon(), Qt::WindingFill));
}

QPainterPath Balloon::outline(double inset) const {
    const QRectF body = QRectF(rect()).adjusted(inset, tipBelow_ ? kTip + inset : inset, -inset,
                                                tipBelow_ ? -inset : -kTip - inset);
    const QPoint tip = mapFromGlobal(anchor_);
    const double baseY = tipBelow_ ? body.top() : body.bottom();
    // Only the base of the tip is clamped, to stay clear of the rounded corners; the point remains
    // at the anchor, so the tip slants when the balloon was pushed sideways by the screen edge.
    const double tx = std::clamp<double>(tip.x(), body.left() + kRadius + 2, body.right() - kRadius - kTip);
    QPainterPath path;
    path.addRoundedRect(body, kRadius, kRadius);
    QPainterPath tipPath;
    tipPath.moveTo(tx, baseY);
    tipPath.lineTo(tip.x(), tipBelow_ ? inset : height() - inset);
    tipPath.lineTo(tx + kTip, baseY);
    tipPath.closeSubpath();
    // Uniting the two shapes removes the line that would otherwise cross the body at the tip's
    // base.
    return path.united(tipPath);
}

void Balloon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The same rectangle that outline(0.5) builds its body from; the text position follows it, so
    // the two have to change together.
    const QRectF body = QRectF(rect()).adjusted(0.5, tipBelow_ ? kTip + 0.5 : 0.5, -0.5, tipBelow_ ? -0.5 : -kTip - 0.5);
    const QPainterPath path = outline(0.5);
    p.setPen(QPen(palette().color(QPalette::ToolTipText), 1));
    p.setBrush(palette().color(QPalette::ToolTipBase));
    p.drawPath(path);

    int x = static_cast<int>(body.left()) + kPad, y = static_cast<int>(body.top()) + kPad;
    const QFontMetrics tm(titleFont(font()));
    int headH = 0;
    if (icon_ != BalloonIcon::None) {
        style()->standardIcon(pixmapOf(icon_)).paint(&p, QRect(x, y, kIcon, kIcon));
        x += kIcon + kPad / 2;
        // headH and the gap below it repeat the arithmetic of layoutAtAnchor; if they differ, the
        // text runs past the height reserved for it.
        headH = kIcon;
    }
    if (!title_.isEmpty()) {
        p.setFont(titleFont(font()));
        p.drawText(QRect(x, y, width(), std::max(headH, tm.height())), Qt::AlignLeft | Qt::AlignVCenter, title_);
        headH = std::max(headH, tm.height());
    }
    if (headH) y += headH + kPad / 2;
    p.setFont(font());
    // Wraps at the width used for measuring, not at the window's width, so that the lines break in
    // the same places.
    p.drawText(QRect(static_cast<int>(body.left()) + kPad, y, kMaxTextWidth, 10000), Qt::TextWordWrap | Qt::AlignLeft,
               plain(text_));
}

bool Balloon::eventFilter(QObject*, QEvent* e) {
    switch (e->type()) {
    case QEvent::MouseButtonPress:
        if ((options_ & BALLOON_CLOSE_ON_LBUTTON) && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) close();
        break;
    case QEvent::MouseMove:
        // A move event that reports the starting position does not count as movement, so a resting
        // mouse leaves the balloon open.
        if ((options_ & BALLOON_CLOSE_ON_MOUSEMOVE) &&
            static_cast<QMouseEvent*>(e)->globalPosition().toPoint() != startCursor_)
            close();
        break;
    case QEvent::KeyPress:
        if (options_ & BALLOON_CLOSE_ON_KEY) close();
        break;
    default: break;
    }
    return false;  // the event goes on to its receiver
}

}  // namespace nyx::qt
