// The histogram control and the histogram and line-profile window as a user
// sees them: grabs checked by regions and single pixels (never text pixels),
// the wheel, the buttons, a marker drag and its message to the frame, the
// clipboard, and the window over a camera on the camera base.
#include "ckamtest.h"
#include "fake_frame.h"
#include "gui_fixture.h"
#include "controls/velmora_controls.h"
#include "formats/textmodule.h"
#include "qt/clipboard.h"
#include "services/registryvalues.h"
#include "windows/histwindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QWheelEvent>

#include <memory>
#include <vector>

using nyx::qt::testing::GuiTest;
using namespace hist;

namespace {

// Colours without alpha.
constexpr QRgb kRed = 0xFF0000;
constexpr QRgb kBlue = 0x0000FF;
constexpr QRgb kGreen = 0x00FF00;
constexpr QRgb kLight = 0xF0F0F0;  // the grey picture's background

// QImage::pixel returns an opaque alpha in the top byte for RGB32 images; without the mask no
// pixel would equal the constants above.
QRgb rgb(const QImage& img, int x, int y) { return img.pixel(x, y) & 0xFFFFFF; }
QRgb rgbOf(Rgb c) { return qRgb(c.r, c.g, c.b) & 0xFFFFFF; }

// A frame that also records the descriptors of closed tool windows.
class HistFrame : public FakeFrame {
public:
    struct Closed {
        int kind, camera, channel;
    };
    // The three numbers are copied because the window deletes itself after closing, so a kept
    // pointer would dangle by the time a test looks.
    void ChildWindowClosed(CCamWinBase* w) override { closedWindows.push_back({w->iWindowKind, w->iCamIndex, w->iChannel}); }
    void SetActiveCamera(int camera, int channel) override { active.push_back({camera, channel}); }
    std::vector<Closed> closedWindows;
    std::vector<std::pair<int, int>> active;
};

// A camera on the camera base whose current image the test writes.
class PixCam : public nyx::test::CKamTest {
public:
    // The pixels belong to the vector, which is destroyed before the base class destructor runs;
    // the cleared pointer keeps the base from reaching freed memory.
    ~PixCam() override { stActImage.pixels = nullptr; }
    // Starts a new image of zeros with its values in the low bits. The pointer is set after the
    // assign because that may move the buffer. For a double image h counts both halves, which lie
    // one above the other.
    void SetImage(int w, int h, int bits, bool doubleImage = false) {
        image.assign(static_cast<std::size_t>(w) * h, 0);
        stActImage.pixels = image.data();
        iActWidth = w;
        iActHeight = h;
        iBitDepth = bits;
        iAlignUpper = 0;
        bDoubleImage = doubleImage;
    }
    std::uint16_t& at(int x, int y) { return image[static_cast<std::size_t>(y) * iActWidth + x]; }
    std::vector<std::uint16_t> image;
};

std::unique_ptr<HistCamera> histCamera(PixCam* cam) { return MakeHistCamera(cam); }

// A 16 x 16 colour image whose red sites (the corner the pattern names) hold
// 10 in the first quarter of the cells, 20 in the second, 30 in the third;
// green sites 50, 20, 30; blue sites 50, 50, 30; the last quarter all 50.
std::vector<std::uint16_t> colourImage(int redPhase) {
    std::vector<std::uint16_t> px(256);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // The image has 8 x 8 cells of 2 x 2 pixels, so a quarter is 16 cells or four pixel
            // rows. Pixel (5, 6) is in cell 3 * 8 + 2 = 26, quarter 1.
            const int cell = (y / 2) * 8 + x / 2, quarter = cell / 16;
            const int phase = 2 * (y & 1) + (x & 1);
            // The phase numbers a cell's corners 0 and 1 above, 2 and 3 below. Blue sits
            // diagonally opposite red, and opposite corners add up to 3: red at 1 puts blue at 2
            // and green at 0 and 3.
            const int site = phase == redPhase ? 0 : phase == 3 - redPhase ? 2 : 1;  // red, green, blue
            static constexpr int kValues[4][3] = {{10, 50, 50}, {20, 20, 50}, {30, 30, 30}, {50, 50, 50}};
            px[static_cast<std::size_t>(y) * 16 + x] = static_cast<std::uint16_t>(kValues[quarter][site]);
        }
    return px;
}

