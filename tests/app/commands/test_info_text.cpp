// The parameter text of image sets and recorder comments: table rows, the
// family blocks as whole golden texts, and the decisions at their edges.
#include "commands/infotext.h"

#include <gtest/gtest.h>

using namespace velmora_info;

namespace {

// These pieces are shared by the golden texts, so a change of layout is made once here. The 27
// blanks of kI reach the column where the Lorvanta values start: a 24-character label, the colon
// and two blanks.
const std::string kHead = "\r\n\r\nCamera Settings\r\n";
const std::string kI(27, ' ');
const std::string kBar = kI + "|__________|__________|__________|__________|\r\n";
const std::string kTop = "                            ___________________________________________\r\n";

// A family 1 camera with a full region. The region ends 20 and 16 go with 640 x 512 pixels, which
// fits steps of 32 (20 x 32 = 640, 16 x 32 = 512); the golden texts print it counted from 0, as
// 0-639/0-511.
CamInfo lorvanta(int mode, int trigger, const std::string& text) {
    CamInfo c;
    c.family = 1;
    c.settings.mode = mode;
    c.settings.trigger = trigger;
    c.settings.xStart = 1, c.settings.xEnd = 20, c.settings.yStart = 1, c.settings.yEnd = 16;
    c.settings.binHorz = 1, c.settings.binVert = 1;
    c.settings.text = text;
    c.width = 640, c.height = 512;
    return c;
}

CamInfo vq4(const std::string& name, int model, int mode, const std::string& text) {
    CamInfo c;
    c.family = 3;
    c.name = name;
    c.model = model;
    c.serial = 4711;
    // The settings are filled by position, so reordering the struct's fields would put values in
    // the wrong place, often without a compile error. 650 is printed as 6.50 e/count and 40000000
    // as 40 MHz.
    c.settings = {mode, 0, 1, 1280, 1, 1024, 1, 1, text, 650, 40000000, 0};
    c.width = 1280, c.height = 1024;
    return c;
}

}  // namespace

// A value is right-aligned in eight characters with a blank on either side, which makes a cell of
// ten. The ten digits of 1234567890 do not fit and give a cell of twelve. Values missing from the
// text leave blank cells, so a row still has four.
TEST(InfoText, TableLineCells) {
    std::string t;
    InfoTableLine(t, "10,20,30,40,");
    EXPECT_EQ(t, kI + "|       10 |       20 |       30 |       40 |\r\n");
    t.clear();
    InfoTableLine(t, "10,20,");
    EXPECT_EQ(t, kI + "|       10 |       20 |          |          |\r\n");
    t.clear();
    InfoTableLine(t, "1234567890,");  // a long value widens its cell
    EXPECT_EQ(t, kI + "| 1234567890 |          |          |          |\r\n");
}

TEST(InfoText, DateLine) {
    std::tm t{};
    // std::tm counts months from 0 and years from 1900, so month 1 is printed as 02 and year 126
    // as 2026. The one-digit fields check the leading zeros.
    t.tm_mday = 3, t.tm_mon = 1, t.tm_year = 126, t.tm_hour = 7, t.tm_min = 5, t.tm_sec = 9;
    EXPECT_EQ(DateLine(t), "Record Date: 03.02.2026 Time: 07:05:09\r\n");
}

TEST(InfoText, LorvantaLongExposure) {
    // The timing text is delay, then exposure. Trigger 257 is 0x101 and gives two lines, the
    // sequence and frame start first and the external edge on an indented line below.
    CamInfo c = lorvanta(0x10000, 257, "100,2000\r\n");
    c.doubleImage = true;  // the long-exposure block prints the full height
    EXPECT_EQ(CameraBlock(c), kHead +
                                  "Camera Mode             :  Long Exposure (simultaneous, busy out)\r\n"
                                  "Gain setting            :  normal\r\n"
                                  "Picture Size horz./vert.:  640/512\r\n"
                                  "ROI horz./vert.         :  0-639/0-511\r\n"
                                  "Binning horz./vert.     :  x1/x1\r\n"
                                  "Trigger mode            :  seq. + frame start\r\n" +
                                  kI + "with ext. rising edge\r\n"
                                       "Delay                   :  100 ms\r\n"
                                       "Exposure                :  2000 ms\r\n");
    // With this model and mode the same block prints microseconds, and a delay of -1 drops the
    // whole Delay line instead of printing the number.
    c.model = 7;
    c.settings.mode = 0x80000;
    c.settings.text = "-1,5";
    const std::string b = CameraBlock(c);
    EXPECT_EQ(b.find("Delay"), std::string::npos);
    EXPECT_NE(b.find("Exposure                :  5 us\r\n"), std::string::npos);
    EXPECT_NE(b.find("Camera Mode             :  Fastshutter\r\n"), std::string::npos);
}

