// Caption arithmetic without a window: button places, the minimum width, the
// nine-grid, glyph slicing, monochrome glyphs and glyph-colour sampling.
#include "controls/captionlayout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace caption;

namespace {

constexpr DWORD kToolStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU;

// Default metrics: dialog frame 3, caption 19 / small 15, size 18 / small 15, small icon 16.
Layout lay(DWORD style, DWORD ex, std::vector<Slot>& b, int width = 200, int textWidth = 20) {
    LayoutInput in;
    in.style = style;
    in.exStyle = ex;
    in.windowWidth = width;
    in.minTextWidth = textWidth;
    const Layout l = layoutCaption(in, b);
    toWindow(l, b, false);
    return l;
}

std::vector<Slot> withFoldButton() {
    std::vector<Slot> b(kFirstExtra);
    b.push_back({QRect(0, 0, 13, 13), kNormal, true});
    return b;
}

}  // namespace

TEST(CaptionLayout, ToolWindowShowsCloseAndTheFoldButtonToItsLeft) {
    auto b = withFoldButton();
    const Layout l = lay(kToolStyle, WS_EX_TOOLWINDOW, b);
    EXPECT_EQ(l.captionHeight, 15);  // the small caption
    EXPECT_TRUE(l.smallFont);
    EXPECT_EQ(l.area, QRect(3, 3, 194, 14));
    // small classic buttons are 13 x 12; the close button ends 2 pixels inside the frame
    EXPECT_EQ(b[kClose].rect, QRect(182, 5, 13, 12));
    EXPECT_EQ(b[kClose].rect.x() + b[kClose].rect.width(), 200 - 3 - 2);
    EXPECT_EQ(b[kFirstExtra].rect, QRect(167, 5, 13, 12));  // 2 pixels left of close
    for (int i : {kMaximize, kMinimize, kHelp}) EXPECT_TRUE(b[static_cast<std::size_t>(i)].rect.isEmpty()) << i;
    EXPECT_EQ(hitButton(b, QPoint(170, 8)), kFirstExtra);
    EXPECT_EQ(hitButton(b, QPoint(181, 8)), -1);  // the gap
    EXPECT_EQ(hitButton(b, QPoint(190, 8)), kClose);
    // minimum width: small icon + 6, the frame, "W...", the buttons
    EXPECT_EQ(l.minWidth, 16 + 6 + 3 + 20 + 30);
}

TEST(CaptionLayout, BoxesHelpAndNoSystemMenu) {
    // minimise box only: the maximise button shows disabled, minimise touches it
    std::vector<Slot> b(kFirstExtra);
    lay(kToolStyle | WS_MINIMIZEBOX, 0, b);
    const int areaRight = 200 - 3;
    EXPECT_EQ(b[kClose].rect, QRect(areaRight - 18, 5, 16, 14));
    EXPECT_EQ(b[kMaximize].rect, QRect(areaRight - 36, 5, 16, 14));
    EXPECT_EQ(b[kMinimize].rect, QRect(areaRight - 52, 5, 16, 14));  // no gap in the classic style
    EXPECT_EQ(b[kMaximize].state, kDisabled);
    EXPECT_EQ(b[kMinimize].state, kNormal);
    EXPECT_TRUE(b[kHelp].rect.isEmpty());
    // with the maximise box again it is normal at the next layout
    lay(kToolStyle | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, 0, b);
    EXPECT_EQ(b[kMaximize].state, kNormal);

    // context help without boxes: help takes the place next to close
    std::vector<Slot> h(kFirstExtra);
    lay(kToolStyle, WS_EX_CONTEXTHELP, h);
    EXPECT_EQ(h[kHelp].rect, QRect(areaRight - 36, 5, 16, 14));
    EXPECT_TRUE(h[kMaximize].rect.isEmpty());
    EXPECT_TRUE(h[kMinimize].rect.isEmpty());

    // no system menu: no system button, and the minimum width starts at 4
    auto n = withFoldButton();
    const Layout l = lay(WS_POPUP | WS_CAPTION, WS_EX_TOOLWINDOW, n);
    for (int i = kClose; i <= kHelp; ++i) EXPECT_TRUE(n[static_cast<std::size_t>(i)].rect.isEmpty()) << i;
    EXPECT_EQ(n[kFirstExtra].rect, QRect(182, 5, 13, 12));
    EXPECT_EQ(l.minWidth, 4 + 3 + 20 + 15);

    // a resizable frame is wider
    auto t = withFoldButton();
    EXPECT_EQ(lay(kToolStyle | WS_THICKFRAME, WS_EX_TOOLWINDOW, t).area, QRect(4, 4, 192, 14));
}

