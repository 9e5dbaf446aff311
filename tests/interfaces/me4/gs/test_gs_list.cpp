// Defect list sorting for the region and defect replacement.
#include "gs_data.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace nyx::me4;

namespace {

const GsRoi kRoi{10, 29, 20, 39};  // columns 10 .. 29, rows 20 .. 39

GsCorrection sorted(const std::vector<std::pair<uint32_t, uint32_t>>& px, const GsRoi& roi, DWORD& action)
{
    GsCorrection c;
    c.raw_list.assign(kGsListMax, 0);
    c.calc_list.assign(kGsListMax, 0);
    for (const auto& [x, y] : px)
        c.raw_list[c.calc_list_read++] = gsEntry(x, y);
    evaluate_calc_list(c, action, roi, 1);
    return c;
}

// The list ("interior" or a border name) each pixel went to.
std::vector<std::string> classes(const std::vector<std::pair<uint32_t, uint32_t>>& px, const GsRoi& roi = kRoi)
{
    DWORD action = 0;
    const GsCorrection c = sorted(px, roi, action);
    std::vector<std::string> out;
    for (const auto& [x, y] : px) {
        const uint32_t e = gsEntry(x, y);
        std::string where = "-";
        for (uint32_t i = 0; i < c.calc_list_count; ++i)
            if (c.calc_list[i] == e) {
                where = "interior";
            }
        for (int l = 0; l < GS_BORDER_LISTS; ++l)
            for (uint32_t i = 0; i < c.border[size_t(l)].count; ++i)
                if (c.border[size_t(l)].entries[i] == e) {
                    where = gsBorderName(l);
                }
        out.push_back(where);
    }
    return out;
}

using V = std::vector<std::string>;

}  // namespace

TEST(GsList, ClassificationCases)
{
    EXPECT_EQ(classes({{15, 25}, {15, 26}}), (V{"bottom", "top"}));
    EXPECT_EQ(classes({{15, 25}, {16, 25}}), (V{"right", "left"}));
    EXPECT_EQ(classes({{14, 25}, {15, 25}, {16, 25}}), (V{"right", "row_only", "left"}));
    EXPECT_EQ(classes({{10, 20}, {29, 20}, {10, 39}, {29, 39}}), (V{"topright", "topleft", "bottomright", "bottomleft"}));
    EXPECT_EQ(classes({{15, 20}, {15, 21}}), (V{"line_only", "top"}));
    // only the columns of consecutive entries count: a diagonal pair is
    // taken as horizontal neighbours
    EXPECT_EQ(classes({{15, 25}, {16, 26}}), (V{"right", "left"}));
    EXPECT_EQ(classes({{15, 25}}), (V{"interior"}));
    // region edges without neighbouring defects
    EXPECT_EQ(classes({{15, 20}, {10, 25}, {29, 30}, {15, 39}}), (V{"top", "left", "right", "bottom"}));
    // pixels outside the region are not sorted into any list
    EXPECT_EQ(classes({{9, 25}, {15, 19}, {30, 25}, {15, 40}, {15, 25}}), (V{"-", "-", "-", "-", "interior"}));
}

TEST(GsList, DefectWalksStopTwoRowsAway)
{
    std::vector<uint32_t> l = {gsEntry(5, 8), gsEntry(5, 9), gsEntry(7, 10), gsEntry(5, 10), gsEntry(5, 12)};
    EXPECT_EQ(has_defect_above(l, 3), 1);  // (5, 9), passing over (7, 10)
    EXPECT_EQ(has_defect_above(l, 1), 1);
    EXPECT_EQ(has_defect_above(l, 0), 0);
    EXPECT_EQ(has_defect_below(l, 1, 5), 1);  // (5, 10) after (7, 10)
    EXPECT_EQ(has_defect_below(l, 3, 5), 0);  // (5, 12) is two rows away
    EXPECT_EQ(has_defect_below(l, 1, 3), 0);  // the count ends the walk
    // The walk ends at the first entry two rows away, even with a match behind it.
    std::vector<uint32_t> back = {gsEntry(5, 9), gsEntry(3, 8), gsEntry(5, 10)};
    EXPECT_EQ(has_defect_above(back, 2), 0);
    std::vector<uint32_t> fwd = {gsEntry(5, 10), gsEntry(3, 12), gsEntry(5, 11)};
    EXPECT_EQ(has_defect_below(fwd, 0, 3), 0);
    EXPECT_EQ(has_defect_above(back, 9), 0);  // out of the list
    EXPECT_EQ(has_defect_below(back, 9, 3), 0);
}

