/*
 * Shows a print object's pages in a window that stands in for the main window.
 * CPrint::PrintPreview hides the main window, opens a CMFrame and gives its host the print object;
 * SetUp then builds the tool bar and the view, whose constructor begins the print through the
 * host. When painting, the view gets page images from CPrint::PreviewPage by way of the host and
 * caches them until Invalidate. Placing the image goes the other way, from a tracker drag through
 * AdjustRect to a fresh rendering. Closing and printing both pass through OnEndPrintPreview, which
 * brings the main window back.
 */
#include "print/preview.h"

#include "os/hwnd.h"
#include "qt/message.h"
#include "qt/resources.h"
#include "qt/tool_bar.h"
#include "services/framecommands.h"
#include "services/gui/aboutdlg.h"
#include "services/gui/extmsgbox.h"

#include <QCloseEvent>
#include <QPainter>
#include <QPrinter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cstring>

namespace {

constexpr int kMargin = 8;  // around the sheets
constexpr int kGap = 8;     // between two sheets
constexpr const char* kCommandFailed = "Command failed.";

QCursor CursorFor(int id) {
    switch (id) {
    case 30983: return Qt::SizeFDiagCursor;
    case 30984: return Qt::SizeBDiagCursor;
    case 30985: return Qt::SizeVerCursor;
    case 30986: return Qt::SizeHorCursor;
    case 30987: return Qt::SizeAllCursor;
    case kMagnifierCursor: {
        static const QImage magnifier = nyx::qt::resourceBitmap("velmora", kMagnifierCursor);  // loaded on first use
        if (!magnifier.isNull()) return QCursor(QPixmap::fromImage(magnifier), 12, 12);
        return Qt::CrossCursor;
    }
    default: return Qt::ArrowCursor;
    }
}

}  // namespace

// ---- CPrint's preview ---------------------------------------------------------------

CMFrame* CPrint::PreviewFrame() const { return static_cast<CMFrame*>(m_PreviewFrame.data()); }

void CPrint::PrintPreview(int toolbarId) {
    // A print object has one preview at a time; a second call brings the open window to the front.
    if (m_PreviewRunning && m_PreviewFrame) {
        PreviewFrame()->raise();
        PreviewFrame()->activateWindow();
        return;
    }
    if (!HasContent()) return;
    QWidget* main = qobject_cast<QWidget*>(nyx::qt::objectOf(nyx::os::mainWindow()));
    // the preview device is the printer's
    std::unique_ptr<QPrinter> printer = nyx::qt::makePrinter();
    // without a printer, the page of the PDF file printing would write
    if (!printer) printer = nyx::qt::makeFilePrinter();
    const nyx::qt::PrinterCaps caps = nyx::qt::printerCaps(*printer);

    // Taken before the window is hidden, so the preview opens where the main window was.
    const QByteArray placement = main ? main->saveGeometry() : QByteArray();
    if (main) main->hide();
    auto* frame = new CMFrame();
    if (!placement.isEmpty()) frame->restoreGeometry(placement);
    m_PreviewRunning = true;
    m_PreviewFrame = frame;
    // The host must know the print object before StartPreview, because the view's constructor
    // already begins the print through it, and the host skips that call when it has none.
    frame->Host().m_pPrint = this;
    frame->Host().m_pHiddenMain = main;
    frame->Host().m_HiddenPlacement = placement;
    nyx::os::setMainWindow(nyx::qt::handleOf(frame));
    frame->setWindowTitle(QStringLiteral("Velmora Print Preview"));
    frame->show();
    // A failed start ends like a closed preview: the main window comes back and the frame is
    // deleted.
    if (!frame->Host().StartPreview(toolbarId, caps)) {
        frame->Host().m_bCloseFrame = true;
        frame->Host().OnEndPrintPreview();
    }
}

