/*
 * Shows one camera bitmap in an MDI child window and turns Qt events into calls on m_view, which
 * does the zoom and scroll arithmetic. The view answers through the CamViewHost methods here,
 * which measure, resize and repaint the window and drive the two scroll bars. The paint event
 * draws the plan the view makes. Two flags hold the bars' visibility for layout, client size and
 * painting alike. A close is reported to the frame at most once, from the close event or the
 * destructor.
 */
#include "windows/camwinbase.h"

#include "formats/dibutil.h"
#include "os/bitmap.h"
#include "qt/bitmap_paint.h"
#include "qt/clipboard.h"
#include "qt/keys.h"
#include "qt/mdi.h"
#include "qt/menu_builder.h"
#include "services/framecommands.h"
#include "services/gui/aboutdlg.h"
#include "windows/camwintrace.h"

#include <QAction>
#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int kToolTipChars = 79;

}  // namespace

CCamWinBase::CCamWinBase(ICamWinFrame* mainFrame, int cameraIndex, int channel, int iconId, int cameraCount,
                         QWidget* parent)
    : QWidget(parent),
      iCameraCount(cameraCount),
      iCamIndex(cameraIndex),
      iChannel(channel),
      bColorWindow(iconId == IDI_CAMWIN_COLOR),
      pMainFrame(mainFrame),
      iIconId(iconId),
      m_hBar(new QScrollBar(Qt::Horizontal, this)),
      m_vBar(new QScrollBar(Qt::Vertical, this)) {
    setAttribute(Qt::WA_OpaquePaintEvent);  // the paint covers the whole client area
    setFocusPolicy(Qt::StrongFocus);
    // WM_CREATE: both ranges 0..10000, both bars hidden
    for (QScrollBar* bar : {m_hBar, m_vBar}) {
        bar->setRange(0, camwin::kScrollRange);
        bar->hide();
        bar->setFocusPolicy(Qt::NoFocus);
    }
    // Qt emits actionTriggered with the proposed slider position but before it changes the value,
    // so OnBarAction can put the view's own step in its place.
    connect(m_hBar, &QScrollBar::actionTriggered, this, [this](int a) { OnBarAction(true, a); });
    connect(m_vBar, &QScrollBar::actionTriggered, this, [this](int a) { OnBarAction(false, a); });
    m_router.setActiveChild([this] { return &m_commands; });
    AddCommands();
    m_view.SetClientSize(ClientSize());
}

// Covers a window destroyed without a close event. The derived part is already gone here, so the
// frame then gets a plain CCamWinBase.
CCamWinBase::~CCamWinBase() { NotifyClosed(); }

void CCamWinBase::Trace(int line) const { WriteMessageTrace("CamWinBase", line); }

// The MDI child becomes this widget's parent: closing deletes it and this object with it, so
// pointers held elsewhere end there. An invalid rect leaves the geometry that addChild gave.
QMdiSubWindow* CCamWinBase::Create(const QString& title, bool visible, const QRect& rect, nyx::qt::MdiArea* area) {
    if (pMainFrame) pMainFrame->SetFrameMenu(iCameraCount > 1 ? IDR_CAMWIN_MULTI : IDR_CAMWIN);
    QMdiSubWindow* sub = area->addChild(this, rect);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->setWindowTitle(title);
    sub->setWindowIcon(VelmoraIcon(iIconId));
    // WM_WINDOWPOSCHANGING: a normal window keeps 100 pixels of height; a
    // maximised one fills the area and a minimised one is its caption alone
    sub->setMinimumHeight(camwin::kMinWindowHeight);
    connect(sub, &QMdiSubWindow::windowStateChanged, sub, [sub](Qt::WindowStates, Qt::WindowStates now) {
        const bool normal = !(now & (Qt::WindowMaximized | Qt::WindowMinimized));
        sub->setMinimumHeight(normal ? camwin::kMinWindowHeight : 0);
        // the minimised size was taken while the 100 pixels still held
        if (now & Qt::WindowMinimized) sub->resize(sub->width(), sub->minimumSizeHint().height());
    });
    if (rect.isValid()) sub->setGeometry(rect);
    if (visible) sub->show();
    return sub;
}

