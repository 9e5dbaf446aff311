// The analysis window driven as a user drives it: mouse gestures with their
// modifiers, the scripted context menu and questions, commands and their
// update rules, and grabs of what it paints over the camera's image.
#include "fake_anzcamera.h"
#include "fake_frame.h"
#include "gui_fixture.h"
#include "os/prompt.h"
#include "qt/balloon.h"
#include "qt/mdi.h"
#include "qt/render_pass.h"
#include "windows/anzinfo.h"
#include "windows/camwinanz.h"

#include <QMdiSubWindow>
#include <QTest>
#include <QTimer>

#include <array>
#include <future>
#include <memory>
#include <thread>

using nyx::qt::testing::GuiTest;

namespace {

// The frame calls the analysis window makes, recorded.
class AnzFrame : public FakeFrame {
public:
    // One request for a profile. The tests recognise a dropped line by start and end both at (-2,
    // -2).
    struct Histogram {
        int camera, channel, selector;
        CamWinPoint start, end;
    };
    void ShowHistogramWindow(int camera, int channel, int selector, CamWinPoint start, CamWinPoint end) override {
        histograms.push_back({camera, channel, selector, start, end});
    }
    void ShowPixelInfo(const std::string& text, CCamWinBase*) override { pixelInfo.push_back(text); }
    // The four flags keep the order flip, mirror, left, right, the same as in the camera's
    // SetFlipMirrorRotate.
    void SyncOrientation(CCamWinBase*, bool f, bool m, bool l, bool r) override { orientations.push_back({f, m, l, r}); }
    void RefreshWindowCamera(CCamWinBase*) override { ++refreshes; }
    void SetActiveCamera(int camera, int channel) override { active.push_back({camera, channel}); }
    void SyncScroll(CCamWinBase*, int position, bool horizontal) override { scrolls.push_back({position, horizontal}); }
    // Tests set a flag in run to act as a running acquisition and assign {} to go back to idle.
    // The window asks again for its rules and gestures, so a change takes effect at once.
    FrameRunState RunState() const override { return run; }

    std::vector<Histogram> histograms;
    std::vector<std::string> pixelInfo;
    std::vector<std::array<bool, 4>> orientations;
    std::vector<std::pair<int, int>> active;
    std::vector<std::pair<int, bool>> scrolls;
    int refreshes = 0;
    FrameRunState run;
};

// Returns a bool instead of asserting, so start and end can be checked together in one
// expectation.
bool samePoint(CamWinPoint p, int x, int y) { return p.x == x && p.y == y; }

// The window painted onto an image filled with `ground` beforehand (as a grab, no background):
// every pixel the paint leaves alone keeps the ground.
QImage paintOver(QWidget* w, const QColor& ground) {
    QImage out(w->size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(ground);
    // Marks the painting as a grab for as long as the scope lives, so it must still be alive when
    // render is called.
    const nyx::qt::RenderOnlyScope scope;
    // DrawChildren without DrawWindowBackground keeps Qt from filling the widget's background
    // first, which would wipe out the ground colour.
    w->render(&out, QPoint(), QRegion(), QWidget::DrawChildren);
    return out;
}

// Picks from the live balloons by title. The pointers are borrowed and must not be used after
// Balloon::closeAll.
std::vector<nyx::qt::Balloon*> balloonsTitled(const QString& title) {
    std::vector<nyx::qt::Balloon*> out;
    for (nyx::qt::Balloon* b : nyx::qt::Balloon::live())
        if (b->title() == title) out.push_back(b);
    return out;
}

}  // namespace

// Gestures go through the window to the fake camera, which records its calls with their arguments,
// and to the frame, which records what it is told. The tests compare those records and grabs of
// the window.
class AnalysisWindow : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        area = std::make_unique<nyx::qt::MdiArea>();
        area->resize(900, 700);
        area->show();
    }
    void TearDown() override {
        // Live balloons are kept in one list for the whole program, so one left open would be
        // found by title in the next test.
        nyx::qt::Balloon::closeAll();
        area.reset();
        pump();
        GuiTest::TearDown();
    }
    CCamWinAnz* open(int icon = IDI_CAMWIN_BW, QRect rect = QRect(0, 0, 420, 330)) {
        auto* w = new CCamWinAnz(&camera, &frame, 0, 0, icon, 1);
        w->Create("Camera", true, rect, area.get());
        w->UpdateBitmap(&camera.display);
        // The read-out test relies on the window being the active one, which also reports its
        // camera to the frame.
        area->setActiveSubWindow(w->subWindow());
        pump();
        return w;
    }
    static void move(QWidget* w, QPoint at, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        // Sent directly because QTest::mouseMove takes no modifiers. No button is reported as
        // held, so gestures continued with this helper rest on the state the window keeps itself.
        QMouseEvent e(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::NoButton, mods);
        QCoreApplication::sendEvent(w, &e);
    }
    static void press(QWidget* w, Qt::MouseButton b, QPoint at, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::mousePress(w, b, mods, at);
    }
    static void release(QWidget* w, Qt::MouseButton b, QPoint at, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::mouseRelease(w, b, mods, at);
    }
    void drag(QWidget* w, QPoint from, QPoint to, Qt::KeyboardModifiers mods) {
        press(w, Qt::LeftButton, from, mods);
        // Unlike move, this event reports the left button as held, as a real drag does.
        QMouseEvent e(QEvent::MouseMove, to, w->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, mods);
        QCoreApplication::sendEvent(w, &e);
        release(w, Qt::LeftButton, to, mods);
        pump();
    }

    FakeAnzCamera camera;
    AnzFrame frame;
    std::unique_ptr<nyx::qt::MdiArea> area;
};

