// The Print command of the main frame (57607) chooses the page by the active
// MDI child: an image window prints its camera's hard copy with the bitmap of
// its half, the image browser prints its page only while it is the active
// window, and with an image set loaded, or its own window in front, the
// comment window prints its text.
// The camera is a simulated CCD through the real VQ4 layers, in double-image
// mode, as camera 2 of the frame.
#include "print_frame_fixture.h"

#include "print/preview.h"

#include <QComboBox>
#include <QDir>

#include <cstdio>

using PrintActive = printtest::FrameWithCamera;
namespace os = nyx::os;

TEST_F(PrintActive, PageFollowsTheActiveWindow) {
    CCamWinAnz* bw = OpenImageWindow(*cam, frame.get(), 1, 0, false, frame->mdiArea());
    CCamWinAnz* colourB = OpenImageWindow(*cam, frame.get(), 1, 1, true, frame->mdiArea());
    frame->bwWindows[1][0] = bw;
    frame->bwWindowCreated[1][0] = 1;
    frame->colorWindows[1][1] = colourB;
    frame->colorWindowCreated[1][1] = 1;

    // camera 2's colour window B: the colour bitmap of image B
    activate(WindowWidget(colourB));
    ASSERT_TRUE(printCommand("colour-b", true));
    const nyx::Bitmap* b = cam->GetBitmapColor(2, 0);
    ASSERT_TRUE(b);
    char size[64];
    std::snprintf(size, sizeof size, " image %d %d rgb ", b->width(), b->height());
    EXPECT_TRUE(has(collapse(images()), size)) << images() << size;
    EXPECT_TRUE(has(text(), "Velmora - Print Of Camera 2B\n")) << text();
    EXPECT_NE(frame->hardCopyRect[4], 0);  // the first hard copy wrote the frame's record

    // the preview's Print button: the same page on the default printer, no dialog
    const std::string again = toPdf("preview-print");
    ASSERT_TRUE(nyx::qt::post(frame.get(), WM_PREVIEW_PRINT, ID_FILE_PRINT, 0));
    pump();
    EXPECT_TRUE(QFile::exists(QString::fromStdString(again)));
    EXPECT_TRUE(has(text(), "Velmora - Print Of Camera 2B\n")) << text();

    // window A: the black-and-white bitmap of image A
    activate(WindowWidget(bw));
    ASSERT_TRUE(printCommand("bw-a", true));
    EXPECT_TRUE(has(text(), "Velmora - Print Of Camera 2A\n")) << text();

    // the browser open but not active: nothing, not even the dialog
    nyx::Bitmap browserPage(642, 780, 24);
    frame->browserBitmap = &browserPage;
    auto* browser = new CCamWinRec(frame.get(), 1, 0, IDI_CAMWIN_BROWSER, 2, 1);
    browser->Create("Browser", true, QRect(0, 0, 300, 300), frame->mdiArea());
    browser->iPage = 2;
    browser->iPageCount = 3;
    browser->iCamIndex = 1;
    frame->browserRecWindow = browser;
    activate(WindowWidget(colourB));
    EXPECT_FALSE(printCommand("browser-inactive", false));

    // the browser active: its page
    activate(browser);
    ASSERT_TRUE(printCommand("browser", true));
    const std::string t = text();
    EXPECT_TRUE(has(t, "Velmora - Print Of Image BrowserChannel 2\n")) << t;
    EXPECT_TRUE(has(t, "Page 3 of 3")) << t;
    frame->browserRecWindow = nullptr;
    frame->browserBitmap = nullptr;
    delete browser->subWindow();  // with the browser in it

    // an image set with its comment window: the comment
    auto* comment = new CViewWindow();
    comment->Create("Comment", QRect(QPoint(100, 100), QPoint(799, 599)), frame->mdiArea());
    const char text1[] = "Set of the morning run\r\nsecond line";
    comment->SetText(text1, sizeof text1 - 1, -1);
    frame->commentWindow = comment;
    activate(comment);
    EXPECT_TRUE(grab(frame.get()).save(QString::fromStdString(::testing::TempDir()) + "print_active_comment.png"));
    // in front, the comment of a loaded recorder sequence (neither an image
    // set nor a file image) prints as well
    ASSERT_TRUE(printCommand("sequence-comment", true));
    EXPECT_TRUE(has(text(), "Set of the morning run\nsecond line\n")) << text();
    frame->imageSetShown = 1;
    ASSERT_TRUE(printCommand("comment", true));
    EXPECT_TRUE(has(text(), "Set of the morning run\nsecond line\n")) << text();
    frame->commentWindow = nullptr;
    delete comment->parentWidget();  // the child with the comment window
}

