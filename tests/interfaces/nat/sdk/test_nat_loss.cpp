// A camera on its own clock, faster than a deliberately slow caller, through
// VQ4_Cam -> vq4_cl_nat -> IMAQ stand-in: the board's ring is overwritten and
// frames are lost. Every image delivered is whole and comes once, in order;
// the gaps in the stamped counters equal the gaps in the buffer numbers the
// library logs for the images it took from the ring. A disconnect while
// streaming ends the waits, a cancel completes the queued buffers, and once
// the cable is back the camera opens again.
#include "vq4_cam.h"
#include "vq4_interface.h"

#include "common/stream_check.h"
#include "os/folders.h"
#include "sdk_open.h"
#include "sim/imaq_link.h"
#include "sim/simulation.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr WORD kW = 320, kH = 64, kX0 = 1120, kY0 = 1048;
constexpr int kBuffers = 2;

std::string logPath() { return nyx::os::nyxDataDir() + "/vq4_cl_nat.log"; }

// The ring buffer numbers of the images the library took: each examine logs
// "number: N ...", and one that gave an image is followed by its copy
// ("after memcpy ...") before the next examine.
std::vector<long> examinedNumbers(const std::string& log)
{
    std::vector<long> out;
    long last = -1;
    for (size_t at = 0; at < log.size();) {
        const size_t eol = std::min(log.find('\n', at), log.size());
        const std::string line = log.substr(at, eol - at);
        if (const size_t k = line.find("number: "); k != std::string::npos)
            last = std::strtol(line.c_str() + k + 8, nullptr, 10);
        else if (line.find("after memcpy") != std::string::npos && last >= 0) {
            out.push_back(last);
            last = -1;
        }
        at = eol + 1;
    }
    return out;
}

}  // namespace

class NatStream : public ::testing::Test {
protected:
    HANDLE h = nullptr;
    SHORT nr[kBuffers] = {};
    WORD* buf[kBuffers] = {};
    std::shared_ptr<nyx::sim::Camera> cam;

    // The camera's 10 ms frames at `timeScale` times real time, sent by itself.
    void open(double timeScale)
    {
        nyx::test::writeFile(nyx::os::nyxDataDir() + "/vq4_cl_param.ini", "LOGGING=0x9\n");
        ASSERT_TRUE(nyx::test::writeFile(logPath(), ""));
        nyx::sim::ImaqControl::instance().reset();
        ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(
            "[Camera.a]\nProfile=scmos_rs\nTimeScale=1000\n[Board.0]\nType=nat\nPort0=a\n"));
        cam = nyx::sim::Simulation::instance().camera("a");
        ASSERT_EQ(nyx::test::openCamera(&h, NYX_INTERFACE_CAMERALINK_NAT), 0u);
        streamcheck::prepareStream(h, kX0, kY0, kW, kH, kBuffers, nr, buf);
        ASSERT_FALSE(HasFatalFailure());
        cam->setTimeScale(timeScale);
    }
    void close()
    {
        if (h == nullptr) return;
        NYX_SetRecordingState(h, 0);
        NYX_CancelImages(h);
        for (SHORT& n : nr) {
            if (n >= 0) {
                EXPECT_EQ(NYX_FreeBuffer(h, n), 0u);
            }
            n = -1;
        }
        EXPECT_EQ(NYX_CloseCamera(h), 0u);
        h = nullptr;
    }
    void TearDown() override { close(); }
    // Queues buffer i and waits up to `ms` for it: the wait's result, and
    // the driver status in *drv.
    DWORD take(int i, DWORD* drv, int ms = 20000)
    {
        if (DWORD r = NYX_AddBufferEx(h, 0, 0, nr[i], kW, kH, 16); r != 0) return r;
        NYX_Buflist bl{};
        bl.sBufNr = nr[i];
        if (DWORD r = NYX_WaitforBuffer(h, 1, &bl, ms); r != 0) return r;
        DWORD dll = 0;
        return NYX_GetBufferStatus(h, nr[i], &dll, drv);
    }
};

