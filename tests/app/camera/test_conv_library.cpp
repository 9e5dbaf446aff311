// The conversion library on its own: display mapping, tables rebuilt when
// the block changes behind its back, the 48-bit layout, the white-point
// model and pseudo-colour tables.
#include "camera/convertsettings.h"
#include "os/library.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Loads the conversion library anew for each test and binds its entry points into fn. Converters
// made through Create belong to the fixture: a test uses the handle and leaves the deletion to
// TearDown.
class ConvLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        const nyx::os::LoadResult r = nyx::os::loadLibrary("NYX_Conv");
        // A fatal failure here skips the test body, so the tests may use lib, fn and maxLimit
        // unchecked. TearDown still runs afterwards.
        ASSERT_NE(r.handle, nullptr) << r.detail;
        lib = r.handle;
        ASSERT_EQ(fn.BindConversion(lib), 0);
        maxLimit = reinterpret_cast<PFN_NYX_GetMaxLimit>(nyx::os::librarySymbol(lib, "NYX_GetMaxLimit"));
        ASSERT_NE(maxLimit, nullptr);
    }
    void TearDown() override {
        // The deletion runs inside the library's own code, so it has to come before the library is
        // unloaded.
        for (void* c : converters) fn.ConvertDelete(c);
        nyx::os::freeLibrary(lib);
    }
    void* Create(int bits, int flags, int type) {
        ConvertSensorInfo s{};
        s.wSize = sizeof s;
        s.iBitDepth = bits;
        s.iFlags = flags;
        // With the identity matrix the sensor's channels are not mixed, so a picture lit only at
        // red sites can be expected to come out with no blue at all.
        const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        std::memcpy(s.dColorMatrix, identity, sizeof identity);
        void* c = nullptr;
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot be
        // used in a function that returns a pointer.
        EXPECT_EQ(fn.ConvertCreate(&c, &s, type), 0);
        converters.push_back(c);
        return c;
    }
    // Reads the current parameters first and changes four display fields, so size, colour
    // temperature and the rest go back as they were. The ASSERT leaves just this helper: after a
    // failure the calling test carries on.
    void SetRange(void* c, int mn, int mx, int gamma, int contrast) {
        ConvertParams p{};
        fn.ConvertGet(c, &p);
        p.stDisplay.iMin = mn;
        p.stDisplay.iMax = mx;
        p.stDisplay.iGamma = gamma;
        p.stDisplay.iContrast = contrast;
        ASSERT_EQ(fn.ConvertSetDisplay(c, &p.stDisplay), 0);
    }
    // One pixel through the 8-bit conversion.
    int Map(void* c, std::uint16_t v) {
        // The output has four bytes for one pixel because 8-bit rows are padded to a multiple of
        // four, and the padding is written too. The return code is not looked at; a call that
        // wrote nothing would read as 0.
        std::uint16_t src[1] = {v};
        std::uint8_t dst[4] = {};
        fn.Convert16TO8(c, 1, 0, 1, 1, src, dst);
        return dst[0];
    }

    void* lib = nullptr;
    ConvertFunctions fn;
    PFN_NYX_GetMaxLimit maxLimit = nullptr;
    std::vector<void*> converters;
};

TEST_F(ConvLibrary, NewConverterHoldsSizesAndDefaults) {
    void* c = Create(12, CONV_SENSOR_COLOR, CONV_TYPE_COLOR);
    ConvertParams p{};
    ASSERT_EQ(fn.ConvertGet(c, &p), 0);
    // Later tests depend on this: they cast the handle to ConvertParams and write into it
    // directly.
    EXPECT_EQ(std::memcmp(&p, c, sizeof p), 0) << "the handle is the parameter block";
    // The sizes are written out as numbers and not as sizeof, so that a changed structure layout
    // fails here instead of agreeing with itself.
    EXPECT_EQ(p.wSize, 1296);
    EXPECT_EQ(p.stDisplay.wSize, 264);
    EXPECT_EQ(p.stBayer.wSize, 256);
    EXPECT_EQ(p.stFilter.wSize, 256);
    EXPECT_EQ(p.stSensor.wSize, 264);
    EXPECT_EQ(p.stDisplay.iMin, 0);
    // The default range is the full range of the bit depth: 2^12 - 1 = 4095.
    EXPECT_EQ(p.stDisplay.iMax, 4095);
    EXPECT_EQ(p.stDisplay.iColorTemp, 6500);
    EXPECT_EQ(p.stDisplay.iGamma, 100);
    EXPECT_EQ(p.stSensor.iFlags, CONV_SENSOR_COLOR);
}

