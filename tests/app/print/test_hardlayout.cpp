// The hard copy's parameter block by camera family and mode, as rows of the
// print grid, without a printer: the rows a trigger text of two lines moves,
// the rows negative times leave empty, the ruled tables of the fast-shutter
// and Mirux modes, the demo camera's defaults and the model names.
#include "print/hardlayout.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Row -> text, with the blanks of the texts' alignment collapsed.
std::map<int, std::string> rows(const HardBlock& b) {
    // A row with more than one text keeps only the last one. Runs of blanks shrink to one, but
    // line ends stay, so the expected strings still show which texts carry a trailing CR LF.
    std::map<int, std::string> out;
    for (const HardText& t : b.texts) {
        std::string s;
        for (char c : t.text)
            if (!(c == ' ' && !s.empty() && s.back() == ' ')) s += c;
        out[t.row] = s;
    }
    return out;
}

// The ROI is given in blocks of 32 pixels, counted from 1: 2 to 11 prints as (2-1)*32 = 32 to
// 11*32-1 = 351, and 1 to 8 as 0 to 255. The image size agrees with it: ten blocks are 320 wide,
// and eight blocks halved by the vertical binning are 128 high.
HardInput lorvanta(int mode, int trigger, const std::string& text) {
    HardInput in;
    in.kamType = 1;
    in.mode = mode;
    in.trigger = trigger;
    in.roiX1 = 2;
    in.roiX2 = 11;
    in.roiY1 = 1;
    in.roiY2 = 8;
    in.binHorz = 1;
    in.binVert = 2;
    in.text = text;
    in.imageWidth = 320;
    in.imageHeight = 128;
    in.bitmapWidth = 320;
    in.bitmapHeight = 128;
    return in;
}

}  // namespace

TEST(HardLayout, LorvantaLongExposureRowsFollowTheTriggerText) {
    const struct {
        int trigger;
        const char* text;
        int delayRow;  // -1: no delay line
        int exposureRow;
        // The first free row after the block. It counts the row that a negative time leaves empty:
        // with trigger 514 the delay is in row 14, row 15 stays blank and the next row is 16.
        int next;
        const char* triggerLine;
    } cases[] = {
        {0, "0,10,-1,-1", 13, 14, 15, "Trigger mode : auto start, auto frame"},
        {257, "5,20,-1,-1", 14, 15, 16, "Trigger mode : seq. + frame start\r\n with ext. rising edge"},
        {3, "-1,20", -1, 14, 15, "Trigger mode : none"},  // a negative delay keeps its row empty
        {514, "7,-1", 14, -1, 16, "Trigger mode : seq. + frame start\r\n with ext. falling edge"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trigger);
        const HardBlock b = HardParameterBlock(lorvanta(0x10100, c.trigger, c.text));
        auto r = rows(b);
        EXPECT_EQ(r[7], "Camera Mode : Long Exposure (simultaneous, busy out)\r\n");
        EXPECT_EQ(r[8], "Gain setting : high\r\n");
        EXPECT_EQ(r[9], "Picture Size horz./vert.: 320/128\r\n");
        EXPECT_EQ(r[10], "ROI horz./vert. : 32-351/0-255\r\n");
        EXPECT_EQ(r[11], "Binning horz./vert. : x1/x2\r\n");
        EXPECT_EQ(r[12], c.triggerLine);
        if (c.delayRow > 0) {
            // Only the label is compared here, as value and unit differ by case; the microsecond
            // cases below check whole lines.
            EXPECT_EQ(r[c.delayRow].substr(0, 8), "Delay : ");
        }
        if (c.exposureRow > 0) {
            EXPECT_EQ(r[c.exposureRow].substr(0, 11), "Exposure : ");
        }
        // The second line of a long trigger text belongs to the text of row 12, so row 13 has no
        // entry of its own. The check uses count() because operator[] would create the very row
        // that must be absent.
        for (int row = 13; row < c.next; ++row) {
            if (row != c.delayRow && row != c.exposureRow) {
                EXPECT_EQ(r.count(row), 0u) << row;
            }
        }
        EXPECT_EQ(b.nextRow, c.next);
        EXPECT_FALSE(b.table);
    }
    // microseconds on model 7 in the fast-shutter bit, else milliseconds
    HardInput micro = lorvanta(0x80000, 0, "3,4");
    micro.model = 7;
    EXPECT_EQ(rows(HardParameterBlock(micro))[13], "Delay : 3 us\r\n");
    micro.model = 2;
    EXPECT_EQ(rows(HardParameterBlock(micro))[14], "Exposure : 4 ms\r\n");
}

