// A camera closed while vq4_cl_nat's acquisition thread hangs in the IMAQ
// driver (a buffer examine that outlives the close's join): the library
// reports it and keeps what the thread works on, VQ4_Cam keeps the buffer
// the thread may still fill, and the thread ends without writing the image
// once the driver answers again. In a program of its own: the port stays taken.
#include "hung_thread_setup.h"
#include "os/handles.h"
#include "sim/imaq_link.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

TEST(CloseHungThreadNat, BuffersAndCameraObjectOutliveTheClose)
{
    auto& imaq = nyx::sim::ImaqControl::instance();
    imaq.reset();
    hungthread::Recording r;
    ASSERT_NO_FATAL_FAILURE(hungthread::openRecording(r, "nat", NYX_INTERFACE_CAMERALINK_NAT));
    HANDLE h = r.h;
    WORD* buf = r.buf;
    const DWORD bytes = r.bytes;
    const DWORD* status = &static_cast<NYX_Camera*>(h)->strAPIManager.strNYXBuf[r.nr].dwStatusDrv;

    // The thread takes the queued buffer and hangs in its examine.
    imaq.stallExamines(true);
    std::fill(buf, buf + bytes / 2, WORD{0x5A5A});
    ASSERT_EQ(NYX_AddBuffer(h, 0, 0, r.nr), 0u);
    for (int i = 0; i < 2000 && imaq.examinesWaiting() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GT(imaq.examinesWaiting(), 0);

    EXPECT_EQ(NYX_CloseCamera(h), 0xA0000005u);
    hungthread::expectBufferStillMapped(r);

    // Once the driver answers again the thread ends by itself: the withdrawn
    // buffer gets its status in the kept camera object, and no image.
    imaq.stallExamines(false);
    ASSERT_EQ(nyx_WaitForSingleObject(r.ev, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(*status, 0x80332010u);
    EXPECT_EQ(buf[1], 0x5A5A);
    EXPECT_EQ(buf[bytes / 2 - 2], 0x5A5A);
}

}  // namespace
