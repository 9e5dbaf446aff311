// The image browser over a recording of the simulated sCMOS camera: the
// page drawn off screen, its numbers and thumbnails, the title, the page and
// step requests of the control, the single thumbnails and the close.
#include "browser_fixture.h"

#include "frame/browsergeometry.h"
#include "frame/framemessages.h"
#include "frame/thumbnail.h"
#include "os/bitmap.h"
#include "qt/mdi.h"
#include "qt/printing.h"
#include "windows/browsercontrol.h"
#include "windows/anzslot.h"
#include "windows/camwinanz.h"
#include "windows/camwinrec.h"

#include <QDialog>
#include <QDir>
#include <QMdiSubWindow>

#include <cmath>

using namespace browsertest;

namespace {

constexpr QRgb kBackground = qRgb(32, 85, 144);

bool AllBackground(const QImage& page, const QRect& r) {
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (page.pixel(x, y) != kBackground) return false;
    return true;
}
bool NoBackground(const QImage& page, const QRect& r) {
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (page.pixel(x, y) == kBackground) return false;
    return true;
}
// Pixels of the white numbers (their edges are blended into the background).
int WhitePixels(const QImage& page, const QRect& r) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (qRed(page.pixel(x, y)) > 180 && qBlue(page.pixel(x, y)) > 180) ++n;  // white text, smoothed
    return n;
}
QRect Cell(int k) {
    const browser::Point p = browser::CellOrigin(k);
    return {p.x, p.y, 94, 94};
}
// Where a row's number is written (the row of cell k).
QRect NumberArea(int row) { return {620, row * 96 + 6 + 38, 35, 20}; }

class Browser : public SCmosFrame {
protected:
    QString title() const {
        QMdiSubWindow* sub = frame->browserRecWindow ? frame->browserRecWindow->subWindow() : nullptr;
        return sub ? sub->windowTitle() : QString();
    }
    const QImage& page() const { return *frame->browserPage(); }
};

TEST_F(Browser, EmptyRecorderGivesABackgroundPage) {
    ASSERT_NO_FATAL_FAILURE(scanCamera());
    frame->memDistribution->iCamRange[0] = 0;
    frame->UpdateImageBrowser(0, 0);
    pump();
    ASSERT_NE(frame->browserRecWindow, nullptr);
    ASSERT_NE(frame->browserControl, nullptr);
    EXPECT_EQ(title(), "Image Browser Page 1");
    EXPECT_EQ(frame->browserRecWindow->iPageCount, 0);
    ASSERT_NE(frame->browserPage(), nullptr);
    EXPECT_EQ(page().size(), QSize(655, 777));
    EXPECT_TRUE(AllBackground(page(), page().rect()));
    EXPECT_EQ(frame->busyCursor, 0);

    // with several slots the title carries the camera number
    frame->UpdateImageBrowser(0, 0);
    EXPECT_EQ(frame->browserRecWindow, nullptr);
    frame->numSlots = 2;
    frame->UpdateImageBrowser(0, 0);
    pump();
    EXPECT_EQ(title(), "Image Browser 1/Page 1");
    frame->UpdateImageBrowser(0, 0);
    frame->numSlots = 1;
}

