// Printing through QPrinter: the print and page set-up dialogs answered by
// the script, a page with a text and an image into a PDF read back with
// pdfinfo and pdftotext, the device units the program computes with, no
// printer and an unwritable output, and the preview window as the
// application's main window while it is open.
#include "gui_fixture.h"
#include "os/bitmap.h"
#include "os/hwnd.h"
#include "qt/bitmap_paint.h"
#include "qt/message.h"
#include "qt/printing.h"
#include "test_env.h"

#include <QDialog>
#include <QPainter>
#include <QPrinter>

using namespace nyx;
using namespace nyx::qt;
using nyx::qt::testing::GuiTest;

namespace {

class NoPrinter : public PrinterProvider {
public:
    bool available() const override { return false; }
    void configure(QPrinter&) const override {}
};

// A page as the program lays it out: a line of text one inch from the
// printable area's corner, an image of 2 x 1 inches below it.
void paintPage(QPainter& p, int page, const PrinterCaps& caps, const Bitmap& image) {
    QFont f(QStringLiteral("Liberation Sans"));
    f.setPixelSize(caps.logPixelsY / 6);
    p.setFont(f);
    p.drawText(QPoint(caps.logPixelsX, caps.logPixelsY), QStringLiteral("Velmora page %1 of a print test").arg(page));
    const QRect target(caps.logPixelsX, caps.logPixelsY * 2, caps.logPixelsX * 2, caps.logPixelsY);
    drawBitmap(p, image, target, {0, 0}, static_cast<double>(target.width()) / image.width());
}

Bitmap gradient() {
    Bitmap b(200, 100, 24);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x) {
            std::uint8_t* px = b.pixel(x, y);
            px[0] = static_cast<std::uint8_t>(x);
            px[1] = static_cast<std::uint8_t>(y * 2);
            px[2] = 40;
        }
    return b;
}

}  // namespace

class Printing : public GuiTest {
protected:
    void TearDown() override {
        setPrinterProvider(nullptr);
        GuiTest::TearDown();
    }
};

TEST_F(Printing, PageWithTextAndImageToPdf) {
    const std::string pdf = nyx::test::makeTempDir("print") + "/page.pdf";
    PdfPrinterProvider provider(QString::fromStdString(pdf), 600);
    setPrinterProvider(&provider);
    auto printer = makePrinter();
    ASSERT_TRUE(printer);
    script().expectDialog("Page Setup", QDialog::Accepted);
    EXPECT_EQ(execPageSetupDialog(*printer, nullptr), QDialog::Accepted);
    script().expectDialog("Print", QDialog::Accepted);
    EXPECT_EQ(execPrintDialog(*printer, nullptr, 2), QDialog::Accepted);
    provider.configure(*printer);  // the dialogs offered no printer of their own to choose

    const PrinterCaps caps = printerCaps(*printer);
    EXPECT_EQ(caps.logPixelsX, 600);
    EXPECT_EQ(caps.logPixelsY, 600);
    EXPECT_NEAR(caps.physicalWidth, 210 / 25.4 * 600, 4);  // A4 in whole points
    EXPECT_NEAR(caps.physicalHeight, 297 / 25.4 * 600, 4);
    EXPECT_LE(caps.horzRes + caps.physicalOffsetX, caps.physicalWidth);
    EXPECT_GE(caps.physicalOffsetX, 0);

    const Bitmap image = gradient();
    int pages = 0;
    ASSERT_TRUE(printPages(*printer, 2, [&](QPainter& p, int page, const PrinterCaps& c) {
        ++pages;
        paintPage(p, page, c, image);
    }));
    EXPECT_EQ(pages, 2);
    int status = -1;
    const std::string info = nyx::test::runCommand("pdfinfo '" + pdf + "'", &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(info.find("Pages:           2\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Page size:       595 x 842 pts (A4)"), std::string::npos) << info;
    const std::string text = nyx::test::runCommand("pdftotext '" + pdf + "' -");
    EXPECT_NE(text.find("Velmora page 1 of a print test"), std::string::npos) << text;
    EXPECT_NE(text.find("Velmora page 2 of a print test"), std::string::npos) << text;
    const std::string images = nyx::test::runCommand("pdfimages -list '" + pdf + "'");
    EXPECT_NE(images.find("image"), std::string::npos) << images;
}

TEST_F(Printing, NoPrinterAndUnwritableOutputAreReported) {
    NoPrinter none;
    setPrinterProvider(&none);
    EXPECT_FALSE(makePrinter());
    PdfPrinterProvider nowhere(QStringLiteral("/nonexistent-folder/x/page.pdf"));
    setPrinterProvider(&nowhere);
    auto printer = makePrinter();
    ASSERT_TRUE(printer);
    bool painted = false;
    EXPECT_FALSE(printPages(*printer, 1, [&](QPainter&, int, const PrinterCaps&) { painted = true; }));
    EXPECT_FALSE(painted);
    // a cancelled print dialog is answered by the script too
    script().expectDialog("Print", QDialog::Rejected);
    EXPECT_EQ(execPrintDialog(*printer, nullptr, 1), QDialog::Rejected);
}

TEST_F(Printing, PreviewIsTheMainWindowWhileOpen) {
    QObject frame;
    os::setMainWindow(handleOf(&frame));
    const std::string pdf = nyx::test::makeTempDir("preview") + "/unused.pdf";
    PdfPrinterProvider provider(QString::fromStdString(pdf), 300);
    setPrinterProvider(&provider);
    auto printer = makePrinter();
    const Bitmap image = gradient();
    std::vector<int> pagesPainted;
    {
        PrintPreviewHost preview(*printer, 2, [&](QPainter& p, int page, const PrinterCaps& c) {
            pagesPainted.push_back(page);
            paintPage(p, page, c, image);
        });
        EXPECT_EQ(os::mainWindow(), handleOf(&preview));
        preview.resize(700, 950);
        preview.show();
        preview.setPage(2);
        preview.setPage(7);  // clamped to the last page
        EXPECT_EQ(preview.page(), 2);
        const QImage page = preview.pageImage();
        // the sheet at 96 dpi; the image sits two inches down, one in, from the printable corner
        EXPECT_NEAR(page.width(), 210 / 25.4 * 96, 2);
        const PrinterCaps c = printerCaps(*printer);
        const double s = 96.0 / c.logPixelsX;
        const QPoint inImage(static_cast<int>((c.physicalOffsetX + 1.5 * c.logPixelsX) * s),
                             static_cast<int>((c.physicalOffsetY + 2.5 * c.logPixelsY) * s));
        EXPECT_NE(QColor(page.pixel(inImage)), QColor(Qt::white));
        EXPECT_EQ(QColor(page.pixel(5, 5)), QColor(Qt::white));
        EXPECT_TRUE(grab(&preview).save(QString::fromStdString(::testing::TempDir()) + "/print_preview.png"));
        preview.close();
        EXPECT_EQ(os::mainWindow(), handleOf(&frame));
    }
    EXPECT_EQ(pagesPainted, (std::vector<int>{1, 2, 2}));
    os::setMainWindow(nullptr);
}
