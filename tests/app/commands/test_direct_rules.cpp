// The rules of direct recording and of the settings overview without a
// window: types, questions, stems, names, the start flag word, the fifo's
// memory check and the overview's texts per camera family.
#include "commands/directrecrules.h"
#include "frame/framestate.h"
#include "commands/overviewtext.h"

#include <gtest/gtest.h>

using namespace velmora_direct;

// Checks plain functions by value, with no window, camera or file involved. Three of the four
// tests follow a direct recording's choices: a filter index and extension become a type, the type
// selects the warning, the index also decides how the stem is cut, and frame flags and block sizes
// become a start word and a memory demand. The last test feeds one set of camera values per row to
// a single function and compares every text and number it returns. The tests share no state and
// can run in any order.
TEST(DirectRules, TypeOfEachChoice) {
    struct Case {
        int index;
        const char* ext;
        // Members are type, option, known. Index 8 lets the extension decide: "tif" gives {3, 2,
        // true} just as index 4 does, "b16" gives type 1, and "jpg" is unknown. An empty extension
        // is unknown even with index 1.
        DirectType want;
    } cases[] = {
        {1, "b16", {1, 0, true}},   {2, "fts", {2, 0, true}},    {3, "tif", {3, 0, true}},
        {4, "tif", {3, 2, true}},   {8, "tif", {3, 2, true}},    {5, "nyxraw", {12, 0, true}},
        {6, "tif", {4, 0, true}},   {7, "bmp", {5, 0, true}},    {8, "b16", {1, 0, true}},
        {8, "jpg", {0, 0, false}},  {1, "", {0, 0, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.index) + " " + c.ext);
        const DirectType t = TypeFor(c.index, c.ext);
        EXPECT_EQ(t.known, c.want.known);
        EXPECT_EQ(t.type, c.want.type);
        EXPECT_EQ(t.option, c.want.option);
    }
}

TEST(DirectRules, QuestionsStemsNamesAndIndex) {
    // Null means there is nothing to ask, so a caller has to test the pointer before using the
    // text.
    for (int type : {1, 3, 12}) EXPECT_EQ(QuestionFor(type), nullptr) << type;
    for (int type : {4, 5}) EXPECT_STREQ(QuestionFor(type), "Exporting 8bit data (not reloadable!). Stored images\r\n"
                                                            "will have \\preduced information\\o content!!");
    // Type 0 is also what an unknown choice carries, so this text alone does not prove that the
    // choice was valid.
    for (int type : {0, 2}) EXPECT_STREQ(QuestionFor(type), "Exporting 16bit data. Stored images\r\ncan not be\\p "
                                                            "reloaded\\o!!");

    // the cameras number the single files themselves; one file keeps the stem
    EXPECT_EQ(StemFor("run_0001", 1), "run");
    EXPECT_EQ(StemFor("run_0001", 4), "run");
    EXPECT_EQ(StemFor("run_abcd", 8), "run");  // exactly four characters, whatever they are
    // Choices 3 and 5 keep the ending that 1, 4 and 8 cut off.
    EXPECT_EQ(StemFor("run_0001", 3), "run_0001");
    EXPECT_EQ(StemFor("run_0001", 5), "run_0001");
    EXPECT_EQ(StemFor("run_01", 1), "run_01");
    EXPECT_EQ(StemFor("a_1_00001", 1), "a_1_00001");
    EXPECT_EQ(StemFor("run", 1), "run");

    EXPECT_EQ(CameraFileName("/d/", "run", "b16", 0, 1), "/d/run.b16");
    // The camera index counts from 0 but the name counts from 1, so index 2 gives C3.
    EXPECT_EQ(CameraFileName("/d/", "run", "b16", 2, 8), "/d/runC3.b16");

    // 0 and 8 both open on entry 3, while 1 and 7 stay as they are.
    EXPECT_EQ(InitialFilterIndex(0), 3);
    EXPECT_EQ(InitialFilterIndex(8), 3);
    EXPECT_EQ(InitialFilterIndex(7), 7);
    EXPECT_EQ(InitialFilterIndex(1), 1);
}

