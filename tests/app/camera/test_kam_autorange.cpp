// Auto range, display range, the gain step and the white balance.
#include "convfixture.h"

#include <cmath>

namespace {

using convtest::ConvCam;
using convtest::storedByte;

// The tests fill the current image with known pixel values, run one measuring or range call, and
// read the result from stApplied, the settings held for each half. Arrays indexed 0 and 1 hold
// half A, the upper rows, and half B, the lower rows.
class AutoRangeTest : public convtest::ConvFixture {};

TEST_F(AutoRangeTest, HistogramCases) {
    {
        SCOPED_TRACE("uniform 1000 with crop");
        auto cam = Open(12, 0, 0, 20, 20);
        // A flat image has no spread, yet the expected maximum is 1001, one above the minimum, so
        // the range never collapses to zero width.
        std::fill_n(cam->stActImage.pixels, 400, 1000);
        int mn[2], mx[2];
        cam->MinMaxFromHistogram(mn, mx, 1);
        EXPECT_EQ(mn[0], 1000);
        EXPECT_EQ(mx[0], 1001);
        EXPECT_EQ(mn[1], 1000);
        EXPECT_EQ(mx[1], 1001);
    }
    {
        SCOPED_TRACE("12 bits upper aligned, 16000..32000, no crop");
        auto cam = Open(12, 0, 1, 20, 20);
        // Upper-aligned 12-bit data sits four bits higher in the 16-bit word, so 16000 / 16 = 1000
        // and 32000 / 16 = 2000 are the values expected back.
        for (int i = 0; i < 400; ++i) cam->stActImage.pixels[i] = static_cast<std::uint16_t>(16000 + 40 * i);
        cam->stActImage.pixels[0] = 16000;
        cam->stActImage.pixels[399] = 32000;
        // Pixel 200 is the first of half B (20 x 10 pixels per half). The ramp would start that
        // half at 24000; this gives it the low end as well.
        cam->stActImage.pixels[200] = 16000;
        int mn[2], mx[2];
        cam->MinMaxFromHistogram(mn, mx, 0);
        EXPECT_EQ(std::min(mn[0], mn[1]), 1000);
        EXPECT_EQ(std::max(mx[0], mx[1]), 2000);
        EXPECT_EQ(cam->AutoRange(0, 1), 0);
        EXPECT_EQ(cam->stConvBW[0].stApplied.stDisplay.iMin, 1000);
        EXPECT_EQ(cam->stConvBW[0].stApplied.stDisplay.iMax, 2000);
    }
    {
        SCOPED_TRACE("100 x 100 with one 4095 pixel");
        auto cam = Open(12, 0, 0, 100, 100);
        // Half B: values 0..4999 spread as i % 3000 plus the single outlier.
        for (int i = 0; i < 10000; ++i) cam->stActImage.pixels[i] = static_cast<std::uint16_t>(i % 3000);
        cam->stActImage.pixels[9999] = 4095;
        int mn[2], mx[2];
        // Without crop a single outlier is enough to set the maximum of its half; the cropped call
        // below must discard it.
        cam->MinMaxFromHistogram(mn, mx, 0);
        EXPECT_EQ(mx[1], 4095);
        cam->MinMaxFromHistogram(mn, mx, 1);
        // Cut of 500 pixels from the top: half B holds 4095 once and each of
        // 2000..2999 twice (pixels 5000..5999 and 7000..7999); from 4095 down
        // the sum first exceeds 500 at 2750 (1 + 250 x 2 = 501).
        EXPECT_EQ(mx[1], 2750) << "the value exceeded by the top 500 pixels";
        EXPECT_LT(mx[1], 4095);
    }
}

TEST_F(AutoRangeTest, SampledEstimateIgnoresTheFirstEightRowsOfHalfA) {
    auto cam = Open(12, 0, 0, 64, 64);
    std::fill_n(cam->stActImage.pixels, 64 * 64, 500);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 64; ++x) cam->Pixel(x, y) = 4000;  // a bright time-stamp line
    cam->Pixel(16, 20) = 700;  // one sample above the rest, ignored without crop too
    int mn[2], mx[2];
    // The result must come from the 500 background alone: 4000 would mean that the bright rows
    // were sampled, 700 that the lone sample was kept. 501 is again the minimum plus one.
    cam->MinMaxSampled(mn, mx, 0);
    EXPECT_EQ(mx[0], 501);
    EXPECT_EQ(mn[0], 500);
    // The full histogram sees the line.
    cam->MinMaxFromHistogram(mn, mx, 0);
    EXPECT_EQ(mx[0], 4000);
    // Continuous auto range during a run uses the estimate.
    cam->bContAutoRange = 1;
    // Both flags are set before AutoRange. The 501 expected below, not the histogram's 4000, shows
    // which of the two measurements was taken.
    cam->bRunning = 1;
    cam->AutoRange(0, 1);
    EXPECT_EQ(cam->stConvBW[0].stApplied.stDisplay.iMax, 501);
    cam->bRunning = 0;
}