class HistControl : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        host = std::make_unique<QWidget>();
        host->resize(620, 170);
    }
    void TearDown() override {
        // The host goes first, and its child controls with it, while the GUI base is still set up.
        host.reset();
        pump();
        GuiTest::TearDown();
    }
    CHistBase* make(int background, int bits, int pattern) {
        // A negative depth is for values that are ready to draw; the alignment is then -1 as well.
        // Otherwise 0 says that the pixels sit in the low bits.
        auto* c = new CHistBase(background, bits, bits < 0 ? -1 : 0, pattern);
        // The scroll bar's width depends on the style, so it is added to the plot's width; the
        // plot keeps its kWidth columns and the pixel positions in the tests hold.
        const int sbw = host->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        c->Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL, QRect(0, 0, kWidth + sbw, kHeight), host.get(), 2);
        host->show();
        return c;
    }
    // Grabbing also makes the control paint, and tests rely on that: painting places the marker
    // columns and lets the next Ctrl wheel step through. The fixed format makes pixel comparisons
    // independent of the screen's.
    QImage shot(CHistBase* c, const std::string& name = {}) {
        QImage img = grab(c).convertToFormat(QImage::Format_RGB32);
        if (!name.empty()) keepGrab(img, name);
        return img;
    }
    void wheel(QWidget* w, int delta, Qt::KeyboardModifiers mods) {
        QWheelEvent e(QPointF(200, 60), w->mapToGlobal(QPointF(200, 60)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      mods, Qt::NoScrollPhase, false);
        // sendEvent delivers the event before it returns, so a test can check the model right
        // afterwards.
        QApplication::sendEvent(w, &e);
    }
    // The buttons in held are those still down after the event, as Qt reports them: the left one
    // for a press or a move, none for a release.
    void mouse(QWidget* w, QEvent::Type type, QPoint p, Qt::MouseButtons held) {
        QMouseEvent e(type, QPointF(p), w->mapToGlobal(QPointF(p)), Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
    std::unique_ptr<QWidget> host;
};

TEST_F(HistControl, TwelveBitOverviewDrawsTheRangeEndsRedAndTheRestBlue) {
    CHistBase* c = make(IDB_HIST_GREY, 12, -1);
    std::vector<std::uint16_t> px;
    // Each of the 512 columns covers 4096 / 512 = 8 values, so 8 * col + 5 puts exactly one count
    // into each column.
    for (int col = 0; col < 512; ++col) px.push_back(static_cast<std::uint16_t>(8 * col + 5));
    c->SetData(512, 512, 1, px.data(), 10, 4, 0, true);
    const QImage img = shot(c, "histogram_grey");
    EXPECT_EQ(rgb(img, 26, 141), kRed);
    // Column 0 is drawn at x = 26, so the last one, 511, is at 537 and x = 538 is already
    // background.
    EXPECT_EQ(rgb(img, 537, 141), kRed);
    for (int x = 27; x < 537; ++x) ASSERT_EQ(rgb(img, x, 141), kBlue) << x;
    EXPECT_EQ(rgb(img, 538, 141), kLight);
    EXPECT_EQ(rgb(img, 100, 140), kLight);  // one count: a 1-pixel bar
}

TEST_F(HistControl, AnAllZeroImageShowsAFullRedBarAtTheLeft) {
    CHistBase* c = make(IDB_HIST_GREY, 12, -1);
    std::vector<std::uint16_t> px(2000, 0);
    c->SetData(2000, 50, 40, px.data(), 10, 4, 0, true);
    const QImage img = shot(c);
    // Rows 14 to 141 are the full 128 pixels. Exponent 10 means 1024 counts for a full bar, and
    // the 2000 zeros are capped there.
    for (int y = 14; y <= 141; ++y) ASSERT_EQ(rgb(img, 26, y), kRed) << y;
    EXPECT_NE(rgb(img, 26, 13), kRed);
    for (int x : {27, 100, 300, 536}) {
        EXPECT_EQ(rgb(img, x, 141), kBlue) << x;
        EXPECT_EQ(rgb(img, x, 140), kLight) << x;
    }
    EXPECT_EQ(rgb(img, 537, 141), kRed);
    EXPECT_EQ(rgb(img, 537, 140), kLight);
}

TEST_F(HistControl, ColourBarsShowTheirCodesColourAndThePatternFindsTheRedSite) {
    for (int pattern = 0; pattern < 4; ++pattern) {
        SCOPED_TRACE(pattern);
        CHistBase* c = make(IDB_HIST_COLOR, 12, pattern);
        const std::vector<std::uint16_t> px = colourImage(pattern);
        // Exponent 3 makes 8 counts a full bar. Each quarter holds 16 red sites, so even the
        // smallest colour count fills the height, and only the set of colours decides what a
        // column shows.
        c->SetData(256, 16, 16, px.data(), 3, 10, 0, true);  // 8 columns per value
        const QImage img = shot(c, pattern == 0 ? "histogram_colour" : "");
        // every zoomed bar is at least a pixel high, so the baseline row is grey
        // in all three; the codes show above it (middle columns of a value)
        for (int x : {26 + 8 * 10 + 3, 26 + 8 * 20 + 3, 26 + 8 * 30 + 3}) EXPECT_EQ(rgb(img, x, 141), rgbOf(CodeColour(7)));
        // The codes add 1 for red, 2 for green and 4 for blue. Value 10 occurs on red sites only,
        // 20 on red and green, 30 on all three.
        EXPECT_EQ(rgb(img, 26 + 8 * 10 + 3, 121), rgbOf(CodeColour(1)));  // red only
        EXPECT_EQ(rgb(img, 26 + 8 * 10 + 4, 60), rgbOf(CodeColour(1)));
        EXPECT_EQ(rgb(img, 26 + 8 * 20 + 3, 121), rgbOf(CodeColour(3)));  // red and green
        EXPECT_EQ(rgb(img, 26 + 8 * 30 + 3, 121), rgbOf(CodeColour(7)));  // all three
        // read with the wrong corner, the first value is no longer red only
        CHistBase* wrong = make(IDB_HIST_COLOR, 12, (pattern + 1) % 4);
        wrong->SetData(256, 16, 16, px.data(), 3, 10, 0, true);
        // Under the next pattern the true red corner counts as green or blue, so value 10 gets
        // another code.
        EXPECT_NE(rgb(shot(wrong), 26 + 8 * 10 + 3, 121), rgbOf(CodeColour(1)));
        // Both controls go before the next pass, since each pass creates its own at the same place
        // in the host.
        delete c;
        delete wrong;
    }
}

TEST_F(HistControl, CtrlWheelStepsTheOffsetOncePerDrawing) {
    CHistBase* c = make(IDB_HIST_GREY, 12, -1);
    std::vector<std::uint16_t> px(100, 7);
    c->SetData(100, 10, 10, px.data(), 10, 4, 0, true);
    for (int k = 0; k < 2; ++k) {
        wheel(c, -120, Qt::ControlModifier);
        // A Ctrl step is taken only once per drawing, so without this grab the second turn would
        // be ignored and the offset would stay at 12.
        shot(c);
    }
    ASSERT_EQ(c->model().vertOffset(), 24);
    wheel(c, 120, Qt::ControlModifier);
    EXPECT_EQ(c->model().vertOffset(), 12);
    wheel(c, 120, Qt::ControlModifier);  // before the next drawing: ignored
    EXPECT_EQ(c->model().vertOffset(), 12);
    shot(c);
    wheel(c, 120, Qt::ControlModifier);
    EXPECT_EQ(c->model().vertOffset(), 0);
    // the plain wheel moves the exponent and the scroll bar with it
    wheel(c, 120, Qt::NoModifier);
    EXPECT_EQ(c->model().vertExp(), 9);
    EXPECT_EQ(c->scrollBar()->value(), 9);
    c->scrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(c->model().vertExp(), 10);
    // The bar's minimum action is its upper end on the screen and gives the largest exponent, not
    // the smallest one, 3.
    c->scrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);  // the top is 21
    EXPECT_EQ(c->model().vertExp(), 21);
}

TEST_F(HistControl, ZoomButtonsAndTheFullViewToggle) {
    CHistBase* c = make(IDB_HIST_GREY, 12, -1);
    std::vector<std::uint16_t> px(100, 1050);
    c->SetData(100, 10, 10, px.data(), 10, 4, 0, true);
    auto* markers = c->button(CHistBase::kZoomMarkers);
    auto* full = c->button(CHistBase::kFullView);
    EXPECT_FALSE(markers->isVisible());
    c->DrawMarkers(nullptr, 1000, 1100, 1050);
    EXPECT_TRUE(markers->isVisible());
    QTest::mouseClick(markers, Qt::LeftButton);
    // Zoom 9 draws four columns per value and shows 128 values, here 986 to 1113, which holds both
    // markers with some room at each side. Zoom 10 shows just 64 values, too few for a distance of
    // 100.
    EXPECT_EQ(c->model().zoomExp(), 9);
    EXPECT_EQ(c->model().horzOffset(), 986);
    EXPECT_TRUE(full->isChecked());
    QTest::mouseClick(full, Qt::LeftButton);  // full view
    EXPECT_FALSE(full->isChecked());
    EXPECT_EQ(c->model().zoomExp(), 4);
    EXPECT_EQ(c->model().horzOffset(), 0);
    // Full view keeps the zoomed view in memory, so the second click brings back both its zoom and
    // its offset.
    QTest::mouseClick(full, Qt::LeftButton);  // back to the zoomed view
    EXPECT_EQ(c->model().zoomExp(), 9);
    EXPECT_EQ(c->model().horzOffset(), 986);
    QTest::mouseClick(c->button(CHistBase::kZoomIn), Qt::LeftButton);
    EXPECT_EQ(c->model().zoomExp(), 10);
    // Six steps lead from 10 to 4, the zoom the data was first shown with; reaching it also
    // releases the full view button.
    for (int k = 0; k < 6; ++k) QTest::mouseClick(c->button(CHistBase::kZoomOut), Qt::LeftButton);
    EXPECT_EQ(c->model().zoomExp(), 4);
    EXPECT_FALSE(full->isChecked());
    const QImage img = shot(c, "histogram_markers");
    // the overview from 986 keeps the markers at 1000 and 1100 in columns 1 and 14
    EXPECT_EQ(c->model().horzOffset(), 986);
    // At 8 values per column the markers fall at (1000 - 986) / 8 = 1 and (1100 - 986) / 8 = 14.
    EXPECT_EQ(rgb(img, 26 + 1, 60), kGreen);
    EXPECT_EQ(rgb(img, 26 + 14, 60), kGreen);
}

TEST_F(HistControl, DraggingAMarkerSendsOneMessageWithTheIdentityWord) {
    HistFrame frame;
    CHistBase* c = make(IDB_HIST_GREY, 12, -1);
    // The low byte is the camera and the next one the channel, here camera 2 and channel 1. The
    // message carries this word so that the frame can tell which window was changed.
    c->identity = 0x102;
    std::vector<std::uint16_t> px(100, 150);
    c->SetData(100, 10, 10, px.data(), 10, 4, 0, true);
    c->DrawMarkers(nullptr, 100, 200, 150);
    shot(c);  // the paint places the markers: columns 12 and 25
    // Column 12 is drawn at x = 26 + 12 = 38; the press at 32, a little to its left, still grabs
    // the marker.
    mouse(c, QEvent::MouseButtonPress, {12 + 20, 75}, Qt::LeftButton);
    mouse(c, QEvent::MouseMove, {12 + 120, 75}, Qt::LeftButton);
    mouse(c, QEvent::MouseMove, {12 + 220, 75}, Qt::LeftButton);
    // Moving changes only the control's own markers; the frame hears of the drag once, on release.
    EXPECT_TRUE(frame.of(WM_HIST_MARKERS).empty());
    c->SetMarkers(5, 6, -1);  // the frame's update during the drag does not move it
    mouse(c, QEvent::MouseButtonRelease, {12 + 220, 75}, Qt::NoButton);
    const auto sent = frame.of(WM_HIST_MARKERS);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].wParam, 0x102u);
    EXPECT_EQ(sent[0].lParam, 1);
    int minimum = 0, maximum = 0;
    c->GetMarkers(&minimum, &maximum);
    // The 200 pixels of the drag would be 1600 values, but the minimum stops one below the maximum
    // of 200.
    EXPECT_EQ(minimum, 199);
    EXPECT_EQ(maximum, 200);
    // a press on the axis strip pans instead and sends nothing
    mouse(c, QEvent::MouseButtonPress, {300, 125}, Qt::LeftButton);
    mouse(c, QEvent::MouseButtonRelease, {290, 125}, Qt::NoButton);
    EXPECT_EQ(frame.of(WM_HIST_MARKERS).size(), 1u);
    // A pixel is 128 / 16 = 8 values at zoom 4, so dragging 10 pixels to the left moves the view
    // up by 80.
    EXPECT_EQ(c->model().horzOffset(), 10 * 128 / 16);
}

