// The image windows as a user sees them: a camera's display bitmap in an MDI
// child at each zoom (grabs checked pixel by pixel), the frame fitted to the
// picture, keys, wheel, clipboard, tool tips, closing, and the multi-camera
// window's painted reports.
#include "ckamtest.h"
#include "fake_frame.h"
#include "gui_fixture.h"
#include "formats/dibutil.h"
#include "os/bitmap.h"
#include "qt/clipboard.h"
#include "qt/keys.h"
#include "qt/mdi.h"
#include "services/logfile.h"
#include "windows/camwinmulti.h"
#include "windows/camwintrace.h"

#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <cstdlib>

#include <memory>

using nyx::qt::testing::GuiTest;

namespace {

// Every picture pixel tells where it is: blue = x, green = y (low bytes),
// red = the high nibbles of both.
void fillCoded(nyx::Bitmap& b) {
    // Needs three bytes per pixel. Example: pixel (300, 360) gets blue 44, green 104 and red 17,
    // as 300 = 256 + 44 and 360 = 256 + 104. Four high bits per axis keep positions distinct up to
    // 4095.
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) {
            std::uint8_t* p = b.pixel(x, y);
            p[0] = static_cast<std::uint8_t>(x);
            p[1] = static_cast<std::uint8_t>(y);
            p[2] = static_cast<std::uint8_t>(((x >> 8) & 0xF) | ((y >> 8) & 0xF) << 4);
        }
}
// Inverse of fillCoded: blue 44 and the low nibble of red 17 give 44 + 256 = 300. Black decodes to
// (0, 0), so at the picture's origin alone the code cannot be told from an empty background.
QPoint decode(QRgb c) {
    return {qBlue(c) | (qRed(c) & 0xF) << 8, qGreen(c) | (qRed(c) >> 4) << 8};
}

// Searches all descendants and returns nullptr when no bar has that orientation. The callers use
// the result directly, so the window must own both bars even while they are hidden.
QScrollBar* bar(QWidget* w, Qt::Orientation o) {
    for (QScrollBar* b : w->findChildren<QScrollBar*>())
        if (b->orientation() == o) return b;
    return nullptr;
}

}  // namespace

// Windows opened here show bitmaps owned by the fixture and report to its frame. The area is
// therefore destroyed in TearDown, before the members that those windows were given by address.
class ImageWindow : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        area = std::make_unique<nyx::qt::MdiArea>();
        area->resize(1100, 900);
        area->show();
    }
    void TearDown() override {
        area.reset();
        pump();
        GuiTest::TearDown();
    }
    // A display bitmap of the camera (24-bit, coded pixels).
    nyx::Bitmap* cameraBitmap(int w, int h, bool colour = true) {
        std::uint8_t* bits = nullptr;
        // The fixture takes ownership. The vector holds pointers, so a bitmap handed out earlier
        // stays where it is when more are added.
        bitmaps.emplace_back(camera.CreateBitmap(w, h, &bits, colour ? 1 : 0));
        // A grey bitmap has one byte per pixel, so the three-byte code would run over its rows;
        // the caller fills it instead.
        if (colour) fillCoded(*bitmaps.back());
        return bitmaps.back().get();
    }
    template <class W = CCamWinBase>
    W* open(const QRect& rect, int icon = IDI_CAMWIN_BW) {
        // The last argument is the camera count, which chooses the frame menu. The pump after
        // Create lets layout and first paint happen before a test measures anything.
        auto* w = new W(&frame, 0, 0, icon, 1);
        w->Create("Camera", true, rect, area.get());
        pump();
        return w;
    }
    // Every client pixel shows the picture pixel `expect` says.
    template <class F>
    void expectClient(CCamWinBase* w, F expect, const char* what) {
        const QImage g = grab(w);
        const camwin::Size c = w->view().client();
        // An empty client would make the loops below pass without comparing a pixel.
        ASSERT_GT(c.width, 0);
        int bad = 0;
        // Both loops test the counter, so a wrong picture reports five pixels and then stops
        // instead of flooding the log.
        for (int y = 0; y < c.height && bad < 5; ++y)
            for (int x = 0; x < c.width && bad < 5; ++x)
                if (!expect(x, y, g.pixel(x, y))) {
                    ADD_FAILURE() << what << ": client (" << x << ", " << y << ") shows " << decode(g.pixel(x, y)).x()
                                  << ", " << decode(g.pixel(x, y)).y();
                    ++bad;
                }
    }

    FakeFrame frame;
    nyx::test::CKamTest camera;
    std::vector<std::unique_ptr<nyx::Bitmap>> bitmaps;
    std::unique_ptr<nyx::qt::MdiArea> area;
};

