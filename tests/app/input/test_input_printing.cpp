// Printing as a user meets it in the whole program, with the menus worked by
// the pointer and names typed into the dialogs:
// - on a machine without a printer (the test's printer system is empty: its
//   CUPS server is a socket that does not exist, set before the program
//   starts; the program's own printer lookup runs), File > Print writes the
//   hard copy to the PDF file the user names, Print Setup's paper holds for it
//   and for the preview;
// - on a 1200 dpi printer, the image placed in the preview is where the user
//   dropped it after File > Exit and a new start of the program: in the
//   preview's tracker and on the printed page, its aspect kept inside the
//   rectangle;
// - dragged past the page's lower edge, the image stops inside the printed
//   frame, and turned later it is printed upright into the same rectangle.
// The PDF files are read back with poppler's tools.
#include "recording_test.h"

#include "drivers/board/kamslot.h"
#include "frame/camwinaccess.h"
#include "os/bitmap.h"
#include "frame/mainframe.h"
#include "print/preview.h"
#include "print/previewmap.h"
#include "print/recttracker.h"
#include "print/print.h"
#include "qt/mdi.h"
#include "qt/printing.h"
#include "qt/tool_bar.h"
#include "services/registryvalues.h"
#include "test_env.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPrinterInfo>
#include <QTest>
#include <QWindow>

#include <array>
#include <filesystem>
#include <cmath>
#include <cstdio>
#include <cstdlib>

using namespace nyx::test;
namespace in = nyx::test::input;

namespace {

std::string collapse(const std::string& s) {
    std::string out;
    for (char c : s)
        if (!(c == ' ' && !out.empty() && out.back() == ' ')) out += c;
    return out;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Bounding box of the non-white pixels of a page inside a rectangle.
QRect ink(const QImage& page, const QRect& within) {
    QRect box;
    const QRect r = within & page.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (qGray(page.pixel(x, y)) < 250) box |= QRect(x, y, 1, 1);
    return box;
}

// Page 1 of a PDF as pdftoppm renders it.
QImage render(const std::string& pdf, int dpi) {
    const std::string stem = pdf + "-page";
    runCommand("pdftoppm -r " + std::to_string(dpi) + " -png -f 1 -l 1 '" + pdf + "' '" + stem + "'");
    QImage page(QString::fromStdString(stem + "-1.png"));
    if (page.isNull()) page.load(QString::fromStdString(stem + "-01.png"));
    return page;
}

// The encodings of the images pdfimages lists (one per image).
std::vector<std::string> imageEncodings(const std::string& pdf) {
    std::vector<std::string> enc;
    const std::string list = runCommand("pdfimages -list '" + pdf + "'");
    std::size_t line = list.find('\n');
    line = line == std::string::npos ? line : list.find('\n', line + 1);  // below the header and its rule
    while (line != std::string::npos && line + 1 < list.size()) {
        const std::size_t end = list.find('\n', line + 1);
        const std::string row = list.substr(line + 1, end == std::string::npos ? std::string::npos : end - line - 1);
        char page[16], num[16], type[32], w[16], h[16], color[32], comp[16], bpc[16], e[32];
        if (std::sscanf(row.c_str(), "%15s %15s %31s %15s %15s %31s %15s %15s %31s", page, num, type, w, h, color,
                        comp, bpc, e) == 9)
            enc.emplace_back(e);
        line = end;
    }
    return enc;
}

class Printing : public RecordingTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        dir_ = makeTempDir("printing");
    }
    void TearDown() override {
        nyx::qt::setPrinterProvider(nullptr);
        nyx::qt::setProgramPageLayout(nullptr);
        ProgramTest::TearDown();
    }

    // Camera 1's B/W window, with an image of the camera in it, active.
    void imageWindow() {
        QWidget* w = openBwWindow();
        ASSERT_NE(w, nullptr);
        CMainFrame* f = frame();
        command(ID_LIVE_PREVIEW);
        ASSERT_TRUE(waitUntil([f] { return f->previewRunning != 0; }, 60000));
        waitUntil([] { return false; }, 400);  // a few images shown
        command(ID_LIVE_PREVIEW);
        ASSERT_TRUE(waitUntil([f] { return f->previewRunning == 0; }, 60000));
        frame()->mdiArea()->activate(camwinaccess::Sub(frame()->bwWindows[0][0]));
        pump();
    }