TEST_F(HistControl, LargeReadyValuesDrawAFullBar) {
    CHistBase* c = make(IDB_HIST_GREY, -1, -1);
    std::vector<std::int32_t> values(64, 0);
    // Times the bar height of 128 this is 2,560,000,000, more than a signed 32-bit integer holds;
    // scaled in 32 bits the bar would come out wrong instead of full.
    values[10] = 20'000'000;
    c->SetMode(kModeProfile, 64);
    c->SetData(64, 1, 1, values.data(), 21, 10, 0, false);
    const QImage img = shot(c, "profile_control");
    // At zoom 10 value 10 takes the eight columns from x = 26 + 80 on, and 4 more lands inside the
    // bar. The empty value 9 before it is one pixel high.
    for (int y = 14; y <= 141; ++y) ASSERT_EQ(rgb(img, 26 + 80 + 4, y), kBlue) << y;
    EXPECT_NE(rgb(img, 26 + 80 + 4, 13), kBlue);
    EXPECT_EQ(rgb(img, 26 + 72, 140), kLight);
}

TEST_F(HistControl, ClipboardHoldsThePlotAndInModeThreeTheNonZeroValues) {
    CHistBase* c = make(IDB_HIST_GREY, -1, -1);
    std::vector<std::int32_t> graph = {0, 5, 0, -2, 7};
    c->SetMode(kModeGraph, 5);
    c->SetData(5, 1, 1, graph.data(), 4, 10, 0, false);
    EXPECT_EQ(c->CopyToClipboard(graph.data(), 5), 1);
    // Each line is an index and its value. Zeros are left out, while negative values stay.
    EXPECT_EQ(nyx::qt::clipboardText().value_or(""), "1;5;\r\n3;-2;\r\n4;7;\r\n");
    EXPECT_EQ(nyx::qt::clipboardImage().size(), QSize(kWidth, kHeight));
    c->SetMode(kModeProfile, 5);
    EXPECT_EQ(c->CopyToClipboard(graph.data(), 5), 1);
    // The copy in profile mode must replace the whole clipboard, or the text of the graph copied
    // before would still be there. A missing text and an empty one both pass.
    EXPECT_FALSE(nyx::qt::clipboardText().has_value() && !nyx::qt::clipboardText()->isEmpty());
}