TEST_F(ImageWindow, CreateLoadsTheFrameMenuByCameraCount) {
    open(QRect(0, 0, 300, 200));
    auto* several = new CCamWinBase(&frame, 1, 0, IDI_CAMWIN_COLOR, 3);
    several->Create("Camera 2", true, QRect(10, 10, 300, 200), area.get());
    // One camera loads menu 545 and three load 533, listed in the order in which the windows were
    // created.
    EXPECT_EQ(frame.menus, (std::vector<int>{545, 533}));
    EXPECT_TRUE(several->bColorWindow);
}

TEST_F(ImageWindow, ZoomOneShowsTheVisibleRegionExactly) {
    CCamWinBase* w = open(QRect(0, 0, 420, 330));
    w->SetBitmap(cameraBitmap(1500, 1200));
    // Positions are ten-thousandths of the picture size: 2000 of 1500 pixels is 300, and 3000 of
    // 1200 is 360.
    w->SetScrollPosition(2000, true);
    w->SetScrollPosition(3000, false);
    pump();
    ASSERT_EQ(w->view().scrollX(), 300);
    ASSERT_EQ(w->view().scrollY(), 360);
    expectClient(w, [](int x, int y, QRgb c) { return decode(c) == QPoint(300 + x, 360 + y); }, "zoom 1");
    keepGrab(grab(w->subWindow()), "camwin_zoom1");
}

TEST_F(ImageWindow, ZoomEightDrawsThePartlyVisibleColumn) {
    CCamWinBase* w = open(QRect(0, 0, 420, 330));
    w->SetBitmap(cameraBitmap(600, 500));
    w->router().execute(41109);
    ASSERT_EQ(w->view().zoom(), 8.0);
    // One step of the bar moves 10 zoomed pixels, which is no multiple of 8, so the first column
    // shown is cut.
    bar(w, Qt::Horizontal)->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    pump();
    ASSERT_EQ(w->view().scrollX(), 10);
    // A scroll of 10 is one picture column of 8 plus 2 pixels. Column 1 therefore keeps 6 client
    // pixels, x 0 to 5, and column 2 starts at x = 6.
    expectClient(
        w, [](int x, int y, QRgb c) { return decode(c) == QPoint(x < 6 ? 1 : 2 + (x - 6) / 8, y / 8); }, "zoom 8");
    keepGrab(grab(w->subWindow()), "camwin_zoom8");
}

TEST_F(ImageWindow, ZoomHalfTakesOnePixelOfEachCellWithoutSmoothing) {
    CCamWinBase* w = open(QRect(0, 0, 420, 330));
    w->SetBitmap(cameraBitmap(1600, 1200));
    w->router().execute(41027);
    w->SetScrollPosition(5000, true);
    pump();
    // The scroll counts zoomed pixels, so client x stands for picture columns 2 * (sx + x) and the
    // one after it. Halving the decoded position accepts either of the two, but not a neighbouring
    // cell.
    const int sx = w->view().scrollX(), sy = w->view().scrollY();
    expectClient(
        w,
        [sx, sy](int x, int y, QRgb c) {
            const QPoint p = decode(c);
            return p.x() / 2 == sx + x && p.y() / 2 == sy + y;
        },
        "zoom 0.5");
}

TEST_F(ImageWindow, NoImagePaintsBlack) {
    CCamWinBase* w = open(QRect(0, 0, 300, 200));
    expectClient(w, [](int, int, QRgb c) { return c == qRgb(0, 0, 0); }, "no image");
    // Handing over no bitmap is allowed: it returns 0 and leaves the view without an image.
    EXPECT_EQ(w->SetBitmap(nullptr), 0);
    EXPECT_FALSE(w->view().hasImage());
}

TEST_F(ImageWindow, FrameFitsASmallImageAndKeepsItsMinimumHeight) {
    CCamWinBase* w = open(QRect(0, 0, 500, 400));
    w->SetBitmap(cameraBitmap(210, 130));
    pump();
    EXPECT_EQ(w->size(), QSize(210, 130));  // the client equals the picture, no bars
    EXPECT_FALSE(bar(w, Qt::Horizontal)->isVisible());
    EXPECT_FALSE(bar(w, Qt::Vertical)->isVisible());
    expectClient(w, [](int x, int y, QRgb c) { return decode(c) == QPoint(x, y); }, "fitted");
    keepGrab(grab(w->subWindow()), "camwin_fitted");

    // a flat picture: the window stops at 100 pixels, black below the picture
    CCamWinBase* flat = open(QRect(0, 0, 500, 400));
    flat->SetBitmap(cameraBitmap(210, 20));
    pump();
    // The minimum applies to the whole MDI child with its caption, not to the client, while the
    // width still follows the picture.
    EXPECT_EQ(flat->subWindow()->height(), camwin::kMinWindowHeight);
    EXPECT_EQ(flat->width(), 210);
    expectClient(
        flat, [](int x, int y, QRgb c) { return y < 20 ? decode(c) == QPoint(x, y) : c == qRgb(0, 0, 0); }, "flat");
    // The limit also holds against a later resize, not just while the window is being fitted.
    flat->subWindow()->resize(400, 40);
    EXPECT_EQ(flat->subWindow()->height(), camwin::kMinWindowHeight);
}

