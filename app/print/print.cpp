/*
 * Prints an object's page on the chosen printer or, when there is none, into a PDF file the user
 * names. Print picks the target, builds a fixed-pitch font scaled to the page width, has SetupGrid
 * divide the page into character cells and then calls PrintPage. The text, line and image helpers
 * place things by those cells, so the grid must be set up before they are used. A failed page
 * change is only remembered in m_Failed, which Print checks once painting has ended. Tables go
 * through TableBegin, TableRow and TableEnd in that order and share the m_Table fields.
 */
#include "print/print.h"
#include "print/preview.h"

#include "os/bitmap.h"
#include "os/files.h"
#include "os/folders.h"
#include "os/prompt.h"
#include "qt/bitmap_paint.h"
#include "qt/file_dialog.h"
#include "qt/printing.h"
#include "services/gui/extmsgbox.h"
#include "services/inifile.h"

#include <QDateTime>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QPrinter>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>

namespace {

constexpr const char* kPdfTitle = "Print to PDF File";
constexpr const char* kCannotStart = "Printing failed: the printer or the output file could not be opened.";
constexpr const char* kCannotFinish = "Printing failed: the print job could not be completed.";

// An INI file is small; anything larger is not ours.
constexpr std::streamsize kMaxIniBytes = 1 << 20;

bool fontIsFixed(const QFont& f) {
    return QFontInfo(f).fixedPitch();
}

// The family to use for a face: the face itself when it is installed as a
// fixed-pitch font, else the system's fixed-pitch family.
QString fixedFamily(const std::string& face) {
    const QString wanted = QString::fromStdString(face);
    if (!wanted.isEmpty() && QFontDatabase::families().contains(wanted, Qt::CaseInsensitive)) {
        QFont f(wanted);
        // Qt may substitute another font for the one requested, so the pitch and the returned name
        // are those of the font it really resolved to.
        if (fontIsFixed(f)) return QFontInfo(f).family();
    }
    // Preferred to the system's fixed font, and accepted on its presence alone.
    const QString liberation = QStringLiteral("Liberation Mono");
    if (QFontDatabase::families().contains(liberation)) return liberation;
    return QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family();
}

}  // namespace

// The cell scales with the page, which keeps about 80 columns at different resolutions: 2400 units
// give a cell 45 high and 30 wide, 4800 give 90 by 60. Both are rounded down, so 1200 gives 22 by
// 15, and a page under 80 units gives width 0, which CreatePrintFont raises to 1.
PrintFontSize PrintFontSizeFor(int pageWidth) {
    const double x = pageWidth / 2400.0;
    return {static_cast<int>(std::floor(45 * x)), static_cast<int>(std::floor(30 * x))};
}

// The face returned need not be installed; CreatePrintFont resolves it through fixedFamily.
std::string PrintFontFace() {
    std::string face = "Roman 10cpi";
    std::string path = nyx::os::windowsDir();
    if (!path.empty() && path.back() != '/') path += '/';
    path += "lorval.ini";
    std::string bytes;
    // a FIFO, device or link planted there is not read: the default face stays
    if (!nyx::os::readRegularFile(path, static_cast<std::size_t>(kMaxIniBytes), bytes)) return face;
    CIniFile ini(path);
    ini.LoadBytes(bytes);
    face = ini.GetValue("Printer", "Font", face);
    if (face.size() > 80) face.resize(80);
    return face;
}

QFont CreatePrintFont(const std::string& face, int height, int width) {
    QFont f(fixedFamily(face));
    f.setStyleHint(QFont::TypeWriter);
    f.setFixedPitch(true);
    f.setWeight(QFont::Normal);
    f.setKerning(false);
    height = std::max(1, height);
    width = std::max(1, width);
    // The character cell (ascent + descent) is the height asked for, as a
    // Windows font of that height has it.
    f.setPixelSize(height);
    // Each round scales the pixel size by wanted over measured height: asked for 45 and measuring
    // 53 at size 45, it tries 45 * 45 / 53 = 38. It stops on a match or when the size no longer
    // changes, and four rounds bound it. The loop after it then shrinks a font that is still too
    // tall, so rows do not outgrow the height asked for.
    for (int i = 0; i < 4; ++i) {
        const int h = QFontMetrics(f).height();
        if (h == height) break;
        const int px = std::max(1, f.pixelSize() * height / std::max(1, h) + (h > height ? 0 : 0));
        if (px == f.pixelSize()) break;
        f.setPixelSize(px);
    }
    while (f.pixelSize() > 1 && QFontMetrics(f).height() > height) f.setPixelSize(f.pixelSize() - 1);
    // Qt cannot ask for a character width: stretch the face until its
    // characters advance by the cell width (the average width the cells use
    // must come out as asked too)
    const QString sample(100, QLatin1Char('0'));
    // Averaging over 100 digits shows fractions of a unit that one character's rounded width would
    // hide.
    auto advance = [&] { return QFontMetricsF(f).horizontalAdvance(sample) / 100.0; };
    const double natural = std::max(0.1, advance());
    // For width 30 and a natural advance of 25 the guess is 120 percent, and the loop tries 114 to
    // 126. Qt accepts stretch factors from 1 to 4000, hence the limits.
    const int guess = std::clamp(static_cast<int>(100 * width / natural + 0.5), 1, 4000);
    int best = guess;
    double bestError = 1e9;
    for (int s = std::max(1, guess - 6); s <= std::min(4000, guess + 6); ++s) {
        f.setStretch(s);
        // SetupGrid takes its cell width from averageCharWidth, so the penalty of 1000 makes a
        // stretch that matches there win over one that only has a closer advance.
        const double error = std::abs(advance() - width) + (QFontMetrics(f).averageCharWidth() == width ? 0 : 1000);
        if (error < bestError) {
            best = s;
            bestError = error;
        }
    }
    // The loop leaves the last stretch it tried in the font, so the best one must be set again.
    f.setStretch(best);
    return f;
}