TEST(HardLayout, DemoCameraPrintsTheLongExposureDefaults) {
    HardInput in = lorvanta(0x30001, 2, "9,9");
    in.demo = true;
    // HardDefaults works on the input itself and has to run before the block is built. The 9,9 of
    // the text must not reach the page: both times print as 0.
    HardDefaults(in);
    auto r = rows(HardParameterBlock(in));
    EXPECT_EQ(r[10], "ROI horz./vert. : 0-63/0-63\r\n");
    EXPECT_EQ(r[11], "Binning horz./vert. : x0/x0\r\n");
    EXPECT_EQ(r[13], "Delay : 0 ms\r\n");
    EXPECT_EQ(r[14], "Exposure : 0 ms\r\n");
}

TEST(HardLayout, FastShutterTableTakesLinesInPairs) {
    // pairs of lines make a row; a pair whose first line starts with '-' is
    // skipped; a second line starting with '-' leaves its field empty; a
    // last single line is not printed
    HardBlock b = HardParameterBlock(lorvanta(1, 1, "100,200\r\n300,400\r\n-1,0\r\n5,6\r\n7,8\r\n-9,9\r\n11,12"));
    auto r = rows(b);
    EXPECT_EQ(r[7], "Camera Mode : Fast Shutter Standard");
    EXPECT_EQ(r[11], "External trigger : external rising edge");
    EXPECT_EQ(r[12], "Table delay/exposure : delay exp. delay exp.");
    ASSERT_TRUE(b.table);
    EXPECT_EQ(b.tableRow, 12);
    EXPECT_EQ(b.unitRow, " us, us, us, us,");
    EXPECT_EQ(b.valueRows, (std::vector<std::string>{"100,200,300,400,", "7,8,,"}));
    // Each value row moves the next free row on by one from the table's row: 12 + 2 = 14. The unit
    // row is not counted.
    EXPECT_EQ(b.nextRow, 14);

    b = HardParameterBlock(lorvanta(0x50001, 0, "1,10\r\n20,30\r\n"));
    EXPECT_EQ(rows(b)[12], "Table delay/exposure : no. of delay exp.");
    EXPECT_EQ(b.unitRow, "  , cycles, ns, ns,");
    // The line end after the second line does not start another pair, so there is one row.
    EXPECT_EQ(b.valueRows, (std::vector<std::string>{"1,10,20,30,"}));

    HardInput dbl = lorvanta(0x10001, 0, "1,2\r\n3,4");
    dbl.doubleImage = true;
    b = HardParameterBlock(dbl);
    EXPECT_FALSE(b.table);  // double shutter: no table
    // A double image holds two windows, so the printed height is half of the bitmap's: 128 / 2 =
    // 64.
    EXPECT_EQ(rows(b)[8], "Picture Size horz./vert.: 320/64\r\n");
    EXPECT_EQ(b.nextRow, 12);
}

TEST(HardLayout, MiruxTableHasOneRowForADoubleImage) {
    // The first line holds the settings above the table: 25 is the decay in ms, 153 the gain in
    // tenths of a percent (15.3 %), and the last field the loops. From the second line on, each
    // line is a table row by itself, not half of a pair, and the closing -1,-1 prints nothing.
    const std::string text = "25,153,0,3\r\n1,0,2,500\r\n3,0,4,600\r\n-1,-1";
    HardInput in = lorvanta(5, 1, text);
    HardBlock b = HardParameterBlock(in);
    auto r = rows(b);
    EXPECT_EQ(r[7], "Channel Mode : Single Trigger");
    EXPECT_EQ(r[13], "MCP - Decay : 25 ms");
    EXPECT_EQ(r[14], "MCP - Gain : 15.3 %");
    EXPECT_EQ(r[15], "Loops : 3");
    EXPECT_EQ(r[16], "Table delay/exposure : delay exposure");
    EXPECT_EQ(b.tableRow, 16);
    EXPECT_EQ(b.unitRow, " ms, ns, ms, ns,");
    EXPECT_EQ(b.valueRows, (std::vector<std::string>{"1,0,2,500,", "3,0,4,600,"}));
    EXPECT_EQ(b.nextRow, 18);

    in.doubleImage = true;
    // Window B takes the second table line, so a single value row remains and the next row is 16 +
    // 1 = 17.
    in.windowB = true;
    b = HardParameterBlock(in);
    EXPECT_EQ(b.valueRows, (std::vector<std::string>{"3,0,4,600,"}));
    EXPECT_EQ(b.nextRow, 17);

    in = lorvanta(0x20005, 2, "25,100,0,0\r\n1,0,2,500");  // no loops: the table moves up
    b = HardParameterBlock(in);
    EXPECT_EQ(rows(b)[15], "Table delay/exposure : delay exposure");
    EXPECT_EQ(b.nextRow, 16);
}

TEST(HardLayout, OtherLorvantaModesPrintNothing) {
    const HardBlock b = HardParameterBlock(lorvanta(3, 0, "1,2"));
    EXPECT_TRUE(b.texts.empty());
    // With no text at all the next row stays at 7, the row where the other blocks begin.
    EXPECT_EQ(b.nextRow, 7);
}

