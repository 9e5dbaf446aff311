/*
 * Turns mouse gestures, menu commands and paint events of an image window into calls to the camera
 * object and the frame. Pointer positions pass through Geometry and the anz functions to become
 * image pixels, which the line, crosshair and colour check store and the rectangle tools hand on.
 * A press starts a gesture, moves update it and a release or a further press ends it; m_bandKind,
 * bLineDrawing and ptPanStart hold what is running. paintEvent copies the picture under the camera
 * lock, draws the overlays and queues the next read-out, so that questions to the user stay out of
 * painting.
 */
#include "windows/camwinanz.h"

#include "os/bitmap.h"
#include "os/prompt.h"
#include "qt/balloon.h"
#include "qt/menu_builder.h"
#include "qt/message.h"
#include "qt/render_pass.h"
#include "services/gui/aboutdlg.h"
#include "services/gui/extmsgbox.h"
#include "windows/anzinfo.h"
#include "windows/camwintrace.h"

#include <QContextMenuEvent>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QRubberBand>
#include <QScrollBar>

#include <cstdio>

namespace {

constexpr const char* kSource = "CamWinAnz";
constexpr std::uint32_t kCrossHintMs = 4000;
constexpr std::uint32_t kInfoBalloonMs = 5000;

// A COLORREF holds red in its lowest byte: 0x002020FF gives red 255, green 32 and blue 32.
QColor fromColorRef(unsigned c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

CamWinPoint packed(anz::Point p) { return {p.x, p.y}; }

// Text beyond 95 characters is cut off, since snprintf keeps the last byte of the buffer for the
// terminator.
std::string formatChannel(const char* fmt, int value) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, fmt, value);
    return buffer;
}

}  // namespace

anz::RoiOrigin CCamWinAnz::s_roiOrigin;

// Takes the orientation flags from the camera, so that the menu's check marks and the first toggle
// start from its current state. A null camera is accepted; the methods that need one test for it.
CCamWinAnz::CCamWinAnz(AnzCamera* camera, ICamWinFrame* mainFrame, int cameraIndex, int channel, int iconId,
                       int cameraCount, QWidget* parent)
    : CCamWinBase(mainFrame, cameraIndex, channel, iconId, cameraCount, parent), pCamera(camera) {
    iWindowKind = kCamWinAnalysis;
    setMouseTracking(true);
    m_band = new QRubberBand(QRubberBand::Rectangle, this);
    m_band->hide();
    if (pCamera) {
        std::uint8_t flip = 0, mirror = 0, left = 0, right = 0;
        pCamera->GetFlipMirrorRotate(&flip, &mirror, &left, &right);
        bFlip = flip != 0;
        bMirror = mirror != 0;
        bRotLeft = left != 0;
        bRotRight = right != 0;
        bColorCamera = pCamera->IsColor(0) != 0;
        bRegionSupported = (pCamera->GetAnalysisFlag() & 0xFFFF) != 0;
    }
    // the bars scroll the picture, then the frame scrolls the camera's other windows
    for (QScrollBar* bar : findChildren<QScrollBar*>()) {
        const bool horizontal = bar->orientation() == Qt::Horizontal;
        // actionTriggered reports actions on the bar and not plain setValue calls, so a position
        // set by code does not start another round of scrolling.
        connect(bar, &QScrollBar::actionTriggered, this, [this, horizontal](int) {
            Trace(__LINE__);
            if (pMainFrame) pMainFrame->SyncScroll(this, m_view.lastScrollPosition(), horizontal);
        });
    }
    AddAnzCommands();
}

CCamWinAnz::~CCamWinAnz() { Trace(__LINE__); }

void CCamWinAnz::Trace(int line) const { WriteMessageTrace(kSource, line); }

// Built anew on each call, because zoom and scroll position change between events.
anz::ViewGeometry CCamWinAnz::Geometry() const {
    return {m_view.zoom(), m_view.scrollX(), m_view.scrollY(), m_view.imageWidth(), m_view.imageHeight()};
}

anz::Point CCamWinAnz::ImagePoint(const QPoint& client) const {
    return anz::ToImage(Geometry(), client.x(), client.y());
}

bool CCamWinAnz::CameraRunning() const {
    if (!pMainFrame) return false;
    const FrameRunState s = pMainFrame->RunState();
    return s.livePreview || s.recording || s.singleAcquisition;
}

