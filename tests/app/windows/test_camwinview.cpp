// The zoom and scroll arithmetic of the image windows against a simulated
// window (frame border, title bar, scroll bars that take client room).
#include "windows/camwinview.h"

#include "os/bitmap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace camwin;

namespace {

// A frame window: 4-pixel border, 20-pixel title; bars 16 pixels.
class SimWindow : public CamViewHost {
public:
    static constexpr int kBorder = 4, kTitle = 20, kBar = 16;
    Size window{800, 600};
    bool maximized = false;
    bool hBar = false, vBar = false;
    int resizes = 0, invalidates = 0;
    // A value of -1 means the view has not set that bar yet; SetBar writes positions and pages
    // from 0 upwards here.
    int hPos = -1, vPos = -1, hPage = -1, vPage = -1;

    bool IsMaximized() const override { return maximized; }
    int HScrollHeight() const override { return kBar; }
    int VScrollWidth() const override { return kBar; }
    Size WindowSize() const override { return window; }
    Size ClientSize() const override {
        // The bars take room crosswise: the vertical one costs width, the horizontal one height.
        // An 800 x 600 window has a client of 792 x 572 without bars and 776 x 556 with both.
        return {window.width - 2 * kBorder - (vBar ? kBar : 0), window.height - 2 * kBorder - kTitle - (hBar ? kBar : 0)};
    }
    void ResizeWindow(Size s) override {
        // The height is held at a minimum as a real window would hold it, so the view can get a
        // taller window than it asked for.
        window = {s.width, std::max(s.height, kMinWindowHeight)};
        ++resizes;
    }
    void ShowBar(bool horizontal, bool show) override { (horizontal ? hBar : vBar) = show; }
    void SetBar(bool horizontal, int position, int page) override {
        (horizontal ? hPos : vPos) = position;
        // A negative page means position only: the page size last set stays in force.
        if (page >= 0) (horizontal ? hPage : vPage) = page;
    }
    void Invalidate() override { ++invalidates; }
};

// The host is declared before the view because the view takes its address on construction. The
// window size must be in place before SetBitmap, which already fits the frame to the picture.
struct Fixture {
    SimWindow host;
    CamWinView view{&host};
    nyx::Bitmap bitmap;
    Fixture(int w, int h, Size window = {800, 600}) : bitmap(w, h, 8) {
        host.window = window;
        view.SetBitmap(&bitmap);
    }
};

}  // namespace

// Index 3 is the factor 1.0, where each fresh view starts, so reaching entry i takes |3 - i|
// steps: three for entry 0, none for entry 3. A new fixture per entry keeps the previous zoom at
// 1.0.
TEST(CamWinZoom, FixedZoomCommandsSetFactorIndexAndSteps) {
    for (int i = 0; i < 7; ++i) {
        Fixture f(1024, 1024);
        f.view.ZoomTo(i);
        EXPECT_EQ(f.view.zoom(), kZoomTable[static_cast<std::size_t>(i)]) << i;
        EXPECT_EQ(f.view.zoomIndex(), i);
        EXPECT_EQ(f.view.zoomSteps(), std::abs(3 - i));
        EXPECT_EQ(f.view.previousZoom(), 1.0);
    }
    // The ids run in table order but are not consecutive, so a command's index has to be looked up
    // and cannot be had by subtracting a first id.
    EXPECT_EQ(kZoomCommands, (std::array<int, 7>{41113, 41040, 41027, 41028, 41029, 41108, 41109}));
}

TEST(CamWinZoom, TheAnchorPixelStaysUnderTheAnchor) {
    Fixture f(2048, 2048);
    f.view.SetAnchor(96, 64);
    f.view.ZoomTo(6);  // 1 -> 8: three steps, k = 7
    // Picture column 96 starts at 96 * 8 = 768 when enlarged; to keep it 96 pixels from the left
    // the offset must be 768 - 96 = 672. Vertically it is 512 - 64 = 448.
    EXPECT_EQ(f.view.scrollX(), 672);
    EXPECT_EQ(f.view.scrollY(), 448);
    f.view.ZoomTo(3);
    EXPECT_EQ(f.view.scrollX(), 0);
    EXPECT_EQ(f.view.scrollY(), 0);

    // from a scrolled position the same picture point stays under the anchor
    f.view.SetScroll(80, 40);
    f.view.ZoomTo(6);
    // Picture column 80 + 96 = 176 lies under the anchor, which asks for an offset of 176 * 8 - 96
    // = 1312. The division would also accept up to 7 pixels more, since those still show the same
    // picture column.
    EXPECT_EQ((f.view.scrollX() + 96) / 8, 80 + 96);
    EXPECT_EQ((f.view.scrollY() + 64) / 8, 40 + 64);
    f.view.ZoomTo(3);
    EXPECT_EQ(f.view.scrollX(), 80);
    EXPECT_EQ(f.view.scrollY(), 40);

    // anchor at the corner: the top-left picture pixel stays where it is
    f.view.SetAnchor(0, 0);
    f.view.ZoomTo(5);
    EXPECT_EQ(f.view.scrollX(), 80 * 4);
    EXPECT_EQ(f.view.scrollY(), 40 * 4);
    f.view.ZoomOut();
    EXPECT_EQ(f.view.scrollX(), 80 * 2);
    EXPECT_EQ(f.view.scrollY(), 40 * 2);
}

