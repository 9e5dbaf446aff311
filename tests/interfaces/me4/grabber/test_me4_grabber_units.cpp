// The grabber set-up of vq4_cl_me4 called directly on a port entry (no serial
// channel), over the grabber runtime stand-in: the image-size table, the
// buffer width the frame-buffer interface reports, the line-sort region
// table and the converters the open makes.
#include "converters.h"
#include "grabber.h"

#include "cl_port.h"
#include "sim/grabber_link.h"
#include "sim/simulation.h"

#include <gtest/gtest.h>

#include <mutex>

// Declared by hand with C linkage, so the linker matches names only: a changed parameter list in
// the library would still link and has to be repeated here.
extern "C" NYX_ErrorCode Get_image_buffer_adr(HANDLE hIface, int picture, WORD** address, DWORD* width);
extern "C" NYX_ErrorCode Allocate_Framebuffer(HANDLE hIface, int count, void** buffers);
extern "C" NYX_ErrorCode Free_Framebuffer(HANDLE hIface, void** buffers);

namespace {

using namespace nyx::me4;
using nyx::cl::DriverEntry;
using nyx::sim::GrabberControl;
using nyx::sim::Simulation;

// Works on one simulated me4 board with a camera at port 0. open() fills the first driver-list
// entry and keeps it in e_, which TearDown uses to close and clear the same entry.
class GrabberUnits : public ::testing::Test {
protected:
    void SetUp() override
    {
        GrabberControl::instance().reset();
        ASSERT_TRUE(Simulation::instance().loadText("[Camera.a]\nProfile=scmos_rs\nTimeScale=500\n"
                                                    "[Board.0]\nType=me4\nPort0=a\n"));
    }
    void TearDown() override
    {
        // e_ stays null when a test never called open(). The grabber is closed while the entry
        // still holds its handle. The list lock covers only the clearing of the entry, not the
        // grabber calls.
        if (e_ != nullptr) {
            close_grabber(e_->handle);
            resetGrabberState(*e_);
            std::lock_guard lock(nyx::cl::driverlist().crisec);
            e_->reset();
        }
        // Puts the default simulation back, so that later tests in this process don't run on the
        // one-board set-up.
        Simulation::instance().loadBuiltinDefault();
    }
    // A port entry without serial channel and its grabber, opened with the
    // given applet selection and data format.
    DriverEntry& open(DWORD selection, DWORD format)
    {
        auto& list = nyx::cl::driverlist();
        {
            std::lock_guard lock(list.crisec);
            e_ = &list.entries[0];
            e_->reset();
            // open_grabber gets only the handle, so handle, applet selection and format must be in
            // the entry before the call.
            e_->handle = nyx::cl::handleForPort(0);
            e_->port = 0;
            e_->open_flags = selection;
            e_->transfer.DataFormat = format;
        }
        resetGrabberState(*e_);
        // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a
        // value. A failed open is reported, but the test runs on.
        EXPECT_EQ(open_grabber(e_->handle), 0u);
        return *e_;
    }
    // Reads DMA channel 0 of board 0; at() throws for a parameter that was never set, so a missing
    // one can't pass as 0.
    static double param(int id) { return GrabberControl::instance().board(0).params.at({0, id}); }

    DriverEntry* e_ = nullptr;
};

TEST_F(GrabberUnits, SizeTableRoundsLinesAndCountsDmaBytes)
{
    // Widths round up to a multiple of 8: 1000 stays, 1001 becomes 1008. With the 0x500 selection
    // the grabber width counts bytes: 2560 pixels give 2560 * 12 / 8 = 3840 in format 7 and 2560 *
    // 2 = 5120 in format 5.
    struct Case {
        DWORD selection, format, width, height;
        DWORD grabberWidth, lineWidth, dmaLength;
    } cases[] = {
        {0x000, 1, 1000, 10, 1000, 1000, 1000 * 10 * 2},
        {0x000, 1, 1001, 10, 1008, 1008, 1008 * 10 * 2},
        {0x000, 2, 1001, 3, 1008, 1008, 1008 * 3 * 2},
        {0x500, 7, 2560, 2160, 3840, 3840, 3840 * 2160},
        {0x500, 5, 2560, 4, 5120, 2560, 5120 * 4},
        {0x400, 1, 1000, 2, 2000, 1000, 2000 * 2 * 2},  // line applet: doubled grabber width
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " width " << c.width);
        DriverEntry& e = open(c.selection, c.format);
        ASSERT_EQ(set_actual_size(e, c.width, c.height), 0u);
        const GrabberState& g = grabberOf(e);
        EXPECT_EQ(param(FG_WIDTH), c.grabberWidth);
        EXPECT_EQ(param(FG_HEIGHT), c.height);
        EXPECT_EQ(g.line_width, c.lineWidth);
        EXPECT_EQ(g.act_dmalength, c.dmaLength);
        DWORD w = 0, h = 0, depth = 0;
        ASSERT_EQ(get_actual_size(e, &w, &h, &depth), 0u);
        EXPECT_EQ(h, c.height);
        EXPECT_EQ(depth, c.format == 7 ? 12u : 16u);
        // Needed before the next round, as open() resets the same entry.
        close_grabber(e.handle);
    }
}

