// A camera on its own clock, faster than a deliberately slow caller, through
// VQ4_Cam -> vq4_cl_me4 -> grabber stand-in: the grabber's ring of frame
// buffers fills, the frames that find no free buffer are lost, and the
// library counts them. Every image delivered is whole (its pixels are the
// frame its time stamp names) and comes once, in order; the gaps in the
// stamped counters equal the lost images the library logs; with the
// parameter file's lost-image flag the buffer status says so. Faults in the
// middle of a stream: a short or a corrupt frame fails its own buffer and the
// stream goes on; after the cable is pulled the waits end, a cancel completes
// the queued buffers, and once it is plugged in again the camera opens.
#include "vq4_cam.h"
#include "vq4_interface.h"

#include "os/folders.h"
#include "sdk_open.h"
#include "sim/image_source.h"
#include "sim/simulation.h"
#include "common/stream_check.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// A centred region: symmetric about the sensor's middle, on the 4-pixel grid.
constexpr WORD kW = 320, kH = 64, kX0 = 1120, kY0 = 1048;
constexpr int kBuffers = 4;

std::string logPath() { return nyx::os::nyxDataDir() + "/vq4_cl_me4.log"; }

uint32_t stampCounter(const WORD* img) { return streamcheck::stampCounter(img); }

long torn(const WORD* img, uint32_t n) { return streamcheck::torn(img, {kW, kH, kX0, kY0, 16, 0}, n); }

// The last value the library logged for a counter ("...: BLOCK_LOST_IMAGES: 5"), 0 when none.
long lastLogged(const std::string& log, const std::string& what)
{
    const std::string key = "driver_thread: " + what + ": ";
    long v = 0;
    for (size_t at = log.find(key); at != std::string::npos; at = log.find(key, at + 1))
        v = std::strtol(log.c_str() + at + key.size(), nullptr, 10);
    return v;
}

long occurrences(const std::string& log, const std::string& text) { return streamcheck::occurrences(log, text); }

class Me4Loss : public ::testing::Test {
protected:
    HANDLE h = nullptr;
    SHORT nr[kBuffers] = {};
    WORD* buf[kBuffers] = {};
    std::shared_ptr<nyx::sim::Camera> cam;

    // The camera's 10 ms frames at `timeScale` times real time, sent by itself.
    void open(const std::string& params, double timeScale)
    {
        ASSERT_TRUE(nyx::test::writeFile(nyx::os::nyxDataDir() + "/vq4_cl_param.ini", params));
        ASSERT_TRUE(nyx::test::writeFile(logPath(), ""));
        ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(
            "[Camera.s]\nProfile=scmos_rs\nCameraType=0x1340\nTimeScale=1000\n[Board.0]\nType=me4\nPort0=s\n"));
        cam = nyx::sim::Simulation::instance().camera("s");
        ASSERT_EQ(nyx::test::openCamera(&h, NYX_INTERFACE_CAMERALINK_ME4), 0u);
        streamcheck::prepareStream(h, kX0, kY0, kW, kH, kBuffers, nr, buf);
        ASSERT_FALSE(HasFatalFailure());
        cam->setTimeScale(timeScale);
    }
    void TearDown() override
    {
        if (h == nullptr) return;
        NYX_SetRecordingState(h, 0);
        NYX_CancelImages(h);
        for (SHORT n : nr)
            if (n >= 0) NYX_FreeBuffer(h, n);
        NYX_CloseCamera(h);
    }
    // Takes images until one does not come out whole; its status.
    DWORD firstFailure()
    {
        for (int k = 0; k < 4 * kBuffers; ++k) {
            const DWORD drv = take(k % kBuffers);
            if (drv != 0) return drv;
        }
        return 0;
    }
    // Queues buffer i, waits for it; its driver status (kNoImage when it
    // could not be queued or did not come).
    static constexpr DWORD kNoImage = 0xFFFFFFFFu;
    DWORD take(int i)
    {
        if (NYX_AddBufferEx(h, 0, 0, nr[i], kW, kH, 16) != 0) return kNoImage;
        NYX_Buflist bl{};
        bl.sBufNr = nr[i];
        if (NYX_WaitforBuffer(h, 1, &bl, 20000) != 0) return kNoImage;
        DWORD dll = 0, drv = 0;
        if (NYX_GetBufferStatus(h, nr[i], &dll, &drv) != 0) return kNoImage;
        return drv;
    }
};

}  // namespace