TEST_F(ConvLibrary, DisplayMappingAtHandComputedPoints) {
    // The expected values follow from four steps: scale the value to 0..1 within mn..mx and clip,
    // raise it to the power 100 / gamma, stretch it around 0.5 by the contrast, then multiply by
    // 255 and round. For 2000 in 0..4000 at gamma 50 that is 0.5^2 = 0.25, and 63.75 becomes 64.
    // Contrast 50 doubles the slope, -50 halves it.
    struct Case {
        int mn, mx, gamma, contrast, value, expected;
    } const cases[] = {
        {1000, 3000, 100, 0, 999, 0},   {1000, 3000, 100, 0, 1000, 0},  {1000, 3000, 100, 0, 3000, 255},
        {1000, 3000, 100, 0, 4095, 255}, {1000, 3000, 100, 0, 2000, 128},  // 127.5 rounds up
        {0, 4000, 200, 0, 1000, 128},   // sqrt(0.25) = 0.5
        {0, 4000, 200, 0, 2250, 191},   // sqrt(0.5625) = 0.75
        {0, 4000, 50, 0, 2000, 64},     // 0.5^2 = 0.25
        {0, 4000, 100, 50, 1500, 64},   // 0.5 + (0.375 - 0.5) x 2 = 0.25
        {0, 4000, 100, 50, 3500, 255},  // 0.5 + 0.375 x 2 clipped
        {0, 4000, 100, -50, 0, 64},     // 0.5 - 0.5 / 2 = 0.25
    };
    void* c = Create(12, 0, CONV_TYPE_BW);
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.mn << ".." << k.mx << " gamma " << k.gamma << " contrast " << k.contrast
                                        << " value " << k.value);
        // The same converter serves every case, so each new setting must also replace the table
        // left by the one before.
        SetRange(c, k.mn, k.mx, k.gamma, k.contrast);
        EXPECT_EQ(Map(c, static_cast<std::uint16_t>(k.value)), k.expected);
    }
}

// Long rows go through the wide loops; every pixel must still get its own
// table value, mirrored or not.
TEST_F(ConvLibrary, WideRowsMatchSinglePixels) {
    void* c = Create(12, 0, CONV_TYPE_BW);
    SetRange(c, 300, 3500, 170, 20);
    const int W = 53;
    std::vector<std::uint16_t> row(W);
    std::uint32_t seed = 7;
    for (auto& v : row) {
        // A fixed seed gives the same row on every run. The unsigned arithmetic wraps by
        // definition, and the upper bits are taken because the low bits of such a generator repeat
        // after short periods.
        seed = seed * 1103515245u + 12345u;
        v = static_cast<std::uint16_t>((seed >> 16) & 0xFFFF);  // also values above 12 bits
    }
    // 53 pixels are padded to 56 bytes. The 0xAA fill makes padding that was never written differ
    // from padding set to 0.
    std::vector<std::uint8_t> plain(56, 0xAA), mirrored(56, 0xAA);
    ASSERT_EQ(fn.Convert16TO8(c, 1, 0, W, 1, row.data(), plain.data()), 0);
    ASSERT_EQ(fn.Convert16TO8(c, 3, 0, W, 1, row.data(), mirrored.data()), 0);
    for (int x = 0; x < W; ++x) {
        // The reference goes through the same converter as an image of one pixel, so the table is
        // the same and only the loop that reads it differs.
        const int expected = Map(c, row[x]);
        EXPECT_EQ(plain[x], expected) << x;
        // Mirroring puts pixel 0 at index 52 and pixel 52 at index 0; the padding stays at the end
        // of the row.
        EXPECT_EQ(mirrored[W - 1 - x], expected) << x;
    }
    EXPECT_EQ(plain[53], 0) << "row padding cleared";
    EXPECT_EQ(plain[55], 0);
}

