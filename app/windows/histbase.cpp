/*
 * Draws a bar-graph control from cached pictures and turns mouse, wheel, scroll bar and button
 * input into changes of a numeric model. DrawPlot copies the labelled scale, adds the bars the
 * model computes, and the paint event puts the result on screen with the markers on top. Input
 * handlers change the model first and then repaint; Redraw sets plotDue_, which delays the drawing
 * to the next paint. Create must run before commands arrive, because it makes the scroll bar and
 * the buttons.
 */
#include "windows/histbase.h"

#include "controls/velmora_controls.h"
#include "services/gui/aboutdlg.h"

#include "qt/clipboard.h"
#include "qt/message.h"
#include "qt/resources.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

using namespace hist;
using velmora_controls::CMButton;

namespace {

constexpr unsigned kMkControl = 0x0008;
constexpr QRgb kBlue = qRgb(0, 0, 255);
constexpr QRgb kRed = qRgb(255, 0, 0);
constexpr QRgb kGreen = qRgb(0, 255, 0);

// A repeat button that shows one of the program's icons centred on its face.
class HistButton : public CMButton {
public:
    explicit HistButton(int iconId) {
        icon_ = nyx::qt::resourceBitmap("velmora", iconId).convertToFormat(QImage::Format_ARGB32);
    }

protected:
    void paintEvent(QPaintEvent* e) override {
        CMButton::paintEvent(e);
        if (icon_.isNull()) return;
        QPainter p(this);
        QPoint at((width() - icon_.width()) / 2, (height() - icon_.height()) / 2);
        // The icon moves one pixel right and down with the pressed face, so it looks pushed in.
        if (facePressed()) at += QPoint(1, 1);
        p.drawImage(at, icon_);
    }

private:
    QImage icon_;
};

// Paints one column upwards from kBaseline in an image of three bytes per pixel, red first. A
// column outside the image is skipped and a height of 0 or less paints nothing. Rows are not
// checked, so height must not exceed kBaseline + 1.
void bar(QImage& img, int x, int height, QRgb colour) {
    if (x < 0 || x >= img.width()) return;
    for (int i = 0; i < height; ++i) {
        uchar* p = img.scanLine(kBaseline - i) + 3 * x;
        p[0] = static_cast<uchar>(qRed(colour));
        p[1] = static_cast<uchar>(qGreen(colour));
        p[2] = static_cast<uchar>(qBlue(colour));
    }
}

void drawRightAligned(QPainter& p, const Label& l) {
    // The box ends at l.x: with l.x = 40 it spans x from -260 to 39, and longer text grows to the
    // left.
    p.drawText(QRect(l.x - 300, l.y, 300, 16), Qt::AlignRight | Qt::AlignTop, QString::fromStdString(l.text));
}

}  // namespace

CHistBase::CHistBase(int backgroundId, int bits, int alignUpper, int pattern)
    : model_(bits, alignUpper, pattern), backgroundId_(backgroundId) {
    RegisterVelmoraDialogs();
    background_ = nyx::qt::resourceBitmap("velmora", backgroundId).convertToFormat(QImage::Format_RGB888);
    // A missing picture has size 0 by 0 and takes this branch too, so later copies have the size
    // and pixel format that the bars are written in.
    if (background_.size() != QSize(kWidth, kHeight)) {
        background_ = QImage(kWidth, kHeight, QImage::Format_RGB888);
        background_.fill(colourScheme() ? QColor(32, 32, 32) : QColor(240, 240, 240));
    }
    // The scale's small serif face; the pinned sans face where there is none.
    font_ = QFont(QStringLiteral("Liberation Serif"));
    font_.setPixelSize(12);
    font_.setWeight(QFont::Thin);
    font_.setStyleStrategy(QFont::NoAntialias);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::ClickFocus);
    // Moves must arrive with no button held, because mouseMoveEvent sets the cursor shape between
    // drags.
    setMouseTracking(true);
}

CHistBase::~CHistBase() = default;