// A true result also means that pCamera is not null; OnRightDown relies on this and uses the
// camera without a test of its own.
bool CCamWinAnz::RegionAllowed() const {
    return !CameraRunning() && pCamera && !pCamera->IsDemo() && bRegionSupported;
}

// ---- calls from the frame ----------------------------------------------------------------

int CCamWinAnz::UpdateBitmap(const nyx::Bitmap* bitmap) {
    // Ends the current series of region selections: the next FinishRegion asks the camera for
    // origin and binning again.
    bRegionSet = false;
    bImagePending = true;
    const int result = SetBitmap(bitmap);
    if (result == 1) {
        // Positions from the old size would point at other pixels. Negative ends keep
        // PaintOverlays from drawing the line.
        ptLineStart = ptLineEnd = {-2, -2};
        ptCross = {-1, -1};
        if (pMainFrame) pMainFrame->ShowHistogramWindow(iCamIndex, iChannel, -1, packed(ptLineStart), packed(ptLineEnd));
    }
    return result;
}

void CCamWinAnz::SetLinePoints(CamWinPoint start, CamWinPoint end) {
    ptLineStart = {start.x, start.y};
    ptLineEnd = {end.x, end.y};
    update();
}

void CCamWinAnz::SetMarker(int colour, int halfLength) {
    iMarkerColor = colour;
    iMarkerLength = halfLength;
    update();
}

// ---- painting ------------------------------------------------------------------------------

void CCamWinAnz::paintEvent(QPaintEvent* e) {
    // The picture belongs to the camera: copy it only under the camera lock
    // (the acquisition thread takes it too); the overlays are always drawn.
    if (!pCamera) {
        CCamWinBase::paintEvent(e);
    } else if (pCamera->LockCamera(true) == 0) {
        // When the lock returns a non-zero value, the picture is left out of this paint and
        // strInfo keeps its last text.
        CCamWinBase::paintEvent(e);
        if (bInfoShown) strInfo = ImageInfoText(pCamera->CurrentImageInfo(), false);
        pCamera->LockCamera(false);
    }
    // Created after the base class has painted, so the overlays land on top of the picture.
    QPainter painter(this);
    PaintOverlays(painter);
    // When renderingOnly() is true the pass ends with the drawing: no read-out is queued and the
    // pending image stays unreported.
    if (nyx::qt::renderingOnly()) return;
    if (bReadoutOwner) ScheduleReadout();
    // Several bitmaps handed over before one paint give a single message, and repaints without a
    // new bitmap give none.
    if (bImagePending) {
        nyx::os::postMessage(nyx::os::mainWindow(), WM_CAMWIN_PAINTED, 0, iCamIndex);
        bImagePending = false;
    }
}

void CCamWinAnz::PaintOverlays(QPainter& painter) {
    const anz::ViewGeometry g = Geometry();
    if (iMarkerColor >= 0) {
        const anz::Crosshair c = anz::PlaceCrosshair(g, ptCross, iMarkerLength);
        // Painting can change state here: the stored position is dropped, so that the menu and the
        // hint work with a centred crosshair afterwards.
        if (c.backToCentre) ptCross = {-1, -1};
        painter.setPen(QPen(fromColorRef(static_cast<unsigned>(iMarkerColor)), 1));
        painter.drawLine(c.cx - c.arm, c.cy, c.cx + c.arm, c.cy);
        painter.drawLine(c.cx, c.cy - c.arm, c.cx, c.cy + c.arm);
    }
    // The end point alone decides. While a new line has a start but its end is still (-1, -1),
    // nothing is drawn until the pointer moves.
    if (ptLineEnd.x >= 0 && ptLineEnd.y >= 0) {
        const anz::Point a = anz::ToClient(g, ptLineStart), b = anz::ToClient(g, ptLineEnd);
        painter.setPen(QPen(fromColorRef(kLineColor), 1));
        painter.drawLine(a.x, a.y, b.x, b.y);
    }
    if (bInfoShown) {
        QFont font("Times New Roman");
        font.setStyleHint(QFont::Serif);
        font.setPixelSize(16);
        font.setWeight(QFont::Normal);
        painter.setFont(font);
        painter.setPen(iMarkerColor >= 0 ? fromColorRef(static_cast<unsigned>(iMarkerColor)) : QColor(Qt::white));
        QString text = QString::fromStdString(strInfo);
        // The line feed alone breaks the line in drawText, so the carriage returns are taken out
        // first.
        text.replace("\r\n", "\n");
        painter.drawText(QRect(10, 20, 190, 680), Qt::AlignLeft | Qt::AlignTop, text);
    }
}