// ---- read-out ----------------------------------------------------------------------------------

TEST_F(AnalysisWindow, ReadoutShowsTheCameraPixelAtEachZoomAndScroll) {
    // Larger than the window, so that it can be scrolled.
    camera.Resize(1200, 900);
    CCamWinAnz* w = open();
    ASSERT_TRUE(w->bActive);
    EXPECT_EQ(frame.active.back(), (std::pair<int, int>{0, 0}));

    // At zoom 1 without scrolling, the client position is the camera pixel.
    move(w, {37, 21});
    ASSERT_FALSE(frame.pixelInfo.empty());
    EXPECT_EQ(frame.pixelInfo.back(), anz::ReadoutTextBW({37, 21}, FakeAnzCamera::Value(37, 21)));
    EXPECT_TRUE(w->bReadoutOwner);

    w->router().execute(41029);  // zoom 2
    pump();
    move(w, {81, 45});  // the zoom kept the pixel under the pointer in place
    // Scroll is counted in zoomed pixels and is added before dividing by the zoom. With a scroll
    // of 37, for example, x = 81 reads pixel (81 + 37) / 2 = 59.
    const int zx = (81 + w->view().scrollX()) / 2, zy = (45 + w->view().scrollY()) / 2;
    EXPECT_EQ(frame.pixelInfo.back(), anz::ReadoutTextBW({zx, zy}, FakeAnzCamera::Value(zx, zy)));

    w->router().execute(41028);  // zoom 1, scrolled
    w->SetScrollPosition(5000, true);
    w->SetScrollPosition(2000, false);
    pump();
    const int sx = w->view().scrollX(), sy = w->view().scrollY();
    // A scroll of zero would make the last read-out repeat the unscrolled case.
    ASSERT_GT(sx, 0);
    ASSERT_GT(sy, 0);
    move(w, {12, 9});
    EXPECT_EQ(frame.pixelInfo.back(), anz::ReadoutTextBW({sx + 12, sy + 9}, FakeAnzCamera::Value(sx + 12, sy + 9)));
}

TEST_F(AnalysisWindow, ReadoutTurnsThroughTheRotation) {
    CCamWinAnz* w = open();
    w->router().execute(ID_ROTATE_LEFT);
    move(w, {5, 7});
    // Turned left, the top row on screen is the camera's last column. Screen y = 7 therefore
    // counts back from w - 1, and screen x = 5 becomes the camera's y.
    EXPECT_EQ(camera.of("GetPixelValue").back().args, (std::vector<int>{camera.w - 1 - 7, 5, 0}));
    w->router().execute(ID_ROTATE_RIGHT);
    move(w, {9, 3});
    // Turning right replaces the left turn. The screen's left column is now the camera's last row,
    // so x = 9 counts back from h - 1 and y = 3 becomes the camera's x.
    EXPECT_EQ(camera.of("GetPixelValue").back().args, (std::vector<int>{3, camera.h - 1 - 9, 0}));
}

TEST_F(AnalysisWindow, AColourWindowOfAColourCameraReadsRgb) {
    camera.color = 1;
    CCamWinAnz* w = open(IDI_CAMWIN_COLOR);
    EXPECT_TRUE(w->bColorCamera);
    move(w, {4, 6});
    // Coordinates are padded to four places and channels to three, which keeps the text at one
    // width while the pointer moves.
    EXPECT_EQ(frame.pixelInfo.back(), "Col x:   4 y:   6 R:200 G: 40 B: 40");
}

// ---- rectangle tool and region of interest ------------------------------------------------------

