// A camera closed while vq4_cl_me4's acquisition thread hangs in the grabber
// runtime (a fetch that outlives the close's join): the library reports it
// and keeps what the thread works on, and VQ4_Cam keeps the buffer the
// thread may still fill. In a program of its own: the port stays taken.
#include "hung_thread_setup.h"
#include "sim/grabber_link.h"

#include <chrono>
#include <thread>

namespace {

TEST(CloseHungThread, BuffersAndCameraObjectOutliveTheClose)
{
    auto& grabber = nyx::sim::GrabberControl::instance();
    grabber.reset();
    hungthread::Recording r;
    ASSERT_NO_FATAL_FAILURE(hungthread::openRecording(r, "me4", NYX_INTERFACE_CAMERALINK_ME4));
    HANDLE h = r.h;

    // The thread takes the queued buffer and hangs in its image fetch.
    grabber.stallFetches(true);
    ASSERT_EQ(NYX_AddBuffer(h, 0, 0, r.nr), 0u);
    for (int i = 0; i < 2000 && grabber.fetchesWaiting() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GT(grabber.fetchesWaiting(), 0);

    EXPECT_EQ(NYX_CloseCamera(h), 0xA0000005u);
    hungthread::expectBufferStillMapped(r);

    // Once the runtime answers again the thread ends by itself; the status
    // word it writes for the withdrawn buffer lies in the kept camera object.
    grabber.stallFetches(false);
    for (int i = 0; i < 6000 && grabber.fetchesWaiting() > 0; ++i)  // a fetch or two of the image time-out
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(grabber.fetchesWaiting(), 0);
}

}  // namespace
