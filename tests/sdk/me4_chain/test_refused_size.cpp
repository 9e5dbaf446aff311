// A set-up the grabber refuses stops the stream: after the interface library
// has refused an image size, the grabber still holds the former one while
// the camera sends the new; no buffer is filled from it, each ends with the
// refusal's error, until a set-up is accepted again. The global-shutter
// applet refuses a width its 5x12 format cannot take (not a whole number of
// 5-pixel groups).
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

namespace {

TEST(RefusedSetup, NoImageUntilASizeIsAcceptedAndEachBufferEndsWithTheError) {
    // loaded from the common data folder, as a program finds it: the set-up
    // brings the global-shutter applet
    ASSERT_TRUE(nyx::test::writeFile(nyx::os::commonAppDataDir() + "/simulation.ini",
                                     "[Camera.c]\nProfile=scmos_gs\nTimeScale=50\nFlowControl=1\n"
                                     "[Board.0]\nType=me4\nPort0=c\n"));
    ASSERT_TRUE(nyx::sim::Simulation::instance().load());
    HANDLE h = nullptr;
    ASSERT_EQ(nyx::test::openCamera(&h, NYX_INTERFACE_CAMERALINK_ME4), 0u);
    const std::unique_ptr<void, decltype(&NYX_CloseCamera)> closing(h, &NYX_CloseCamera);
    VQ4_CLTransferParam t{};
    ASSERT_EQ(NYX_GetTransferParameter(h, &t, sizeof t), 0u);
    t.DataFormat = 0x100 | NYX_CL_FORMAT_5x12;
    ASSERT_EQ(NYX_SetTransferParameter(h, &t, sizeof t), 0u);
    // both widths on the camera's grid of 16; 176 is not a whole number of 5-pixel groups
    constexpr WORD X0 = 17, Y0 = 993, H = 64, Accepted = 160, Refused = 176;
    SHORT nr = -1;
    WORD* buf = nullptr;
    HANDLE ev = nullptr;
    ASSERT_EQ(NYX_AllocateBuffer(h, &nr, DWORD{Refused} * H * 2, &buf, &ev), 0u);

    // streaming at an accepted size
    ASSERT_EQ(NYX_SetROI(h, X0, Y0, X0 + Accepted - 1, Y0 + H - 1), 0u);
    ASSERT_EQ(NYX_ArmCamera(h), 0u);
    ASSERT_NO_FATAL_FAILURE(nyx::test::recordOneImage(h, nr, Accepted, H));

    // the refused set-up: the caller is told, and no image comes of it
    ASSERT_EQ(NYX_SetROI(h, X0, Y0, X0 + Refused - 1, Y0 + H - 1), 0u);
    ASSERT_EQ(NYX_ArmCamera(h), 0u);
    EXPECT_EQ(NYX_CamLinkSetImageParameters(h, Refused, H), NYX_ERROR_CL_DATAFAILURE);
    ASSERT_EQ(NYX_SetRecordingState(h, 1), 0u);
    for (int k = 0; k < 2; ++k) {
        ASSERT_EQ(NYX_AddBufferEx(h, 0, 0, nr, Refused, H, 16), 0u) << k;
        NYX_Buflist bl{};
        bl.sBufNr = nr;
        NYX_WaitforBuffer(h, 1, &bl, 10000);
        ASSERT_TRUE(bl.dwStatusDll & NYX_BUFFER_EVENT_SET) << k;
        EXPECT_EQ(bl.dwStatusDrv, NYX_ERROR_CL_DATAFAILURE) << "buffer " << k << " was handed an image";
    }
    ASSERT_EQ(NYX_SetRecordingState(h, 0), 0u);
    ASSERT_EQ(NYX_CancelImages(h), 0u);

    // an accepted set-up brings the stream back
    ASSERT_EQ(NYX_SetROI(h, X0, Y0, X0 + Accepted - 1, Y0 + H - 1), 0u);
    ASSERT_EQ(NYX_ArmCamera(h), 0u);
    ASSERT_NO_FATAL_FAILURE(nyx::test::recordOneImage(h, nr, Accepted, H));
    ASSERT_EQ(NYX_FreeBuffer(h, nr), 0u);
}

}  // namespace