bool CHistBase::Create(DWORD style, const QRect& rect, QWidget* parent, int id) {
    rect_ = rect;
    const QRect r(0, 0, rect.width(), rect.height());
    // the plot without the lower label strip and the corner of buttons 102 and 103
    QPolygon poly;
    // For a 594 by 158 rectangle this covers the full width down to row 102, then columns 0 to 541
    // down to row 142.
    poly << QPoint(r.left(), r.top()) << QPoint(r.right() + 1, r.top()) << QPoint(r.right() + 1, r.bottom() + 1 - 55)
         << QPoint(r.right() + 1 - 52, r.bottom() + 1 - 55) << QPoint(r.right() + 1 - 52, r.bottom() + 1 - 15)
         << QPoint(r.left(), r.bottom() + 1 - 15);
    region_ = QRegion(poly);
    setParent(parent);
    setGeometry(rect);
    setProperty("nyxCtrlId", id);

    // WM_CREATE: scroll bar, buttons
    const int sbw = style & WS_VSCROLL ? std::max(0, rect.width() - kWidth) : 0;
    // The bar gets the width beyond kWidth, so 594 leaves 17 pixels. Without WS_VSCROLL it is
    // hidden but still exists, and SyncScrollBar keeps it at the model's exponent.
    bar_ = new QScrollBar(Qt::Vertical, this);
    bar_->setGeometry(kWidth, 0, sbw, rect.height());
    bar_->setRange(3, 21);
    bar_->setSingleStep(1);
    bar_->setPageStep(2);
    bar_->setValue(model_.vertExp());
    bar_->setVisible(sbw > 0);
    // The signal comes before the bar takes over its new value, so OnScrollAction can still
    // replace the position.
    connect(bar_, &QAbstractSlider::actionTriggered, this, [this](int a) { OnScrollAction(a); });

    struct Spec {
        int id;
        QRect rect;
        int icon;
        DWORD style;
    };
    // The order must follow the ids 100 to 103, since button() finds a slot by subtracting
    // kZoomIn.
    const Spec specs[4] = {
        {kZoomIn, QRect(QPoint(432, 144), QPoint(471, 157)), IDI_HIST_ZOOMIN, velmora_controls::BS_PUSHBUTTON},
        {kZoomOut, QRect(QPoint(90, 144), QPoint(129, 157)), IDI_HIST_ZOOMOUT, velmora_controls::BS_PUSHBUTTON},
        {kZoomMarkers, QRect(QPoint(544, 102), QPoint(574, 120)), IDI_HIST_MARKERS, velmora_controls::BS_PUSHBUTTON},
        {kFullView, QRect(QPoint(544, 122), QPoint(574, 140)), IDI_HIST_FULLVIEW,
         velmora_controls::BS_PUSHLIKE | velmora_controls::BS_CHECKBOX},
    };
    const bool dark = colourScheme();
    for (int k = 0; k < 4; ++k) {
        const Spec& s = specs[k];
        auto* b = new HistButton(s.icon);
        const DWORD back = !dark ? 0 : s.id == kZoomOut ? 0x646464 : 0x202020;
        b->Create(QString(), s.style | velmora_controls::WS_VISIBLE, s.rect, this, static_cast<UINT>(s.id), back);
        b->SetThemeHelper(&velmora_controls::g_ThemeHelper);
        b->setFocusPolicy(Qt::StrongFocus);
        buttons_[k] = b;
    }
    // Stays hidden until DrawMarkers receives a pair without a -1.
    button(kZoomMarkers)->hide();
    nyx::qt::onMessage(this, nyx::os::WM_COMMAND, [this](const nyx::os::WndMessage& m) -> LRESULT {
        // The low 16 bits of wParam are the button id. A zero lParam means no click, and OnCommand
        // then toggles the full-view box itself.
        OnCommand(static_cast<int>(m.wParam & 0xFFFF), m.lParam != 0);
        return 0;
    });
    // setParent leaves a widget hidden, so it has to be shown again.
    show();
    return true;
}

CMButton* CHistBase::button(int id) const {
    const int k = id - kZoomIn;
    return k >= 0 && k < 4 ? buttons_[k] : nullptr;
}

void CHistBase::SetMode(int mode, int value) { model_.SetMode(mode, value); }

// Draws the picture at once when there is data but requests no repaint; the caller needs Redraw
// for that. Null data leaves the last picture in place.
void CHistBase::SetData(int count, int width, int height, const void* data, int vertExp, int zoomExp, int offset,
                        bool raw) {
    model_.SetData(count, width, height, data, vertExp, zoomExp, offset, raw);
    SyncScrollBar();
    if (data) DrawPlot();
}

void CHistBase::Redraw(bool invalidateAll) {
    if (model_.data()) plotDue_ = true;
    if (invalidateAll) update();
    else update(region_);
}

void CHistBase::GetMarkers(int* minimum, int* maximum) const {
    if (minimum) *minimum = model_.minimum();
    if (maximum) *maximum = model_.maximum();
}

QImage CHistBase::plotPicture() {
    if (plotDue_ && model_.data()) DrawPlot();
    return plot_;
}

void CHistBase::SyncScrollBar() {
    if (!bar_) return;
    // Blocked signals keep listeners from taking the model's own change for a scroll by the user.
    const QSignalBlocker block(bar_);
    bar_->setValue(model_.vertExp());
}

