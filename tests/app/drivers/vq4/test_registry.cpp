// Settings per serial number: defaults of a fresh key, the validity rules,
// values of the wrong size, the modulation adjusters and the colour
// coefficients, with values set by the registry tool.
#include "vq4_fixture.h"

#include "nyx_telegram.h"

#include <cstring>

using vq4test::Vq4Test;

TEST_F(Vq4Test, FreshKeyLoadsTheDefaults) {
    openCamera();
    NYX_Camera& c = cam_->CamStruct;
    const NYX_Description& d = c.strSensor.strDescription;
    c.strTiming.dwDelayTable[3] = 77;
    ASSERT_EQ(cam_->LoadRegistry(), 0);
    EXPECT_EQ(c.strTiming.wTriggerMode, 0);
    EXPECT_EQ(c.strTiming.wTimeBaseExposure, 1);
    EXPECT_EQ(c.strTiming.wTimeBaseDelay, 0);
    EXPECT_EQ(c.strTiming.dwExposureTable[0], 10000u);
    EXPECT_EQ(c.strTiming.dwExposureTable[15], 10000u);
    for (DWORD v : c.strTiming.dwDelayTable) EXPECT_EQ(v, 0u);
    EXPECT_EQ(c.strSensor.wBinHorz, 1);
    EXPECT_EQ(c.strSensor.wBinVert, 1);
    EXPECT_EQ(c.strSensor.wRoiX0, 1);
    EXPECT_EQ(c.strSensor.wRoiY0, 1);
    EXPECT_EQ(c.strSensor.wRoiX1, d.wMaxWidthStdDESC);
    EXPECT_EQ(c.strSensor.wRoiY1, d.wMaxHeightStdDESC);
    EXPECT_EQ(c.strSensor.dwPixelRate, d.dwPixelRateDESC[0]);
    EXPECT_EQ(c.strSensor.wConvFact, d.wConvFactDESC[0]);
    EXPECT_EQ(c.strSensor.sCoolSet, d.sDefaultCoolSetDESC);
    EXPECT_EQ(c.strStorage.wActSeg, 1);

    // An exposure below the limit is raised to it (500 ns in a ns time base).
    regSet("Timing", "TimeBaseExposure", "binary", "0000");
    regSet("Timing", "Exposure", "dword", "20");
    ASSERT_EQ(cam_->LoadRegistry(), 0);
    EXPECT_EQ(c.strTiming.dwExposureTable[0], d.dwMinExposureDESC);
}

TEST_F(Vq4Test, StoredValuesAreBroughtIntoRange) {
    openCamera();
    NYX_Camera& c = cam_->CamStruct;
    const struct {
        const char* sub;
        const char* name;
        const char* data;  // binary, little endian
        int expected;
        WORD* field;
    } cases[] = {
        {"Timing", "TriggerMode", "0201", 258, &c.strTiming.wTriggerMode},
        {"Timing", "TriggerMode", "0700", 0, &c.strTiming.wTriggerMode},
        {"Timing", "TimeBaseExposure", "0300", 0, &c.strTiming.wTimeBaseExposure},
        {"Sensor", "RoiX0", "0000", 1, &c.strSensor.wRoiX0},
        {"Sensor", "RoiX1", "ea03", 1000, &c.strSensor.wRoiX1},  // 1002 with ROI step 8
        {"Storage", "ActSeg", "0400", 1, &c.strStorage.wActSeg},
        {"Sensor", "BinHorz", "0900", 1, &c.strSensor.wBinHorz},
        {"Sensor", "Sensorformat", "0500", 1, &c.strSensor.wSensorFormat},
        // a longer value than the field is read as far as the field goes
        {"Timing", "TriggerMode", "05000100", 5, &c.strTiming.wTriggerMode},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        regSet(k.sub, k.name, "binary", k.data);
        ASSERT_EQ(cam_->LoadRegistry(), 0);
        EXPECT_EQ(*k.field, k.expected);
    }
    // A shorter value fills the low bytes of its field.
    regSet("Timing", "Exposure", "binary", "3412");
    ASSERT_EQ(cam_->LoadRegistry(), 0);
    EXPECT_EQ(c.strTiming.dwExposureTable[0], 0x1234u);
}

