// Print Preview (41102) on the main frame: the preview frame takes the main
// window's place, the hard copy's image is placed with the tracker (mouse
// through QTest on the preview view), Reset View, Close by button and close
// box, Print from the preview, the browser and comment previews and paging,
// and the previewed page against the printed PDF.
#include "print_frame_fixture.h"

#include "print/browserhard.h"
#include "print/preview.h"
#include "qt/dialog.h"
#include "qt/tool_bar.h"

#include <QPainter>
#include <QScrollBar>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <cmath>

namespace os = nyx::os;

class Preview : public printtest::FrameWithCamera {
protected:
    void SetUp() override {
        FrameWithCamera::SetUp();
        if (HasFatalFailure()) return;
        os::setMainWindow(nyx::qt::handleOf(frame.get()));  // as the application makes it
        bw = OpenImageWindow(*cam, frame.get(), 1, 0, false, frame->mdiArea());
        frame->bwWindows[1][0] = bw;
        frame->bwWindowCreated[1][0] = 1;
    }
    void TearDown() override {
        if (frame) {
            frame->ReleasePreviewObjects();
            // the windows go while their MDI children are whole: closing
            // windows ask the frame for its active child
            for (QMdiSubWindow* c : frame->mdiArea()->subWindowList()) delete c->widget();
        }
        pump();
        os::setMainWindow(nullptr);
        FrameWithCamera::TearDown();
    }
    // Print Preview of camera 2's window A on a 600 dpi PDF printer.
    CMFrame* previewHardCopy() {
        toPdf("preview-device");
        activate(WindowWidget(bw));
        EXPECT_TRUE(frame->router().execute(ID_FILE_PRINT_PREVIEW));
        pump();
        auto* kept = static_cast<CPrint*>(frame->hardCopy);
        if (!kept || !kept->PreviewFrame()) return nullptr;
        CMFrame* p = kept->PreviewFrame();
        p->View()->viewport()->repaint();  // the first page drawn
        return p;
    }
    CPrint* hardCopy() const { return static_cast<CPrint*>(frame->hardCopy); }
    std::array<std::int32_t, 6> record() const {
        std::array<std::int32_t, 6> r;
        std::copy(frame->hardCopyRect, frame->hardCopyRect + 6, r.begin());
        return r;
    }
    // The tracker's rectangle as the view maps the object's image rectangle.
    static ScreenRect imageOnScreen(CMyPreviewView* v, CPrint* p) {
        const QRect r = p->ImageRect();
        return PrinterToScreen(v->Geometry(0), r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
    }
    static QPoint handleCentre(CMyPreviewView* v, CPrint* p, int handle) {
        const ScreenRect s = imageOnScreen(v, p);
        RectTracker t;
        t.SetRect(s.left, s.top, s.right, s.bottom);
        return handle == 8 ? QPoint((s.left + s.right) / 2, (s.top + s.bottom) / 2) : t.HandleRect(handle).center();
    }
    static void drag(CMyPreviewView* v, QPoint from, QPoint by) {
        QTest::mousePress(v->viewport(), Qt::LeftButton, {}, from);
        QTest::mouseMove(v->viewport(), from + by / 2);
        QTest::mouseMove(v->viewport(), from + by);
        QTest::mouseRelease(v->viewport(), Qt::LeftButton, {}, from + by);
    }
    // Where the image of camera 2's window A lies in a placed rectangle
    // (printer units): its aspect kept, centred.
    QRect imageIn(const std::array<std::int32_t, 6>& r) const {
        const nyx::Bitmap* b = cam->GetBitmapBW(1, 0);
        if (!b || b->width() <= 0 || b->height() <= 0) return {};
        const int rw = r[2] - r[0], rh = r[3] - r[1];
        const double scale = std::min(double(rw) / b->width(), double(rh) / b->height());
        const int w = static_cast<int>(std::lround(b->width() * scale));
        const int h = static_cast<int>(std::lround(b->height() * scale));
        return QRect(r[0] + (rw - w) / 2, r[1] + (rh - h) / 2, w, h);
    }
    static std::vector<int> barIds(CMFrame* p) {
        std::vector<int> ids;
        for (int i = 0; i < p->Bar()->slotCount(); ++i) ids.push_back(p->Bar()->slotId(i));
        return ids;
    }
    CCamWinAnz* bw = nullptr;
};

TEST_F(Preview, HardCopyPreviewTakesTheMainWindowsPlaceAndTheTrackerPlacesTheImage) {
    frame->setGeometry(QRect(40, 50, 720, 560));
    pump();
    const QRect mainPlace = frame->geometry();
    CMFrame* p = previewHardCopy();
    ASSERT_TRUE(p);
    CMyPreviewView* v = p->View();
    EXPECT_FALSE(frame->isVisible());
    EXPECT_TRUE(p->isVisible());
    EXPECT_EQ(p->geometry(), mainPlace);
    EXPECT_EQ(os::mainWindow(), nyx::qt::handleOf(p));
    // the buttons show their whole texts, the ellipsis of Print included
    const std::pair<int, const char*> labels[] = {{ID_PREVIEW_PRINT, "&Print..."}, {ID_PREVIEW_CLOSE, "Close"}};
    for (const auto& [id, label] : labels) {
        auto* button = qobject_cast<QToolButton*>(p->Bar()->widgetForAction(p->Bar()->button(id)));
        ASSERT_NE(button, nullptr) << id;
        EXPECT_EQ(button->text().toStdString(), label);
    }
    EXPECT_EQ(p->windowTitle(), QStringLiteral("Velmora Print Preview"));
    EXPECT_EQ(barIds(p), (std::vector<int>{58116, 58114, 58115, 58113, 58117, 58118, 58112, 58119}));

    // Print Preview again only brings the open preview forward
    CPrint* first = hardCopy();
    ASSERT_TRUE(frame->router().execute(ID_FILE_PRINT_PREVIEW));
    pump();
    EXPECT_EQ(hardCopy(), first);
    EXPECT_EQ(first->PreviewFrame(), p);

    // the first page wrote the default rectangle for this page size
    const auto defaults = record();
    const nyx::qt::PrinterCaps pc = caps();
    EXPECT_EQ(defaults[4], pc.horzRes);
    EXPECT_EQ(defaults[5], pc.vertRes);

    // a click on the image shows the tracker and does not zoom
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, handleCentre(v, first, 8));
    EXPECT_TRUE(v->TrackerShown());
    EXPECT_EQ(v->Zoom(), 0);
    EXPECT_TRUE(grab(p).save(QString::fromStdString(::testing::TempDir()) + "preview_hardcopy_tracker.png"));