TEST_F(AnalysisWindow, ShiftRectangleSetsTheDisplayRangeOfItsPixels) {
    CCamWinAnz* w = open();
    // while dragging the rubber band shows the rectangle
    press(w, Qt::LeftButton, {60, 50}, Qt::ShiftModifier);
    // Built by hand so that the left button counts as held. The drag stays open here, which lets
    // the rubber band be checked before the release.
    QMouseEvent during(QEvent::MouseMove, QPointF(20, 10), w->mapToGlobal(QPointF(20, 10)), Qt::NoButton,
                       Qt::LeftButton, Qt::ShiftModifier);
    QCoreApplication::sendEvent(w, &during);
    EXPECT_TRUE(w->bTrackerVisible);
    // The camera is not asked while the band is being pulled; the release does that.
    EXPECT_EQ(camera.count("AutoRangeRect"), 0);
    keepGrab(grab(w), "camwinanz_rubberband");
    release(w, Qt::LeftButton, {20, 10}, Qt::ShiftModifier);  // right to left, bottom to top
    pump();
    ASSERT_EQ(camera.count("AutoRangeRect"), 1);
    // The corners are sorted and passed as x0, x1, y0, y1, counted from 1: a drag from (60, 50) to
    // (20, 10) gives 21, 61, 11, 51.
    EXPECT_EQ(camera.of("AutoRangeRect")[0].args, (std::vector<int>{21, 61, 11, 51, 0, 0}));
    // The range the camera found is passed on to the conversion. After it, the image is converted
    // once and the frame refreshed once.
    EXPECT_EQ(camera.of("SetConvertRange")[0].args, (std::vector<int>{camera.rangeMin, camera.rangeMax, 0, 3}));
    EXPECT_EQ(camera.count("Convert"), 1);
    EXPECT_EQ(frame.refreshes, 1);
    EXPECT_FALSE(w->bTrackerVisible);

    drag(w, {30, 30}, {31, 31}, Qt::ShiftModifier);  // one pixel spans x0 .. x0 + 5
    // The corners would be 31 and 32, but the end is moved out to 31 + 5 = 36, so the range is not
    // taken from a single pixel.
    EXPECT_EQ(camera.of("AutoRangeRect")[1].args, (std::vector<int>{31, 36, 31, 36, 0, 0}));

    drag(w, {30, 30}, {30, 30}, Qt::ShiftModifier);  // a click makes no rectangle
    EXPECT_EQ(camera.count("AutoRangeRect"), 2);
}

TEST_F(AnalysisWindow, CtrlShiftRectangleInAColourWindowBalancesOnAnEvenOrigin) {
    camera.color = 1;
    CCamWinAnz* w = open(IDI_CAMWIN_COLOR);
    drag(w, {10, 20}, {50, 60}, Qt::ShiftModifier | Qt::ControlModifier);
    ASSERT_EQ(camera.count("AutoWhiteBalance"), 1);
    // Here the order is x0, y0, x1, y1, unlike AutoRangeRect. The origin stays at the even 10, 20,
    // without the 1 that the display range adds, while the far corner becomes 51, 61.
    EXPECT_EQ(camera.of("AutoWhiteBalance")[0].args, (std::vector<int>{10, 20, 51, 61, 0}));
    EXPECT_EQ(camera.count("AutoRangeRect"), 0);
}

TEST_F(AnalysisWindow, CtrlRectangleSetsTheRegionInSensorPixels) {
    // 64 and 32 are added to the selection as offsets. The two factors of 2 cancel the zoom of 2
    // set below.
    camera.roiOrigin[0] = 64, camera.roiOrigin[1] = 32, camera.roiOrigin[2] = 2, camera.roiOrigin[3] = 2;
    CCamWinAnz* w = open();
    w->router().execute(41029);  // zoom 2
    pump();
    // The expected region holds no scroll term, so the view must still be at its origin.
    ASSERT_EQ(w->view().scrollX(), 0);
    ASSERT_EQ(w->view().scrollY(), 0);
    // The question opens during the drag, so its answer has to be queued beforehand.
    script().expectMessageBox("new ROI", nyx::os::IDYES);
    drag(w, {100, 50}, {20, 10}, Qt::ControlModifier);
    ASSERT_EQ(camera.count("SetNewROI"), 1);
    // The corners are sorted, divided by the zoom, multiplied by the factor and moved by the
    // offset: x 20 to 100 becomes 10 to 50, then 20 to 100, then 84 to 164. In y, 10 to 50 becomes
    // 42 to 82.
    EXPECT_EQ(camera.of("SetNewROI")[0].args, (std::vector<int>{84, 164, 42, 82, 0}));
    EXPECT_TRUE(w->bRegionSet);

    // a second selection before the next image keeps the origin read first
    camera.roiOrigin[0] = 999;
    // A negative answer from the camera brings a second box, so two answers are queued in the
    // order in which the boxes appear.
    camera.roiAnswer = -1;
    script().expectMessageBox("new ROI", nyx::os::IDYES);
    script().expectMessageBox("not supported", nyx::os::IDOK);
    drag(w, {1, 1}, {41, 41}, Qt::ControlModifier);
    EXPECT_EQ(camera.count("GetOldROIInPix"), 1);
    const int sx = w->view().scrollX(), sy = w->view().scrollY();
    // Still based on 64 and not on the 999 set above, as the origin was not read again.
    // Unscrolled, x = 1 arrives as 65, so zoom and factor cancel without losing a pixel to
    // rounding.
    EXPECT_EQ(camera.of("SetNewROI")[1].args, (std::vector<int>{sx + 1 + 64, sx + 41 + 64, sy + 1 + 32, sy + 41 + 32, 1}));

    // the next image: the origin is read again; No sets nothing
    w->UpdateBitmap(&camera.display);
    script().expectMessageBox("new ROI", nyx::os::IDNO);
    drag(w, {1, 1}, {41, 41}, Qt::ControlModifier);
    // The origin is read before the question is asked, so this count rises although the answer is
    // No, while SetNewROI stays at two calls.
    EXPECT_EQ(camera.count("GetOldROIInPix"), 2);
    EXPECT_EQ(camera.count("SetNewROI"), 2);
    EXPECT_EQ(script().remaining(), 0);
}