// ---- the window --------------------------------------------------------------------

class HistWindowTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        // Comes before any window is opened, because windows look up and store their positions
        // under this key.
        InitLib(TEXTMODULE_ROW_VELMORA);  // the program's registry key
        frame = std::make_unique<HistFrame>();
    }
    void TearDown() override {
        // Windows that closed have deleted themselves and left a null QPointer; the others are
        // deleted here, before the frame whose pointer they hold.
        for (auto& w : windows)
            if (w) delete w.data();
        pump();
        frame.reset();
        GuiTest::TearDown();
    }
    CHistWindow* open(int camera, int channel, CamWinPoint a = {-1, -1}, CamWinPoint b = {-1, -1}, int kind = 0) {
        // A non-negative start point makes the window a line profile and selects its template; the
        // default points of -1 give a histogram.
        const bool profile = a.x >= 0;
        auto* w = new CHistWindow(frame.get(), histCamera(&cam), camera, channel, kind, 1, a, b,
                                  profile ? IDD_PROFILE : IDD_HISTOGRAM);
        EXPECT_TRUE(w->Create("Histogram Camera"));
        windows.push_back(w);
        return w;
    }
    std::unique_ptr<HistFrame> frame;
    PixCam cam;
    std::vector<QPointer<CHistWindow>> windows;
};