TEST(InfoText, LorvantaFastShutterTables) {
    // Standard, high gain: three data lines give one row (the third has no partner)
    CamInfo c = lorvanta(0x00101, 1, "10,20\r\n30,40\r\n50,60\r\n");
    // Kept apart from the head because both tables below share it: column titles, a bar, the units
    // and a second bar, after which the data rows start.
    const std::string rows = kTop +
                             "Table delay/exposure    :  | delay    | exp.     | delay    | exp.     |\r\n" + kBar +
                             kI + "| us       | us       | us       | us       |\r\n" + kBar;
    const std::string head = kHead +
                             "Camera Mode             :  Fast Shutter Standard\r\n"
                             "Gain setting            :  high\r\n"
                             "Picture Size horz./vert.:  640/512\r\n"
                             "ROI horz./vert.         :  0-639/0-511\r\n"
                             "Binning horz./vert.     :  x1/x1\r\n"
                             "External trigger        :  external rising edge\r\n";
    // Each data line is one delay/exposure pair and a row holds two pairs. 10,20 and 30,40 fill
    // the row; 50,60 waits for a partner that does not come and is not printed.
    EXPECT_EQ(CameraBlock(c), head + rows + kI + "|       10 |       20 |       30 |       40 |\r\n" + kBar);
    // a final "-1,-1" line: the third line gets a row of its own, two cells empty
    c.settings.text = "10,20\r\n30,40\r\n50,60\r\n-1,-1\r\n";
    // The closing line makes the difference: it ends the list and lets the waiting 50,60 out as a
    // half-filled row.
    EXPECT_EQ(CameraBlock(c), head + rows + kI + "|       10 |       20 |       30 |       40 |\r\n" + kI +
                                  "|       50 |       60 |          |          |\r\n" + kBar);
    // Cycle has its own header; double shutter has no table
    c.settings.mode = 0x50001;
    // The low digit stays 1 as in the Standard mode, and the upper digits pick the variant: 5 is
    // Cycle, with delays in cycles, and 1 is double shutter.
    EXPECT_NE(CameraBlock(c).find(kI + "|          | cycles   | ns       | ns       |\r\n"), std::string::npos);
    c.settings.mode = 0x10001;
    EXPECT_EQ(CameraBlock(c).find("Table"), std::string::npos);
    c.settings.mode = 0x7;  // an unknown kind: the header alone
    EXPECT_EQ(CameraBlock(c), kHead);
}

TEST(InfoText, LorvantaIntensified) {
    // The first line holds the general values: decay 5 ms, gain 655 in tenths of a percent (65.5
    // %) and, in fourth place, 3 loops. The lines after it are table rows of four values. A row
    // starting with -1 is skipped but does not end the table, so 5,6,7,8 still appears.
    CamInfo c = lorvanta(0x10005, 2, "5,655,0,3\r\n1,2,3,4\r\n-1,0,0,0\r\n5,6,7,8\r\n");
    // The mode becomes 0x10305, and the line holding one blank takes the place of the gain line.
    c.settings.mode |= 0x0300;  // gain bits 3: a line with one blank
    EXPECT_EQ(CameraBlock(c), kHead +
                                  "Camera Mode             :  Multi Trigger\r\n"
                                  " \r\n"
                                  "Picture Size horz./vert.:  640/512\r\n"
                                  "ROI horz./vert.         :  0-639/0-511\r\n"
                                  "Binning horz./vert.     :  x1/x1\r\n"
                                  "External trigger        :  falling edge\r\n"
                                  "MCP - Decay             :  5 ms\r\n"
                                  "MCP - Gain              :  65.5 %\r\n"
                                  "Loops                   :  3\r\n" +
                                  kTop + "Table delay/exposure    :  |        delay        |     exposure        |\r\n" +
                                  kI + "|_____________________|_____________________|\r\n" + kI +
                                  "| ms       | ns       | ms       | ns       |\r\n" + kBar + kI +
                                  "|        1 |        2 |        3 |        4 |\r\n" + kI +
                                  "|        5 |        6 |        7 |        8 |\r\n" + kBar);
}