TEST_F(AnalysisWindow, NoRegionDuringARunOrOnACameraWithoutRegions) {
    CCamWinAnz* w = open();
    frame.run.livePreview = true;
    drag(w, {1, 1}, {41, 41}, Qt::ControlModifier);
    press(w, Qt::RightButton, {5, 5}, Qt::ControlModifier);
    // Idle again, so that the next refusal can come only from the missing region support.
    frame.run = {};
    w->bRegionSupported = false;
    drag(w, {1, 1}, {41, 41}, Qt::ControlModifier);
    // Not even the origin is read, so both refusals come before the camera is involved. No answer
    // is queued, since no question is expected.
    EXPECT_EQ(camera.count("GetOldROIInPix"), 0);
    EXPECT_EQ(camera.count("SetNewROI"), 0);
}

TEST_F(AnalysisWindow, CtrlRightClickRestoresTheWholeSensor) {
    CCamWinAnz* w = open();
    // The text counts channels from 1, so the window's channel 0 is asked about as 1.
    script().expectMessageBox("Maximum for Channel 1?", nyx::os::IDYES);
    press(w, Qt::RightButton, {5, 5}, Qt::ControlModifier);
    pump();
    ASSERT_EQ(camera.count("SetNewROI"), 1);
    // Four times -1 stands for the whole sensor in place of a rectangle.
    EXPECT_EQ(camera.of("SetNewROI")[0].args, (std::vector<int>{-1, -1, -1, -1, 0}));
}

// ---- line tool ------------------------------------------------------------------------------

TEST_F(AnalysisWindow, CtrlShiftRightDragDrawsALineAndOpensItsProfile) {
    CCamWinAnz* w = open();
    const auto mods = Qt::ControlModifier | Qt::ShiftModifier;
    press(w, Qt::RightButton, {10, 10}, mods);
    EXPECT_TRUE(w->bLineDrawing);
    // The end of the line follows the pointer while drawing; the profile is not requested until
    // the release.
    move(w, {30, 30});
    EXPECT_EQ(w->ptLineEnd, (anz::Point{30, 30}));
    release(w, Qt::RightButton, {40, 50}, mods);
    ASSERT_EQ(frame.histograms.size(), 1u);
    const auto& h = frame.histograms[0];
    EXPECT_EQ(h.selector, 0);
    EXPECT_TRUE(samePoint(h.start, 10, 10) && samePoint(h.end, 40, 50));
    const auto distance = balloonsTitled("Distance");
    ASSERT_EQ(distance.size(), 1u);
    // From (10, 10) to (40, 50) is 30 across and 40 down, so the length is the square root of 900
    // + 1600, which is 50.
    EXPECT_EQ(distance[0]->text(), "Length: 50.0 pixel.");
    EXPECT_EQ(distance[0]->timeoutMs(), 2000u);
    keepGrab(grab(distance[0]), "camwinanz_distance_balloon");

    // the line in RGB(255, 32, 32)
    const QImage g = grab(w);
    // (25, 30) is the middle of the line.
    EXPECT_EQ(g.pixelColor(25, 30), QColor(255, 32, 32));
    keepGrab(g, "camwinanz_line");
}

TEST_F(AnalysisWindow, AShortLineDropsTheProfileAndDrawsNothing) {
    CCamWinAnz* w = open();
    const auto mods = Qt::ControlModifier | Qt::ShiftModifier;
    press(w, Qt::RightButton, {10, 10}, mods);
    release(w, Qt::RightButton, {15, 15}, mods);
    ASSERT_EQ(frame.histograms.size(), 1u);
    // The frame is still called, with (-2, -2) for both points, so that a profile shown earlier is
    // dropped. The window's own points go back to -1.
    EXPECT_TRUE(samePoint(frame.histograms[0].start, -2, -2) && samePoint(frame.histograms[0].end, -2, -2));
    EXPECT_EQ(w->ptLineStart, (anz::Point{-1, -1}));
    EXPECT_EQ(w->ptLineEnd, (anz::Point{-1, -1}));
    EXPECT_TRUE(balloonsTitled("Distance").empty());
    const QImage g = grab(w);
    // (12, 12) would lie on the line from (10, 10) to (15, 15).
    EXPECT_NE(g.pixelColor(12, 12), QColor(255, 32, 32));
}

TEST_F(AnalysisWindow, LineToolCommandThenALeftClickFinishesTheLine) {
    CCamWinAnz* w = open();
    // The line starts where the menu was opened, not where its entry was clicked, so the press
    // position has to be kept until the command runs.
    script().expectMenu("Line Tool");
    press(w, Qt::RightButton, {20, 25});
    release(w, Qt::RightButton, {20, 25});
    pump();
    EXPECT_TRUE(w->bLineDrawing);
    EXPECT_EQ(w->ptLineStart, (anz::Point{20, 25}));
    move(w, {80, 25});
    // While a line is being drawn, a plain left click ends it instead of starting to pan.
    press(w, Qt::LeftButton, {80, 25});
    release(w, Qt::LeftButton, {80, 25});
    EXPECT_FALSE(w->bLineDrawing);
    ASSERT_EQ(frame.histograms.size(), 1u);
    EXPECT_TRUE(samePoint(frame.histograms[0].start, 20, 25) && samePoint(frame.histograms[0].end, 80, 25));
    ASSERT_EQ(balloonsTitled("Distance").size(), 1u);
    EXPECT_EQ(balloonsTitled("Distance")[0]->text(), "Length: 60.0 pixel.");
}

