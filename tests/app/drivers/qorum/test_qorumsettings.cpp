// The Brevisto settings window's arithmetic: camera type rows, exposure texts
// and their limits, and the information lines.
#include "drivers/board/qorumsettings.h"

#include "test_env.h"

#include <gtest/gtest.h>

#include <clocale>

using namespace qorum;

// No column can be worked out from another: 75 and 81 share a model word but only 75 allows
// binning by 4, and 33 and 75 share a size but need 100 and 103 us a line.
TEST(QorumSettings, TypeRowsModelWordsAndBinning) {
    const struct {
        int type, width, height, line;
        const char* model;
        bool bin4;
    } rows[] = {{0, 640, 480, 50, "VGA (", true},     {17, 1280, 1024, 77, "SVGA (", false},
                {33, 1360, 1024, 100, "HiRes (", false}, {48, 752, 290, 110, "", false},
                {9, 640, 480, 40, "VGA (", true},      {75, 1360, 1024, 103, "QE (", true},
                {81, 1624, 1236, 95, "QE (", false},   {144, 1280, 1024, 40, "", false},
                {2, 512, 512, 100, "", true}};
    for (const auto& r : rows) {
        // Names the camera type in a failure, as all rows share the same checks.
        SCOPED_TRACE(r.type);
        const CameraTypeRow row = cameraTypeRow(r.type);
        EXPECT_EQ(row.width, r.width);
        EXPECT_EQ(row.height, r.height);
        EXPECT_EQ(row.lineTimeUs, r.line);
        EXPECT_STREQ(modelWord(r.type), r.model);
        EXPECT_EQ(allowsBinning4(r.type), r.bin4);
    }
}

TEST(QorumSettings, ExposureTextsKeepTheirPointUnderACommaLocale) {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    // Without such a locale the checks still run, and the last line only logs that the comma case
    // was not covered.
    const bool comma = nyx::test::setCommaLocale();
    EXPECT_EQ(formatExposure(0.02), "0.020");
    EXPECT_EQ(formatExposure(10), "10.000");
    EXPECT_EQ(formatExposure(65.5), "65.500");
    double v = 0;
    EXPECT_TRUE(parseExposure("2.5", v));
    EXPECT_DOUBLE_EQ(v, 2.5);
    // Only the point separates decimals, even where the locale uses a comma. A point with no digit
    // after it is refused as well.
    EXPECT_FALSE(parseExposure("2,5", v));
    EXPECT_FALSE(parseExposure("0.", v));
    EXPECT_FALSE(parseExposure("", v));
    EXPECT_EQ(infoLine(InfoState{}, 2).find(','), std::string::npos);
    std::setlocale(LC_NUMERIC, saved.c_str());
    if (!comma) GTEST_LOG_(INFO) << "no comma-decimal locale on this machine; formatting checked in C only";
}

// Digits past the third are cut, not rounded, so 0.0019 gives 1. Text that is no number gives 0,
// and a value too large stops at the highest 32-bit int.
TEST(QorumSettings, ThousandthsAreExact) {
    EXPECT_EQ(exposureThousandths("0.290"), 290);
    EXPECT_EQ(exposureThousandths("2.5"), 2500);
    EXPECT_EQ(exposureThousandths("0.0019"), 1);
    EXPECT_EQ(exposureThousandths("x"), 0);
    EXPECT_EQ(exposureThousandths("1e300"), 2147483647);
}

TEST(QorumSettings, TypedExposureIsCutAndLimited) {
    const struct {
        const char* text;
        double minimum;
        const char* corrected;  // null: left as typed
    } cases[] = {{"70", kMinShortMs, "65.500"},   {"0.0012", kMinShortMs, "0.005"}, {"0.0012", kMinLongS, "0.001"},
                 {"1.23456", kMinLongS, "1.234"}, {"0", kMinShortMs, nullptr},      {"0.", kMinShortMs, nullptr},
                 {"0.0", kMinLongS, nullptr},      {"0.00", kMinShortMs, nullptr},   {"0.000", kMinShortMs, "0.005"},
                 {"00", kMinLongS, "0.001"},       {"0.002", kMinShortMs, "0.005"},  {"0.05", kMinLongS, nullptr},
                 {"2.5", kMinShortMs, nullptr},    {"65.5", kMinLongS, nullptr},     {"abc", kMinShortMs, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string out;
        // The result says whether there is a correction, and out is looked at only in that case.
        // Valid texts such as 2.5 are not padded to three decimals.
        EXPECT_EQ(correctTypedExposure(c.text, c.minimum, out), c.corrected != nullptr);
        if (c.corrected) {
            EXPECT_EQ(out, c.corrected);
        }
    }
}

TEST(QorumSettings, InformationLines) {
    InfoState s;
    s.cameraType = 17;
    s.doubleImage = true;
    s.temperature = 38;
    s.modeIndex = 2;
    s.longMode = true;
    s.exposure = 0.02;
    // Index 1 means binning by 2. It halves the lines to read and, with hbinIndex, both sides of
    // the image: 1280 x 1024 becomes 640 x 512.
    s.vbinIndex = 1;
    s.hbinIndex = 1;
    s.sensorWidth = 1280;
    s.sensorHeight = 1024;
    s.triggerIndex = 1;
    s.gainIndex = 1;
    EXPECT_EQ(infoLine(s, 0), "Brevisto: SVGA (1280x1024) color, DoubleShutter");
    EXPECT_EQ(infoLine(s, 1), "Electronic temperature: 38 \xC2\xB0" "C");
    // readout 1024 x 77 us / 2 = 39.4 ms; long mode: the longer of readout and 20 ms
    EXPECT_EQ(infoLine(s, 2), "Exposure Time: 0.020 s  Readout: 39.4 ms max fps:  25.4");
    EXPECT_EQ(infoLine(s, 3), "Image size: 640 x 512  Binning: Horz. 2 Vert. 2");
    EXPECT_EQ(infoLine(s, 4), "Trigger mode: intern  Camera Mode: Video");
    EXPECT_EQ(infoLine(s, 5), "Analog Values: Gain high");
    // The unit of the exposure changes with this flag, from seconds to milliseconds. The frame
    // time is now the sum of readout and exposure, not the longer of the two.
    s.longMode = false;
    s.modeIndex = 0;
    s.exposure = 10.6;
    // The sensor size in the state stays 1280 x 1024, yet the lines below use 752 x 290, which
    // comes from the type's row.
    s.cameraType = 48;
    s.doubleImage = false;
    s.triggerIndex = 0;
    // hbinIndex is still 1 while the readout is the full 290 lines, so only vertical binning
    // shortens it. The rate is 1000 / (31.9 + 10.6) = 23.5.
    s.vbinIndex = 0;
    // 290 x 110 us = 31.9 ms, plus 10.6 ms
    EXPECT_EQ(infoLine(s, 2), "Exposure Time: 10.600 ms  Readout: 31.9 ms max fps:  23.5");
    EXPECT_EQ(infoLine(s, 0), "Brevisto: 752x290) black/white, no DoubleShutter");
    EXPECT_EQ(infoLine(s, 4), "Trigger mode: extern  Camera Mode: Async Shutter");
}
