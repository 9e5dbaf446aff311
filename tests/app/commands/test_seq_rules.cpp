// The naming, numbering limits and flag words of the recorder sequence
// commands, table by table.
#include "commands/seqnaming.h"

#include <gtest/gtest.h>

#include <vector>

using namespace velmora_seq;

TEST(SequenceNames, NumberedNamesStemsAndTitles) {
    struct Row {
        const char* name;
        int digits;
        int number;
        const char* openStem;
    };
    const Row rows[] = {
        {"scan_0001.b16", 4, 1, "scan"},
        {"scan_0007.tif", 4, 7, "scan"},
        {"scan_000001.tif", 6, 1, "scan"},
        {"a_b_9999.b16", 4, 9999, "a_b"},
        {"run_003.b16", 0, -1, "run_003"},     // three digits: not numbered
        {"run_0003A.tif", 0, -1, "run_0003A"},  // the A/B halves open as files without number
        {"movie.tif", 0, -1, "movie"},
        {"x_00a1.b16", 0, -1, "x_00a1"},
        {"seq.nyxraw", 0, -1, "seq"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(NumberedDigits(r.name), r.digits) << r.name;
        EXPECT_EQ(NumberOf(r.name), r.number) << r.name;
        EXPECT_EQ(OpenStem(r.name), r.openStem) << r.name;
    }
    EXPECT_EQ(OpenTitleSuffix("scan_0004.b16"), " - scan");
    EXPECT_EQ(OpenCommentFile("/d/", "scan_0004.b16", true, false), "/d/scan.rec");
    EXPECT_EQ(OpenCommentFile("/d/", "seq.nyxraw", false, true), "/d/seq.rec");
    EXPECT_EQ(OpenCommentFile("/d/", "movie.tif", false, false), "/d/movie.rec");
}

TEST(SequenceNames, SaveStemAndFileNames) {
    const std::pair<const char*, const char*> stems[] = {
        {"run_0003", "run"}, {"run_0003A", "run"}, {"run_0003B", "run"}, {"run_003", "run_003"},
        {"run_000003", "run_000003"}, {"run_00x3", "run_00x3"}, {"run", "run"}, {"a_1_0002", "a_1"},
    };
    for (const auto& [in, out] : stems) EXPECT_EQ(SaveStem(in), out) << in;
    EXPECT_EQ(SaveTitleSuffix("run_0003.b16"), " - run");
    EXPECT_EQ(SaveTitleSuffix("seq.nyxraw"), " - seq");
    EXPECT_EQ(NumberedFileName("/d/", "run", 1, "b16", false), "/d/run_0001.b16");
    EXPECT_EQ(NumberedFileName("/d/", "run", 12000, "b16", false), "/d/run_12000.b16");  // written in full
    EXPECT_EQ(NumberedFileName("/d/", "run", 7, "tif", true), "/d/run_000007.tif");
}

TEST(SequenceNames, NumberingLimitsOfSingleFiles) {
    // 12,000 images without six digits: cut to first + 9998 after Yes
    NumberingCheck c = CheckNumbering(1, 12000, 1, false);
    EXPECT_TRUE(c.tooMany);
    EXPECT_EQ(c.cutLast, 9999);
    EXPECT_FALSE(c.numberTooHigh);
    EXPECT_NE(TooManyText(false).find("more than 9999"), std::string::npos);
    EXPECT_NE(TooManyText(false).find("Use 6 Digits"), std::string::npos);
    // with six digits the same range fits
    c = CheckNumbering(1, 12000, 1, true);
    EXPECT_FALSE(c.tooMany);
    EXPECT_FALSE(c.numberTooHigh);
    // a start number that pushes the last name past _9999
    c = CheckNumbering(1, 100, 9950, false);
    EXPECT_FALSE(c.tooMany);
    EXPECT_TRUE(c.numberTooHigh);
    EXPECT_NE(NumberTooHighText(false).find(" 9999"), std::string::npos);
    EXPECT_FALSE(CheckNumbering(1, 100, 9900, false).numberTooHigh);  // the last name is _9999
}

TEST(SequenceNames, ReadAndWriteFlagsOfARangeWithStep) {
    // 1..10 at step 4 writes 1, 5, 9; 9 is read as the last and written without 4
    struct Row {
        int n, read;
        unsigned write;
    };
    const Row rows[] = {{1, 11, 0x1000 | 2 | 4}, {5, 9, 0x1000 | 2 | 4}, {9, 13, 0x1000 | 2}};
    for (const Row& r : rows) {
        EXPECT_EQ(ReadFlags(r.n, 1, 10, 4), r.read) << r.n;
        EXPECT_EQ(WriteFlags(r.n, 10, 4, false, true), r.write) << r.n;
    }
    // the last image of the range itself, one file, split double images
    EXPECT_EQ(ReadFlags(10, 1, 10, 1), 13);
    EXPECT_EQ(WriteFlags(10, 10, 1, true, false), 1u);
    EXPECT_EQ(WriteFlags(3, 10, 1, false, false), 0x1000u | 4u);
    // a range of one image is read as the first
    EXPECT_EQ(ReadFlags(4, 4, 4, 1), 11);
}