void CPrint::BeginPreview(const nyx::qt::PrinterCaps& caps, CPrintInfo& info) {
    m_PreviewCaps = caps;
    // the face that prints, so the preview shows what prints
    const PrintFontSize size = PrintFontSizeFor(caps.horzRes);
    m_FontName = PrintFontFace();
    m_Font = CreatePrintFont(m_FontName, size.height, size.width);
    // No page is being painted yet, so a one-pixel image supplies the painter whose font SetupGrid
    // works with. The grid gets the printer's resolution, not the size of this image.
    QImage scratch(1, 1, QImage::Format_RGB32);
    QPainter painter(&scratch);
    painter.setFont(m_Font);
    SetupGrid(painter, caps.horzRes, caps.vertRes);
    m_PageCount = 1;
    info.maxPage = 1;
    info.currentPage = 1;
}

void CPrint::PreviewPage(CPrintDC& dc, CPrintInfo& info) {
    // A page asked for while another is being drawn is refused, since both would work on the same
    // members.
    if (m_InPreviewPage || !dc.painter) return;
    m_InPreviewPage = true;
    dc.painter->save();
    dc.painter->setFont(m_Font);
    dc.painter->setPen(QPen(Qt::black, 2));
    m_PageToDraw = info.currentPage;
    PrintPage(dc);
    // PrintPage may find out the page count while drawing; RenderPage compares the value passed
    // back here with its own.
    if (m_PageCount > 1) info.maxPage = m_PageCount;
    dc.painter->restore();
    m_InPreviewPage = false;
}

// ---- host ---------------------------------------------------------------------------

void CViewPrintPreview::OnBeginPrinting(const nyx::qt::PrinterCaps& caps, CPrintInfo& info) {
    if (m_pPrint) m_pPrint->BeginPreview(caps, info);
}

void CViewPrintPreview::OnPrint(CPrintDC& dc, CPrintInfo& info) {
    if (m_pPrint) m_pPrint->PreviewPage(dc, info);
}

void CViewPrintPreview::OnEndPrinting(CPrintDC& dc, CPrintInfo& info) {
    if (m_pPrint) m_pPrint->EndPreview(dc, info);
}

bool CViewPrintPreview::StartPreview(int toolbarId, const nyx::qt::PrinterCaps& caps) {
    if (!m_Frame->SetUp(toolbarId, caps)) {
        ExtMessageBox(kCommandFailed, EMB_OK | EMB_ICONSTOP, 0, m_Frame);
        return false;
    }
    return true;
}

void CViewPrintPreview::OnEndPrintPreview() {
    // The Close command and the close box both lead here, and the print must be ended once.
    if (m_Ended) return;
    m_Ended = true;
    // The main window takes over the place the preview had last.
    const QByteArray placement = m_Frame->saveGeometry();
    // Without a view, as after a failed tool bar load, no print was begun and there is none to
    // end.
    if (m_Frame->View()) {
        CPrintDC dc;
        CPrintInfo info;
        OnEndPrinting(dc, info);
    }
    if (QWidget* main = m_pHiddenMain) {
        main->restoreGeometry(placement);
        main->show();
        nyx::os::setMainWindow(nyx::qt::handleOf(main));
    } else if (nyx::os::mainWindow() == nyx::qt::handleOf(m_Frame)) {
        nyx::os::setMainWindow(nullptr);
    }
    if (m_pPrint) m_pPrint->SetPreviewRunning(false);
    if (m_bCloseFrame) {
        m_Frame->hide();
        // Deletion is put off because the host is a member of the frame and callers go on using
        // it: Print still reads m_pPrint afterwards.
        m_Frame->deleteLater();
    }
}

// ---- preview view ---------------------------------------------------------------------

CMyPreviewView::CMyPreviewView(CViewPrintPreview* host, const nyx::qt::PrinterCaps& caps, bool tracker,
                               QWidget* parent)
    : QAbstractScrollArea(parent), m_Host(host), m_Caps(caps), m_WithTracker(tracker) {
    setObjectName(QStringLiteral("previewView"));
    viewport()->setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // The print begins here, before the first paint, so the font and grid exist when RenderPage
    // draws.
    m_Host->OnPreparePrinting(m_Info);
    m_Host->OnBeginPrinting(m_Caps, m_Info);
}

