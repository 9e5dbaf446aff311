// The setting-set arithmetic of the VQ4 camera: time bases, timing texts
// under any locale, the ROI grids and symmetry rules, image sizes.
#include "drivers/vq4/vq4_setrules.h"

#include "test_env.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

using namespace vq4;

// The base follows the size of the time, and a boundary value stays in the finer base: 0.01 ms is
// still 10000 in base 0, and 10.0 ms still 10000 in base 1. Just above 0.01 ms the same time
// becomes 10 in base 1. Fractions are cut, not rounded, so 1.2345 ms gives 1234 and 10.5 ms gives
// 10. A negative time becomes 0 in base 0, and one too large for a DWORD is held at 0xFFFFFFFF.
TEST(Vq4SetRules, TimeBasesByTheSizeOfTheTime) {
    struct Case {
        double ms;
        DWORD value;
        WORD base;
    } cases[] = {
        {0.005, 5000, 0},       {0.01, 10000, 0},   {0.0100001, 10, 1}, {10.0, 10000, 1},
        {4.35, 4350, 1},        {10.5, 10, 2},      {20.0, 20, 2},      {-3.0, 0, 0},
        {1e12, 0xFFFFFFFFu, 2}, {1.2345, 1234, 1},
    };
    for (const Case& c : cases) {
        const TimeInBase t = timeFromMs(c.ms);
        EXPECT_EQ(t.value, c.value) << c.ms;
        EXPECT_EQ(t.base, c.base) << c.ms;
    }
    // The way back is a plain scaling by the base: 5000 in base 0 counts millionths of a
    // millisecond, 4350 in base 1 thousandths, 20 in base 2 whole milliseconds.
    EXPECT_DOUBLE_EQ(msFromTime(5000, 0), 0.005);
    EXPECT_DOUBLE_EQ(msFromTime(4350, 1), 4.35);
    EXPECT_DOUBLE_EQ(msFromTime(20, 2), 20.0);
    EXPECT_EQ(truncatedDword(15.0 * 1000.0), 15000u);
    EXPECT_EQ(truncatedDword(50.0 * 1000000.0), 50000000u);
}

// Each case is read in the C locale and again under a comma-decimal one.
void checkTimingTexts() {
    // At least two numbers are needed for ok. A refused text still shows how far the reading got:
    // "5" leaves first at 5.0 with one item, and "fps" on a frame-rate camera sets frameRate
    // although no number was read. The trailing pair may be missing, as in the row with 2 items.
    struct Case {
        const char* text;
        bool frameRateCamera;
        bool ok;
        bool frameRate;
        double first, exposure;
        int items;
    } cases[] = {
        {"0.005,20,0,0", false, true, false, 0.005, 20.0, 4},
        {"15fps,50,0,0", true, true, true, 15.0, 50.0, 4},
        {"0.005,20,0,0", true, true, false, 0.005, 20.0, 4},
        {"1.000000, 2.500000, -1, -1", false, true, false, 1.0, 2.5, 4},
        {" +2e-3,\t7", false, true, false, 0.002, 7.0, 2},
        {"15fps,50,0,0", false, false, false, 15.0, 0.0, 1},  // no frame rates on this camera
        {"5", false, false, false, 5.0, 0.0, 1},
        {"abc,1", false, false, false, 0.0, 0.0, 0},
        {"fps", true, false, true, 0.0, 0.0, 0},
        {"", false, false, false, 0.0, 0.0, 0},
    };
    for (const Case& c : cases) {
        // A new TimingText per row, so that a value left by the row before cannot pass for one
        // that was read from this text.
        TimingText t;
        EXPECT_EQ(parseTimingText(c.text, c.frameRateCamera, t), c.ok) << c.text;
        EXPECT_EQ(t.frameRate, c.frameRate) << c.text;
        EXPECT_DOUBLE_EQ(t.first, c.first) << c.text;
        EXPECT_DOUBLE_EQ(t.exposure, c.exposure) << c.text;
        EXPECT_EQ(t.items, c.items) << c.text;
    }
    // A null text is refused like an unreadable one, without a crash.
    TimingText t;
    EXPECT_FALSE(parseTimingText(nullptr, false, t));
    EXPECT_EQ(formatDelayExposure(0.005, 20.0), "0.005000, 20.000000, -1, -1");
    EXPECT_EQ(formatFrameRate(15.0, 50.0), "15.000000fps, 50.000000, -1, -1");
    // The single argument is the exposure. The first number is a fixed "0.000" with three
    // decimals, and no "fps" stands behind it.
    EXPECT_EQ(formatFpsExposure(1.5), "0.000, 1.500000, -1, -1");
    // what getsettings writes, setcoc reads
    ASSERT_TRUE(parseTimingText(formatFrameRate(12.5, 0.25).c_str(), true, t));
    // The values 12.5 and 0.25 are exact in binary and fit into six decimals, so the round trip
    // through text loses nothing.
    EXPECT_TRUE(t.frameRate);
    EXPECT_DOUBLE_EQ(t.first, 12.5);
    EXPECT_DOUBLE_EQ(t.exposure, 0.25);
}

