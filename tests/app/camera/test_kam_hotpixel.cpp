// Hot-pixel list and correction: the inside, side and corner rules, the ROI
// window, binning and the list's states.
#include "kamtoolscam.h"

#include "os/prompt.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using nyx::test::ToolsCam;

namespace {

HotPixel hot(int x, int y, std::uint8_t flags = 0) {
    HotPixel h{};
    h.x = static_cast<std::uint16_t>(x);
    h.y = static_cast<std::uint16_t>(y);
    h.neighbours = flags;
    return h;
}

class KamHotPixel : public ::testing::Test {
protected:
    void SetUp() override {
        cam = std::make_unique<ToolsCam>();
        nyx::os::clearHeadlessHistory();
    }
    // A 64 x 64 image (each pixel 7 * (x + 3 * y) % 1000) with the ROI in
    // 32-pixel units and the binning given.
    void setImage(int x0 = 1, int x1 = 2, int y0 = 1, int y1 = 2, int bin = 1, int width = 64, int height = 64) {
        cam->SetImage(width, height, 0);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) cam->At(x, y) = std::uint16_t(7 * (x + 3 * y) % 1000);
        int roi[10] = {0, x0, 0, x1, 0, y0, 0, y1, bin, bin};
        std::copy(roi, roi + 10, cam->stActRoi);
    }
    int correct(const HotPixel& h) {
        EXPECT_EQ(cam->SetHotPixelList(&h, 1, 1), 0);
        cam->CorrectHotPixels(0);
        return cam->At(h.x, h.y);
    }
    std::unique_ptr<ToolsCam> cam;
};

TEST_F(KamHotPixel, InsidePixelTakesTheMeanOfItsNeighbours) {
    struct Case {
        std::uint8_t flags;
        int want;  // with U 100, Rt 200, D 300, Lf 400
    } cases[] = {
        {0, (100 + 200 + 300 + 400) / 4},
        {HOTPIX_UP, ((200 + 300) / 2 + 200 + 300 + 400) / 4},  // U = (Rt + D) / 2
        {HOTPIX_RIGHT, (100 + (100 + 300) / 2 + 300 + 400) / 4},
        {HOTPIX_UP | HOTPIX_RIGHT, ((300 + 400) / 2 + (300 + 400) / 2 + 300 + 400) / 4},
        {HOTPIX_UP | HOTPIX_RIGHT | HOTPIX_DOWN, (400 + 400 + 400 + 400) / 4},  // single others
        {HOTPIX_UP | HOTPIX_RIGHT | HOTPIX_DOWN | HOTPIX_LEFT, 0},
    };
    for (const auto& c : cases) {
        setImage();
        cam->At(10, 9) = 100, cam->At(11, 10) = 200, cam->At(10, 11) = 300, cam->At(9, 10) = 400;
        cam->At(10, 10) = 65000;
        EXPECT_EQ(correct(hot(10, 10, c.flags)), c.want) << int(c.flags);
        EXPECT_EQ(cam->At(10, 9), 100);  // only the listed pixel is written
    }
}

TEST_F(KamHotPixel, SidesAndCornersOfTheWindow) {
    setImage();
    auto v = [&](int x, int y) { return int(cam->At(x, y)); };
    // Top-left corner: (Rt + D + diagonal) / 3.
    EXPECT_EQ(correct(hot(0, 0)), (v(1, 0) + v(0, 1) + v(1, 1)) / 3);
    setImage();
    // Top-left corner, right flagged: it takes the value below.
    EXPECT_EQ(correct(hot(0, 0, HOTPIX_RIGHT)), (v(0, 1) + v(0, 1) + v(1, 1)) / 3);
    setImage();
    EXPECT_EQ(correct(hot(63, 63)), (v(63, 62) + v(62, 63) + v(62, 62)) / 3);
    setImage();
    // Top row: Rt, D, Lf; the flag of the pixel above (outside) is ignored.
    EXPECT_EQ(correct(hot(5, 0, HOTPIX_UP)), (v(6, 0) + v(5, 1) + v(4, 0)) / 3);
    setImage();
    EXPECT_EQ(correct(hot(5, 0, HOTPIX_DOWN)), (v(6, 0) + (v(6, 0) + v(4, 0)) / 2 + v(4, 0)) / 3);
    setImage();
    // Right column: U, D, Lf.
    EXPECT_EQ(correct(hot(63, 7, HOTPIX_UP | HOTPIX_DOWN)), (v(62, 7) + v(62, 7) + v(62, 7)) / 3);
}