// ---- crosshair, painting and the painted report ---------------------------------------------

TEST_F(AnalysisWindow, CrosshairIsDrawnInTheMarkerColour) {
    CCamWinAnz* w = open();
    // The colour is a Windows COLORREF with red in the lowest byte, so 0x0000FF00 is green and
    // 0x000000FF is red.
    w->SetMarker(0x0000FF00, 10);  // green
    pump();
    // No position has been set, so the crosshair sits in the middle of the picture. The arms
    // include their end points: 10 pixels out is still drawn, 11 is not.
    const int cx = camera.w / 2, cy = camera.h / 2, a = 10;
    QImage g = grab(w);
    keepGrab(g, "camwinanz_crosshair");
    const QColor green(0, 255, 0);
    for (QPoint p : {QPoint(cx - a, cy), QPoint(cx + a, cy), QPoint(cx, cy - a), QPoint(cx, cy + a), QPoint(cx, cy)})
        EXPECT_EQ(g.pixelColor(p), green) << p.x() << "," << p.y();
    for (QPoint p : {QPoint(cx + a + 1, cy), QPoint(cx - a - 1, cy), QPoint(cx, cy + a + 1), QPoint(cx, cy - a - 1)})
        EXPECT_NE(g.pixelColor(p), green) << p.x() << "," << p.y();

    // at zoom 2 the arms are twice as long, around the zoomed centre
    w->router().execute(41029);
    w->SetScrollPosition(3000, true);
    w->SetScrollPosition(3000, false);
    pump();
    g = grab(w);
    keepGrab(g, "camwinanz_crosshair_zoom2");
    // At zoom 2 the middle w / 2 lies at w zoomed pixels, less the scroll. The arm of 10 becomes
    // 20, so 21 pixels away must be free.
    const int zx = camera.w - w->view().scrollX(), zy = camera.h - w->view().scrollY();
    ASSERT_GT(w->view().scrollX(), 0);
    EXPECT_EQ(g.pixelColor(zx - 20, zy), green);
    EXPECT_NE(g.pixelColor(zx - 21, zy), green);
}

TEST_F(AnalysisWindow, ANewImageSizePutsTheCrosshairBackAndDropsTheLine) {
    CCamWinAnz* w = open();
    w->SetMarker(0x0000FF00, 5);
    w->ptCross = {40, 30};
    w->SetLinePoints({10, 10}, {60, 60});
    // Crosshair and line belong to positions in the old picture, so both are reset when the size
    // changes.
    camera.Resize(200, 150);
    EXPECT_EQ(w->UpdateBitmap(&camera.display), 1);
    EXPECT_EQ(w->ptCross, (anz::Point{-1, -1}));
    ASSERT_EQ(frame.histograms.size(), 1u);
    // Selector -1 with both points at (-2, -2) tells the frame that the line is gone.
    EXPECT_EQ(frame.histograms[0].selector, -1);
    EXPECT_TRUE(samePoint(frame.histograms[0].start, -2, -2) && samePoint(frame.histograms[0].end, -2, -2));
    pump();
    const QImage g = grab(w);
    // The middle of 200 x 150, where a crosshair at -1 is drawn. The pixel checked next was on the
    // old line.
    EXPECT_EQ(g.pixelColor(100, 75), QColor(0, 255, 0));
    EXPECT_NE(g.pixelColor(30, 30), QColor(255, 32, 32));
}

TEST_F(AnalysisWindow, PaintWithoutTheCameraLockSkipsTheImageButDrawsTheCrosshair) {
    CCamWinAnz* w = open();
    w->SetMarker(0x000000FF, 8);  // red
    pump();
    const QPoint probe(20, 30);
    const QColor image = grab(w).pixelColor(probe);
    // Makes sure the probe shows the image while the lock is free; otherwise finding the ground
    // there later would prove nothing.
    ASSERT_EQ(image, QColor(FakeAnzCamera::Value(20, 30) & 0xFF, FakeAnzCamera::Value(20, 30) & 0xFF,
                            FakeAnzCamera::Value(20, 30) & 0xFF));

    // held says that the thread owns the lock, done lets it go. A second thread is needed because
    // trying a std::mutex that the calling thread already owns is undefined.
    std::promise<void> held, done;
    std::thread acquisition([&] {
        std::lock_guard<std::mutex> lock(camera.mutex);
        held.set_value();
        done.get_future().wait();
    });
    // Painting before this point could still get the lock.
    held.get_future().wait();
    const int attempts = camera.lockAttempts;
    // painted over a ground of its own: where the paint draws nothing, the ground stays
    const QColor ground(1, 2, 3);
    // The paint must give up at once if the lock is taken. Waiting for it would hang, as the
    // thread holds on until done is set below.
    const QImage g = paintOver(w, ground);
    done.set_value();
    // The lock is released when the thread ends, so the join has to come before the last grab.
    acquisition.join();
    // One attempt for one paint, with no retries.
    EXPECT_EQ(camera.lockAttempts, attempts + 1);
    EXPECT_EQ(g.pixelColor(camera.w / 2 + 8, camera.h / 2), QColor(255, 0, 0));
    EXPECT_EQ(g.pixelColor(probe), ground);
    // the lock is free again: the next paint shows the image
    EXPECT_EQ(grab(w).pixelColor(probe), image);
}