TEST_F(Browser, PageOfARecordingWithNumbersSingleThumbnailsAndClose) {
    ASSERT_NO_FATAL_FAILURE(scanCamera());
    ASSERT_EQ(frame->camSlots[0]->GetWidth(), 2080);
    ASSERT_EQ(frame->camSlots[0]->GetHeight(), 2048);
    ASSERT_EQ(record(7), 7);
    frame->browserSkip = 1;
    frame->shownRecImage[0] = 6;
    frame->UpdateImageBrowser(0, 0);
    pump();
    ASSERT_NE(frame->browserRecWindow, nullptr);
    CCamWinRec* window = frame->browserRecWindow;
    EXPECT_EQ(window->iPage, 0);
    EXPECT_EQ(window->iPageCount, 1);
    EXPECT_EQ(title(), "Image Browser Page 1");
    const QImage& p = page();
    // seven thumbnails of 94 x 94 at the cells' corners, the rest background
    for (int k = 0; k < 7; ++k) EXPECT_TRUE(NoBackground(p, Cell(k))) << k;
    EXPECT_TRUE(AllBackground(p, QRect(101, 6, 25, 94)));  // right of the first thumbnail (95 columns: 2080 wide)
    EXPECT_TRUE(AllBackground(p, QRect(6, 100, 94, 2)));   // below it
    EXPECT_TRUE(AllBackground(p, QRect(0, 0, 655, 6)));
    for (int k = 7; k < 40; ++k) EXPECT_TRUE(AllBackground(p, Cell(k))) << k;
    // the number 5 ends the full first row; the second row has none
    EXPECT_GT(WhitePixels(p, NumberArea(0)), 5);
    EXPECT_EQ(WhitePixels(p, NumberArea(1)), 0);
    EXPECT_EQ(WhitePixels(p, QRect(0, 0, 620, 777)), 0);
    // on paper: white where the page shows its background, the numbers dark, the thumbnails as they are
    {
        const nyx::Bitmap* paper = frame->BrowserPrintBitmap();
        ASSERT_NE(paper, nullptr);
        ASSERT_EQ(paper->width(), p.width());
        auto printed = [&](int x, int y) { return reinterpret_cast<const QRgb*>(paper->scanLine(y))[x] | 0xFF000000u; };
        int background = 0, dark = 0;
        int notWhite = 0;
        for (int y = 0; y < p.height(); ++y)
            for (int x = 0; x < p.width(); ++x)
                if (p.pixel(x, y) == kBackground) {
                    ++background;
                    notWhite += printed(x, y) != qRgb(255, 255, 255);
                }
        EXPECT_EQ(notWhite, 0);
        const QRect number = NumberArea(0);
        for (int y = number.top(); y <= number.bottom(); ++y)
            for (int x = number.left(); x <= number.right(); ++x) dark += qRed(printed(x, y)) < 80;
        EXPECT_GT(background, 655 * 777 / 2);
        EXPECT_GT(dark, 5);
        for (QPoint at : {QPoint(50, 50), QPoint(10, 90), QPoint(300, 40)}) EXPECT_EQ(printed(at.x(), at.y()), p.pixel(at));
    }
    // the window shows the page
    EXPECT_EQ(frame->browserBitmap, static_cast<const void*>(window->view().bitmap()));
    const QImage shot = grab(window);
    EXPECT_EQ(shot.pixel(115, 50), kBackground);
    EXPECT_NE(shot.pixel(50, 50), kBackground);
    EXPECT_TRUE(static_cast<CBrowserControl*>(frame->browserControl)->isVisible());

    // the control asks for step 2: three thumbnails (images 0, 2, 4)
    auto* panel = static_cast<CBrowserControl*>(frame->browserControl);
    panel->m_uSkip = 2;
    panel->m_uPage = 0;
    frame->OnBrowserPage(static_cast<WPARAM>(-1), -1);
    EXPECT_EQ(window->iSkip, 2);
    EXPECT_EQ(frame->browserSkip, 2);
    EXPECT_TRUE(NoBackground(page(), Cell(2)));
    EXPECT_TRUE(AllBackground(page(), Cell(3)));
    EXPECT_EQ(WhitePixels(page(), NumberArea(0)), 0);

    // single thumbnails: an index beyond the recording draws nothing,
    // another page's index is ignored, a recording start clears page 1
    frame->DrawBrowserThumbnail(9, 0);
    EXPECT_TRUE(AllBackground(page(), Cell(9)));
    frame->DrawBrowserThumbnail(5, 0);
    EXPECT_TRUE(NoBackground(page(), Cell(5)));
    frame->DrawBrowserThumbnail(-1, -1);
    EXPECT_TRUE(AllBackground(page(), QRect(0, 0, 635, 777)));
    frame->DrawBrowserThumbnail(45, 0);
    EXPECT_TRUE(AllBackground(page(), QRect(0, 0, 635, 777)));

    // the command on the camera shown closes window and panel
    QPointer<CBrowserControl> control = static_cast<CBrowserControl*>(frame->browserControl);
    frame->UpdateImageBrowser(0, 0);
    pump();
    EXPECT_EQ(frame->browserRecWindow, nullptr);
    EXPECT_EQ(frame->browserControl, nullptr);
    EXPECT_TRUE(control.isNull());
    EXPECT_EQ(frame->busyCursor, 0);
}

}  // namespace