    // the cursor follows the handle under the mouse; beside the image the magnifier
    const std::pair<int, int> cursors[] = {{0, 30983}, {2, 30983}, {1, 30984}, {3, 30984}, {4, 30985},
                                           {6, 30985}, {5, 30986}, {7, 30986}, {8, 30987}};
    for (auto [handle, id] : cursors) {
        QTest::mouseMove(v->viewport(), handleCentre(v, first, handle));
        EXPECT_EQ(v->CursorId(), id) << handle;
    }

    // handle 5 by dx: only the right side, by the mapped amount
    const int dx = -60;
    const QPoint moveRight = ScreenDeltaToPrinter(v->Geometry(0), QPoint(dx, 0));
    ASSERT_LT(moveRight.x(), 0);
    drag(v, handleCentre(v, first, 5), QPoint(dx, 0));
    auto r = record();
    EXPECT_EQ(r[0], defaults[0]);
    EXPECT_EQ(r[1], defaults[1]);
    EXPECT_EQ(r[2], defaults[2] + moveRight.x());
    EXPECT_EQ(r[3], defaults[3]);
    EXPECT_EQ(r[4], defaults[4]);  // the page size stays
    EXPECT_EQ(r[5], defaults[5]);
    EXPECT_EQ(v->Zoom(), 0);

