// A new image size between two recordings while the grabber still runs the
// acquisition of the first (the acquisition thread keeps it for its time-out
// after the last buffer): the first buffer of the second recording gets the
// image it asked for, of the new size. A camera that sends its images only
// when asked leaves nothing of the old size waiting in the grabber.
#include "vq4_cam.h"
#include "sdk_open.h"
#include "take_image.h"

#include "nyx_structures.h"
#include "sim/camera.h"
#include "sim/simulation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace {

TEST(SizeChange, FirstBufferOfTheNextRecordingGetsAnImageOfTheNewSize) {
    auto& sim = nyx::sim::Simulation::instance();
    ASSERT_TRUE(sim.loadText("[Camera.c]\nProfile=ccd\nSerialNumber=5161\nTimeScale=20\n[Board.0]\nType=me4\nPort0=c\n"));
    const std::shared_ptr<nyx::sim::Camera> cam = sim.camera("c");
    ASSERT_TRUE(cam);
    HANDLE h = nullptr;
    ASSERT_EQ(nyx::test::openCamera(&h, NYX_INTERFACE_CAMERALINK_ME4), 0u);
    const std::unique_ptr<void, decltype(&NYX_CloseCamera)> closing(h, &NYX_CloseCamera);
    ASSERT_EQ(NYX_SetADCOperation(h, 1), 0u);
    // command, image and thread time-out: the acquisition outlasts the pause
    DWORD timeouts[3] = {2000, 3000, 60000};
    ASSERT_EQ(NYX_SetTimeouts(h, timeouts, sizeof timeouts), 0u);

    constexpr WORD W = 128, H = 64;
    ASSERT_EQ(NYX_SetROI(h, 1, 1, W, H), 0u);
    ASSERT_EQ(NYX_ArmCamera(h), 0u);
    ASSERT_EQ(NYX_CamLinkSetImageParameters(h, W, H), 0u);
    SHORT nr = -1;
    WORD* buf = nullptr;
    HANDLE ev = nullptr;
    ASSERT_EQ(NYX_AllocateBuffer(h, &nr, DWORD{W} * H * 2, &buf, &ev), 0u);
    ASSERT_EQ(NYX_SetRecordingState(h, 1), 0u);
    ASSERT_NO_FATAL_FAILURE(nyx::test::takeOneImage(h, nr, W, H));
    // the camera records on for some frames: whatever it sends unasked meanwhile
    // lands in the grabber's frame buffers
    const uint64_t until = cam->nowNs() + 6 * cam->framePeriodNs();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (cam->nowNs() < until && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(NYX_SetRecordingState(h, 0), 0u);

    constexpr WORD W2 = 64, H2 = 32;
    ASSERT_EQ(NYX_SetROI(h, 1, 1, W2, H2), 0u);
    ASSERT_EQ(NYX_ArmCamera(h), 0u);
    ASSERT_NO_FATAL_FAILURE(nyx::test::recordOneImage(h, nr, W2, H2));
    ASSERT_EQ(NYX_FreeBuffer(h, nr), 0u);
}

}  // namespace