// Two sheets stand side by side at the fit zoom alone; the flag survives zooming in and applies
// again on return.
int CMyPreviewView::PagesShown() const { return m_Zoom == 0 && m_TwoPages ? 2 : 1; }

int CMyPreviewView::SheetWidth(int zoom) const {
    const int pw = std::max(1, m_Caps.physicalWidth), ph = std::max(1, m_Caps.physicalHeight);
    const QSize vp = viewport()->size();
    // Zoom 0 fits the sheets into the viewport, 2 is real size and 1 lies midway. For a viewport
    // of 816 x 616 and a sheet of 2000 x 3000 at 300 dpi, one page gives byWidth 800 and byHeight
    // 400, so fit is 400; on a 96 dpi screen full is 640 and the middle step 520. With two pages
    // byWidth is 396, which then sets the fit.
    const int n = PagesShown();
    const int byWidth = (vp.width() - 2 * kMargin - (n - 1) * kGap) / n;
    const int byHeight = nyx::qt::mulDiv(vp.height() - 2 * kMargin, pw, ph);
    const int fit = std::max(16, std::min(byWidth, byHeight));
    // full size: the sheet at the screen's resolution
    const int full = std::max(fit, nyx::qt::mulDiv(pw, std::max(1, logicalDpiX()), std::max(1, m_Caps.logPixelsX)));
    if (zoom <= 0) return fit;
    if (zoom == 1) return (fit + full) / 2;
    return full;
}

QSize CMyPreviewView::SheetSize(int zoom) const {
    const int w = SheetWidth(zoom);
    return {w, nyx::qt::mulDiv(std::max(1, m_Caps.physicalHeight), w, std::max(1, m_Caps.physicalWidth))};
}

PreviewGeometry CMyPreviewView::Geometry(int slot) const {
    PreviewGeometry g;
    const QSize sheet = SheetSize(m_Zoom);
    const QSize vp = viewport()->size();
    g.cx = sheet.width();
    // cx over cy is the scale from printer units to screen pixels.
    g.cy = std::max(1, m_Caps.physicalWidth);
    g.physOffsetX = m_Caps.physicalOffsetX;
    g.physOffsetY = m_Caps.physicalOffsetY;
    g.physWidth = std::max(1, m_Caps.physicalWidth);
    g.physHeight = std::max(1, m_Caps.physicalHeight);
    if (m_Zoom == 0) {
        const int n = PagesShown();
        const int total = n * sheet.width() + (n - 1) * kGap;
        const int left = (vp.width() - total) / 2 + slot * (sheet.width() + kGap);
        g.page = QRect(QPoint(left, (vp.height() - sheet.height()) / 2), sheet);
    } else {
        const int left = sheet.width() + 2 * kMargin < vp.width() ? (vp.width() - sheet.width()) / 2 : kMargin;
        const int top = sheet.height() + 2 * kMargin < vp.height() ? (vp.height() - sheet.height()) / 2 : kMargin;
        // This is where the sheet lies with the scroll bars at 0; callers subtract g.scroll to get
        // its place in the viewport. A sheet too large to be centred starts at the margin.
        g.page = QRect(QPoint(left, top), sheet);
        g.scroll = QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
    }
    return g;
}