TEST(GsList, FullBorderListDropsPixelsAndValidityFollowsTheList)
{
    // 1001 pixels on the top row, each two columns apart: all go to "top".
    std::vector<std::pair<uint32_t, uint32_t>> px;
    for (uint32_t i = 0; i < 1001; ++i)
        px.push_back({1 + 2 * i, 0});
    DWORD action = GS_LIST_VALID;
    const GsCorrection c = sorted(px, GsRoi{0, 2100, 0, 10}, action);
    EXPECT_EQ(c.border[GS_TOP].count, kGsBorderMax);
    EXPECT_EQ(c.calc_list_count, 0u);
    EXPECT_EQ(action, DWORD(GS_LIST_VALID));  // sorting alone leaves the bit

    GsCorrection empty;
    empty.calc_list.assign(kGsListMax, 0);
    empty.raw_list.assign(kGsListMax, 0);
    evaluate_calc_list(empty, action, kRoi, 1);
    EXPECT_EQ(action, 0u);  // nothing read: not valid
}

// Replacement values by the rules of each list, in order, in place.
TEST(GsList, ReplacementByList)
{
    const uint32_t w = 20, h = 20;
    std::vector<WORD> img(w * h);
    for (uint32_t i = 0; i < img.size(); ++i)
        img[i] = WORD(1000 + 7 * i);
    auto at = [&](uint32_t x, uint32_t y) -> WORD& { return img[(y - 20) * w + (x - 10)]; };
    at(11, 20) = 100;  // right of the top-left corner
    at(10, 21) = 200;  // below it
    std::vector<WORD> before = img;
    auto bat = [&](uint32_t x, uint32_t y) { return before[(y - 20) * w + (x - 10)]; };

    DWORD action = 0;
    const GsCorrection c = sorted({{10, 20}, {15, 25}, {18, 27}, {19, 27}, {29, 30}, {15, 39}}, kRoi, action);
    apply_calc_list(c, img, w, h, 1);

    EXPECT_EQ(at(10, 20), 150);  // topright: (right + down) >> 1
    EXPECT_EQ(at(15, 25), (bat(15, 24) + bat(15, 26) + bat(14, 25) + bat(16, 25)) >> 2);
    EXPECT_EQ(at(18, 27), (bat(18, 26) + bat(18, 28) + bat(17, 27)) / 3);  // right
    EXPECT_EQ(at(19, 27), (bat(19, 26) + bat(19, 28) + bat(20, 27)) / 3);  // left
    EXPECT_EQ(at(29, 30), (bat(29, 29) + bat(29, 31) + bat(28, 30)) / 3);  // right edge
    EXPECT_EQ(at(15, 39), (bat(14, 39) + bat(16, 39) + bat(15, 38)) / 3);  // bottom edge
    for (uint32_t y = 20; y < 40; ++y)
        for (uint32_t x = 10; x < 30; ++x) {
            const bool defect = (x == 10 && y == 20) || (x == 15 && y == 25) || (y == 27 && (x == 18 || x == 19)) ||
                                (x == 29 && y == 30) || (x == 15 && y == 39);
            if (!defect) {
                ASSERT_EQ(at(x, y), bat(x, y)) << x << "," << y;
            }
        }

    // Later replacements see earlier ones: a vertical pair inside.
    std::vector<WORD> img2(w * h, 400);
    DWORD a2 = 0;
    const GsCorrection pair = sorted({{15, 25}, {15, 26}}, kRoi, a2);
    img2[(25 - 20) * w + 5] = 0;
    img2[(26 - 20) * w + 5] = 0;
    apply_calc_list(pair, img2, w, h, 1);
    EXPECT_EQ(img2[(25 - 20) * w + 5], 400);  // bottom list: left, right, up
    EXPECT_EQ(img2[(26 - 20) * w + 5], 400);
}

// Nothing outside the image is read or written: a region of one line (whose
// top pixels would use the line below), a list sorted for another region, an
// image smaller than the region.
TEST(GsList, ReplacementStaysInsideTheImage)
{
    DWORD action = 0;
    const GsCorrection oneLine = sorted({{12, 5}, {0, 5}, {20, 5}}, GsRoi{0, 20, 5, 5}, action);
    std::vector<WORD> line(21, 50);
    line[12] = line[0] = line[20] = 0;
    apply_calc_list(oneLine, line, 21, 1, 1);
    std::vector<WORD> expect(21, 50);
    expect[12] = expect[0] = expect[20] = 0;  // each list needs the line below
    EXPECT_EQ(line, expect);

    const GsCorrection c = sorted({{28, 38}, {15, 25}}, kRoi, action);
    std::vector<WORD> small(10 * 10, 9);
    apply_calc_list(c, small, 10, 10, 1);  // (28, 38) lies beyond a 10 x 10 image
    EXPECT_EQ(small[5 * 10 + 5], 9);
    std::vector<WORD> tiny(4);
    apply_calc_list(c, tiny, 10, 10, 1);  // a buffer shorter than the image: nothing
    EXPECT_EQ(tiny, std::vector<WORD>(4, 0));
}
