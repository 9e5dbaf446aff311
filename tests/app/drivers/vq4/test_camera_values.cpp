// LoadCameraValues: the copy takes the camera's values, the frame-rate read
// order follows status bit 4, and the camera's answers decide whether the
// load goes on.
#include "vq4_fixture.h"

#include "nyx_telegram.h"

using vq4test::Vq4Test;

namespace {
// Runs LoadCameraValues against the simulated camera and judges it by its return code, the
// requests sent and the log. Error replies are injected for single requests, with one code the
// load tolerates and one that ends it.
constexpr DWORD kNotSupported = 0x80031020u;  // firmware (device 3)
constexpr DWORD kTestCameraValuesValueRange = 0x80031016u;
}  // namespace

TEST_F(Vq4Test, CameraValuesFillTheCopy) {
    openCamera();
    ASSERT_EQ(cam_->SdkFunctions.NYX_SetTriggerMode(h_, 2), 0u);
    ASSERT_EQ(cam_->SdkFunctions.NYX_SetBinning(h_, 2, 4), 0u);
    // The camera was set by direct SDK calls, and the copy is now given other values, so a match
    // afterwards can only come from the load.
    cam_->CamStruct.strTiming.wTriggerMode = 0;
    cam_->CamStruct.strSensor.wBinVert = 1;
    EXPECT_EQ(cam_->LoadCameraValues(), 0);
    EXPECT_EQ(cam_->CamStruct.strTiming.wTriggerMode, 2);
    EXPECT_EQ(cam_->CamStruct.strSensor.wBinHorz, 2);
    EXPECT_EQ(cam_->CamStruct.strSensor.wBinVert, 4);
    EXPECT_FALSE(has(newLog(), "Error in Init!LoadCameraValues"));
}

TEST_F(Vq4Test, NotSupportedStorageModeIsSilentOtherErrorsEndTheLoad) {
    openCamera();
    sim()->injectFault({nyx::sim::FaultKind::ErrorReply, GET_STORAGE_MODE, kNotSupported, 1});
    EXPECT_EQ(cam_->LoadCameraValues(), 0);
    EXPECT_FALSE(has(newLog(), "GETSTORAGEMODE"));
    EXPECT_TRUE(wasSent(GET_RECORDER_SUBMODE));

    // Without this, the GET_STORAGE_MODE request of the first load would still be found below.
    sim()->clearTranscript();
    sim()->injectFault({nyx::sim::FaultKind::ErrorReply, GET_PIXELRATE, kTestCameraValuesValueRange, 1});
    // The load returns an int, and a code with its top bit set is negative there, so it is
    // compared as a DWORD.
    EXPECT_EQ(static_cast<DWORD>(cam_->LoadCameraValues()), kTestCameraValuesValueRange);
    EXPECT_TRUE(has(newLog(), "Error in Init!LoadCameraValues/GETPIXELRATE\r\n"));
    EXPECT_FALSE(wasSent(GET_STORAGE_MODE));

    // A "not supported" answer elsewhere is logged, then tolerated.
    sim()->injectFault({nyx::sim::FaultKind::ErrorReply, GET_PIXELRATE, kNotSupported, 1});
    EXPECT_EQ(cam_->LoadCameraValues(), 0);
    EXPECT_TRUE(has(newLog(), "Error in Init!LoadCameraValues/GETPIXELRATE\r\n"));
}

TEST_F(Vq4Test, StatusBitFourDecidesTheFrameRateReadOrder) {
    for (DWORD status : {0x10u, 0x0u}) {
        SCOPED_TRACE(status);
        openCamera("scmos_rs", "CameraType=0x1000\n");
        // 0x10 is bit 4 alone. It is set after opening because the load takes its order from this
        // field.
        cam_->dwHealthStatus = status;
        EXPECT_EQ(cam_->LoadCameraValues(), 0);
        // Holds just the two requests of interest, so other requests between them do not matter.
        std::vector<WORD> order;
        for (WORD c : sent())
            if (c == GET_DELAY_EXPOSURE_TIME || c == GET_FRAMERATE) order.push_back(c);
        const std::vector<WORD> expected = status ? std::vector<WORD>{GET_DELAY_EXPOSURE_TIME, GET_FRAMERATE}
                                                  : std::vector<WORD>{GET_FRAMERATE, GET_DELAY_EXPOSURE_TIME};
        EXPECT_EQ(order, expected);
        EXPECT_EQ(cam_->CamStruct.strTiming.wTimingControlMode, status ? 1 : 0);
        closeCamera();
        cam_.reset();
    }
}