QImage CMyPreviewView::RenderPage(int page, int sheetWidth) {
    ++m_RenderCount;
    const int pw = std::max(1, m_Caps.physicalWidth);
    const QSize size(std::max(1, sheetWidth),
                     std::max(1, nyx::qt::mulDiv(std::max(1, m_Caps.physicalHeight), sheetWidth, pw)));
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const double scale = static_cast<double>(size.width()) / pw;
    // Scaling before translating keeps the offset in printer units. A sheet 2000 wide in an image
    // of 400 pixels has the scale 0.2, so an offset of 50 puts the origin of the printed page 10
    // pixels in.
    painter.scale(scale, scale);
    painter.translate(m_Caps.physicalOffsetX, m_Caps.physicalOffsetY);
    CPrintDC dc{&painter, nullptr};
    // A copy, so that rendering the second sheet does not change the view's own page information.
    CPrintInfo info = m_Info;
    info.currentPage = page;
    m_Host->OnPrint(dc, info);
    painter.end();
    // A page count learned while drawing reaches the view here. Changed then refreshes the buttons
    // and asks for another paint.
    if (info.maxPage != m_Info.maxPage) {
        m_Info.maxPage = info.maxPage;
        Changed();
    }
    return image;
}

const QImage& CMyPreviewView::CachedPage(int page) {
    const int width = SheetWidth(m_Zoom);
    // Zoom and page pick the entry, and the width tells whether it still fits: a resize can change
    // the width at the same zoom and then the page is rendered again. The returned reference is
    // good until Invalidate clears the cache.
    Cached& c = m_Cache[{m_Zoom, page}];
    if (c.image.isNull() || c.sheetWidth != width) {
        c.image = RenderPage(page, width);
        c.sheetWidth = width;
    }
    return c.image;
}

void CMyPreviewView::Invalidate() { m_Cache.clear(); }

void CMyPreviewView::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    p.fillRect(viewport()->rect(), QColor(128, 128, 128));
    for (int slot = 0; slot < PagesShown(); ++slot) {
        const int page = m_Page + slot;
        // Tested inside the loop because rendering the first sheet can raise maxPage.
        if (page > m_Info.maxPage) break;
        const PreviewGeometry g = Geometry(slot);
        const QRect r = g.page.translated(-g.scroll);
        p.fillRect(r.translated(3, 3), Qt::black);  // the sheet's shadow
        p.drawImage(r.topLeft(), CachedPage(page));
    }
    if (m_bTrackerShown) m_Tracker.Draw(p);
}

void CMyPreviewView::UpdateScrollBars() {
    const QSize vp = viewport()->size();
    if (m_Zoom == 0) {
        horizontalScrollBar()->setRange(0, 0);
        verticalScrollBar()->setRange(0, 0);
        return;
    }
    const QSize content = SheetSize(m_Zoom) + QSize(2 * kMargin, 2 * kMargin);
    horizontalScrollBar()->setRange(0, std::max(0, content.width() - vp.width()));
    horizontalScrollBar()->setPageStep(vp.width());
    horizontalScrollBar()->setSingleStep(16);
    verticalScrollBar()->setRange(0, std::max(0, content.height() - vp.height()));
    verticalScrollBar()->setPageStep(vp.height());
    verticalScrollBar()->setSingleStep(16);
}

void CMyPreviewView::resizeEvent(QResizeEvent* e) {
    // The tracker's rectangle is in screen pixels of the old layout and would no longer lie on the
    // image.
    HideTracker();
    QAbstractScrollArea::resizeEvent(e);
    UpdateScrollBars();
}

void CMyPreviewView::scrollContentsBy(int, int) {
    if (m_bTrackerShown) window()->update();
    HideTracker();
    viewport()->update();
}

void CMyPreviewView::HideTracker() {
    if (m_bTrackerShown) viewport()->update();
    m_bTrackerShown = false;
    m_LastHit = RectTracker::HitNothing;
}

int CMyPreviewView::SlotAt(QPoint p) const {
    for (int slot = 0; slot < PagesShown(); ++slot) {
        if (m_Page + slot > m_Info.maxPage) break;
        const PreviewGeometry g = Geometry(slot);
        if (g.page.translated(-g.scroll).contains(p)) return slot;
    }
    return -1;
}