    // inside: all four sides alike
    const QPoint by(30, 18);
    const QPoint move = ScreenDeltaToPrinter(v->Geometry(0), by);
    auto before = record();
    drag(v, handleCentre(v, first, 8), by);
    r = record();
    EXPECT_EQ(r[0], before[0] + move.x());
    EXPECT_EQ(r[2], before[2] + move.x());
    EXPECT_EQ(r[1], before[1] + move.y());
    EXPECT_EQ(r[3], before[3] + move.y());

    // handles 0 and 3 as the hard copy's table has them
    const QPoint corner(12, -9);
    const QPoint c = ScreenDeltaToPrinter(v->Geometry(0), corner);
    before = record();
    drag(v, handleCentre(v, first, 0), corner);
    r = record();
    EXPECT_EQ((std::array<std::int32_t, 4>{r[0], r[1], r[2], r[3]}),
              (std::array<std::int32_t, 4>{before[0] + c.x(), before[1] + c.y(), before[2], before[3]}));
    before = r;
    drag(v, handleCentre(v, first, 3), corner);
    r = record();
    EXPECT_EQ((std::array<std::int32_t, 4>{r[0], r[1], r[2], r[3]}),
              (std::array<std::int32_t, 4>{before[0] + c.x(), before[1], before[2], before[3] + c.y()}));
    const auto placed = record();

    // a click beside the image (on the page) hides the tracker and zooms
    const ScreenRect img = imageOnScreen(v, first);
    const QPoint beside(img.left + 3, img.bottom + 20);
    ASSERT_GE(v->Geometry(0).page.bottom(), beside.y());
    QTest::mouseMove(v->viewport(), beside);
    EXPECT_EQ(v->CursorId(), 30978);  // the magnifier over the page
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, beside);
    EXPECT_FALSE(v->TrackerShown());
    EXPECT_EQ(v->Zoom(), 1);

    // the wheel hides the tracker
    ASSERT_TRUE(p->Router().execute(ID_PREVIEW_ZOOMOUT));
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, handleCentre(v, first, 8));
    ASSERT_TRUE(v->TrackerShown());
    p->OnMouseWheel(120);
    EXPECT_FALSE(v->TrackerShown());
    EXPECT_EQ(v->verticalScrollBar()->value(), 0);

    // the wheel at full size: position - delta, within 0 .. maximum - page + 1
    ASSERT_TRUE(p->Router().execute(ID_PREVIEW_ZOOMIN));
    ASSERT_TRUE(p->Router().execute(ID_PREVIEW_ZOOMIN));
    ASSERT_EQ(v->Zoom(), 2);
    QScrollBar* sb = v->verticalScrollBar();
    ASSERT_GT(sb->maximum(), 240);
    sb->setValue(200);
    p->OnMouseWheel(120);
    EXPECT_EQ(sb->value(), 80);
    p->OnMouseWheel(120);
    EXPECT_EQ(sb->value(), 0);
    QWheelEvent wheel(QPointF(50, 50), v->viewport()->mapToGlobal(QPointF(50, 50)), {}, QPoint(0, -100000),
                      Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QApplication::sendEvent(v->viewport(), &wheel);
    EXPECT_EQ(sb->value(), sb->maximum());
    EXPECT_FALSE(v->TrackerShown());
    ASSERT_TRUE(p->Router().execute(ID_PREVIEW_ZOOMOUT));
    ASSERT_TRUE(p->Router().execute(ID_PREVIEW_ZOOMOUT));

    // Close after moving and resizing the preview: the main frame comes back there
    p->setGeometry(QRect(90, 70, 640, 500));
    pump();
    const QRect previewPlace = p->geometry();
    ASSERT_TRUE(p->Router().execute(ID_PREVIEW_CLOSE));
    pump();
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(frame->geometry(), previewPlace);
    EXPECT_EQ(os::mainWindow(), nyx::qt::handleOf(frame.get()));
    EXPECT_EQ(hardCopy(), first);  // kept until the next preview of its kind
    EXPECT_FALSE(first->PreviewRunning());
    EXPECT_EQ(record(), placed);

    // a hard copy printed now puts the image where it was placed
    const std::string pdf = toPdf("placed");
    activate(WindowWidget(bw));
    script().expectDialog("QPrintDialog", QDialog::Accepted);
    ASSERT_TRUE(frame->router().execute(ID_FILE_PRINT));
    EXPECT_EQ(script().remaining(), 0);
    const QImage page = printtest::pdfPage(pdf, dir_ + "/placed", 100);
    ASSERT_FALSE(page.isNull());
    const double s = 100.0 / 600.0;
    auto px = [&](int v, int off) { return static_cast<int>((v + off) * s); };
    const QRect image = imageIn(placed);
    ASSERT_FALSE(image.isEmpty());
    const QRect want(QPoint(px(image.left(), pc.physicalOffsetX), px(image.top(), pc.physicalOffsetY)),
                     QPoint(px(image.left() + image.width(), pc.physicalOffsetX) - 1,
                            px(image.top() + image.height(), pc.physicalOffsetY) - 1));
    const QRect ink = printtest::inkPixels(page, want.adjusted(-6, -6, 6, 6));
    EXPECT_NEAR(ink.left(), want.left(), 3);
    EXPECT_NEAR(ink.right(), want.right(), 3);
    EXPECT_NEAR(ink.top(), want.top(), 3);
    EXPECT_NEAR(ink.bottom(), want.bottom(), 3);

    // a new preview of the kind replaces the kept object; Reset View brings back the default layout
    p = previewHardCopy();
    ASSERT_TRUE(p);
    EXPECT_NE(hardCopy(), first);
    EXPECT_EQ(record(), placed);
    ASSERT_TRUE(p->Router().execute(ID_PREVIEW_RESET));
    p->View()->viewport()->repaint();
    EXPECT_EQ(record(), defaults);

    // the frame's close box ends it as Close does
    p->setGeometry(QRect(60, 40, 700, 520));
    pump();
    const QRect last = p->geometry();
    p->close();
    pump();
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(frame->geometry(), last);
    EXPECT_EQ(os::mainWindow(), nyx::qt::handleOf(frame.get()));
    EXPECT_FALSE(hardCopy()->PreviewRunning());
}