// Frames of a camera's size are shared out in row ranges and go through the
// widest loops the processor has; the mirrored conversion looks each pixel
// up on its own. Every 16-bit value occurs, rows end in every loop's tail.
TEST_F(ConvLibrary, LargeFramesMatchTheTableForEveryValue) {
    // Besides ordinary ranges there are ranges one step wide, such as 5000..5001, where the table
    // is a hard edge: an index wrong by one turns 0 into 255. The two upper-aligned cases add the
    // shift before the lookup.
    struct Case {
        int bits, flags, mn, mx, gamma, contrast;
    } const cases[] = {
        {12, 0, 100, 3800, 150, 0},      {12, 0, 0, 4095, 100, 0},         {12, CONV_SENSOR_UPPER, 300, 3000, 45, 60},
        {16, 0, 1000, 60000, 230, -40},  {16, 0, 0, 65535, 100, 0},        {8, 0, 10, 200, 100, 100},
        {14, 0, 5000, 5001, 100, 0},     {16, 0, 65534, 65535, 100, 0},    {10, CONV_SENSOR_UPPER, 0, 1, 300, 0},
    };
    const int W = 1259, H = 1000;  // 1259 = 2 x 512 + 128 + 3 x 32 + 11
    std::vector<std::uint16_t> frame(std::size_t{W} * H);
    // The multiplier is odd, so modulo 65536 it only reorders the values: every run of 65536
    // pixels holds each 16-bit value once. The 1259000 pixels contain 19 full runs, which also
    // places a value at different columns.
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint16_t>(i * 40503u);
    // 1259 rounds up to 1260, which leaves one padding byte per row. The check of a[W] below needs
    // that byte: with a width divisible by four it would read the next row.
    const int rowBytes = (W + 3) & ~3;
    std::vector<std::uint8_t> plain(std::size_t{rowBytes} * H), mirrored(plain.size());
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.bits << " bits, flags " << k.flags << ", " << k.mn << ".." << k.mx
                                        << " gamma " << k.gamma << " contrast " << k.contrast);
        void* c = Create(k.bits, k.flags, CONV_TYPE_BW);
        SetRange(c, k.mn, k.mx, k.gamma, k.contrast);
        // Without the refill, rows that a conversion failed to write could still hold the previous
        // case's result.
        std::fill(plain.begin(), plain.end(), 0xAA);
        ASSERT_EQ(fn.Convert16TO8(c, 1, 0, W, H, frame.data(), plain.data()), 0);
        ASSERT_EQ(fn.Convert16TO8(c, 3, 0, W, H, frame.data(), mirrored.data()), 0);
        // Stops after five wrong pixels, since one bad table entry would otherwise be reported
        // many times in a frame of this size.
        int wrong = 0;
        for (int y = 0; y < H && wrong < 5; ++y) {
            // Both modes store the image bottom-up, so image row y lies at stored row H - 1 - y.
            // Mode 3 reverses the columns as well.
            const std::uint8_t* a = &plain[std::size_t(H - 1 - y) * rowBytes];
            const std::uint8_t* b = &mirrored[std::size_t(H - 1 - y) * rowBytes];
            for (int x = 0; x < W && wrong < 5; ++x)
                if (a[x] != b[W - 1 - x]) {
                    ADD_FAILURE() << "value " << frame[std::size_t(y) * W + x] << " at " << x << "," << y << ": "
                                  << int(a[x]) << " against " << int(b[W - 1 - x]);
                    ++wrong;
                }
            EXPECT_EQ(a[W], 0) << "row padding cleared, row " << y;
        }
    }
}

