// The program settings' rules and the splash picture's arithmetic, without a
// registry or a window.
#include "commands/settingsrules.h"
#include "frame/splashgeometry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

using namespace velmora_settings;

TEST(SettingsRules, StoredValuesPassTheirRangeRules) {
    struct Case {
        const char* name;
        std::optional<std::uint32_t> stored;  // nullopt: missing
        std::int32_t expected;
    } const cases[] = {
        {"BrowserSkip", 0, 10},          {"BrowserSkip", 1001, 10},     {"BrowserSkip", 1000, 1000},
        {"BrowserSkip", 1, 1},           {"BrowserSkip", 0xFFFFFFFFu, 10},
        {"RAMSequencerStart", 3, 1},     {"RAMSequencerStart", 2, 2},
        {"RAMSequencerStop", 1, 2},      {"RAMSequencerStop", 0, 2},    {"RAMSequencerStop", 3, 3},
        {"RAMSequencerStop", 0xFFFFFFFFu, 2},
        {"RAMSequencer", 2, 0},          {"RAMSequencer", 1, 1},
        {"Sharp", 2, 0},                 {"SharpFile", 7, 0},
        {"EmbeddedTextF", 57, 56},       {"EmbeddedTextF", 63, 56},     {"EmbeddedTextF", 48, 48},
        {"ComMode", 3, 0},               {"ComMode", 2, 2},             {"ComMode", 0xFFFFFFFFu, 0},
        {"ComDlgFlags", 8, 0},           {"ComDlgFlags", 7, 7},
        {"ASCIISeparator", 8, 0},        {"ASCIISeparator", 0xFFFFFFFFu, 0}, {"ASCIISeparator", 7, 7},
        {"MultiWinOrder", 2, 0},         {"MultiWinOrder", 1, 1},
        {"Set2All", 0xFF, 0x3F},         {"OverlayFlags", 0xFFFFFFFFu, 0x10003},
        {"MarkerCol", 0xFFFFFFFFu, -1},  // no marker
        {"Info", 2, 0},                  {"Info", 1, 1},                {"JpegQuality", 2, 1},
        {"JpegQuality", 0, 0},
        // missing values take the defaults
        {"MarkerCol", std::nullopt, 1},  {"MarkerLen", std::nullopt, 30}, {"DirectFifoSize", std::nullopt, 10},
        {"BrowserSkip", std::nullopt, 10}, {"TiffAlignUpper", std::nullopt, 1},
        {"PreserveLastRecord", std::nullopt, 1}, {"JpegQuality", std::nullopt, 1},
        {"ReplaySpeedBar", std::nullopt, 1}, {"ScrollSync", std::nullopt, 1}, {"Info", std::nullopt, 1},
        {"EmbeddedTextF", std::nullopt, 56}, {"RAMSequencerStart", std::nullopt, 1},
        {"RAMSequencerStop", std::nullopt, 3}, {"SetUseTiff", std::nullopt, 1}, {"Use6Digits", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        ASSERT_NE(FindLoadedDword(c.name), nullptr) << c.name;
        EXPECT_EQ(LoadedValue(c.name, c.stored ? &*c.stored : nullptr), c.expected)
            << c.name << " stored " << (c.stored ? std::to_string(*c.stored) : "(missing)");
    }
}

TEST(SettingsRules, HardCopyRectTakesSixValuesOfAnyPage) {
    std::int32_t out[6];
    // an A4 page at 600 and at 1200 dpi, a large sheet at 4800 dpi
    const std::int32_t good[][6] = {{0, 10, 200, 3000, 10000, 5},
                                    {1200, 3400, 8800, 9900, 9921, 14031},
                                    {2000, 3000, 50000, 70000, 56000, 79000}};
    for (const auto& g : good) {
        HardCopyRectRule(g, 24, true, out);
        EXPECT_EQ(std::memcmp(out, g, 24), 0);
    }

    struct Case {
        std::int32_t v[6];
        std::size_t size;
        bool readOk;
    } const bad[] = {
        {{0, 10, 200, 3000, 1000001, 5}, 24, true},
        {{0, -1, 200, 3000, 100, 5}, 24, true},
        {{1, 2, 3, 4, 5, 6}, 20, true},   // shorter than 24 bytes
        {{1, 2, 3, 4, 5, 6}, 24, false},  // read failed (missing, longer)
    };
    for (const Case& c : bad) {
        std::fill(std::begin(out), std::end(out), 99);
        HardCopyRectRule(c.v, c.size, c.readOk, out);
        for (std::int32_t x : out) EXPECT_EQ(x, 0);
    }
}

TEST(SettingsRules, EmbeddedTextOfAtMost39Characters) {
    const std::string t39(39, 'a'), t40(40, 'b');
    EXPECT_EQ(EmbeddedTextRule("abc", 3, true), "abc");  // stored without its zero
    EXPECT_EQ(EmbeddedTextRule("abc", 4, true), "abc");  // and with it
    EXPECT_EQ(EmbeddedTextRule(t39.c_str(), 40, true), t39);
    EXPECT_EQ(EmbeddedTextRule(t40.data(), 40, true), "nyx");  // fills the buffer: no room for the zero
    EXPECT_EQ(EmbeddedTextRule("", 0, false), "nyx");
    EXPECT_EQ(EmbeddedTextRule("", 0, true), "");
}

TEST(SettingsRules, RecorderOptionsAndOrientationBits) {
    EXPECT_EQ(RecAverageRule(9), 8);
    EXPECT_EQ(RecAverageRule(-1), 0);
    EXPECT_EQ(RecAverageRule(3), 3);
    // the start clamps the replay speed to 0..10 (the speed bar and the recorder settings take
    // up to 14 later); a DWORD above 2^31 arrives negative
    const std::pair<std::int32_t, int> speeds[] = {{INT32_MIN, 0}, {-4, 0}, {-1, 0}, {0, 0},  {7, 7},
                                                    {10, 10},       {11, 10}, {14, 10}, {INT32_MAX, 10}};
    for (const auto& [stored, expected] : speeds) EXPECT_EQ(RecReplaySpeedRule(stored), expected) << stored;

    // camera 2: mirror, flip and both rotations (which count as none)
    const std::uint32_t bits = (1u << 2) | (1u << 10) | (1u << 18) | (1u << 26) | (1u << 19) /* camera 3 left */;
    const Orientation o = OrientationOf(bits, 2);
    EXPECT_TRUE(o.mirror && o.flip);
    EXPECT_FALSE(o.rotateLeft || o.rotateRight);
    EXPECT_EQ(FlipBitsOf(o, 2), (1u << 2) | (1u << 10));
    const Orientation three = OrientationOf(bits, 3);
    EXPECT_TRUE(three.rotateLeft && !three.rotateRight && !three.mirror);
    EXPECT_EQ(FlipBitsOf(three, 3), 1u << 19);
    Orientation both;
    both.rotateLeft = both.rotateRight = true;
    EXPECT_EQ(FlipBitsOf(both, 0), 0u);

    EXPECT_EQ(WindowBit(3, 0), 1u << 3);
    EXPECT_EQ(WindowBit(3, 3), 1u << 27);
    EXPECT_EQ(PlacementValueName(0, false, 1), "W01");
    EXPECT_EQ(PlacementValueName(7, true, 0), "WC70");
    EXPECT_EQ(ZoomValueName(2, false, 0), "WZ20");
    EXPECT_EQ(ZoomValueName(2, true, 1), "WCZ21");
}

TEST(SplashGeometry, ShapeRowsRoundTheCorners) {
    const auto rows = velmora_splash::ShapeRows(20, 16);
    struct Row {
        int left, top, right, bottom;  // right and bottom excluded
    } const expected[9] = {{5, 0, 15, 1},  {3, 1, 17, 2},   {2, 2, 18, 3},   {1, 3, 19, 5},  {0, 5, 20, 11},
                           {1, 11, 19, 13}, {2, 13, 18, 14}, {3, 14, 17, 15}, {5, 15, 15, 16}};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(rows[i].left(), expected[i].left) << i;
        EXPECT_EQ(rows[i].top(), expected[i].top) << i;
        EXPECT_EQ(rows[i].right() + 1, expected[i].right) << i;
        EXPECT_EQ(rows[i].bottom() + 1, expected[i].bottom) << i;
    }
}