TEST(InfoText, BrevistoModes) {
    CamInfo c;
    c.family = 2;
    c.width = 1024, c.height = 1024;
    c.doubleImage = true;
    // Binning is given as codes: 1 is printed as x2, and 7, which has no entry, as x7. The double
    // image halves the printed height from 1024 to 512, unlike the Lorvanta long exposure.
    c.settings = {0x10000, 1, 0, 0, 0, 0, 1, 7, "12.5", 1, 33, 0};
    EXPECT_EQ(CameraBlock(c), kHead +
                                  "Camera Mode             : Double shutter\r\n"
                                  "Picture Size horz./vert.: 1024/512\r\n"
                                  "Binning horz./vert.     : x2/x7\r\n"  // an unknown code as it is
                                  "Trigger mode            : intern triggered\r\n"
                                  "Analog Gain             : high\r\n"
                                  "Analog Offset           : 33\r\n"
                                  "Exposure in mS          : 12.5\r\n");
    // Video changes the unit in the exposure label from mS to S, while the text 12.5 is passed
    // through unconverted. Clearing wordA turns the gain from high to low.
    c.settings.mode = 0x20000;
    c.settings.wordA = 0;
    c.doubleImage = false;
    const std::string video = CameraBlock(c);
    EXPECT_NE(video.find("Camera Mode             : Video\r\n"), std::string::npos);
    EXPECT_NE(video.find("Exposure in S           : 12.5\r\n"), std::string::npos);
    EXPECT_NE(video.find("Analog Gain             : low\r\n"), std::string::npos);
    c.settings.mode = 0;
    EXPECT_NE(CameraBlock(c).find("Camera Mode             : Async. shutter\r\n"), std::string::npos);
}

TEST(InfoText, Vq4Block) {
    // The model code replaces "camera" in the name, giving nyx.3500. The timing text holds the
    // delay before the exposure, but the line prints them the other way round.
    const CamInfo c = vq4("nyx.camera", 0x0220, 0x10, "0.500000, 10.000000, -1, -1");
    EXPECT_EQ(CameraBlock(c), kHead +
                                  "Camera Type             : nyx.3500\r\n"
                                  "Picture Size horz./vert.: 1280/1024\r\n"
                                  "ROI horz./vert.         : 1-1280/1-1024\r\n"
                                  "Binning horz./vert.     : x1/x1\r\n"
                                  "Exposure / Delay        : 10.000000 ms / 0.500000 ms\r\n"
                                  "ADC-Operation           : 2\r\n"
                                  "Offset Regulation       : auto\r\n"
                                  "IR-Sensitivity          : off\r\n"
                                  "Pixelrate               : 40 MHz\r\n"
                                  "Conversion factor       : 6.50 e/count\r\n"
                                  "Camera serial number    : 4711\r\n");
    // An "fps" after the first value makes it a frame rate instead of a delay: another label is
    // used, and 25.000000 is shortened to three decimals.
    EXPECT_NE(CameraBlock(vq4("nyx.camera", 0, 0, "25.000000fps, 10.000000, -1, -1"))
                  .find("Framerate / Exposure    : 25.000 fps / 10.000000 ms\r\n"),
              std::string::npos);
    // With mode bit 0x100 set the line shows a dash, not the times from the text.
    EXPECT_NE(CameraBlock(vq4("nyx.camera", 0, 0x100, "1,2")).find("Timing depends on master: -\r\n"),
              std::string::npos);
    // the model table: 0x0110 is a plain entry, codes outside 9 x 7 print "camera"
    EXPECT_EQ(ModelTableEntry(0x0110), "camera");
    // 0x0800 still lies in the last of the nine rows (0 to 8); 0x0900 is the first code past them
    // and must fall back instead of reading beyond the table.
    EXPECT_EQ(ModelTableEntry(0x0800), "ZQT");
    EXPECT_EQ(ModelTableEntry(0x0900), "camera");
    EXPECT_EQ(ModelTableEntry(0xFFF0), "camera");
    // Zefta: neither bit no line, both bits "Slave"
    EXPECT_EQ(CameraBlock(vq4("nyx.zefta", 0, 0, "1,2")).find("Master/Slave"), std::string::npos);
    // 0x3000 is 0x1000 and 0x2000 together. 0x1000 alone gives "Master", so the second bit has to
    // win when both are set.
    EXPECT_NE(CameraBlock(vq4("nyx.zefta", 0, 0x3000, "1,2")).find("Master/Slave Mode       : Slave\r\n"),
              std::string::npos);
    EXPECT_NE(CameraBlock(vq4("nyx.zefta", 0, 0x1000, "1,2")).find("Master/Slave Mode       : Master\r\n"),
              std::string::npos);
    // Comparing with the head's length checks the place as well: the type line comes directly
    // after the header, and a name other than nyx.camera is printed unchanged.
    EXPECT_EQ(CameraBlock(vq4("nyx.other", 0, 0, "1,2")).find("Camera Type             : nyx.other\r\n"),
              kHead.size());
}