// ---- read-out and colour check -------------------------------------------------------------

void CCamWinAnz::ScheduleReadout() {
    // The read-out may ask a question: never from inside a paint.
    if (m_readoutQueued) return;
    // Paints that follow before the queued call runs share it, so a burst of repaints leads to one
    // read-out.
    m_readoutQueued = true;
    QPointer<CCamWinAnz> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self) return;
            // Cleared before the read-out, so that a paint during its question can queue the next
            // one. The owner flag is tested again below because it may have changed while the call
            // waited.
            self->m_readoutQueued = false;
            if (self->bReadoutOwner) self->Readout();
        },
        Qt::QueuedConnection);
}

// Maps the stored read-out position to a camera pixel, taking rotation and sensor size into
// account, and sends its value to the frame. The null test also covers CheckColor, which uses the
// camera without testing it.
void CCamWinAnz::Readout() {
    if (!pCamera) return;
    const anz::Point p = anz::ReadoutPixel(Geometry(), iReadoutX, iReadoutY, bRotLeft, bRotRight,
                                           pCamera->GetWidth(), pCamera->GetHeight());
    std::string text;
    // Three colour values are read only when both camera and window are in colour; otherwise one
    // value is shown.
    if (bColorCamera && bColorWindow) {
        int r = 0, g = 0, b = 0;
        pCamera->GetPixelRGB(p.x, p.y, iChannel, &r, &g, &b);
        text = anz::ReadoutTextColor(p, r, g, b);
    } else {
        text = anz::ReadoutTextBW(p, pCamera->GetPixelValue(p.x, p.y, iChannel));
    }
    if (pMainFrame) pMainFrame->ShowPixelInfo(text, this);
    CheckColor();
}

void CCamWinAnz::CheckColor() {
    // An x of -1 means that the check is off. bColorQuestion keeps a second question from opening
    // while the first one waits, since read-outs may still arrive then.
    if (ptCheck.x == -1 || bColorQuestion) return;
    int r = 0, g = 0, b = 0;
    pCamera->GetPixelRGB(ptCheck.x, ptCheck.y, iChannel, &r, &g, &b);
    const double now = anz::Hue(r, g, b);
    const double reference = anz::Hue(iRefColor[0], iRefColor[1], iRefColor[2]);
    if (!anz::IsColorError(now, reference)) return;
    bColorQuestion = true;
    // Yes ends the check. With No it stays on, and the next read-out that finds a wrong hue asks
    // again.
    if (ExtMessageBox("Color error! Cancel Color Checking?", EMB_NOYES | EMB_ICONSTOP) == nyx::os::IDYES)
        ptCheck = {-1, -1};
    bColorQuestion = false;
}

// Switches the check on or off, with ptCheck.x as the switch. Switching on stores the pixel under
// the pointer and its colour at that moment; CheckColor compares later images with this fixed
// reference.
void CCamWinAnz::ToggleColorCheck(const QPoint& at) {
    QString text;
    if (ptCheck.x == -1) {
        ptCheck = ImagePoint(at);
        if (pCamera) pCamera->GetPixelRGB(ptCheck.x, ptCheck.y, iChannel, &iRefColor[0], &iRefColor[1], &iRefColor[2]);
        bColorQuestion = false;
        text = "Detection on!";
    } else {
        ptCheck = {-1, -1};
        text = "Detection off!";
    }
    nyx::qt::Balloon::show("Color error:", text, nyx::qt::BalloonIcon::Information, mapToGlobal(at),
                           nyx::qt::BALLOON_CLOSE_ON_MOUSEMOVE | nyx::qt::BALLOON_CLOSE_ON_KEY,
                           nyx::qt::kBalloonShortMs);
}

// ---- mouse ---------------------------------------------------------------------------------

void CCamWinAnz::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        Trace(__LINE__);
        OnLeftDown(e);
    } else if (e->button() == Qt::RightButton) {
        Trace(__LINE__);
        OnRightDown(e);
    } else {
        CCamWinBase::mousePressEvent(e);
    }
}