// Two cameras' conversions at the same time: each frame comes out as it does alone.
TEST_F(ConvLibrary, ConcurrentLargeConversionsKeepTheirOwnResults) {
    const int W = 1024, H = 768;
    std::vector<std::uint16_t> frame(std::size_t{W} * H);
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint16_t>((i * 2654435761u) >> 20);
    void* mono = Create(12, 0, CONV_TYPE_BW);
    SetRange(mono, 200, 3900, 160, 10);
    void* colour = Create(12, CONV_SENSOR_COLOR, CONV_TYPE_COLOR);
    SetRange(colour, 0, 4095, 80, 0);
    // 1024 and 1024 x 3 are both divisible by four, so neither output has row padding and the
    // plain products are the full buffer sizes.
    std::vector<std::uint8_t> monoAlone(std::size_t{W} * H), colourAlone(std::size_t{W} * H * 3);
    ASSERT_EQ(fn.Convert16TO8(mono, 1, 0, W, H, frame.data(), monoAlone.data()), 0);
    ASSERT_EQ(fn.Convert16TOCOL(colour, 1, 0, W, H, frame.data(), colourAlone.data()), 0);
    std::vector<std::uint8_t> monoOut(monoAlone.size()), colourOut(colourAlone.size());
    // Each thread writes its own flag and its own output buffer and uses its own converter; what
    // they share, such as the frame, is only read. The flags are checked after the join.
    bool monoSame = true, colourSame = true;
    std::thread other([&] {
        for (int i = 0; i < 8; ++i) {
            fn.Convert16TOCOL(colour, 1, 0, W, H, frame.data(), colourOut.data());
            colourSame = colourSame && colourOut == colourAlone;
        }
    });
    for (int i = 0; i < 20; ++i) {
        fn.Convert16TO8(mono, 1, 0, W, H, frame.data(), monoOut.data());
        monoSame = monoSame && monoOut == monoAlone;
    }
    // The thread works on this function's locals by reference, so it must have ended before
    // colourSame is read and before the buffers are destroyed.
    other.join();
    EXPECT_TRUE(monoSame);
    EXPECT_TRUE(colourSame);
}

TEST_F(ConvLibrary, UpperAlignedDataIsShiftedFirst) {
    void* c = Create(12, CONV_SENSOR_UPPER, CONV_TYPE_BW);
    SetRange(c, 1000, 2000, 100, 0);
    // 12-bit data in the upper bits are shifted down by 16 - 12 = 4, so 16000 / 16 = 1000, the
    // lower end of the range. The range itself is given in shifted values.
    EXPECT_EQ(Map(c, 16000), 0);    // 1000
    EXPECT_EQ(Map(c, 24000), 128);  // 1500
    EXPECT_EQ(Map(c, 32000), 255);  // 2000
    EXPECT_EQ(Map(c, 65535), 255);
}

TEST_F(ConvLibrary, ValuesWrittenBehindItsBackTakeEffectAtTheNextConversion) {
    void* c = Create(12, 0, CONV_TYPE_BW);
    // 2000 / 4095 x 255 = 124.5, which rounds to 125.
    EXPECT_EQ(Map(c, 2000), 125);  // 0..4095
    auto* block = static_cast<ConvertParams*>(c);
    // No setter is called, so the conversion itself has to notice that the block no longer matches
    // the table. With the maximum at 2000 the same pixel is now white.
    block->stDisplay.iMax = 2000;
    EXPECT_EQ(Map(c, 2000), 255);
    block->stSensor.iFlags = CONV_SENSOR_UPPER;  // 2000 >> 4 = 125
    // The changed sensor flag must count as well as the display values: 125 / 2000 x 255 = 15.9,
    // rounded to 16.
    EXPECT_EQ(Map(c, 2000), 16);
}