TEST(Vq4SetRules, TimingTextsWithADecimalPointInAnyLocale) {
    checkTimingTexts();
    // The name is copied because setlocale returns a pointer to storage that a later setlocale
    // call may overwrite.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    if (!nyx::test::setCommaLocale()) GTEST_SKIP() << "no comma-decimal locale can be made here";
    checkTimingTexts();
    // This line is reached even when the ASSERT inside checkTimingTexts fails, because a fatal
    // assertion leaves only the function it stands in. Tests that run later in this process
    // therefore get their old number format back.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(Vq4SetRules, PixelRateOfTheDescriptionOrItsFirst) {
    const DWORD rates[4] = {10000000, 40000000, 0, 0};
    EXPECT_EQ(choosePixelRate(40000000, rates), 40000000u);
    // A rate missing from the description falls back to entry 0, here 10000000, and not to the
    // nearest rate.
    EXPECT_EQ(choosePixelRate(12345, rates), 10000000u);
    EXPECT_EQ(choosePixelRate(0, rates), 10000000u);  // a zero entry never matches
}

TEST(Vq4SetRules, FrameRateTextsOnTheirCameraTypesOnly) {
    // The accepted types form a list and not a range: 0x1302 and 0x1320 are in, while 0x1330 with
    // the same high byte is refused below.
    for (WORD type : {0x1300, 0x1310, 0x1320, 0x1302, 0x1000, 0x1010, 0x1020})
        EXPECT_TRUE(takesFrameRateText(type)) << std::hex << type;
    for (WORD type : {0x0100, 0x1200, 0x1330, 0x0200}) EXPECT_FALSE(takesFrameRateText(type)) << std::hex << type;
}