void CCamWinAnz::OnLeftDown(QMouseEvent* e) {
    const QPoint at = e->position().toPoint();
    const Qt::KeyboardModifiers mods = e->modifiers();
    // The order of the tests sets the priority. Shift with Ctrl starts a range band whose control
    // flag lets FinishRange choose white balance. Ctrl alone starts a region band if one is
    // allowed; otherwise the press goes on to panning, unless a line is being drawn.
    if (mods & Qt::ShiftModifier)
        StartBand(Band::Range, at, mods & Qt::ControlModifier);
    else if ((mods & Qt::ControlModifier) && RegionAllowed())
        StartBand(Band::Region, at, true);
    else if (!bLineDrawing) {
        ptPanStart = at;
        // Saved only when nothing is stored yet, so that a second press before EndPan cannot save
        // the closed hand as the cursor to restore.
        if (!m_savedCursor) m_savedCursor = cursor();
        setCursor(Qt::ClosedHandCursor);
    }
    if (bLineDrawing) {
        // A left press fixes a line that was following the pointer. Its end is the one from the
        // last move, not a new point taken from this press.
        bLineDrawing = false;
        if (pMainFrame)
            pMainFrame->ShowHistogramWindow(iCamIndex, iChannel, ColorSelector(), packed(ptLineStart),
                                            packed(ptLineEnd));
        ShowLength(at);
        update();
    } else {
        setFocus(Qt::MouseFocusReason);
    }
}

void CCamWinAnz::OnRightDown(QMouseEvent* e) {
    const Qt::KeyboardModifiers mods = e->modifiers();
    const bool shift = mods & Qt::ShiftModifier, control = mods & Qt::ControlModifier;
    // Press, drag and release with both keys held draw a line in one gesture; OnRightUp sets its
    // final end point.
    if (shift && control) {
        ptLineStart = ImagePoint(e->position().toPoint());
        ptLineEnd = {-1, -1};
        bLineDrawing = true;
        update();
    } else if (control && RegionAllowed()) {
        // The question counts from 1: camera index 0 appears as Channel 1.
        const std::string text = formatChannel("Set ROI to \\pMaximum \\ofor Channel %d?", iCamIndex + 1);
        if (ExtMessageBox(text.c_str(), EMB_NOYES | EMB_ICONQUESTION, 0, this) == nyx::os::IDYES)
            pCamera->SetNewROI(-1, -1, -1, -1, 0);
    }
}

void CCamWinAnz::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        if (m_bandKind != Band::None) FinishBand(e->position().toPoint());
        // Runs on each left release, whichever gesture was active. Without a pan it just sets
        // ptPanStart to its idle value.
        EndPan();
        return;
    }
    if (e->button() == Qt::RightButton) {
        Trace(__LINE__);
        OnRightUp(e);
        return;
    }
    CCamWinBase::mouseReleaseEvent(e);
}

void CCamWinAnz::OnRightUp(QMouseEvent* e) {
    const QPoint at = e->position().toPoint();
    // Stored before any decision, because the line tool and crosshair commands run later and need
    // the clicked pixel, not the pointer's position by then.
    ptRightClick = ImagePoint(at);
    const Qt::KeyboardModifiers mods = e->modifiers();
    if ((mods & Qt::ShiftModifier) && (mods & Qt::ControlModifier)) {
        bLineDrawing = false;
        // A start with a negative coordinate leaves no line to finish, so the release goes on to
        // the menu.
        if (ptLineStart.x >= 0 && ptLineStart.y >= 0) {
            ptLineEnd = ptRightClick;
            if (anz::LineTooShort(ptLineStart, ptLineEnd)) {
                ResetLine();
            } else {
                ShowLength(at);
                if (pMainFrame)
                    pMainFrame->ShowHistogramWindow(iCamIndex, iChannel, ColorSelector(), packed(ptLineStart),
                                                    packed(ptLineEnd));
            }
            update();
            return;
        }
    }
    ShowAnzMenu(e->globalPosition().toPoint());
}

// The frame is told (-2, -2), while the window then keeps (-1, -1), the value the points have at
// creation. Both hide the line.
void CCamWinAnz::ResetLine() {
    ptLineStart = ptLineEnd = {-2, -2};
    if (pMainFrame)
        pMainFrame->ShowHistogramWindow(iCamIndex, iChannel, ColorSelector(), packed(ptLineStart), packed(ptLineEnd));
    ptLineStart = ptLineEnd = {-1, -1};
}