// No printer installed: Print asks for the PDF file the pages go to (Cancel
// prints nothing), the preview shows that printer's page, and Print Setup
// (41016) sets the paper for both.
TEST_F(PrintActive, WithoutAPrinterPagesGoToAPdfFileAndPrintSetupWorks) {
    class NoPrinter : public nyx::qt::PrinterProvider {
    public:
        bool available() const override { return false; }
        void configure(QPrinter&) const override {}
    } none;
    nyx::qt::setPrinterProvider(&none);
    CCamWinAnz* bw = OpenImageWindow(*cam, frame.get(), 1, 0, false, frame->mdiArea());
    frame->bwWindows[1][0] = bw;
    frame->bwWindowCreated[1][0] = 1;
    activate(WindowWidget(bw));

    EXPECT_TRUE(frame->router().update(ID_FILE_PRINT_SETUP).isEnabled());
    script().expectDialog("Page Setup", QDialog::Accepted, [](QWidget* w) {
        const QList<QComboBox*> combos = w->findChildren<QComboBox*>();
        ASSERT_EQ(combos.size(), 2);
        combos[1]->setFocus();
        QTest::keyClick(combos[1], Qt::Key_Down);  // Portrait -> Landscape
        EXPECT_EQ(combos[1]->currentText(), QStringLiteral("Landscape"));
    });
    ASSERT_TRUE(frame->router().execute(ID_FILE_PRINT_SETUP));
    EXPECT_EQ(script().remaining(), 0);

    // a name without an extension becomes a .pdf file
    path_ = dir_ + "/hardcopy.pdf";
    script().expectFile({dir_ + "/hardcopy"}, "Print to PDF File");
    ASSERT_TRUE(frame->router().execute(ID_FILE_PRINT));
    EXPECT_EQ(script().remaining(), 0);
    ASSERT_TRUE(QFile::exists(QString::fromStdString(path_)));
    EXPECT_TRUE(has(text(), "Velmora - Print Of Camera 2A\n")) << text();
    const std::string i = info();
    const std::size_t at = i.find("Page size:");
    ASSERT_NE(at, std::string::npos) << i;
    double w = 0, h = 0;
    ASSERT_EQ(std::sscanf(i.c_str() + at, "Page size: %lf x %lf", &w, &h), 2) << i;
    EXPECT_GT(w, h);  // landscape, as set up

    // Cancel in the file dialog: nothing printed, no box
    script().expectFile({}, "Print to PDF File");
    ASSERT_TRUE(frame->router().execute(ID_FILE_PRINT));
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_EQ(QDir(QString::fromStdString(dir_)).entryList({QStringLiteral("*.pdf")}).size(), 1);

    // the preview lays the page out on the same landscape sheet
    os::setMainWindow(nyx::qt::handleOf(frame.get()));
    ASSERT_TRUE(frame->router().execute(ID_FILE_PRINT_PREVIEW));
    pump();
    auto* copy = static_cast<CPrint*>(frame->hardCopy);
    ASSERT_TRUE(copy && copy->PreviewFrame());
    EXPECT_GT(copy->PreviewCaps().horzRes, copy->PreviewCaps().vertRes);
    copy->PreviewFrame()->View()->viewport()->repaint();
    EXPECT_TRUE(grab(copy->PreviewFrame()).save(QString::fromStdString(::testing::TempDir()) + "preview_no_printer.png"));
    ASSERT_TRUE(copy->PreviewFrame()->Router().execute(ID_PREVIEW_CLOSE));
    pump();
    frame->ReleasePreviewObjects();
    // the windows go while their MDI children are whole
    for (QMdiSubWindow* c : frame->mdiArea()->subWindowList()) delete c->widget();
    pump();
    os::setMainWindow(nullptr);
}