TEST_F(GrabberUnits, BufferAddressWidthOfThePackedFormatIsInCameraPixels)
{
    DriverEntry& e = open(0x500, 7);
    ASSERT_EQ(set_actual_size(e, 1024, 8), 0u);
    // 1024 pixels of 12 bits are 1536 bytes; the export below must turn this back into 1024.
    EXPECT_EQ(param(FG_WIDTH), 1536);
    ASSERT_EQ(Allocate_Framebuffer(e.handle, 2, nullptr), 0u);
    WORD* address = nullptr;
    DWORD width = 0;
    ASSERT_EQ(Get_image_buffer_adr(e.handle, 1, &address, &width), 0u);
    EXPECT_NE(address, nullptr);
    EXPECT_EQ(width, 1024u);
    EXPECT_EQ(Free_Framebuffer(e.handle, nullptr), 0u);
}

TEST_F(GrabberUnits, FormatsTheGrabberTakes)
{
    DriverEntry& e = open(0x000, 1);
    for (DWORD code : {1u, 2u, 5u, 7u, 10u}) EXPECT_EQ(grabber_format_support(e, code), 0u) << code;
    for (DWORD code : {0u, 3u, 4u, 6u, 8u, 11u}) EXPECT_EQ(grabber_format_support(e, code), 0x80332027u) << code;
    // Code 9 depends on the entry's lut_format: 2 is accepted, 3 is refused with an error of its
    // own.
    e.lut_format = 2;
    EXPECT_EQ(grabber_format_support(e, 9), 0u);
    e.lut_format = 3;
    EXPECT_EQ(grabber_format_support(e, 9), 0x80332026u);
}

TEST_F(GrabberUnits, LineSortRegionTableIsTheInverseLineOrder)
{
    const std::vector<DWORD> expected[4] = {
        {0, 2, 4, 6, 7, 5, 3, 1}, {6, 4, 2, 0, 1, 3, 5, 7}, {6, 4, 2, 0, 7, 5, 3, 1}, {0, 2, 4, 6, 1, 3, 5, 7}};
    for (unsigned order = 1; order <= 4; ++order) {
        std::vector<DWORD> got;
        for (DWORD row = 0; row < 8; ++row) got.push_back(regionLineOffset(order, row, 8));
        EXPECT_EQ(got, expected[order - 1]) << "order " << order;
    }
}

TEST_F(GrabberUnits, OpenBuildsBalancedRandomListsForEveryConverter)
{
    DriverEntry& e = open(0x000, 1);
    const auto conv = grabberOf(e).converters;
    ASSERT_TRUE(conv);
    // Returns the lowest and highest frequency of the values lo to hi - 1. A value that never
    // occurs gives a minimum of 0, and one outside the range gives -1, -1, which fails each check
    // below.
    auto counts = [](const std::vector<int32_t>& list, int lo, int hi) {
        std::vector<int> n(static_cast<size_t>(hi - lo), 0);
        for (int32_t v : list) {
            if (v < lo || v >= hi) return std::pair{-1, -1};
            ++n[static_cast<size_t>(v - lo)];
        }
        return std::pair{*std::min_element(n.begin(), n.end()), *std::max_element(n.begin(), n.end())};
    };
    EXPECT_EQ(conv->t1.randomList().size(), 65536u);
    // 65536 = 240 * 273 + 16, so 16 values occur 274 times and the others 273 times.
    EXPECT_EQ(counts(conv->t1.randomList(), 0, 240), std::pair(273, 274));
    EXPECT_EQ(counts(conv->t2.randomList(), 0, 32), std::pair(2048, 2048));
    const auto old = counts(conv->old.randomList(), -127, 128);
    // 255 values share the list, about 257 entries each; the bounds leave open which value gets
    // the remainder.
    EXPECT_GE(old.first, 256);
    EXPECT_LE(old.second - old.first, 1);
    const auto gs = counts(conv->gs.randomList(), 0, 255);
    EXPECT_GE(gs.first, 256);
    EXPECT_LE(gs.second - gs.first, 1);
    EXPECT_FALSE(conv->t1.table().empty());
    EXPECT_EQ(conv->t1.seed(), conv->gs.seed());
}

}  // namespace