void CCamWinAnz::ShowLength(const QPoint& at) {
    nyx::qt::Balloon::show("Distance", QString::fromStdString(anz::LineLengthText(ptLineStart, ptLineEnd)),
                           nyx::qt::BalloonIcon::Information, mapToGlobal(at), 0, nyx::qt::kBalloonShortMs);
}

void CCamWinAnz::mouseMoveEvent(QMouseEvent* e) {
    const QPoint at = e->position().toPoint();
    // The order of these tests matters. A band takes the move even in an inactive window, a line
    // comes next, and read-out, crosshair hint and panning follow only without either.
    if (m_bandKind != Band::None) {
        // normalized() keeps the size positive when the drag goes up or to the left of its origin.
        m_band->setGeometry(QRect(m_bandOrigin, at).normalized());
        return;
    }
    if (!bActive) return;
    if (bLineDrawing) {
        ptLineEnd = ImagePoint(at);
        update();
        return;
    }
    // read-out: the pixel under the pointer, the zoom anchored there
    m_view.SetAnchor(at.x(), at.y());
    // Limits the position to the visible picture: at x 700 with a visible width of 640, cx is 639
    // and outside becomes true.
    const int cx = std::min(at.x(), m_view.visibleWidth() - 1);
    const int cy = std::min(at.y(), m_view.visibleHeight() - 1);
    const bool outside = cx != at.x() || cy != at.y();
    bool changed = false;
    if (cx != iReadoutX) {
        iReadoutX = m_view.scrollX() + cx;
        changed = true;
    }
    if (cy != iReadoutY) {
        iReadoutY = m_view.scrollY() + cy;
        changed = true;
    }
    if (changed) {
        StartPixelReadout();
        // Past the right or bottom edge the limited position is stored, but no pixel is read from
        // here.
        if (!outside) Readout();
    }
    // the hint about resetting a moved crosshair, once
    if (ptCross.x != -1 && bCrossHintPending && anz::NearCrosshair(ImagePoint(at), ptCross)) {
        nyx::qt::Balloon::show("Crosshair",
                               "Press right mouse button and\r\nselect 'Reset Crosshair' to reset\r\ncrosshair position.",
                               nyx::qt::BalloonIcon::Information, mapToGlobal(at), nyx::qt::BALLOON_CLOSE_ON_KEY,
                               kCrossHintMs);
        // The hint stays off until OnSetCrosshair resets the crosshair.
        bCrossHintPending = false;
    }
    // An x of -1 means that no pan is running. Each bar moves by its present position plus the
    // delta, and the frame gets that same sum for the other windows.
    if (ptPanStart.x() != -1) {
        const int dv = anz::PanDelta(ptPanStart.y(), at.y(), m_view.imageHeight());
        const int v = m_view.barPosition(false) + dv;
        SetScrollPosition(v, false);
        if (pMainFrame) pMainFrame->SyncScroll(this, v, false);
        const int dh = anz::PanDelta(ptPanStart.x(), at.x(), m_view.imageWidth());
        const int h = m_view.barPosition(true) + dh;
        SetScrollPosition(h, true);
        if (pMainFrame) pMainFrame->SyncScroll(this, h, true);
        // The start follows the pointer, so each move adds only the step since the last one. With
        // a fixed start, the whole distance would be added again on each move.
        ptPanStart = at;
    }
}

void CCamWinAnz::EndPan() {
    ptPanStart = {-1, -1};
    if (m_savedCursor) {
        setCursor(*m_savedCursor);
        m_savedCursor.reset();
    }
}

// A pan ends when the pointer leaves, so the saved cursor comes back even if no release arrives.
void CCamWinAnz::leaveEvent(QEvent* e) {
    EndPan();
    CCamWinBase::leaveEvent(e);
}

// Qt delivers the first press and release before this event, so OnLeftDown has already run once
// for the same double click.
void CCamWinAnz::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return CCamWinBase::mouseDoubleClickEvent(e);
    Trace(__LINE__);
    ToggleColorCheck(e->position().toPoint());
}