TEST_F(ConvLibrary, Colour16IsBottomUpBgrWithoutPadding) {
    // Top four rows lit only at red sites, bottom four only at blue sites.
    const int W = 3, H = 8;
    std::vector<std::uint16_t> img(W * H, 0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // In pattern 0 red sits at even columns of even rows and blue at odd columns of odd
            // rows. The remaining sites are green and stay dark here.
            const bool red = (x % 2 == 0) && (y % 2 == 0), blue = (x % 2 == 1) && (y % 2 == 1);
            if ((y < 4 && red) || (y >= 4 && blue)) img[y * W + x] = 4095;
        }
    void* c = Create(12, CONV_SENSOR_COLOR, CONV_TYPE_COLOR16);
    // The three extra words are a guard. A row is 9 words or 18 bytes, not a multiple of four, so
    // a converter that padded its rows would move the later rows and run into the guard.
    std::vector<std::uint16_t> out(W * H * 3 + 3, 0xBEEF);
    ASSERT_EQ(fn.Convert16TOCOL16(c, 1, 0, W, H, img.data(), out.data()), 0);
    EXPECT_EQ(out[W * H * 3], 0xBEEF) << "no padding: nothing written past width x height x 3";
    // Returns the B, G, R triple of a pixel by its stored row, counted from the start of the
    // buffer.
    auto px = [&](int storedRow, int x) { return &out[(storedRow * W + x) * 3]; };
    // Image row 0 is the last stored row.
    for (int x = 0; x < W; ++x) {
        // Red is full at column 1 too, although no red site lies there: it is interpolated from
        // columns 0 and 2, both at 4095. The 12-bit maximum comes out as the 16-bit maximum.
        EXPECT_EQ(px(H - 1, x)[2], 65535) << "red of the top row, x " << x;
        EXPECT_EQ(px(H - 1, x)[0], 0) << "blue of the top row, x " << x;
        EXPECT_EQ(px(0, x)[0], 65535) << "blue of the bottom row, x " << x;
        EXPECT_EQ(px(0, x)[2], 0) << "red of the bottom row, x " << x;
        EXPECT_EQ(px(0, x)[1], 0);
    }
}

// A camera-sized colour frame is converted in row ranges: each output row is
// what the three rows around it give as an image of their own.
TEST_F(ConvLibrary, ColourRowsOfALargeFrameMatchTheirNeighbourhood) {
    const int W = 1001, H = 700;
    std::vector<std::uint16_t> img(std::size_t{W} * H);
    std::uint32_t seed = 99;
    for (auto& v : img) {
        seed = seed * 1103515245u + 12345u;
        v = static_cast<std::uint16_t>((seed >> 16) & 0xFFF);
    }
    void* c = Create(12, CONV_SENSOR_COLOR, CONV_TYPE_COLOR);
    ConvertParams p{};
    fn.ConvertGet(c, &p);
    // Every colour stage gets a value other than its neutral one, so a row range that ran with
    // different settings would show in the bytes.
    p.stDisplay.iMin = 50;
    p.stDisplay.iMax = 4000;
    p.stDisplay.iGamma = 130;
    p.stDisplay.iColorTemp = 3800;
    p.stDisplay.iTint = 12;
    p.stDisplay.iSaturation = 30;
    p.stDisplay.iVibrance = 40;
    ASSERT_EQ(fn.ConvertSetDisplay(c, &p.stDisplay), 0);
    const int pattern = 1;
    const int rowBytes = (W * 3 + 3) & ~3;
    std::vector<std::uint8_t> whole(std::size_t{rowBytes} * H), part(std::size_t{rowBytes} * 3);
    ASSERT_EQ(fn.Convert16TOCOL(c, 1, pattern, W, H, img.data(), whole.data()), 0);
    int wrongRows = 0;
    // The first and last rows are left out: they lack a neighbour on one side, so no three-row
    // image has them in the middle.
    for (int y = 1; y + 1 < H && wrongRows < 5; ++y) {
        // the three rows start at row y - 1: its parity decides the pattern's row
        const int localPattern = pattern ^ (((y - 1) & 1) << 1);
        ASSERT_EQ(fn.Convert16TOCOL(c, 1, localPattern, W, 3, &img[std::size_t(y - 1) * W], part.data()), 0);
        // The middle one of three rows is stored row 1 whether or not the image is flipped. The
        // comparison covers the padding byte as well: 3003 bytes are padded to 3004.
        if (std::memcmp(&whole[std::size_t(H - 1 - y) * rowBytes], &part[std::size_t(1) * rowBytes], rowBytes) != 0) {
            ADD_FAILURE() << "row " << y;
            ++wrongRows;
        }
    }
}