TEST(CaptionLayout, MinimisedOwnerHidesItsExtraButtons) {
    auto b = withFoldButton();
    lay(kToolStyle, WS_EX_TOOLWINDOW, b);
    const QRect before = b[kFirstExtra].rect;
    lay(kToolStyle | WS_MINIMIZE, WS_EX_TOOLWINDOW, b);
    EXPECT_TRUE(b[kFirstExtra].rect.isEmpty());
    EXPECT_EQ(b[kFirstExtra].rect.x(), before.x());  // keeps its x
    EXPECT_EQ(hitButton(b, before.center()), -1);
    EXPECT_FALSE(b[kClose].rect.isEmpty());
    // own width survives: restored, the button is 13 wide again
    lay(kToolStyle, WS_EX_TOOLWINDOW, b);
    EXPECT_EQ(b[kFirstExtra].rect, before);
}

TEST(CaptionLayout, ThemedButtonsStandInWindowCoordinates) {
    auto b = withFoldButton();
    LayoutInput in;
    in.style = kToolStyle;
    in.exStyle = WS_EX_TOOLWINDOW;
    in.windowWidth = 200;
    in.themed = true;
    const Layout l = layoutCaption(in, b);
    EXPECT_EQ(l.area, QRect(0, 0, 200, 18));
    // bw starts at the frame: close ends 2 pixels inside it; buttons 11 x 11
    EXPECT_EQ(b[kClose].rect, QRect(200 - 3 - 2 - 11, 5, 11, 11));
    in.aero = true;
    layoutCaption(in, b);
    EXPECT_EQ(b[kClose].rect.width(), 12);
}

TEST(NineGrid, MarginsCoverNarrowTargetsAndTooSmallOnesDrawNothing) {
    const Margins m{4, 4, 3, 3};
    const QRect src(10, 0, 20, 20);
    // the full grid: nine pieces, corners unscaled
    auto full = nineGrid(src, QSize(30, 20), m);
    ASSERT_EQ(full.size(), 9u);
    EXPECT_EQ(full[0].source, QRect(10, 0, 4, 3));
    EXPECT_EQ(full[0].target, QRect(0, 0, 4, 3));
    EXPECT_EQ(full[8].source, QRect(26, 17, 4, 3));
    EXPECT_EQ(full[8].target, QRect(26, 17, 4, 3));
    EXPECT_EQ(full[4].target, QRect(4, 3, 22, 14));  // the stretched centre

    // 12 wide: two 6-pixel columns and no centre
    auto narrow = nineGrid(src, QSize(12, 20), m);
    ASSERT_FALSE(narrow.empty());
    for (const GridPiece& p : narrow) {
        EXPECT_TRUE(p.target.x() == 0 || p.target.x() == 6) << p.target.x();
        EXPECT_EQ(p.target.width(), 6);
    }
    EXPECT_EQ(narrow.size(), 6u);
    // narrower than both margins: nothing
    EXPECT_TRUE(nineGrid(src, QSize(7, 20), m).empty());
    EXPECT_TRUE(nineGrid(src, QSize(30, 5), m).empty());
}

TEST(Glyphs, StripAndGlyphSlicing) {
    EXPECT_EQ(stripImage(QSize(100, 21), 8, 7, true), QRect(87, 0, 13, 21));
    EXPECT_EQ(stripImage(QSize(13, 84), 4, 1, false), QRect(0, 21, 13, 21));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(glyphSource(QSize(11, 100), i), QRect(0, 13 * i, 11, 9)) << i;
    EXPECT_EQ(glyphOrigin(QRect(167, 5, 13, 12), QSize(13, 10)), QPoint(167, 6));
}