TEST_F(ImageWindow, MaximisedWindowShowsBlackStripsBesideASmallImage) {
    CCamWinBase* w = open(QRect(0, 0, 500, 400));
    // Maximised before the bitmap arrives, so that fitting the frame to a small picture is seen
    // not to undo the maximised state.
    w->subWindow()->showMaximized();
    pump();
    w->SetBitmap(cameraBitmap(210, 130));
    pump();
    EXPECT_TRUE(w->subWindow()->isMaximized());
    // Without room beside and below the picture, the lambda's black branch would never be reached.
    EXPECT_GT(w->width(), 210);
    EXPECT_GT(w->height(), 130);
    expectClient(
        w, [](int x, int y, QRgb c) { return x < 210 && y < 130 ? decode(c) == QPoint(x, y) : c == qRgb(0, 0, 0); },
        "strips");
    keepGrab(grab(area.get()), "camwin_maximised_strips");
}

TEST_F(ImageWindow, KeysWheelAndToolTips) {
    CCamWinBase* w = open(QRect(0, 0, 420, 330));
    w->SetBitmap(cameraBitmap(2000, 2000));
    w->setFocus();
    // The keypad keys step by a factor of two: plus goes from 1 to 2, the two minus keys back to 1
    // and on to 0.5. The window uses these keys up, so the frame sees none of them.
    QTest::keyClick(w, Qt::Key_Plus, Qt::KeypadModifier);
    EXPECT_EQ(w->view().zoom(), 2.0);
    QTest::keyClick(w, Qt::Key_Minus, Qt::KeypadModifier);
    QTest::keyClick(w, Qt::Key_Minus, Qt::KeypadModifier);
    EXPECT_EQ(w->view().zoom(), 0.5);
    EXPECT_TRUE(frame.keys.empty());
    // A key the window has no use for is passed on as its virtual key code.
    QTest::keyClick(w, Qt::Key_F5);
    EXPECT_EQ(frame.keys, (std::vector<int>{nyx::qt::VK_F1 + 4}));

    // Ctrl + wheel back zooms out; a plain notch scrolls 120/10000 of the height
    w->router().execute(41028);
    auto wheel = [w](int delta, Qt::KeyboardModifiers mods) {
        QWheelEvent e(QPointF(50, 50), w->mapToGlobal(QPointF(50, 50)), {}, QPoint(0, delta), Qt::NoButton, mods,
                      Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(w, &e);
    };
    wheel(-120, Qt::ControlModifier);
    EXPECT_EQ(w->view().zoom(), 0.5);
    // Back to zoom 1 first, since the scroll distance below is worked out for the unzoomed height
    // of 2000.
    w->router().execute(41028);
    wheel(-120, Qt::NoModifier);
    EXPECT_EQ(w->view().barPosition(false), 120);
    // 120 * 2000 / 10000 = 24 pixels for one notch.
    EXPECT_EQ(w->view().scrollY(), static_cast<int>(120.0f * 2000 / 10000));

    frame.toolTipId = 41030;
    frame.toolTip = std::string(100, 'x');
    QString tip;
    EXPECT_TRUE(w->GetToolTip(41030, &tip));
    // The frame's text of 100 characters is cut to 79. An id the frame has no text for gives
    // false.
    EXPECT_EQ(tip.size(), 79);
    EXPECT_FALSE(w->GetToolTip(41031, &tip));
}

TEST_F(ImageWindow, ZoomCommandRulesCheckAndEnable) {
    CCamWinBase* w = open(QRect(0, 0, 300, 200));
    w->SetBitmap(cameraBitmap(400, 300));
    w->router().execute(41109);
    EXPECT_EQ(w->router().update(41109).check, 1);
    EXPECT_EQ(w->router().update(41028).check, 0);
    EXPECT_FALSE(w->router().update(camwin::ID_ZOOM_IN).isEnabled());
    EXPECT_TRUE(w->router().update(camwin::ID_ZOOM_OUT).isEnabled());
    // 41113 is the other end of the zoom range. The rule is applied by execute as well, so a
    // disabled command is refused even when it is called directly.
    w->router().execute(41113);
    EXPECT_FALSE(w->router().update(camwin::ID_ZOOM_OUT).isEnabled());
    EXPECT_FALSE(w->router().execute(camwin::ID_ZOOM_OUT));  // refused by its rule
}

TEST_F(ImageWindow, CopyToClipboardGivesTheBitmapPixelForPixel) {
    CCamWinBase* w = open(QRect(0, 0, 300, 200));
    nyx::Bitmap* grey = cameraBitmap(37, 23, false);
    for (int y = 0; y < grey->height(); ++y)
        for (int x = 0; x < grey->width(); ++x) *grey->pixel(x, y) = static_cast<std::uint8_t>(x * 7 + y * 3);
    w->SetBitmap(grey);
    ASSERT_TRUE(w->router().execute(camwin::ID_COPY_TO_CLIPBOARD));
    EXPECT_EQ(nyx::qt::clipboardDib(), BitmapToDIB(grey, 0, 0, nullptr));
    const QImage img = nyx::qt::clipboardImage();
    ASSERT_EQ(img.size(), QSize(37, 23));
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x) {
            // The image on the clipboard is in colour, so the index has to go through the palette
            // before it can be compared.
            const nyx::RgbQuad q = grey->palette()[*grey->pixel(x, y)];
            ASSERT_EQ(img.pixel(x, y), qRgb(q.rgbRed, q.rgbGreen, q.rgbBlue)) << x << ", " << y;
        }

    // without an image the clipboard is emptied
    CCamWinBase* empty = open(QRect(0, 0, 300, 200));
    // The clipboard still holds the picture copied above, so finding nothing afterwards shows that
    // it was emptied and not merely left alone.
    empty->CopyToClipboard();
    EXPECT_FALSE(nyx::qt::clipboardDib().has_value());
}