    CPrint* hardCopy() const { return static_cast<CPrint*>(frame()->hardCopy); }
    CMFrame* preview() const { return hardCopy() ? hardCopy()->PreviewFrame() : nullptr; }

    // The preview's button of a command, clicked.
    static void clickBar(CMFrame* p, int id) {
        QWidget* button = p->Bar()->widgetForAction(p->Bar()->button(id));
        ASSERT_NE(button, nullptr) << id;
        in::click(button);
    }

    static ScreenRect imageOnScreen(CMyPreviewView* v, const CPrint* p) {
        const QRect r = p->ImageRect();
        return PrinterToScreen(v->Geometry(0), r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
    }

    static void drag(CMyPreviewView* v, QPoint from, QPoint by) {
        QTest::mousePress(v->viewport(), Qt::LeftButton, {}, from);
        QTest::mouseMove(v->viewport(), from + by / 2);
        QTest::mouseMove(v->viewport(), from + by);
        QTest::mouseRelease(v->viewport(), Qt::LeftButton, {}, from + by);
    }

    std::array<std::int32_t, 6> record() const {
        std::array<std::int32_t, 6> r;
        std::copy(frame()->hardCopyRect, frame()->hardCopyRect + 6, r.begin());
        return r;
    }

    std::string dir_;
};

}  // namespace

TEST_F(Printing, WithoutAPrinterFilePrintWritesTheNamedPdfAndPrintSetupHoldsForIt) {
    // the machine's printer system has no printer, as the program's lookup finds it
    ASSERT_TRUE(QPrinterInfo::availablePrinterNames().isEmpty())
        << "the test's printer system must be empty: CUPS_SERVER (set by ctest) names no server";
    ASSERT_TRUE(QPrinterInfo::defaultPrinter().isNull());
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_NO_FATAL_FAILURE(imageWindow());

    // File > Print Setup: the file printer's page, turned to landscape by keys
    EXPECT_TRUE(frame()->router().update(ID_FILE_PRINT_SETUP).isEnabled());
    ASSERT_NO_FATAL_FAILURE(fileMenu("Pr&int Setup", [this] { inModal("Page Setup", [](QWidget* w) {
        const QList<QComboBox*> combos = w->findChildren<QComboBox*>();
        ASSERT_EQ(combos.size(), 2);
        in::click(combos[1]);  // the list drops down; Escape closes it again
        in::key(Qt::Key_Escape);
        in::key(Qt::Key_Down);  // Portrait -> Landscape
        EXPECT_EQ(combos[1]->currentText(), QStringLiteral("Landscape"));
        in::key(Qt::Key_Return);
    }); }));
    EXPECT_EQ(script().remaining(), 0);

    // File > Print: the file dialog asks for the PDF; a name typed without an extension
    const std::string typed = dir_ + "/run 7 hard copy";
    const std::string pdf = typed + ".pdf";
    ASSERT_NO_FATAL_FAILURE(fileMenu("Prin&t", [&] { inModal("Print to PDF File", [&, this](QWidget* w) {
        auto* name = w->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        waitUntil([w] { return w->windowHandle() && w->windowHandle()->isExposed(); }, 2000);
        waitUntil([] { return false; }, 200);  // painted
        savePicture(w, "input-print-to-pdf-file");
        in::click(name);
        ASSERT_TRUE(name->hasFocus());
        in::key(Qt::Key_A, Qt::ControlModifier);
        in::type(QString::fromStdString(typed));
        in::key(Qt::Key_Return);
    }); }));
    EXPECT_EQ(script().remaining(), 0);
    ASSERT_TRUE(QFile::exists(QString::fromStdString(pdf))) << pdf;

    const std::string info = runCommand("pdfinfo '" + pdf + "'");
    EXPECT_TRUE(has(info, "Pages:           1\n")) << info;
    double w = 0, h = 0;
    const std::size_t at = info.find("Page size:");
    ASSERT_NE(at, std::string::npos) << info;
    ASSERT_EQ(std::sscanf(info.c_str() + at, "Page size: %lf x %lf", &w, &h), 2) << info;
    EXPECT_GT(w, h) << "landscape, as Print Setup chose";
    const std::string text = collapse(runCommand("pdftotext -layout '" + pdf + "' -"));
    EXPECT_TRUE(has(text, "Velmora - Print Of Image\n")) << text;
    EXPECT_TRUE(has(text, "Camera Type : nyx.camera CCD 1400\n")) << text;
    // the camera's image (with the logo) stored losslessly, at the display bitmap's size
    const std::string list = runCommand("pdfimages -list '" + pdf + "'");
    const nyx::Bitmap* shown = frame()->camSlots[0]->GetBitmapBW(0, 1);
    ASSERT_NE(shown, nullptr);
    char size[64];
    std::snprintf(size, sizeof size, " image %d %d ", shown->width(), shown->height());
    EXPECT_TRUE(has(collapse(list), size)) << list << size;
    const std::vector<std::string> enc = imageEncodings(pdf);
    ASSERT_FALSE(enc.empty()) << list;
    for (const std::string& e : enc) {
        EXPECT_NE(e, "jpeg") << list;
        EXPECT_NE(e, "jpx") << list;
    }

    // File > Print Preview lays the page out on that landscape sheet
    ASSERT_NO_FATAL_FAILURE(fileMenu("Pri&nt Preview"));
    CMFrame* p = preview();
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(waitUntil([p] { return p->isVisible(); }));
    EXPECT_GT(hardCopy()->PreviewCaps().horzRes, hardCopy()->PreviewCaps().vertRes);
    p->View()->viewport()->repaint();
    savePicture(p, "input-print-preview-no-printer");
    ASSERT_NO_FATAL_FAILURE(clickBar(p, ID_PREVIEW_CLOSE));
    pump();
    EXPECT_TRUE(frame()->isVisible());
}