// ---- pictures ---------------------------------------------------------------------

void CHistBase::DrawScale() {
    // The labels go on a copy, so background_ stays unlabelled for the next scale.
    scale_ = background_.copy();
    QPainter p(&scale_);
    p.setFont(font_);
    p.setPen(colourScheme() ? Qt::white : Qt::black);
    for (const Label& l : model_.ScaleLabels()) drawRightAligned(p, l);
    model_.ScaleDrawn();
}

void CHistBase::DrawPlot() {
    plotDue_ = false;
    const Plot& plot = model_.Compute();
    // The scale is kept between plots and drawn again only when the model has dropped it or none
    // exists yet.
    if (!model_.ScaleValid() || scale_.isNull()) DrawScale();
    if (plot.color) {
        work_ = scale_.copy();
        for (int c = 0; c < plot.columns; ++c) {
            const Bar& b = plot.bars[c];
            // The stride must come from the image because rows are padded to four bytes: 577
            // pixels take 1731 bytes but a row is 1732.
            DrawColourColumn(work_.bits(), static_cast<int>(work_.bytesPerLine()), kPlotLeft + c, b.r, b.g, b.b);
        }
        plot_ = work_;
    } else {
        plot_ = scale_.copy();
        for (int c = 0; c < plot.columns; ++c)
            bar(plot_, kPlotLeft + c, plot.bars[c].height, plot.bars[c].red ? kRed : kBlue);
    }
    // The readout goes on the plot, not on the scale, so the next plot starts without the old
    // text.
    if (const auto label = model_.ReadoutLabel()) {
        QPainter p(&plot_);
        p.setFont(font_);
        p.setPen(colourScheme() ? Qt::white : Qt::black);
        drawRightAligned(p, *label);
    }
}

void CHistBase::DrawMarkers(QPainter* painter, int minimum, int maximum, int mean) {
    // One missing marker is enough to leave the stored values and the button as they are.
    if (minimum == -1 || maximum == -1) return;
    model_.StoreMarkers(minimum, maximum, mean);
    if (CMButton* b = button(kZoomMarkers)) b->show();
    if (!painter) return;
    QPainter& p = *painter;
    p.save();
    // Keeps lines and grips out of the strip beside the plot that belongs to the scroll bar.
    p.setClipRect(QRect(0, 0, kWidth, kHeight));
    if (const auto label = model_.MeanLabel()) {
        p.setFont(font_);
        p.setPen(colourScheme() ? Qt::white : Qt::black);
        drawRightAligned(p, *label);
    }
    const std::vector<VLine> lines = model_.MarkerLines();
    for (const VLine& l : lines) {
        p.setPen(QColor::fromRgb(l.red ? kRed : kGreen));
        p.drawLine(l.x, l.y0, l.x, l.y1 - 1);  // the end point is not drawn
    }
    // the grips: a flag left of the minimum line, right of the maximum line
    p.setPen(QColor::fromRgb(kGreen));
    p.setBrush(QColor::fromRgb(kGreen));
    if (model_.minColumn() >= 0) {
        const int c = model_.minColumn();
        // The tip sits beside the line at height 77 and the base is 20 pixels high; for column 100
        // the base is at x = 117, and at x = 133 for the maximum grip.
        p.drawPolygon(QPolygon({QPoint(kPlotLeft + c - 1, 77), QPoint(c + 17, 67), QPoint(c + 17, 87)}));
    }
    if (model_.maxColumn() >= 0) {
        const int c = model_.maxColumn();
        p.drawPolygon(QPolygon({QPoint(kPlotLeft + c - 1, 77), QPoint(c + 33, 67), QPoint(c + 33, 87)}));
    }
    p.restore();
}

void CHistBase::paintEvent(QPaintEvent*) {
    if (plotDue_ && model_.data()) DrawPlot();
    if (plot_.isNull()) return;
    QPainter p(this);
    // Markers are painted over the cached picture, never into it, so a drag needs no new plot and
    // a clipboard copy shows none.
    p.drawImage(0, 0, plot_);
    if (model_.minimum() >= 0 && model_.maximum() >= 0)
        DrawMarkers(&p, model_.minimum(), model_.maximum(), model_.mean());
}

// ---- input -------------------------------------------------------------------------

void CHistBase::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
    const QPoint pt = e->position().toPoint();
    model_.Press(pt.x(), pt.y());
    setFocus(Qt::MouseFocusReason);
}