TEST_F(Vq4Test, NarrowRoiBecomesACentredWindowOfTheMinimumWidth) {
    openCamera();
    NYX_Camera& c = cam_->CamStruct;
    c.strSensor.strDescription.wMinRoiWidthDESC = 64;
    regSet("Sensor", "RoiX0", "binary", "6400");  // 100 -> 97 with step 8
    regSet("Sensor", "RoiX1", "binary", "6b00");  // 107 -> 104
    ASSERT_EQ(cam_->LoadRegistry(), 0);
    const int centre = c.strSensor.strDescription.wMaxWidthStdDESC / 2;
    EXPECT_EQ(c.strSensor.wRoiX0, centre - 32 + 1);
    EXPECT_EQ(c.strSensor.wRoiX1 - c.strSensor.wRoiX0 + 1, 64);

    // Two ADCs in use make the horizontal ROI symmetric.
    regSet("Sensor", "ADCOperation", "binary", "0200");
    regSet("Sensor", "RoiX0", "binary", "1100");  // 17
    regSet("Sensor", "RoiX1", "binary", "0002");  // 512
    ASSERT_EQ(cam_->LoadRegistry(), 0);
    EXPECT_EQ(c.strSensor.wRoiX0, 17);
    EXPECT_EQ(c.strSensor.wRoiX1, c.strSensor.strDescription.wMaxWidthStdDESC - 17 + 1);

    // A last edge the step rounds down to 0 leaves no window: the whole width.
    c.strSensor.strDescription.wMinRoiWidthDESC = 0;
    regSet("Sensor", "ADCOperation", "binary", "0100");
    regSet("Sensor", "RoiX0", "binary", "0100");
    regSet("Sensor", "RoiX1", "binary", "0300");
    ASSERT_EQ(cam_->LoadRegistry(), 0);
    EXPECT_EQ(c.strSensor.wRoiX0, 1);
    EXPECT_EQ(c.strSensor.wRoiX1, c.strSensor.strDescription.wMaxWidthStdDESC);
}

TEST_F(Vq4Test, ModulationShortensTheLargerTimeToFitThePeriod) {
    openCamera();
    NYX_Camera& c = cam_->CamStruct;
    DWORD* d2 = c.strSensor.strDescription2.dwValuesDESC2;
    ASSERT_TRUE(c.strSensor.strDescription.dwGeneralCapsDESC1 & NYX_CAPS_DESCRIPTION2);
    d2[0] = 1000;   // shortest period, ns
    d2[1] = 10;     // longest period, ms
    d2[2] = 1000;   // periodical condition margin, ns
    d2[4] = static_cast<DWORD>(-5000);
    d2[5] = 5000;
    d2[8] = 100;
    d2[15] = 1;
    regSet("Timing", "ModulationMode", "binary", "0100");
    regSet("Timing", "Exposure", "dword", "8000");          // 8 ms in µs
    regSet("Timing", "DelayTable", "binary", "c0c62d00" + std::string(120, '0'));  // 3 ms in ns
    regSet("Timing", "MonitorOffset", "binary", "60f0ffff");  // -4000 ns
    ASSERT_EQ(cam_->LoadRegistry(), 0);
    const NYX_Timing& t = c.strTiming;
    const std::uint64_t e = t.dwExposureTable[0] * 1000ull, d = t.dwDelayTable[0];
    EXPECT_EQ(d, 3000000u);
    EXPECT_EQ(e + d + d2[2], 10000000u);
    EXPECT_EQ(t.dwPeriodicalTime * 1000ull, 10000000u);
    EXPECT_TRUE(cam_->ChangeField.IsMarked(1, 2));
    EXPECT_TRUE(cam_->ChangeField.IsMarked(1, 3));
    EXPECT_EQ(static_cast<std::int32_t>(t.dwMonitorOffset), -4000);
}

