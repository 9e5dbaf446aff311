// Setting sets of a VQ4 camera through the real VQ4_Cam, the USB 3.0
// stand-in and the simulated camera: read back, written, corrected, and the
// region of interest chosen in sensor pixels.
#include "setsets_fixture.h"

#include "drivers/vq4/vq4_setrules.h"
#include "nyx_telegram.h"
#include "os/folders.h"
#include "test_env.h"

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

namespace vq4test {
namespace {

// The telegrams that change a setting outside the timing.
const std::initializer_list<WORD> kOtherWrites = {SET_ROI,           SET_BINNING,         SET_PIXELRATE,
                                                  SET_TRIGGER_MODE,  SET_ADC_OPERATION,   SET_IR_SENSITIVITY,
                                                  SET_OFFSET_MODE,   SET_NOISE_FILTER_MODE, SET_DOUBLE_IMAGE_MODE,
                                                  SET_CONVERSION_FACTOR, ARM_CAMERA};

// A mode and trigger of -1 select the set of the current run, which comes from stCamSettings
// without a telegram. Other values, such as the 0 and 0 in the last call, select the set the
// camera itself holds.
TEST_F(Vq4Sets, GetsettingsAnswersTheRunSetOrTheCamera) {
    open("ccd");
    CamSettingSet run{0x12, 2, 9, 99, 8, 88, 2, 4, "1.0,2.0,-1,-1", 150, 40000000, 7};
    sets_->stCamSettings = run;
    CamSettingSet got{};
    got.iMode = got.iTrigger = -1;
    ASSERT_EQ(cam_->getsettings(&got.iMode, &got.iTrigger, &got.iRoiX1, &got.iRoiX2, &got.iRoiY1, &got.iRoiY2,
                                &got.iBinHorz, &got.iBinVert, got.szTiming, &got.iGain, &got.iValue11, &got.iValue12),
              0);
    // The bytes are compared whole, including the text behind its terminator. That works because
    // both structures start out zeroed, so the unused tail of szTiming is equal as well.
    EXPECT_EQ(std::memcmp(&got, &run, sizeof run), 0);
    EXPECT_TRUE(sent().empty());

    // Asked for the camera's own set: every value as the camera holds it.
    const nyx::sim::Settings s = sim()->settings();
    const CamSettingSet c = current();
    EXPECT_EQ(c.iRoiX1, s.roiX0);
    EXPECT_EQ(c.iRoiX2, s.roiX1);
    EXPECT_EQ(c.iRoiY1, s.roiY0);
    EXPECT_EQ(c.iRoiY2, s.roiY1);
    EXPECT_EQ(c.iBinHorz, s.binH);
    EXPECT_EQ(c.iBinVert, s.binV);
    EXPECT_EQ(c.iTrigger, s.triggerMode);
    EXPECT_EQ(c.iGain, s.convFactor);
    EXPECT_EQ(static_cast<DWORD>(c.iValue11), s.pixelRate);
    EXPECT_EQ(c.iValue12, 0);
    // two ADCs, offset regulation, IR, noise filter and double image possible
    int mode = 0x4002;
    // Each option adds its own bit to the base 0x4002. With two ADCs in use and IR sensitivity on,
    // for example, the mode is 0x4002 | 0x10 | 0x40 = 0x4052.
    if (s.adcOperation == 2) mode |= 0x10;
    if (s.offsetMode == 1) mode |= 0x20;
    if (s.irSensitivity == 1) mode |= 0x40;
    // Noise filter values 1 and 257 give the same bit, so the mode word alone cannot tell which of
    // the two the camera holds.
    if (s.noiseFilter == 1 || s.noiseFilter == 257) mode |= 0x80;
    if (s.doubleImage == 1) mode |= 0x8000;
    EXPECT_EQ(c.iMode, mode);
    // The camera holds an integer and a time base for each time, while the set holds milliseconds
    // as text. The expected text goes through the same formatter, so this checks the values and
    // their conversion, not the layout of the text.
    EXPECT_EQ(std::string(c.szTiming), vq4::formatDelayExposure(vq4::msFromTime(s.delay, s.delayTimebase),
                                                                vq4::msFromTime(s.exposure, s.exposureTimebase)));
    // and the frame-less call fills only what it was given
    int m = 0, t = 0;
    EXPECT_EQ(cam_->getsettings(&m, &t, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr),
              0);
    EXPECT_EQ(m, mode);
}

TEST_F(Vq4Sets, GetsettingsFrameRateTextInFrameRateMode) {
    open("scmos_rs");
    cam_->CamStruct.strTiming.wTimingControlMode = 1;
    cam_->CamStruct.strTiming.wCameraSynchMode = 2;
    ASSERT_EQ(cam_->setcoc(0, 0, 1, 2560, 1, 2160, 1, 1, "5fps,10,0,0", 46, 95333333, 0), 0);
    const CamSettingSet c = current();
    const nyx::sim::Settings s = sim()->settings();
    // The simulator counts in millihertz and nanoseconds, the text in frames per second and
    // milliseconds: 5000 / 1000 gives 5 and 10000000 / 1000000 gives 10.
    EXPECT_EQ(std::string(c.szTiming),
              vq4::formatFrameRate(s.frameRateMilliHz / 1000.0, s.frameRateExposureNs / 1000000.0));
    // rfind with position 0 can only match at the start, so this is a prefix test and the text may
    // go on after the second -1.
    EXPECT_EQ(std::string(c.szTiming).rfind("5.000000fps, 10.000000, -1, -1", 0), 0u) << c.szTiming;
    EXPECT_TRUE(c.iMode & 0x100);
}

TEST_F(Vq4Sets, SetcocWritesTheSetArmsAndKeepsItAsTheCurrentSet) {
    open("ccd");
    // Called with a null pointer, setlocale only reports the current locale. The name is copied
    // into a string because a later setlocale call may overwrite the buffer it returns.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    const bool comma = nyx::test::setCommaLocale();
    std::setlocale(LC_NUMERIC, saved.c_str());
    // The same set is written under both decimal signs. A parser that follows the locale would
    // stop at the dot of "0.005" under a comma locale and read 0. Without such a locale the loop
    // ends after the first pass, and the skip at the end reports it; a failure from the first pass
    // still counts.
    for (bool inComma : {false, true}) {
        if (inComma && !comma) break;
        if (inComma) nyx::test::setCommaLocale();
        SCOPED_TRACE(inComma ? "comma-decimal locale" : "C locale");
        // The copy's ADC operation 2 makes the readout symmetric about the centre.
        cam_->CamStruct.strSensor.wADCOperation = 2;
        sim()->clearTranscript();
        ASSERT_EQ(cam_->setcoc(0x10, 0, 101, 1000, 1, 1040, 1, 1, "0.005,20,0,0", 150, 12345, 3), 0);
        const nyx::sim::Settings s = sim()->settings();
        // 101 is not on the column step of 8, so the start moves down to 12 * 8 + 1 = 97, which
        // leaves 96 free columns on the left. Symmetry then needs 96 free columns on the right
        // too, so the end grows from 1000 to 1392 - 96 = 1296.
        EXPECT_EQ(s.roiX0, 97);
        EXPECT_EQ(s.roiX1, 1296);
        EXPECT_EQ(s.roiY0, 1);
        EXPECT_EQ(s.roiY1, 1040);
        EXPECT_EQ(s.adcOperation, 2);
        EXPECT_EQ(s.pixelRate, 10000000u);  // 12345 is none of the camera's rates
        // 0.005 ms is no whole number of microseconds above zero, so it is sent as 5000 with time
        // base 0, nanoseconds. The 20 ms exposure fits time base 2, milliseconds, as it stands.
        EXPECT_EQ(s.delay, 5000u);
        EXPECT_EQ(s.delayTimebase, 0);
        EXPECT_EQ(s.exposure, 20u);
        EXPECT_EQ(s.exposureTimebase, 2);
        EXPECT_TRUE(wasSent(ARM_CAMERA));
        EXPECT_TRUE(sim()->armed());

        // The settings copy and the applied copy follow; the current set is the caller's.
        NYX_Camera applied;
        CKamVQ4::ClearCameraStruct(applied);
        ASSERT_EQ(cam_->GetCameraStruct(&applied), 0);
        EXPECT_EQ(applied.strSensor.dwPixelRate, 10000000u);  // the rate written, not the set's
        EXPECT_EQ(applied.strTiming.dwDelayTable[0], 5000u);
        EXPECT_EQ(applied.strTiming.wTimeBaseExposure, 2);
        // The applied copy keeps the region that was asked for, 101, although the camera runs from
        // column 97. Only the camera's own settings show the widened region.
        EXPECT_EQ(applied.strSensor.wRoiX0, 101);
        const CamSettingSet& cur = sets_->stReqSettings;
        EXPECT_EQ(cur.iRoiX2, 1000);
        // The pixel rate is the one value of the current set that differs here from what the
        // caller passed: 12345 has become the rate really written. Region, last value and timing
        // text stay as given.
        EXPECT_EQ(cur.iValue11, 10000000);
        EXPECT_EQ(cur.iValue12, 3);
        EXPECT_STREQ(cur.szTiming, "0.005,20,0,0");

        // An unreadable timing text changes nothing.
        sim()->clearTranscript();
        // The cast is needed because the error code has its top bit set while setcoc returns a
        // signed int. The empty transcript below shows that the text is refused before the first
        // telegram goes out.
        EXPECT_EQ(cam_->setcoc(0, 0, 1, 1392, 1, 1040, 1, 1, "fast", 100, 10000000, 0),
                  static_cast<int>(0xA0104001u));
        EXPECT_TRUE(sent().empty());
        std::setlocale(LC_NUMERIC, saved.c_str());
    }
    if (!comma) GTEST_SKIP() << "no comma-decimal locale can be made here";
}

TEST_F(Vq4Sets, SetcocFrameRateTextOnARollingShutterCamera) {
    open("scmos_rs");
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    const bool comma = nyx::test::setCommaLocale();
    // The call runs while the comma locale is active, and the old one is set back before the
    // checks. 15 fps must arrive as 15000 millihertz and 50 ms as 50000000 ns.
    ASSERT_EQ(cam_->setcoc(0, 0, 1, 2560, 1, 2160, 1, 1, "15fps,50,0,0", 46, 95333333, 0), 0);
    std::setlocale(LC_NUMERIC, saved.c_str());
    const nyx::sim::Settings s = sim()->settings();
    EXPECT_EQ(s.frameRateMilliHz, 15000u);
    EXPECT_EQ(s.frameRateExposureNs, 50000000u);
    EXPECT_EQ(cam_->CamStruct.strTiming.wTimingControlMode, 1);
    EXPECT_EQ(cam_->CamStruct.strTiming.dwFrameRate, 15000u);
    if (!comma) GTEST_SKIP() << "no comma-decimal locale can be made here";
}

TEST_F(Vq4Sets, SetcocDuringARecordingWritesOnlyTheTimingBetweenLongerTimeouts) {
    // The SDK log shows every time-out the interface library was given.
    const std::string sdkLog = nyx::os::nyxDataDir() + "/VQ4_Cam.log";
    ASSERT_TRUE(nyx::test::writeFile(sdkLog, ""));
    open("ccd");
    ASSERT_TRUE(cam_->SdkFunctions.NYX_LogFile);
    cam_->SdkFunctions.NYX_LogFile(0);
    HANDLE h = cam_->hCamera;
    // Recording is started in the camera through the SDK call, and the program's own flag is set
    // by hand after it. Both have to agree for this case, and both are taken back at the end of
    // the test.
    ASSERT_EQ(cam_->SdkFunctions.NYX_SetRecordingState(h, 1), 0u);
    sets_->bRunning = 1;
    sim()->clearTranscript();

    // Trigger mode and binning are deliberately given new values here. If the set were written in
    // full, their telegrams would show up in the transcript.
    ASSERT_EQ(cam_->setcoc(0x10, 1, 1, 1392, 1, 1040, 2, 2, "1,30,0,0", 150, 40000000, 0), 0);
    for (WORD code : kOtherWrites) EXPECT_FALSE(wasSent(code)) << std::hex << code;
    const nyx::sim::Settings s = sim()->settings();
    EXPECT_EQ(s.exposure, 30u);
    EXPECT_EQ(s.exposureTimebase, 2);
    EXPECT_EQ(s.delay, 1000u);
    // 1 ms is sent as 1000 with time base 1, microseconds, while the 30 ms exposure uses
    // milliseconds. Delay and exposure each get their own base.
    EXPECT_EQ(s.delayTimebase, 1);
    EXPECT_TRUE(sim()->recording());

    // A refused write still sets the short time-outs back.
    sim()->injectFault({nyx::sim::FaultKind::ErrorReply, SET_DELAY_EXPOSURE_TIME, 0x80031016u, 1});
    // Delay and exposure can travel in either of two telegrams, so both are made to fail.
    // clearFaults drops whichever was not used up.
    sim()->injectFault({nyx::sim::FaultKind::ErrorReply, SET_DELAY_EXPOSURE_TIME_TABLE, 0x80031016u, 1});
    EXPECT_NE(cam_->setcoc(0x10, 1, 1, 1392, 1, 1040, 2, 2, "1,40,0,0", 150, 40000000, 0), 0);
    sim()->clearFaults();
    EXPECT_TRUE(has(newLog(), "Error in setcoc/SETDELAYEXPOSURETIME!"));

    cam_->SdkFunctions.NYX_LogFile(2);
    const std::string log = nyx::test::readFile(sdkLog);
    // 1000, 3000, 10 and then 200, 3000, 10, for both writes
    const std::string longer = "E8 03 00 00 B8 0B 00 00 0A 00";
    // The log shows memory bytes, low byte first: C8 00 00 00 is 200, B8 0B 00 00 is 0x0BB8 = 3000
    // and the two bytes 0A 00 are 10. In the longer set, E8 03 00 00 is 0x03E8 = 1000.
    const std::string normal = "C8 00 00 00 B8 0B 00 00 0A 00";
    std::size_t at = 0;
    // The search position only moves forward, so the log must hold longer, normal, longer, normal
    // in this order. The second round belongs to the refused write.
    for (int write = 0; write < 2; ++write) {
        at = log.find(longer, at);
        ASSERT_NE(at, std::string::npos) << "write " << write;
        at = log.find(normal, at);
        ASSERT_NE(at, std::string::npos) << "write " << write;
    }
    sets_->bRunning = 0;
    EXPECT_EQ(cam_->SdkFunctions.NYX_SetRecordingState(h, 0), 0u);
}

TEST_F(Vq4Sets, TestcocCorrectsToTheDescription) {
    open("ccd");
    int mode = 0, trig = 0, x0 = 1, x1 = 1001, y0 = 7, y1 = 7, bh = 9, bv = 1, gain = 0, v11 = 0, v12 = 0;
    char table[400] = "0,10,0,0";
    // The answer 103 comes with corrected values, unlike the error code for a missing pointer
    // further down. The corrections are made in the caller's variables, and the camera gets no
    // telegram.
    EXPECT_EQ(cam_->testcoc(&mode, &trig, &x0, &x1, &y0, &y1, &bh, &bv, table, sizeof table, &gain, &v11, &v12), 103);
    EXPECT_EQ(x1, 348);   // on the CCD's step of 8 (1000), then within 1392 / 4 binned columns
    EXPECT_EQ(y0, 1);     // one row: the whole height
    EXPECT_EQ(y1, 1040);
    // The binning of 9 is cut to 4 and sets the limit for x1, as the region counts binned columns:
    // 1392 / 4 = 348.
    EXPECT_EQ(bh, 4);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(cam_->testcoc(&mode, &trig, nullptr, &x1, &y0, &y1, &bh, &bv, table, sizeof table, &gain, &v11, &v12),
              static_cast<int>(0xA0104001u));
}

TEST_F(Vq4Sets, WholeSensorWithBinningReachesTheCameraAndItsImages) {
    open("scmos_gs");
    // Binning 2 through the change-field writer, as the dialog sets it.
    NYX_Sensor& s = cam_->CamStruct.strSensor;
    s.wBinHorz = s.wBinVert = 2;
    s.wRoiX0 = s.wRoiY0 = 1;
    // 1024 columns are fewer than the 1040 that binning 2 leaves, so the whole-sensor call below
    // has to widen the region and cannot pass by leaving it alone.
    s.wRoiX1 = s.wRoiY1 = 1024;
    cam_->ChangeField.MarkChanged(2, 0);
    ASSERT_EQ(cam_->SetValues2Cam(0, 0), 0);
    ASSERT_EQ(sim()->settings().binH, 2);

    // -1 as the first value asks for the whole sensor, and the zeros after it are not taken as a
    // region. The binning in force is kept, and the region is counted in binned pixels.
    ASSERT_EQ(cam_->SetNewROI(-1, 0, 0, 0), 0);
    EXPECT_EQ(sets_->setcocCalls, 1);
    EXPECT_EQ(sets_->asked.iRoiX1, 1);
    EXPECT_EQ(sets_->asked.iRoiX2, 1040);  // 2080 / 2
    EXPECT_EQ(sets_->asked.iRoiY1, 1);
    EXPECT_EQ(sets_->asked.iRoiY2, 1024);
    EXPECT_EQ(sets_->asked.iBinHorz, 2);
    ASSERT_FALSE(cam_->ReloadSize());
    EXPECT_EQ(cam_->GetWidth(), 1040);
    EXPECT_EQ(cam_->GetHeight(), 1024);
    uint16_t w = 0, h = 0;
    sim()->imageSize(w, h);
    EXPECT_EQ(w, 1040);
    int pixels = 0, width = 0, height = 0;
    // The size reported is that of the binned image, not of the 2080 columns of the sensor.
    ASSERT_EQ(cam_->getccdsize(&pixels, &width, &height), 0);
    EXPECT_EQ(width, 1040);
    EXPECT_EQ(height, 1024);
    EXPECT_EQ(pixels, 1040 * 1024);
}

TEST_F(Vq4Sets, NewRegionInSensorPixelsAndItsPositionBack) {
    open("ccd");
    cam_->CamStruct.strSensor.wADCOperation = 1;  // one ADC: no symmetry
    ASSERT_EQ(cam_->SetNewROI(100, 1000, 11, 500), 0);
    EXPECT_EQ(sets_->asked.iRoiX1, 97);  // on the CCD's step of 8
    EXPECT_EQ(sets_->asked.iRoiX2, 1000);
    const nyx::sim::Settings s = sim()->settings();
    EXPECT_EQ(s.roiX0, 97);
    EXPECT_EQ(s.roiY0, 11);
    EXPECT_EQ(s.roiY1, 500);
    int column = 0, row = 0, bh = 0, bv = 0;
    // The position comes back counted from 0, the region from 1: column 97 is answered as 96 and
    // row 11 as 10.
    cam_->GetOldROIInPix(&column, &row, &bh, &bv);
    EXPECT_EQ(column, 96);
    EXPECT_EQ(row, 10);
    EXPECT_EQ(bh, 1);
    EXPECT_EQ(bv, 1);
    sets_->bMirror = 1;
    sets_->bFlip = 1;
    cam_->GetOldROIInPix(&column, &row, &bh, &bv);
    // When mirrored, the position is counted from the opposite edge, so the region's end decides:
    // 1392 - 1000 = 392 columns and 1040 - 500 = 540 rows.
    EXPECT_EQ(column, 1392 - 1000);
    EXPECT_EQ(row, 1040 - 500);

    // Mirrored, the same region lands on the other side of the sensor.
    ASSERT_EQ(cam_->SetNewROI(1, 96, 1, 40), 0);
    // Columns 1 to 96 become 1392 - 96 + 1 = 1297 to 1392, and rows 1 to 40 become 1040 - 40 + 1 =
    // 1001 to 1040.
    EXPECT_EQ(sim()->settings().roiX0, 1297);
    EXPECT_EQ(sim()->settings().roiX1, 1392);
    EXPECT_EQ(sim()->settings().roiY0, 1001);
    EXPECT_EQ(sim()->settings().roiY1, 1040);
}

}  // namespace
}  // namespace vq4test
