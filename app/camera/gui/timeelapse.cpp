/*
 * Shows the countdown of a timed operation and closes itself when the total is reached. Each call
 * of SetElapsed turns the seconds passed into the remaining-time text and a bar position in
 * thousandths. A left press reaches BeginDrag by three routes: the window's own mouse events, the
 * event filter on the remaining-time control, and the bar, which looks up its owning dialog. From
 * the first drag on, MoveTo has no effect, so the user's placement wins.
 */
#include "camera/gui/timeelapse.h"

#include "camera/gui/guiresources.h"
#include "qt/control_classes.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace {
constexpr int kTimeelapseTemplate = 100;
constexpr int kTimeelapseBar = 1003;
constexpr int kRemaining = 1004;
constexpr int kClose = 1005;

// Climbs the parent chain, since the bar need not be a direct child of the dialog. Yields null
// when no CTimeElapse is above it, and the mouse handlers then do nothing.
CTimeElapse* owningDialog(QWidget* w) {
    for (; w; w = w->parentWidget())
        if (auto* d = dynamic_cast<CTimeElapse*>(w)) return d;
    return nullptr;
}
}  // namespace

void CMyProgressCtrl::registerClass() {
    static std::once_flag once;
    std::call_once(once, [] {
        nyx::qt::registerControlClass("CMyProgressCtrl", [](const nyx::qt::ControlClassContext& ctx) -> QWidget* {
            return new CMyProgressCtrl(ctx.parent);
        });
    });
}

void CMyProgressCtrl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The filled share is pos / m_iHigh of the widget: at 200 pixels, range 0 to 1000 and position
    // 250, the right edge becomes 200 * 250 / 1000 - 1 = 49, so 50 pixels are filled. The product
    // is made in 64 bits to keep it from overflowing.
    const int pos = std::max(m_iPos, m_iLow);
    QRect r = rect();
    if (m_iHigh != 0) {
        if (m_bVertical)
            r.setBottom(static_cast<int>(static_cast<long long>(r.bottom() + 1) * pos / m_iHigh) - 1);
        else
            r.setRight(static_cast<int>(static_cast<long long>(r.right() + 1) * pos / m_iHigh) - 1);
    }
    p.fillRect(r, QColor(0, 86, 149));
}

// The bar tells the dialog of clicks on it, so that it moves the window too.
void CMyProgressCtrl::mousePressEvent(QMouseEvent* e) {
    if (CTimeElapse* d = owningDialog(parentWidget()); d && e->button() == Qt::LeftButton)
        d->BeginDrag(e->globalPosition().toPoint());
}

void CMyProgressCtrl::mouseMoveEvent(QMouseEvent* e) {
    if (CTimeElapse* d = owningDialog(parentWidget())) d->DragTo(e->globalPosition().toPoint());
}

CTimeElapse::CTimeElapse(QWidget* parent, std::int32_t totalSeconds)
    : nyx::qt::Dialog(CameraDialogModule(), kTimeelapseTemplate, parent), m_iTotal(totalSeconds) {
    onCommand(kClose, nyx::qt::BN_CLICKED, [this](nyx::qt::Notification&) { Destroy(); });
}

CMyProgressCtrl* CTimeElapse::bar() const { return dynamic_cast<CMyProgressCtrl*>(item(kTimeelapseBar)); }

bool CTimeElapse::onInitDialog() {
    Dialog::onInitDialog();
    if (CMyProgressCtrl* b = bar()) b->SetRange(0, 1000);
    // a click on a control drags the window as well (the bar reports its own)
    if (QWidget* edit = item(kRemaining)) edit->installEventFilter(this);
    return true;
}

// Reaching the total ends the window: Destroy schedules the deletion, so the caller must drop its
// pointer once it has passed seconds >= m_iTotal.
void CTimeElapse::SetElapsed(int seconds) {
    if (seconds >= m_iTotal) {
        Destroy();
        return;
    }
    const int left = m_iTotal - seconds;
    char text[32];
    // With a total of 200 and 75 seconds passed, 125 are left and the text reads " 2 : 05".
    std::snprintf(text, sizeof text, "% 2d : %02d", left / 60, left % 60);
    setItemText(kRemaining, QString::fromLatin1(text));
    if (CMyProgressCtrl* b = bar()) b->SetPos(m_iTotal > 0 ? seconds * 1000 / m_iTotal : 0);
}

void CTimeElapse::MoveTo(int x, int y) {
    if (!m_bUserMoved) move(x, y);
}

// Keeps the distance from the frame corner to the cursor, so the window stays under the point
// where it was gripped. A press at (510, 320) on a frame at (500, 300) stores (10, 20); a move to
// (610, 320) then puts the frame at (600, 300).
void CTimeElapse::BeginDrag(const QPoint& globalPos) {
    dragging_ = true;
    m_bUserMoved = 1;
    dragOffset_ = globalPos - frameGeometry().topLeft();
}

void CTimeElapse::DragTo(const QPoint& globalPos) {
    if (dragging_) move(globalPos - dragOffset_);
}

void CTimeElapse::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) BeginDrag(e->globalPosition().toPoint());
    Dialog::mousePressEvent(e);
}

void CTimeElapse::mouseMoveEvent(QMouseEvent* e) {
    DragTo(e->globalPosition().toPoint());
    Dialog::mouseMoveEvent(e);
}

// The type is tested before the cast to QMouseEvent. The event still goes on to the base filter,
// so the drag does not swallow it here.
bool CTimeElapse::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::MouseButtonPress) {
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->button() == Qt::LeftButton) BeginDrag(me->globalPosition().toPoint());
    } else if (e->type() == QEvent::MouseMove) {
        DragTo(static_cast<QMouseEvent*>(e)->globalPosition().toPoint());
    }
    return Dialog::eventFilter(watched, e);
}

// Can run inside the dialog's own Close handler, so the object is hidden at once but deleted only
// after control is back in the event loop.
void CTimeElapse::Destroy() {
    hide();
    deleteLater();
}