TEST_F(AutoRangeTest, RectangleNarrowedAndStored) {
    auto cam = Open(12, 0, 0, 30, 30);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x) cam->Pixel(x, y) = 4000;
    // Columns 10..20 carry 100, 110 .. 200, ten pixels of each value, in a field of 4000. The
    // right and bottom bounds are exclusive: reading column 21 or row 15 would bring 4000 into the
    // result.
    for (int y = 5; y < 15; ++y)
        for (int x = 10; x < 21; ++x) cam->Pixel(x, y) = static_cast<std::uint16_t>(100 + (x - 10) * 10);
    int mn = 0, mx = 0;
    // With crop, the ten pixels at each end of the range drop out, which leaves 110..190. The call
    // without crop below returns the full 100..200.
    cam->AutoRangeRect(10, 21, 5, 15, &mn, &mx, 1, 0);
    EXPECT_EQ(mn, 110);
    EXPECT_EQ(mx, 190);
    EXPECT_EQ(cam->rcAutoRange.left, 10);
    EXPECT_EQ(cam->rcAutoRange.right, 21);
    cam->AutoRangeRect(10, 21, 5, 15, &mn, &mx, 0, 0);
    EXPECT_EQ(mn, 100);
    EXPECT_EQ(mx, 200);
    // AutoRange now measures that rectangle.
    cam->AutoRange(0, 1);
    // The 4000 surrounding the rectangle would show up here if AutoRange still measured the whole
    // image.
    EXPECT_EQ(cam->stConvBW[1].stApplied.stDisplay.iMax, 200);
}

// A rectangle marked on a mirrored or flipped display measures the pixels
// the display shows inside it: one marked column or row, no neighbour.
TEST_F(AutoRangeTest, RectangleOnAMirroredOrFlippedDisplayMeasuresWhatItShows) {
    struct Case {
        std::uint8_t mirror, flip;
    } const cases[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mirror " << int(c.mirror) << " flip " << int(c.flip));
        auto cam = Open(12, 0, 0, 30, 20);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 30; ++x) cam->Pixel(x, y) = 4000;
        // image column 7, rows 4..11, and the image's neighbours 6 and 8 of other values
        for (int y = 4; y < 12; ++y) {
            // Column 6 is darker and column 8 brighter than the marked one, so a mapping that is
            // off by one column shows in the minimum or the maximum.
            cam->Pixel(6, y) = 50;
            cam->Pixel(7, y) = static_cast<std::uint16_t>(300 + y);
            cam->Pixel(8, y) = 3000;
        }
        cam->bMirror = c.mirror;
        cam->bFlip = c.flip;
        // where the display shows image column 7 and rows 4..11
        const int x = c.mirror ? 30 - 1 - 7 : 7;
        // Flipping a half-open range swaps its ends: rows [4, 12) of 20 become [8, 16). Column 7
        // of 30 likewise appears at column 22 when mirrored.
        const int y0 = c.flip ? 20 - 12 : 4, y1 = c.flip ? 20 - 4 : 12;
        int mn = 0, mx = 0;
        cam->AutoRangeRect(x, x + 1, y0, y1, &mn, &mx, 0, 0);
        // Each row holds 300 + y, so 304 and 311 prove that both the first row (4) and the last
        // (11) were measured.
        EXPECT_EQ(mn, 304);
        EXPECT_EQ(mx, 311);
    }
}