int CMyPrintDialog::DoModal() {
    if (!m_showDialog) return nyx::os::IDOK;
    return nyx::qt::execPrintDialog(m_printer, m_parent, 1) == QDialog::Accepted ? nyx::os::IDOK
                                                                                  : nyx::os::IDCANCEL;
}

CPrint::~CPrint() {
    // a preview still open goes with its object (the main frame closing)
    delete PreviewFrame();
}

void CPrint::PrintPage(CPrintDC&) {}

// Returns an empty string when the user cancels, which Print takes as a cancelled job.
std::string AskPdfFileName() {
    nyx::qt::FileDialogRequest req;
    req.save = true;
    req.title = kPdfTitle;
    req.filter = "PDF Files (*.pdf)|*.pdf|All Files (*.*)|*.*||";
    req.initialDir = nyx::os::documentsDir();
    req.initialName = "Velmora.pdf";
    req.flags = nyx::qt::OFN_OVERWRITEPROMPT;
    const nyx::qt::FileDialogResult r = nyx::qt::runFileDialog(req);
    if (!r.accepted || r.paths.empty() || r.paths.front().empty()) return {};
    std::string path = r.paths.front();
    const std::size_t slash = path.find_last_of('/');
    // Only the last path component is searched for a dot: "a.b/plot" becomes "a.b/plot.pdf", while
    // "plot.txt" is kept.
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.find('.') == std::string::npos) path += ".pdf";
    return path;
}

// Returns 1 when printed, 0 when there is no content or the user cancelled, and -1 on a failure,
// which has then already been shown to the user.
int CPrint::Print(bool showDialog, QWidget* parent) {
    if (!HasContent()) return 0;
    std::unique_ptr<QPrinter> printer = nyx::qt::makePrinter();
    // the PDF file the pages go to when no printer is installed
    std::optional<nyx::os::ReplacingFile> pdf;
    if (printer) {
        printer->setFromTo(1, 1);
        CMyPrintDialog dlg(showDialog, *printer, parent);
        if (dlg.DoModal() != nyx::os::IDOK) return 0;
    } else {
        // No printer installed: the pages go to a PDF file the user names,
        // through the one writer rule (a file there before stays until the
        // new one is whole); the PDF engine writes the file begun here, by
        // its descriptor's name.
        const std::string path = AskPdfFileName();
        if (path.empty()) return 0;
        pdf.emplace(path);
        if (pdf->fd() < 0) {
            const std::string text = std::string(kCannotStart) + "\r\n" + path + " was not written: " +
                                     nyx::os::refusalText(pdf->error()) + ".";
            ExtMessageBox(MarkupLiteral(text).c_str(), EMB_OK | EMB_ICONSTOP, 0, parent);
            return -1;
        }
        printer = nyx::qt::makeFilePrinter();
        printer->setOutputFileName(QString::fromStdString(nyx::os::descriptorPath(pdf->fd())));
        printer->setFromTo(1, 1);
    }
    printer->setDocName(QStringLiteral("Velmora"));
    // Read only after the dialog, which can change paper and resolution; font and grid are both
    // derived from these values.
    const nyx::qt::PrinterCaps caps = nyx::qt::printerCaps(*printer);
    const PrintFontSize size = PrintFontSizeFor(caps.horzRes);
    m_FontName = PrintFontFace();
    m_Font = CreatePrintFont(m_FontName, size.height, size.width);

    QPainter painter;
    if (!painter.begin(printer.get())) {
        ExtMessageBox(kCannotStart, EMB_OK | EMB_ICONSTOP, 0, parent);
        return -1;
    }
    painter.setFont(m_Font);
    painter.setPen(QPen(Qt::black, 2));
    // The grid is measured from the painter's font, so setFont has to come first.
    SetupGrid(painter, caps.horzRes, caps.vertRes);
    m_PageToDraw = 0;
    m_Failed = false;
    CPrintDC dc{&painter, printer.get()};
    PrintPage(dc);
    // Ending the painter finishes the document, so the output can be judged and the PDF committed
    // only after this.
    const bool ended = painter.end();
    if (!ended || m_Failed) {
        if (pdf) pdf->abandon();  // a file there before stays as it was
        ExtMessageBox(kCannotFinish, EMB_OK | EMB_ICONSTOP, 0, parent);
        return -1;
    }
    if (pdf && !pdf->commit()) {
        const std::string text = std::string(kCannotFinish) + "\r\n" + pdf->path() + ": " + std::strerror(errno) + ".";
        ExtMessageBox(MarkupLiteral(text).c_str(), EMB_OK | EMB_ICONSTOP, 0, parent);
        return -1;
    }
    return 1;
}

