// The sCMOS applets' named parameters, written by the grabber set-up on a
// port entry over the grabber runtime stand-in, which records every typed
// write in order with its value type, values and result: the line-sort
// region table, the global-shutter buffer regions and frame settings, the
// noise-filter and time-stamp switches, and what happens when a write fails.
#include "grabber.h"

#include "cl_port.h"
#include "os/folders.h"
#include "sim/grabber_link.h"
#include "sim/simulation.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace nyx::me4;
using nyx::cl::DriverEntry;
using nyx::sim::GrabberControl;
using nyx::sim::Simulation;
using Write = GrabberControl::NamedWrite;

// Both a request turned down before any write and a call in which a parameter write failed return
// this code, so the tests look at the recorded writes to tell the two apart.
constexpr DWORD kRefused = 0x8033200Cu;
// The builders field, u32 and i32 add this prefix themselves, while names handed to
// setMissingAppletParameters must carry it already.
const std::string P = "Device1_Process0_";

// Each test gets one simulated board and a port entry set up by hand through open(). It then calls
// a set-up function of the grabber code and compares the writes recorded on board 0 with a list
// built by the helpers below.
class AppletWrites : public ::testing::Test {
protected:
    void SetUp() override
    {
        GrabberControl::instance().reset();
        ASSERT_TRUE(Simulation::instance().loadText("[Camera.a]\nProfile=scmos_gs\nTimeScale=500\n"
                                                    "[Board.0]\nType=me4\nPort0=a\n"));
        // open() passes these same two paths to Fg_Init, so the names here and there must stay in
        // step.
        for (const char* f : {"NYX_scmos_ls.hap", "NYX_scmos_gl_x64.hap"})
            ASSERT_TRUE(nyx::test::writeFile(nyx::os::nyxDataDir() + "/me4/" + f, "Version=12\n"));
    }
    void TearDown() override
    {
        // e_ is still null when a test ended before calling open().
        if (e_ != nullptr) {
            // The grabber is freed while the state still holds its handle; the state and the entry
            // are reset afterwards.
            if (grabberOf(*e_).fg != nullptr) Fg_FreeGrabber(grabberOf(*e_).fg);
            resetGrabberState(*e_);
            std::lock_guard lock(nyx::cl::driverlist().crisec);
            e_->reset();
        }
        GrabberControl::instance().reset();
        Simulation::instance().loadBuiltinDefault();
    }
    // A port entry without serial channel with the line-sort (0x700) or the
    // global-shutter (0x600) applet loaded on its board.
    DriverEntry& open(DWORD selection, DWORD format)
    {
        // Any selection other than 0x700 gets the global-shutter applet.
        const bool lineSort = selection == 0x700;
        auto& list = nyx::cl::driverlist();
        {
            // The lock covers only the shared list entry; the grabber state is filled in after it
            // is released.
            std::lock_guard lock(list.crisec);
            e_ = &list.entries[0];
            e_->reset();
            e_->handle = nyx::cl::handleForPort(0);
            e_->port = 0;
            e_->open_flags = selection;
            e_->transfer.DataFormat = format;
        }
        resetGrabberState(*e_);
        GrabberState& g = grabberOf(*e_);
        const std::string applet = nyx::os::nyxDataDir() + (lineSort ? "/me4/NYX_scmos_ls.hap" : "/me4/NYX_scmos_gl_x64.hap");
        g.fg = Fg_Init(applet.c_str(), 0);
        // An ASSERT cannot stand here, because it returns without a value and this method returns
        // a reference.
        EXPECT_NE(g.fg, nullptr);
        g.board_index = 0;
        g.hap_type = lineSort ? HAP_LINE_SORT : HAP_GLOBAL_SHUTTER;
        // The test starts with an empty list, whatever loading the applet may have recorded.
        forget();
        return *e_;
    }
    // Noting a load of the applet that is already on board 0 empties its list of writes. The list
    // of missing parameters survives this, which AMissingParameterFailsItsWritesOnly relies on.
    static void forget() { GrabberControl::instance().noteLoad(0, GrabberControl::instance().board(0).applet); }
    // This is a copy, so a test has to call it again after every further step.
    static std::vector<Write> writes() { return GrabberControl::instance().board(0).writes; }

    DriverEntry* e_ = nullptr;
};

// The final 0 in these three builders is the expected result, meaning a write that succeeded.
Write field(const std::string& name, std::vector<int64_t> v) { return {P + name, FG_PARAM_TYPE_STRUCT_FIELDPARAMACCESS, std::move(v), 0}; }
Write u32(const std::string& name, int64_t v) { return {P + name, FG_PARAM_TYPE_UINT32_T, {v}, 0}; }
Write i32(const std::string& name, int64_t v) { return {P + name, FG_PARAM_TYPE_INT32_T, {v}, 0}; }