TEST(Vq4SetRules, TheThreeSymmetryRulesStayApart) {
    // Bit 24 stands for the horizontal symmetry and bit 23 for the vertical one.
    constexpr DWORD kH = 0x1000000u, kV = 0x800000u;
    // The type alone can demand symmetry without any capability bit: 0x1000 mirrors both ways,
    // 0x1302 and 0x1310 only vertically, 0x1320 not at all. The last row sets every other reason
    // for mirroring together with soft, and soft wins in all three rules.
    struct Case {
        DWORD caps;
        WORD type, adcCount, adcOperation;
        bool soft;
        Symmetry setcoc, testcoc, newRoi;
    } cases[] = {
        // two ADCs in use: setcoc and SetNewROI mirror, testcoc ignores the ADCs
        {0, 0x0100, 2, 2, false, {true, false}, {false, false}, {true, false}},
        // capability bit 24 with two ADCs but one in use: only setcoc and testcoc
        {kH, 0x0100, 2, 1, false, {true, false}, {true, false}, {false, false}},
        {kH, 0x0100, 1, 1, false, {true, false}, {true, false}, {true, false}},
        {kV, 0x0100, 1, 1, false, {false, true}, {false, true}, {false, true}},
        {0, 0x1000, 1, 1, false, {true, true}, {true, true}, {true, true}},
        {0, 0x1302, 1, 1, false, {false, true}, {false, true}, {false, true}},
        {0, 0x1310, 1, 1, false, {false, true}, {false, true}, {false, true}},
        {0, 0x1320, 1, 1, false, {false, false}, {false, false}, {false, false}},
        {kH | kV, 0x1000, 2, 2, true, {false, false}, {false, false}, {false, false}},
    };
    for (const Case& c : cases) {
        // The parameter lists carry the difference: setcoc sees the ADCs in use but not their
        // count, testcoc sees neither, and SetNewROI sees both. That is why the second and third
        // rows differ in newRoi alone.
        const Symmetry a = setcocSymmetry(c.caps, c.type, c.adcOperation, c.soft);
        const Symmetry b = testcocSymmetry(c.caps, c.type, c.soft);
        const Symmetry n = setNewRoiSymmetry(c.caps, c.type, c.adcCount, c.adcOperation, c.soft);
        SCOPED_TRACE(::testing::Message() << std::hex << c.caps << " type " << c.type << " adc " << c.adcOperation);
        EXPECT_EQ(a.horizontal, c.setcoc.horizontal);
        EXPECT_EQ(a.vertical, c.setcoc.vertical);
        EXPECT_EQ(b.horizontal, c.testcoc.horizontal);
        EXPECT_EQ(b.vertical, c.testcoc.vertical);
        EXPECT_EQ(n.horizontal, c.newRoi.horizontal);
        EXPECT_EQ(n.vertical, c.newRoi.vertical);
    }
}

TEST(Vq4SetRules, SetcocPutsTheRegionOnTheGridAndMirrorsIt) {
    // Regions are 1-based with both ends included. The start goes down to 1 plus a multiple of the
    // step and the end down to a multiple of it: with step 32, 33..100 becomes 33..96. Width and
    // height are given unbinned.
    struct Case {
        RoiRect in;
        int hs, vs, width, height, hbin, vbin;
        Symmetry sym;
        RoiRect out;
    } cases[] = {
        // symmetric horizontal readout, step 1, width 2048, binning 1
        {{101, 1000, 1, 500}, 1, 1, 2048, 2048, 1, 1, {true, false}, {101, 1948, 1, 500}},
        // the CCD with two ADCs: step 8, width 1392
        {{101, 1000, 1, 1040}, 8, 1, 1392, 1040, 1, 1, {true, false}, {97, 1296, 1, 1040}},
        // a start right of the centre fixes the start from the end
        {{1500, 1900, 1, 10}, 1, 1, 2048, 2048, 1, 1, {true, false}, {149, 1900, 1, 10}},
        // binned: the centre of 1024 binned columns; rows on a grid of 2
        {{1, 1024, 2, 1023}, 16, 2, 2048, 2048, 2, 2, {false, true}, {1, 1024, 1, 1024}},
        // a description without steps: taken as steps of 1
        {{101, 1000, 3, 9}, 0, 0, 2048, 2048, 1, 1, {false, false}, {101, 1000, 3, 9}},
        // no symmetry: only the grid
        {{33, 100, 3, 9}, 32, 4, 2048, 2048, 1, 1, {false, false}, {33, 96, 1, 8}},
    };
    for (const Case& c : cases) {
        // Mirroring comes after the grid and uses start + end = binned width + 1. With step 8, 101
        // first becomes 97, and the end is then 1392 + 1 - 97 = 1296. If the start lies beyond the
        // centre, the end is kept instead: 2049 - 1900 = 149.
        const RoiRect r = setcocRoi(c.in, c.hs, c.vs, c.width, c.height, c.hbin, c.vbin, c.sym);
        SCOPED_TRACE(::testing::Message() << c.in.x0 << ".." << c.in.x1 << " x " << c.in.y0 << ".." << c.in.y1);
        EXPECT_EQ(r.x0, c.out.x0);
        EXPECT_EQ(r.x1, c.out.x1);
        EXPECT_EQ(r.y0, c.out.y0);
        EXPECT_EQ(r.y1, c.out.y1);
    }
}