TEST_F(ImageWindow, ClosingReportsToTheFrameUnlessSuppressed) {
    CCamWinBase* a = open(QRect(0, 0, 300, 200));
    a->SetBitmap(cameraBitmap(100, 100));
    a->subWindow()->close();
    pump();
    // The pointer is compared by address and not followed, so the check does not depend on the
    // window still existing.
    EXPECT_EQ(frame.closed, (std::vector<CCamWinBase*>{a}));
    CCamWinBase* b = open(QRect(0, 0, 300, 200));
    // Has to be set before close. The count then stays at the one report of the first window.
    b->bNoCloseNotify = true;
    b->subWindow()->close();
    pump();
    EXPECT_EQ(frame.closed.size(), 1u);
}

TEST_F(ImageWindow, HandlersWriteTheirTraceLine) {
    g_LogFile.Recreate();
    // A global switch, turned off again before the checks so that later tests do not write to the
    // log.
    g_TraceMessages = true;
    CCamWinBase* w = open(QRect(0, 0, 300, 200));
    w->setFocus();
    QTest::keyClick(w, Qt::Key_F5);
    g_TraceMessages = false;
    EXPECT_TRUE(g_LogFile.Contains("MessageTrace CamWinBase "));
    g_LogFile.Delete();
}

// ---- the multi-camera window -------------------------------------------------------------

TEST_F(ImageWindow, MultiWindowReportsEachImageOnceAndGrabsNever) {
    // The spy sees a message when it is posted, the frame when it arrives. The difference matters
    // below, where a report must not even be queued.
    nyx::qt::testing::MessageSpy spy;
    auto* m = open<CCamWinMulti>(QRect(0, 0, 400, 300), IDI_CAMWIN_MULTI);
    EXPECT_EQ(m->iWindowKind, kCamWinMulti);
    nyx::Bitmap* b = cameraBitmap(300, 200);
    // All three images arrive before the window has painted, so they share a single report, which
    // names the last camera, 4.
    for (int cam : {2, 3, 4}) m->SetImage(b, cam);
    // a display server paints when it exposes the window, which a loaded one does late
    waitUntil([&] { return !frame.of(WM_CAMWIN_PAINTED).empty(); }, 20000);
    // Gives a second, unwanted report the chance to arrive before the count is checked.
    pump();
    auto painted = frame.of(WM_CAMWIN_PAINTED);
    ASSERT_EQ(painted.size(), 1u);
    EXPECT_EQ(painted[0].wParam, 1u);
    EXPECT_EQ(painted[0].lParam, 4);
    EXPECT_FALSE(m->bImagePending);
    EXPECT_EQ(m->iReportedCamera, 0);

    // Painting the same image again is not news: no image is pending, so the count stays at one.
    m->repaint();
    m->update();
    pump();
    EXPECT_EQ(frame.of(WM_CAMWIN_PAINTED).size(), 1u);

    // a grab renders the pending image without reporting it
    m->SetImage(b, 1);
    // No events are handled between SetImage and the grab, so the new image is still unreported.
    // The spy must still count the one earlier post.
    const QImage g = grab(m);
    keepGrab(g, "camwin_multi");
    EXPECT_EQ(decode(g.pixel(5, 7)), QPoint(5, 7));
    EXPECT_EQ(spy.count(nyx::os::SpyRecord::Post, WM_CAMWIN_PAINTED), 1);
    waitUntil([&] { return frame.of(WM_CAMWIN_PAINTED).size() >= 2; }, 20000);
    pump();
    EXPECT_EQ(frame.of(WM_CAMWIN_PAINTED).size(), 2u);  // the screen paint reports it
    EXPECT_EQ(frame.of(WM_CAMWIN_PAINTED).back().lParam, 1);
}