TEST_F(HistWindowTest, ChannelBCountsTheSecondHalfAndRemembersItsPlace) {
    cam.SetImage(64, 32, 12, true);
    for (int y = 16; y < 32; ++y)
        for (int x = 0; x < 64; ++x) cam.at(x, y) = 3000;
    // This row belongs to the first half, channel A, so a count for value 100 would show that
    // channel B reads from the wrong place.
    for (int x = 0; x < 64; ++x) cam.at(x, 0) = 100;
    CHistWindow* w = open(2, 1);
    EXPECT_EQ(w->control()->identity, 0x102);
    // the control and its scroll bar fit the template's body, above the controls of 798
    EXPECT_TRUE(w->body().rect().contains(w->control()->geometry()));
    EXPECT_GE(w->body().item(CHistWindow::kSigmaCheck)->y(), kHeight);
    w->UpdateHistogram(nullptr, 1, 10, 4, 0);
    w->show();
    EXPECT_EQ(w->optionBits(), 1);
    EXPECT_EQ(w->control()->model().height(), 16);  // the colour split would walk half the rows
    // The second half is 16 rows of 64 pixels, 1024 in all.
    EXPECT_EQ(w->control()->model().Counters(0)[3000], 64 * 16);
    EXPECT_EQ(w->control()->model().Counters(0)[100], 0);
    EXPECT_EQ(w->control()->model().mean(), 3000);
    keepGrab(grab(w), "histogram_window");
    w->placeAt(QPoint(40, 50));
    // Read back instead of assuming 40, 50, since the place stored has to match the one the window
    // really got.
    const QPoint at = w->geometry().topLeft();
    w->close();
    // Lets the deletion that close has started take place, so that the QPointer below is null.
    pump();
    EXPECT_TRUE(windows.back().isNull());  // it deleted itself
    ASSERT_EQ(frame->closedWindows.size(), 1u);
    EXPECT_EQ(frame->closedWindows[0].kind, kCamWinHistogram);
    EXPECT_EQ(frame->closedWindows[0].camera, 2);
    EXPECT_EQ(frame->closedWindows[0].channel, 1);
    for (auto [name, value] : {std::pair{"HistX21", at.x()}, std::pair{"HistY21", at.y()}}) {
        DWORD stored = 0;
        unsigned size = sizeof stored;
        EXPECT_EQ(ReadRegistryValue(g_TextModule.pszProgramShort, name, &stored, &size, nyx::os::HKEY_CURRENT_USER), 0) << name;
        EXPECT_EQ(size, 4u);
        // The registry value is unsigned; the cast gives back negative positions, as on a screen
        // to the left of the main one.
        EXPECT_EQ(static_cast<int>(stored), value) << name;
    }
    // the next window of camera 2, channel B opens there
    CHistWindow* again = open(2, 1);
    EXPECT_EQ(again->geometry().topLeft(), at);
}