void CMyPreviewView::ZoomTo(int zoom, QPoint at) {
    zoom = std::clamp(zoom, 0, 2);
    if (zoom == m_Zoom) return;
    // the point of the sheet under `at` stays near it
    const PreviewGeometry before = Geometry(std::max(0, SlotAt(at)));
    const QPoint printer = ScreenToPrinter(before, at);
    // Must come before m_Zoom changes, because SlotAt works with the layout now on the screen.
    if (SlotAt(at) == 1) ++m_Page;  // zooming on the second page shows it
    m_Zoom = zoom;
    m_Page = std::min(m_Page, std::max(1, m_Info.maxPage));
    // The new ranges have to be set before the values, which would otherwise be cut to the old
    // ones.
    UpdateScrollBars();
    if (zoom > 0) {
        PreviewGeometry after = Geometry(0);
        // Without scroll, s is the point's place in the whole content: if that is x = 900 and the
        // mouse is at 300, scrolling by 600 brings it under the mouse. The scroll bars limit the
        // value at the edges, so the point may end up a little off.
        after.scroll = QPoint();
        const QPoint s = PrinterToScreen(after, printer);
        horizontalScrollBar()->setValue(s.x() - at.x());
        verticalScrollBar()->setValue(s.y() - at.y());
    }
    Changed();
}

void CMyPreviewView::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    const QPoint pos = e->position().toPoint();
    CPrint* print = m_Host->m_pPrint;
    if (m_WithTracker && print && !print->ImageRectEmpty()) {
        // The rectangle is read afresh from the print object at a press, and is looked for on the
        // first sheet.
        const QRect r = print->ImageRect();
        const ScreenRect s = PrinterToScreen(Geometry(0), r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
        m_Tracker.SetRect(s.left, s.top, s.right, s.bottom);
        const int hit = m_Tracker.HitTest(pos);
        if (hit != RectTracker::HitNothing) {
            m_bTrackerShown = true;
            m_LastHit = hit;
            m_Tracker.Begin(hit, pos);
            viewport()->update();
            return;  // the click does not zoom
        }
        // A press beside the image drops the tracker and goes on as a zoom click.
        HideTracker();
        window()->update();
    }
    // the framework's click: zoom in a step over a page, from full size back out
    if (SlotAt(pos) < 0) return;
    ZoomTo(m_Zoom < 2 ? m_Zoom + 1 : 0, pos);
}

void CMyPreviewView::mouseMoveEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    if (m_Tracker.Dragging()) {
        m_Tracker.Move(pos);
        viewport()->update();
        return;
    }
    UpdateCursor(pos);
}

void CMyPreviewView::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !m_Tracker.Dragging()) return;
    const int handle = m_Tracker.DragHandle();
    if (m_Tracker.End() && m_Host->m_pPrint) {
        const PreviewGeometry g = Geometry(0);
        // AdjustRect may stop the drag at the edge of the printed area, so the rectangle is read
        // back afterwards instead of being kept from the tracker. The cached images still show the
        // old place and are dropped.
        m_Host->m_pPrint->AdjustRect(ScreenDeltaToPrinter(g, m_Tracker.DeltaTopLeft()),
                                     ScreenDeltaToPrinter(g, m_Tracker.DeltaBottomRight()), handle);
        // the tracker sits on the image where the page now draws it
        const QRect r = m_Host->m_pPrint->ImageRect();
        const ScreenRect s = PrinterToScreen(g, r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
        m_Tracker.SetRect(s.left, s.top, s.right, s.bottom);
        Invalidate();
        window()->update();
    }
    viewport()->update();
}

void CMyPreviewView::UpdateCursor(QPoint pos) {
    int id = 0;
    if (m_bTrackerShown) {
        m_LastHit = m_Tracker.HitTest(pos);
        id = TrackerCursorId(m_LastHit);
    }
    // The tracker's cursor wins. The magnifier appears where a click would zoom in, so not at full
    // size, where a click goes back to the fit.
    if (!id && viewport()->rect().contains(pos) && SlotAt(pos) >= 0 && m_Zoom < 2) id = kMagnifierCursor;
    // The attribute is unset until a cursor was set, so the first call sets one even when the id
    // is unchanged.
    if (id != m_CursorId || !viewport()->testAttribute(Qt::WA_SetCursor)) {
        m_CursorId = id;
        viewport()->setCursor(CursorFor(id));
    }
}