// The vector paths give the plain code's bytes: every Bayer phase, flipped
// and mirrored, with and without vibrance, widths around their 8- and
// 16-pixel blocks; the best path of the processor and the AVX2 one.
TEST_F(ConvLibrary, ColourVectorPathMatchesPlainCode) {
    const int H = 6;
    for (const int vibrance : {0, 40}) {
        void* c8 = Create(12, CONV_SENSOR_COLOR, CONV_TYPE_COLOR);
        void* c16 = Create(12, CONV_SENSOR_COLOR, CONV_TYPE_COLOR16);
        for (void* c : {c8, c16}) {
            ConvertParams p{};
            fn.ConvertGet(c, &p);
            p.stDisplay.iMin = 30;
            p.stDisplay.iMax = 3900;
            p.stDisplay.iGamma = 140;
            p.stDisplay.iColorTemp = 4100;
            p.stDisplay.iTint = -9;
            p.stDisplay.iSaturation = 25;
            p.stDisplay.iVibrance = vibrance;
            ASSERT_EQ(fn.ConvertSetDisplay(c, &p.stDisplay), 0);
        }
        // Widths 1, 2 and 7 are too short for a block of eight, 8, 16 and 64 divide evenly, and 9
        // and 37 leave a rest. 37 is two blocks of 16 and five pixels.
        for (const int W : {1, 2, 7, 8, 9, 16, 37, 64}) {
            std::vector<std::uint16_t> img(static_cast<std::size_t>(W) * H);
            std::uint32_t seed = 7u + static_cast<std::uint32_t>(W);
            for (auto& v : img) {
                seed = seed * 1103515245u + 12345u;
                v = static_cast<std::uint16_t>((seed >> 16) & 0xFFF);
            }
            // The 8-bit rows are padded to four bytes and the 16-bit rows are not: width 7 gives
            // 24 bytes per row in one and 21 words in the other.
            const std::size_t bytes8 = std::size_t((W * 3 + 3) & ~3) * H, words16 = static_cast<std::size_t>(W) * 3 * H;
            for (int pattern = 0; pattern < 4; ++pattern) {
                for (const int mode : {0, 1, 2, 3}) {
                    // The reference buffers and the fast ones start with different fills, so a
                    // byte that neither path writes shows up as a difference, padding included.
                    std::vector<std::uint8_t> plain8(bytes8, 0x55);
                    std::vector<std::uint16_t> plain16(words16, 2);
                    // The converters stay the same while the variable changes between calls, so
                    // the comparison depends on the library looking at it again for each
                    // conversion.
                    setenv("NYX_CONV_SIMD", "off", 1);
                    ASSERT_EQ(fn.Convert16TOCOL(c8, mode, pattern, W, H, img.data(), plain8.data()), 0);
                    ASSERT_EQ(fn.Convert16TOCOL16(c16, mode, pattern, W, H, img.data(), plain16.data()), 0);
                    for (const char* path : {"", "avx2"}) {
                        setenv("NYX_CONV_SIMD", path, 1);
                        std::vector<std::uint8_t> fast8(bytes8, 0xAA);
                        std::vector<std::uint16_t> fast16(words16, 1);
                        ASSERT_EQ(fn.Convert16TOCOL(c8, mode, pattern, W, H, img.data(), fast8.data()), 0);
                        ASSERT_EQ(fn.Convert16TOCOL16(c16, mode, pattern, W, H, img.data(), fast16.data()), 0);
                        EXPECT_EQ(fast8, plain8) << "8-bit, path '" << path << "' width " << W << " pattern "
                                                 << pattern << " mode " << mode << " vibrance " << vibrance;
                        EXPECT_EQ(fast16, plain16) << "16-bit, path '" << path << "' width " << W << " pattern "
                                                   << pattern << " mode " << mode << " vibrance " << vibrance;
                    }
                    // The variable belongs to the whole process; left set, it would also choose
                    // the path for the tests that run later.
                    unsetenv("NYX_CONV_SIMD");
                }
            }
        }
    }
}