TEST_F(NatStream, GapsInTheFramesMatchTheRingNumbers)
{
    // the camera's frames five times faster than real time; the caller takes
    // one image every 15 ms or so
    open(5.0);
    ASSERT_EQ(NYX_SetRecordingState(h, 1), 0u);
    std::vector<uint32_t> numbers;
    const nyx::sim::PatternGeometry g{kW, kH, kX0, kY0, 16, 0};
    for (int k = 0; k < 14; ++k) {
        const int i = k % kBuffers;
        DWORD drv = 1;
        ASSERT_EQ(take(i, &drv), 0u);
        ASSERT_EQ(drv, 0u);
        const uint32_t n = streamcheck::stampCounter(buf[i]);
        EXPECT_EQ(streamcheck::torn(buf[i], g, n), 0) << "image " << n;
        numbers.push_back(n);
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    close();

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

// A short or overlong frame fails the examines of its ring buffer until the
// board overwrites it: the buffer waiting for it ends with the library's I/O
// failure, and a later buffer gets a whole, newer image.
TEST_F(NatStream, ShortAndCorruptFramesFailTheirBufferAndTheStreamGoesOn)
{
    open(1.0);
    ASSERT_EQ(NYX_SetRecordingState(h, 1), 0u);
    const nyx::sim::PatternGeometry g{kW, kH, kX0, kY0, 16, 0};
    DWORD drv = 1;
    ASSERT_EQ(take(0, &drv), 0u);
    ASSERT_EQ(drv, 0u);
    uint32_t last = streamcheck::stampCounter(buf[0]);
    for (const auto kind : {nyx::sim::FaultKind::ShortFrame, nyx::sim::FaultKind::CorruptFrame}) {
        // Frames the ring held before the fault still come whole. A caller
        // that fell behind (a loaded machine) can find the bad frame's ring
        // buffer overwritten already, which shows as a gap in the numbers:
        // then the camera sends another bad frame.
        int k = 0;
        bool lagged = true;
        for (int tries = 0; lagged; ++tries) {
            ASSERT_LT(tries, 10) << "the caller fell behind every bad frame";
            cam->clearFaults();
            cam->injectFault({kind, 0, 0, 1});
            lagged = false;
            for (int taken = 0; !lagged; ++taken, ++k) {
                ASSERT_LT(taken, 50) << "no buffer failed on the bad frame";
                const int i = k % kBuffers;
                ASSERT_EQ(take(i, &drv), 0u);
                if (drv != 0) break;
                const uint32_t n = streamcheck::stampCounter(buf[i]);
                EXPECT_EQ(streamcheck::torn(buf[i], g, n), 0) << "image " << n;
                EXPECT_GT(n, last);
                lagged = n > last + 1;
                last = n;
            }
        }
        EXPECT_EQ(drv, 0x80332007u) << "I/O failure on the bad frame";
        for (++k;; ++k) {
            ASSERT_LT(k, 2000) << "the stream does not go on after the bad frame";
            const int i = k % kBuffers;
            ASSERT_EQ(take(i, &drv), 0u);
            if (drv == 0) break;
            EXPECT_EQ(drv, 0x80332007u);
        }
        const uint32_t n = streamcheck::stampCounter(buf[k % kBuffers]);
        EXPECT_EQ(streamcheck::torn(buf[k % kBuffers], g, n), 0) << "image " << n;
        EXPECT_GT(n, last + 1) << "the bad frame is skipped, never delivered";
        last = n;
    }
}

TEST_F(NatStream, DisconnectAndReconnect)
{
    open(1.0);
    ASSERT_EQ(NYX_SetRecordingState(h, 1), 0u);
    DWORD drv = 1;
    ASSERT_EQ(take(0, &drv), 0u);
    ASSERT_EQ(drv, 0u);

    // cable pulled while streaming: what the board's ring holds may still
    // come, then the waits end without an image
    cam->disconnect();
    int whole = 0;
    for (;; ++whole) {
        ASSERT_LE(whole, 6) << "images keep coming from a disconnected camera";
        if (take(0, &drv, 500) != 0) break;
    }
    ASSERT_EQ(NYX_AddBufferEx(h, 0, 0, nr[1], kW, kH, 16), 0u);
    ASSERT_EQ(NYX_CancelImages(h), 0u);
    for (int i : {0, 1}) {
        DWORD dll = 0;
        ASSERT_EQ(NYX_GetBufferStatus(h, nr[i], &dll, &drv), 0u);
        EXPECT_EQ(drv, 0x80332010u) << "cancelled buffer " << i;
    }
    close();

    cam->reconnect();
    ASSERT_EQ(nyx::test::openCamera(&h, NYX_INTERFACE_CAMERALINK_NAT), 0u);
}
