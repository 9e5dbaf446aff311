// A buffer whose queueing the interface library refused is never reported
// as filled: not by the wait, not by the status query, although its event
// was still set from the image before.
#include "vq4_cam.h"
#include "sdk_open.h"
#include "take_image.h"

#include "nyx_structures.h"
#include "sim/simulation.h"

#include <gtest/gtest.h>

namespace {

TEST(QueueRefused, RefusedBufferIsNotReportedDoneAndItsStatusSaysWhy) {
    ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(
        "[Camera.c]\nProfile=ccd\nSerialNumber=5160\nTimeScale=20\n[Board.0]\nType=me4\nPort0=c\n"));
    HANDLE h = nullptr;
    ASSERT_EQ(nyx::test::openCamera(&h, NYX_INTERFACE_CAMERALINK_ME4), 0u);
    const std::unique_ptr<void, decltype(&NYX_CloseCamera)> closing(h, &NYX_CloseCamera);
    ASSERT_EQ(NYX_SetADCOperation(h, 1), 0u);

    constexpr WORD W = 128, H = 64;
    ASSERT_EQ(NYX_SetROI(h, 1, 1, W, H), 0u);
    ASSERT_EQ(NYX_ArmCamera(h), 0u);
    ASSERT_EQ(NYX_CamLinkSetImageParameters(h, W, H), 0u);
    ASSERT_EQ(NYX_SetRecordingState(h, 1), 0u);
    SHORT nr = -1;
    WORD* buf = nullptr;
    HANDLE ev = nullptr;
    ASSERT_EQ(NYX_AllocateBuffer(h, &nr, DWORD{W} * H * 2, &buf, &ev), 0u);
    ASSERT_NO_FATAL_FAILURE(nyx::test::takeOneImage(h, nr, W, H));
    ASSERT_EQ(NYX_SetRecordingState(h, 0), 0u);

    // a smaller image than the library was told: queueing is refused until
    // the new geometry is announced
    constexpr WORD W2 = 64, H2 = 32;
    ASSERT_EQ(NYX_SetROI(h, 1, 1, W2, H2), 0u);
    ASSERT_EQ(NYX_ArmCamera(h), 0u);
    const NYX_ErrorCode refused = NYX_AddBufferEx(h, 0, 0, nr, W2, H2, 16);
    ASSERT_EQ(refused, 0xA0332001u);  // wrong parameter: the buffer is smaller than the announced image

    DWORD dll = 0, drv = 0;
    ASSERT_EQ(NYX_GetBufferStatus(h, nr, &dll, &drv), 0u);
    EXPECT_FALSE(dll & NYX_BUFFER_EVENT_SET);
    EXPECT_EQ(drv, refused);
    NYX_Buflist bl{};
    bl.sBufNr = nr;
    EXPECT_EQ(NYX_WaitforBuffer(h, 1, &bl, 200), NYX_ERROR_SDK_TIMEOUT);
    EXPECT_FALSE(bl.dwStatusDll & NYX_BUFFER_EVENT_SET);

    // announced: the same buffer is queued and filled
    ASSERT_NO_FATAL_FAILURE(nyx::test::recordOneImage(h, nr, W2, H2));
    ASSERT_EQ(NYX_FreeBuffer(h, nr), 0u);
}

}  // namespace
