// VQ4_Cam over vq4_cl_me4 and vq4_cl_nat: the transfer parameters applied
// again without a block (what NYX_SetBitAlignment does), and the library
// lock that keeps open, close and reset of two threads apart.
#include "vq4_cam.h"

#include "nyx_structures.h"
#include "sdk_open.h"
#include "sim/grabber_link.h"
#include "sim/imaq_link.h"
#include "sim/simulation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

NYX_APIManagement& api(HANDLE h) { return static_cast<NYX_Camera*>(h)->strAPIManager; }

struct ClCase {
    WORD type;
    const char* board;
    const char* name;
};

class NullBlock : public ::testing::TestWithParam<ClCase> {
protected:
    void SetUp() override
    {
        nyx::sim::GrabberControl::instance().reset();
        nyx::sim::ImaqControl::instance().reset();
        ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(
            std::string("[Camera.c]\nProfile=ccd\nTimeScale=50\n[Board.0]\nType=") + GetParam().board +
            "\nPort0=c\n"));
        ASSERT_EQ(nyx::test::openCamera(&h_, GetParam().type), 0u);
        ASSERT_EQ(api(h_).wInterfaceType, GetParam().type);
    }
    void TearDown() override
    {
        if (h_ != nullptr) {
            EXPECT_EQ(NYX_CloseCamera(h_), 0u);
        }
    }
    HANDLE h_ = nullptr;
};

// No block, length 0: the library applies its current set-up again and
// keeps it; the bit alignment does that after its telegram.
TEST_P(NullBlock, TransferParametersWithoutABlockKeepTheSetUp)
{
    VQ4_CLTransferParam before{}, after{};
    ASSERT_EQ(NYX_GetTransferParameter(h_, &before, sizeof before), 0u);
    EXPECT_EQ(NYX_SetTransferParameter(h_, nullptr, 0), 0u);
    for (WORD alignment : {WORD{1}, WORD{0}}) EXPECT_EQ(NYX_SetBitAlignment(h_, alignment), 0u) << alignment;
    ASSERT_EQ(NYX_GetTransferParameter(h_, &after, sizeof after), 0u);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);

    // the library's own entry points take no block with length 0 as well
    const NYX_EntryPoints& ep = api(h_).strEntryPoints;
    EXPECT_EQ(ep.Get_Transfer_Parameters(api(h_).hInterface, nullptr, 0), 0u);
    EXPECT_EQ(ep.Set_Transfer_Parameters(api(h_).hInterface, nullptr, 0), 0u);
    // a length without a block is still refused
    EXPECT_NE(ep.Set_Transfer_Parameters(api(h_).hInterface, nullptr, sizeof before), 0u);
}

INSTANTIATE_TEST_SUITE_P(CameraLink, NullBlock,
                         ::testing::Values(ClCase{NYX_INTERFACE_CAMERALINK_ME4, "me4", "me4"},
                                           ClCase{NYX_INTERFACE_CAMERALINK_NAT, "nat", "nat"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two threads open and close a camera each, one over vq4_cl_me4 and one over
// the USB 3.0 stand-in, while a third resets the library between their
// turns. Every last close resets the library and frees the interface
// libraries: without the library lock the other thread's open ran on in a
// freed library.
TEST(OpenCloseThreads, TwoInterfacesOpenAndCloseAtOnce)
{
    nyx::sim::GrabberControl::instance().reset();
    ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(
        "[Camera.c]\nProfile=ccd\nTimeScale=50\n[Board.0]\nType=me4\nPort0=c\n"
        "[Camera.u]\nProfile=ccd\nTimeScale=50\n[Interface.USB3]\nPort0=u\n"));
    constexpr int kRounds = 6;
    std::atomic<int> failures{0};
    auto loop = [&](WORD type) {
        for (int i = 0; i < kRounds; ++i) {
            HANDLE h = nullptr;
            const NYX_ErrorCode r = nyx::test::openCamera(&h, type);
            if (r != 0 || h == nullptr) {
                ++failures;
                continue;
            }
            WORD mode = 0xFFFF;
            if (NYX_GetTriggerMode(h, &mode) != 0 || mode == 0xFFFF) ++failures;
            if (NYX_CloseCamera(h) != 0) ++failures;
        }
    };
    std::thread me4(loop, WORD{NYX_INTERFACE_CAMERALINK_ME4});
    std::thread usb(loop, WORD{NYX_INTERFACE_USB3});
    me4.join();
    usb.join();
    EXPECT_EQ(failures.load(), 0);

    // with nothing open, a reset from one thread and an open from another
    std::thread reset([] {
        for (int i = 0; i < kRounds; ++i) EXPECT_EQ(NYX_ResetLib(), 0u);
    });
    loop(NYX_INTERFACE_USB3);
    reset.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