TEST_F(Vq4Test, ColourCoefficientsAreAllOrNothing) {
    openCamera();
    const char* good[9] = {"1.5", "-0.25", "0", "0.1", "1", "-0.1", "3", "-3", "0.5"};
    for (int i = 0; i < 9; ++i)
        regSet("Sensor\\ColCoeff", "ColCoeff" + std::to_string(i / 3 + 1) + std::to_string(i % 3 + 1), "sz", good[i]);
    double m[3][3] = {};
    ASSERT_EQ(cam_->LoadColorCoefficients(m), 0);
    EXPECT_DOUBLE_EQ(m[0][0], 1.5);
    EXPECT_DOUBLE_EQ(m[0][1], -0.25);
    EXPECT_DOUBLE_EQ(m[1][2], -0.1);
    EXPECT_DOUBLE_EQ(m[2][1], -3.0);

    regSet("Sensor\\ColCoeff", "ColCoeff22", "sz", "3.5");
    double untouched[3][3] = {{9, 9, 9}, {9, 9, 9}, {9, 9, 9}};
    EXPECT_EQ(static_cast<DWORD>(cam_->LoadColorCoefficients(untouched)), 0xA0104001u);
    for (auto& row : untouched)
        for (double v : row) EXPECT_EQ(v, 9.0);
    regSet("Sensor\\ColCoeff", "ColCoeff22", "sz", "abc");
    EXPECT_EQ(static_cast<DWORD>(cam_->LoadColorCoefficients(untouched)), 0xA0104001u);
}

TEST_F(Vq4Test, SignalsOutsideTheirDescriptorAreCorrected) {
    openCamera();
    NYX_Camera& c = cam_->CamStruct;
    c.strSensor.strSignalDesc.wNumOfSignals = 2;
    NYX_SignalDescriptor& sd = c.strSensor.strSignalDesc.strSingleSignalDesc[1];
    sd.wSignalDefinitions = 0;  // cannot be switched off
    sd.wSignalTypes = 0x6;
    sd.wSignalPolarity = 0x3;
    sd.wSignalFilter = 0;
    NYX_Signal& s = c.strTiming.strSignal[1];
    s.wEnable = 0;
    s.wType = 0x1;
    s.wPolarity = 0x2;
    s.wFilter = 0x4;
    EXPECT_EQ(cam_->CheckHWIOSignals(&c), 1);
    EXPECT_EQ(s.wEnable, 1);
    EXPECT_EQ(s.wType, 0x2);
    EXPECT_EQ(s.wPolarity, 0x2);
    EXPECT_EQ(s.wFilter, 0);
    EXPECT_EQ(cam_->CheckHWIOSignals(&c), 0);

    // A count above the record's 20 signals stays inside the record: the
    // frame-rate words behind the last signal are left alone.
    c.strSensor.strSignalDesc.wNumOfSignals = 25;
    c.strTiming.wFrameRateStatus = 0x5A5A;
    c.strTiming.wFrameRateMode = 7;
    c.strTiming.dwFrameRate = 0;
    cam_->CheckHWIOSignals(&c);
    EXPECT_EQ(c.strTiming.wFrameRateStatus, 0x5A5A);
    EXPECT_EQ(c.strTiming.wFrameRateMode, 7);
    EXPECT_EQ(c.strTiming.dwFrameRate, 0u);
}

TEST_F(Vq4Test, FailedSignalReadEndsTheRegistryLoad) {
    openCamera();
    NYX_Camera& c = cam_->CamStruct;
    ASSERT_TRUE(c.strSensor.strDescription.dwGeneralCapsDESC1 & NYX_CAPS_HW_IO_SIGNALS);
    regSet("Timing", "TriggerMode", "binary", "0200");
    regSet("Sensor", "BinHorz", "binary", "0200");
    sim()->injectFault({nyx::sim::FaultKind::ErrorReply, GET_HW_IO_SIGNAL, 0x80031016u, -1});
    EXPECT_EQ(static_cast<DWORD>(cam_->LoadRegistry()), 0x80031016u);
    EXPECT_EQ(c.strTiming.wTriggerMode, 2);  // loaded before the signals
    EXPECT_EQ(c.strSensor.wBinHorz, 1);      // not loaded any more
    sim()->clearFaults();
}