void CCamWinAnz::wheelEvent(QWheelEvent* e) {
    Trace(__LINE__);
    // The base class goes first, so that the position passed on below is the one after the wheel
    // step.
    CCamWinBase::wheelEvent(e);
    if (pMainFrame) pMainFrame->SyncScroll(this, m_view.lastScrollPosition(), false);
}

// ---- rubber band ---------------------------------------------------------------------------

void CCamWinAnz::StartBand(Band kind, const QPoint& at, bool control) {
    m_bandKind = kind;
    m_bandOrigin = at;
    // The state of Ctrl is kept from the press; letting go of the key during the drag does not
    // change the tool.
    m_bandControl = control;
    m_band->setGeometry(QRect(at, QSize()));
    m_band->show();
    bTrackerVisible = true;
}

void CCamWinAnz::FinishBand(const QPoint& at) {
    const Band kind = m_bandKind;
    // Cleared first, because FinishRegion opens a message box and moves that arrive meanwhile must
    // no longer stretch the band.
    m_bandKind = Band::None;
    // a press without a drag makes no rectangle
    const bool rectangle = at != m_bandOrigin;
    const anz::ClientRect band{m_bandOrigin.x(), m_bandOrigin.y(), at.x(), at.y()};
    if (rectangle && pCamera) {
        if (kind == Band::Range)
            FinishRange(band);
        else
            FinishRegion(band);
    }
    // Hidden only now, so the chosen area stays marked while the region question is open.
    m_band->hide();
    bTrackerVisible = false;
    update();
}

// Uses the band either for white balance or for the display range. FinishBand has tested pCamera,
// and neither this method nor FinishRegion tests it again.
void CCamWinAnz::FinishRange(const anz::ClientRect& band) {
    anz::RangeRect r = anz::RangeToolRect(Geometry(), band);
    if (bColorWindow && m_bandControl) {
        r = anz::EvenOrigin(r);
        pCamera->AutoWhiteBalance(r.x0, r.y0, r.x1, r.y1, iChannel);
    } else {
        int minimum = 0, maximum = 0;
        // The argument order differs from AutoWhiteBalance: here both x values come first, then
        // both y values. Mixing the two orders would measure another area.
        pCamera->AutoRangeRect(r.x0, r.x1, r.y0, r.y1, &minimum, &maximum, 0, iChannel);
        pCamera->SetConvertRange(minimum, maximum, iChannel, 3);
    }
    // The camera converts before the size update and the frame's refresh, so both follow the new
    // setting. OnAutoRange ends with the same steps.
    pCamera->Convert(nullptr, 0);
    UpdateImageSize();
    if (pMainFrame) pMainFrame->RefreshWindowCamera(this);
}

void CCamWinAnz::FinishRegion(const anz::ClientRect& band) {
    // Until a new bitmap arrives, further selections are worked out from the origin and binning
    // read for the first one.
    if (!bRegionSet) {
        anz::RoiOrigin o;
        pCamera->GetOldROIInPix(&o.x, &o.y, &o.binH, &o.binV);
        s_roiOrigin = o;
    }
    const anz::SensorRect s = anz::SensorRoi(Geometry(), band, s_roiOrigin);
    // Any answer but Yes leaves bRegionSet as it was, so a declined first selection has the origin
    // read again next time.
    if (ExtMessageBox("Set \\pnew ROI\\o for Camera ?", EMB_NOYES | EMB_ICONQUESTION, 0, this) != nyx::os::IDYES)
        return;
    if (pCamera->SetNewROI(s.x0, s.x1, s.y0, s.y1, bRegionSet ? 1 : 0) != 0)
        ExtMessageBox("\\pROI\\o not supported!", EMB_OK | EMB_ICONINFORMATION, 0, this);
    bRegionSet = true;
}

// ---- activation and closing ----------------------------------------------------------------

void CCamWinAnz::showEvent(QShowEvent* e) {
    CCamWinBase::showEvent(e);
    if (m_activationHooked) return;
    // A widget can be shown many times, but the connection is made once. If there is no subwindow
    // yet, the flag stays false and a later show tries again.
    if (QMdiSubWindow* sub = subWindow()) {
        m_activationHooked = true;
        connect(sub, &QMdiSubWindow::windowStateChanged, this, [this](Qt::WindowStates before, Qt::WindowStates now) {
            // The exclusive or keeps only the bits that changed. Maximising an active window
            // changes the maximised bit alone, so it does not count as an activation.
            if ((before ^ now) & Qt::WindowActive) OnMdiActivate(now & Qt::WindowActive);
        });
        // The subwindow may have become active before the connection existed, and no signal would
        // report that any more.
        if (sub->isActiveWindow() || (sub->windowState() & Qt::WindowActive)) OnMdiActivate(true);
    }
}