// On a 1200 dpi printer (a page higher than 10000 dots): the image dragged
// past the page's edges stops at the printed frame, the placement survives the settings'
// round through the registry as at a restart, and the next hard copy prints
// the image there.
TEST_F(Preview, PlacementStopsAtThePrintedFrameAndSurvivesARestartAt1200Dpi) {
    toPdf("device-1200", 1200);
    activate(WindowWidget(bw));
    ASSERT_TRUE(frame->router().execute(ID_FILE_PRINT_PREVIEW));
    pump();
    CPrint* copy = hardCopy();
    ASSERT_TRUE(copy && copy->PreviewFrame());
    CMFrame* p = copy->PreviewFrame();
    CMyPreviewView* v = p->View();
    v->viewport()->repaint();
    const nyx::qt::PrinterCaps pc = caps();
    ASSERT_GT(pc.vertRes, 10000);
    const auto defaults = record();
    ASSERT_EQ(defaults[5], pc.vertRes);
    const int w = defaults[2] - defaults[0], h = defaults[3] - defaults[1];

    // The print clips the image to the page's frame, below the parameters
    // (where the default layout puts it): the tracker stops there.
    const int frameRight = copy->GridX(copy->Columns() - 4), frameBottom = copy->GridY(copy->Rows() - 3);
    ASSERT_LT(frameRight, pc.horzRes);
    ASSERT_LT(frameBottom, pc.vertRes);
    // moved far past the right and bottom edges: it stops at the frame at its size
    const QRect page = v->Geometry(0).page;
    drag(v, handleCentre(v, copy, 8), QPoint(page.width(), page.height()));
    auto r = record();
    EXPECT_EQ((std::array<std::int32_t, 4>{r[0], r[1], r[2], r[3]}),
              (std::array<std::int32_t, 4>{frameRight - w, frameBottom - h, frameRight, frameBottom}));
    // past the left and top edges
    drag(v, handleCentre(v, copy, 8), QPoint(-page.width(), -page.height()));
    r = record();
    EXPECT_EQ((std::array<std::int32_t, 4>{r[0], r[1], r[2], r[3]}),
              (std::array<std::int32_t, 4>{defaults[0], defaults[1], defaults[0] + w, defaults[1] + h}));
    // a side dragged off the page stops at the frame; the tracker sits on the image
    drag(v, handleCentre(v, copy, 5), QPoint(page.width(), 0));
    r = record();
    EXPECT_EQ(r[0], defaults[0]);
    EXPECT_EQ(r[2], frameRight);
    const ScreenRect shown = imageOnScreen(v, copy);
    const RectTracker& t = v->Tracker();
    EXPECT_EQ((std::array<int, 4>{t.Left(), t.Top(), t.Right(), t.Bottom()}),
              (std::array<int, 4>{shown.left, shown.top, shown.right, shown.bottom}));
    // narrower again, and moved inside the page's frame, below the text
    drag(v, handleCentre(v, copy, 5), QPoint(-page.width() / 2, 0));
    drag(v, handleCentre(v, copy, 8), QPoint(page.width() / 4, page.height() * 2 / 5));
    const auto placed = record();
    ASSERT_GT(placed[0], 0);
    ASSERT_LT(placed[2], pc.horzRes);
    ASSERT_GT(placed[3] - placed[1], 0);
    ASSERT_TRUE(p->Router().execute(ID_PREVIEW_CLOSE));
    pump();

    // the settings written and read again, as the close and the next start do
    frame->SaveSettings();
    std::fill(frame->hardCopyRect, frame->hardCopyRect + 6, 0);
    frame->LoadSettings();
    EXPECT_EQ(record(), placed);

    const std::string pdf = toPdf("placed-1200", 1200);
    activate(WindowWidget(bw));
    script().expectDialog("QPrintDialog", QDialog::Accepted);
    ASSERT_TRUE(frame->router().execute(ID_FILE_PRINT));
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_EQ(record(), placed);
    const QImage sheet = printtest::pdfPage(pdf, dir_ + "/placed-1200", 100);
    ASSERT_FALSE(sheet.isNull());
    const double s = 100.0 / 1200.0;
    auto px = [&](int value, int off) { return static_cast<int>((value + off) * s); };
    const QRect image = imageIn(placed);
    ASSERT_FALSE(image.isEmpty());
    const QRect want(QPoint(px(image.left(), pc.physicalOffsetX), px(image.top(), pc.physicalOffsetY)),
                     QPoint(px(image.left() + image.width(), pc.physicalOffsetX) - 1,
                            px(image.top() + image.height(), pc.physicalOffsetY) - 1));
    const QRect ink = printtest::inkPixels(sheet, want.adjusted(-6, -6, 6, 6));
    EXPECT_NEAR(ink.left(), want.left(), 3);
    EXPECT_NEAR(ink.right(), want.right(), 3);
    EXPECT_NEAR(ink.top(), want.top(), 3);
    EXPECT_NEAR(ink.bottom(), want.bottom(), 3);
}

