// A camera closed while vq4_cl_nat's acquisition thread hangs in the IMAQ
// driver (a buffer examine that outlives the close's join): the library
// reports it and keeps what the thread works on, VQ4_Cam keeps the buffer
// the thread may still fill, and the thread ends without writing the image
// once the driver answers again. In a program of its own: the port stays taken.
#include "vq4_cam.h"

#include "nyx_structures.h"
#include "os/handles.h"
#include "sdk_open.h"
#include "sim/imaq_link.h"
#include "sim/simulation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

TEST(CloseHungThreadNat, BuffersAndCameraObjectOutliveTheClose)
{
    auto& imaq = nyx::sim::ImaqControl::instance();
    imaq.reset();
    ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(
        "[Camera.c]\nProfile=ccd\nTimeScale=50\n[Board.0]\nType=nat\nPort0=c\n"));
    HANDLE h = nullptr;
    ASSERT_EQ(nyx::test::openCamera(&h, NYX_INTERFACE_CAMERALINK_NAT), 0u);
    WORD width = 0, height = 0, maxWidth = 0, maxHeight = 0;
    ASSERT_EQ(NYX_GetSizes(h, &width, &height, &maxWidth, &maxHeight), 0u);
    ASSERT_EQ(NYX_ArmCamera(h), 0u);
    ASSERT_EQ(NYX_SetRecordingState(h, 1), 0u);
    SHORT nr = -1;
    WORD* buf = nullptr;
    HANDLE ev = nullptr;
    const DWORD bytes = 2u * width * height;
    ASSERT_EQ(NYX_AllocateBuffer(h, &nr, bytes, &buf, &ev), 0u);
    const DWORD* status = &static_cast<NYX_Camera*>(h)->strAPIManager.strNYXBuf[nr].dwStatusDrv;

    // The thread takes the queued buffer and hangs in its examine.
    imaq.stallExamines(true);
    std::fill(buf, buf + bytes / 2, WORD{0x5A5A});
    ASSERT_EQ(NYX_AddBuffer(h, 0, 0, nr), 0u);
    for (int i = 0; i < 2000 && imaq.examinesWaiting() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GT(imaq.examinesWaiting(), 0);

    EXPECT_EQ(NYX_CloseCamera(h), 0xA0000005u);
    // Still the caller's memory: a freed buffer would be unmapped.
    buf[0] = 1;
    buf[bytes / 2 - 1] = 2;
    EXPECT_EQ(buf[0] + buf[bytes / 2 - 1], 3);

    // Once the driver answers again the thread ends by itself: the withdrawn
    // buffer gets its status in the kept camera object, and no image.
    imaq.stallExamines(false);
    ASSERT_EQ(nyx_WaitForSingleObject(ev, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(*status, 0x80332010u);
    EXPECT_EQ(buf[1], 0x5A5A);
    EXPECT_EQ(buf[bytes / 2 - 2], 0x5A5A);
}

}  // namespace