// Goes from temperature and tint to channel factors and back again. 6500 with tint 0 is the
// neutral point, where the three factors are 1.
TEST_F(ConvLibrary, WhitePointModel) {
    float r = 0, g = 0, b = 0;
    ASSERT_EQ(maxLimit(&r, &g, &b, 6500.0f, 0.0f, 12), 0);
    EXPECT_FLOAT_EQ(r, 1.0f);
    EXPECT_FLOAT_EQ(g, 1.0f);
    EXPECT_FLOAT_EQ(b, 1.0f);
    // A warm illuminant needs more blue than red; the smallest factor is 1.
    ASSERT_EQ(maxLimit(&r, &g, &b, 3000.0f, 0.0f, 12), 0);
    EXPECT_FLOAT_EQ(std::min({r, g, b}), 1.0f);
    EXPECT_GT(b, g);
    EXPECT_GT(g, r);

    // GetColorValues inverts the model: channel maxima of a white under the
    // illuminant give back its temperature and tint.
    for (float kelvin : {2500.0f, 4000.0f, 9000.0f}) {
        for (float tint : {-30.0f, 0.0f, 40.0f}) {
            ASSERT_EQ(maxLimit(&r, &g, &b, kelvin, tint, 12), 0);
            float t = 0, k = 0;
            // A channel that needs a larger factor has a lower maximum, so the maxima are the
            // reciprocals: factor 2 becomes 500000. The scale of a million keeps the loss from
            // cutting to int far below the tolerances.
            ASSERT_EQ(fn.GetColorValues(&t, &k, static_cast<int>(1e6f / r), static_cast<int>(1e6f / g),
                                        static_cast<int>(1e6f / b)),
                      0);
            // The temperature tolerance is relative, 8 at 4000 and 18 at 9000, while the tint may
            // differ by 0.1 throughout.
            EXPECT_NEAR(t, kelvin, kelvin * 0.002f);
            EXPECT_NEAR(k, tint, 0.1f);
        }
    }
    float t = 0, k = 0;
    EXPECT_NE(fn.GetColorValues(&t, &k, 0, 100, 100), 0);
}