TEST_F(Preview, PrintFromThePreviewPrintsWithoutTheDialog) {
    nyx::qt::testing::MessageSpy spy;
    CMFrame* p = previewHardCopy();
    ASSERT_TRUE(p);
    const std::string pdf = toPdf("from-preview");
    ASSERT_TRUE(p->Router().execute(ID_PREVIEW_PRINT));  // an unscripted print dialog would fail here
    pump();
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(os::mainWindow(), nyx::qt::handleOf(frame.get()));
    int sends = 0;
    for (const auto& rec : spy.records())
        if (rec.r.msg == 0x80B4 && (rec.r.kind == os::SpyRecord::Send || rec.r.kind == os::SpyRecord::SendDirect)) {
            ++sends;
            EXPECT_EQ(rec.r.hwnd, nyx::qt::handleOf(frame.get()));
            EXPECT_EQ(rec.r.wParam, 57607u);
            EXPECT_EQ(rec.r.lParam, reinterpret_cast<LPARAM>(frame->hardCopy));  // the page previewed
        }
    EXPECT_EQ(sends, 1);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(pdf)));
    EXPECT_TRUE(has(text(), "Velmora - Print Of Camera 2A\n")) << text();

    // without a printer the Print asks for the PDF file: cancelled, nothing is written
    p = previewHardCopy();
    ASSERT_TRUE(p);
    const std::string none = dir_ + "/none.pdf";
    nyx::qt::PdfPrinterProvider noPrinter{QString()};
    nyx::qt::setPrinterProvider(&noPrinter);
    script().expectFile({}, "Print to PDF File");
    ASSERT_TRUE(p->Router().execute(ID_PREVIEW_PRINT));
    pump();
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_EQ(os::mainWindow(), nyx::qt::handleOf(frame.get()));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(none)));
}