TEST_F(HistWindowTest, APositionOffTheDesktopIsMovedBackOntoIt) {
    cam.SetImage(16, 16, 12);
    // Camera 0, channel 0 reads the names ending in 00. The negative position is stored as its
    // unsigned bit pattern.
    SetRegistryDword("HistX00", static_cast<DWORD>(-5000));
    SetRegistryDword("HistY00", 9000);
    CHistWindow* w = open(0, 0);
    QRect desktop;
    // The desktop is the rectangle around all screens, so a window may lie on any of them.
    for (QScreen* s : QGuiApplication::screens()) desktop |= s->geometry();
    EXPECT_TRUE(desktop.contains(w->geometry())) << desktop.x() << "," << desktop.width();
    EXPECT_EQ(w->geometry().left(), desktop.left());  // pulled in from both sides it overshot
    EXPECT_GT(w->geometry().top(), desktop.top());
}

TEST_F(HistWindowTest, TheLinesSwitchesAndTheirBase) {
    cam.SetImage(64, 16, 12);
    for (std::size_t i = 0; i < cam.image.size(); ++i) cam.image[i] = i % 2 ? 1060 : 1000;  // mean 1030, sigma 30
    CHistWindow* w = open(0, 0);
    w->UpdateHistogram(nullptr, 0, 10, 4, 0);
    w->show();
    auto* tolerance = w->body().itemAs<QCheckBox>(CHistWindow::kToleranceCheck);
    ASSERT_NE(tolerance, nullptr);
    QTest::mouseClick(tolerance, Qt::LeftButton);
    EXPECT_EQ(w->control()->model().tolerance(), 0.0);  // from the next image on
    w->Refresh();
    // The tolerance is a tenth of the mean above the base: (1030 - 30) / 10 = 100, where 30 is the
    // base before one is entered.
    EXPECT_DOUBLE_EQ(w->control()->model().tolerance(), 100.0);
    QImage img = grab(w->control()).convertToFormat(QImage::Format_RGB32);
    keepGrab(img, "histogram_tolerance");
    // Lines stand at the tolerance and at one and a half times it on both sides of the mean: 1030
    // plus or minus 100 and 150.
    for (int v : {930, 1130, 880, 1180}) EXPECT_EQ(rgb(img, 26 + v / 8, 60), kRed) << v;
    EXPECT_EQ(rgb(img, 26 + 1030 / 8, 30), kRed);  // the mean line reaches higher
    EXPECT_EQ(rgb(img, 26 + 1130 / 8, 30), kLight);

    QTest::mouseClick(w->body().item(CHistWindow::kGetOffset), Qt::LeftButton);
    EXPECT_EQ(w->body().itemText(CHistWindow::kOffsetEdit), "1030");
    EXPECT_EQ(w->toleranceBase(), 1030);
    w->body().setItemText(CHistWindow::kOffsetEdit, "50 counts");
    // Only the number at the start of the text counts. The next refresh then gives (1030 - 50) /
    // 10 = 98.
    EXPECT_EQ(w->toleranceBase(), 50);
    w->Refresh();
    EXPECT_DOUBLE_EQ(w->control()->model().tolerance(), 98.0);

    // The tolerance is switched off first, so that the red lines left beside the mean can only
    // come from sigma.
    QTest::mouseClick(tolerance, Qt::LeftButton);
    QTest::mouseClick(w->body().item(CHistWindow::kSigmaCheck), Qt::LeftButton);
    w->Refresh();
    EXPECT_DOUBLE_EQ(w->control()->model().sigma(), 30.0);
    img = grab(w->control()).convertToFormat(QImage::Format_RGB32);
    // The sigma lines lie six sigma from the mean: 6 * 30 = 180.
    for (int v : {1030 - 180, 1030 + 180}) EXPECT_EQ(rgb(img, 26 + v / 8, 60), kRed) << v;
    EXPECT_EQ(rgb(img, 26 + 930 / 8, 60), kLight);  // the tolerance lines are gone
}

