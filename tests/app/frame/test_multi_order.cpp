// The multi window's refusals and replay order, and the rows of the automatic
// arrangement, as tables.
#include "frame/multiorder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using multiwin::BuildOrder;
using multiwin::Camera;

namespace {

// A camera whose recorder entries carry the given image numbers.
Camera cam(int slot, std::vector<int> numbers, int first = 0, int last = -1, bool vq4 = false, int width = 64) {
    Camera c;
    c.slot = slot;
    c.width = width;
    c.height = 48;
    c.first = first;
    c.last = last < 0 ? static_cast<int>(numbers.size()) - 1 : last;
    c.vq4 = vq4;
    c.imageNumber = [numbers](int entry) {
        return entry >= 0 && entry < static_cast<int>(numbers.size()) ? numbers[static_cast<std::size_t>(entry)] : 1 << 20;
    };
    return c;
}

std::string text(const std::vector<std::uint8_t>& order) {
    std::string s;
    for (std::uint8_t v : order) s += static_cast<char>('0' + v);
    return s;
}

}  // namespace

TEST(MultiOrder, RefusalsComeInTheirOrder) {
    struct Case {
        const char* what;
        std::vector<Camera> cameras;
        int result;
    } const cases[] = {
        {"sizes differ", {cam(0, {1, 2, 3}), cam(1, {1, 2, 3}, 0, -1, false, 32)}, -1},
        {"start and end differ", {cam(0, {1, 2, 3}), cam(1, {1, 2, 3, 4})}, -2},
        {"same sum, reversed range", {cam(0, {1, 2, 3}, 2, 0), cam(1, {1, 2, 3}, 2, 0)}, -3},
        {"oldest image not first (wrap mode)", {cam(0, {5, 6, 1, 2}), cam(1, {1, 2, 3, 4})}, -4},
    };
    for (const Case& c : cases) {
        const multiwin::Order o = BuildOrder(c.cameras);
        EXPECT_EQ(o.result, c.result) << c.what;
        EXPECT_TRUE(o.order.empty()) << c.what;
        EXPECT_NE(multiwin::RefusalText(c.result), nullptr);
    }
    EXPECT_STREQ(multiwin::RefusalText(-1), "Different image resolutions!\r\nCan't show multiwindow.");
    EXPECT_STREQ(multiwin::RefusalText(-3), "Can't reverse play!\r\nSet start image lower than stop image.");
    EXPECT_EQ(multiwin::RefusalText(0), nullptr);
}

TEST(MultiOrder, SmallestImageNumberFirstTiesToTheLowerSlotWrappingPastTheRange) {
    struct Case {
        const char* what;
        std::vector<Camera> cameras;
        const char* order;
    } const cases[] = {
        // n = 3 images per camera (last - first), interleaved by number
        {"interleaved", {cam(0, {1, 3, 5, 7}), cam(2, {2, 4, 6, 8})}, "020202"},
        {"ties go to the lower slot", {cam(1, {1, 2, 3, 4}), cam(3, {1, 2, 3, 4})}, "131313"},
        {"one camera ahead", {cam(0, {1, 2, 3, 9}), cam(1, {10, 11, 12, 13})}, "000111"},
        // a range starting at entry 2 with n = 2: after entry 2 comes entry 0, not entry 3
        {"wrap past n", {cam(0, {7, 0, 3, 100}, 2, 4), cam(1, {9, 0, 5, 6}, 2, 4)}, "0101"},
        {"VQ4 cameras count every entry as 0", {cam(0, {5, 6, 7}, 0, -1, true), cam(1, {0, 1, 2}, 0, -1, true)}, "0011"},
    };
    for (const Case& c : cases) {
        const multiwin::Order o = BuildOrder(c.cameras);
        EXPECT_EQ(o.result, 0) << c.what;
        EXPECT_EQ(text(o.order), c.order) << c.what;
    }
}

TEST(MultiOrder, RowsShareTheClientHeightLessTheBand) {
    struct Case {
        int width, height, band, cameras;
        bool split;
        int cellWidth, cellHeight;
    } const cases[] = {
        {804, 602, 0, 2, false, 800, 300},   // bars floating: only the status bar's band (here 0)
        {804, 602, 100, 2, false, 800, 250},
        {804, 602, 100, 1, true, 400, 500},  // a double-image camera: two windows in a row
        {804, 602, 100, 0, false, 800, 600}, // no camera: nothing divided
    };
    for (const Case& c : cases) {
        const multiwin::Cell cell = multiwin::ArrangeCell(c.width, c.height, c.band, c.cameras, c.split);
        EXPECT_EQ(cell.width, c.cellWidth);
        EXPECT_EQ(cell.height, c.cellHeight);
    }
}