TEST_F(Me4Loss, CountsEveryLostFrame)
{
    // the grabber holds four frames; the camera sends one every 2 ms, the
    // caller takes one every 15 ms or so
    open("LOGGING=0x3\nMINBUF_DRIVER=4\nMAXBUF_DRIVER=4\n", 5.0);
    ASSERT_EQ(NYX_SetRecordingState(h, 1), 0u);
    std::vector<uint32_t> numbers;
    auto takeOne = [&](int i) {
        ASSERT_EQ(take(i), 0u);
        const uint32_t n = stampCounter(buf[i]);
        EXPECT_EQ(torn(buf[i], n), 0) << "image " << n;
        numbers.push_back(n);
    };
    for (int k = 0; k < 12; ++k) {
        takeOne(k % kBuffers);
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    // a camera well below the caller's pace: the ring empties and takes new
    // frames again, so every frame lost lies between two delivered ones
    cam->setTimeScale(0.2);
    for (int k = 0; k < kBuffers + 2; ++k) takeOne(k % kBuffers);
    ASSERT_EQ(NYX_SetRecordingState(h, 0), 0u);

    long gaps = 0;
    for (size_t i = 1; i < numbers.size(); ++i) {
        ASSERT_GT(numbers[i], numbers[i - 1]) << "delivered twice or out of order at " << i;
        gaps += numbers[i] - numbers[i - 1] - 1;
    }
    const std::string log = nyx::test::readFile(logPath());
    const long lost = lastLogged(log, "BLOCK_LOST_IMAGES") + lastLogged(log, "LOST_IMAGES");
    EXPECT_GT(gaps, 0) << "the camera outran the caller, so frames must be lost";
    EXPECT_EQ(gaps, lost) << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
}

TEST_F(Me4Loss, FlagMarksTheBuffer)
{
    open("LOGGING=0x3\nGENERAL=0x4\nMINBUF_DRIVER=4\nMAXBUF_DRIVER=4\n", 5.0);
    ASSERT_EQ(NYX_SetRecordingState(h, 1), 0u);
    int marked = 0;
    for (int k = 0; k < 12; ++k) {
        const DWORD drv = take(k % kBuffers);
        ASSERT_NE(drv, kNoImage);
        if (drv == 0x80332018u) ++marked;
        else EXPECT_EQ(drv, 0u);
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    const std::string log = nyx::test::readFile(logPath());
    // each change of a lost-image counter ends the buffer being filled
    const long changes =
        occurrences(log, "driver_thread: BLOCK_LOST_IMAGES: ") + occurrences(log, "driver_thread: LOST_IMAGES: ");
    EXPECT_GT(marked, 0);
    EXPECT_EQ(marked, changes) << log;
}

TEST_F(Me4Loss, FaultsInTheMiddleOfAStream)
{
    open("LOGGING=0x3\nMINBUF_DRIVER=4\nMAXBUF_DRIVER=4\n", 1.0);
    ASSERT_EQ(NYX_SetRecordingState(h, 1), 0u);
    ASSERT_EQ(take(0), 0u);
    // the grabber may still hold frames sent before the fault: they come out whole first
    for (const auto kind : {nyx::sim::FaultKind::ShortFrame, nyx::sim::FaultKind::CorruptFrame}) {
        cam->injectFault({kind, 0, 0, 1});
        EXPECT_EQ(firstFailure(), 0x80332028u) << "wrong transfer length";
        EXPECT_EQ(take(1), 0u) << "the stream goes on";
    }

    // cable pulled while streaming: what the grabber holds still comes, then nothing
    cam->disconnect();
    int whole = 0;
    for (;; ++whole) {
        ASSERT_LE(whole, kBuffers + 1);
        ASSERT_EQ(NYX_AddBufferEx(h, 0, 0, nr[0], kW, kH, 16), 0u);
        NYX_Buflist bl{};
        bl.sBufNr = nr[0];
        if (NYX_WaitforBuffer(h, 1, &bl, 500) != 0) break;
    }
    ASSERT_EQ(NYX_AddBufferEx(h, 0, 0, nr[1], kW, kH, 16), 0u);
    ASSERT_EQ(NYX_CancelImages(h), 0u);
    for (int i : {0, 1}) {
        DWORD dll = 0, drv = 0;
        ASSERT_EQ(NYX_GetBufferStatus(h, nr[i], &dll, &drv), 0u);
        EXPECT_EQ(drv, 0x80332010u) << "cancelled buffer " << i;
    }
    for (SHORT& n : nr) {
        EXPECT_EQ(NYX_FreeBuffer(h, n), 0u);
        n = -1;
    }
    EXPECT_EQ(NYX_CloseCamera(h), 0u);
    h = nullptr;

    cam->reconnect();
    ASSERT_EQ(nyx::test::openCamera(&h, NYX_INTERFACE_CAMERALINK_ME4), 0u);
}