void CMyPreviewView::wheelEvent(QWheelEvent* e) {
    if (auto* frame = dynamic_cast<CMFrame*>(window())) frame->OnMouseWheel(e->angleDelta().y());
    e->accept();
}

void CMyPreviewView::Changed() {
    if (auto* frame = dynamic_cast<CMFrame*>(window())) frame->UpdateBar();
    viewport()->update();
}

void CMyPreviewView::NextPage() {
    if (!CanNext()) return;
    HideTracker();
    ++m_Page;
    Changed();
}

void CMyPreviewView::PrevPage() {
    if (m_Page <= 1) return;
    HideTracker();
    --m_Page;
    Changed();
}

void CMyPreviewView::ToggleTwoPages() {
    HideTracker();
    m_TwoPages = !m_TwoPages;
    Changed();
}

void CMyPreviewView::ZoomIn() {
    HideTracker();
    ZoomTo(m_Zoom + 1, viewport()->rect().center());
}

void CMyPreviewView::ZoomOut() {
    HideTracker();
    ZoomTo(m_Zoom - 1, viewport()->rect().center());
}

void CMyPreviewView::ResetView() {
    HideTracker();
    if (CPrint* print = m_Host->m_pPrint) print->ClearImageRect();
    // the page is drawn again with the default layout, which rewrites the record
    Invalidate();
    window()->update();
    viewport()->update();
}

// ---- frame ----------------------------------------------------------------------------

