// CPrint: the printing base of Velmora's three page kinds (image hard copy,
// image-browser page, comment text). Every page is laid out on a grid of
// character cells of one fixed-pitch font whose size follows the printer's
// width (about 80 columns on any printer); the base offers drawing on that
// grid (text, lines, frame, logo, bitmaps, a ruled table) and runs the print
// job through the print dialog. GUI thread only.
#pragma once

#include "qt/printing.h"

#include <QFont>
#include <QImage>
#include <QPointer>
#include <QRect>
#include <QString>

#include <cstdint>
#include <string>

class QPainter;
class QPrinter;
class QWidget;

namespace nyx {
class Bitmap;
}
class CMFrame;

// The device a page is drawn on: a painter in device units (printer dots, or
// printer dots scaled onto a preview) and, when printing, the printer, whose
// next page NewPage starts.
struct CPrintDC {
    QPainter* painter = nullptr;
    QPrinter* printer = nullptr;  // null on a preview
};

// The format flags of DrawText that the pages use.
enum : unsigned { PDT_LEFT = 0, PDT_CENTER = 1, PDT_RIGHT = 2 };

// What the preview and the page painter tell each other: the page shown and
// the last page the preview may page to.
struct CPrintInfo {
    int maxPage = 1;
    int currentPage = 1;
};

// Font size of the print grid for a page width in device units: x = width /
// 2400; height floor(45 x), average width floor(30 x).
struct PrintFontSize {
    int height = 0;
    int width = 0;
};
PrintFontSize PrintFontSizeFor(int pageWidth);

// The face of the print font: "lorval.ini" in the Windows folder, section
// "Printer", key "Font" (at most 80 characters), default "Roman 10cpi". The
// file is only read, never created.
std::string PrintFontFace();

// A fixed-pitch font of the face (or, where the face is not installed or not
// fixed-pitch, the system's fixed-pitch family) whose character cells are
// `height` device units high (ascent + descent) and `width` wide.
QFont CreatePrintFont(const std::string& face, int height, int width);

// The print dialog: with the show flag the user's print dialog, without it the
// default printer as it is. IDOK or IDCANCEL.
class CMyPrintDialog {
public:
    CMyPrintDialog(bool showDialog, QPrinter& printer, QWidget* parent = nullptr)
        : m_showDialog(showDialog), m_printer(printer), m_parent(parent) {}
    int DoModal();

private:
    bool m_showDialog;
    QPrinter& m_printer;
    QWidget* m_parent;
};

// With no printer installed: the PDF file the pages go to, as the user names
// it in the file dialog ("Print to PDF File"; ".pdf" added to a name without
// an extension); empty when cancelled.
std::string AskPdfFileName();

class CPrint {
public:
    CPrint() = default;
    virtual ~CPrint();
    CPrint(const CPrint&) = delete;
    CPrint& operator=(const CPrint&) = delete;

    // ---- virtual operations ---------------------------------------------------
    virtual void PrintPage(CPrintDC& dc);
    virtual void DrawHLine(CPrintDC& dc, int column, int row, int cells);
    virtual void DrawVLine(CPrintDC& dc, int column, int row, int cells);
    virtual void DrawHLineTop(CPrintDC& dc, int column, int row, int cells);
    virtual void DrawVLineTop(CPrintDC& dc, int column, int row, int cells);
    virtual void DrawLogo(CPrintDC& dc);
    virtual void DrawFrame(CPrintDC& dc);
    // Moves the sides of the image rectangle by the tracker's handle (the hard copy's).
    virtual void AdjustRect(QPoint deltaTopLeft, QPoint deltaBottomRight, int handle) = 0;
    // Whether there is anything to print (a hard copy without a bitmap has not).
    virtual bool HasContent() const { return true; }

    // Prints the object's pages. 1 printed; 0 nothing printed (nothing to
    // print, Cancel in the print or file dialog); -1 failed (the job could
    // not start or finish), which was reported to the user. Without a
    // printer the pages go to a PDF file the user names.
    int Print(bool showDialog, QWidget* parent = nullptr);

    // The grid of a page: the page size in device units and the font set on
    // the painter give cells, rows and columns. Used by printing and by the
    // preview before the pages are drawn.
    void SetupGrid(QPainter& painter, int pageWidth, int pageHeight);

    int GridX(int column) const;
    int GridY(int row) const;