TEST_F(AnalysisWindow, OnePaintedReportPerHandOverAndNoneFromAGrab) {
    CCamWinAnz* w = open();
    // Opening the window has already shown an image and may have reported it, so the count starts
    // afresh.
    frame.messages.clear();
    // Three images before a single paint lead to one report, not three.
    for (int i = 0; i < 3; ++i) w->UpdateBitmap(&camera.display);
    grab(w);
    // Checked before the pump: the grab has rendered the image, but only a paint on screen may
    // report it.
    EXPECT_TRUE(frame.of(WM_CAMWIN_PAINTED).empty());
    pump();
    auto painted = frame.of(WM_CAMWIN_PAINTED);
    ASSERT_EQ(painted.size(), 1u);
    EXPECT_EQ(painted[0].wParam, 0u);
    EXPECT_EQ(painted[0].lParam, 0);
    // A repaint without a new image adds no report.
    w->update();
    pump();
    EXPECT_EQ(frame.of(WM_CAMWIN_PAINTED).size(), 1u);

    // a minimised window posts nothing for its image
    w->subWindow()->showMinimized();
    // With the window minimised, the next image is neither painted nor reported, unlike in the
    // multi-camera window, which reports at once.
    pump();
    w->UpdateBitmap(&camera.display);
    pump();
    EXPECT_EQ(frame.of(WM_CAMWIN_PAINTED).size(), 1u);
}

// ---- context menu and crosshair commands --------------------------------------------------------

TEST_F(AnalysisWindow, ContextMenuOffersResetNearTheCrosshairElseSet) {
    CCamWinAnz* w = open();
    w->SetMarker(0x0000FF00, 5);
    script().expectMenu("Set Crosshair");
    press(w, Qt::RightButton, {100, 80});
    release(w, Qt::RightButton, {100, 80});
    pump();
    EXPECT_EQ(w->ptCross, (anz::Point{100, 80}));

    script().expectMenu("Reset Crosshair");  // 19 pixels away in both directions
    // 19 pixels off in x and y is about 27 in a straight line, yet still near. So each axis is
    // compared with 20 on its own.
    press(w, Qt::RightButton, {119, 99});
    release(w, Qt::RightButton, {119, 99});
    pump();
    EXPECT_EQ(w->ptCross, (anz::Point{-1, -1}));
    // Resetting arms the hint again for the next crosshair placed by hand.
    EXPECT_TRUE(w->bCrossHintPending);

    w->ptCross = {100, 80};
    script().expectMenu("Set Crosshair");  // 20 pixels is not near
    press(w, Qt::RightButton, {120, 80});
    release(w, Qt::RightButton, {120, 80});
    pump();
    EXPECT_EQ(w->ptCross, (anz::Point{120, 80}));
    EXPECT_EQ(script().remaining(), 0);
}

TEST_F(AnalysisWindow, ACrosshairMovedByHandHintsOnceAtItsResetting) {
    CCamWinAnz* w = open();
    w->SetMarker(0x0000FF00, 5);
    w->ptCross = {100, 80};
    // 50 and 70 pixels away, too far for the hint.
    move(w, {150, 150});
    EXPECT_TRUE(balloonsTitled("Crosshair").empty());
    // 10 pixels away on both axes, which brings the balloon and uses up the pending flag.
    move(w, {110, 90});
    ASSERT_EQ(balloonsTitled("Crosshair").size(), 1u);
    EXPECT_EQ(balloonsTitled("Crosshair")[0]->timeoutMs(), 4000u);
    keepGrab(grab(balloonsTitled("Crosshair")[0]), "camwinanz_crosshair_balloon");
    EXPECT_FALSE(w->bCrossHintPending);
    // Closes the first balloon so that the search below can find only a new one.
    nyx::qt::Balloon::closeAll();
    pump();
    // Nearer than before, but the flag is spent, so nothing may appear.
    move(w, {105, 85});
    EXPECT_TRUE(balloonsTitled("Crosshair").empty());
}

// ---- colour check ------------------------------------------------------------------------------

