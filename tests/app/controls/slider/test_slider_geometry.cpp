// The popup slider's arithmetic: conversions, placement and the scale.
#include "controls/slidergeometry.h"

#include <gtest/gtest.h>

namespace slider = nyx::controls::slider;

TEST(SliderGeometry, Conversions) {
    struct Case {
        int length, value, pixel100, backFromPixel;
    } cases[] = {
        {500, 5000, 25000, 5000}, {500, 0, 0, 0},       {500, 10000, 50000, 10000},
        {100, 3700, 3700, 3700},  {100, 9999, 9999, 9900}, {5000, 10000, 500000, 10000},  // no 32-bit overflow
    };
    for (const Case& c : cases) {
        EXPECT_EQ(slider::valueToPixel100(c.value, c.length), c.pixel100) << c.length << " " << c.value;
        EXPECT_EQ(slider::pixelToValue(c.pixel100 / 100, c.length), c.backFromPixel) << c.length << " " << c.value;
    }
    EXPECT_EQ(slider::pixelToValue(250, 500), 5000);
    EXPECT_EQ(slider::pixelToValue(1, 3), 3333) << "truncated toward zero";
    EXPECT_EQ(slider::usableLength(-1), 500);
    EXPECT_EQ(slider::usableLength(0), 1) << "no division by a zero length";
    EXPECT_EQ(slider::clampValue(-5), 0);
    EXPECT_EQ(slider::clampValue(12000), 10000);
}

TEST(SliderGeometry, PopupRectPutsTheThumbUnderThePoint) {
    EXPECT_EQ(slider::popupRect({1000, 300}, 5000, 500, false, false), QRect(738, 300, 524, 20));
    EXPECT_EQ(slider::popupRect({1000, 300}, 5000, 500, false, true), QRect(738, 300, 524, 36));
    EXPECT_EQ(slider::popupRect({1000, 300}, 0, -1, false, false), QRect(988, 300, 524, 20));
    EXPECT_EQ(slider::popupRect({1000, 300}, 5000, 100, true, false), QRect(1000, 238, 20, 124));
}

TEST(SliderGeometry, ScaleOfAThousandOnFiveHundredPixels) {
    const slider::Scale s = slider::scaleLayout(500, 1000);
    // the first tick and its label, then a tick every 25 pixels: long ones
    // with labels every 50, short ones half-way, no minor ticks
    ASSERT_EQ(s.ticks.size(), 1u + 20u);
    EXPECT_EQ(s.ticks[0].x, 12);
    EXPECT_EQ(s.ticks[0].bottom, 22);
    for (int k = 1; k <= 20; ++k) {
        EXPECT_EQ(s.ticks[k].x, 12 + 25 * k);
        EXPECT_EQ(s.ticks[k].top, 8);
        EXPECT_EQ(s.ticks[k].bottom, k % 2 ? 16 : 20) << k;
    }
    ASSERT_EQ(s.labels.size(), 1u + 10u);
    EXPECT_EQ(s.labels[0].text, "1");
    for (int k = 1; k <= 10; ++k) {
        const QString text = QString::number(100 * k);
        EXPECT_EQ(s.labels[k].text, text);
        const int n = static_cast<int>(text.size()), x = 50 * k;
        EXPECT_EQ(s.labels[k].x, std::min(x - 3 * n, 500 - 6 * n + 6) + 12);
    }
    EXPECT_EQ(s.labels.back().x, 500 - 24 + 6 + 12) << "the last label stays inside";
}

TEST(SliderGeometry, ScaleDensityRules) {
    // wide spacing shows minor ticks (g > 100) and half labels (g > 140)
    const slider::Scale wide = slider::scaleLayout(500, 200);  // p 100, g 250
    int minor = 0;
    for (const auto& t : wide.ticks) minor += t.bottom == 12;
    EXPECT_GT(minor, 0);
    EXPECT_EQ(wide.labels.size(), 1u + 4u);  // 50, 100, 150, 200
    // narrow: g below 50 takes the next power of ten
    const slider::Scale narrow = slider::scaleLayout(500, 101);  // p 10 -> 100, g 495
    EXPECT_EQ(narrow.labels.back().text, "100");
    // huge maxima do not overflow the loop
    const slider::Scale huge = slider::scaleLayout(500, 2000000000);
    EXPECT_FALSE(huge.labels.empty());
}
