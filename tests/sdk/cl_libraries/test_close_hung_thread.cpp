// A camera closed while vq4_cl_me4's acquisition thread hangs in the grabber
// runtime (a fetch that outlives the close's join): the library reports it
// and keeps what the thread works on, and VQ4_Cam keeps the buffer the
// thread may still fill. In a program of its own: the port stays taken.
#include "vq4_cam.h"

#include "nyx_structures.h"
#include "sdk_open.h"
#include "sim/grabber_link.h"
#include "sim/simulation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

TEST(CloseHungThread, BuffersAndCameraObjectOutliveTheClose)
{
    auto& grabber = nyx::sim::GrabberControl::instance();
    grabber.reset();
    ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(
        "[Camera.c]\nProfile=ccd\nTimeScale=50\n[Board.0]\nType=me4\nPort0=c\n"));
    HANDLE h = nullptr;
    ASSERT_EQ(nyx::test::openCamera(&h, NYX_INTERFACE_CAMERALINK_ME4), 0u);
    WORD width = 0, height = 0, maxWidth = 0, maxHeight = 0;
    ASSERT_EQ(NYX_GetSizes(h, &width, &height, &maxWidth, &maxHeight), 0u);
    ASSERT_EQ(NYX_ArmCamera(h), 0u);
    ASSERT_EQ(NYX_SetRecordingState(h, 1), 0u);
    SHORT nr = -1;
    WORD* buf = nullptr;
    HANDLE ev = nullptr;
    const DWORD bytes = 2u * width * height;
    ASSERT_EQ(NYX_AllocateBuffer(h, &nr, bytes, &buf, &ev), 0u);

    // The thread takes the queued buffer and hangs in its image fetch.
    grabber.stallFetches(true);
    ASSERT_EQ(NYX_AddBuffer(h, 0, 0, nr), 0u);
    for (int i = 0; i < 2000 && grabber.fetchesWaiting() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GT(grabber.fetchesWaiting(), 0);

    EXPECT_EQ(NYX_CloseCamera(h), 0xA0000005u);
    // Still the caller's memory: a freed buffer would be unmapped.
    buf[0] = 1;
    buf[bytes / 2 - 1] = 2;
    EXPECT_EQ(buf[0] + buf[bytes / 2 - 1], 3);

    // Once the runtime answers again the thread ends by itself; the status
    // word it writes for the withdrawn buffer lies in the kept camera object.
    grabber.stallFetches(false);
    for (int i = 0; i < 6000 && grabber.fetchesWaiting() > 0; ++i)  // a fetch or two of the image time-out
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(grabber.fetchesWaiting(), 0);
}

}  // namespace