TEST_F(ConvLibrary, PseudoColourTables) {
    void* c = Create(8, 0, CONV_TYPE_PSEUDO);
    const std::string dir = nyx::test::makeTempDir("lut");
    std::string text = "# red rises, green falls\n";
    for (int i = 0; i < 256; ++i) text += std::to_string(i) + " " + std::to_string(255 - i) + " 7\n";
    ASSERT_TRUE(nyx::test::writeFile(dir + "/ramp.txt", text));
    std::string binary;
    // Red is fixed at 9, green rises and blue falls. The result for 200 thus differs from the text
    // table in every channel, and a mixed-up channel order would be seen. The file has 256 x 3 =
    // 768 bytes.
    for (int i = 0; i < 256; ++i) binary += {static_cast<char>(9), static_cast<char>(i), static_cast<char>(255 - i)};
    ASSERT_TRUE(nyx::test::writeFile(dir + "/ramp.lut", binary));

    auto convert = [&](std::uint16_t v) {
        std::uint16_t src[1] = {v};
        std::uint8_t dst[4] = {};
        fn.Convert16TOPSEUDO(c, 1, 0, 1, 1, src, dst);
        return std::vector<int>{dst[0], dst[1], dst[2]};  // B, G, R
    };
    // Format 2 is text with one red, green, blue triple per entry. Entry 200 is 200 55 7, which
    // the output holds as 7, 55, 200.
    ASSERT_EQ(fn.LoadPseudoLut(c, 2, (dir + "/ramp.txt").c_str()), 0);
    EXPECT_EQ(convert(200), (std::vector<int>{7, 55, 200}));

    // Unusable files are refused and the loaded table stays.
    ASSERT_TRUE(nyx::test::writeFile(dir + "/short.txt", "1 2 3\n"));
    // One triple too many must be refused just like too few: the complete table is followed by a
    // 257th entry.
    ASSERT_TRUE(nyx::test::writeFile(dir + "/bad.txt", text + "1 2 3\n"));
    // 300 does not fit a byte. It comes before an otherwise complete table, so the loader must
    // reject it and not cut it down or skip the line.
    ASSERT_TRUE(nyx::test::writeFile(dir + "/range.txt", "300 0 0\n" + text));
    ASSERT_TRUE(nyx::test::writeFile(dir + "/short.lut", binary.substr(0, 700)));
    for (const auto& [format, name] : std::vector<std::pair<int, std::string>>{
             {2, "short.txt"}, {2, "bad.txt"}, {2, "range.txt"}, {0, "short.lut"}, {2, "missing.txt"},
             {3, "short.txt"}, {1, "short.lut"}}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(fn.LoadPseudoLut(c, format, (dir + "/" + name).c_str()), CONV_ERR_FILE);
        // A load that fills the live table while still reading would fail here: the file has to be
        // accepted in full before it replaces anything.
        EXPECT_EQ(convert(200), (std::vector<int>{7, 55, 200}));
    }
    ASSERT_EQ(fn.LoadPseudoLut(c, 0, (dir + "/ramp.lut").c_str()), 0);
    EXPECT_EQ(convert(200), (std::vector<int>{55, 200, 9}));

    // The plane layouts: all red values, then green, then blue.
    std::string planesText, planesBinary;
    for (int ch = 0; ch < 3; ++ch)
        for (int i = 0; i < 256; ++i) {
            // For 200 red is 55, green 3 and blue 200. The three planes differ, so reading them in
            // the wrong order or as triples changes the result.
            const int v = ch == 0 ? 255 - i : ch == 1 ? 3 : i;
            planesText += std::to_string(v) + (i % 16 == 15 ? "\n" : " ");
            planesBinary += static_cast<char>(v);
        }
    ASSERT_TRUE(nyx::test::writeFile(dir + "/planes.txt", planesText));
    ASSERT_TRUE(nyx::test::writeFile(dir + "/planes.lut", planesBinary));
    ASSERT_EQ(fn.LoadPseudoLut(c, 3, (dir + "/planes.txt").c_str()), 0);
    EXPECT_EQ(convert(200), (std::vector<int>{200, 3, 55}));
    // Puts a different table in between. Both plane files describe the same colours, so without
    // this the check of format 1 would pass on the table that format 3 had left.
    ASSERT_EQ(fn.LoadPseudoLut(c, 0, (dir + "/ramp.lut").c_str()), 0);
    ASSERT_EQ(fn.LoadPseudoLut(c, 1, (dir + "/planes.lut").c_str()), 0);
    EXPECT_EQ(convert(200), (std::vector<int>{200, 3, 55}));
    // The file is valid for format 1, so the refusal concerns the format number, and the code is
    // the argument error and not the file error.
    EXPECT_EQ(fn.LoadPseudoLut(c, 4, (dir + "/planes.lut").c_str()), CONV_ERR_ARGUMENT);
}

TEST_F(ConvLibrary, BadArgumentsAreRefused) {
    void* c = Create(12, 0, CONV_TYPE_BW);
    std::uint16_t src[4] = {};
    // Two rows of two pixels, each padded to four bytes, need these eight bytes.
    std::uint8_t dst[8] = {};
    EXPECT_EQ(fn.Convert16TO8(c, 1, 0, 2, 2, nullptr, dst), CONV_ERR_ARGUMENT);
    EXPECT_EQ(fn.Convert16TO8(c, 1, 0, 2, 2, src, nullptr), CONV_ERR_ARGUMENT);
    EXPECT_EQ(fn.Convert16TO8(c, 1, 0, 0, 2, src, dst), CONV_ERR_ARGUMENT);
    void* none = nullptr;
    ConvertSensorInfo s{};
    // Calls the library directly because Create expects success and would register the handle. A
    // refused type must leave the handle null, so there is nothing to delete.
    EXPECT_EQ(fn.ConvertCreate(&none, &s, 5), CONV_ERR_ARGUMENT);
    EXPECT_EQ(none, nullptr);
}

}  // namespace