TEST(Vq4SetRules, TestcocCorrectsToTheCameraLimits) {
    RoiLimits l;
    l.hs = l.vs = 32;
    l.width = l.widthSensor = 2048;
    l.height = l.heightSensor = 2048;
    l.maxBinH = l.maxBinV = 4;
    // A result of 103 says that something was reported, and 0 that the settings passed. The report
    // is no proof of a change, as the row starting at 33 shows.
    struct Case {
        RoiRect in;
        int hbin, vbin;
        RoiRect out;
        int outHbin, outVbin, result;
    } cases[] = {
        {{1, 1000, 1, 2048}, 1, 1, {1, 992, 1, 2048}, 1, 1, 103},
        {{1, 1024, 500, 500}, 1, 1, {1, 1024, 1, 2048}, 1, 1, 103},  // one row: the whole height
        {{33, 64, 1, 64}, 1, 1, {33, 64, 1, 64}, 1, 1, 103},         // 33 is reported, and stays
        {{64, 128, 1, 64}, 1, 1, {64, 128, 1, 64}, 1, 1, 0},         // 64 passes
        {{1, 2048, 1, 2048}, 8, 0, {1, 512, 1, 2048}, 4, 1, 103},    // binning limited, region follows
        {{1, 2048, 1, 64}, 2, 1, {1, 1024, 1, 64}, 2, 1, 103},
        // the last column falls below the first after binning: start one step before it, not below 1
        {{1600, 2048, 1, 64}, 2, 1, {992, 1024, 1, 64}, 2, 1, 103},
        {{1, 2048, 1, 64}, 4, 1, {1, 512, 1, 64}, 4, 1, 103},
    };
    for (const Case& c : cases) {
        // testcocRoi corrects the region and both binnings in place, so it works on copies of the
        // row.
        RoiRect r = c.in;
        int hbin = c.hbin, vbin = c.vbin;
        SCOPED_TRACE(::testing::Message() << c.in.x0 << ".." << c.in.x1 << " x " << c.in.y0 << ".." << c.in.y1);
        EXPECT_EQ(testcocRoi(r, hbin, vbin, l), c.result);
        EXPECT_EQ(r.x0, c.out.x0);
        EXPECT_EQ(r.x1, c.out.x1);
        EXPECT_EQ(r.y0, c.out.y0);
        EXPECT_EQ(r.y1, c.out.y1);
        EXPECT_EQ(hbin, c.outHbin);
        EXPECT_EQ(vbin, c.outVbin);
    }

    // No step: the whole width, reported unless already so.
    RoiLimits none = l;
    // A step of 0 means something else here than in setcocRoi, where it counts as 1: the region is
    // widened to columns 1..2048.
    none.hs = 0;
    RoiRect r{1, 2048, 1, 64};
    int hbin = 1, vbin = 1;
    EXPECT_EQ(testcocRoi(r, hbin, vbin, none), 0);
    r = {5, 100, 1, 64};
    EXPECT_EQ(testcocRoi(r, hbin, vbin, none), 103);
    EXPECT_EQ(r.x0, 1);
    EXPECT_EQ(r.x1, 2048);

    // Rolling-shutter sCMOS: at least 16 rows about the centre, no report for that.
    RoiLimits rs = l;
    rs.hs = 4;
    rs.vs = 1;
    // Only heightSensor is raised, height stays 2048. The expected rows add up to 1072 + 1089 =
    // 2161, so the centre is taken from the 2160 rows of the sensor.
    rs.heightSensor = 2160;
    rs.cameraType = 0x1300;
    r = {1, 2048, 1000, 1010};
    EXPECT_EQ(testcocRoi(r, hbin, vbin, rs), 0);
    EXPECT_EQ(r.y0, 1072);
    EXPECT_EQ(r.y1, 1089);

    // Symmetry with the binning being tested, no report for it.
    RoiLimits sym = l;
    // With a step of 1 the grid finds nothing to report, so a result other than 0 could only come
    // from the mirroring, which moves the end to 2049 - 101 = 1948.
    sym.hs = 1;
    sym.sym.horizontal = true;
    r = {101, 1000, 1, 64};
    hbin = 1;
    EXPECT_EQ(testcocRoi(r, hbin, vbin, sym), 0);
    EXPECT_EQ(r.x1, 1948);
}