TEST_F(Printing, ThePlacedHardCopyIsWhereTheUserDroppedItAfterARestartAt1200Dpi) {
    const std::string first = dir_ + "/first.pdf";
    nyx::qt::PdfPrinterProvider printer1200(QString::fromStdString(first), 1200);
    nyx::qt::setPrinterProvider(&printer1200);
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_NO_FATAL_FAILURE(imageWindow());

    // File > Print Preview; the image is clicked and dragged right and down
    ASSERT_NO_FATAL_FAILURE(fileMenu("Pri&nt Preview"));
    CMFrame* p = preview();
    ASSERT_NE(p, nullptr);
    CMyPreviewView* v = p->View();
    v->viewport()->repaint();
    const auto defaults = record();
    ASSERT_GT(defaults[5], 10000) << "a page higher than 10000 dots";
    // narrowed by its right side, then moved into the middle of the page's frame
    const QRect page = v->Geometry(0).page;
    ScreenRect was = imageOnScreen(v, hardCopy());
    RectTracker handles;
    handles.SetRect(was.left, was.top, was.right, was.bottom);
    const QPoint right = handles.HandleRect(5).center();
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, QPoint((was.left + was.right) / 2, (was.top + was.bottom) / 2));
    ASSERT_TRUE(v->TrackerShown());
    drag(v, right, QPoint(-page.width() / 3, 0));
    was = imageOnScreen(v, hardCopy());
    drag(v, QPoint((was.left + was.right) / 2, (was.top + was.bottom) / 2), QPoint(page.width() / 8, page.height() / 10));
    const auto placed = record();
    ASSERT_NE(placed, defaults);
    ASSERT_GT(placed[0], defaults[0]);
    ASSERT_GT(placed[1], defaults[1]);
    ASSERT_LT(placed[2], defaults[2]);
    ASSERT_LE(placed[3], placed[5]);
    const RectTracker& t = v->Tracker();
    const std::array<int, 4> trackerBefore{t.Left(), t.Top(), t.Right(), t.Bottom()};
    const QSize viewBefore = v->viewport()->size();
    ASSERT_NO_FATAL_FAILURE(clickBar(p, ID_PREVIEW_CLOSE));
    pump();

    // File > Exit ends the program; a new run starts from the settings store
    ASSERT_NO_FATAL_FAILURE(fileMenu("&Exit"));
    ASSERT_NO_FATAL_FAILURE(restartProgram());
    EXPECT_EQ(record(), placed);
    ASSERT_NO_FATAL_FAILURE(imageWindow());

    // the preview shows the image where it was dropped
    ASSERT_NO_FATAL_FAILURE(fileMenu("Pri&nt Preview"));
    p = preview();
    ASSERT_NE(p, nullptr);
    v = p->View();
    v->viewport()->repaint();
    const QRect r = hardCopy()->ImageRect();
    EXPECT_EQ((std::array<int, 4>{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}),
              (std::array<int, 4>{placed[0], placed[1], placed[2], placed[3]}));
    const ScreenRect now = imageOnScreen(v, hardCopy());
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, QPoint((now.left + now.right) / 2, (now.top + now.bottom) / 2));
    ASSERT_TRUE(v->TrackerShown());
    EXPECT_EQ((std::array<int, 4>{v->Tracker().Left(), v->Tracker().Top(), v->Tracker().Right(), v->Tracker().Bottom()}),
              (std::array<int, 4>{now.left, now.top, now.right, now.bottom}));
    if (v->viewport()->size() == viewBefore) {
        EXPECT_EQ((std::array<int, 4>{v->Tracker().Left(), v->Tracker().Top(), v->Tracker().Right(), v->Tracker().Bottom()}),
                  trackerBefore);
    }
    EXPECT_EQ(record(), placed);  // a click places nothing
    waitUntil([] { return false; }, 200);  // the tracker painted
    savePicture(p, "input-print-preview-placed-after-restart");
    ASSERT_NO_FATAL_FAILURE(clickBar(p, ID_PREVIEW_CLOSE));
    pump();

    // File > Print on the 1200 dpi printer: the image lies there on the page
    const std::string second = dir_ + "/second.pdf";
    nyx::qt::PdfPrinterProvider again(QString::fromStdString(second), 1200);
    nyx::qt::setPrinterProvider(&again);
    ASSERT_NO_FATAL_FAILURE(fileMenu("Prin&t", [this] { script().expectDialog("QPrintDialog", QDialog::Accepted); }));
    EXPECT_EQ(script().remaining(), 0);
    ASSERT_TRUE(QFile::exists(QString::fromStdString(second)));
    QPrinter probe(QPrinter::HighResolution);
    again.configure(probe);
    const nyx::qt::PrinterCaps pc = nyx::qt::printerCaps(probe);
    ASSERT_EQ(pc.vertRes, placed[5]);
    const int dpi = 100;
    const QImage sheet = render(second, dpi);
    ASSERT_FALSE(sheet.isNull());
    const double s = dpi / 1200.0;
    auto px = [&](int value, int off) { return static_cast<int>((value + off) * s); };
    // narrowed, the rectangle is taller than the image: the image keeps its
    // aspect, as wide as the rectangle and centred in its height
    const nyx::Bitmap* shown = frame()->camSlots[0]->GetBitmapBW(0, 1);
    ASSERT_NE(shown, nullptr);
    const int rw = placed[2] - placed[0], rh = placed[3] - placed[1];
    const double scale = std::min(double(rw) / shown->width(), double(rh) / shown->height());
    const int iw = static_cast<int>(std::lround(shown->width() * scale));
    const int ih = static_cast<int>(std::lround(shown->height() * scale));
    const int il = placed[0] + (rw - iw) / 2, it = placed[1] + (rh - ih) / 2;
    const QRect want(QPoint(px(il, pc.physicalOffsetX), px(it, pc.physicalOffsetY)),
                     QPoint(px(il + iw, pc.physicalOffsetX) - 1, px(it + ih, pc.physicalOffsetY) - 1));
    const QRect found = ink(sheet, want.adjusted(-5, -5, 5, 5));
    EXPECT_NEAR(found.left(), want.left(), 3);
    EXPECT_NEAR(found.right(), want.right(), 3);
    EXPECT_NEAR(found.top(), want.top(), 3);
    EXPECT_NEAR(found.bottom(), want.bottom(), 3);
}

