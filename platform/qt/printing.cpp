/*
 * Prepares printers and runs a page painter either on a QPrinter or on an image for the preview.
 * makePrinter has the current provider configure a new printer, the dialogs change a printer in
 * place, and printPages takes its page range from it. printPages and PrintPreviewHost both hand
 * the painter a page number counted from 1 and a PrinterCaps, so one painter serves both. The
 * installed provider and the program's page layout are process-wide and have no lock.
 */
#include "qt/printing.h"

#include "os/hwnd.h"
#include "qt/message.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPageLayout>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <algorithm>
#include <optional>

namespace nyx::qt {

PrinterCaps printerCaps(const QPrinter& printer) {
    PrinterCaps c;
    c.logPixelsX = printer.logicalDpiX();
    c.logPixelsY = printer.logicalDpiY();
    const QRect paper = printer.paperRect(QPrinter::DevicePixel).toRect();
    const QRect page = printer.pageRect(QPrinter::DevicePixel).toRect();
    c.physicalWidth = paper.width();
    c.physicalHeight = paper.height();
    c.horzRes = page.width();
    c.vertRes = page.height();
    // The distance from the paper's edge to the printable area: with the paper at x 0 and the page
    // at x 100, the offset is 100 device pixels.
    c.physicalOffsetX = page.x() - paper.x();
    c.physicalOffsetY = page.y() - paper.y();
    return c;
}

PrinterProvider::~PrinterProvider() = default;

void PdfPrinterProvider::configure(QPrinter& printer) const {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path_);
    printer.setResolution(dpi_);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setFullPage(false);
}

namespace {

class SystemPrinterProvider : public PrinterProvider {
public:
    bool available() const override { return !QPrinterInfo::defaultPrinter().isNull(); }
    void configure(QPrinter& printer) const override {
        printer.setPrinterName(QPrinterInfo::defaultPrinter().printerName());
    }
};

const PrinterProvider*& installed() {
    static const PrinterProvider* p = nullptr;
    return p;
}

}  // namespace

const PrinterProvider& printerProvider() {
    static SystemPrinterProvider system;
    return installed() ? *installed() : system;
}

// Only the pointer is kept, so the provider must outlive its use here. Null brings back the system
// provider.
void setPrinterProvider(const PrinterProvider* provider) { installed() = provider; }

namespace {

// Empty means no layout was chosen, and printers keep the one they were configured with.
std::optional<QPageLayout>& programLayout() {
    static std::optional<QPageLayout> layout;
    return layout;
}

void applyProgramLayout(QPrinter& printer) {
    if (programLayout()) printer.setPageLayout(*programLayout());
}

}  // namespace

// The layout is copied, so the caller's need not live on. It affects printers made afterwards, not
// those that already exist.
void setProgramPageLayout(const QPageLayout* layout) {
    if (layout) programLayout() = *layout;
    else programLayout().reset();
}

std::unique_ptr<QPrinter> makePrinter() {
    const PrinterProvider& p = printerProvider();
    // With no printer available the result is null, which callers have to check before opening a
    // dialog or printing.
    if (!p.available()) return nullptr;
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    p.configure(*printer);
    // Applied after configure, so the program's layout overrides the page size the provider set.
    applyProgramLayout(*printer);
    return printer;
}

// Bypasses the provider, so it works with no printer installed. No output file name is set here.
std::unique_ptr<QPrinter> makeFilePrinter() {
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setResolution(600);
    printer->setPageSize(QPageSize(QPageSize::A4));
    printer->setFullPage(false);
    applyProgramLayout(*printer);
    return printer;
}

int execPrintDialog(QPrinter& printer, QWidget* parent, int pageCount) {
    QPrintDialog dlg(&printer, parent);
    dlg.setWindowTitle(QStringLiteral("Print"));
    // A page count of 0 still gives the valid range 1 to 1.
    dlg.setMinMax(1, std::max(1, pageCount));
    dlg.setOption(QAbstractPrintDialog::PrintPageRange, pageCount > 1);
    return dlg.exec();
}

namespace {

// Qt's page set-up dialog serves system printers only; a file printer gets
// this one: paper size and orientation.
int execFilePageSetup(QPrinter& printer, QWidget* parent) {
    QDialog dlg(parent);
    dlg.setWindowTitle(QStringLiteral("Page Setup"));
    auto* form = new QFormLayout(&dlg);
    auto* paper = new QComboBox(&dlg);
    const QPageSize::PageSizeId sizes[] = {QPageSize::A4, QPageSize::A3, QPageSize::A5, QPageSize::Letter,
                                           QPageSize::Legal};
    for (QPageSize::PageSizeId id : sizes) {
        // The size id is stored as item data, so the choice is read back by value and does not
        // depend on the row order.
        paper->addItem(QPageSize::name(id), static_cast<int>(id));
        if (printer.pageLayout().pageSize().id() == id) paper->setCurrentIndex(paper->count() - 1);
    }
    auto* orientation = new QComboBox(&dlg);
    orientation->addItems({QStringLiteral("Portrait"), QStringLiteral("Landscape")});
    orientation->setCurrentIndex(printer.pageLayout().orientation() == QPageLayout::Landscape ? 1 : 0);
    form->addRow(QStringLiteral("&Size:"), paper);
    form->addRow(QStringLiteral("&Orientation:"), orientation);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    form->addRow(buttons);
    const int result = dlg.exec();
    // The printer is changed only on OK; Cancel leaves its layout as it was.
    if (result == QDialog::Accepted) {
        printer.setPageSize(QPageSize(static_cast<QPageSize::PageSizeId>(paper->currentData().toInt())));
        printer.setPageOrientation(orientation->currentIndex() ? QPageLayout::Landscape : QPageLayout::Portrait);
    }
    return result;
}

}  // namespace