// The current recorder image lies past the last page of this recording (the
// position of an earlier, longer one): the browser opens on the last page
// there is, with its thumbnails, and the control shows that page.
TEST_F(Browser, APositionPastTheLastPageOpensTheLastPage) {
    ASSERT_NO_FATAL_FAILURE(scanCamera());
    ASSERT_EQ(record(7), 7);
    frame->browserSkip = 1;
    frame->numSlots = 2;
    frame->shownRecImage[0] = 130;  // page 4 of an earlier recording
    frame->UpdateImageBrowser(0, 0);
    pump();
    ASSERT_NE(frame->browserRecWindow, nullptr);
    CCamWinRec* window = frame->browserRecWindow;
    EXPECT_EQ(window->iPageCount, 1);
    EXPECT_EQ(window->iPage, 0);
    EXPECT_EQ(title(), "Image Browser 1/Page 1");
    for (int k = 0; k < 7; ++k) EXPECT_TRUE(NoBackground(page(), Cell(k))) << k;
    EXPECT_EQ(static_cast<CBrowserControl*>(frame->browserControl)->m_uPage, 0u);
    frame->UpdateImageBrowser(0, 0);
    frame->numSlots = 1;
}

namespace {

// The value of a BCD time-stamp pixel.
int Bcd(int v) { return (v >> 4 & 15) * 10 + (v & 15); }

// A display bitmap as the window shows it (8-bit through its palette, which
// shows two indices per grey, or 24-bit).
QImage ImageOf(const nyx::Bitmap& b) {
    QImage out(b.width(), b.height(), QImage::Format_RGB32);
    for (int y = 0; y < b.height(); ++y) {
        const std::uint8_t* row = b.scanLine(y);
        for (int x = 0; x < b.width(); ++x) {
            if (b.bitsPerPixel() == 8) {
                const nyx::RgbQuad& q = b.palette()[row[x]];
                out.setPixel(x, y, qRgb(q.rgbRed, q.rgbGreen, q.rgbBlue));
            } else {
                out.setPixel(x, y, qRgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]));
            }
        }
    }
    return out;
}

}  // namespace