TEST_F(HistWindowTest, ProfilesSampleTheImageAlongTheLineAndStayInsideIt) {
    cam.SetImage(64, 64, 12);
    // Each pixel holds a different value, up to 4095, so a sample tells exactly which pixel it was
    // read from.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) cam.at(x, y) = static_cast<std::uint16_t>(x + 64 * y);
    CHistWindow* w = open(0, 0, {10, 10}, {40, 50});
    EXPECT_TRUE(w->body().rect().contains(w->control()->geometry()));
    w->UpdateHistogram(nullptr, 0, 10, 1, 0);
    w->show();
    ASSERT_EQ(w->profile().size(), 50u);
    double x = 10, y = 10;  // one step of (30, 40) / 50 per sample
    // The position is built up by repeated addition, not by multiplying with i, because rounding
    // near a whole number can otherwise truncate to a different pixel than the window's own walk.
    for (int i = 0; i < 50; ++i, x += 0.6, y += 0.8)
        ASSERT_EQ(w->profile()[i], cam.at(static_cast<int>(x), static_cast<int>(y))) << i;
    EXPECT_EQ(w->profile()[0], 10 + 64 * 10);
    const HistModel& m = w->control()->model();
    EXPECT_EQ(m.mode(), kModeProfile);
    // A profile ignores the zoom of 1 and the exponent of 10 passed above: 50 samples fit into the
    // 64 values of zoom 10.
    EXPECT_EQ(m.zoomExp(), 10);
    EXPECT_EQ(m.vertExp(), 12);  // the camera's full range
    keepGrab(grab(w), "profile_window");

    // a line running far past the image reads its edge, never beyond
    CHistWindow* longer = open(1, 0, {0, 63}, {700, 63});
    longer->UpdateHistogram(nullptr, 0, 10, 1, 0);
    // 700 samples do not fit 512 columns at one each, so zoom 6 puts two into a column.
    EXPECT_EQ(longer->control()->model().zoomExp(), 6);
    ASSERT_EQ(longer->profile().size(), 700u);
    // From x = 64 on the samples are held at the last column, so sample 699 still reads pixel (63,
    // 63).
    EXPECT_EQ(longer->profile()[699], 63 + 64 * 63);
    cam.at(63, 63) = 7;
    longer->Refresh();
    EXPECT_EQ(longer->profile()[699], 7);

    // Both ends are the same point, so the line has no length and no direction; the profile stays
    // empty and the control gets no data.
    CHistWindow* dot = open(2, 0, {5, 5}, {5, 5});
    dot->UpdateHistogram(nullptr, 0, 10, 1, 0);
    EXPECT_TRUE(dot->profile().empty());
    EXPECT_EQ(dot->control()->model().data(), nullptr);
}