TEST_F(AutoRangeTest, SetConvertRangeHalves) {
    auto cam = Open(12, 1, 0, 8, 8);
    // The third argument picks the half, and -1 further down means both. The fourth picks the kind
    // of converter: 1 reaches black and white, 3 reaches black and white and colour.
    cam->SetConvertRange(200, 3000, 1, 1);
    EXPECT_EQ(cam->stConvBW[1].stApplied.stDisplay.iMin, 200);
    EXPECT_EQ(cam->stConvBW[1].stApplied.stDisplay.iMax, 3000);
    EXPECT_EQ(cam->stConvBW[0].stApplied.stDisplay.iMax, 4095) << "half A untouched";
    cam->SetConvertRange(300, 2000, -1, 3);
    for (int h = 0; h < 2; ++h) {
        EXPECT_EQ(cam->stConvBW[h].stApplied.stDisplay.iMin, 300);
        EXPECT_EQ(cam->stConvBW[h].stApplied.stDisplay.iMax, 2000);
        EXPECT_EQ(cam->stConvColor[h].stApplied.stDisplay.iMax, 2000);
        // The maximum is also kept as a double, the value that ChangeMasterGain divides in the
        // gain test.
        EXPECT_EQ(cam->dLastMaxBW[h], 2000);
    }
    // Values reach the converters at the next conversion.
    EXPECT_EQ(static_cast<ConvertParams*>(cam->hConvBW[1])->stDisplay.iMax, 4095);
    cam->Convert(nullptr, 0);
    EXPECT_EQ(static_cast<ConvertParams*>(cam->hConvBW[1])->stDisplay.iMax, 2000);
    EXPECT_EQ(cam->GetConvertMax(1), 2000);
}

TEST_F(AutoRangeTest, GainStepsDownToTheMinimum) {
    // The tenth root of ten, so ten gain steps change the maximum by a factor of ten.
    constexpr double k = 1.258925411794;
    auto cam = Open(12, 0, 0, 8, 8);
    cam->SetConvertSettings(0, 900, 4095, 0, 100);
    cam->SetConvertSettings(1, 900, 4095, 0, 100);
    for (int i = 1; i <= 7; ++i) {
        SCOPED_TRACE(i);
        const bool ok = cam->ChangeMasterGain(1);
        // The double is neither truncated nor held at the floor, so rounding doesn't build up over
        // the steps. After step 7 it is about 817, although the display maximum stops at 901.
        EXPECT_NEAR(cam->dLastMaxBW[0], 4095 / std::pow(k, i), 1e-6);
        EXPECT_EQ(ok, i < 7) << "the seventh step goes below the minimum";
        // The floor is the minimum plus one. Step 6 gives 4095 / 3.981 = 1028, still above 900;
        // step 7 would give 817, so 901 is used and the call returns false.
        const int expected = std::max(static_cast<int>(4095 / std::pow(k, i)), 901);
        EXPECT_EQ(cam->stConvBW[0].stApplied.stDisplay.iMax, expected);
    }
    EXPECT_EQ(cam->IsConvertPending(), 1);
    EXPECT_EQ(cam->GetConvertRangeStateBW(), 1) << "maximum at the floor";
}

TEST_F(AutoRangeTest, RangeStates) {
    auto cam = Open(12, 0, 0, 8, 8);
    EXPECT_EQ(cam->GetConvertRangeStateBW(), 2) << "full scale after creation";
    // A maximum below full scale and well above the minimum gives state 0; the gain test covers
    // state 1.
    cam->SetConvertRange(100, 3000, -1, 1);
    EXPECT_EQ(cam->GetConvertRangeStateBW(), 0);
}