TEST(SplashGeometry, ShadowWeightsAndAlphasOfOneMaskPixel) {
    EXPECT_EQ(velmora_splash::KernelTotal(), 97);
    // 24 x 24 buffer, offsets 12: every pixel lies in the strips. One mask pixel
    // at window (5, 8) = buffer row 15: its kernel lands on columns 9..17 and
    // buffer rows 11 down to 3 (kernel row k -> column 9 + k, kernel column j -> row 11 - j).
    const int w = 24, h = 24;
    const auto weights = velmora_splash::ShadowWeights(w, h, 12, 12, [](int x, int y) { return x == 5 && y == 8; });
    ASSERT_EQ(weights.size(), std::size_t(w * h));
    auto at = [&](const std::vector<std::uint8_t>& v, int x, int r) { return v[std::size_t(r) * w + x]; };
    EXPECT_EQ(at(weights, 5, 15), 0xFF);  // the mask pixel itself
    int total = 0;
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x)
            if (!(x == 5 && r == 15)) total += at(weights, x, r);
    EXPECT_EQ(total, 97);
    EXPECT_EQ(at(weights, 13, 7), 5);   // the centre: k = 4, j = 4
    EXPECT_EQ(at(weights, 9, 11), 0);   // k = 0, j = 0
    EXPECT_EQ(at(weights, 11, 11), 1);  // k = 2, j = 0
    EXPECT_EQ(at(weights, 12, 7), 3);   // k = 3, j = 4
    EXPECT_EQ(at(weights, 12, 8), 2);   // k = 3, j = 3
    EXPECT_EQ(at(weights, 8, 7), 0);    // left of the block
    EXPECT_EQ(at(weights, 13, 12), 0);  // above it

    // alphas at opacity a: a * d / 255, the mask pixel at full a
    const auto alphas = velmora_splash::ShadowAlphas(weights, w, h, 12, 12, 128);
    EXPECT_EQ(at(alphas, 13, 7), 2);  // 128 * 5 / 255
    EXPECT_EQ(at(alphas, 12, 7), 1);  // 128 * 3 / 255
    EXPECT_EQ(at(alphas, 11, 11), 0);
    EXPECT_EQ(at(alphas, 5, 15), 128);
    const auto full = velmora_splash::ShadowAlphas(weights, w, h, 12, 12, 255);
    EXPECT_EQ(at(full, 13, 7), 5);
    EXPECT_EQ(at(full, 11, 11), 1);
}