TEST(HardLayout, BrevistoAndVq4Blocks) {
    HardInput q;
    q.kamType = 2;
    q.mode = 0x20000;
    q.trigger = 1;
    // For this camera type the binning numbers are not printed as they stand: 2 gives x4 and 1
    // gives x2. The other two types print the number itself.
    q.binHorz = 2;
    q.binVert = 1;
    q.valueA = 1;
    q.text = "0.04";
    q.bitmapWidth = 752;
    q.bitmapHeight = 582;
    auto r = rows(HardParameterBlock(q));
    EXPECT_EQ(r[7], "Camera Mode : Video");
    EXPECT_EQ(r[9], "Binning horz./vert. : x4/x2");
    EXPECT_EQ(r[10], "Trigger mode : intern triggered");
    EXPECT_EQ(r[11], "Analog Gain : high");
    EXPECT_EQ(r[12], "Exposure in S : 0.04");
    // The mode changes only the unit in the label; the exposure text 0.04 is copied without
    // conversion.
    q.mode = 0x10000;
    EXPECT_EQ(rows(HardParameterBlock(q))[12], "Exposure in mS : 0.04");

    HardInput v;
    v.kamType = 3;
    v.mode = 0x50;
    v.model = 0x1300;
    // Here the ROI is in pixels and printed unchanged, unlike the 32-pixel blocks above.
    v.roiX1 = 1;
    v.roiX2 = 640;
    v.roiY1 = 17;
    v.roiY2 = 496;
    v.binHorz = 2;
    v.binVert = 4;
    // The delay comes first in the text and the exposure second, but the line prints them the
    // other way round, with six decimals.
    v.text = "0.5 12.25\r\n";
    // valueA is in hundredths (150 prints as 1.50 e/count) and valueB in Hz (40000000 prints as 40
    // MHz).
    v.valueA = 150;
    v.valueB = 40000000;
    v.bitmapWidth = 320;
    v.bitmapHeight = 120;
    const HardBlock b = HardParameterBlock(v);
    r = rows(b);
    EXPECT_EQ(r[7], "Camera Type : nyx");
    EXPECT_EQ(r[8], "Picture size horz./vert.: 320/120");
    EXPECT_EQ(r[9], "ROI horz./vert. : 1-640/17-496\r\n");
    EXPECT_EQ(r[10], "Binning horz./vert. : x2/x4");
    EXPECT_EQ(r[11], "Exposure / Delay : 12.250000 ms / 0.500000 ms");
    EXPECT_EQ(r[12], "ADC-Operation : 2");
    EXPECT_EQ(r[13], "Offset Regulation : auto");
    EXPECT_EQ(r[14], "IR-Sensitivity : on");
    EXPECT_EQ(r[15], "Pixelrate : 40 MHz");
    EXPECT_EQ(r[16], "Conversion factor : 1.50 e/count");
    EXPECT_EQ(b.nextRow, 17);
}

TEST(HardLayout, HeadingsAndModelNames) {
    HardInput in;
    const struct {
        int cameras;
        bool doubleImage, windowB;
        // Counted from 0, while the heading counts from 1: index 1 is Camera 2. With a single
        // camera the number is left out, and the window letter appears only for a double image.
        int index;
        const char* heading;
    } cases[] = {
        {1, false, false, 0, "Velmora - Print Of Image"},
        {1, true, false, 0, "Velmora - Print Of Image Window A"},
        {1, true, true, 0, "Velmora - Print Of Image Window B"},
        {2, false, false, 1, "Velmora - Print Of Camera 2"},
        {2, true, false, 0, "Velmora - Print Of Camera 1A"},
        {2, true, true, 0, "Velmora - Print Of Camera 1B"},
    };
    for (const auto& c : cases) {
        // The input is shared by all cases, so each one sets all four fields and nothing carries
        // over from the case before.
        in.numCameras = c.cameras;
        in.doubleImage = c.doubleImage;
        in.windowB = c.windowB;
        in.cameraIndex = c.index;
        EXPECT_EQ(HardHeading(in), c.heading);
    }
    // The high byte picks the table's row and the next four bits its column: 0x0820 is row 8,
    // column 2. Anything without an entry falls back to the bare family name.
    EXPECT_EQ(HardModelName(0x0100), "nyx.lumen 1");
    EXPECT_EQ(HardModelName(0x0820), "nyx.vista 4 QE");
    EXPECT_EQ(HardModelName(0x1300), "nyx");  // row 0x13 is past the table
    EXPECT_EQ(HardModelName(0x0170), "nyx");  // column 7 is past the table
    EXPECT_EQ(HardModelName(0x0400), "nyx");  // an empty entry
}