// At its top pixel rate over the whole width the rolling-shutter camera on
// Camera Link sends 12-bit codes that the program expands. A recording of
// them shows each image expanded: the current image holds the camera's
// values again (within the dither of a code), the browser's thumbnails and
// the printed page are the camera window's display of the same image.
TEST_F(Browser, CompressedRecordingIsShownAndPrintedExpanded) {
    ASSERT_NO_FATAL_FAILURE(scanSimulation("[Camera.cam0]\nProfile=scmos_rs\n[Board.0]\nType=me4\nPort0=cam0\n"));
    CKamSlot& slot = *frame->camSlots[0];
    NYX_Camera c{};
    c.wSize = sizeof c;
    ASSERT_EQ(slot.GetCameraStruct(&c), 0);
    c.strSensor.dwPixelRate = c.strSensor.strDescription.dwPixelRateDESC[1];
    c.strRecording.wTimeStampMode = 1;  // BCD counter in the first pixels
    c.strSensor.wRoiX0 = 1;
    c.strSensor.wRoiX1 = 2560;
    c.strSensor.wRoiY0 = 1041;  // 80 lines about the centre
    c.strSensor.wRoiY1 = 1120;
    c.strTiming.dwExposureTable[0] = 50;
    c.strTiming.wTimeBaseExposure = 2;
    ASSERT_EQ(slot.SetCameraStruct(&c), 0);
    const int n = 3;
    record(n);
    // the recording went to a raw sequence in the temporary folder: the
    // browser's range is its images there
    frame->memDistribution->iCamRange[0] = n;
    const int width = slot.GetWidth(), height = slot.GetHeight();
    ASSERT_EQ(width, 2560);
    ASSERT_EQ(height, 80);
    std::shared_ptr<nyx::sim::Camera> camera = simCamera();
    ASSERT_TRUE(camera);

    // each image as the camera window displays it, and its pixels against the camera's own frame
    std::vector<QImage> shown;
    std::vector<nyx::Bitmap> bitmaps;
    for (int k = 0; k < n; ++k) {
        SCOPED_TRACE(k);
        ASSERT_EQ(slot.GetRecorderImage(k, width * height * 2, 0), 0);
        int counter = 0;
        for (int i = 0; i < 4; ++i) counter = counter * 100 + Bcd(slot.GetPixelValue(i, 0, 0));
        std::vector<std::uint16_t> sent(static_cast<std::size_t>(width) * (height + 64));
        ASSERT_GT(camera->renderFrame(static_cast<std::uint32_t>(counter), sent.data(), sent.size() * 2), 0u);
        int off = 0;
        for (int y = 1; y < height; y += 7)
            for (int x = 3; x < width; x += 61) {
                const double want = sent[static_cast<std::size_t>(y) * width + x];
                const int got = slot.GetPixelValue(x, y, 0);
                off += std::abs(got - want) > 8 + std::sqrt(want);  // a dither of up to four codes
            }
        EXPECT_EQ(off, 0);
        slot.Convert(nullptr, 0);
        const nyx::Bitmap* bw = slot.GetBitmapBW(0, 0);
        ASSERT_TRUE(bw);
        shown.push_back(ImageOf(*bw));
        bitmaps.push_back(*bw);
    }

    // the browser: every thumbnail is its image's display, stretched into the cell
    frame->browserSkip = 1;
    frame->shownRecImage[0] = 0;
    frame->UpdateImageBrowser(0, 0);
    pump();
    ASSERT_NE(frame->browserRecWindow, nullptr);
    const QImage& p = page();
    const browser::Size size = browser::ThumbnailSize(width, height);
    for (int k = 0; k < n; ++k) {
        QImage want = p.copy();
        const browser::Point at = browser::CellOrigin(k);
        const QRect cell(at.x, at.y, size.width, size.height);
        browser::StretchHalftone(bitmaps[static_cast<std::size_t>(k)], 0, height, want, cell);
        EXPECT_EQ(p.copy(cell), want.copy(cell)) << k;
    }
    frame->UpdateImageBrowser(0, 0);  // closed again
    pump();

    // printed: the camera window's page holds the displayed image, pixel for pixel (read back by poppler)
    ASSERT_EQ(slot.GetRecorderImage(n - 1, width * height * 2, 0), 0);
    slot.Convert(nullptr, 0);
    // the camera's image window, as the view menu opens it
    auto* adapter = new AnzSlotCamera<CKamSlot>(slot);
    auto* window = new CCamWinAnz(adapter, frame.get(), 0, 0, IDI_CAMWIN_BW, 1);
    QObject::connect(window, &QObject::destroyed, [adapter] { delete adapter; });
    window->Create("Camera", true, QRect(0, 0, 400, 300), frame->mdiArea());
    window->UpdateBitmap(slot.GetBitmapBW(0, 1));
    frame->bwWindows[0][0] = window;
    frame->bwWindowCreated[0][0] = 1;
    auto* child = qobject_cast<QMdiSubWindow*>(window->parentWidget());
    ASSERT_TRUE(child);
    frame->activateWindow();
    pump();
    frame->mdiArea()->activate(child);
    pump();
    const std::string dir = nyx::test::makeTempDir("compressed-print");
    nyx::qt::PdfPrinterProvider pdf(QString::fromStdString(dir + "/page.pdf"), 600);
    nyx::qt::setPrinterProvider(&pdf);
    script().expectDialog("QPrintDialog", QDialog::Accepted);
    EXPECT_TRUE(frame->router().execute(ID_FILE_PRINT));
    nyx::qt::setPrinterProvider(nullptr);
    EXPECT_EQ(script().remaining(), 0);
    nyx::test::runCommand("pdfimages -png '" + dir + "/page.pdf' '" + dir + "/img'");
    // the page's images (a caption bitmap beside the camera's): the one of the image's size
    QImage printed;
    for (const QString& f : QDir(QString::fromStdString(dir)).entryList({QStringLiteral("img-*.png")}, QDir::Files, QDir::Name)) {
        const QImage i(QString::fromStdString(dir) + "/" + f);
        if (i.size() == QSize(width, height)) printed = i;
    }
    ASSERT_FALSE(printed.isNull()) << nyx::test::runCommand("pdfimages -list '" + dir + "/page.pdf'");
    // every pixel of the page is the one the camera window displays
    const QImage a = printed.convertToFormat(QImage::Format_RGB32);
    int apart = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) apart += qGray(a.pixel(x, y)) != qGray(shown.back().pixel(x, y));
    EXPECT_EQ(apart, 0);
}
