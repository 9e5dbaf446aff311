// Rules without windows: the service-word recogniser, the browser's page
// arithmetic and its area-averaging shrink, the look-up table kinds.
#include "frame/browsergeometry.h"
#include "commands/lookuptable.h"
#include "frame/servicewords.h"
#include "frame/thumbnail.h"
#include "os/bitmap.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using servicewords::Feed;
using servicewords::State;

// Feeds a key sequence; the entries completed, in order.
std::vector<int> Type(State& s, const std::string& keys) {
    std::vector<int> done;
    for (char k : keys) {
        // '^' stands for Shift, '~' for Caps Lock, '%' for a key without a code
        const int vk = k == ' ' ? servicewords::kVkSpace : k == '^' ? 0x10 : k == '~' ? 0x14 : k == '%' ? 0 : k;
        const auto step = Feed(s, vk);
        if (step.completed) done.push_back(step.completed);
    }
    return done;
}

std::string WordText(int entry) {
    std::string w;
    for (int i = 0; i < servicewords::WordLength(entry); ++i) w += static_cast<char>(servicewords::WordTable()[entry][i]);
    return w;
}

TEST(ServiceWords, TableKeepsItsRules) {
    std::set<int> first;
    for (int e = 1; e <= 5; ++e) {
        const auto& w = servicewords::WordTable()[e];
        EXPECT_EQ(servicewords::WordLength(e), e <= 3 ? 4 : 5);
        EXPECT_EQ(w[0] >= '0' && w[0] <= '9', e >= 4) << e;
        for (int k : {'I', 'O', 'F', ' '}) EXPECT_NE(w[0], k) << e;
        first.insert(w[0]);
    }
    EXPECT_EQ(first.size(), 5u);
}