    // Text into the cells column..column+cells of a row, never clipped: CR LF
    // continues on the next row.
    void DrawText(CPrintDC& dc, int column, int row, int cells, unsigned format, const std::string& text);
    // The whole bitmap stretched into x, y, width, height: grid cells when
    // inCells, else device units. A null bitmap draws nothing.
    void DrawBitmap(CPrintDC& dc, int x, int y, int width, int height, const nyx::Bitmap* bitmap, bool inCells);
    void DrawBitmap(CPrintDC& dc, int x, int y, int width, int height, const QImage& image, bool inCells);
    // The printer's next page (EndPage, StartPage); a failure ends the job as failed.
    void NewPage(CPrintDC& dc);
    void ClipToRect(CPrintDC& dc, const QRect& rect);

    // The ruled delay/exposure table of the hard copy. Fields of a row are the
    // text up to each comma (callers end every row with a comma).
    void TableBegin(CPrintDC& dc, int column, int row, int cellWidth, int cellCount);
    void TableRow(CPrintDC& dc, std::string& text, bool rightAligned);
    void TableEnd(CPrintDC& dc);

    // ---- print preview ----
    // Shows the object's pages in a preview frame that takes the application
    // main window's place (toolbar 551: with Reset View and the image tracker;
    // 30723: without). While this object's preview runs it only focuses it.
    void PrintPreview(int toolbarId);
    // The preview's calls: the grid of the preview device; one page
    // (info.currentPage) drawn on a painter in device units; the end.
    void BeginPreview(const nyx::qt::PrinterCaps& caps, CPrintInfo& info);
    void PreviewPage(CPrintDC& dc, CPrintInfo& info);
    void EndPreview(CPrintDC&, CPrintInfo&) {}
    bool PreviewRunning() const { return m_PreviewRunning; }
    void SetPreviewRunning(bool on) { m_PreviewRunning = on; }
    CMFrame* PreviewFrame() const;
    const nyx::qt::PrinterCaps& PreviewCaps() const { return m_PreviewCaps; }

    // ---- what tests and the preview read ----------------------------------------
    int PageWidth() const { return m_PageWidth; }
    int PageHeight() const { return m_PageHeight; }
    int CellWidth() const { return m_CellWidth; }
    int CellHeight() const { return m_CellHeight; }
    int Rows() const { return m_Rows; }
    int Columns() const { return m_Columns; }
    int PageCount() const { return m_PageCount; }
    int PageToDraw() const { return m_PageToDraw; }
    void SetPageToDraw(int page) { m_PageToDraw = page; }
    const QFont& Font() const { return m_Font; }
    const std::string& FontName() const { return m_FontName; }
    // left, top, right, bottom in device units; all 0 when empty.
    QRect ImageRect() const {
        return QRect(m_ImageRect[0], m_ImageRect[1], m_ImageRect[2] - m_ImageRect[0], m_ImageRect[3] - m_ImageRect[1]);
    }
    bool ImageRectEmpty() const { return !m_ImageRect[0] && !m_ImageRect[1] && !m_ImageRect[2] && !m_ImageRect[3]; }
    void ClearImageRect() { m_ImageRect[0] = m_ImageRect[1] = m_ImageRect[2] = m_ImageRect[3] = 0; }

protected:
    void DrawLine(CPrintDC& dc, int x0, int y0, int x1, int y1);

    std::int32_t m_PageWidth = 0;
    std::int32_t m_PageHeight = 0;
    std::int32_t m_CellWidth = 1;
    std::int32_t m_CellHeight = 1;
    std::int32_t m_Rows = 0;
    std::int32_t m_Columns = 0;
    QFont m_Font;
    std::string m_FontName;
    std::int32_t m_PageCount = 1;
    std::int32_t m_PageToDraw = 0;

    std::int32_t m_TableLeft = 0;
    std::int32_t m_TableTop = 0;
    std::int32_t m_TableCellWidth = 0;
    std::int32_t m_TableColumns = 0;
    std::int32_t m_TableRowCount = 0;
    bool m_TableBegun = false;

    std::int32_t m_ImageRect[4] = {};

    bool m_Failed = false;  // a page could not be started

    // the preview's state
    bool m_PreviewRunning = false;
    bool m_InPreviewPage = false;
    nyx::qt::PrinterCaps m_PreviewCaps;
    QPointer<QObject> m_PreviewFrame;  // the CMFrame
};

// "Print Date: dd.mm.yyyy Time: hh:mm:ss" of the local time now.
std::string PrintDateLine();