TEST(DirectRules, StartFlagsAndFifo) {
    MainFrameState s;
    EXPECT_EQ(StartFlags(s), 0x8090u);
    s.mathOn = s.flowFileRecording = s.recDamping = 1;
    s.recStopAtEnd = s.liveMinMax = 1;  // not part of a direct recording's word
    // 0x8394 is the default 0x8090 plus 0x0304, which comes from the three flags set first.
    EXPECT_EQ(StartFlags(s), 0x8394u);

    // ten blocks of 2048 x 2048 x 2 bytes, already whole pages
    const std::uint64_t need = FifoBytes(10, 2048, 2048, 4096);
    EXPECT_EQ(need, 10ull * 8388608);
    // The limit is inclusive: exactly need plus margin fits, and one byte less does not.
    EXPECT_TRUE(FifoFits(need, need + kFifoMargin));
    EXPECT_FALSE(FifoFits(need, need + kFifoMargin - 1));
    EXPECT_EQ(FifoBytes(3, 100, 3, 4096), 3ull * 4096);  // 600 bytes round up to a page
    EXPECT_EQ(FifoBytes(0, 2048, 2048, 4096), 0u);
}

TEST(OverviewTexts, PerFamily) {
    using velmora_overview::CameraValues;
    struct Case {
        const char* what;
        CameraValues in;
        const char *type, *mode, *trigger, *serial;
        // These come from the comma-separated text, but only where the mode uses it: "5,20,-1,-1"
        // gives 5 and 20 for long exposure and zeros for double shutter.
        double delay, exposure, fps;
        int pixelRate;
    } cases[] = {
        {"long exposure", {1, 0x30000, 257, "5,20,-1,-1"}, "Lorvanta Long Exposure",
         "Long Exposure (simultaneous, exposure out)", "seq. + frame start, with ext. rising edge", "", 5, 20, 0, 0},
        {"double shutter", {1, 0x10001, 2, "5,20,-1,-1"}, "Lorvanta Fast Shutter", "Double Shutter 200 nS",
         "external falling edge", "", 0, 0, 0, 0},
        {"long exposure, unknown codes", {1, 0x40000, 3, ""}, "Lorvanta Long Exposure", "", "", "", 0, 0, 0, 0},
        {"mirux", {1, 0x20005, 1, "1,2"}, "Mirux Pro", "Double Shutter", "rising edge", "", 0, 0, 0, 0},
        {"lorvanta kind 3", {1, 3, 0, "1,2"}, "", "", "", "", 0, 0, 0, 0},
        {"brevisto video", {2, 0x20000, 1, "40"}, "Brevisto", "Video", "intern triggered", "", 0, 0, 0, 0},
        {"brevisto trigger 3", {2, 0, 3, ""}, "Brevisto", "Async. shutter", "", "", 0, 0, 0, 0},
        {"vq4 model table", {3, 0, 1, "0.5, 10, -1, -1", 95333333, "nyx.camera", 0x100, 2001}, "nyx.3100 hs", "",
         "software", "2001", 0.5, 10, 0, 95333333},
        {"vq4 outside the table", {3, 0, 3, "", 0, "nyx.camera", 0x1F70, 7}, "nyx.camera", "",
         "external exp. control", "7", 0, 0, 0, 0},
        {"vq4 frame rate", {3, 0, 0, "25.000000fps, 10.000000, -1, -1", 0, "nyx.edge", 0, 1}, "nyx.edge", "", "auto",
         "1", 25, 10, 25, 0},
        {"vq4 slave timing", {3, 0x100, 4, "25.000000fps, 10.000000, -1, -1", 0, "Zefta 2", 0, 1}, "Zefta 2", "", "",
         "1", 0, 0, 0, 0},
        {"zefta master and slave", {3, 0x3000, 2, "'1','2'", 0, "nyx.Zefta", 0, 3}, "nyx.Zefta, (Master), (Slave)", "",
         "external exp. start", "3", 1, 2, 0, 0},
        {"no family", {0, 1, 1, "1,2"}, "", "", "", "", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const velmora_overview::OverviewTexts t = velmora_overview::TextsFor(c.in);
        EXPECT_EQ(t.type, c.type);
        EXPECT_EQ(t.mode, c.mode);
        // The same code reads differently per family: 1 is "rising edge", "intern triggered" or
        // "software". A code without a text gives an empty string.
        EXPECT_EQ(t.trigger, c.trigger);
        EXPECT_EQ(t.serial, c.serial);
        EXPECT_DOUBLE_EQ(t.delay, c.delay);
        EXPECT_DOUBLE_EQ(t.exposure, c.exposure);
        // With an "fps" suffix the first number fills both fields: "25.000000fps, 10.000000" gives
        // delay 25 and frame rate 25.
        EXPECT_DOUBLE_EQ(t.frameRate, c.fps);
        EXPECT_EQ(t.pixelRate, c.pixelRate);
    }
}