TEST_F(AnalysisWindow, ColourCheckAsksOnceWhenTheHueMovesAndYesStopsIt) {
    camera.color = 1;
    CCamWinAnz* w = open(IDI_CAMWIN_COLOR);
    // A double click picks the pixel to watch and turns the check on. The later read-outs are
    // compared with the colour found here.
    QTest::mouseDClick(w, Qt::LeftButton, Qt::NoModifier, {30, 40});
    EXPECT_EQ(w->ptCheck, (anz::Point{30, 40}));
    ASSERT_EQ(balloonsTitled("Color error:").size(), 1u);
    EXPECT_EQ(balloonsTitled("Color error:")[0]->text(), "Detection on!");
    nyx::qt::Balloon::closeAll();
    pump();

    // a small change (red 0.0 -> 0.02 of the circle) asks nothing
    camera.rgb[0] = 200, camera.rgb[1] = 64, camera.rgb[2] = 40;
    move(w, {50, 50});
    EXPECT_EQ(script().remaining(), 0);

    // green: asked once, also while a further read-out runs under the question
    camera.rgb[0] = 40, camera.rgb[1] = 200, camera.rgb[2] = 40;
    script().expectMessageBox("Color error! Cancel Color Checking?", nyx::os::IDNO);
    // The timer fires in the event loop of the open question, so the second read-out runs nested
    // inside the first. bColorQuestion has to stop it from asking again.
    QTimer::singleShot(0, w, [&] {
        EXPECT_TRUE(w->bColorQuestion);
        move(w, {70, 70});
    });
    move(w, {60, 60});
    // One answer used shows that the nested read-out asked nothing.
    EXPECT_EQ(script().answered().size(), 1u);
    EXPECT_FALSE(w->bColorQuestion);
    EXPECT_EQ(w->ptCheck, (anz::Point{30, 40}));

    // No keeps checking: the next read-out asks again; Yes stops it
    script().expectMessageBox("Color error!", nyx::os::IDYES);
    move(w, {61, 61});
    // Yes sets the watched point to -1, which turns the check off.
    EXPECT_EQ(w->ptCheck.x, -1);
    pump();
    EXPECT_EQ(script().answered().size(), 2u);

    // A double click toggles, so the first turns the check on again and the second off. Both
    // balloons may still be open, which is why the last one is read.
    QTest::mouseDClick(w, Qt::LeftButton, Qt::NoModifier, {30, 40});
    QTest::mouseDClick(w, Qt::LeftButton, Qt::NoModifier, {30, 40});
    ASSERT_FALSE(balloonsTitled("Color error:").empty());
    EXPECT_EQ(balloonsTitled("Color error:").back()->text(), "Detection off!");
}

// ---- commands ------------------------------------------------------------------------------------

TEST_F(AnalysisWindow, OrientationCommandsReachTheCameraAndTheFrame) {
    // Set before the window is created, as it takes its first orientation from the camera.
    camera.orientation[0] = 1;  // flipped when the window opens
    CCamWinAnz* w = open();
    EXPECT_TRUE(w->bFlip);
    EXPECT_EQ(w->router().update(ID_FLIP).check, 1);
    w->router().execute(ID_MIRROR);
    w->router().execute(ID_ROTATE_LEFT);
    w->router().execute(ID_ROTATE_RIGHT);  // turns left off
    ASSERT_EQ(frame.orientations.size(), 3u);
    // The two rotations exclude each other, while flip and mirror are independent and stay on.
    EXPECT_EQ(frame.orientations.back(), (std::array<bool, 4>{true, true, false, true}));
    EXPECT_EQ(camera.of("SetFlipMirrorRotate").back().args, (std::vector<int>{1, 1, 0, 1}));
    EXPECT_EQ(w->router().update(ID_ROTATE_LEFT).check, 0);
    EXPECT_EQ(w->router().update(ID_ROTATE_RIGHT).check, 1);
    // The same command again takes its own rotation back and leaves neither.
    w->router().execute(ID_ROTATE_RIGHT);
    EXPECT_EQ(camera.of("SetFlipMirrorRotate").back().args, (std::vector<int>{1, 1, 0, 0}));
}

TEST_F(AnalysisWindow, AutoExposureRulesAndAnswers) {
    CCamWinAnz* w = open();
    struct Case {
        int type, model;
        // Types 2 and 3 are enabled here with model 0; type 1 depends on the model, where 2, 7 and
        // 8 are allowed and 5 is not.
        bool enabled;
    } cameras[] = {{3, 0, true}, {2, 0, true}, {1, 2, true}, {1, 7, true}, {1, 8, true}, {1, 5, false}};
    for (const Case& c : cameras) {
        // The rule asks the camera at each update, so one window serves for all cases.
        camera.camType = c.type, camera.camModel = c.model;
        EXPECT_EQ(w->router().update(ID_AUTO_EXPOSURE).isEnabled(), c.enabled) << c.type << "/" << c.model;
    }
    camera.camType = 1, camera.camModel = 5;
    w->router().execute(ID_AUTO_EXPOSURE);
    EXPECT_EQ(camera.count("AutoExposure"), 0);

    // Type 3 would be allowed, so the refusal below is due to the recording alone.
    camera.camType = 3;
    frame.run.recording = true;
    EXPECT_FALSE(w->router().update(ID_AUTO_EXPOSURE).isEnabled());
    EXPECT_FALSE(w->router().execute(ID_AUTO_EXPOSURE));
    frame.run = {};

    struct Answer {
        int code;
        const char* box;
    } answers[] = {{101, "Picture too dark!"}, {102, "Picture too bright!"}, {-2, "Timeout in Autoexposure!"},
                   {-7, "Error -7 in 'AutoExp'"}, {0, nullptr}};
    // 101 and 102 are warnings about the picture, -2 has a text of its own, another negative code
    // is shown as a number, and 0 shows no box at all.
    for (const Answer& a : answers) {
        camera.autoExposureAnswer = a.code;
        if (a.box) script().expectMessageBox(a.box, nyx::os::IDOK);
        w->router().execute(ID_AUTO_EXPOSURE);
        pump();
        EXPECT_EQ(script().remaining(), 0) << a.code;
    }
    // Five calls for the five answers, so the two refused commands did not reach the camera.
    EXPECT_EQ(camera.count("AutoExposure"), 5);
}

