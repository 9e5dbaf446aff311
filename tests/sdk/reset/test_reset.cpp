// NYX_ResetSettingsToDefault through VQ4_Cam (libvq4_cam.so) over the USB 3.0
// stand-in: the reset telegram, then the camera object read again as after
// an open (without the camera type and the clock), the software ROI set
// again from the reset camera ROI.
#include "vq4_cam.h"
#include "sdk_open.h"

#include "nyx_structures.h"
#include "sim/camera.h"
#include "sim/simulation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

std::shared_ptr<nyx::sim::Camera> cam0() { return nyx::sim::Simulation::instance().camera("cam0"); }

std::vector<WORD> codes() {
    std::vector<WORD> out;
    for (const auto& e : cam0()->transcript())
        if (e.kind == nyx::sim::TranscriptEntry::Kind::Telegram && e.request.size() >= 2)
            out.push_back(static_cast<WORD>(e.request[0] | (e.request[1] << 8)));
    return out;
}

std::ptrdiff_t indexOf(const std::vector<WORD>& c, WORD code) {
    auto it = std::find(c.begin(), c.end(), code);
    return it == c.end() ? -1 : it - c.begin();
}

class ResetTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(
            "[Camera.cam0]\nProfile=ccd\nSerialNumber=77\n[Interface.USB3]\nPort0=cam0\n"));
        ASSERT_EQ(nyx::test::openCamera(&h_, NYX_INTERFACE_USB3), 0u);
    }
    void TearDown() override {
        if (h_) NYX_CloseCamera(h_);
    }
    NYX_Camera& cam() { return *static_cast<NYX_Camera*>(h_); }
    HANDLE h_ = nullptr;
};

TEST_F(ResetTest, ResetRerunsTheInitialisation) {
    ASSERT_EQ(NYX_SetADCOperation(h_, 1), 0u);
    ASSERT_EQ(NYX_SetROI(h_, 9, 5, 200, 100), 0u);
    ASSERT_EQ(NYX_SetDelayExposureTime(h_, 0, 50000, 1, 1), 0u);
    ASSERT_EQ(NYX_EnableSoftROI(h_, NYX_SOFTROI_ON, nullptr, 0), 0u);
    ASSERT_EQ(NYX_SetROI(h_, 13, 7, 150, 90), 0u);
    ASSERT_EQ(cam().strSensor.wRoiX1, 152);

    cam0()->clearTranscript();
    ASSERT_EQ(NYX_ResetSettingsToDefault(h_), 0u);
    const std::vector<WORD> c = codes();
    ASSERT_FALSE(c.empty());
    EXPECT_EQ(c.front(), RESET_SETTINGS_TO_DEFAULT);
    // the software ROI starts again from the camera's reset ROI
    EXPECT_EQ(c[1], GET_ROI);
    const std::ptrdiff_t description = indexOf(c, GET_CAMERA_DESCRIPTION);
    const std::ptrdiff_t trigger = indexOf(c, GET_TRIGGER_MODE);
    const std::ptrdiff_t storage = indexOf(c, GET_STORAGE_MODE);
    const std::ptrdiff_t temperature = indexOf(c, GET_TEMPERATURE);
    EXPECT_LT(1, description);
    EXPECT_LT(description, trigger);
    EXPECT_LT(trigger, storage);
    EXPECT_LT(storage, temperature);
    EXPECT_EQ(indexOf(c, GET_CAMERA_TYPE) == -1 || indexOf(c, GET_CAMERA_TYPE) > temperature, true);
    EXPECT_EQ(indexOf(c, SET_DATE_TIME), -1);  // the clock is set at the first open only

    // the object holds the camera's defaults again
    const NYX_Sensor& s = cam().strSensor;
    EXPECT_EQ(s.wRoiX0, 1);
    EXPECT_EQ(s.wRoiX1, 1392);
    EXPECT_NE(cam().strTiming.dwExposureTable[0], 50000u);
    const NYX_APIManagement& a = cam().strAPIManager;
    EXPECT_EQ(a.wAPIFlags, NYX_APIFLAG_SOFTROI);
    EXPECT_EQ(std::vector<WORD>({a.wSoftRoiX0, a.wSoftRoiY0, a.wSoftRoiX1, a.wSoftRoiY1}),
              std::vector<WORD>({s.wRoiX0, s.wRoiY0, s.wRoiX1, s.wRoiY1}));
}

TEST_F(ResetTest, RefusedResetIsIgnoredAFailedReadIsNot) {
    const DWORD refused = 0x80031020u;  // firmware: not supported
    cam0()->injectFault({nyx::sim::FaultKind::ErrorReply, RESET_SETTINGS_TO_DEFAULT, refused, 1});
    EXPECT_EQ(NYX_ResetSettingsToDefault(h_), 0u);
    const DWORD failure = 0x80032016u;
    cam0()->injectFault({nyx::sim::FaultKind::ErrorReply, GET_CAMERA_HEALTH_STATUS, failure, 1});
    EXPECT_EQ(NYX_ResetSettingsToDefault(h_), failure);
    EXPECT_EQ(NYX_ResetSettingsToDefault(nullptr), NYX_ERROR_SDK_INVALIDHANDLE);
}

}  // namespace
