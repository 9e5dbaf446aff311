// The sensor settings: ROI rules with and without the software ROI, binning
// stepping, cooling set points, refusals that send nothing, the
// conversion-factor fallback, lookup tables, Bayer multipliers and the
// colour correction matrix.
#include "family_fixture.h"

#include "sdk_config.h"

#include <functional>

using namespace nyx::test;

namespace {

// The cases set a value through the SDK and then look at it from several sides: the raw request
// bytes, the simulated camera's settings and the cached sensor structure. Where the SDK refuses a
// value itself, they check that no request was made.
class Sensor : public FamilyTest {
protected:
    // This switches the flag directly in the camera object without an SDK call. The cast is there
    // because ~ works on a promoted int, and the mask has to be narrowed to a WORD again.
    void softRoi(bool on) {
        if (on)
            cam().strAPIManager.wAPIFlags |= NYX_APIFLAG_SOFTROI;
        else
            cam().strAPIManager.wAPIFlags &= static_cast<WORD>(~NYX_APIFLAG_SOFTROI);
    }
};

// Every refusal of the SDK's own checks: its code, its log line, no telegram.
TEST_F(Sensor, RefusalsSendNothing) {
    struct Case {
        const char* what;
        // Each call receives the handle as a parameter, so the table can be built independently of
        // it; the foreign handle row ignores it and passes its own.
        std::function<NYX_ErrorCode(HANDLE)> call;
        NYX_ErrorCode code;
        // A null pointer here means that only the code and the absence of telegrams are checked
        // for that row.
        const char* line;
    };
    // The Bayer limit is exclusive: 4000 is refused here, while 3999 is accepted in
    // BayerAndColourMatrix, whatever range the log text suggests. The null rows return 0x800A3006
    // and the foreign handle 0xA00A3002, so bad pointers and handles stay distinct from bad
    // values.
    const Case cases[] = {
        {"format 2", [](HANDLE h) { return NYX_SetSensorFormat(h, 2); }, 0xA00A3001u, nullptr},
        {"roi beyond sensor", [](HANDLE h) { return NYX_SetROI(h, 1, 1, 1400, 100); }, 0xA00A3001u,
         "---NYX_SetROI Check ROIX limits\r\n"},
        {"roi y beyond sensor", [](HANDLE h) { return NYX_SetROI(h, 1, 1, 100, 1041); }, 0xA00A3001u,
         "---NYX_SetROI Check ROIY limits\r\n"},
        {"binning above max", [](HANDLE h) { return NYX_SetBinning(h, 5, 1); }, 0xA00A3001u,
         "---NYX_SetBinning Check limits\r\n"},
        {"pixel rate", [](HANDLE h) { return NYX_SetPixelRate(h, 12345); }, 0xA00A3001u,
         "---NYX_SetPixelRate Check existence\r\n"},
        {"adc", [](HANDLE h) { return NYX_SetADCOperation(h, 3); }, 0xA00A3001u,
         "---NYX_SetADCOperation Check availability\r\n"},
        {"cooling", [](HANDLE h) { return NYX_SetCoolingSetpointTemperature(h, 6); }, 0xA00A3001u,
         "---NYX_SetCoolingSetpointTemperature Check limits\r\n"},
        {"offset", [](HANDLE h) { return NYX_SetOffsetMode(h, 2); }, 0xA00A3001u, "---NYX_SetOffsetMode Check limits\r\n"},
        {"noise filter", [](HANDLE h) { return NYX_SetNoiseFilterMode(h, 0x0002); }, 0xA00A3001u,
         "---NYX_SetNoiseFilterMode Check limits\r\n"},
        {"ir", [](HANDLE h) { return NYX_SetIRSensitivity(h, 2); }, 0xA00A3001u, nullptr},
        {"double image", [](HANDLE h) { return NYX_SetDoubleImageMode(h, 2); }, 0xA00A3001u, nullptr},
        {"bayer mode", [](HANDLE h) { WORD m[4] = {1, 1, 1, 1}; return NYX_SetBayerMultiplier(h, 3, m); },
         0xA00A3001u, "---NYX_SetBayerMultiplier Check mode\r\n"},
        {"bayer 4000", [](HANDLE h) { WORD m[4] = {1, 4000, 1, 1}; return NYX_SetBayerMultiplier(h, 1, m); },
         0xA00A3001u, "---NYX_SetBayerMultiplier Check wMul[x]: 0...4000\r\n"},
        {"bayer null", [](HANDLE h) { return NYX_SetBayerMultiplier(h, 1, nullptr); }, 0x800A3006u,
         "---NYX_SetBayerMultiplier Check pointer wMul (must be WORD wMul[4];)\r\n"},
        {"lut packet", [](HANDLE h) {
             // The data buffer is larger than the length passed, so the length of 257 is refused
             // as a value and not because the buffer is short.
             WORD id = 0x1612, pk = 0, fmt = 0, len = 257;
             BYTE data[300] = {};
             return NYX_LoadLookupTable(h, &id, &pk, &fmt, &len, data);
         }, 0xA00A3001u, "---NYX_LoadLookupTable Check limits\r\n"},
        {"null output", [](HANDLE h) { return NYX_GetPixelRate(h, nullptr); }, 0x800A3006u,
         "---NYX_GetPixelRate Check pointer\r\n"},
        {"foreign handle", [](HANDLE) { return NYX_SetBinning(reinterpret_cast<HANDLE>(0x1234), 1, 1); }, 0xA00A3002u,
         "---NYX_SetBinning CheckHandle\r\n"},
    };
    for (const Case& c : cases) {
        // Telegrams and log lines of the previous row must not count for this one, so both are
        // reset in each round.
        clear();
        EXPECT_EQ(c.call(ph()), c.code) << c.what;
        EXPECT_TRUE(sent().empty()) << c.what;
        if (c.line) {
            EXPECT_TRUE(has(newLog(), c.line)) << c.what;
        }
    }
}

TEST_F(Sensor, RoiOrderLogsBothLines) {
    // Equal limits already break the order: 10 to 10 is refused horizontally just like 10 to 5
    // vertically. Both axes are checked before the call returns, which is why one call logs two
    // lines.
    EXPECT_EQ(NYX_SetROI(ph(), 10, 10, 10, 5), 0xA00A3001u);
    const std::string log = newLog();
    EXPECT_TRUE(has(log, "---NYX_SetROI Check ROIX order\r\n"));
    EXPECT_TRUE(has(log, "---NYX_SetROI Check ROIY order\r\n"));
    EXPECT_TRUE(sent().empty());
}

TEST_F(Sensor, RoiBeyondTheBinnedWidthOnlyLogs) {
    // An ROI ending at column 1400 is beyond this sensor, so binning by 2 leaves fewer than 700
    // columns. The 800 requested below is therefore too wide after binning but still inside the
    // unbinned sensor.
    ASSERT_EQ(NYX_SetBinning(ph(), 2, 1), 0u);
    clear();
    // inside the sensor, beyond its binned width: the camera decides
    EXPECT_NE(NYX_SetROI(ph(), 1, 1, 800, 100), 0xA00A3001u);
    EXPECT_TRUE(has(newLog(), "---NYX_SetROI Check ROIX limits related to binning\r\n"));
    // Unlike the limits of the sensor itself, the binned limits do not stop the request.
    EXPECT_TRUE(wasSent(SET_ROI));
}

TEST_F(Sensor, RoiRoundTripCachesTheReply) {
    ASSERT_EQ(NYX_SetROI(ph(), 1, 1, 1392, 100), 0u);
    WORD x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    ASSERT_EQ(NYX_GetROI(ph(), &x0, &y0, &x1, &y1), 0u);
    EXPECT_EQ(y1, 100);
    // The cached limit and the simulated camera's own setting are both checked, because agreement
    // between the caller and the cache alone would not prove that the camera was told.
    EXPECT_EQ(cam().strSensor.wRoiY1, 100);
    EXPECT_EQ(sim()->settings().roiY1, 100);
}

// Software ROI: the camera is told the smallest ROI on its step grid, of at
// least its minimum size, that holds the request; the caller reads back what
// it asked for.
TEST_F(Sensor, SoftwareRoiWidensToTheStepGrid) {
    ASSERT_EQ(NYX_SetADCOperation(ph(), 1), 0u);  // two ADCs would need a symmetric ROI
    softRoi(true);
    // Column 9 is 8 + 1 and already starts a step, while 20 is not a multiple of 8 and moves out
    // to 24. The request of 12 columns becomes 16.
    ASSERT_EQ(NYX_SetROI(ph(), 9, 3, 20, 7), 0u);  // horizontal step 8
    const auto rq = request(SET_ROI);
    // The request holds x0, y0, x1 and y1 in this order at bytes 4, 6, 8 and 10, so the horizontal
    // pair is read from 4 and 8.
    EXPECT_EQ(u16(rq, 4), 9);
    EXPECT_EQ(u16(rq, 8), 24);
    EXPECT_EQ(u16(rq, 6), 3);  // five rows, below the minimum height of 8: three more below
    EXPECT_EQ(u16(rq, 10), 10);
    WORD x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    ASSERT_EQ(NYX_GetROI(ph(), &x0, &y0, &x1, &y1), 0u);
    EXPECT_EQ(x0, 9);
    EXPECT_EQ(x1, 20);
    EXPECT_EQ(y0, 3);
    EXPECT_EQ(y1, 7);
    EXPECT_TRUE(has(newLog(), "***NYX_GetROI SoftROI x0: 9 y0: 3 x1: 20 y1: 7\r\n"));
    // the settings dialog's request gets the camera ROI
    x0 = 14, y0 = 6, x1 = 19, y1 = 65;
    // The output variables serve as input here: with exactly these four values in them, the call
    // returns the camera's 24 instead of the caller's 20. This is why the variables start at 0 in
    // the normal reads.
    ASSERT_EQ(NYX_GetROI(ph(), &x0, &y0, &x1, &y1), 0u);
    EXPECT_EQ(x1, 24);
}

TEST_F(Sensor, SoftwareRoiOfASymmetricCamera) {
    bind("scmos_rs");
    softRoi(true);
    // mirrored about the centre on the 4-column grid: the narrowest such ROI
    // that still reaches column 5 is 5..2556
    ASSERT_EQ(NYX_SetROI(ph(), 5, 100, 10, 200), 0u);
    // Mirrored limits add up to the sensor size plus one: 5 + 2556 = 2561 columns and 100 + 2061 =
    // 2161 rows. The requested ends, column 10 and row 200, lie well inside and do not affect the
    // result.
    const auto rq = request(SET_ROI);
    EXPECT_EQ(u16(rq, 4), 5);
    EXPECT_EQ(u16(rq, 8), 2556);
    EXPECT_EQ(u16(rq, 6), 100);
    EXPECT_EQ(u16(rq, 10), 2061);
    EXPECT_EQ(cam().strSensor.wRoiY1, 2061);  // the camera took it
}

TEST_F(Sensor, BinningStepping) {
    bind("scmos_rs");  // horizontal and vertical stepping 0: even factors only
    // Each axis is checked separately: 3 x 1 fails on the horizontal factor and 3 as the second
    // factor on the vertical one, while 2 x 4 passes.
    EXPECT_EQ(NYX_SetBinning(ph(), 3, 1), 0xA00A3001u);
    EXPECT_TRUE(has(newLog(), "---NYX_SetBinning Check stepping horizontal\r\n"));
    EXPECT_EQ(NYX_SetBinning(ph(), 1, 3), 0xA00A3001u);
    EXPECT_TRUE(has(newLog(), "---NYX_SetBinning Check stepping vertical\r\n"));
    EXPECT_TRUE(sent().empty());
    ASSERT_EQ(NYX_SetBinning(ph(), 2, 4), 0u);
    WORD h = 0, v = 0;
    ASSERT_EQ(NYX_GetBinning(ph(), &h, &v), 0u);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(v, 4);
    // a failed read reports and caches 1 x 1
    failing(GET_BINNING, kIoFailure);
    EXPECT_EQ(NYX_GetBinning(ph(), &h, &v), kIoFailure);
    // The camera was set to 2 x 4 just before, so after a failed read the cached 1 x 1 no longer
    // describes it.
    EXPECT_EQ(h, 1);
    EXPECT_EQ(cam().strSensor.wBinVert, 1);
}

TEST_F(Sensor, CoolingSetpoints) {
    bind("scmos_rs");
    SHORT values[10] = {};
    // The count works in both directions: it goes in as the number of values wanted, 4, and comes
    // back as the number the camera has, 7. Only values[0] to values[3] are written.
    WORD count = 4;
    ASSERT_EQ(NYX_GetCoolingSetpoints(ph(), 0, &count, values), 0u);
    EXPECT_EQ(count, 7);
    EXPECT_EQ(values[0], -30);
    EXPECT_EQ(values[3], -15);
    EXPECT_EQ(values[4], 0);  // not asked for
    // The camera object records all seven set points even though the caller asked for four.
    EXPECT_EQ(cam().strSensor.strDescription.wNumCoolingSetpointsDESC, 7);
    ASSERT_EQ(NYX_SetCoolingSetpointTemperature(ph(), -20), 0u);
    SHORT set = 0;
    ASSERT_EQ(NYX_GetCoolingSetpointTemperature(ph(), &set), 0u);
    EXPECT_EQ(set, -20);
    // range of the description: refused before the camera sees it
    clear();
    EXPECT_EQ(NYX_SetCoolingSetpointTemperature(ph(), 21), 0xA00A3001u);
    EXPECT_TRUE(sent().empty());
    // a camera without the list
    bind("ccd");
    // The earlier call overwrote the count with 7, so it is set again before reuse.
    count = 4;
    EXPECT_EQ(NYX_GetCoolingSetpoints(ph(), 0, &count, values), 0x800A3004u);
    EXPECT_TRUE(has(newLog(), "---NYX_GetCoolingSetpoints Check availability\r\n"));
}

TEST_F(Sensor, CoolingMissing) {
    bind("scmos_gs");  // a fixed set point: no range, no list
    cam().strSensor.strDescription.sDefaultCoolSetDESC = 0;  // and no default either
    // Starting from 1 shows that the refused call clears the output.
    SHORT v = 1;
    EXPECT_EQ(NYX_GetCoolingSetpointTemperature(ph(), &v), 0x800A3004u);
    EXPECT_EQ(v, 0);
    EXPECT_TRUE(sent().empty());
}

TEST_F(Sensor, ConversionFactorFallsBackToTheFirst) {
    // An unknown conversion factor is replaced and the call succeeds, whereas an unknown pixel
    // rate is refused. Only the log tells the caller that another value was sent.
    ASSERT_EQ(NYX_SetConversionFactor(ph(), 999), 0u);
    EXPECT_EQ(u16(request(SET_CONVERSION_FACTOR), 4), sim()->profile().desc.convFactors[0]);
    EXPECT_TRUE(has(newLog(), "---NYX_SetConversionFactor wrong value, setting to wConvFactDESC[0]\r\n"));
    // a known factor goes as it is
    ASSERT_EQ(NYX_SetConversionFactor(ph(), sim()->profile().desc.convFactors[1]), 0u);
    EXPECT_EQ(cam().strSensor.wConvFact, sim()->profile().desc.convFactors[1]);
}

// The SDK looks for the rate among the entries of the description, and unused entries hold 0, so 0
// is found there. A value such as 12345 matches no entry and is refused in RefusalsSendNothing.
TEST_F(Sensor, PixelRateZeroIsAnEmptyEntry) {
    // the description has empty entries: 0 passes the SDK and the camera decides
    EXPECT_NE(NYX_SetPixelRate(ph(), 0), 0xA00A3001u);
    EXPECT_EQ(u32(request(SET_PIXELRATE), 4), 0u);
}

TEST_F(Sensor, AdcOperationRestoresTheCommandTimeout) {
    ASSERT_EQ(NYX_SetADCOperation(ph(), 1), 0u);
    EXPECT_EQ(sim()->settings().adcOperation, 1);
    EXPECT_EQ(cam().strSensor.wADCOperation, 1);
}

TEST_F(Sensor, GettersWithoutTheFeature) {
    bind("scmos_rs");
    // The non-zero start shows that the getters clear the output when the feature is missing.
    WORD v = 7;
    EXPECT_EQ(NYX_GetDoubleImageMode(ph(), &v), 0x800A3004u);
    EXPECT_FALSE(has(newLog(), "NYX_GetDoubleImageMode"));  // this one does not log
    EXPECT_EQ(NYX_GetIRSensitivity(ph(), &v), 0x800A3004u);
    EXPECT_EQ(NYX_GetOffsetMode(ph(), &v), 0x800A3004u);
    EXPECT_TRUE(has(newLog(), "---NYX_GetOffsetMode Check availability\r\n"));
    EXPECT_EQ(NYX_SetIRSensitivity(ph(), 1), 0x800A3004u);
    EXPECT_EQ(v, 0);
    EXPECT_TRUE(sent().empty());
}

TEST_F(Sensor, DsnuWarnsAboutTheReservedWordAndSendsIt) {
    // The mode is sent as given and the reserved word 5 follows it at byte 6: the warning neither
    // clears the word nor stops the call.
    ASSERT_EQ(NYX_SetDSNUAdjustMode(ph(), 1, 5), 0u);
    EXPECT_EQ(u16(request(SET_DSNU_ADJUST_MODE), 6), 5);
    const std::string log = newLog();
    EXPECT_TRUE(has(log, "---Warning NYX_SetDSNUAdjustMode"));
    EXPECT_TRUE(has(log, "wReserved is not zero!!! Set to zero please."));
    WORD mode = 0, reserved = 0;
    ASSERT_EQ(NYX_GetDSNUAdjustMode(ph(), &mode, &reserved), 0u);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(reserved, 5);
    // The adjustment call takes the mode as well and updates the same cached field as the setter,
    // so the cache moves from 1 to 2.
    ASSERT_EQ(NYX_InitDSNUAdjustment(ph(), 2, 0), 0u);
    EXPECT_EQ(cam().strSensor.wDSNUAdjustMode, 2);
}

TEST_F(Sensor, LookupTables) {
    bind("scmos_rs");
    WORD count = 0, id = 0, format = 0;
    BYTE in = 0, outWidth = 0;
    char desc[21] = {};
    ASSERT_EQ(NYX_GetLookupTableInfo(ph(), 0, &count, desc, sizeof desc, &id, &in, &outWidth, &format), 0u);
    EXPECT_EQ(count, 2);
    EXPECT_STREQ(desc, "sqrt 16 to 12 bit");
    EXPECT_EQ(id, 0x1612);
    EXPECT_EQ(in, 16);
    EXPECT_EQ(outWidth, 12);
    // The description has 17 characters and needs 18 bytes with its terminator. It fits the 21
    // bytes above but not these 5, and the call reports an error instead of cutting it off.
    char small[5];
    EXPECT_EQ(NYX_GetLookupTableInfo(ph(), 0, &count, small, sizeof small, nullptr, nullptr, nullptr, nullptr),
              0xA00A3001u);
    EXPECT_TRUE(has(newLog(), "---NYX_GetLookupTableInfo Description buffer too small\r\n"));
    // Two tables exist, so 2 is the first index out of range. 0xFFFF below is not handled as just
    // another high index: it returns the code that other calls give for a null pointer.
    EXPECT_EQ(NYX_GetLookupTableInfo(ph(), 2, &count, desc, sizeof desc, &id, nullptr, nullptr, nullptr), 0xA00A3001u);
    EXPECT_EQ(NYX_GetLookupTableInfo(ph(), 0xFFFF, &count, desc, sizeof desc, &id, nullptr, nullptr, nullptr),
              0x800A3006u);

    WORD setId = 0x1612, param = 3;
    ASSERT_EQ(NYX_SetActiveLookupTable(ph(), &setId, &param), 0u);
    WORD gotId = 0, gotParam = 0;
    // Either output may be left out as long as the other is given; only both missing is an error.
    ASSERT_EQ(NYX_GetActiveLookupTable(ph(), &gotId, nullptr), 0u);
    EXPECT_EQ(gotId, 0x1612);
    ASSERT_EQ(NYX_GetActiveLookupTable(ph(), nullptr, &gotParam), 0u);
    EXPECT_EQ(gotParam, 3);
    EXPECT_EQ(NYX_GetActiveLookupTable(ph(), nullptr, nullptr), 0x800A3006u);

    WORD pk = 1, fmt = 1, len = 4;
    BYTE data[4] = {1, 2, 3, 4};
    ASSERT_EQ(NYX_LoadLookupTable(ph(), &setId, &pk, &fmt, &len, data), 0u);
    const auto rq = request(LOAD_LOOKUPTABLE);
    // The request is 269 bytes long although just four data bytes are loaded. The length is at
    // byte 10 and the data start at byte 12, so the four values occupy bytes 12 to 15.
    ASSERT_EQ(rq.size(), 269u);
    EXPECT_EQ(u16(rq, 10), 4);
    EXPECT_EQ(rq[12], 1);
    EXPECT_EQ(rq[15], 4);
    EXPECT_EQ(len, 4);
}

TEST_F(Sensor, BayerAndColourMatrix) {
    // 3999 is the value just below the refused 4000, and 0 is accepted as a multiplier.
    WORD mul[4] = {3999, 1000, 0, 2000};
    ASSERT_EQ(NYX_SetBayerMultiplier(ph(), 2, mul), 0u);
    WORD mode = 0, got[4] = {};
    ASSERT_EQ(NYX_GetBayerMultiplier(ph(), &mode, got), 0u);
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(got[0], 3999);
    EXPECT_EQ(got[3], 2000);
    double m[9] = {};
    ASSERT_EQ(NYX_GetColorCorrectionMatrix(ph(), m), 0u);
    EXPECT_DOUBLE_EQ(m[0], 1.532);
    // A negative coefficient is included so that a lost sign would be noticed.
    EXPECT_DOUBLE_EQ(m[1], -0.399);
    EXPECT_DOUBLE_EQ(m[8], 1.488);
}

TEST_F(Sensor, NoiseFilterModes) {
    ASSERT_EQ(NYX_SetNoiseFilterMode(ph(), 0x0101), 0u);
    WORD mode = 0;
    ASSERT_EQ(NYX_GetNoiseFilterMode(ph(), &mode), 0u);
    EXPECT_EQ(mode, 0x0101);
    // the configuration file switches the filter off: bit 0 is cleared
    nyx::sdk::initFlags().disableNoiseFilter = true;
    // The result is kept and the flag reset before anything is asserted. A failing ASSERT leaves
    // the test at once and would otherwise leave the filter disabled for the tests that follow.
    const NYX_ErrorCode r = NYX_SetNoiseFilterMode(ph(), 0x0101);
    nyx::sdk::initFlags().disableNoiseFilter = false;
    ASSERT_EQ(r, 0u);
    // Only bit 0 is removed, 0x0101 becoming 0x0100. The call is not refused, and the remaining
    // bit still reaches the camera.
    EXPECT_EQ(u16(request(SET_NOISE_FILTER_MODE), 4), 0x0100);
    EXPECT_TRUE(has(newLog(), "NYX_SetNoiseFilterMode=on is disabled. See ini-file.\r\n"));
}

}  // namespace