TEST(SplashGeometry, OverlappingBlocksAddInSevenBitsAndOnlyTheStripsSpread) {
    // two mask pixels side by side: the overlap of their kernels adds up
    const int w = 24, h = 24;
    const auto two = velmora_splash::ShadowWeights(w, h, 12, 12, [](int x, int y) { return (x == 5 || x == 6) && y == 8; });
    auto at = [&](const std::vector<std::uint8_t>& v, int x, int r) { return v[std::size_t(r) * w + x]; };
    EXPECT_EQ(at(two, 13, 7), 5 + 3);  // centre of the left one, k = 3 of the right one
    // a mask pixel is itself 0xFF: a block landing on it wraps in 7 bits
    const auto wrap = velmora_splash::ShadowWeights(w, h, 12, 12, [](int x, int y) {
        return (x == 5 && y == 8) || (x == 13 && y == 16);  // the second one under the first one's centre
    });
    EXPECT_EQ(at(wrap, 13, 7), (0xFF + 5) & 0x7F);
    // a large buffer: a mask pixel away from the lower and right strips spreads nothing
    const int W = 80, H = 80;
    const auto inner = velmora_splash::ShadowWeights(W, H, 12, 12, [](int x, int y) { return x == 10 && y == 10; });
    int sum = 0;
    for (std::uint8_t v : inner) sum += v;
    EXPECT_EQ(sum, 0xFF);
}

TEST(SplashGeometry, FadeInHoldAndFadeOut) {
    velmora_splash::Fade f;
    f.start(1000, false);
    EXPECT_FALSE(f.tick(1000 + 640, false));
    EXPECT_EQ(f.alpha, 128);
    f.click();  // early: it fades out from where it was, never brighter
    EXPECT_FALSE(f.tick(1000 + 680, false));
    EXPECT_EQ(f.alpha, 119);  // 255 - 680 / 5
    EXPECT_FALSE(f.tick(1000 + 1240, false));
    EXPECT_TRUE(f.tick(1000 + 1280, false));
    EXPECT_TRUE(f.fadeDone);

    velmora_splash::Fade held;  // modal: kept while the cursor stays in
    held.start(0, true);
    held.timeoutMs = 5000;
    for (std::uint64_t t = 40; t <= 8000; t += 40) ASSERT_FALSE(held.tick(t, true)) << t;
    EXPECT_EQ(held.alpha, 255);
    EXPECT_FALSE(held.fadingOut);
    std::uint64_t t = 8000;
    while (!held.tick(t += 40, false) && t < 20000) {
    }
    EXPECT_GT(t, 8000u + 1275u);
    EXPECT_LE(t, 8000u + 5000u + 40u + 1280u + 40u);
}
