// A set-up the grabber refuses stops the stream, on both Camera Link
// libraries: after the interface library has refused an image size, the
// grabber holds the former size (or part of the refused one) while the
// camera sends the new; no buffer is filled from it and none is left
// waiting: each ends with the refusal's error, until a set-up is accepted
// again, also when that set-up is the one from before the refusal.
// The global-shutter applet refuses a width its 5x12 format cannot take (not
// a whole number of 5-pixel groups); the IMAQ session a width over its limit,
// or a height of 0 after the width has been written.
#include "vq4_cam.h"
#include "sdk_open.h"
#include "take_image.h"

#include "nyx_err.h"
#include "nyx_structures.h"
#include "os/folders.h"
#include "sim/simulation.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

struct RefusedCase {
    const char* name;
    const char* simulation;
    WORD type;
    bool format5x12;    // the global-shutter applet's 5x12 format
    WORD refusedW, refusedH;
    bool cameraFollows;  // the camera is set to the refused size too (else only the grabber is told)
};

class RefusedSetup : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedSetup, NoImageUntilASizeIsAcceptedAndEachBufferEndsWithTheError) {
    const RefusedCase& c = GetParam();
    // loaded from the common data folder, as a program finds it: the set-up
    // brings the global-shutter applet
    ASSERT_TRUE(nyx::test::writeFile(nyx::os::commonAppDataDir() + "/simulation.ini", c.simulation));
    ASSERT_TRUE(nyx::sim::Simulation::instance().load());
    HANDLE h = nullptr;
    ASSERT_EQ(nyx::test::openCamera(&h, c.type), 0u);
    const std::unique_ptr<void, decltype(&NYX_CloseCamera)> closing(h, &NYX_CloseCamera);
    if (c.format5x12) {
        VQ4_CLTransferParam t{};
        ASSERT_EQ(NYX_GetTransferParameter(h, &t, sizeof t), 0u);
        t.DataFormat = 0x100 | NYX_CL_FORMAT_5x12;
        ASSERT_EQ(NYX_SetTransferParameter(h, &t, sizeof t), 0u);
    } else {
        ASSERT_EQ(NYX_SetADCOperation(h, 1), 0u);  // one ADC: a region off the sensor's centre
    }
    // on the camera's grids (16 on the global-shutter sensor, 8 on the CCD)
    const WORD X0 = c.format5x12 ? 17 : 1, Y0 = c.format5x12 ? 993 : 1;
    constexpr WORD W = 160, H = 64;
    SHORT nr = -1;
    WORD* buf = nullptr;
    HANDLE ev = nullptr;
    const WORD queueW = c.cameraFollows ? c.refusedW : W, queueH = c.cameraFollows ? c.refusedH : H;
    ASSERT_EQ(NYX_AllocateBuffer(h, &nr, DWORD{queueW} * queueH * 2 + DWORD{W} * H * 2, &buf, &ev), 0u);

    // streaming at an accepted size
    ASSERT_EQ(NYX_SetROI(h, X0, Y0, X0 + W - 1, Y0 + H - 1), 0u);
    ASSERT_EQ(NYX_ArmCamera(h), 0u);
    ASSERT_NO_FATAL_FAILURE(nyx::test::recordOneImage(h, nr, W, H));
    ASSERT_EQ(NYX_CancelImages(h), 0u);

    // the refused set-up: the caller is told, and no image comes of it
    if (c.cameraFollows) {
        ASSERT_EQ(NYX_SetROI(h, X0, Y0, X0 + c.refusedW - 1, Y0 + c.refusedH - 1), 0u);
        ASSERT_EQ(NYX_ArmCamera(h), 0u);
    }
    EXPECT_EQ(NYX_CamLinkSetImageParameters(h, c.refusedW, c.refusedH), NYX_ERROR_CL_DATAFAILURE);
    ASSERT_EQ(NYX_SetRecordingState(h, 1), 0u);
    for (int k = 0; k < 2; ++k) {
        ASSERT_EQ(NYX_AddBufferEx(h, 0, 0, nr, queueW, queueH, 16), 0u) << k;
        NYX_Buflist bl{};
        bl.sBufNr = nr;
        NYX_WaitforBuffer(h, 1, &bl, 20000);
        ASSERT_TRUE(bl.dwStatusDll & NYX_BUFFER_EVENT_SET) << "buffer " << k << " was never ended";
        EXPECT_EQ(bl.dwStatusDrv, NYX_ERROR_CL_DATAFAILURE) << "buffer " << k << " was handed an image";
    }
    ASSERT_EQ(NYX_SetRecordingState(h, 0), 0u);
    ASSERT_EQ(NYX_CancelImages(h), 0u);

    // the set-up from before the refusal is accepted again and brings the stream back
    ASSERT_EQ(NYX_SetROI(h, X0, Y0, X0 + W - 1, Y0 + H - 1), 0u);
    ASSERT_EQ(NYX_ArmCamera(h), 0u);
    ASSERT_NO_FATAL_FAILURE(nyx::test::recordOneImage(h, nr, W, H));
    ASSERT_EQ(NYX_FreeBuffer(h, nr), 0u);
}

const char* const kGlobalShutterMe4 =
    "[Camera.c]\nProfile=scmos_gs\nTimeScale=50\nFlowControl=1\n[Board.0]\nType=me4\nPort0=c\n";
const char* const kCcdNat = "[Camera.c]\nProfile=ccd\nTimeScale=50\n[Board.0]\nType=nat\nPort0=c\n";

INSTANTIATE_TEST_SUITE_P(
    Libraries, RefusedSetup,
    ::testing::Values(RefusedCase{"me4_gs_width_off_5x12", kGlobalShutterMe4, NYX_INTERFACE_CAMERALINK_ME4, true,
                                  176, 64, true},
                      RefusedCase{"nat_width_over_the_limit", kCcdNat, NYX_INTERFACE_CAMERALINK_NAT, false, 20000,
                                  64, false},
                      RefusedCase{"nat_height_refused_after_the_width", kCcdNat, NYX_INTERFACE_CAMERALINK_NAT, false,
                                  320, 0, false}),
    [](const ::testing::TestParamInfo<RefusedCase>& i) { return std::string(i.param.name); });

}  // namespace