TEST_F(HistWindowTest, OnlyAColourWindowOfAColourCameraSplitsTheColours) {
    cam.SetImage(16, 16, 12);
    cam.iColor = 1;
    cam.wColorPattern = 2;
    struct Case {
        int kind, pattern;
        bool colourCamera;
    } cases[] = {{1, 2, true}, {0, -1, true}, {1, -1, false}};
    for (const Case& c : cases) {
        // Set before the window is opened, because the control is checked right after creation.
        // The pattern reaches it only if the window kind and the camera both say colour; else it
        // is -1.
        cam.iColor = c.colourCamera ? 1 : 0;
        CHistWindow* w = open(0, 0, {-1, -1}, {-1, -1}, c.kind);
        EXPECT_EQ(w->control()->model().pattern(), c.pattern) << c.kind;
        EXPECT_EQ(w->control()->colourScheme(), c.pattern >= 0) << c.kind;
    }
}

TEST_F(HistWindowTest, FocusMakesItsCameraActive) {
    cam.SetImage(16, 16, 12);
    CHistWindow* w = open(3, 0);
    w->show();
    w->activateWindow();
    // Focus comes from the window system some time after the request, so the test waits for it
    // instead of checking at once.
    waitUntil([&] { return !frame->active.empty(); }, 2000);
    ASSERT_FALSE(frame->active.empty());
    // Only the last report counts, as activation may be reported more than once.
    EXPECT_EQ(frame->active.back(), std::make_pair(3, 0));
}

}  // namespace