TEST(ServiceWords, Recognition) {
    struct Case {
        const char* name;
        std::string keys;
        std::vector<int> completed;
    };
    const std::string w1 = WordText(1), w4 = WordText(4);
    const std::vector<Case> cases = {
        {"each word", WordText(1) + WordText(2) + WordText(3) + WordText(4) + WordText(5), {1, 2, 3, 4, 5}},
        {"space inside a word leaves it where it was", w1.substr(0, 2) + "  " + w1.substr(2), {1}},
        // a wrong key ends the word and does not start one, even as a first key
        {"mismatch is no new start", w1.substr(0, 2) + w4 + w1, {1}},
        {"mismatch then the word again", w1.substr(0, 3) + "X" + w1, {1}},
        {"word twice", w1 + w1, {1, 1}},
        {"shift before each capital, caps lock and code-less keys take no part",
         "^" + w1.substr(0, 1) + "^" + w1.substr(1, 1) + "~%" + w1.substr(2, 1) + "^" + w1.substr(3), {1}},
        {"letters outside words", "XYZ", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        State s;
        EXPECT_EQ(Type(s, c.keys), c.completed);
        EXPECT_EQ(s.length, 0);
    }
}

TEST(ServiceWords, RangeKeysOnlyOutsideAWord) {
    State s;
    EXPECT_TRUE(Feed(s, 'I').rangeKeys);
    EXPECT_FALSE(Feed(s, 'I').used);  // I starts no word
    Feed(s, WordText(2)[0]);
    const auto inWord = Feed(s, 'O');
    EXPECT_FALSE(inWord.rangeKeys);  // the O ends the word and does nothing else
    EXPECT_FALSE(inWord.used);
    EXPECT_EQ(s.length, 0);
    EXPECT_TRUE(Feed(s, 'F').rangeKeys);
    const auto space = Feed(s, servicewords::kVkSpace);
    EXPECT_FALSE(space.used || space.rangeKeys);
}

TEST(BrowserGeometry, PagesAndCells) {
    using namespace browser;
    struct Case {
        int count, skip, thumbs, pages, pagesAtStep1;
    };
    for (const Case& c : std::vector<Case>{
             {0, 1, 0, 0, 0}, {41, 1, 41, 2, 2}, {40, 1, 40, 1, 1}, {400, 10, 40, 1, 10}, {401, 10, 40, 1, 11},
             {409, 10, 40, 1, 11}, {410, 10, 41, 2, 11}, {5, 10, 0, 0, 1}}) {
        SCOPED_TRACE(std::to_string(c.count) + "/" + std::to_string(c.skip));
        EXPECT_EQ(ThumbnailCount(c.count, c.skip), c.thumbs);
        EXPECT_EQ(PagesFor(ThumbnailCount(c.count, c.skip)), c.pages);
        EXPECT_EQ(PagesAtStep1(c.count), c.pagesAtStep1);
    }
    EXPECT_EQ(PageOfImage(85, 1), 2);
    EXPECT_EQ(PageOfImage(85, 10), 0);
    EXPECT_EQ(PageOfImage(399, 10), 0);
    EXPECT_EQ(PageOfImage(400, 10), 1);
    EXPECT_EQ(PageOfThumbnail(-1), 0);
    EXPECT_EQ(PageOfThumbnail(39), 0);
    EXPECT_EQ(PageOfThumbnail(40), 1);
    for (int k : {0, 4, 5, 39}) {
        const Point p = CellOrigin(k);
        EXPECT_EQ(p.x, (k % 5) * 126 + 6);
        EXPECT_EQ(p.y, (k / 5) * 96 + 6);
    }
    EXPECT_EQ(CellOrigin(39).y + 94, 772);  // the last row fits the 777-pixel page
    EXPECT_EQ(SeriesFlags(40, 1), 3);
    EXPECT_EQ(SeriesFlags(79, 1), 5);
    EXPECT_EQ(SeriesFlags(41, 1), 1);
}

TEST(BrowserGeometry, ThumbnailSizeAndNumberPlace) {
    using browser::ThumbnailSize;
    struct Case {
        int w, h, tw, th;
    };
    for (const Case& c : std::vector<Case>{{2048, 2048, 94, 94},
                                           {2560, 2160, 111, 94},
                                           {1300, 1000, 122, 94},  // exactly 1.3: the height rule
                                           {1600, 1200, 124, 93},
                                           {4072, 2720, 124, 82},
                                           {1000, 2000, 47, 94}}) {
        const browser::Size s = ThumbnailSize(c.w, c.h);
        EXPECT_EQ(s.width, c.tw) << c.w << "x" << c.h;
        EXPECT_EQ(s.height, c.th) << c.w << "x" << c.h;
    }
    // x of the number at a row's last cell (x = 510): 128 on, +6 below 100, -6 per limit passed
    struct Num {
        int m, x;
    };
    for (const Num& n : std::vector<Num>{{5, 642}, {99, 642}, {100, 636}, {999, 636}, {1000, 630},
                                         {10000, 624}, {100000, 618}, {1000000, 612}, {10000000, 606}})
        EXPECT_EQ(browser::NumberX(n.m, 510), n.x) << n.m;
}

TEST(BrowserGeometry, HalftoneAveragesAndStaysInItsRectangle) {
    // 4 x 4 picture, 8-bit grey: left half 0, right half 200; the bottom
    // row is 100 (rows are stored bottom-up)
    nyx::Bitmap bm(4, 4, 8);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) *bm.pixel(x, y) = y == 3 ? 100 : (x < 2 ? 0 : 200);
    QImage page(6, 6, QImage::Format_RGB32);
    page.fill(qRgb(1, 2, 3));
    browser::StretchHalftone(bm, 0, 4, page, QRect(1, 1, 2, 2));
    EXPECT_EQ(page.pixel(1, 1), qRgb(0, 0, 0));
    EXPECT_EQ(page.pixel(2, 1), qRgb(200, 200, 200));
    EXPECT_EQ(page.pixel(1, 2), qRgb(50, 50, 50));    // rows 2 and 3: (0 + 100) / 2
    EXPECT_EQ(page.pixel(2, 2), qRgb(150, 150, 150));
    EXPECT_EQ(page.pixel(0, 0), qRgb(1, 2, 3));
    EXPECT_EQ(page.pixel(3, 3), qRgb(1, 2, 3));
    // a palette maps the indices; only the lower two picture rows
    std::vector<nyx::RgbQuad> pal(256);
    pal[200] = {10, 20, 30, 0};
    ASSERT_TRUE(bm.setPalette(pal));
    browser::StretchHalftone(bm, 2, 1, page, QRect(4, 4, 2, 1));
    EXPECT_EQ(page.pixel(5, 4), qRgb(30, 20, 10));
    // a picture smaller than its target is repeated; targets off the page are cut
    browser::StretchHalftone(bm, 0, 4, page, QRect(-4, -4, 8, 8));
    EXPECT_EQ(page.pixel(0, 0), qRgb(30, 20, 10));  // picture pixel (2, 2), twice as large
    EXPECT_EQ(page.pixel(3, 3), qRgb(0, 0, 0));     // picture pixel (3, 3): 100, black in the palette
    EXPECT_EQ(page.pixel(4, 5), qRgb(1, 2, 3));
}

TEST(LookupTable, KindFromEntryOrExtension) {
    struct Case {
        int index;
        const char* path;
        int kind;
    };
    for (const Case& c : std::vector<Case>{{2, "/t/x.LT2", 2}, {1, "/t/x.lt1", 3}, {3, "/t/x.Lt3", 1}, {4, "/t/x.lt4", 0},
                                           {5, "/t/x.lt3", 1}, {5, "/t/x.LT1", 3}, {5, "/t/x.lt4", 0},
                                           {2, "/t/x.lt4", 2},  // the entry decides for a table file
                                           {5, "/t/x.txt", -1}, {2, "/t/x.txt", -1}, {1, "/t.lt1/x", -1},
                                           {5, "/t/lt2", -1}})
        EXPECT_EQ(lookuptable::KindFor(c.index, c.path), c.kind) << c.index << " " << c.path;
}

}  // namespace
