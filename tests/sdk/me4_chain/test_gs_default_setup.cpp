// The default simulated set-up as a program finds it: a simulation.ini in
// the common data folder and nothing else prepared. A global-shutter camera on
// a microEnable IV board runs in 5x12 (the global-shutter applet), and every
// image the camera sends reaches the caller, in order, none missing; at full
// frame too, which the grabber's 5x12 format takes for this camera's sensor.
#include "vq4_cam.h"
#include "sdk_open.h"

#include "nyx_structures.h"
#include "os/folders.h"
#include "sim/simulation.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <memory>
#include <string>

namespace {

TEST(GlobalShutterDefaultSetup, StreamsThreeHundredImagesWithoutAGapIn5x12) {
    const std::string applet = nyx::os::nyxDataDir() + "/me4/NYX_scmos_gl_x64.hap";
    ::unlink(applet.c_str());
    ASSERT_TRUE(nyx::test::writeFile(nyx::os::commonAppDataDir() + "/simulation.ini",
                                     "[Camera.g]\nProfile=scmos_gs\nTimeScale=50\nFlowControl=1\n"
                                     "[Board.0]\nType=me4\nPort0=g\n"));
    auto& sim = nyx::sim::Simulation::instance();
    ASSERT_TRUE(sim.load());  // as on first use in a program
    ASSERT_TRUE(sim.errors().empty());
    struct stat st {};
    EXPECT_EQ(::stat(applet.c_str(), &st), 0) << "the set-up brings the global-shutter applet";
    EXPECT_EQ(st.st_mode & 0777, 0664u);

    HANDLE h = nullptr;
    ASSERT_EQ(nyx::test::openCamera(&h, NYX_INTERFACE_CAMERALINK_ME4), 0u);
    const std::unique_ptr<void, decltype(&NYX_CloseCamera)> closing(h, &NYX_CloseCamera);
    // a region symmetric about the sensor's centre line, whole 5-pixel groups wide
    constexpr WORD W = 160, H = 64;
    ASSERT_EQ(NYX_SetROI(h, 17, 993, 16 + W, 992 + H), 0u);
    VQ4_CLTransferParam t{};
    ASSERT_EQ(NYX_GetTransferParameter(h, &t, sizeof t), 0u);
    t.DataFormat = 0x100 | NYX_CL_FORMAT_5x12;
    ASSERT_EQ(NYX_SetTransferParameter(h, &t, sizeof t), 0u);
    ASSERT_EQ(NYX_SetTimestampMode(h, 1), 0u);  // binary
    ASSERT_EQ(NYX_ArmCamera(h), 0u);
    ASSERT_EQ(NYX_CamLinkSetImageParameters(h, W, H), 0u);

    const DWORD lines = H;
    constexpr int kBuffers = 4;
    std::array<SHORT, kBuffers> nr{};
    for (SHORT& n : nr) {
        n = -1;
        WORD* buf = nullptr;
        HANDLE ev = nullptr;
        ASSERT_EQ(NYX_AllocateBuffer(h, &n, DWORD{W} * lines * 2, &buf, &ev), 0u);
    }
    ASSERT_EQ(NYX_SetRecordingState(h, 1), 0u);
    for (SHORT n : nr) ASSERT_EQ(NYX_AddBufferEx(h, 0, 0, n, W, H, 16), 0u);
    uint32_t previous = 0;
    int gaps = 0;
    for (int image = 0; image < 300; ++image) {
        const SHORT n = nr[image % kBuffers];
        NYX_Buflist bl{};
        bl.sBufNr = n;
        ASSERT_EQ(NYX_WaitforBuffer(h, 1, &bl, 10000), 0u) << image;
        ASSERT_EQ(bl.dwStatusDrv, 0u) << image;
        WORD* buf = nullptr;
        HANDLE ev = nullptr;
        ASSERT_EQ(NYX_GetBuffer(h, n, &buf, &ev), 0u);
        // the binary time stamp: the image counter in its first four samples,
        // one BCD byte each, most significant first, in bits 4..11 of the
        // 12-bit values the applet delivers
        uint32_t counter = 0;
        for (int i = 0; i < 4; ++i) {
            const unsigned b = (buf[i] >> 4) & 0xFF;
            counter = counter * 100 + (b >> 4) * 10 + (b & 15);
        }
        if (image > 0 && counter != previous + 1) {
            ++gaps;
            ADD_FAILURE() << "image " << image << ": counter " << counter << " after " << previous;
        }
        previous = counter;
        ASSERT_EQ(NYX_AddBufferEx(h, 0, 0, n, W, H, 16), 0u);
    }
    EXPECT_EQ(gaps, 0);
    EXPECT_GE(previous, 300u);
    ASSERT_EQ(NYX_SetRecordingState(h, 0), 0u);
    ASSERT_EQ(NYX_CancelImages(h), 0u);
    for (SHORT n : nr) ASSERT_EQ(NYX_FreeBuffer(h, n), 0u);
}

TEST(GlobalShutterDefaultSetup, FullFrameIsTakenIn5x12) {
    ASSERT_TRUE(nyx::test::writeFile(nyx::os::commonAppDataDir() + "/simulation.ini",
                                     "[Camera.g]\nProfile=scmos_gs\nTimeScale=50\nFlowControl=1\n"
                                     "[Board.0]\nType=me4\nPort0=g\n"));
    ASSERT_TRUE(nyx::sim::Simulation::instance().load());
    HANDLE h = nullptr;
    ASSERT_EQ(nyx::test::openCamera(&h, NYX_INTERFACE_CAMERALINK_ME4), 0u);
    const std::unique_ptr<void, decltype(&NYX_CloseCamera)> closing(h, &NYX_CloseCamera);
    const NYX_Description& d = static_cast<NYX_Camera*>(h)->strSensor.strDescription;
    const WORD xMax = d.wMaxWidthStdDESC, yMax = d.wMaxHeightStdDESC;
    ASSERT_EQ(NYX_SetROI(h, 1, 1, xMax, yMax), 0u);
    VQ4_CLTransferParam t{};
    ASSERT_EQ(NYX_GetTransferParameter(h, &t, sizeof t), 0u);
    t.DataFormat = 0x100 | NYX_CL_FORMAT_5x12;
    ASSERT_EQ(NYX_SetTransferParameter(h, &t, sizeof t), 0u);
    ASSERT_EQ(NYX_ArmCamera(h), 0u);
    ASSERT_EQ(NYX_CamLinkSetImageParameters(h, xMax, yMax), 0u);

    SHORT n = -1;
    WORD* buf = nullptr;
    HANDLE ev = nullptr;
    ASSERT_EQ(NYX_AllocateBuffer(h, &n, DWORD{xMax} * yMax * 2, &buf, &ev), 0u);
    ASSERT_EQ(NYX_SetRecordingState(h, 1), 0u);
    ASSERT_EQ(NYX_AddBufferEx(h, 0, 0, n, xMax, yMax, 16), 0u);
    NYX_Buflist bl{};
    bl.sBufNr = n;
    ASSERT_EQ(NYX_WaitforBuffer(h, 1, &bl, 10000), 0u);
    EXPECT_EQ(bl.dwStatusDrv, 0u);
    ASSERT_EQ(NYX_SetRecordingState(h, 0), 0u);
    ASSERT_EQ(NYX_CancelImages(h), 0u);
    ASSERT_EQ(NYX_FreeBuffer(h, n), 0u);
}

}  // namespace