TEST_F(KamHotPixel, RoiWindowAndBinning) {
    // ROI from column block 2 (L = 32): the image's column 0 is sensor column 32.
    setImage(2, 3, 1, 2, 1, 32, 64);
    const std::vector<std::uint16_t> before = cam->image;
    EXPECT_EQ(cam->SetHotPixelList(std::vector<HotPixel>{hot(31, 10)}.data(), 1, 1), 0);
    cam->CorrectHotPixels(0);
    EXPECT_EQ(cam->image, before);  // column 31 lies left of the window
    const int want = (cam->At(0, 9) + cam->At(1, 10) + cam->At(0, 11)) / 3;  // left column: U, Rt, D
    correct(hot(32, 10));
    EXPECT_EQ(cam->At(0, 10), want);

    setImage(1, 2, 1, 2, 2);
    const std::vector<std::uint16_t> binned = cam->image;
    correct(hot(10, 10));
    EXPECT_EQ(cam->image, binned);
}

TEST_F(KamHotPixel, EarlierCorrectionsAreSeenByLaterRecords) {
    setImage();
    // The second record's left neighbour is the first record, already corrected.
    const std::vector<HotPixel> list{hot(10, 10, HOTPIX_RIGHT), hot(11, 10)};
    auto v = [&](int x, int y) { return int(cam->At(x, y)); };
    const int first = (v(10, 9) + (v(10, 9) + v(10, 11)) / 2 + v(10, 11) + v(9, 10)) / 4;
    const int second = (v(11, 9) + v(12, 10) + v(11, 11) + first) / 4;
    ASSERT_EQ(cam->SetHotPixelList(list.data(), 2, 1), 0);
    cam->CorrectHotPixels(0);
    EXPECT_EQ(v(10, 10), first);
    EXPECT_EQ(v(11, 10), second);
}

TEST_F(KamHotPixel, ListStates) {
    EXPECT_EQ(cam->SetHotPixelList(nullptr, 0, 1), -1);  // nothing installed yet
    EXPECT_EQ(cam->bHotPixelOn, 0);

    setImage();
    cam->CorrectHotPixels(1);
    auto history = nyx::os::headlessHistory();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].text, "Hot pixel correction file not loaded!");
    EXPECT_EQ(history[0].style & nyx::os::MB_ICONMASK, nyx::os::MB_ICONERROR);

    std::vector<HotPixel> list{hot(10, 10), hot(20, 20)};
    ASSERT_EQ(cam->SetHotPixelList(list.data(), 2, 1), 0);
    list[0].x = 99;  // the camera keeps its own copy
    EXPECT_EQ(cam->pHotPixels[0].x, 10);
    EXPECT_EQ(cam->iHotPixelCount, 2);
    EXPECT_EQ(cam->bHotPixelOn, 1);

    EXPECT_EQ(cam->SetHotPixelList(nullptr, 0, 0), 0);  // off, list kept
    EXPECT_EQ(cam->bHotPixelOn, 0);
    const std::vector<std::uint16_t> before = cam->image;
    cam->At(10, 10) = 60000;
    cam->CorrectHotPixels(0);
    EXPECT_EQ(cam->At(10, 10), 60000);  // off and not forced
    cam->CorrectHotPixels(1);
    EXPECT_NE(cam->At(10, 10), 60000);  // forced
    EXPECT_EQ(cam->SetHotPixelList(nullptr, 0, 1), 0);  // on again with the kept list
    EXPECT_EQ(cam->bHotPixelOn, 1);
    EXPECT_EQ(nyx::os::headlessHistory().size(), 1u);
}

}  // namespace

namespace {

// The GUI replaces the list while the acquisition thread corrects (run under
// tsan): every correction sees one whole list.
TEST(KamHotPixelThreads, ListReplacedWhileCorrecting) {
    ToolsCam cam;
    cam.SetImage(64, 64, 500);
    const int roi[10] = {0, 1, 0, 2, 0, 1, 0, 2, 1, 1};
    std::copy(roi, roi + 10, cam.stActRoi);
    std::vector<HotPixel> a{hot(10, 10), hot(20, 20)}, b{hot(30, 30), hot(40, 40), hot(50, 50)};
    ASSERT_EQ(cam.SetHotPixelList(a.data(), 2, 1), 0);
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        while (!stop) cam.CorrectHotPixels(0);
    });
    for (int i = 0; i < 200; ++i) {
        const auto& list = i % 2 ? a : b;
        ASSERT_EQ(cam.SetHotPixelList(list.data(), int(list.size()), 1), 0);
    }
    stop = true;
    worker.join();
    EXPECT_EQ(cam.At(30, 30), 500);  // a flat image stays flat
}

}  // namespace