TEST(CamWinZoom, ZoomOutsideTheRangeBecomesOne) {
    // NaN fails every comparison, so a check that only looks for values below or above the limits
    // would let it through; it has to be caught by asking whether the value is inside.
    for (double z : {0.1, 8.5, 100.0, -1.0, 0.0, std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_EQ(CheckedZoom(z), 1.0) << z;
        Fixture f(400, 300);
        EXPECT_EQ(f.view.SetZoom(z), 3);  // not an entry: the index stays
        f.view.UpdateImageSize();
        EXPECT_EQ(f.view.zoom(), 1.0);
        EXPECT_EQ(f.view.imageWidth(), 400);
    }
    // Both limits belong to the range.
    EXPECT_EQ(CheckedZoom(0.125), 0.125);
    EXPECT_EQ(CheckedZoom(8.0), 8.0);
}

TEST(CamWinZoom, RestoredZoomOutsideTheTableKeepsTheIndex) {
    Fixture f(400, 300);
    EXPECT_EQ(f.view.SetZoom(3.0), 3);
    EXPECT_EQ(f.view.zoom(), 3.0);
    // The step starts from the kept index 3, not from the factor 3.0, so zooming in goes to entry
    // 4 and the picture gets smaller, from 3.0 to 2.0.
    f.view.ZoomIn();
    EXPECT_EQ(f.view.zoom(), 2.0);
    EXPECT_EQ(f.view.zoomIndex(), 4);
    EXPECT_EQ(f.view.SetZoom(0.25), 1);
}

TEST(CamWinZoom, ZoomStepsStopAtTheEndsButStillRepaint) {
    Fixture f(400, 300);
    f.view.ZoomTo(6);
    // Counted after ZoomTo, so that only a repaint caused by the step at the end of the table can
    // raise it.
    int before = f.host.invalidates;
    f.view.ZoomIn();
    EXPECT_EQ(f.view.zoom(), 8.0);
    EXPECT_EQ(f.view.zoomSteps(), 0);
    EXPECT_GT(f.host.invalidates, before);

    f.view.ZoomTo(0);
    before = f.host.invalidates;
    f.view.ZoomOut();
    EXPECT_EQ(f.view.zoom(), 0.125);
    EXPECT_EQ(f.view.zoomIndex(), 0);
    EXPECT_GT(f.host.invalidates, before);
}

TEST(CamWinZoom, CheckMarkFollowsTheExactFactor) {
    Fixture f(400, 300);
    f.view.SetZoom(4.0);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(f.view.UpdateZoomCheck(i), i == 5) << i;
    // The index is still 5 from the factor 4.0, yet no entry may be checked: the mark compares
    // factors, not indices.
    f.view.SetZoom(3.0);
    for (int i = 0; i < 7; ++i) EXPECT_FALSE(f.view.UpdateZoomCheck(i)) << i;
}

TEST(CamWinScroll, SetScrollPositionSnapsToTheZoom) {
    Fixture f(1024, 1024);
    f.view.ZoomTo(6);  // 8192 x 8192
    ASSERT_EQ(f.view.imageHeight(), 8192);
    f.view.SetScrollPosition(1234, false);
    // Bar positions run to 10000 for the whole image: 1234 * 8192 / 10000 gives 1010. The bar
    // itself keeps the 1234 it was given.
    EXPECT_EQ(f.view.scrollY(), 1008);  // 1010 snapped down to a multiple of 8
    EXPECT_EQ(f.host.vPos, 1234);
    f.view.SetScrollPosition(10000, true);  // limited to the image
    // The offset ends where the last visible part begins: 8192 - 792 = 7400, which is already a
    // multiple of 8.
    EXPECT_EQ(f.view.scrollX(), 8192 - f.view.visibleWidth() - (8192 - f.view.visibleWidth()) % 8);
}

TEST(CamWinScroll, ScrollCodes) {
    struct Row {
        const char* name;
        int code;
        int thumb;
        int start;
        int expected;  // -1: the end (extent - visible)
    };
    // Expected -2 means one page back, held at 0, and -3 one page forward. Thumb tracking moves
    // the picture, 2500 of 10000 over 4000 pixels being 1000, while thumb position and end scroll
    // leave the offset alone.
    const Row rows[] = {
        {"line left", SB_LINELEFT, 0, 100, 90},   {"line right", SB_LINERIGHT, 0, 100, 110},
        {"page left", SB_PAGELEFT, 0, 1000, -2},  {"page right", SB_PAGERIGHT, 0, 100, -3},
        {"thumb track", SB_THUMBTRACK, 2500, 0, 1000},  {"left", SB_LEFT, 0, 500, 0},
        {"right", SB_RIGHT, 0, 0, -1},            {"thumb position", SB_THUMBPOSITION, 2500, 123, 123},
        {"end scroll", SB_ENDSCROLL, 0, 123, 123}, {"below zero", SB_LINELEFT, 0, 5, 0},
    };
    for (const Row& r : rows) {
        for (bool horizontal : {true, false}) {
            Fixture f(4000, 4000);
            const int visible = horizontal ? f.view.visibleWidth() : f.view.visibleHeight();
            const int end = 4000 - visible;
            f.view.SetScroll(horizontal ? r.start : 0, horizontal ? 0 : r.start);
            f.view.OnScroll(horizontal, r.code, r.thumb);
            int want = r.expected;
            if (want == -1) want = end;
            if (want == -2) want = std::max(0, r.start - visible);
            if (want == -3) want = r.start + visible;
            const int got = horizontal ? f.view.scrollX() : f.view.scrollY();
            EXPECT_EQ(got, want) << r.name << (horizontal ? " horizontal" : " vertical");
            // Computed in float and truncated, because another precision could truncate to a
            // neighbouring number. An offset of 1000 gives 2500.
            const int bar = static_cast<int>(static_cast<float>(got) / 4000.0f * 10000);
            EXPECT_EQ(f.view.lastScrollPosition(), bar) << r.name;
            EXPECT_EQ(horizontal ? f.host.hPos : f.host.vPos, bar) << r.name;
        }
    }
}

TEST(CamWinScroll, OnlyVerticalOffsetsSnapToTheZoom) {
    Fixture f(1024, 1024);
    f.view.ZoomTo(6);
    // One line is 10 pixels. Horizontally the 10 stays, and painting shifts the partly visible
    // column; vertically it drops to 8, a whole picture row at zoom 8.
    f.view.OnScroll(true, SB_LINERIGHT, 0);
    EXPECT_EQ(f.view.scrollX(), 10);
    f.view.OnScroll(false, SB_LINEDOWN, 0);
    EXPECT_EQ(f.view.scrollY(), 8);
}

TEST(CamWinScroll, WheelScrollsAndCtrlWheelZooms) {
    Fixture f(1000, 4000);
    f.view.SetScrollPosition(5000, false);
    f.view.OnWheel(-120, false);  // one notch towards the user
    // The wheel delta is subtracted from the bar position as it is: 5000 + 120 = 5120, and two
    // notches the other way give 5120 - 240 = 4880.
    EXPECT_EQ(f.view.barPosition(false), 5120);
    EXPECT_EQ(f.view.scrollY(), static_cast<int>(5120.0f * 4000 / 10000));
    EXPECT_EQ(f.view.lastScrollPosition(), 5120);
    f.view.OnWheel(240, false);
    EXPECT_EQ(f.view.barPosition(false), 4880);

    f.view.OnWheel(-120, true);
    EXPECT_EQ(f.view.zoom(), 0.5);
    f.view.OnWheel(120, true);
    f.view.OnWheel(120, true);
    EXPECT_EQ(f.view.zoom(), 2.0);
}

TEST(CamWinImage, SetBitmapReportsSizeChanges) {
    SimWindow host;
    CamWinView view(&host);
    nyx::Bitmap a(320, 240, 8), same(320, 240, 24), other(640, 480, 8);
    EXPECT_EQ(view.SetBitmap(nullptr), 0);
    EXPECT_FALSE(view.hasImage());
    EXPECT_EQ(view.SetBitmap(&a), 0);  // the first image
    // Only width and height count as a change; the different pixel depth does not.
    EXPECT_EQ(view.SetBitmap(&same), 0);
    EXPECT_EQ(view.SetBitmap(&other), 1);
    const int repaints = host.invalidates;
    EXPECT_EQ(view.SetBitmap(nullptr), 0);
    EXPECT_EQ(view.bitmap(), &other);  // null keeps the image
    EXPECT_GT(host.invalidates, repaints);
}

TEST(CamWinFrameFit, SmallImageShrinksTheFrameToIt) {
    Fixture f(300, 200);
    EXPECT_FALSE(f.host.hBar);
    EXPECT_FALSE(f.host.vBar);
    // The frame becomes 308 x 228, borders and title added to the picture.
    EXPECT_EQ(f.host.ClientSize(), (Size{300, 200}));
    EXPECT_EQ(f.view.visibleWidth(), 300);

    // a picture lower than the minimum height: the window keeps 100 pixels
    Fixture low(300, 20);
    EXPECT_EQ(low.host.window.height, kMinWindowHeight);

    // maximised windows keep their size
    SimWindow host;
    // Set before the bitmap is given, because that call would already resize the frame.
    host.maximized = true;
    CamWinView view(&host);
    nyx::Bitmap b(300, 200, 8);
    view.SetBitmap(&b);
    EXPECT_EQ(host.resizes, 0);
    EXPECT_EQ(host.window, (Size{800, 600}));
}

TEST(CamWinFrameFit, LargeImageShowsBarsAndGrowsTheFrameOnce) {
    Fixture f(2000, 1500);
    EXPECT_TRUE(f.host.hBar);
    EXPECT_TRUE(f.host.vBar);
    // the frame grew by each bar so that the client keeps its size
    EXPECT_EQ(f.host.window, (Size{800 + SimWindow::kBar, 600 + SimWindow::kBar}));
    EXPECT_EQ(f.view.visibleWidth(), 800 - 2 * SimWindow::kBorder);
    EXPECT_EQ(f.host.hPage, static_cast<int>(double(f.view.visibleWidth()) / 2000 * 10000));
    const int resizes = f.host.resizes;
    // The frame grows only when a bar changes from hidden to shown. Growing on each update would
    // enlarge the window without end.
    f.view.UpdateScrollBars();
    EXPECT_EQ(f.host.resizes, resizes);  // shown bars do not grow it again

    // zoomed out below the client: bars go, the frame shrinks to the picture
    f.view.ZoomTo(0);
    EXPECT_FALSE(f.host.hBar);
    EXPECT_FALSE(f.host.vBar);
    // The picture is an eighth in size, and 1500 / 8 = 187.5 is cut to 187.
    EXPECT_EQ(f.host.ClientSize(), (Size{250, 187}));
}

TEST(CamWinPaint, PlansFollowTheZoom) {
    // zoom 1: two halves of the visible region
    Fixture one(2000, 2000);
    one.view.SetScroll(30, 40);
    PaintPlan p = one.view.PlanPaint();
    const Size c = one.view.client();
    ASSERT_EQ(p.copies.size(), 2u);
    EXPECT_EQ(p.copies[0].target, (Rect{0, 0, c.width, c.height / 2}));
    // The lower half takes the remainder instead of a second half, so an odd height loses no row.
    EXPECT_EQ(p.copies[1].target, (Rect{0, c.height / 2, c.width, c.height - c.height / 2}));
    EXPECT_EQ(p.copies[1].sourceY, 40 + c.height / 2);
    EXPECT_TRUE(p.black.empty());

    // zoom 8 at offset 10: the partly visible column is shifted left by 2
    Fixture eight(1000, 1000);
    eight.view.ZoomTo(6);
    eight.view.OnScroll(true, SB_LINERIGHT, 0);
    p = eight.view.PlanPaint();
    ASSERT_EQ(p.copies.size(), 1u);
    // Offset 10 at zoom 8 is one whole column and 2 pixels of the next, so copying starts at
    // source column 1, drawn 2 pixels outside the left edge.
    EXPECT_EQ(p.copies[0].target.x, -2);
    EXPECT_EQ(p.copies[0].sourceX, 1);
    EXPECT_EQ(p.copies[0].scale, 8.0);

    // no image: all black
    SimWindow host;
    CamWinView empty(&host);
    empty.SetClientSize({50, 40});
    p = empty.PlanPaint();
    EXPECT_TRUE(p.copies.empty());
    ASSERT_EQ(p.black.size(), 1u);
    EXPECT_EQ(p.black[0], (Rect{0, 0, 50, 40}));
}
