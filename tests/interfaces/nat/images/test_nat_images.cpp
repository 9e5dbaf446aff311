// Images through vq4_cl_nat: queued buffers and synchronous reads filled by
// the port's acquisition thread from the IMAQ ring, pixel for pixel as the
// camera sent them (one tap, two taps with the software shift, the first-line
// correction of 0x1428 boards), cancelling, and requests that do not fit.
#include "nat_fixture.h"

using namespace nattest;
using nyx::sim::ImaqControl;
using nyx::sim::Simulation;

namespace {

constexpr uint16_t kW = 320, kH = 64, kX0 = 1120, kY0 = 1048;  // a centred ROI of the sCMOS sensor
constexpr size_t kImage = size_t{kW} * kH * 2;

struct Open {
    HANDLE h = nullptr;
    explicit Open(const nyx::sim::ImaqBoardProps& props = {})
    {
        loadSimulation("[Camera.a]\nProfile=scmos_rs\nTimeScale=1000\n[Board.0]\nType=nat\nPort0=a\n");
        ImaqControl::instance().setBoard(0, props);
        EXPECT_EQ(lib().open(0, &h, nullptr), 0u);
        EXPECT_EQ(send(h, SET_ROI, {kX0 + 1, kY0 + 1, kX0 + kW, kY0 + kH}), 0u);
        VQ4_ImageParamStruct ip{kW, kH, {0, 0}};
        EXPECT_EQ(lib().setImage(h, &ip, sizeof ip), 0u);
    }
    ~Open()
    {
        if (h != nullptr) lib().close(&h);
    }
    void record()
    {
        ASSERT_EQ(send(h, ARM_CAMERA), 0u);
        ASSERT_EQ(send(h, SET_RECORDING_STATE, {1}), 0u);
    }
    void setTransfer(DWORD clock, DWORD format, DWORD transmit)
    {
        VQ4_CLTransferParam t{};
        ASSERT_EQ(lib().getTransfer(h, &t, sizeof t), 0u);
        t.ClockFrequency = clock;
        t.DataFormat = format;
        t.Transmit = transmit;
        ASSERT_EQ(lib().setTransfer(h, &t, sizeof t), 0u);
    }
};

// Checks one image against the test pattern; `mask` keeps the bits the
// transfer carries. Returns the frame number.
uint32_t checkImage(const uint8_t* img, uint16_t mask = 0xFFFF, bool firstPixelShifted = false)
{
    auto px = [&](uint32_t x, uint32_t y) {
        return static_cast<uint16_t>(img[2 * (y * kW + x)] | (img[2 * (y * kW + x) + 1] << 8));
    };
    nyx::sim::PatternGeometry g{kW, kH, kX0, kY0, 16, 0};
    // the lowest bits may be cut: of the frames they allow, the one whose second line fits
    uint32_t n = 0;
    for (uint16_t low = 0; low < 16; ++low) {
        n = frameOf(static_cast<uint16_t>(px(1, 1) | low), kX0 + 1, kY0 + 1);
        bool fits = true;
        for (uint32_t x = 0; x < kW && fits; ++x) fits = (nyx::sim::patternPixel(g, x, 1, n) & mask) == px(x, 1);
        if (fits) break;
    }
    int bad = 0;
    for (uint32_t y = 0; y < kH; ++y) {
        for (uint32_t x = 0; x < kW; ++x) {
            uint16_t want = nyx::sim::patternPixel(g, x, y, n) & mask;
            if (firstPixelShifted && y == 0 && x == 0) want = nyx::sim::patternPixel(g, 1, 0, n) & mask;
            if (px(x, y) != want && bad++ < 5) ADD_FAILURE() << "pixel " << x << "," << y << " frame " << n;
        }
    }
    EXPECT_EQ(bad, 0);
    return n;
}

}  // namespace