void CCamWinAnz::OnMdiActivate(bool active) {
    Trace(__LINE__);
    // mouseMoveEvent depends on this flag for everything except the rubber band. The frame hears
    // of activation only; losing it just clears the flag.
    bActive = active;
    if (active && pMainFrame) pMainFrame->SetActiveCamera(iCamIndex, iChannel);
}

// ---- context menu and commands ---------------------------------------------------------------

void CCamWinAnz::contextMenuEvent(QContextMenuEvent* e) {
    // the mouse's menu opens on the right button's release
    if (e->reason() == QContextMenuEvent::Mouse) return;
    Trace(__LINE__);
    ShowAnzMenu(e->globalPos());
}

void CCamWinAnz::ShowAnzMenu(const QPoint& globalPos) {
    RegisterVelmoraDialogs();
    QMenu* menu = nyx::qt::buildPopupMenu("velmora", IDR_MENU_ANALYSIS, &m_router, this);
    if (!menu) return;
    // The crosshair entry is offered only while a crosshair is shown. Its label uses the same test
    // as OnSetCrosshair, so text and action agree.
    if (iMarkerColor >= 0) {
        menu->addSeparator();
        const bool near = anz::NearCrosshair(ptRightClick, ptCross);
        menu->addAction(m_router.makeAction(ID_SET_CROSSHAIR, near ? "Reset Crosshair" : "Set Crosshair", menu));
    }
    ShowContextMenu(menu, globalPos);
}

// Pairs most commands with a function that sets the enabled or checked state. The state is worked
// out from the members on each update, so a toggle needs no separate call to keep its check mark
// right.
void CCamWinAnz::AddAnzCommands() {
    using nyx::qt::CmdUI;
    m_commands.add(ID_IMAGE_PROPERTIES, [this](int) { OnImageProperties(); },
                   [this](CmdUI& ui) { ui.setCheck(bInfoShown ? 1 : 0); });
    m_commands.add(
        ID_ANZ_CAMERA_CONTROL,
        [this](int) {
            Trace(__LINE__);
            if (pMainFrame) pMainFrame->OpenCameraControl(this, 0);
        },
        [this](CmdUI& ui) { ui.enable(!CameraRunning()); });
    m_commands.add(ID_CONVERT_CONTROL_BW, [this](int) {
        Trace(__LINE__);
        if (pMainFrame) pMainFrame->OpenConvertControlBW(this);
    });
    m_commands.add(
        ID_CONVERT_CONTROL_COLOR,
        [this](int) {
            Trace(__LINE__);
            if (pMainFrame) pMainFrame->OpenConvertControlColor(this);
        },
        [this](CmdUI& ui) { ui.enable(bColorCamera); });
    // the frame balances the colours; the window only says when it can
    m_commands.add(ID_AUTO_BALANCE_COLOR, {}, [this](CmdUI& ui) { ui.enable(bColorCamera); });
    m_commands.add(ID_HISTOGRAM_WINDOW, [this](int) {
        Trace(__LINE__);
        // Opens the histogram without a line; the negative points also remove a line drawn
        // earlier.
        ptLineStart = ptLineEnd = {-1, -1};
        if (pMainFrame)
            pMainFrame->ShowHistogramWindow(iCamIndex, iChannel, bColorCamera && bColorWindow ? 1 : 0,
                                            packed(ptLineStart), packed(ptLineEnd));
    });
    m_commands.add(ID_ANZ_AUTO_RANGE_PEAK, [this](int) { OnAutoRange(0); });
    m_commands.add(ID_ANZ_AUTO_RANGE_CROP, [this](int) { OnAutoRange(1); });
    m_commands.add(ID_AUTO_EXPOSURE, [this](int) { OnAutoExposure(); },
                   [this](CmdUI& ui) {
                       // OnAutoExposure repeats the type and model test and does not rely on this
                       // state.
                       ui.enable(pCamera && anz::AutoExposureAllowed(pCamera->GetCamType(), pCamera->GetCamModel()) &&
                                 !CameraRunning());
                   });
    m_commands.add(
        ID_FLIP,
        [this](int) {
            Trace(__LINE__);
            bFlip = !bFlip;
            UpdateOrientation();
        },
        [this](CmdUI& ui) { ui.setCheck(bFlip ? 1 : 0); });
    m_commands.add(
        ID_MIRROR,
        [this](int) {
            Trace(__LINE__);
            bMirror = !bMirror;
            UpdateOrientation();
        },
        [this](CmdUI& ui) { ui.setCheck(bMirror ? 1 : 0); });
    m_commands.add(
        ID_ROTATE_LEFT,
        [this](int) {
            Trace(__LINE__);
            bRotLeft = !bRotLeft;
            // The two rotations exclude each other: switching one on clears the other, and
            // switching it off leaves no rotation.
            if (bRotLeft) bRotRight = false;
            UpdateOrientation();
        },
        [this](CmdUI& ui) { ui.setCheck(bRotLeft ? 1 : 0); });
    m_commands.add(
        ID_ROTATE_RIGHT,
        [this](int) {
            Trace(__LINE__);
            bRotRight = !bRotRight;
            if (bRotRight) bRotLeft = false;
            UpdateOrientation();
        },
        [this](CmdUI& ui) { ui.setCheck(bRotRight ? 1 : 0); });
    m_commands.add(ID_LINE_TOOL, [this](int) {
        // Starts at the last right-click point. No button needs to be held: moves draw the line
        // until a left press ends it.
        ptLineStart = ptRightClick;
        bLineDrawing = true;
    });
    m_commands.add(ID_SET_CROSSHAIR, [this](int) { OnSetCrosshair(); });
}

