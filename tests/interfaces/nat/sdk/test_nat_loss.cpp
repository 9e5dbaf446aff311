// A camera on its own clock, faster than a deliberately slow caller, through
// VQ4_Cam -> vq4_cl_nat -> IMAQ stand-in: the board's ring is overwritten and
// frames are lost. Every image delivered is whole and comes once, in order;
// the gaps in the stamped counters equal the gaps in the buffer numbers the
// library logs for the images it took from the ring.
#include "vq4_cam.h"
#include "vq4_interface.h"

#include "common/stream_check.h"
#include "os/folders.h"
#include "sdk_open.h"
#include "sim/imaq_link.h"
#include "sim/simulation.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr WORD kW = 320, kH = 64, kX0 = 1120, kY0 = 1048;
constexpr DWORD kImage = DWORD{kW} * kH * 2;
constexpr int kBuffers = 2;

std::string logPath() { return nyx::os::nyxDataDir() + "/vq4_cl_nat.log"; }

// The ring buffer numbers of the images the library took ("number: 7 ...
// bufadr 0x1234"; a failed examine logs address 0).
std::vector<long> examinedNumbers(const std::string& log)
{
    std::vector<long> out;
    const std::string key = "number: ";
    for (size_t at = log.find(key); at != std::string::npos; at = log.find(key, at + 1)) {
        const size_t eol = log.find('\n', at);
        const std::string line = log.substr(at, eol == std::string::npos ? std::string::npos : eol - at);
        if (line.find("bufadr 0x0") != std::string::npos || line.find("bufadr ") == std::string::npos) continue;
        out.push_back(std::strtol(line.c_str() + key.size(), nullptr, 10));
    }
    return out;
}

}  // namespace

TEST(NatLoss, GapsInTheFramesMatchTheRingNumbers)
{
    nyx::test::writeFile(nyx::os::nyxDataDir() + "/vq4_cl_param.ini", "LOGGING=0x9\n");
    ASSERT_TRUE(nyx::test::writeFile(logPath(), ""));
    nyx::sim::ImaqControl::instance().reset();
    ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(
        "[Camera.a]\nProfile=scmos_rs\nTimeScale=1000\n[Board.0]\nType=nat\nPort0=a\n"));
    const auto cam = nyx::sim::Simulation::instance().camera("a");
    HANDLE h = nullptr;
    ASSERT_EQ(nyx::test::openCamera(&h, NYX_INTERFACE_CAMERALINK_NAT), 0u);
    ASSERT_EQ(NYX_SetROI(h, kX0 + 1, kY0 + 1, kX0 + kW, kY0 + kH), 0u);
    ASSERT_EQ(NYX_SetTimestampMode(h, 1), 0u);  // binary: the counter in each image
    VQ4_CLTransferParam t{};
    ASSERT_EQ(NYX_GetTransferParameter(h, &t, sizeof t), 0u);
    t.Transmit |= 1;
    ASSERT_EQ(NYX_SetTransferParameter(h, &t, sizeof t), 0u);
    ASSERT_EQ(NYX_ArmCamera(h), 0u);
    ASSERT_EQ(NYX_CamLinkSetImageParameters(h, kW, kH), 0u);
    SHORT nr[kBuffers] = {};
    WORD* buf[kBuffers] = {};
    for (int i = 0; i < kBuffers; ++i) {
        HANDLE ev = nullptr;
        nr[i] = -1;
        ASSERT_EQ(NYX_AllocateBuffer(h, &nr[i], kImage, &buf[i], &ev), 0u);
    }
    // the camera's 10 ms frames five times faster; the caller takes one image
    // every 15 ms or so
    cam->setTimeScale(5.0);
    ASSERT_EQ(NYX_SetRecordingState(h, 1), 0u);
    std::vector<uint32_t> numbers;
    const nyx::sim::PatternGeometry g{kW, kH, kX0, kY0, 16, 0};
    for (int k = 0; k < 14; ++k) {
        const int i = k % kBuffers;
        ASSERT_EQ(NYX_AddBufferEx(h, 0, 0, nr[i], kW, kH, 16), 0u);
        NYX_Buflist bl{};
        bl.sBufNr = nr[i];
        ASSERT_EQ(NYX_WaitforBuffer(h, 1, &bl, 20000), 0u);
        DWORD dll = 0, drv = 0;
        ASSERT_EQ(NYX_GetBufferStatus(h, nr[i], &dll, &drv), 0u);
        ASSERT_EQ(drv, 0u);
        const uint32_t n = streamcheck::stampCounter(buf[i]);
        EXPECT_EQ(streamcheck::torn(buf[i], g, n), 0) << "image " << n;
        numbers.push_back(n);
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    ASSERT_EQ(NYX_SetRecordingState(h, 0), 0u);
    NYX_CancelImages(h);
    for (SHORT n : nr) EXPECT_EQ(NYX_FreeBuffer(h, n), 0u);
    EXPECT_EQ(NYX_CloseCamera(h), 0u);

    const std::string log = nyx::test::readFile(logPath());
    const std::vector<long> ring = examinedNumbers(log);
    ASSERT_EQ(ring.size(), numbers.size()) << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
    long gaps = 0;
    for (size_t i = 1; i < numbers.size(); ++i) {
        ASSERT_GT(numbers[i], numbers[i - 1]) << "delivered twice or out of order at " << i;
        gaps += numbers[i] - numbers[i - 1] - 1;
        EXPECT_EQ(numbers[i] - numbers[i - 1], ring[i] - ring[i - 1]) << "image " << i;
    }
    EXPECT_GT(gaps, 0) << "the camera outran the caller, so frames must be lost";
}