// Whole cells only: what is left over at the right and bottom edges stays outside the grid. The
// minimum cell size of 1 keeps the divisions valid.
void CPrint::SetupGrid(QPainter& painter, int pageWidth, int pageHeight) {
    m_PageWidth = pageWidth;
    m_PageHeight = pageHeight;
    const QFontMetrics fm(painter.font());
    m_CellWidth = std::max(1, fm.averageCharWidth());
    m_CellHeight = std::max(1, fm.height() + std::max(0, fm.leading()));
    m_Rows = m_PageHeight / m_CellHeight;
    m_Columns = m_PageWidth / m_CellWidth;
}

// Only the upper end is clamped, to the right edge of the last column; a negative column gives a
// negative position.
int CPrint::GridX(int column) const { return std::min(column, m_Columns) * m_CellWidth; }
int CPrint::GridY(int row) const { return std::min(row, m_Rows) * m_CellHeight; }

// Text is not clipped to its cells, so a long string runs on past them; the cell count matters
// only for right and centre alignment.
void CPrint::DrawText(CPrintDC& dc, int column, int row, int cells, unsigned format, const std::string& text) {
    if (!dc.painter) return;
    QString s = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    // The pair must go first, or each CR LF would turn into two line breaks.
    s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // a clamped cell range may be empty: the text still starts at its left edge
    const QRect r(GridX(column), GridY(row), std::max(0, GridX(column + cells) - GridX(column)),
                  std::max(0, GridY(row + 1) - GridY(row)));
    int flags = Qt::AlignTop | Qt::TextDontClip | Qt::TextExpandTabs;
    if (format & PDT_RIGHT)
        flags |= Qt::AlignRight;
    else if (format & PDT_CENTER)
        flags |= Qt::AlignHCenter;
    else
        flags |= Qt::AlignLeft;
    dc.painter->drawText(r, flags, s);
}

void CPrint::DrawLine(CPrintDC& dc, int x0, int y0, int x1, int y1) {
    if (dc.painter) dc.painter->drawLine(x0, y0, x1, y1);
}

// Runs from cell centre to cell centre, so that lines meet at corners: with cells 30 wide, column
// 6 and 10 cells give 195 to 495. Only the start is clamped to the grid, not the length.
void CPrint::DrawHLine(CPrintDC& dc, int column, int row, int cells) {
    const int x = GridX(column) + m_CellWidth / 2, y = GridY(row) + m_CellHeight / 2;
    DrawLine(dc, x, y, x + cells * m_CellWidth, y);
}

void CPrint::DrawVLine(CPrintDC& dc, int column, int row, int cells) {
    const int x = GridX(column) + m_CellWidth / 2, y = GridY(row) + m_CellHeight / 2;
    DrawLine(dc, x, y, x, y + cells * m_CellHeight);
}

// Lies on the row's upper edge instead of its middle, so table rules pass between lines of text.
void CPrint::DrawHLineTop(CPrintDC& dc, int column, int row, int cells) {
    const int x = GridX(column) + m_CellWidth / 2, y = GridY(row);
    DrawLine(dc, x, y, x + cells * m_CellWidth, y);
}

void CPrint::DrawVLineTop(CPrintDC& dc, int column, int row, int cells) {
    const int x = GridX(column) + m_CellWidth / 2, y = GridY(row);
    DrawLine(dc, x, y, x, y + cells * m_CellHeight);
}

