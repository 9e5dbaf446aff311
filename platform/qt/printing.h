// Printing on QPrinter: where pages go (a printer provider: the system's
// default printer, or a PDF file, which tests use), the print and page
// set-up dialogs (modal dialogs the prompt script answers in tests), the
// device units the program's printer arithmetic works in (GetDeviceCaps'
// LOGPIXELSX/Y, HORZRES/VERTRES, PHYSICALWIDTH/HEIGHT, PHYSICALOFFSETX/Y),
// and a print-preview host window that is the application's main window
// while it is open.
#pragma once

#include "nyx_types.h"
#include "qt/export.h"

#include <QImage>
#include <QMainWindow>
#include <QString>

#include <functional>
#include <memory>

class QPageLayout;
class QPainter;
class QPrinter;

namespace nyx::qt {

// What GetDeviceCaps answers for a printer, in device units (dots).
struct PrinterCaps {
    int logPixelsX = 0, logPixelsY = 0;          // dots per inch
    int horzRes = 0, vertRes = 0;                // printable area
    int physicalWidth = 0, physicalHeight = 0;   // the whole sheet
    int physicalOffsetX = 0, physicalOffsetY = 0;// unprintable margin left and top
};
NYXQT_API PrinterCaps printerCaps(const QPrinter& printer);

class NYXQT_API PrinterProvider {
public:
    virtual ~PrinterProvider();
    // A printer pages can go to (false: the program says there is none).
    virtual bool available() const = 0;
    virtual void configure(QPrinter& printer) const = 0;
};

// Pages into a PDF file at a resolution (A4 unless the dialogs change it).
class NYXQT_API PdfPrinterProvider : public PrinterProvider {
public:
    explicit PdfPrinterProvider(QString path, int dpi = 600) : path_(std::move(path)), dpi_(dpi) {}
    bool available() const override { return !path_.isEmpty(); }
    void configure(QPrinter& printer) const override;

private:
    QString path_;
    int dpi_;
};

// The installed provider: the system's default printer unless one was set (null restores it).
NYXQT_API const PrinterProvider& printerProvider();
NYXQT_API void setPrinterProvider(const PrinterProvider* provider);

// A printer from the provider; null when it has none.
NYXQT_API std::unique_ptr<QPrinter> makePrinter();
// Where pages go when no printer is installed: a PDF file (A4 at 600 dpi
// unless Print Setup chose otherwise); the caller names the file.
NYXQT_API std::unique_ptr<QPrinter> makeFilePrinter();
// Print Setup's choice (paper, orientation, margins), given from now on to
// every printer made above; null goes back to each printer's own.
NYXQT_API void setProgramPageLayout(const QPageLayout* layout);
// The print and page set-up dialogs; QDialog::Accepted or Rejected.
NYXQT_API int execPrintDialog(QPrinter& printer, QWidget* parent, int pageCount);
NYXQT_API int execPageSetupDialog(QPrinter& printer, QWidget* parent);

// Draws one page in device units.
using PagePainter = std::function<void(QPainter& painter, int page, const PrinterCaps& caps)>;
// Prints pages [from, to] (1-based; the dialog's range when both are 0). False
// when the printer cannot begin (no output) or a page could not be started.
NYXQT_API bool printPages(QPrinter& printer, int pageCount, const PagePainter& paint);

// The preview: pages drawn as the printer would draw them, scaled to the
// window. While it is open it is the application's main window.
class NYXQT_API PrintPreviewHost : public QMainWindow {
public:
    PrintPreviewHost(const QPrinter& printer, int pageCount, PagePainter paint, QWidget* owner = nullptr);
    ~PrintPreviewHost() override;

    int pageCount() const { return pageCount_; }
    int page() const { return page_; }
    void setPage(int page);
    // The current page as shown (rendered at screen resolution).
    QImage pageImage() const { return image_; }

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void render();
    PrinterCaps printerCaps_;
    int pageCount_;
    int page_ = 1;
    PagePainter paint_;
    QImage image_;
    HWND previousMain_ = nullptr;
    class PageView;
    PageView* view_;
};

}  // namespace nyx::qt