TEST_F(AnalysisWindow, CommandUpdateRulesFollowCameraAndRun) {
    CCamWinAnz* w = open();
    // The fixture's camera and window are not in colour, which disables the two colour commands.
    EXPECT_FALSE(w->router().update(ID_CONVERT_CONTROL_COLOR).isEnabled());
    EXPECT_FALSE(w->router().update(ID_AUTO_BALANCE_COLOR).isEnabled());
    EXPECT_TRUE(w->router().update(ID_ANZ_CAMERA_CONTROL).isEnabled());
    frame.run.singleAcquisition = true;
    EXPECT_FALSE(w->router().update(ID_ANZ_CAMERA_CONTROL).isEnabled());
    frame.run = {};

    w->router().execute(ID_ANZ_AUTO_RANGE_CROP);
    EXPECT_EQ(camera.of("AutoRange").back().args, (std::vector<int>{1, 0}));
    // A new range has no effect until the image is converted and the frame refreshed, so both must
    // follow the command.
    EXPECT_EQ(camera.count("Convert"), 1);
    EXPECT_EQ(frame.refreshes, 1);

    w->SetLinePoints({1, 2}, {30, 40});
    // Asking for the histogram discards the line. The frame gets (-1, -1) here, not the (-2, -2)
    // that reports a dropped line.
    w->router().execute(ID_HISTOGRAM_WINDOW);
    EXPECT_EQ(w->ptLineEnd, (anz::Point{-1, -1}));
    ASSERT_FALSE(frame.histograms.empty());
    EXPECT_TRUE(samePoint(frame.histograms.back().start, -1, -1));
}

TEST_F(AnalysisWindow, ImagePropertiesBalloonAndTheTextOverTheImage) {
    camera.info.iWidth = camera.w;
    camera.info.iHeight = camera.h;
    camera.info.iBitDepth = 12;
    camera.info.stCaptureTime = {2026, 3, 0, 9, 8, 7, 6, 0};
    CCamWinAnz* w = open();
    w->SetMarker(0x0000FFFF, 5);  // yellow
    w->router().execute(ID_IMAGE_PROPERTIES);
    ASSERT_EQ(balloonsTitled("Image Properties").size(), 1u);
    // The balloon uses the text made with true, the text over the image the one made with false,
    // so the two are compared separately.
    EXPECT_EQ(balloonsTitled("Image Properties")[0]->text().toStdString(), ImageInfoText(camera.info, true));
    EXPECT_EQ(balloonsTitled("Image Properties")[0]->timeoutMs(), 5000u);
    keepGrab(grab(balloonsTitled("Image Properties")[0]), "camwinanz_properties_balloon");
    EXPECT_TRUE(w->bInfoShown);
    EXPECT_EQ(w->router().update(ID_IMAGE_PROPERTIES).check, 1);
    // Closed first, so that what is found below was painted by the window itself.
    nyx::qt::Balloon::closeAll();
    pump();
    const QImage g = grab(w);
    keepGrab(g, "camwinanz_info");
    EXPECT_EQ(w->strInfo, ImageInfoText(camera.info, false));
    // The text is drawn in the marker colour. How its letters fall depends on the font, so yellow
    // pixels are counted instead of compared one by one.
    int yellow = 0;
    for (int y = 20; y < 60; ++y)
        for (int x = 10; x < 200; ++x)
            if (g.pixelColor(x, y) == QColor(255, 255, 0)) ++yellow;
    EXPECT_GT(yellow, 20);

    w->router().execute(ID_IMAGE_PROPERTIES);  // hides it, no balloon
    EXPECT_FALSE(w->bInfoShown);
    EXPECT_TRUE(balloonsTitled("Image Properties").empty());
}

TEST_F(AnalysisWindow, PanningDragsTheScrollBarsOfAllWindows) {
    camera.Resize(2000, 1600);
    CCamWinAnz* w = open();
    // Without modifiers, a left press takes hold of the picture.
    press(w, Qt::LeftButton, {200, 200});
    EXPECT_EQ(w->cursor().shape(), Qt::ClosedHandCursor);
    move(w, {100, 120});
    // Pulling 100 pixels to the left moves the view 100 to the right, which is 100 * 10000 / 2000
    // = 500 on the bar. In y, 80 * 10000 / 1600 is also 500.
    EXPECT_EQ(w->view().barPosition(true), 100 * 10000 / 2000);
    EXPECT_EQ(w->view().barPosition(false), 80 * 10000 / 1600);
    ASSERT_GE(frame.scrolls.size(), 2u);
    // The frame hears of both axes so that it can move the other windows along; the horizontal one
    // comes last.
    EXPECT_EQ(frame.scrolls.back(), (std::pair<int, bool>{500, true}));
    release(w, Qt::LeftButton, {100, 120});
    // (-1, -1) means that no pan is active, so later moves no longer scroll.
    EXPECT_EQ(w->ptPanStart, QPoint(-1, -1));
    EXPECT_NE(w->cursor().shape(), Qt::ClosedHandCursor);
}