TEST(NatImages, QueuedAndSynchronousImagesArePixelExact)
{
    ASSERT_NE(lib().handle, nullptr);
    Open o;
    o.record();
    // 2.5 images of room: two live images, one after the other
    std::vector<uint8_t> buf(kImage * 5 / 2, 0xEE);
    ASSERT_EQ(lib().getQueued(o.h, 0, 0, 0, 0, 0, buf.data(), static_cast<DWORD>(buf.size())), 0u);
    const uint32_t n0 = checkImage(buf.data());
    const uint32_t n1 = checkImage(buf.data() + kImage);
    EXPECT_GT(n1, n0);
    EXPECT_EQ(buf[2 * kImage], 0xEE);  // the half image of room stays untouched

    // a queued buffer: the status word is final when the event is set
    HANDLE ev = nyx_CreateEvent(TRUE, FALSE, nullptr);
    DWORD status = 0x12345678;
    std::vector<uint8_t> one(kImage + 100, 0xEE);
    ASSERT_EQ(lib().setBuffer(o.h, ev, 0, 0, 0, 0, one.data(), static_cast<DWORD>(one.size()), &status), 0u);
    ASSERT_EQ(nyx_WaitForSingleObject(ev, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(status, 0u);
    EXPECT_GT(checkImage(one.data()), n1);
    EXPECT_EQ(one[kImage], 0xEE);  // a larger buffer gets exactly one image
    DWORD pending = 99;
    EXPECT_EQ(lib().pending(o.h, &pending), 0u);
    EXPECT_EQ(pending, 0u);
    nyx_CloseHandle(ev);
}

TEST(NatImages, TwoTapsWithoutUserTableShiftInSoftware)
{
    nyx::sim::ImaqBoardProps props;
    props.userLutFails = true;
    Open o(props);
    o.setTransfer(40000000, 2, 1);
    EXPECT_EQ(ImaqControl::instance().port(0, 0).lutLoads, 0u);
    o.record();
    std::vector<uint8_t> buf(kImage);
    ASSERT_EQ(lib().getQueued(o.h, 0, 0, 0, 0, 0, buf.data(), static_cast<DWORD>(buf.size())), 0u);
    checkImage(buf.data(), 0xFFF0);
}

TEST(NatImages, FirstLineOfFirstRequestedImageIsCorrectedOn1428)
{
    nyx::sim::ImaqBoardProps props;
    props.interfaceType = 0x1428;
    Open o(props);
    o.setTransfer(80000000, 1, 0);  // each image requested
    o.record();
    std::vector<uint8_t> buf(kImage * 2);
    ASSERT_EQ(lib().getQueued(o.h, 0, 0, 0, 0, 0, buf.data(), static_cast<DWORD>(buf.size())), 0u);
    checkImage(buf.data(), 0xFFFF, true);   // the board dropped pixel 0 of the first line
    checkImage(buf.data() + kImage);         // later images come whole
}

TEST(NatImages, CancelCompletesEveryQueuedBuffer)
{
    Open o;  // not recording: no image comes
    std::vector<HANDLE> events;
    std::vector<DWORD> status(33, 0);
    std::vector<std::vector<uint8_t>> bufs(33, std::vector<uint8_t>(kImage));
    for (int i = 0; i < 33; ++i) {
        events.push_back(nyx_CreateEvent(TRUE, FALSE, nullptr));
        const DWORD r = lib().setBuffer(o.h, events[i], 0, 0, 0, 0, bufs[i].data(), kImage, &status[i]);
        EXPECT_EQ(r, i < 32 ? 0u : 0x80332020u) << i;
    }
    DWORD pending = 0;
    EXPECT_EQ(lib().pending(o.h, &pending), 0u);
    EXPECT_EQ(pending, 32u);
    EXPECT_EQ(lib().cancel(o.h), 0u);
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(nyx_WaitForSingleObject(events[i], 0), WAIT_OBJECT_0) << i;
        EXPECT_EQ(status[i], 0x80332010u) << i;
    }
    EXPECT_EQ(lib().pending(o.h, &pending), 0u);
    EXPECT_EQ(pending, 0u);
    EXPECT_EQ(lib().cancel(o.h), 0u);  // nothing queued
    for (HANDLE e : events) nyx_CloseHandle(e);

    // afterwards the queue serves images again
    o.record();
    std::vector<uint8_t> buf(kImage);
    EXPECT_EQ(lib().getQueued(o.h, 0, 0, 0, 0, 0, buf.data(), kImage), 0u);
    checkImage(buf.data());
}

TEST(NatImages, RequestsThatDoNotFitAreRefusedUntouched)
{
    Open o;
    std::vector<uint8_t> buf(kImage * 2, 0xEE);
    // three recorded images into room for two
    EXPECT_EQ(lib().getQueued(o.h, 0, 1, 1, 3, 0, buf.data(), static_cast<DWORD>(buf.size())), 0xA0332001u);
    EXPECT_EQ(lib().getQueued(o.h, 0, 0, 0, 0, 0, buf.data(), kImage - 1), 0xA0332001u);
    for (uint8_t b : buf) ASSERT_EQ(b, 0xEE);

    HANDLE ev = nyx_CreateEvent(TRUE, FALSE, nullptr);
    DWORD status = 0;
    EXPECT_EQ(lib().setBuffer(o.h, nullptr, 0, 0, 0, 0, buf.data(), kImage, &status), 0xA0332001u);
    EXPECT_EQ(lib().setBuffer(o.h, ev, 1, 5, 6, 0, buf.data(), kImage, &status), 0xA0332001u);
    EXPECT_EQ(lib().setBuffer(o.h, ev, 0, 0, 0, 0, buf.data(), kImage - 1, &status), 0xA0332001u);
    DWORD pending = 9;
    EXPECT_EQ(lib().pending(o.h, &pending), 0u);
    EXPECT_EQ(pending, 0u);
    nyx_CloseHandle(ev);
}