TEST_F(ImageWindow, MinimisedWindowIsItsCaptionAloneAndComesBackAtItsSize) {
    auto* a = open(QRect(0, 0, 400, 300));
    auto* b = open(QRect(420, 0, 400, 300), IDI_CAMWIN_COLOR);
    QMdiSubWindow* sub = a->subWindow();
    const QSize normal = sub->size();
    sub->showMinimized();
    pump();
    ASSERT_TRUE(sub->isMinimized());
    b->subWindow()->showMinimized();
    pump();
    // Arranging must not bring back the normal minimum height of the image windows; the checks
    // below hold both minimised windows to their caption.
    area->arrangeIcons();
    pump();
    // no block below the caption: the minimised window is no taller than its title bar
    for (QMdiSubWindow* w : {sub, b->subWindow()}) {
        EXPECT_LE(w->height(), w->minimumSizeHint().height());
        EXPECT_LT(w->height(), camwin::kMinWindowHeight / 2);
    }
    // Writes a picture of the bottom 80 pixels of the area when the variable names a folder;
    // nothing is checked on it.
    if (const char* dir = std::getenv("NYX_SCREENSHOT_DIR"); dir && *dir)
        area->grab(QRect(0, area->height() - 80, 600, 80))
            .save(QString::fromLocal8Bit(dir) + QStringLiteral("/minimised_image_windows.png"));
    sub->showNormal();
    pump();
    EXPECT_EQ(sub->size(), normal);
}

TEST_F(ImageWindow, HiddenMultiWindowReportsAtOnce) {
    auto* m = open<CCamWinMulti>(QRect(0, 0, 400, 300), IDI_CAMWIN_MULTI);
    m->subWindow()->showMinimized();
    pump();
    // A minimised window is not painted, so a report tied to painting would never come. The image
    // is reported on arrival instead.
    m->SetImage(cameraBitmap(100, 80), 5);
    pump();
    ASSERT_EQ(frame.of(WM_CAMWIN_PAINTED).size(), 1u);
    EXPECT_EQ(frame.of(WM_CAMWIN_PAINTED)[0].lParam, 5);
}

TEST_F(ImageWindow, MultiWindowMenuHasTheZoomEntriesOnly) {
    auto* m = open<CCamWinMulti>(QRect(0, 0, 400, 300), IDI_CAMWIN_MULTI);
    m->SetBitmap(cameraBitmap(300, 200));
    QStringList texts;
    // The menu is open only while sendEvent runs, so its entries are read from its Show event.
    // Only the first menu is recorded; otherwise the entries of a submenu would be added to the
    // list. Returning false lets the events through.
    struct Watch : QObject {
        QStringList* out;
        explicit Watch(QStringList* o) : out(o) {}
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::Show)
                if (auto* menu = qobject_cast<QMenu*>(o); menu && out->isEmpty())
                    for (QAction* a : menu->actions()) *out << (a->isSeparator() ? "-" : a->text());
            return false;
        }
    } watch(&texts);
    // Installed on the application because the menu object does not exist yet.
    qApp->installEventFilter(&watch);
    script().expectMenu("Zoom +");
    QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(20, 20), m->mapToGlobal(QPoint(20, 20)));
    QCoreApplication::sendEvent(m, &e);
    qApp->removeEventFilter(&watch);
    // Separators would appear as "-", so the list also shows that there are none. The part after
    // the tab is the key shown beside the entry.
    EXPECT_EQ(texts, (QStringList{"Zoom +\t+ Key", "Zoom -\t- Key", "Zoom"}));
    EXPECT_EQ(m->view().zoom(), 2.0);
}