// Null until Create has run; FrameWidget then falls back to the widget itself, so the size methods
// still work.
QMdiSubWindow* CCamWinBase::subWindow() const { return qobject_cast<QMdiSubWindow*>(parentWidget()); }

QWidget* CCamWinBase::FrameWidget() const {
    if (QMdiSubWindow* sub = subWindow()) return sub;
    return const_cast<CCamWinBase*>(this);
}

// The pointer is kept and read by later paints, so the bitmap must live until it is replaced or
// forgotten. Null keeps the present image and only repaints. The result is 1 when the scaled size
// changed from a non-empty one, else 0.
int CCamWinBase::SetBitmap(const nyx::Bitmap* bitmap) { return m_view.SetBitmap(bitmap); }

void CCamWinBase::AddCommands() {
    for (std::size_t i = 0; i < camwin::kZoomCommands.size(); ++i) {
        const int index = static_cast<int>(i);
        // The check callback does more than ask: UpdateZoomCheck also sets the view's zoom index
        // to the matching entry, which brings it back in step after CheckedZoom has reset the
        // factor to 1.0.
        m_commands.add(
            camwin::kZoomCommands[i],
            [this, index](int) {
                Trace(__LINE__);
                m_view.ZoomTo(index);
            },
            [this, index](nyx::qt::CmdUI& ui) { ui.setCheck(m_view.UpdateZoomCheck(index) ? 1 : 0); });
    }
    // Indices run from 0 to 6. Keys and wheel do not pass through these enable callbacks; ZoomIn
    // and ZoomOut hold the limits themselves.
    m_commands.add(
        camwin::ID_ZOOM_IN,
        [this](int) {
            Trace(__LINE__);
            m_view.ZoomIn();
        },
        [this](nyx::qt::CmdUI& ui) { ui.enable(m_view.zoomIndex() < 6); });
    m_commands.add(
        camwin::ID_ZOOM_OUT,
        [this](int) {
            Trace(__LINE__);
            m_view.ZoomOut();
        },
        [this](nyx::qt::CmdUI& ui) { ui.enable(m_view.zoomIndex() > 0); });
    m_commands.add(camwin::ID_COPY_TO_CLIPBOARD, [this](int) { CopyToClipboard(); });
}

// ---- painting ----------------------------------------------------------------------------

void CCamWinBase::PaintImage(QPainter& painter) {
    // PlanPaint also corrects the view: on an axis where the image is smaller than the client it
    // resets the scroll offset.
    const camwin::PaintPlan plan = m_view.PlanPaint();
    for (const camwin::Rect& r : plan.black)
        if (r.width > 0 && r.height > 0) painter.fillRect(QRect(r.x, r.y, r.width, r.height), Qt::black);
    if (m_view.bitmap()) {
        const camwin::Size client = m_view.client();
        painter.save();
        // Above zoom 1 the target is enlarged to whole source pixels and can start before the
        // client and end past it.
        painter.setClipRect(QRect(0, 0, client.width, client.height));
        for (const camwin::PaintCopy& c : plan.copies) {
            if (c.target.width <= 0 || c.target.height <= 0) continue;
            const QRect target(c.target.x, c.target.y, c.target.width, c.target.height);
            nyx::qt::drawBitmap(painter, *m_view.bitmap(), target, QPointF(c.sourceX, c.sourceY), c.scale);
        }
        painter.restore();
    }
    // a bar the image no longer needs goes away after this paint
    if ((plan.hideHorizontalBar && m_hBarVisible) || (plan.hideVerticalBar && m_vBarVisible)) {
        QPointer<CCamWinBase> self(this);
        const bool h = plan.hideHorizontalBar, v = plan.hideVerticalBar;
        // Hiding a bar changes the layout of child widgets, so it waits for the event loop instead
        // of running inside the paint. ShowBar ignores a bar that is hidden by then.
        QMetaObject::invokeMethod(
            this,
            [self, h, v] {
                if (!self) return;
                if (h) self->ShowBar(true, false);
                if (v) self->ShowBar(false, false);
            },
            Qt::QueuedConnection);
    }
}