TEST(Glyphs, MonochromeGlyphsInkExactlyTheirRows) {
    const std::uint16_t fixed[10] = {0xFFFC, 0xFFFC, 0xC01C, 0xD05C, 0xD8DC, 0xDDDC, 0xD8DC, 0xD05C, 0xC01C, 0xFFFC};
    const std::uint16_t fold[10] = {0xFFFC, 0xC01C, 0xDFDC, 0xDFDC, 0xDFDC, 0xDFDC, 0xDFDC, 0xDFDC, 0xC01C, 0xFFFC};
    const std::vector<std::string> fixedPicture = {
        ".............", ".............", "..XXXXXXXXX..", "..X.XXXXX.X..", "..X..XXX..X..",
        "..X...X...X..", "..X..XXX..X..", "..X.XXXXX.X..", "..XXXXXXXXX..", "............."};
    const std::vector<std::string> foldPicture = {
        ".............", "..XXXXXXXXX..", "..X.......X..", "..X.......X..", "..X.......X..",
        "..X.......X..", "..X.......X..", "..X.......X..", "..XXXXXXXXX..", "............."};
    struct Case {
        const std::uint16_t* rows;
        const std::vector<std::string>* picture;
    };
    for (const Case& c : {Case{fixed, &fixedPicture}, Case{fold, &foldPicture}}) {
        const QImage mono = monoGlyph(c.rows, 10, 13);
        ASSERT_EQ(mono.format(), QImage::Format_Mono);
        ASSERT_EQ(mono.size(), QSize(13, 10));
        // drawn onto a red target: ink black, everything else untouched
        QImage target(15, 12, QImage::Format_RGB32);
        target.fill(qRgb(255, 0, 0));
        inkGlyph(target, mono, QPoint(1, 1), qRgb(0, 0, 0));
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 15; ++x) {
                const bool inside = x >= 1 && x < 14 && y >= 1 && y < 11;
                const bool ink = inside && (*c.picture)[static_cast<std::size_t>(y - 1)][static_cast<std::size_t>(x - 1)] == 'X';
                EXPECT_EQ(target.pixel(x, y), ink ? qRgb(0, 0, 0) : qRgb(255, 0, 0)) << x << "," << y;
            }
    }
}

TEST(Glyphs, SamplingGlyphColours) {
    const QRgb t = qRgb(255, 0, 255), a = qRgb(10, 20, 30), b = qRgb(200, 0, 0), c = qRgb(0, 200, 0),
               d = qRgb(0, 0, 200), e = qRgb(90, 90, 90);
    auto rowImage = [&](const std::vector<std::vector<QRgb>>& rows) {
        QImage img(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), QImage::Format_RGB32);
        for (std::size_t y = 0; y < rows.size(); ++y)
            for (std::size_t x = 0; x < rows[y].size(); ++x) img.setPixel(static_cast<int>(x), static_cast<int>(y), rows[y][x]);
        return img;
    };
    struct Case {
        std::vector<QRgb> row;
        std::optional<QRgb> expect;
    } cases[] = {
        {{t, t, t, t, t, t, t}, std::nullopt},  // only the transparent colour
        {{a, b, b, t, t, t, t}, b},             // the most frequent
        {{a, b, b, a, t, t, t}, a},             // a tie: the earliest
        {{a, b, c, d, e, e, e}, a},             // a fifth colour is dropped
    };
    for (const Case& k : cases) {
        const auto got = sampleGlyphColors(rowImage({k.row}), 0, 1, false, t);
        ASSERT_EQ(got.has_value(), k.expect.has_value());
        if (got) {
            EXPECT_EQ(*got & 0xFFFFFF, *k.expect & 0xFFFFFF);
        }
    }
    // columns for a horizontal layout
    EXPECT_EQ(*sampleGlyphColors(rowImage({{t, c}, {t, c}}), 1, 2, true, t) & 0xFFFFFF, c & 0xFFFFFF);

    // a caption look samples eight ranges; one holding only the transparent colour fails the load
    std::vector<std::vector<QRgb>> strip(16, std::vector<QRgb>(3, a));
    auto colours = loadGlyphColors(rowImage(strip), 0, 8, 0, false, t);
    ASSERT_TRUE(colours.has_value());
    strip[10] = strip[11] = {t, t, t};
    EXPECT_FALSE(loadGlyphColors(rowImage(strip), 0, 8, 0, false, t).has_value());
    // other looks: four ranges from the state offset; lines outside them do not matter
    std::vector<std::vector<QRgb>> spin(16, std::vector<QRgb>(3, t));
    for (int y = 8; y < 16; ++y) spin[static_cast<std::size_t>(y)] = {d, d, d};
    auto s = loadGlyphColors(rowImage(spin), 9, 8, 4, false, t);  // 8 images of 2 lines, offset 4
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ((*s)[0] & 0xFFFFFF, d & 0xFFFFFF);
    EXPECT_EQ((*s)[4], t);  // colours 4..7 stay the transparent colour
    EXPECT_FALSE(loadGlyphColors(rowImage(spin), 9, 8, 0, false, t).has_value());
}