TEST(Vq4SetRules, NewRegionFromSensorPixels) {
    // The input is in unbinned sensor pixels, the output in binned ones. Mirror and flip reverse a
    // range about the sensor: columns 1..100 of 2048 become 2049 - 100 = 1949 up to 2049 - 1 =
    // 2048. Ends beyond the sensor are cut to it, so 3000 with binning 2 gives 1024.
    struct Case {
        RoiRect in;
        int hs, hbin, vbin;
        bool mirror, flip;
        Symmetry sym;
        RoiRect out;
    } cases[] = {
        {{100, 1000, 1, 500}, 32, 1, 1, false, false, {}, {97, 992, 1, 500}},
        {{1, 100, 1, 500}, 1, 1, 1, true, false, {}, {1949, 2048, 1, 500}},
        {{1, 100, 1, 500}, 1, 1, 1, false, true, {}, {1, 100, 1549, 2048}},
        {{1, 100, 1, 2048}, 1, 2, 2, false, false, {}, {1, 50, 1, 1024}},
        {{3, 3000, 1, 4000}, 1, 2, 2, false, false, {}, {1, 1024, 1, 1024}},  // held on the sensor
        {{101, 1000, 1, 500}, 1, 1, 1, false, false, {true, false}, {101, 1948, 1, 500}},
        {{101, 1000, 1, 500}, 1, 1, 1, false, false, {false, true}, {101, 1000, 1, 2048}},
    };
    for (const Case& c : cases) {
        NewRoiInput in;
        in.hs = c.hs;
        // The sizes for the symmetry and the copies of the binning are separate inputs. These rows
        // keep each pair equal.
        in.width = in.height = in.symWidth = in.symHeight = 2048;
        in.mirror = c.mirror;
        in.flip = c.flip;
        in.hbin = in.copyHbin = c.hbin;
        in.vbin = in.copyVbin = c.vbin;
        in.sym = c.sym;
        const RoiRect r = newRoiToBinned(c.in, in);
        SCOPED_TRACE(::testing::Message() << c.in.x0 << ".." << c.in.x1 << " x " << c.in.y0 << ".." << c.in.y1);
        EXPECT_EQ(r.x0, c.out.x0);
        EXPECT_EQ(r.x1, c.out.x1);
        EXPECT_EQ(r.y0, c.out.y0);
        EXPECT_EQ(r.y1, c.out.y1);
    }
}

TEST(Vq4SetRules, OldRegionPositionInSensorPixels) {
    int column = 0, row = 0;
    // The position is 0-based, while the region counts from 1: column 101 becomes 100.
    oldRoiPosition({101, 1000, 11, 500}, 1, 1, 2048, 2048, false, false, column, row);
    EXPECT_EQ(column, 100);
    EXPECT_EQ(row, 10);
    // With mirror and flip the end of the region becomes its origin, scaled back by the binning:
    // 4096 - 1000 * 2 = 2096 columns and 4096 - 500 * 2 = 3096 rows.
    oldRoiPosition({101, 1000, 11, 500}, 2, 2, 4096, 4096, true, true, column, row);
    EXPECT_EQ(column, 4096 - 2000);
    EXPECT_EQ(row, 4096 - 1000);
}

TEST(Vq4SetRules, ImageSizesIn64BitsWithALimit) {
    // Two bytes per pixel. A size of 0 is the answer for anything that cannot be allocated, be it
    // empty, negative or too large.
    EXPECT_EQ(imageBytes(2560, 2160), 2560 * 2160 * 2);
    EXPECT_EQ(imageBytes(65535, 65535), 0);  // 8 GB: beyond what any buffer may take
    EXPECT_EQ(imageBytes(std::int64_t(1) << 40, 2), 0);
    EXPECT_EQ(imageBytes(0, 100), 0);
    EXPECT_EQ(imageBytes(-5, 100), 0);
    // The limit itself is still allowed: 16384 * 32768 * 2 is 2^30 bytes.
    EXPECT_EQ(imageBytes(16384, 32768), kMaxImageBytes);
}

}  // namespace
