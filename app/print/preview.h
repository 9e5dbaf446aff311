// The print preview: a top-level frame (CMFrame) that takes the application
// main window's place while it is open, a hidden host (CViewPrintPreview)
// that hands the preview's printing calls to a CPrint object, and the
// preview view (CMyPreviewView) that shows one or two pages, zooms, scrolls,
// and for a hard copy lets the user move and resize the image on the page
// with a rectangle tracker. The preview's Print closes it and asks the main
// window to print without the print dialog. GUI thread only.
#pragma once

#include "print/previewmap.h"
#include "print/print.h"
#include "print/recttracker.h"
#include "qt/command.h"

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QImage>
#include <QMainWindow>
#include <QPointer>

#include <map>

namespace nyx::qt {
class ToolBar;
}

// Sent to the application's main window by the preview's Print (wParam the
// frame's Print command, lParam the print object previewed): it prints that
// page, whichever window is active when the main window comes back.
inline constexpr std::uint32_t kPreviewPrintMessage = 0x8000 + 180;
// The preview's tool bars: with Reset View (hard copy) and the short one.
inline constexpr int kPreviewBarHardCopy = 551;
inline constexpr int kPreviewBarShort = 30723;

enum PreviewCommand : int {
    ID_PREVIEW_CLOSE = 58112,
    ID_PREVIEW_NUMPAGE = 58113,
    ID_PREVIEW_NEXT = 58114,
    ID_PREVIEW_PREV = 58115,
    ID_PREVIEW_PRINT = 58116,
    ID_PREVIEW_ZOOMIN = 58117,
    ID_PREVIEW_ZOOMOUT = 58118,
    ID_PREVIEW_RESET = 58119,
};
inline constexpr int kMagnifierCursor = 30978;

class CMFrame;
class CMyPreviewView;

// The preview's host: forwards the printing calls to the print object and
// ends the preview.
class CViewPrintPreview {
public:
    explicit CViewPrintPreview(CMFrame* frame) : m_Frame(frame) {}

    CPrint* m_pPrint = nullptr;
    QPointer<QWidget> m_pHiddenMain;  // the main window hidden while the preview runs
    QByteArray m_HiddenPlacement;     // its placement when it was hidden
    bool m_bCloseFrame = false;       // destroy the preview frame when the preview ends

    void OnDraw() {}
    void OnPreparePrinting(CPrintInfo& info) { info = CPrintInfo{}; }
    void OnBeginPrinting(const nyx::qt::PrinterCaps& caps, CPrintInfo& info);
    void OnPrint(CPrintDC& dc, CPrintInfo& info);
    void OnEndPrinting(CPrintDC& dc, CPrintInfo& info);
    // Gives the preview's placement back to the hidden main window, shows it
    // and makes it the main window again; the print object's preview ends.
    void OnEndPrintPreview();
    // The preview view with the tool bar; false (reported) when it cannot start.
    bool StartPreview(int toolbarId, const nyx::qt::PrinterCaps& caps);
    bool Ended() const { return m_Ended; }

private:
    CMFrame* m_Frame;
    bool m_Ended = false;
};

class CMyPreviewView : public QAbstractScrollArea {
public:
    CMyPreviewView(CViewPrintPreview* host, const nyx::qt::PrinterCaps& caps, bool tracker, QWidget* parent);

    // ---- state, as tests and the tool bar read it ----
    int Zoom() const { return m_Zoom; }  // 0 whole page(s), 1 middle, 2 full
    int Page() const { return m_Page; }
    int MaxPage() const { return m_Info.maxPage; }
    bool TwoPages() const { return m_TwoPages; }
    int PagesShown() const;
    bool TrackerShown() const { return m_bTrackerShown; }
    const RectTracker& Tracker() const { return m_Tracker; }
    int CursorId() const { return m_CursorId; }
    int RenderCount() const { return m_RenderCount; }
    // The mapping of page slot i (0 or 1) as it is now.
    PreviewGeometry Geometry(int slot = 0) const;
    // Page n drawn by the page painter onto a sheet sheetWidth pixels wide
    // (not cached; the cached pages are drawn with it).
    QImage RenderPage(int page, int sheetWidth);

    // ---- commands ----
    void NextPage();
    void PrevPage();
    void ToggleTwoPages();
    void ZoomIn();
    void ZoomOut();
    void ResetView();
    void HideTracker();
    bool CanNext() const { return m_Page + PagesShown() - 1 < m_Info.maxPage; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    int SheetWidth(int zoom) const;
    QSize SheetSize(int zoom) const;
    const QImage& CachedPage(int page);
    void Invalidate();
    void UpdateScrollBars();
    void ZoomTo(int zoom, QPoint at);
    // the page slot under a point, -1 beside the pages
    int SlotAt(QPoint p) const;
    void UpdateCursor(QPoint p);
    void Changed();

    CViewPrintPreview* m_Host;
    nyx::qt::PrinterCaps m_Caps;
    CPrintInfo m_Info;
    bool m_WithTracker;
    int m_Zoom = 0;
    int m_Page = 1;
    bool m_TwoPages = false;
    bool m_bTrackerShown = false;
    RectTracker m_Tracker;
    int m_LastHit = RectTracker::HitNothing;
    int m_CursorId = 0;
    int m_RenderCount = 0;
    struct Cached {
        int sheetWidth = 0;
        QImage image;
    };
    std::map<std::pair<int, int>, Cached> m_Cache;  // (zoom, page)
};

class CMFrame : public QMainWindow {
public:
    CMFrame();
    ~CMFrame() override;

    CViewPrintPreview& Host() { return m_Host; }
    CMyPreviewView* View() const { return m_View; }
    nyx::qt::ToolBar* Bar() const { return m_Bar; }
    nyx::qt::CommandRouter& Router() { return m_Router; }
    // The view and the tool bar of the preview (StartPreview).
    bool SetUp(int toolbarId, const nyx::qt::PrinterCaps& caps);
    // Tool bar states after a change.
    void UpdateBar();
    // The wheel: the view's vertical position less the delta, within its range.
    void OnMouseWheel(int delta);

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void Close();
    void Print();

    CViewPrintPreview m_Host;
    CMyPreviewView* m_View = nullptr;
    nyx::qt::ToolBar* m_Bar = nullptr;
    nyx::qt::CommandRouter m_Router;
    nyx::qt::CommandTable m_Commands;
};