// The lengths follow from the corners and must change with them: on 80 columns by 60 rows the
// frame spans columns 6 to 76 and rows 2 to 57.
void CPrint::DrawFrame(CPrintDC& dc) {
    DrawHLine(dc, 6, 2, m_Columns - 10);
    DrawVLine(dc, 6, 2, m_Rows - 5);
    DrawVLine(dc, m_Columns - 4, 2, m_Rows - 5);
    DrawHLine(dc, 6, m_Rows - 3, m_Columns - 10);
}

void CPrint::DrawBitmap(CPrintDC& dc, int x, int y, int width, int height, const nyx::Bitmap* bitmap,
                        bool inCells) {
    if (!bitmap || bitmap->isNull()) return;
    // the display bitmaps are stored bottom-up: drawn upright through a flip
    DrawBitmap(dc, x, y, width, height, nyx::qt::wrapBitmap(*bitmap).mirrored(false, true), inCells);
}

void CPrint::DrawBitmap(CPrintDC& dc, int x, int y, int width, int height, const QImage& image, bool inCells) {
    if (!dc.painter || image.isNull()) return;
    // The image is stretched to fill the target without keeping its proportions. In cells, the
    // position is clamped to the grid but the size is not.
    const QRect target = inCells ? QRect(GridX(x), GridY(y), width * m_CellWidth, height * m_CellHeight)
                                 : QRect(x, y, width, height);
    if (target.width() <= 0 || target.height() <= 0) return;
    // a scientific hard copy keeps every pixel: no JPEG in a PDF
    dc.painter->setRenderHint(QPainter::LosslessImageRendering);
    dc.painter->drawImage(target, image);
}

void CPrint::NewPage(CPrintDC& dc) {
    if (dc.printer && !dc.printer->newPage()) m_Failed = true;
}

// Replaces any earlier clip and stays in force for later drawing; the rectangle is in painter
// coordinates, not cells.
void CPrint::ClipToRect(CPrintDC& dc, const QRect& rect) {
    if (dc.painter) dc.painter->setClipRect(rect);
}

void CPrint::TableBegin(CPrintDC&, int column, int row, int cellWidth, int cellCount) {
    m_TableLeft = column;
    m_TableTop = row;
    m_TableCellWidth = cellWidth;
    m_TableColumns = cellCount;
    // Counting starts at 1 because the table's top row is left for a heading; the first TableRow
    // lands one row below it.
    m_TableRowCount = 1;
    m_TableBegun = true;
}

// Cuts four fields off the front of the caller's string, so one string can feed several rows. Each
// field must end with a comma; without one the cell stays empty and the rest remains in text.
void CPrint::TableRow(CPrintDC& dc, std::string& text, bool rightAligned) {
    for (int i = 0; i < 4; ++i) {
        std::string field;
        const std::size_t comma = text.find(',');
        if (comma != std::string::npos) {
            field = text.substr(0, comma);
            text.erase(0, comma + 1);
        }
        const int n = std::min(static_cast<int>(field.size()), m_TableCellWidth);
        // With cells 10 wide, a right-aligned "12.5" in the first cell starts at 34 + 10 - 4 = 40.
        // The cap on n keeps an overlong field from starting left of its cell.
        const int column = rightAligned ? 34 + (i + 1) * m_TableCellWidth - n : 34 + i * m_TableCellWidth;
        DrawText(dc, column, m_TableTop + m_TableRowCount, n, PDT_LEFT, field);
    }
    ++m_TableRowCount;
}

// Draws the rules once the number of rows is known. It shifts m_TableLeft, so it may run only once
// per TableBegin. The verticals are fixed for four columns, which a cellCount of 4 matches.
void CPrint::TableEnd(CPrintDC& dc) {
    ++m_TableLeft;
    const int width = m_TableColumns * m_TableCellWidth;
    for (int r = 0; r < 3; ++r) DrawHLineTop(dc, m_TableLeft, m_TableTop + r, width);
    for (int i = 0; i <= 4; ++i) DrawVLineTop(dc, m_TableLeft + i * m_TableCellWidth, m_TableTop + 1, m_TableRowCount - 1);
    // The heading row gets only the outer and middle verticals, so each heading spans two columns.
    for (int i : {0, 2, 4}) DrawVLineTop(dc, m_TableLeft + i * m_TableCellWidth, m_TableTop, 1);
    DrawHLineTop(dc, m_TableLeft, m_TableTop + m_TableRowCount, width);
}

std::string PrintDateLine() {
    // Taken once, so date and time belong to the same instant even around midnight.
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    char line[80];
    std::snprintf(line, sizeof line, "Print Date: %02d.%02d.%04d Time: %02d:%02d:%02d", d.day(), d.month(), d.year(),
                  t.hour(), t.minute(), t.second());
    return line;
}