TEST_F(AutoRangeTest, WhiteBalanceRectangleAtAnOddColumnFlipsPatternBitZero) {
    auto cam = Open(12, 1, 0, 32, 32);
    std::fill_n(cam->stActImage.pixels, 32 * 32, 1000);
    // Intercept the library call to see its flags.
    static int seenFlags = -1;
    // Static, because a lambda that converts to a plain function pointer can't capture local
    // variables.
    static PFN_NYX_GetWhiteBalance real = nullptr;
    real = cam->stConvFn.GetWhiteBalance;
    cam->stConvFn.GetWhiteBalance = [](void* c, INT* t, INT* k, INT flags, INT w, INT h, const WORD* img, INT x0,
                                       INT y0, INT x1, INT y1) {
        seenFlags = flags;
        return real(c, t, k, flags, w, h, img, x0, y0, x1, y1);
    };
    struct Case {
        int pattern, x0, y0;
        std::uint8_t flip, mirror;
        int expectedPattern;
    } const cases[] = {
        {2, 4, 4, 0, 0, 2}, {2, 5, 4, 0, 0, 3}, {2, 4, 5, 0, 0, 0}, {1, 5, 4, 1, 1, 0}, {0, 5, 4, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pattern " << c.pattern << " at " << c.x0 << "," << c.y0);
        // An odd left column flips bit 0 of the pattern (2 becomes 3) and an odd top row flips bit
        // 1 (2 becomes 0), since the cut-out then starts on another colour site.
        cam->stActImage.info.iColorPattern = c.pattern;
        cam->bFlip = c.flip;
        cam->bMirror = c.mirror;
        // With flip and mirror the display rectangle is mapped first: pick
        // display coordinates that land on (x0, y0).
        int dx0 = c.x0, dy0 = c.y0;
        // For x0 = 5 and width 8 the display rectangle starts at 32 - 5 - 8 = 19, and mirroring
        // [19, 27) gives [5, 13) again.
        if (c.mirror) dx0 = 32 - c.x0 - 8;
        if (c.flip) dy0 = 32 - c.y0 - 8;
        int x0 = dx0, y0 = dy0, x1 = dx0 + 8, y1 = dy0 + 8;
        // Checks the test's own mapping first, so that a wrong pattern below can't come from a
        // rectangle that landed elsewhere.
        cam->TransformRect(&x0, &y0, &x1, &y1, 0);
        ASSERT_EQ(x0, c.x0);
        ASSERT_EQ(y0, c.y0);
        ASSERT_EQ(cam->AutoWhiteBalance(dx0, dy0, dx0 + 8, dy0 + 8, 0), 0);
        EXPECT_EQ((seenFlags & CONV_WB_PATTERN_MASK) >> CONV_WB_PATTERN_SHIFT, c.expectedPattern);
        EXPECT_EQ(seenFlags & CONV_WB_MODE_MASK, cam->ConversionMode());
    }
}

TEST_F(AutoRangeTest, WarmIlluminantTurnsGreyAfterWhiteBalance) {
    auto cam = Open(12, 1, 0, 64, 48);
    // A grey surface under a warm light: red sites 800, green 500, blue 275
    // (pattern 1: red at odd columns of even rows).
    cam->stActImage.info.iColorPattern = 1;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const bool redRow = (y & 1) == 0, redCol = (x & 1) == 1;
            cam->Pixel(x, y) = redRow && redCol ? 800 : (!redRow && !redCol ? 275 : 500);
        }
    cam->Convert(nullptr, 0);
    auto bgr = [&](int storedRow, int x) {
        // The stored bytes of a pixel run blue, green, red, so index 2 is red and index 0 is blue.
        return std::vector<int>{storedByte(cam->hDibColor, storedRow, 3 * x), storedByte(cam->hDibColor, storedRow, 3 * x + 1),
                                storedByte(cam->hDibColor, storedRow, 3 * x + 2)};
    };
    const std::vector<int> before = bgr(20, 30);
    EXPECT_GT(before[2], before[0] + 20) << "red before the balance";

    // An all-zero rectangle is accepted here and must still give a usable balance.
    ASSERT_EQ(cam->AutoWhiteBalance(0, 0, 0, 0, 0), 0);
    const ConvertDisplay& d = static_cast<ConvertParams*>(cam->hConvColor[0])->stDisplay;
    // Read before the next Convert: the new colour temperature is expected in the converter as
    // soon as AutoWhiteBalance returns, unlike the values set by SetConvertRange.
    EXPECT_LT(d.iColorTemp, 4500);
    cam->Convert(nullptr, 0);
    // The points mix even and odd rows and columns, so the balance is checked on different colour
    // sites.
    for (const auto& [row, x] : std::vector<std::pair<int, int>>{{20, 30}, {21, 31}, {5, 2}, {40, 60}}) {
        const std::vector<int> px = bgr(row, x);
        SCOPED_TRACE(testing::Message() << "B G R " << px[0] << " " << px[1] << " " << px[2]);
        const int hi = std::max({px[0], px[1], px[2]}), lo = std::min({px[0], px[1], px[2]});
        // A black pixel would pass the grey check below without proving anything.
        EXPECT_GT(lo, 50);
        // The channels may differ by 2 percent of the brightest one, for example by 4 counts at
        // 200.
        EXPECT_LE(hi - lo, hi * 0.02);
    }
}

}  // namespace