void CCamWinBase::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PaintImage(painter);
    // the corner between two shown bars belongs to neither
    if (m_hBarVisible && m_vBarVisible)
        painter.fillRect(QRect(width() - VScrollWidth(), height() - HScrollHeight(), VScrollWidth(), HScrollHeight()),
                         palette().window());
}

// ---- window geometry ---------------------------------------------------------------------

void CCamWinBase::LayoutBars() {
    // Each bar gives up the corner only while the other is shown: in a 400 x 300 widget with two
    // 16-pixel bars, the horizontal one is 384 wide and the vertical one 284 high.
    const int hh = HScrollHeight(), vw = VScrollWidth();
    m_hBar->setGeometry(0, height() - hh, width() - (m_vBarVisible ? vw : 0), hh);
    m_vBar->setGeometry(width() - vw, 0, vw, height() - (m_hBarVisible ? hh : 0));
}

// The view needs the new client size before it fits the bars. UpdateScrollBars may resize the
// window and lead back here; that nested call lays out the bars, but its own UpdateScrollBars
// returns at once.
void CCamWinBase::resizeEvent(QResizeEvent*) {
    Trace(__LINE__);
    LayoutBars();
    m_view.SetClientSize(ClientSize());
    m_view.UpdateScrollBars();
    update();
}

bool CCamWinBase::IsMaximized() const { return FrameWidget()->isMaximized(); }
int CCamWinBase::HScrollHeight() const { return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_hBar); }
int CCamWinBase::VScrollWidth() const { return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_vBar); }

camwin::Size CCamWinBase::WindowSize() const {
    const QSize s = FrameWidget()->size();
    return {s.width(), s.height()};
}

// Goes by the flags, not by Qt's visibility, so it also holds before the window is shown.
camwin::Size CCamWinBase::ClientSize() const {
    return {std::max(0, width() - (m_vBarVisible ? VScrollWidth() : 0)),
            std::max(0, height() - (m_hBarVisible ? HScrollHeight() : 0))};
}

void CCamWinBase::ResizeWindow(camwin::Size size) { FrameWidget()->resize(size.width, size.height); }

void CCamWinBase::ShowBar(bool horizontal, bool show) {
    bool& visible = horizontal ? m_hBarVisible : m_vBarVisible;
    if (visible == show) return;
    // The flag changes first because LayoutBars and ClientSize read it.
    visible = show;
    (horizontal ? m_hBar : m_vBar)->setVisible(show);
    LayoutBars();
}

void CCamWinBase::SetBar(bool horizontal, int position, int page) {
    QScrollBar* bar = horizontal ? m_hBar : m_vBar;
    const QSignalBlocker block(bar);
    if (page >= 0) {
        // a Windows bar's range includes its page; Qt's ends where the page starts
        bar->setPageStep(std::max(1, page));
        // With page 4000 the range is 0..6000: an image 1000 wide with 400 visible has its last
        // offset at 600, which is position 6000. The range must come before setValue, which clamps
        // to it. A negative page leaves the range alone.
        bar->setRange(0, std::max(0, camwin::kScrollRange - page));
    }
    bar->setValue(position);
}

void CCamWinBase::Invalidate() { update(); }