void CCamWinAnz::OnImageProperties() {
    if (!pCamera) return;
    strInfo = ImageInfoText(pCamera->CurrentImageInfo(), true);
    // The balloon appears only when the text is switched on. It shows the version built with true,
    // while paintEvent later rebuilds strInfo with false.
    if (!bInfoShown)
        nyx::qt::Balloon::show("Image Properties", QString::fromStdString(strInfo), nyx::qt::BalloonIcon::Information,
                               QCursor::pos(), 0, kInfoBalloonMs);
    bInfoShown = !bInfoShown;
    update();
}

void CCamWinAnz::OnAutoRange(int crop) {
    Trace(__LINE__);
    // Passing null still clears bRegionSet and marks an image as pending, so the next paint
    // reports to the main window. This happens even without a camera.
    UpdateBitmap(nullptr);
    if (!pCamera) return;
    pCamera->AutoRange(crop, 0);
    pCamera->Convert(nullptr, 0);
    UpdateImageSize();
    if (pMainFrame) pMainFrame->RefreshWindowCamera(this);
}

void CCamWinAnz::OnAutoExposure() {
    Trace(__LINE__);
    if (!pCamera || !anz::AutoExposureAllowed(pCamera->GetCamType(), pCamera->GetCamModel())) return;
    const std::optional<anz::Notice> notice = anz::AutoExposureNotice(pCamera->AutoExposure());
    // the camera converted its image with the new display range
    if (pMainFrame) pMainFrame->RefreshWindowCamera(this);
    // Comes last, so that the frame has been asked to refresh before the message box waits for an
    // answer.
    if (notice) ExtMessageBox(notice->text.c_str(), notice->flags, 0, this);
}

// Passes on all four flags together, so a toggle that also cleared the opposite rotation reaches
// camera and frame in one step.
void CCamWinAnz::UpdateOrientation() {
    if (pCamera) pCamera->SetFlipMirrorRotate(bFlip, bMirror, bRotLeft, bRotRight);
    if (pMainFrame) pMainFrame->SyncOrientation(this, bFlip, bMirror, bRotLeft, bRotRight);
}

void CCamWinAnz::OnSetCrosshair() {
    if (iMarkerColor < 0) return;
    // A click near the crosshair sends it back to the centre and arms the hint again; a click
    // elsewhere moves it there.
    if (anz::NearCrosshair(ptRightClick, ptCross)) {
        ptCross = {-1, -1};
        bCrossHintPending = true;
    } else {
        ptCross = ptRightClick;
    }
    update();
}