TEST_F(Preview, PreviewedPageEqualsThePrintedOne) {
    CMFrame* p = previewHardCopy();
    ASSERT_TRUE(p);
    CMyPreviewView* v = p->View();
    const nyx::qt::PrinterCaps pc = caps();
    const int dpi = 100;
    const QImage shown = v->RenderPage(1, nyx::qt::mulDiv(pc.physicalWidth, dpi, 600));
    const auto placed = record();
    ASSERT_TRUE(p->Router().execute(ID_PREVIEW_PRINT));
    pump();
    const QImage printed = printtest::pdfPage(path_, dir_ + "/equal", dpi);
    ASSERT_FALSE(printed.isNull());
    ASSERT_LE(std::abs(printed.width() - shown.width()), 1);
    const double s = dpi / 600.0;
    auto px = [&](int v, int off) { return static_cast<int>((v + off) * s); };
    const QRect image(QPoint(px(placed[0], pc.physicalOffsetX), px(placed[1], pc.physicalOffsetY)),
                      QPoint(px(placed[2], pc.physicalOffsetX), px(placed[3], pc.physicalOffsetY)));
    // the heading row: row 3 of the grid, columns 7 to the logo
    CPrint* h = hardCopy();
    const QRect heading(QPoint(px(h->GridX(7), pc.physicalOffsetX) - 2, px(h->GridY(3), pc.physicalOffsetY) + 1),
                        QPoint(px(h->GridX(h->Columns() - 18), pc.physicalOffsetX),
                               px(h->GridY(4), pc.physicalOffsetY) - 1));
    for (const QRect& area : {image.adjusted(-10, -10, 10, 10), heading}) {
        const QRect a = printtest::inkPixels(shown, area), b = printtest::inkPixels(printed, area);
        ASSERT_FALSE(a.isNull());
        EXPECT_NEAR(a.left(), b.left(), 2);
        EXPECT_NEAR(a.top(), b.top(), 2);
        EXPECT_NEAR(a.right(), b.right(), 2);
        EXPECT_NEAR(a.bottom(), b.bottom(), 2);
    }
}