void CCamWinBase::OnBarAction(bool horizontal, int action) {
    Trace(__LINE__);
    QScrollBar* bar = horizontal ? m_hBar : m_vBar;
    int code = camwin::SB_ENDSCROLL;
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: code = camwin::SB_LINEDOWN; break;
    case QAbstractSlider::SliderSingleStepSub: code = camwin::SB_LINEUP; break;
    case QAbstractSlider::SliderPageStepAdd: code = camwin::SB_PAGEDOWN; break;
    case QAbstractSlider::SliderPageStepSub: code = camwin::SB_PAGEUP; break;
    case QAbstractSlider::SliderToMinimum: code = camwin::SB_TOP; break;
    case QAbstractSlider::SliderToMaximum: code = camwin::SB_BOTTOM; break;
    case QAbstractSlider::SliderMove: code = camwin::SB_THUMBTRACK; break;
    default: break;
    }
    // Only SB_THUMBTRACK uses the slider position; the other codes move by the view's own steps.
    m_view.OnScroll(horizontal, code, bar->sliderPosition());
    // the bar shows the view's position, not the step Qt would take
    bar->setSliderPosition(m_view.barPosition(horizontal));
}

// ---- input -------------------------------------------------------------------------------

void CCamWinBase::wheelEvent(QWheelEvent* e) {
    Trace(__LINE__);
    const int delta = e->angleDelta().y();
    if (delta != 0 || (e->modifiers() & Qt::ControlModifier)) m_view.OnWheel(delta, e->modifiers() & Qt::ControlModifier);
    e->accept();
}

// An override looks at the key first and passes on what it does not use. Only an answer of exactly
// 1 from the frame counts as used.
bool CCamWinBase::OnKeyDown(int vk) {
    Trace(__LINE__);
    if (vk == nyx::qt::VK_SUBTRACT) {
        m_view.ZoomOut();
        return true;
    }
    if (vk == nyx::qt::VK_ADD) {
        m_view.ZoomIn();
        return true;
    }
    return pMainFrame && pMainFrame->HandleKey(vk) == 1;
}

void CCamWinBase::keyPressEvent(QKeyEvent* e) {
    const int vk = nyx::qt::vkFor(e);
    // Code 0 skips OnKeyDown; QWidget's handler ignores the event, so a parent can still have the
    // key.
    if (vk != 0 && OnKeyDown(vk)) {
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
    // A key the frame has had already (an unused one, or one whose command
    // answers 0, as Insert's quick save) ends here: passed on up it would
    // reach the frame's own key handling and run a second time.
    if (vk != 0) e->accept();
}

bool CCamWinBase::GetToolTip(int id, QString* text) {
    Trace(__LINE__);
    std::string frameText;
    if (!pMainFrame || !pMainFrame->GetToolTipText(id, frameText)) return false;
    if (text) *text = QString::fromStdString(frameText).left(kToolTipChars);
    return true;
}

void CCamWinBase::CopyToClipboard() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return;
    // Cleared before the bitmap is checked, so copying without an image leaves the clipboard
    // empty.
    clipboard->clear();
    if (!m_view.bitmap()) return;
    std::vector<std::uint8_t> dib = BitmapToDIB(m_view.bitmap(), 0, 0, nullptr);
    if (dib.empty()) return;
    nyx::qt::ClipboardContent content;
    content.dib = std::move(dib);
    nyx::qt::putClipboard(content);
}

// Chosen entries reach m_commands through m_router. The result can be null, which ShowContextMenu
// accepts.
QMenu* CCamWinBase::BuildContextMenu() {
    RegisterVelmoraDialogs();
    return nyx::qt::buildPopupMenu("velmora", IDR_MENU_BROWSER, &m_router, this);
}

void CCamWinBase::ShowContextMenu(QMenu* menu, const QPoint& globalPos) {
    if (!menu) return;
    menu->exec(globalPos);
    menu->deleteLater();
}

// ---- closing -----------------------------------------------------------------------------

void CCamWinBase::closeEvent(QCloseEvent* e) {
    NotifyClosed();
    e->accept();
}

void CCamWinBase::NotifyClosed() {
    if (m_closeReported) return;
    // Set before the frame is called, so a nested close cannot report twice.
    m_closeReported = true;
    Trace(__LINE__);
    // Dropped before the frame hears of the close, so a later paint gives black instead of reading
    // a bitmap its owner may have freed. bNoCloseNotify holds back only the call to the frame.
    m_view.ForgetBitmap();
    if (!bNoCloseNotify && pMainFrame) pMainFrame->ChildWindowClosed(this);
}