void CHistBase::mouseMoveEvent(QMouseEvent* e) {
    const QPoint pt = e->position().toPoint();
    const MoveResult r = model_.Move(pt.x(), pt.y());
    // During a drag the cursor keeps its shape, even when the pointer gets ahead of the marker.
    if (model_.drag() == kDragNone) setCursor(model_.cursorHot() ? Qt::SizeHorCursor : Qt::ArrowCursor);
    // Repaints the cached plot with the moved markers, while redrawAll below has the bars computed
    // again.
    if (r.invalidatePlot) update(region_);
    if (r.redrawAll) Redraw(true);
}

void CHistBase::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(e);
    const int r = model_.Release(e->position().toPoint().x());
    if (r == 1) {
        // sent, so that the frame has taken the new range when the drag ends
        LRESULT result = 0;
        nyx::qt::send(nyx::os::mainWindow(), WM_HIST_MARKERS, static_cast<WPARAM>(identity), 1, {}, &result);
    } else if (r == 2) {
        Redraw(true);
    }
}

bool CHistBase::OnMouseWheel(unsigned keyFlags, int delta, QPoint) {
    // A false answer means nothing to redraw; otherwise the bar has to follow, as the wheel can
    // change the vertical exponent.
    if (model_.Wheel((keyFlags & kMkControl) != 0, delta)) {
        SyncScrollBar();
        Redraw(true);
    }
    return true;
}

void CHistBase::wheelEvent(QWheelEvent* e) {
    const unsigned flags = e->modifiers() & Qt::ControlModifier ? kMkControl : 0;
    OnMouseWheel(flags, e->angleDelta().y(), e->position().toPoint());
    e->accept();
}

void CHistBase::focusInEvent(QFocusEvent* e) {
    QWidget::focusInEvent(e);
    // Passes the focus on to a button, so keys go there after a click on the plot. Before Create
    // there is no button and the focus stays here.
    if (CMButton* b = button(kZoomOut)) b->setFocus(Qt::OtherFocusReason);
}

void CHistBase::OnScrollAction(int action) {
    using A = QAbstractSlider::SliderAction;
    HistModel::ScrollAction a;
    switch (action) {
    case A::SliderSingleStepSub: a = HistModel::kLineUp; break;
    case A::SliderSingleStepAdd: a = HistModel::kLineDown; break;
    case A::SliderPageStepSub: a = HistModel::kPageUp; break;
    case A::SliderPageStepAdd: a = HistModel::kPageDown; break;
    case A::SliderToMinimum: a = HistModel::kTop; break;
    case A::SliderToMaximum: a = HistModel::kBottom; break;
    case A::SliderMove: a = HistModel::kTrack; break;
    default: return;
    }
    // The position the action leads to, which for a drag is where the thumb is now.
    const int track = bar_->sliderPosition();
    model_.Scroll(a, track);
    // The model's exponent replaces Qt's own step, and the bar takes it as its value once this
    // handler returns.
    bar_->setSliderPosition(model_.vertExp());
    if (model_.data()) DrawPlot();
    update();
}

void CHistBase::ApplyCheck(std::optional<bool> check) {
    // No value means that the zoom leaves the full-view box as it is.
    if (!check) return;
    if (CMButton* b = button(kFullView)) b->setCheck(*check ? 1 : 0);
}

void CHistBase::OnCommand(int id, bool fromClick) {
    switch (id) {
    case kZoomIn: ApplyCheck(model_.ZoomIn()); break;
    case kZoomOut: ApplyCheck(model_.ZoomOut()); break;
    case kZoomMarkers: ApplyCheck(model_.ZoomToMarkers()); break;
    case kFullView: {
        CMButton* b = button(kFullView);
        // a click has toggled the push-like box already; a repeat has not
        if (!fromClick) b->setCheck(b->check() ? 0 : 1);
        // The model takes the state after the toggle: a box at 0 becomes 1 and turns the full view
        // on, whichever side toggled it.
        model_.FullView(b->check() != 0);
        break;
    }
    default: return;
    }
    // The cached scale must go before the redraw, or DrawPlot could put the new bars on the old
    // labels.
    model_.DropScale();
    Redraw(true);
}

int CHistBase::CopyToClipboard(const std::int32_t* values, int count) {
    nyx::qt::ClipboardContent content;
    // Fetched through plotPicture so that a plot still waiting for its paint is drawn before it is
    // copied.
    const QImage plot = plotPicture();
    if (!plot.isNull()) content.dib = nyx::qt::packedDibFromImage(plot);
    if (model_.mode() == kModeGraph && values) {
        content.text = QString::fromStdString(GraphText(values, count));
    }
    return nyx::qt::putClipboard(content) ? 1 : 0;
}