TEST_F(Preview, BrowserAndCommentPreviewsHaveNoTrackerAndPageOnceDrawn) {
    toPdf("preview-device");
    // the browser page: the short tool bar, a click zooms
    nyx::Bitmap browserPage(642, 780, 24);
    frame->browserBitmap = &browserPage;
    auto* browser = new CCamWinRec(frame.get(), 1, 0, IDI_CAMWIN_BROWSER, 2, 1);
    browser->Create("Browser", true, QRect(0, 0, 300, 300), frame->mdiArea());
    browser->iPageCount = 1;
    browser->iCamIndex = 1;
    frame->browserRecWindow = browser;
    activate(browser);
    ASSERT_TRUE(frame->router().execute(ID_FILE_PRINT_PREVIEW));
    pump();
    auto* page = static_cast<CPrint*>(frame->printObject);
    ASSERT_TRUE(page && page->PreviewFrame());
    CMFrame* p = page->PreviewFrame();
    EXPECT_EQ(barIds(p), (std::vector<int>{58116, 58114, 58115, 58117, 58118, 58112}));
    p->View()->viewport()->repaint();
    QTest::mouseClick(p->View()->viewport(), Qt::LeftButton, {}, p->View()->Geometry(0).page.center());
    EXPECT_FALSE(p->View()->TrackerShown());
    EXPECT_EQ(p->View()->Zoom(), 1);
    ASSERT_TRUE(p->Router().execute(ID_PREVIEW_CLOSE));
    pump();
    delete browser->subWindow();
    EXPECT_EQ(frame->browserRecWindow, nullptr);
    frame->browserBitmap = nullptr;

    // a comment of two pages
    auto* comment = new CViewWindow();
    comment->Create("Comment", QRect(QPoint(100, 100), QPoint(799, 599)), frame->mdiArea());
    std::string text;
    for (int i = 1; i <= 90; ++i) text += "comment line " + std::to_string(i) + "\r\n";
    comment->SetText(text.c_str(), static_cast<int>(text.size()), -1);
    frame->commentWindow = comment;
    frame->imageSetShown = 1;
    activate(comment);
    ASSERT_TRUE(frame->router().execute(ID_FILE_PRINT_PREVIEW));
    auto* set = static_cast<CPrint*>(frame->printSet);
    ASSERT_TRUE(set && set->PreviewFrame());
    p = set->PreviewFrame();
    CMyPreviewView* v = p->View();
    EXPECT_EQ(barIds(p), (std::vector<int>{58116, 58114, 58115, 58117, 58118, 58112}));
    // Next Page waits for the first page to be drawn
    EXPECT_FALSE(p->Router().update(ID_PREVIEW_NEXT).isEnabled());
    pump();
    v->viewport()->repaint();
    EXPECT_EQ(v->MaxPage(), 2);
    EXPECT_TRUE(p->Router().update(ID_PREVIEW_NEXT).isEnabled());
    ASSERT_TRUE(p->Router().execute(ID_PREVIEW_NEXT));
    EXPECT_EQ(v->Page(), 2);
    EXPECT_FALSE(p->Router().update(ID_PREVIEW_NEXT).isEnabled());
    ASSERT_TRUE(p->Router().execute(ID_PREVIEW_PREV));
    // the two-page view
    v->ToggleTwoPages();
    v->viewport()->repaint();
    EXPECT_EQ(v->PagesShown(), 2);
    EXPECT_TRUE(grab(p).save(QString::fromStdString(::testing::TempDir()) + "preview_two_pages.png"));

    // the page renderer on a PDF: page 2 alone
    {
        const std::string pdf = toPdf("comment-page2");
        std::unique_ptr<QPrinter> printer = nyx::qt::makePrinter();
        QPainter painter(printer.get());
        CPrintDC dc{&painter, nullptr};
        CPrintInfo info{2, 2};
        set->PreviewPage(dc, info);
    }
    const std::string t = this->text();
    EXPECT_TRUE(has(t, "Print of comment Page 2")) << t;
    EXPECT_FALSE(has(t, "comment line 1\n")) << t;
    EXPECT_FALSE(has(t, "Velmora - Print of comment")) << t;
    EXPECT_TRUE(has(t, "comment line 90\n")) << t;
    ASSERT_TRUE(p->Router().execute(ID_PREVIEW_CLOSE));
    pump();
    frame->commentWindow = nullptr;
    QWidget* commentChild = comment->parentWidget();
    delete comment;
    delete commentChild;
}
