// Reading ahead through two buffers from camera memory, as a program steps
// through a recording: the image of the second buffer is asked for as soon
// as the first one arrives. When the reads are cancelled while that image is
// still on its way (the camera reads its memory slowly here), the next read
// must still get the image it asks for, and the reads after it theirs.
#include "vq4_cam.h"

#include "me4_lib_test.h"
#include "nyx_structures.h"
#include "sdk_open.h"
#include "sim/camera_memory.h"
#include "sim/grabber_link.h"
#include "sim/simulation.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kTimeScale = 50;
const std::string kSimulation =
    "[Camera.c]\nProfile=ccd\nTimeScale=" + std::to_string(kTimeScale) + "\n[Board.0]\nType=me4\nPort0=c\n";

unsigned bcd(unsigned b) { return (b >> 4) * 10 + (b & 15); }

// The camera's image counter from the binary time stamp in the first samples.
uint32_t counterOf(const nyx::sim::Camera& cam, const WORD* img)
{
    const unsigned bits = cam.profile().desc.dynBits;
    const unsigned shift = bits < 16 ? 16 - bits : 0;
    uint32_t n = 0;
    for (int i = 0; i < 4; ++i) n = n * 100 + bcd((img[i] >> shift) & 0xFF);
    return n;
}

// The CCD on the microEnable IV board, opened through VQ4_Cam with the
// interface library's parameter file `params`, with two buffers and a few
// images in camera memory; each recorded image leaves the camera 0.3 s
// after it was asked for.
class Me4ReadAheadBase : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        nyx::sim::GrabberControl::instance().reset();
        ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(kSimulation));
    }
    void TearDown() override
    {
        if (camera) nyx::sim::setStoredImageDelay(*camera, 0);
        if (h != nullptr) {
            NYX_CancelImages(h);
            NYX_CloseCamera(h);
        }
    }

    void openWithRecording(const char* params)
    {
        ASSERT_TRUE(nyx::test::writeFile(me4test::paramPath(), params));
        camera = nyx::sim::Simulation::instance().camera("c");
        camera->powerCycle();
        ASSERT_EQ(nyx::test::openCamera(&h, NYX_INTERFACE_CAMERALINK_ME4), 0u);
        ASSERT_EQ(NYX_SetTimestampMode(h, 2), 0u);
        ASSERT_EQ(NYX_ArmCamera(h), 0u);
        WORD maxW = 0, maxH = 0;
        ASSERT_EQ(NYX_GetSizes(h, &w, &hgt, &maxW, &maxH), 0u);
        const DWORD bytes = DWORD{w} * hgt * 2;
        HANDLE evA = nullptr, evB = nullptr;
        ASSERT_EQ(NYX_AllocateBuffer(h, &a, bytes, &bufA, &evA), 0u);
        ASSERT_EQ(NYX_AllocateBuffer(h, &b, bytes, &bufB, &evB), 0u);
        ASSERT_EQ(NYX_SetRecordingState(h, 1), 0u);
        for (int i = 0; i < 400 && nyx::sim::storedImageNumbers(*camera, 1).size() < 6; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(NYX_SetRecordingState(h, 0), 0u);
        stored = nyx::sim::storedImageNumbers(*camera, 1);
        ASSERT_GE(stored.size(), 6u);
        nyx::sim::setStoredImageDelay(*camera, 300'000'000ull * kTimeScale);
    }
    void close()
    {
        EXPECT_EQ(NYX_FreeBuffer(h, a), 0u);
        EXPECT_EQ(NYX_FreeBuffer(h, b), 0u);
        EXPECT_EQ(NYX_CloseCamera(h), 0u);
        h = nullptr;
    }
    // Queues buffer `nr` for recorded image `image` (1-based).
    NYX_ErrorCode queue(SHORT nr, DWORD image) { return NYX_AddBufferEx(h, image, image, nr, w, hgt, 16); }
    bool wait(SHORT nr)
    {
        NYX_Buflist one{};
        one.sBufNr = nr;
        return NYX_WaitforBuffer(h, 1, &one, 10000) == 0;
    }
    DWORD driverStatus(SHORT nr)
    {
        DWORD dll = 0, drv = 1;
        EXPECT_EQ(NYX_GetBufferStatus(h, nr, &dll, &drv), 0u);
        return drv;
    }

    std::shared_ptr<nyx::sim::Camera> camera;
    HANDLE h = nullptr;
    WORD w = 0, hgt = 0;
    SHORT a = -1, b = -1;
    WORD* bufA = nullptr;
    WORD* bufB = nullptr;
    std::vector<uint32_t> stored;
};

struct Case {
    const char* params;  // the interface library's parameter file
    const char* name;
};

class Me4ReadAhead : public Me4ReadAheadBase, public ::testing::WithParamInterface<Case> {};

TEST_P(Me4ReadAhead, ACancelWithAnImageOnItsWayLeavesTheNextReadsTheirOwnImages)
{
    ASSERT_NO_FATAL_FAILURE(openWithRecording(GetParam().params));
    ASSERT_EQ(queue(a, 1), 0u);
    ASSERT_EQ(queue(b, 2), 0u);
    ASSERT_TRUE(wait(a));
    EXPECT_EQ(counterOf(*camera, bufA), stored[0]);
    // image 2 has been asked for and is on its way
    ASSERT_EQ(NYX_CancelImages(h), 0u);

    // the next reads: each buffer gets the image it was queued for, in order
    ASSERT_EQ(queue(a, 4), 0u);
    ASSERT_EQ(queue(b, 5), 0u);
    ASSERT_TRUE(wait(a));
    ASSERT_TRUE(wait(b));
    EXPECT_EQ(counterOf(*camera, bufA), stored[3]);
    EXPECT_EQ(counterOf(*camera, bufB), stored[4]);
    ASSERT_EQ(NYX_CancelImages(h), 0u);
    close();
}

// A buffer queued again before its first request ended (one event, one
// status word): the first request is withdrawn, and the buffer's event
// tells of the new request's image only.
TEST_F(Me4ReadAheadBase, ABufferQueuedAgainEndsWithItsNewImageOnly)
{
    ASSERT_NO_FATAL_FAILURE(openWithRecording(""));
    ASSERT_EQ(queue(a, 1), 0u);
    ASSERT_EQ(queue(a, 3), 0u);
    ASSERT_TRUE(wait(a));
    EXPECT_EQ(driverStatus(a), 0u);
    EXPECT_EQ(counterOf(*camera, bufA), stored[2]);
    ASSERT_EQ(NYX_CancelImages(h), 0u);
    close();
}

// The grabber runtime of the simulation (5.1.4) stops at once on a cancel;
// the other way the acquisition thread ends its wait for the image itself.
INSTANTIATE_TEST_SUITE_P(CancelModes, Me4ReadAhead,
                         ::testing::Values(Case{"", "fast_stop"}, Case{"GENERAL=0x40000\n", "thread_stop"}),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