int execPageSetupDialog(QPrinter& printer, QWidget* parent) {
    if (printer.outputFormat() != QPrinter::NativeFormat) return execFilePageSetup(printer, parent);
    QPageSetupDialog dlg(&printer, parent);
    dlg.setWindowTitle(QStringLiteral("Page Setup"));
    return dlg.exec();
}

// Prints the chosen range cut to the pages that exist: with 5 pages, 3 to 9 prints 3 to 5, while 7
// to 9 leaves nothing and returns false before any output is started.
bool printPages(QPrinter& printer, int pageCount, const PagePainter& paint) {
    int from = printer.fromPage(), to = printer.toPage();
    // Qt reports 0 for both ends when no range was set, which here means all pages.
    if (from == 0 && to == 0) {
        from = 1;
        to = pageCount;
    }
    from = std::max(1, from);
    to = std::min(pageCount, to);
    if (from > to) return false;
    QPainter painter;
    if (!painter.begin(&printer)) return false;  // no output: no printer, an unwritable file
    const PrinterCaps caps = printerCaps(printer);
    for (int page = from; page <= to; ++page) {
        // begin() has already opened the first page, so newPage() is called only between pages;
        // calling it for the first would put out a blank sheet.
        if (page > from && !printer.newPage()) {
            painter.end();
            return false;
        }
        // Each page starts from the same painter state, whatever pen, font or transform the page
        // before left behind.
        painter.save();
        paint(painter, page, caps);
        painter.restore();
    }
    return painter.end();
}

// ---- preview -------------------------------------------------------------------------

class PrintPreviewHost::PageView : public QWidget {
public:
    explicit PageView(PrintPreviewHost* host) : host_(host) { setObjectName(QStringLiteral("nyx-preview-page")); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), palette().color(QPalette::Dark));
        const QImage& img = host_->image_;
        const QPoint at((width() - img.width()) / 2, (height() - img.height()) / 2);
        p.fillRect(QRect(at + QPoint(3, 3), img.size()), Qt::black);  // the sheet's shadow
        p.drawImage(at, img);
    }

private:
    PrintPreviewHost* host_;
};

// The view only stores the host pointer, since the host is still under construction at that point.
// render() comes last because it needs the caps, the painter and the view.
PrintPreviewHost::PrintPreviewHost(const QPrinter& printer, int pageCount, PagePainter paint, QWidget* owner)
    : QMainWindow(owner, Qt::Window), printerCaps_(printerCaps(printer)), pageCount_(std::max(1, pageCount)),
      paint_(std::move(paint)), view_(new PageView(this)) {
    // Closing only hides the window; whoever owns it deletes it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(QStringLiteral("Print Preview"));
    setCentralWidget(view_);
    // The preview stands in as main window while it is open, so the previous handle is kept to be
    // put back.
    previousMain_ = os::mainWindow();
    os::setMainWindow(handleOf(this));
    render();
}

PrintPreviewHost::~PrintPreviewHost() {
    // Puts the old handle back only while this window is still the main one: closeEvent may have
    // done so already, and a main window set since then must stay.
    if (os::mainWindow() == handleOf(this)) os::setMainWindow(previousMain_);
}

void PrintPreviewHost::closeEvent(QCloseEvent* e) {
    if (os::mainWindow() == handleOf(this)) os::setMainWindow(previousMain_);
    QMainWindow::closeEvent(e);
}

void PrintPreviewHost::setPage(int page) {
    // Page 0 becomes 1, and page 9 of 4 becomes 4. The constructor keeps pageCount_ at 1 or more,
    // as clamp needs an upper bound not below the lower.
    page_ = std::clamp(page, 1, pageCount_);
    render();
}

void PrintPreviewHost::render() {
    // the page at screen resolution; the painter scales printer units down so
    // the page painter runs with the printer's numbers
    const double scale = 96.0 / std::max(1, printerCaps_.logPixelsX);
    // At 600 dpi the scale is 0.16, so a sheet 4960 units wide becomes 793 pixels, the fraction
    // being cut off.
    const QSize sheet(static_cast<int>(printerCaps_.physicalWidth * scale),
                      static_cast<int>(printerCaps_.physicalHeight * scale));
    // A sheet of zero size would give a null image that cannot be painted on, hence at least 1 by
    // 1.
    image_ = QImage(sheet.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    image_.fill(Qt::white);
    QPainter p(&image_);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.scale(scale, scale);
    // Coming after scale(), this offset is in printer units: 100 units at scale 0.16 move the
    // origin 16 pixels in from the sheet's edge, to the corner of the printable area.
    p.translate(printerCaps_.physicalOffsetX, printerCaps_.physicalOffsetY);
    paint_(p, page_, printerCaps_);
    p.end();
    // The 16 extra pixels leave 8 on each side of the centred sheet, enough for its 3-pixel
    // shadow.
    view_->setMinimumSize(sheet + QSize(16, 16));
    view_->update();
}

}  // namespace nyx::qt