CMFrame::CMFrame() : QMainWindow(nullptr, Qt::Window), m_Host(this) {
    setObjectName(QStringLiteral("printPreviewFrame"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    m_Router.setFrame(&m_Commands);
    resize(800, 600);
}

CMFrame::~CMFrame() {
    // a frame destroyed while its preview runs: its print object went with it
    // (the program is closing): the main window goes back to the hidden one
    if (!m_Host.Ended() && nyx::os::mainWindow() == nyx::qt::handleOf(this))
        nyx::os::setMainWindow(m_Host.m_pHiddenMain ? nyx::qt::handleOf(m_Host.m_pHiddenMain.data()) : nullptr);
}

bool CMFrame::SetUp(int toolbarId, const nyx::qt::PrinterCaps& caps) {
    RegisterVelmoraDialogs();  // the program's bitmaps
    // The hard copy bar adds the two-page and reset buttons and switches the tracker on; other
    // bars get none of these.
    const bool hardCopy = toolbarId == kPreviewBarHardCopy;
    std::vector<int> ids = {ID_PREVIEW_PRINT, ID_PREVIEW_NEXT, ID_PREVIEW_PREV};
    if (hardCopy) ids.push_back(ID_PREVIEW_NUMPAGE);
    ids.insert(ids.end(), {ID_PREVIEW_ZOOMIN, ID_PREVIEW_ZOOMOUT, ID_PREVIEW_CLOSE});
    if (hardCopy) ids.push_back(ID_PREVIEW_RESET);
    m_Bar = new nyx::qt::ToolBar(QStringLiteral("Print Preview"), this);
    m_Bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_Bar->setMovable(false);
    if (!m_Bar->loadStrip("velmora", toolbarId, 0, QSize(16, 16), ids, &m_Router)) {
        delete m_Bar;
        m_Bar = nullptr;
        return false;
    }
    const std::pair<int, const char*> texts[] = {
        {ID_PREVIEW_PRINT, "&Print..."}, {ID_PREVIEW_NEXT, "&Next Page"},  {ID_PREVIEW_PREV, "Pre&v Page"},
        {ID_PREVIEW_NUMPAGE, "&Two Page"}, {ID_PREVIEW_ZOOMIN, "Zoom &In"}, {ID_PREVIEW_ZOOMOUT, "Zoom &Out"},
        {ID_PREVIEW_CLOSE, "&Close"},     {ID_PREVIEW_RESET, "&Reset View"}};
    // The table names the buttons of both kinds of bar, and those missing from this one are passed
    // over.
    for (const auto& [id, text] : texts)
        if (QAction* a = m_Bar->button(id)) {
            a->setText(QString::fromLatin1(text));
            // a button shows its action's icon text, which drops an ellipsis unless it is given
            if (std::strstr(text, "...")) a->setIconText(QString::fromLatin1(text));
        }
    addToolBar(Qt::TopToolBarArea, m_Bar);

    m_View = new CMyPreviewView(&m_Host, caps, hardCopy, this);
    setCentralWidget(m_View);
    CMyPreviewView* v = m_View;
    m_Commands.add(ID_PREVIEW_CLOSE, [this](int) { Close(); });
    m_Commands.add(ID_PREVIEW_PRINT, [this](int) { Print(); });
    // The second function gives the button's state when UpdateBar runs, so a change of page or
    // zoom has to end in Changed to show on the bar.
    m_Commands.add(ID_PREVIEW_NEXT, [v](int) { v->NextPage(); }, [v](nyx::qt::CmdUI& ui) { ui.enable(v->CanNext()); });
    m_Commands.add(ID_PREVIEW_PREV, [v](int) { v->PrevPage(); }, [v](nyx::qt::CmdUI& ui) { ui.enable(v->Page() > 1); });
    m_Commands.add(ID_PREVIEW_NUMPAGE, [v](int) { v->ToggleTwoPages(); }, [v](nyx::qt::CmdUI& ui) {
        ui.enable(v->Zoom() == 0);
        ui.setText(v->TwoPages() ? QStringLiteral("&One Page") : QStringLiteral("&Two Page"));
    });
    m_Commands.add(ID_PREVIEW_ZOOMIN, [v](int) { v->ZoomIn(); }, [v](nyx::qt::CmdUI& ui) { ui.enable(v->Zoom() < 2); });
    m_Commands.add(ID_PREVIEW_ZOOMOUT, [v](int) { v->ZoomOut(); },
                   [v](nyx::qt::CmdUI& ui) { ui.enable(v->Zoom() > 0); });
    if (hardCopy) m_Commands.add(ID_PREVIEW_RESET, [v](int) { v->ResetView(); });
    UpdateBar();
    return true;
}

void CMFrame::UpdateBar() {
    if (m_Bar) m_Bar->updateButtons(m_Router);
}

void CMFrame::OnMouseWheel(int delta) {
    if (!m_View) return;
    QScrollBar* bar = m_View->verticalScrollBar();
    // the scroll bar's maximum is the framework's maximum - page + 1
    const int position = std::clamp(bar->value() - delta, 0, bar->maximum());
    bar->setValue(position);
    // Done here as well because a position that did not change causes no scrollContentsBy.
    m_View->HideTracker();
    m_View->viewport()->update();
    update();
}

void CMFrame::Close() {
    m_Host.m_bCloseFrame = true;
    m_Host.OnEndPrintPreview();
}

void CMFrame::Print() {
    // Closing first makes the hidden window the main window again, so the message below goes to it
    // and not to the preview. The host can still be read afterwards because the frame is deleted
    // later. The address of the previewed print object travels with the message.
    Close();
    LRESULT result = 0;
    const auto previewed = reinterpret_cast<LPARAM>(m_Host.m_pPrint);
    nyx::os::sendMessage(nyx::os::mainWindow(), {kPreviewPrintMessage, ID_FILE_PRINT, previewed, {}}, {}, &result);
}

void CMFrame::closeEvent(QCloseEvent* e) {
    // the close box ends the preview as Close does
    if (!m_Host.Ended()) {
        m_Host.m_bCloseFrame = true;
        m_Host.OnEndPrintPreview();
    }
    e->accept();
}