// Order, name, value type and values must match exactly, but results only in being zero or not, so
// the particular error code does not matter. The size check comes first and leaves the function,
// which keeps the loop inside both lists.
void expectWrites(const std::vector<Write>& got, const std::vector<Write>& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("write " + std::to_string(i) + " " + want[i].name);
        EXPECT_EQ(got[i].name, want[i].name);
        EXPECT_EQ(got[i].type, want[i].type);
        EXPECT_EQ(got[i].values, want[i].values);
        EXPECT_EQ(got[i].result == 0, want[i].result == 0);
    }
}

// Every row is a region of its own: full line length e, one row high, starting at the row given in
// the table. A table of 8 rows gives eight array writes of 8 values each and then three writes of
// the count 8.
std::vector<Write> lineSortWrites(int64_t e, const std::vector<int64_t>& table)
{
    const std::vector<int64_t> zeros(table.size(), 0), len(table.size(), e), ones(table.size(), 1);
    const int64_t h = static_cast<int64_t>(table.size());
    return {field("DRAM1_XOffset", zeros), field("DRAM2_XOffset", zeros), field("DRAM1_XLength", len),
            field("DRAM2_XLength", len),   field("DRAM1_YOffset", table), field("DRAM2_YOffset", table),
            field("DRAM1_YLength", ones),  field("DRAM2_YLength", ones),  u32("DRAM1_NumRoI", h),
            u32("DRAM2_NumRoI", h),        u32("ImageHeight_AppendNumber", h)};
}

}  // namespace

TEST_F(AppletWrites, LineSortRegionTablesOfEveryReadoutOrder)
{
    // Entry i is the sensor row offset of region i, and the table for a readout order is found at
    // index order - 1.
    const std::vector<int64_t> tables[] = {{0, 2, 4, 6, 7, 5, 3, 1},
                                           {6, 4, 2, 0, 1, 3, 5, 7},
                                           {6, 4, 2, 0, 7, 5, 3, 1},
                                           {0, 2, 4, 6, 1, 3, 5, 7}};
    DriverEntry& e = open(0x700, 7 | 0x100);
    for (unsigned order = 1; order <= 4; ++order) {
        SCOPED_TRACE(order);
        // The readout order sits above the low byte of the format: order 3 gives 0x307.
        e.transfer.DataFormat = 7 | order << 8;
        forget();
        EXPECT_EQ(set_sccmos_size(e, 2560, 8), 0u);  // 5x12: 1920 words per line
        expectWrites(writes(), lineSortWrites(1920, tables[order - 1]));
    }
}

TEST_F(AppletWrites, LineSortRefusalsWriteNothing)
{
    DriverEntry& e = open(0x700, 7 | 0x100);
    // Each case breaks one limit alone. For example, 4100 pixels in format 5 are 4100 words, a
    // multiple of 5, so only the upper limit can refuse them.
    struct Case {
        DWORD format, w, h;
    } refused[] = {
        {7 | 0x100, 2048, 8},     // 1536 words: not a multiple of 5
        {5 | 0x100, 4100, 8},     // above 4095 words
        {5 | 0x100, 2560, 4097},  // too many rows
        {5 | 0x000, 2560, 8},     // readout order 0
        {5 | 0x500, 2560, 8},     // no such order
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.w);
        e.transfer.DataFormat = c.format;
        EXPECT_EQ(set_sccmos_size(e, c.w, c.h), kRefused);
        EXPECT_TRUE(writes().empty());
    }
}

TEST_F(AppletWrites, GlobalShutterFrameSettingsWithAndWithoutDoubleImage)
{
    DriverEntry& e = open(0x600, 7);
    for (WORD dbl : {1, 0}) {
        SCOPED_TRACE(dbl);
        grabberOf(e).double_mode = dbl;
        forget();
        EXPECT_EQ(set_actual_size_global_shutter(e, 2560, 2160), 0u);
        // A double image splits the height between its two halves: 2160 rows become 1080 for each
        // buffer and for the splitter.
        const int64_t f = dbl ? 1080 : 2160;
        std::vector<Write> want;
        // Four buffers with four writes each, plus the four frame settings after them, make the 20
        // writes that the missing-parameter test also counts.
        for (const char* b : {"ImageBufferReset_DRAM0_", "ImageBufferReset_DRAM1_", "ImageBufferData_DRAM0_",
                              "ImageBufferData_DRAM1_"}) {
            const std::string s = b;
            want.push_back(u32(s + "XOffset", 0));
            want.push_back(u32(s + "XLength", 256));
            want.push_back(u32(s + "YOffset", 0));
            want.push_back(u32(s + "YLength", f));
        }
        want.push_back(u32("DoubleFrameSplit_Splitter_ImageHeight", f));
        want.push_back(i32("Match16Bit_ConstLGShift4_Value", 128));
        want.push_back(i32("Match16Bit_ConstHGShift4_Value", 13));
        want.push_back(u32("DoubleShutter_AppendNumber", dbl ? 2 : 1));
        expectWrites(writes(), want);
        EXPECT_EQ(grabberOf(e).line_width, 2560u);
    }
    // a width off the granularity is refused before any write
    forget();
    // A marker value shows that a refused call leaves the line width as it was, whereas a
    // successful one stores the new width.
    grabberOf(e).line_width = 1234;
    EXPECT_EQ(set_actual_size_global_shutter(e, 2562, 2160), kRefused);
    EXPECT_TRUE(writes().empty());
    EXPECT_EQ(grabberOf(e).line_width, 1234u);
}

