// The descriptions, the sensor structure in its three sizes, NYX_GetSizes
// and the minimum ROI per camera type.
#include "family_fixture.h"

#include <algorithm>

using namespace nyx::test;

namespace {

// The cases compare the caller's structure with the SDK's camera object, reached through cam(),
// and with the simulated camera's profile. sent() and newLog() then tell whether a refusal came
// before or after a telegram, which the return code alone cannot show.
class Description : public FamilyTest {};

TEST_F(Description, CopiesFromTheCameraAtExactSize) {
    const nyx::sim::Description& p = sim()->profile().desc;
    NYX_Description d;
    // The 0xEE fill makes bytes the call leaves alone visible: an uncleared reserved word would
    // read 0xEEEE instead of 0. wSize has to be set after the fill, or it would hold that pattern
    // too.
    std::memset(&d, 0xEE, sizeof d);
    d.wSize = sizeof d;
    ASSERT_EQ(NYX_GetCameraDescription(ph(), &d), 0u);
    EXPECT_EQ(d.wSize, 436);
    EXPECT_EQ(d.wMaxWidthStdDESC, p.maxWidthStd);
    EXPECT_EQ(d.wRoiHorzStepDESC, p.roiStepH);
    EXPECT_EQ(d.dwPixelRateDESC[1], p.pixelRates[1]);
    EXPECT_EQ(d.wConvFactDESC[1], p.convFactors[1]);
    EXPECT_EQ(d.dwMaxExposureDESC, p.maxExposureMs);
    EXPECT_EQ(d.sMinCoolSetDESC, p.minCoolSet);
    EXPECT_EQ(d.dwGeneralCapsDESC1, p.caps);
    EXPECT_EQ(d.wReserved3, 0);
    EXPECT_EQ(d.wReserved4[87], 0);  // the tail is cleared, not left as it was
    // The comparison takes in the reserved words and wSize, so the cached description must itself
    // carry 436 and a cleared tail.
    EXPECT_EQ(std::memcmp(&d, &cam().strSensor.strDescription, sizeof d), 0);
    // Comparing the whole list also catches a second or unrelated telegram, which a search for the
    // one code would miss.
    EXPECT_EQ(sent(), std::vector<WORD>{GET_CAMERA_DESCRIPTION});
}

TEST_F(Description, SmallSizeFillsOnlyItsBytes) {
    // The buffer has room for the full structure although only 100 bytes are declared, so a write
    // past the declared size lands in the pattern and is detected rather than corrupting the
    // stack.
    BYTE buf[sizeof(NYX_Description)];
    std::memset(buf, 0xEE, sizeof buf);
    const WORD size = 100;
    std::memcpy(buf, &size, 2);
    ASSERT_EQ(NYX_GetCameraDescription(ph(), reinterpret_cast<NYX_Description*>(buf)), 0u);
    // The comparison skips the two bytes of wSize, because the caller's says 100 and the cached
    // one 436. That leaves 100 - 2 = 98 bytes.
    EXPECT_EQ(std::memcmp(buf + 2, reinterpret_cast<const BYTE*>(&cam().strSensor.strDescription) + 2, 98), 0);
    EXPECT_TRUE(std::all_of(buf + 100, buf + sizeof buf, [](BYTE b) { return b == 0xEE; }));
}

TEST_F(Description, WrongSizesAreRefusedWithoutATelegram) {
    // 437 is one byte more than the structure. Being smaller than 436 is not an error in itself,
    // since the preceding case passes with 100.
    for (WORD size : {WORD{0}, WORD{3}, WORD{437}}) {
        NYX_Description d{};
        d.wSize = size;
        EXPECT_EQ(NYX_GetCameraDescription(ph(), &d), 0x800A3002u) << size;
    }
    // The log is searched once after the three calls, so this shows that the line was written, not
    // that each size wrote it.
    EXPECT_TRUE(has(newLog(), "---NYX_GetCameraDescription wrong structure size 'wsize'.\r\n"));
    EXPECT_EQ(NYX_GetCameraDescription(ph(), nullptr), 0x800A3006u);
    EXPECT_TRUE(sent().empty());
}

TEST_F(Description, FailedReadCopiesTheCachedDescription) {
    failing(GET_CAMERA_DESCRIPTION, kIoFailure);
    NYX_Description d{};
    d.wSize = sizeof d;
    // The error code and a filled structure arrive together: a caller that sees kIoFailure still
    // gets the values of the earlier read.
    EXPECT_EQ(NYX_GetCameraDescription(ph(), &d), kIoFailure);
    EXPECT_EQ(d.wMaxWidthStdDESC, sim()->profile().desc.maxWidthStd);  // read before, kept
}

TEST_F(Description, ExTypes) {
    // type 1: the second description
    NYX_Description2 d2;
    std::memset(&d2, 0xEE, sizeof d2);
    d2.wSize = sizeof d2;
    ASSERT_EQ(NYX_GetCameraDescriptionEx(ph(), &d2, 1), 0u);
    EXPECT_EQ(d2.wReserved1, 0);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(d2.dwValuesDESC2[i], sim()->profile().desc2[i]) << i;
    EXPECT_EQ(d2.bReserved2[0], 0);
    EXPECT_EQ(request(GET_CAMERA_DESCRIPTION_EX).size(), 7u);
    // The requested type is a 16-bit value at byte 4 of the request, the same place where other
    // requests checked in these tests carry their first parameter.
    EXPECT_EQ(u16(request(GET_CAMERA_DESCRIPTION_EX), 4), 1);
    // type 0 is the first description
    NYX_Description d{};
    d.wSize = sizeof d;
    ASSERT_EQ(NYX_GetCameraDescriptionEx(ph(), &d, 0), 0u);
    EXPECT_EQ(d.wMaxHeightStdDESC, sim()->profile().desc.maxHeightStd);
    // type 2 with wSize 300: success, structure unchanged, nothing sent
    clear();
    BYTE buf[300];
    std::memset(buf, 0x5A, sizeof buf);
    const WORD size = 300;
    std::memcpy(buf, &size, 2);
    // The size is written through memcpy into a plain byte buffer because the call takes the
    // structure untyped and finds wSize in its first two bytes. The pattern check therefore starts
    // at byte 2.
    EXPECT_EQ(NYX_GetCameraDescriptionEx(ph(), buf, 2), 0u);
    EXPECT_TRUE(std::all_of(buf + 2, buf + sizeof buf, [](BYTE b) { return b == 0x5A; }));
    EXPECT_TRUE(sent().empty());
    // type 1 above 296 is a size error
    d2.wSize = 297;
    // 297 is one above the 296 bytes of NYX_Description2. The same size check does not apply to
    // type 2, which has just accepted 300.
    EXPECT_EQ(NYX_GetCameraDescriptionEx(ph(), &d2, 1), 0x800A3002u);
}

TEST_F(Description, ExWithoutSecondDescription) {
    // bind() changes to a profile that has no second description. The refusal is the SDK's own,
    // decided from what it already knows about the camera, as the empty telegram list shows.
    bind("scmos_rs");
    NYX_Description2 d2{};
    d2.wSize = sizeof d2;
    EXPECT_EQ(NYX_GetCameraDescriptionEx(ph(), &d2, 1), 0x800A3004u);
    EXPECT_TRUE(has(newLog(), "---NYX_GetCameraDescriptionEx DESCRIPTION_2 Check availability\r\n"));
    EXPECT_TRUE(sent().empty());
}

// Minimum ROI per camera type from the profile's ROI steps.
TEST_F(Description, MinimumRoiPerCameraType) {
    struct Case {
        const char* profile;
        const char* type;  // override; "" keeps the profile's
        WORD width, height;
    };
    // The ccd row follows the same rule as type 0x0100: 2 x 8 gives a width of 16, and 2 x 1 gives
    // a height of 2, which is raised to 8. For 0x1302 the width 40 is not a multiple of 16 and
    // goes up to 48, while its height 8 already fits the step of 2.
    const Case cases[] = {
        {"scmos_gs", "", 160, 16},             // 0x1310, steps 16 and 2
        {"scmos_gs", "0x1302", 48, 8},         // 40 and 8 for this type, then on the step grid of 16
        {"scmos_gs", "0x1320", 64, 16},
        {"scmos_gs", "0x1340", 64, 16},
        {"scmos_gs", "0x0100", 32, 8},         // 2 x 16; 2 x 2 raised to 8
        {"scmos_rs", "", 160, 16},             // 0x1300, steps 4 and 1
        {"ccd", "", 16, 8},                    // 0x0200, steps 8 and 1
    };
    for (const Case& c : cases) {
        // The override is handed over as a line of profile text, for example "CameraType=0x1302"
        // with a newline. An empty type yields an empty string, so the profile's own type stays in
        // force.
        bind(c.profile, *c.type ? std::string("CameraType=") + c.type + "\n" : std::string());
        // No description call is made here, so the minimum ROI must already be in the camera
        // object once bind() returns. The reference is taken anew in each round, after the camera
        // has been bound again.
        const NYX_Description& d = cam().strSensor.strDescription;
        EXPECT_EQ(d.wMinRoiWidthDESC, c.width) << c.profile << " " << c.type;
        EXPECT_EQ(d.wMinRoiHeightDESC, c.height) << c.profile << " " << c.type;
    }
}

// These cases cover the structure as 8000, 1872 and 552 bytes. wSize selects the layout and also
// how much the caller must prepare: the two smaller sizes need the embedded description sizes set
// beforehand, the current one does not.
class SensorStruct : public FamilyTest {};

TEST_F(SensorStruct, CurrentSizeReadsEverything) {
    NYX_Sensor s{};
    s.wSize = sizeof s;
    ASSERT_EQ(NYX_GetSensorStruct(ph(), &s), 0u);
    const nyx::sim::Settings st = sim()->settings();
    EXPECT_EQ(s.wSize, 8000);
    // The structure was zeroed and only the outer wSize was set, so 436 here and 296 below were
    // filled in by the call.
    EXPECT_EQ(s.strDescription.wSize, 436);
    EXPECT_EQ(s.strDescription.wMaxWidthStdDESC, sim()->profile().desc.maxWidthStd);
    EXPECT_EQ(s.strDescription2.wSize, 296);
    EXPECT_EQ(s.strDescription2.dwValuesDESC2[15], sim()->profile().desc2[15]);
    EXPECT_EQ(s.wRoiX1, st.roiX1);
    EXPECT_EQ(s.wRoiY1, st.roiY1);
    EXPECT_EQ(s.wBinHorz, 1);
    EXPECT_EQ(s.dwPixelRate, st.pixelRate);
    EXPECT_EQ(s.wADCOperation, st.adcOperation);
    EXPECT_EQ(s.sCoolSet, st.coolSet);
    // the signal descriptors come with the current size
    EXPECT_EQ(s.strSignalDesc.wNumOfSignals, 4);
    EXPECT_EQ(s.strSignalDesc.strSingleSignalDesc[2].wSize, 200);
    EXPECT_STREQ(s.strSignalDesc.strSingleSignalDesc[0].szSignalName[0], "Acquire Enable");
    // Only four signals exist, yet entry 19, the last of the 20 records, has its wSize too: the
    // size is set in unused entries as well.
    EXPECT_EQ(s.strSignalDesc.strSingleSignalDesc[19].wSize, 200);
    // This checks only that each setting was read, not in which order. The order of the setter is
    // pinned down in a later case.
    for (WORD code : {GET_SENSOR_FORMAT, GET_ROI, GET_BINNING, GET_PIXELRATE, GET_CONVERSION_FACTOR,
                      GET_ADC_OPERATION, GET_DOUBLE_IMAGE_MODE, GET_IR_SENSITIVITY, GET_COOLING_SETPOINT_TEMPERATURE,
                      GET_OFFSET_MODE, GET_NOISE_FILTER_MODE, GET_NUMBER_HW_IO_SIGNALS})
        EXPECT_TRUE(wasSent(code)) << std::hex << code;
    EXPECT_FALSE(wasSent(GET_CDI_MODE));  // the profile has no CDI capability
}

TEST_F(SensorStruct, Size1872CopiesTheCameraObject) {
    NYX_Sensor s{};
    s.wSize = 1872;
    s.strDescription.wSize = 436;
    s.strDescription2.wSize = 296;
    // The signal descriptors lie behind the first 1872 bytes. The pattern shows whether the copy
    // stops there, as a WORD left alone reads 0x7777.
    std::memset(&s.strSignalDesc, 0x77, sizeof s.strSignalDesc);
    ASSERT_EQ(NYX_GetSensorStruct(ph(), &s), 0u);
    EXPECT_EQ(s.wSize, 1872);
    EXPECT_EQ(s.wRoiX1, sim()->settings().roiX1);
    EXPECT_EQ(s.strSignalDesc.wSize, 0x7777);  // beyond 1872: untouched
    EXPECT_FALSE(wasSent(GET_NUMBER_HW_IO_SIGNALS));
    // the embedded sizes must be set
    s.strDescription2.wSize = 0;
    EXPECT_EQ(NYX_GetSensorStruct(ph(), &s), 0x800A3002u);
    EXPECT_TRUE(has(newLog(), "size of strSensor.strDescription(2).wSize not set."));
}

TEST_F(SensorStruct, Size552UsesThePackedLayout) {
    NYX_Sensor552 s;
    std::memset(&s, 0, sizeof s);
    s.wSize = 552;
    s.strDescription.wSize = 436;
    // NYX_Sensor552 is a type of its own, not a prefix of NYX_Sensor, so the cast is valid only
    // together with wSize 552, which makes the SDK write the packed layout. With another size, the
    // fields would land at the wrong offsets.
    ASSERT_EQ(NYX_GetSensorStruct(ph(), reinterpret_cast<NYX_Sensor*>(&s)), 0u);
    EXPECT_EQ(s.strDescription.wMaxWidthStdDESC, sim()->profile().desc.maxWidthStd);
    EXPECT_EQ(s.wRoiX1, sim()->settings().roiX1);
    EXPECT_EQ(s.dwPixelRate, sim()->settings().pixelRate);
    EXPECT_EQ(s.sCoolSet, sim()->settings().coolSet);
    // a description size of 0: 0x800A3001 after every setting was refreshed
    s.strDescription.wSize = 0;
    clear();
    EXPECT_EQ(NYX_GetSensorStruct(ph(), reinterpret_cast<NYX_Sensor*>(&s)), 0x800A3001u);
    // The telegrams of the first call were cleared, so this one belongs to the failing call. The
    // size check thus comes after the camera has been read, and the error does not mean that the
    // camera object is unchanged.
    EXPECT_TRUE(wasSent(GET_NOISE_FILTER_MODE));
    EXPECT_TRUE(has(newLog(), "---NYX_GetSensorStruct size of strSensor.strDescription.wSize not set.\r\n"));
}

TEST_F(SensorStruct, SizeErrors) {
    NYX_Sensor s{};
    // 8001 is one byte above the current size. Getter and setter share this refusal and its code.
    for (WORD size : {WORD{2}, WORD{8001}}) {
        s.wSize = size;
        EXPECT_EQ(NYX_GetSensorStruct(ph(), &s), 0x800A3002u);
        EXPECT_EQ(NYX_SetSensorStruct(ph(), &s), 0x800A3002u);
    }
    s.wSize = 1000;  // accepted by the getter (nothing copied), not by the setter
    // 1000 lies between 552 and 1872 and so matches none of the three layouts; the setter does not
    // round it to a neighbouring one.
    EXPECT_EQ(NYX_SetSensorStruct(ph(), &s), 0x800A3002u);
    EXPECT_TRUE(has(newLog(), "---NYX_SetSensorStruct\r\n"));
}

// An unsupported member counts as success and keeps the others.
TEST_F(SensorStruct, NotSupportedMemberIsSkipped) {
    failing(GET_OFFSET_MODE);
    NYX_Sensor s{};
    s.wSize = sizeof s;
    // The error for the offset mode is swallowed inside the call. A caller cannot tell from the
    // return value that the 0 in wOffsetRegulation was not read from the camera.
    EXPECT_EQ(NYX_GetSensorStruct(ph(), &s), 0u);
    EXPECT_EQ(s.wOffsetRegulation, 0);
    EXPECT_EQ(s.wNoiseFilterMode, sim()->settings().noiseFilter);
    EXPECT_TRUE(wasSent(GET_NOISE_FILTER_MODE));
    // any other failure stops it
    sim()->clearFaults();
    failing(GET_PIXELRATE, kIoFailure);
    // Without this, the conversion factor telegram of the successful call above would still be in
    // the list and the check below would fail.
    clear();
    EXPECT_EQ(NYX_GetSensorStruct(ph(), &s), kIoFailure);
    // The conversion factor is read after the pixel rate, so its absence shows that the sequence
    // ended at the failing telegram.
    EXPECT_FALSE(wasSent(GET_CONVERSION_FACTOR));
}

TEST_F(SensorStruct, SetWritesInOrderAndReadsOptionalStepsFromTheCallersDescription) {
    NYX_Sensor s{};
    s.wSize = sizeof s;
    // Reading first fills the structure with settings the camera already holds. The pixel rate is
    // then the only value that differs when it is written back.
    ASSERT_EQ(NYX_GetSensorStruct(ph(), &s), 0u);
    s.dwPixelRate = sim()->profile().desc.pixelRates[1];
    clear();
    ASSERT_EQ(NYX_SetSensorStruct(ph(), &s), 0u);
    EXPECT_EQ(sim()->settings().pixelRate, sim()->profile().desc.pixelRates[1]);
    const std::vector<WORD> full = {SET_SENSOR_FORMAT, SET_ROI, SET_BINNING, SET_PIXELRATE, SET_CONVERSION_FACTOR,
                                    SET_DOUBLE_IMAGE_MODE, SET_ADC_OPERATION, SET_IR_SENSITIVITY,
                                    SET_COOLING_SETPOINT_TEMPERATURE, SET_OFFSET_MODE, SET_NOISE_FILTER_MODE};
    // An exact comparison fixes the order as well as the set of telegrams, so a change to the
    // setter's sequence must be made here too.
    EXPECT_EQ(sent(), full);

    // the description part zeroed: no double image, ADC, IR or offset step
    std::memset(&s.strDescription, 0, sizeof s.strDescription);
    // The memset also cleared the embedded size. Restoring it leaves the description's contents as
    // the only difference from the call before.
    s.strDescription.wSize = 436;
    clear();
    ASSERT_EQ(NYX_SetSensorStruct(ph(), &s), 0u);
    const std::vector<WORD> reduced = {SET_SENSOR_FORMAT, SET_ROI, SET_BINNING, SET_PIXELRATE, SET_CONVERSION_FACTOR,
                                       SET_COOLING_SETPOINT_TEMPERATURE, SET_NOISE_FILTER_MODE};
    // Four of the eleven telegrams are gone although the camera still has these features. The
    // setter goes by the description inside the caller's structure, not by the cached one, so a
    // caller who zeroes it silently loses those settings.
    EXPECT_EQ(sent(), reduced);
}

TEST_F(SensorStruct, SetWarnsAboutAnUnclearedTail) {
    NYX_Sensor s{};
    s.wSize = sizeof s;
    ASSERT_EQ(NYX_GetSensorStruct(ph(), &s), 0u);
    std::memset(s.bReserved6, 0xCD, sizeof s.bReserved6);
    clear();
    // Garbage in the reserved tail costs only a log line: the call still returns success.
    EXPECT_EQ(NYX_SetSensorStruct(ph(), &s), 0u);
    EXPECT_TRUE(has(newLog(), "---NYX_SetSensorStruct warning! Set struct to zero!!\r\n"));
}

TEST_F(SensorStruct, CoolingListRefreshedAfterTheCopy) {
    bind("scmos_rs");
    NYX_Sensor s{};
    s.wSize = sizeof s;
    ASSERT_EQ(NYX_GetSensorStruct(ph(), &s), 0u);
    const auto& points = sim()->profile().coolingSetpoints;
    // The set points are fetched by the same call but stored only in the camera object, after the
    // caller's copy was made.
    EXPECT_EQ(cam().strSensor.strDescription.wNumCoolingSetpointsDESC, points.size());
    EXPECT_EQ(cam().strSensor.strDescription.sCoolingSetpointsDESC[0], points[0]);
    EXPECT_EQ(s.strDescription.wNumCoolingSetpointsDESC, 0);  // the copy came before the refresh
    EXPECT_FALSE(wasSent(GET_DOUBLE_IMAGE_MODE));  // not in the description: skipped
}

TEST_F(SensorStruct, Sizes) {
    WORD xa = 0, ya = 0, xm = 0, ym = 0;
    ASSERT_EQ(NYX_GetSizes(ph(), &xa, &ya, &xm, &ym), 0u);
    const nyx::sim::Description& d = sim()->profile().desc;
    EXPECT_EQ(xa, d.maxWidthStd);
    EXPECT_EQ(ya, d.maxHeightStd);
    EXPECT_EQ(xm, d.maxWidthStd);
    // The maximum height counts both halves of a double image even while that mode is off. The
    // actual height, ya, doubles only once the mode has been switched on below.
    EXPECT_EQ(ym, d.maxHeightStd * 2);  // the largest height of a double image
    // double image on: twice the ROI height
    ASSERT_EQ(NYX_SetDoubleImageMode(ph(), 1), 0u);
    ASSERT_EQ(NYX_GetSizes(ph(), &xa, &ya, &xm, &ym), 0u);
    EXPECT_EQ(ya, d.maxHeightStd * 2);
    // One missing pointer among the four is enough for the pointer error.
    EXPECT_EQ(NYX_GetSizes(ph(), &xa, nullptr, &xm, &ym), 0x800A3006u);
}

}  // namespace
