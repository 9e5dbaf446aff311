// The SDK end to end over vq4_cl_nat: a camera on an NI IMAQ board opens as
// interface type 4, sends pixel-exact images into SDK buffers, and a cancel
// completes every queued buffer with 0x80332010.
#include "vq4_cam.h"

#include "nyx_structures.h"
#include "sdk_open.h"
#include "sim/image_source.h"
#include "sim/imaq_link.h"
#include "sim/simulation.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// a centred ROI as large as the grabber's window after the open (1280 x 1024)
constexpr uint16_t kW = 1280, kH = 1024, kX0 = 640, kY0 = 568;
constexpr DWORD kImage = DWORD{kW} * kH * 2;

uint32_t frameOf(uint16_t v, uint32_t x, uint32_t y)
{
    uint32_t inv = 1;
    for (int i = 0; i < 16; ++i) inv = (inv * (2 - 1009 * inv)) & 0xFFFF;
    return (((v - 97 * x - 389 * y - 7) & 0xFFFF) * inv) & 0xFFFF;
}

int mismatches(const WORD* img)
{
    const uint32_t n = frameOf(img[kW + 1], kX0 + 1, kY0 + 1);
    nyx::sim::PatternGeometry g{kW, kH, kX0, kY0, 16, 0};
    int bad = 0;
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x) bad += img[y * kW + x] != nyx::sim::patternPixel(g, x, y, n);
    return bad;
}

}  // namespace

TEST(NatSdk, OpensAsTypeFourAndDeliversPixelExactImages)
{
    nyx::sim::ImaqControl::instance().reset();
    ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(
        "[Camera.a]\nProfile=scmos_rs\nTimeScale=1000\n[Board.0]\nType=nat\nPort0=a\n"));
    HANDLE h = nullptr;
    ASSERT_EQ(nyx::test::openCamera(&h, NYX_INTERFACE_CAMERALINK_NAT), 0u);
    EXPECT_EQ(static_cast<NYX_Camera*>(h)->strAPIManager.wInterfaceType, NYX_INTERFACE_CAMERALINK_NAT);

    ASSERT_EQ(NYX_SetROI(h, kX0 + 1, kY0 + 1, kX0 + kW, kY0 + kH), 0u);
    ASSERT_EQ(NYX_ArmCamera(h), 0u);

    SHORT a = -1, b = -1;
    WORD* bufA = nullptr;
    WORD* bufB = nullptr;
    HANDLE evA = nullptr, evB = nullptr;
    ASSERT_EQ(NYX_AllocateBuffer(h, &a, kImage, &bufA, &evA), 0u);
    ASSERT_EQ(NYX_AllocateBuffer(h, &b, kImage, &bufB, &evB), 0u);

    // not recording yet: queued buffers wait, and a cancel completes each one
    ASSERT_EQ(NYX_AddBufferEx(h, 0, 0, a, kW, kH, 16), 0u);
    ASSERT_EQ(NYX_AddBufferEx(h, 0, 0, b, kW, kH, 16), 0u);
    ASSERT_EQ(NYX_CancelImages(h), 0u);
    for (SHORT nr : {a, b}) {
        DWORD dll = 0, drv = 0;
        ASSERT_EQ(NYX_GetBufferStatus(h, nr, &dll, &drv), 0u);
        EXPECT_EQ(drv, 0x80332010u) << nr;
    }

    ASSERT_EQ(NYX_SetRecordingState(h, 1), 0u);
    ASSERT_EQ(NYX_GetImageEx(h, 1, 0, 0, a, kW, kH, 16), 0u);
    EXPECT_EQ(mismatches(bufA), 0);

    ASSERT_EQ(NYX_AddBufferEx(h, 0, 0, b, kW, kH, 16), 0u);
    NYX_Buflist bl{};
    bl.sBufNr = b;
    ASSERT_EQ(NYX_WaitforBuffer(h, 1, &bl, 10000), 0u);
    DWORD dll = 0, drv = 0;
    ASSERT_EQ(NYX_GetBufferStatus(h, b, &dll, &drv), 0u);
    EXPECT_EQ(drv, 0u);
    EXPECT_EQ(mismatches(bufB), 0);
    // another frame (the pattern gives the frame number modulo 2^16, and the
    // camera runs on at 100,000 frames a second meanwhile)
    EXPECT_NE(frameOf(bufB[kW + 1], kX0 + 1, kY0 + 1), frameOf(bufA[kW + 1], kX0 + 1, kY0 + 1));

    EXPECT_EQ(NYX_SetRecordingState(h, 0), 0u);
    EXPECT_EQ(NYX_FreeBuffer(h, a), 0u);
    EXPECT_EQ(NYX_FreeBuffer(h, b), 0u);
    EXPECT_EQ(NYX_CloseCamera(h), 0u);
}