TEST_F(AppletWrites, NoiseFilterOfACameraThatDoesNotAnswer)
{
    // no serial channel: GET_NOISE_FILTER_MODE fails, the filter goes off and
    // the colour switch still follows the sensor type
    DriverEntry& e = open(0x600, 7);
    for (BYTE colour : {0, 1}) {
        // Byte 4 of the camera description decides the colour switch, and the value is expected to
        // pass through unchanged.
        e.description[4] = colour;
        forget();
        // The call still returns 0, so a camera that does not answer is not an error for the
        // caller.
        EXPECT_EQ(Send_Get_Noisefilter_Mode(e), 0u);
        expectWrites(writes(), {i32("NoiseFilter_MedianEnable_Value", 0), i32("Kernel_SetColour_Value", colour)});
    }
}

TEST_F(AppletWrites, TimestampSwitchesFollowTheCameraMode)
{
    DriverEntry& e = open(0x600, 7);
    // Both switches are written in every mode, so one left on by an earlier mode is turned off:
    // going from mode 2 to mode 3 writes 0 for binary and 1 for ASCII.
    const int64_t want[][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}, {0, 0}};  // bin, ascii for modes 0..5
    for (WORD mode = 0; mode < 6; ++mode) {
        SCOPED_TRACE(mode);
        grabberOf(e).timestamp_mode = mode;
        forget();
        EXPECT_EQ(set_applet_timestamp(e), 0u);
        expectWrites(writes(), {i32("SubImages_TimeStamp_Bin_Enable_Value", want[mode][0]),
                                i32("SubImages_TimeStamp_Ascii_Enable_Value", want[mode][1])});
    }
}

TEST_F(AppletWrites, AMissingParameterFailsItsWritesOnly)
{
    DriverEntry& e = open(0x600, 7);
    // The list is set after open() and stays in force for the rest of the test; only the two names
    // used by the frame settings matter to the first call.
    GrabberControl::instance().setMissingAppletParameters({P + "DoubleShutter_AppendNumber",
                                                           P + "ImageBufferData_DRAM1_YLength",
                                                           P + "SubImages_TimeStamp_Bin_Enable_Value"});
    grabberOf(e).double_mode = 0;
    EXPECT_EQ(set_actual_size_global_shutter(e, 2560, 2160), kRefused);
    auto w = writes();
    ASSERT_EQ(w.size(), 20u);  // the writes after a failure still go out
    for (const auto& x : w) {
        const bool missing = x.name == P + "DoubleShutter_AppendNumber" || x.name == P + "ImageBufferData_DRAM1_YLength";
        EXPECT_EQ(x.result != 0, missing) << x.name;
    }
    // This clears the writes but not the missing names, so the binary time-stamp switch below
    // still fails.
    forget();
    grabberOf(e).timestamp_mode = 2;
    EXPECT_EQ(set_applet_timestamp(e), kRefused);
    w = writes();
    ASSERT_EQ(w.size(), 2u);
    // Mode 2 asks for both stamps; the failed binary write does not keep the ASCII switch from
    // being set to 1, yet the call as a whole reports the failure.
    EXPECT_NE(w[0].result, 0);
    EXPECT_EQ(w[1].result, 0);
    EXPECT_EQ(w[1].values, std::vector<int64_t>{1});

    // the line-sort parameters are not in the global-shutter applet at all
    forget();
    // Format, order and size are ones the line-sort test accepts, so the refusal comes from the
    // failing writes and not from the argument checks.
    e.transfer.DataFormat = 7 | 0x100;
    EXPECT_EQ(set_sccmos_size(e, 2560, 8), kRefused);
    w = writes();
    // All eight table writes and three count writes are attempted, although the first one already
    // fails.
    ASSERT_EQ(w.size(), 11u);
    for (const auto& x : w) EXPECT_NE(x.result, 0) << x.name;
}