// The image dragged far down in the preview stops where the print's frame
// ends (the paper holds all of it); turned afterwards, the image keeps its
// aspect inside the rectangle placed for it upright.
TEST_F(Printing, ThePlacedImageStaysInsideThePrintedFrameAndKeepsItsAspect) {
    const std::string first = dir_ + "/dragged.pdf";
    nyx::qt::PdfPrinterProvider printer(QString::fromStdString(first), 600);
    nyx::qt::setPrinterProvider(&printer);
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_NO_FATAL_FAILURE(imageWindow());

    ASSERT_NO_FATAL_FAILURE(fileMenu("Pri&nt Preview"));
    CMFrame* p = preview();
    ASSERT_NE(p, nullptr);
    CMyPreviewView* v = p->View();
    v->viewport()->repaint();
    const auto defaults = record();
    const QRect page = v->Geometry(0).page;
    const ScreenRect was = imageOnScreen(v, hardCopy());
    const QPoint centre((was.left + was.right) / 2, (was.top + was.bottom) / 2);
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, centre);
    ASSERT_TRUE(v->TrackerShown());
    drag(v, centre, QPoint(page.width() / 3, page.height()));  // well past the page's lower edge
    const auto placed = record();
    EXPECT_EQ(placed[2] - placed[0], defaults[2] - defaults[0]) << "a moved image keeps its size";
    EXPECT_EQ(placed[3] - placed[1], defaults[3] - defaults[1]) << "a moved image keeps its size";
    // the tracker shows where the image is
    v->viewport()->repaint();
    const ScreenRect now = imageOnScreen(v, hardCopy());
    EXPECT_EQ((std::array<int, 4>{v->Tracker().Left(), v->Tracker().Top(), v->Tracker().Right(), v->Tracker().Bottom()}),
              (std::array<int, 4>{now.left, now.top, now.right, now.bottom}));
    waitUntil([] { return false; }, 200);
    savePicture(p, "input-print-preview-dragged-down");
    ASSERT_NO_FATAL_FAILURE(clickBar(p, ID_PREVIEW_CLOSE));
    pump();

    // on paper the image lies whole where the preview placed it
    QPrinter probe(QPrinter::HighResolution);
    printer.configure(probe);
    const nyx::qt::PrinterCaps pc = nyx::qt::printerCaps(probe);
    const int dpi = 100;
    const double s = dpi / 600.0;
    auto px = [&](int value, int off) { return static_cast<int>((value + off) * s); };
    auto printed = [&](const std::string& pdf, const std::array<std::int32_t, 4>& r) {
        const QImage sheet = render(pdf, dpi);
        EXPECT_FALSE(sheet.isNull()) << pdf;
        const QRect want(QPoint(px(r[0], pc.physicalOffsetX), px(r[1], pc.physicalOffsetY)),
                         QPoint(px(r[2], pc.physicalOffsetX) - 1, px(r[3], pc.physicalOffsetY) - 1));
        return std::pair{want, ink(sheet, want.adjusted(-3, -3, 3, 3))};
    };
    ASSERT_NO_FATAL_FAILURE(fileMenu("Prin&t", [this] { script().expectDialog("QPrintDialog", QDialog::Accepted); }));
    EXPECT_EQ(script().remaining(), 0);
    {
        const auto [want, found] = printed(first, {placed[0], placed[1], placed[2], placed[3]});
        EXPECT_NEAR(found.left(), want.left(), 3);
        EXPECT_NEAR(found.right(), want.right(), 3);
        EXPECT_NEAR(found.top(), want.top(), 3);
        EXPECT_NEAR(found.bottom(), want.bottom(), 3) << "the image's lower part is on the paper";
    }

    // the image turned by the window's Rotate Left: printed upright into the
    // same rectangle, as tall as it fits and centred, not stretched
    QWidget* image = openBwWindow();
    ASSERT_NE(image, nullptr);
    script().expectMenu("Rotate Left (90");
    in::click(image, Qt::RightButton);
    pump();
    EXPECT_EQ(script().remaining(), 0);
    const nyx::Bitmap* shown = frame()->camSlots[0]->GetBitmapBW(0, 1);
    ASSERT_NE(shown, nullptr);
    ASSERT_LT(shown->width(), shown->height()) << "the turned image stands upright";
    const std::string second = dir_ + "/turned.pdf";
    nyx::qt::PdfPrinterProvider again(QString::fromStdString(second), 600);
    nyx::qt::setPrinterProvider(&again);
    ASSERT_NO_FATAL_FAILURE(fileMenu("Prin&t", [this] { script().expectDialog("QPrintDialog", QDialog::Accepted); }));
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_EQ(record(), placed);
    const auto [want, found] = printed(second, {placed[0], placed[1], placed[2], placed[3]});
    ASSERT_FALSE(found.isEmpty());
    EXPECT_TRUE(want.adjusted(-3, -3, 3, 3).contains(found));
    EXPECT_NEAR(found.top(), want.top(), 3);
    EXPECT_NEAR(found.bottom(), want.bottom(), 3);
    EXPECT_NEAR(double(found.width()) / found.height(), double(shown->width()) / shown->height(), 0.03)
        << found.width() << " x " << found.height();
    EXPECT_NEAR(found.center().x(), want.center().x(), 3) << "centred";
}

// A loaded sequence with its comment window open, and the camera's image
// window in front: File > Print Preview shows the camera's hard copy, and the
// preview's Print prints that page (the image under its title), not the
// comment that is the active window when the frame comes back.
TEST_F(Printing, ThePreviewsPrintPrintsThePageThatWasPreviewed) {
    ASSERT_NO_FATAL_FAILURE(startProgram());
    CMainFrame* f = frame();
    // a short recording, saved as b16 files with a comment
    ASSERT_NO_FATAL_FAILURE(recordWithEnter(400));
    SetRegistryDword("SaveRecInd", 1);
    script().expectFile({dir_ + "/beads.b16"}, "Save Recorder");
    script().expectDialog("Comment for record", nyx::os::IDOK);
    command(ID_FILE_SAVE_REC_SEQUENCE);
    ASSERT_EQ(script().remaining(), 0);
    const std::string first = firstB16(dir_);
    ASSERT_FALSE(first.empty());
    // opened again: the comment window comes
    ASSERT_NO_FATAL_FAILURE(openSequenceWithComment(first));

    // the camera's image window in front, File > Print Preview: the hard copy
    QMdiSubWindow* camera = camwinaccess::Sub(f->bwWindows[0][0]);
    ASSERT_NE(camera, nullptr);
    in::clickLocal(camera, QPoint(camera->width() / 2, 4));
    ASSERT_EQ(f->mdiArea()->activeChild(), camera);
    const std::string pdf = dir_ + "/previewed.pdf";
    nyx::qt::PdfPrinterProvider printer(QString::fromStdString(pdf), 300);
    nyx::qt::setPrinterProvider(&printer);
    ASSERT_NO_FATAL_FAILURE(fileMenu("Pri&nt Preview"));
    CMFrame* p = preview();
    ASSERT_NE(p, nullptr);
    savePicture(p, "input-print-preview-with-comment-window");
    // the frame comes back with the comment window active, as a desktop may
    // give it back (the preview hid the frame)
    QMdiSubWindow* comment = f->commentWindow->subWindow();
    ASSERT_NE(comment, nullptr);
    f->mdiArea()->activate(comment);
    ASSERT_NO_FATAL_FAILURE(clickBar(p, ID_PREVIEW_PRINT));
    pump();
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(pdf); }, 60000));
    const std::string text = runCommand("pdftotext -layout '" + pdf + "' -");
    EXPECT_NE(text.find("Velmora - Print Of "), std::string::npos) << text;  // the hard copy's title
    EXPECT_EQ(text.find("Print of comment"), std::string::npos) << text;
    EXPECT_EQ(text.find("NYX - Velmora Recorder Comment File"), std::string::npos) << text;
    EXPECT_FALSE(imageEncodings(pdf).empty()) << "no image on the printed page";
}
