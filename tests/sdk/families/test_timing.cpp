// Timing settings: delay/exposure limits and tables, frame rate, image
// timing, the I/O-failure rule, and the timing structure.
#include "family_fixture.h"

#include <algorithm>
#include <vector>

using namespace nyx::test;

namespace {

// Exercises the timing exports on a simulated camera, from single settings to the whole timing
// structure. A setter first checks its values against limits taken from the camera description; a
// refused value yields a code and a log line and sends nothing, while an accepted one is sent and
// then mirrored in cam().strTiming. Getters are checked against the simulator's own settings.
// Later tests cover how the structure calls combine the single commands, which failures they
// tolerate, and how the declared size decides which parts are touched.
class Timing : public FamilyTest {};

TEST_F(Timing, DelayExposureLimits) {
    // Limits are read from the profile rather than written as numbers, so the checks follow the
    // simulated camera.
    const nyx::sim::Description& d = sim()->profile().desc;  // ccd: shortest exposure 500 ns
    // The arguments are delay, exposure, delay time base and exposure time base. Time base 0
    // counts in ns, 1 in us and 2 in ms, so an exposure of 0 is below the 500 ns minimum, whereas
    // 1 with time base 1 is 1000 ns and passes.
    EXPECT_EQ(NYX_SetDelayExposureTime(ph(), 0, 0, 0, 0), 0xA00A3001u);
    EXPECT_TRUE(has(newLog(), "---NYX_SetDelayExposureTime Check limits Exposure\r\n"));
    // Time base 3 does not exist, and it is reported under its own message rather than as an
    // exposure error.
    EXPECT_EQ(NYX_SetDelayExposureTime(ph(), 0, 1, 0, 3), 0xA00A3001u);
    EXPECT_TRUE(has(newLog(), "---NYX_SetDelayExposureTime Check limits Timebase\r\n"));
    EXPECT_TRUE(sent().empty());
    // 1 us passes; the longest exposure is inclusive
    ASSERT_EQ(NYX_SetDelayExposureTime(ph(), 0, 1, 0, 1), 0u);
    ASSERT_EQ(NYX_SetDelayExposureTime(ph(), 0, d.maxExposureMs, 0, 2), 0u);
    EXPECT_EQ(cam().strTiming.dwExposureTable[0], d.maxExposureMs);
    EXPECT_EQ(cam().strTiming.wTimeBaseExposure, 2);
    clear();
    EXPECT_EQ(NYX_SetDelayExposureTime(ph(), 0, d.maxExposureMs + 1, 0, 2), 0xA00A3001u);
    EXPECT_TRUE(sent().empty());
    DWORD delay = 9, exposure = 9;
    WORD tbd = 9, tbe = 9;
    // The read returns the longest exposure, so the refused value one above it left the camera's
    // setting as it was.
    ASSERT_EQ(NYX_GetDelayExposureTime(ph(), &delay, &exposure, &tbd, &tbe), 0u);
    EXPECT_EQ(exposure, d.maxExposureMs);
    EXPECT_EQ(tbe, 2);
    EXPECT_EQ(tbd, 0);
}

TEST_F(Timing, IrLimitsWinOverModulation) {
    // ccd: modulation exposures up to 1000 ms, IR exposures up to 2000000 ms
    ASSERT_EQ(NYX_SetModulationMode(ph(), 1, 100, 1, 2, 0), 0u);
    EXPECT_EQ(cam().strTiming.wModulationMode, 1);
    // 1500 ms is above the modulation limit of 1000 ms but far below the IR limit of 2000000 ms.
    // The same values therefore tell which set of limits is in force.
    EXPECT_EQ(NYX_SetDelayExposureTime(ph(), 200, 1500, 0, 2), 0xA00A3001u);  // modulation limits
    EXPECT_TRUE(has(newLog(), "---NYX_SetDelayExposureTime Check limits Exposure\r\n"));
    ASSERT_EQ(NYX_SetIRSensitivity(ph(), 1), 0u);
    // Modulation has not been switched off in between, so the IR limits take precedence while both
    // modes are active.
    EXPECT_EQ(NYX_SetDelayExposureTime(ph(), 200, 1500, 0, 2), 0u);  // IR limits
}

TEST_F(Timing, TableRules) {
    DWORD d[16] = {}, e[16] = {};
    // The last argument is the number of entries. With 0 there is no delay that could reach the
    // minimum, and the delay check reports this before the exposure is looked at.
    EXPECT_EQ(NYX_SetDelayExposureTimeTable(ph(), d, e, 0, 0, 0), 0xA00A3001u);
    EXPECT_TRUE(has(newLog(), "---NYX_SetDelayExposureTimeTable Check limits Delay (too short)\r\n"));
    // delays 0, 0 reach the minimum delay 0; exposure equal to the minimum only
    e[0] = 500;
    EXPECT_EQ(NYX_SetDelayExposureTimeTable(ph(), d, e, 0, 0, 2), 0xA00A3001u);
    EXPECT_TRUE(has(newLog(), "---NYX_SetDelayExposureTimeTable Check limits Exposure (too short)\r\n"));
    // Sixteen entries are the maximum, and both arrays here are exactly that long. The count must
    // be refused before a seventeenth entry is read. The message carries the name of the
    // single-pair setter.
    EXPECT_EQ(NYX_SetDelayExposureTimeTable(ph(), d, e, 0, 0, 17), 0xA00A3001u);
    EXPECT_TRUE(has(newLog(), "---NYX_SetDelayExposureTime Check limits Count\r\n"));
    EXPECT_EQ(NYX_SetDelayExposureTimeTable(ph(), nullptr, e, 0, 0, 2), 0x800A3006u);
    EXPECT_TRUE(has(newLog(), "---NYX_SetDelayExposureTimeTable Check existence\r\n"));
    EXPECT_TRUE(sent().empty());
    // a later exposure above 0 makes it long enough
    e[1] = 600;
    d[2] = 7;
    e[2] = 800;
    ASSERT_EQ(NYX_SetDelayExposureTimeTable(ph(), d, e, 0, 0, 3), 0u);
    const auto rq = request(SET_DELAY_EXPOSURE_TIME_TABLE);
    // The length is fixed whatever the count: 4 bytes of header, 16 pairs of 8 bytes and one
    // closing byte make 4 + 128 + 1 = 133.
    ASSERT_EQ(rq.size(), 133u);
    // Pair i has its delay at 4 + 8 * i and its exposure at 8 + 8 * i, so the third exposure, 800,
    // lies at offset 24.
    EXPECT_EQ(u32(rq, 8 + 8 * 2), 800u);
    EXPECT_EQ(u32(rq, 4 + 8 * 3), 0u);  // zero pairs up to 16
    EXPECT_EQ(cam().strTiming.dwExposureTable[1], 600u);

    // The buffers hold 20 entries because the first read asks for 20. That count is refused, yet
    // the outputs are cleared over its full length, so shorter buffers would be overrun.
    DWORD gd[20], ge[20];
    std::fill(std::begin(gd), std::end(gd), 0xFFFFFFFFu);
    std::fill(std::begin(ge), std::end(ge), 0xFFFFFFFFu);
    WORD tbd = 9, tbe = 9;
    EXPECT_EQ(NYX_GetDelayExposureTimeTable(ph(), gd, ge, &tbd, &tbe, 20), 0xA00A3001u);
    EXPECT_TRUE(std::all_of(std::begin(gd), std::end(gd), [](DWORD v) { return v == 0; }));
    EXPECT_TRUE(std::all_of(std::begin(ge), std::end(ge), [](DWORD v) { return v == 0; }));
    ASSERT_EQ(NYX_GetDelayExposureTimeTable(ph(), gd, ge, &tbd, &tbe, 3), 0u);
    EXPECT_EQ(gd[2], 7u);
    EXPECT_EQ(ge[1], 600u);
    // Entry 3 lies beyond the count of 3 and holds the zero from the clearing.
    EXPECT_EQ(gd[3], 0u);
}

TEST_F(Timing, FrameRateRoundTrip) {
    bind("scmos_rs");
    WORD status = 9;
    DWORD rate = 100000, exposure = 5000000;  // 100 Hz asked; the readout allows less
    // Mode 4 is the highest accepted, so 5 is turned down before a request is built.
    EXPECT_EQ(NYX_SetFrameRate(ph(), &status, 5, &rate, &exposure), 0xA00A3001u);
    EXPECT_TRUE(has(newLog(), "---NYX_SetFrameRate Check limits\r\n"));
    EXPECT_TRUE(sent().empty());
    // Rate and exposure travel both ways: they carry the wish in and come back with what the
    // camera really set. A caller has to read them again after the call.
    ASSERT_EQ(NYX_SetFrameRate(ph(), &status, 4, &rate, &exposure), 0u);
    EXPECT_EQ(status, 1);  // adjusted by the camera
    EXPECT_LT(rate, 100000u);
    // The rate is in millihertz, so the 100000 asked for is 100 Hz, and the simulator's setting
    // can be compared without conversion.
    EXPECT_EQ(rate, sim()->settings().frameRateMilliHz);
    // Control mode 1 marks the frame rate as the master of the timing. The plain delay/exposure
    // call at the end puts it back to 0.
    EXPECT_EQ(cam().strTiming.wTimingControlMode, 1);
    EXPECT_EQ(cam().strTiming.wFrameRateMode, 4);
    WORD s2 = 0;
    DWORD r2 = 0, e2 = 0;
    ASSERT_EQ(NYX_GetFrameRate(ph(), &s2, &r2, &e2), 0u);
    EXPECT_EQ(r2, rate);
    EXPECT_EQ(e2, exposure);
    // a delay/exposure setting takes the timing back
    ASSERT_EQ(NYX_SetDelayExposureTime(ph(), 0, 20, 0, 1), 0u);
    EXPECT_EQ(cam().strTiming.wTimingControlMode, 0);
}

TEST_F(Timing, ImageTiming) {
    NYX_ImageTiming t{};
    // A size of 79 is refused; the text expected below has two spaces after the export's name.
    t.wSize = 79;
    EXPECT_EQ(NYX_GetImageTiming(ph(), &t), 0x800A3002u);
    EXPECT_TRUE(has(newLog(), "---NYX_GetImageTiming  Check wsize parameter\r\n"));
    t.wSize = sizeof t;
    ASSERT_EQ(NYX_GetImageTiming(ph(), &t), 0u);
    // The sum is nonzero when at least one of the two values was filled in, without tying the test
    // to a particular layout.
    EXPECT_NE(t.dwTimingValues[0] + t.dwTimingValues[1], 0u);
    failing(GET_IMAGE_TIMING);
    EXPECT_EQ(NYX_GetImageTiming(ph(), &t), kFwNotSupported);
    // A failed read leaves all ones in the values, unlike the table getter, which clears its
    // outputs to zero. Code that tests for 0 would miss this failure.
    for (DWORD v : t.dwTimingValues) EXPECT_EQ(v, 0xFFFFFFFFu);
}

TEST_F(Timing, ModesWithTheirAllowedValues) {
    EXPECT_EQ(NYX_SetFastTimingMode(ph(), 2), 0xA00A3001u);
    EXPECT_TRUE(has(newLog(), "---NYX_SetFastTimingMode, Allowed values: 0-off, 1-on\r\n"));
    EXPECT_EQ(NYX_SetCameraSynchMode(ph(), 3), 0xA00A3001u);
    EXPECT_TRUE(has(newLog(), "---NYX_SetCameraSynchMode, Allowed values: 0-off, 1-master, 2-slave\r\n"));
    // The null pointer does not change the outcome here: a mode of 2 gives the wrong-value code,
    // not the bad-pointer code.
    EXPECT_EQ(NYX_SetFPSExposureMode(ph(), 2, nullptr), 0xA00A3001u);
    EXPECT_TRUE(sent().empty());
    ASSERT_EQ(NYX_SetFastTimingMode(ph(), 1), 0u);
    ASSERT_EQ(NYX_SetCameraSynchMode(ph(), 2), 0u);
    DWORD fpsExposure = 0;
    ASSERT_EQ(NYX_SetFPSExposureMode(ph(), 1, &fpsExposure), 0u);
    // Switching the mode on returns the exposure that results, which in the simulator is the
    // readout time in ns.
    EXPECT_EQ(fpsExposure, sim()->timing().readoutNs);
    WORD mode = 0;
    ASSERT_EQ(NYX_GetFastTimingMode(ph(), &mode), 0u);
    EXPECT_EQ(mode, 1);
    ASSERT_EQ(NYX_GetCameraSynchMode(ph(), &mode), 0u);
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(request(SET_FAST_TIMING_MODE).size(), 15u);
}

TEST_F(Timing, IoFailureRule) {
    // An I/O failure makes the getter ask for the trigger mode, to find out whether the camera is
    // still there. If that is answered, the call returns 0 with the mode cleared to 0, so a caller
    // sees "off" rather than an error.
    failing(GET_FPS_EXPOSURE_MODE, kIoFailure);
    WORD mode = 9;
    DWORD exposure = 9;
    EXPECT_EQ(NYX_GetFPSExposureMode(ph(), &mode, &exposure), 0u);  // the camera answers the probe
    EXPECT_EQ(mode, 0);
    EXPECT_TRUE(has(newLog(), "---NYX_GetFPSExposureMode IOFAILURE. Trying GetTriggerMode.\r\n"));
    EXPECT_TRUE(wasSent(GET_TRIGGER_MODE));
    // With the probe failing too, the camera counts as unreachable and the original I/O failure
    // comes through.
    failing(GET_TRIGGER_MODE, kIoFailure);
    EXPECT_EQ(NYX_GetFPSExposureMode(ph(), &mode, &exposure), kIoFailure);
    // probe only: the code stays although the probe answered
    sim()->clearFaults();
    bind("scmos_rs");
    failing(GET_CMOS_LINETIMING, kIoFailure);
    WORD a = 0, b = 0;
    DWORD c = 0;
    // This getter sends the same probe but returns the I/O failure either way, so the two getters
    // differ in what a caller sees for one and the same fault.
    EXPECT_EQ(NYX_GetCmosLineTiming(ph(), &a, &b, &c), kIoFailure);
    EXPECT_TRUE(wasSent(GET_TRIGGER_MODE));
}

TEST_F(Timing, CmosLineValuesTravelUnchanged) {
    bind("scmos_rs");
    ASSERT_EQ(NYX_SetCmosLineTiming(ph(), 1, 2, 12345), 0u);
    const auto rq = request(SET_CMOS_LINETIMING);
    // The 32-bit value sits at offset 8, the 16 bytes from 12 to 27 are sent as zeros, and one
    // closing byte at 28 completes the 29.
    ASSERT_EQ(rq.size(), 29u);
    EXPECT_EQ(u32(rq, 8), 12345u);
    EXPECT_TRUE(std::all_of(rq.begin() + 12, rq.begin() + 28, [](uint8_t b) { return b == 0; }));
    WORD a = 0, b = 0;
    DWORD c = 0;
    ASSERT_EQ(NYX_GetCmosLineTiming(ph(), &a, &b, &c), 0u);
    EXPECT_EQ(c, 12345u);
    ASSERT_EQ(NYX_SetCmosLineExposureDelay(ph(), 10, 20), 0u);
    DWORD x = 0, y = 0;
    ASSERT_EQ(NYX_GetCmosLineExposureDelay(ph(), &x, &y), 0u);
    EXPECT_EQ(x, 10u);
    EXPECT_EQ(y, 20u);
}

TEST_F(Timing, PowerDownAndRuntime) {
    ASSERT_EQ(NYX_SetPowerDownMode(ph(), 1), 0u);
    ASSERT_EQ(NYX_SetUserPowerDownTime(ph(), 1234), 0u);
    DWORD t = 0;
    ASSERT_EQ(NYX_GetUserPowerDownTime(ph(), &t), 0u);
    EXPECT_EQ(t, 1234u);
    EXPECT_EQ(NYX_SetPowerDownMode(ph(), 2), 0xA00A3001u);
    DWORD s = 0, ns = 0;
    ASSERT_EQ(NYX_GetCOCRuntime(ph(), &s, &ns), 0u);
    // The runtime comes split into whole seconds and remaining ns: 1 s and 500000000 ns stand for
    // 1500000000 ns. The ull suffix is needed because 5 s in ns no longer fits into 32 bits.
    EXPECT_EQ(s * 1000000000ull + ns, sim()->timing().periodNs);
    bind("scmos_rs");
    WORD mode = 0;
    // This camera lacks the power-down feature, which gives the "not available" code instead of
    // the value error seen above for mode 2.
    EXPECT_EQ(NYX_GetPowerDownMode(ph(), &mode), 0x800A3004u);
    EXPECT_TRUE(has(newLog(), "---NYX_GetPowerDownMode Check avaibility\r\n"));
}

TEST_F(Timing, ModulationNeedsTheSecondDescription) {
    bind("scmos_rs");
    EXPECT_EQ(NYX_SetModulationMode(ph(), 1, 1, 1, 1, 0), 0x800A3004u);
    EXPECT_TRUE(has(newLog(), "---NYX_SetModulationMode  Check availability in DESCRIPTION_2\r\n"));
    // Availability is decided from the stored description, before any request is built.
    EXPECT_TRUE(sent().empty());
}

// Covers the calls that read or write the whole timing structure. It adds nothing to FamilyTest,
// and each test gets a new fixture object, so the cached signal count starts at 0. One of the
// tests below depends on that.
class TimingStruct : public FamilyTest {};

TEST_F(TimingStruct, ReadsEveryMember) {
    NYX_Timing t{};
    t.wSize = sizeof t;
    t.wCameraSynchMode = 7;  // not read: kept
    ASSERT_EQ(NYX_GetTimingStruct(ph(), &t), 0u);
    EXPECT_EQ(t.dwExposureTable[0], sim()->settings().exposure);
    EXPECT_EQ(t.wTimeBaseExposure, sim()->settings().exposureTimebase);
    EXPECT_EQ(t.wCameraSynchMode, 7);
    // The table command is preferred because it also delivers the single pair, as its first entry.
    // The single-pair command is just the fallback.
    EXPECT_TRUE(wasSent(GET_DELAY_EXPOSURE_TIME_TABLE));
    EXPECT_FALSE(wasSent(GET_DELAY_EXPOSURE_TIME));
    EXPECT_TRUE(wasSent(GET_MODULATION_MODE));
    EXPECT_TRUE(wasSent(GET_POWER_DOWN_MODE));
    // the ccd has no frame-rate timing: not supported counts as success
    EXPECT_TRUE(wasSent(GET_FRAMERATE));
    // signals counted and read
    EXPECT_EQ(cam().strSensor.strSignalDesc.wNumOfSignals, 4);
    // Four signals fill the entries 0 to 3. Entry 4 is checked afterwards to show that reading
    // stops at the count.
    EXPECT_EQ(t.strSignal[3].wSize, 60);
    EXPECT_EQ(t.strSignal[3].wEnable, 1);
    EXPECT_EQ(t.strSignal[4].wSize, 0);
}

TEST_F(TimingStruct, TableFallback) {
    // "Not supported" is the one failure here that leads to the single-pair command; the result
    // then looks the same to the caller in entry 0.
    failing(GET_DELAY_EXPOSURE_TIME_TABLE);
    NYX_Timing t{};
    t.wSize = sizeof t;
    ASSERT_EQ(NYX_GetTimingStruct(ph(), &t), 0u);
    EXPECT_TRUE(wasSent(GET_DELAY_EXPOSURE_TIME));
    EXPECT_EQ(t.dwExposureTable[0], sim()->settings().exposure);
    // any other failure of the table stops the call
    sim()->clearFaults();
    failing(GET_DELAY_EXPOSURE_TIME_TABLE, 0x80031016u);  // firmware: value out of range
    EXPECT_EQ(NYX_GetTimingStruct(ph(), &t), 0x80031016u);
}

TEST_F(TimingStruct, ShortStructureStopsBeforeTheSignals) {
    BYTE buf[sizeof(NYX_Timing)];
    std::memset(buf, 0x5A, sizeof buf);
    // 1200 lies between 1088, where the signals begin, and the full size. The fields below 1088
    // are filled, but bytes 1088 to 1199 stay untouched although the caller declared them.
    const WORD size = 1200;
    std::memcpy(buf, &size, 2);
    ASSERT_EQ(NYX_GetTimingStruct(ph(), reinterpret_cast<NYX_Timing*>(buf)), 0u);
    auto* t = reinterpret_cast<NYX_Timing*>(buf);
    EXPECT_EQ(t->wTriggerMode, sim()->settings().triggerMode);
    EXPECT_EQ(t->strSignal[0].wSize, 0x5A5A);
    EXPECT_TRUE(std::all_of(buf + 1088, buf + sizeof buf, [](BYTE b) { return b == 0x5A; }));
    // The frame rate is skipped together with the signals, so a short structure costs fewer
    // requests as well as fewer bytes.
    EXPECT_FALSE(wasSent(GET_FRAMERATE));
    EXPECT_FALSE(wasSent(GET_HW_IO_SIGNAL));
    EXPECT_EQ(NYX_GetTimingStruct(ph(), nullptr), 0x800A3006u);
}

// A block shorter than the fields below the signals is refused with nothing
// written to it and nothing sent; the smallest block that holds them works.
TEST_F(TimingStruct, TooShortBlockIsRefusedUntouched) {
    for (const WORD size : {WORD{2}, WORD{3}, WORD{20}, WORD{1087}}) {
        // The buffer is as long as the declared size, with a floor of 4 bytes, so an access past
        // the declared end would leave the allocation.
        std::vector<BYTE> buf(size < 4 ? 4 : size, 0x5A);
        std::memcpy(buf.data(), &size, 2);
        // The snapshot is taken after the size was stored, so the comparison covers the whole
        // block including wSize.
        const std::vector<BYTE> before = buf;
        clear();
        newLog();
        EXPECT_EQ(NYX_GetTimingStruct(ph(), reinterpret_cast<NYX_Timing*>(buf.data())), 0x800A3002u) << size;
        EXPECT_EQ(buf, before) << size;
        EXPECT_EQ(NYX_SetTimingStruct(ph(), reinterpret_cast<NYX_Timing*>(buf.data())), 0x800A3002u) << size;
        EXPECT_TRUE(sent().empty()) << size;
        EXPECT_TRUE(has(newLog(), "---NYX_SetTimingStruct\r\n")) << size;
    }
    std::vector<BYTE> exact(1088, 0);
    const WORD size = 1088;
    std::memcpy(exact.data(), &size, 2);
    ASSERT_EQ(NYX_GetTimingStruct(ph(), reinterpret_cast<NYX_Timing*>(exact.data())), 0u);
    EXPECT_EQ(reinterpret_cast<NYX_Timing*>(exact.data())->dwExposureTable[0], sim()->settings().exposure);
    // The signal count has not been read here, yet the set succeeds: a block of 1088 bytes has no
    // signal part, so the count isn't needed. A full-size structure in the same state fails.
    EXPECT_EQ(NYX_SetTimingStruct(ph(), reinterpret_cast<NYX_Timing*>(exact.data())), 0u);
}

TEST_F(TimingStruct, SetWritesSinglePairOrTable) {
    NYX_Timing t{};
    t.wSize = sizeof t;
    // Reading first does two jobs: it fills the structure with values the camera accepts, and it
    // fetches the signal count without which a full-size set fails.
    ASSERT_EQ(NYX_GetTimingStruct(ph(), &t), 0u);
    t.dwExposureTable[0] = 20;
    t.wTimeBaseExposure = 1;
    clear();
    ASSERT_EQ(NYX_SetTimingStruct(ph(), &t), 0u);
    EXPECT_TRUE(wasSent(SET_DELAY_EXPOSURE_TIME));
    EXPECT_FALSE(wasSent(SET_DELAY_EXPOSURE_TIME_TABLE));
    EXPECT_TRUE(wasSent(SET_HW_IO_SIGNAL));
    EXPECT_EQ(sim()->settings().exposure, 20u);
    // A nonzero second entry turns the single pair into a table, and the set switches to the table
    // command. The two commands exclude each other within one call.
    t.dwExposureTable[1] = 30;
    clear();
    ASSERT_EQ(NYX_SetTimingStruct(ph(), &t), 0u);
    EXPECT_TRUE(wasSent(SET_DELAY_EXPOSURE_TIME_TABLE));
    EXPECT_FALSE(wasSent(SET_DELAY_EXPOSURE_TIME));
}

TEST_F(TimingStruct, SetStopsAtTheDelayExposureFailure) {
    NYX_Timing t{};
    t.wSize = sizeof t;
    ASSERT_EQ(NYX_GetTimingStruct(ph(), &t), 0u);
    failing(SET_DELAY_EXPOSURE_TIME, 0x80031016u);
    // Emptying the record removes the traffic of the preceding read but leaves the injected
    // failure in place.
    clear();
    EXPECT_EQ(NYX_SetTimingStruct(ph(), &t), 0x80031016u);
    // Modulation and signals are written after the delay and exposure, so a failure there keeps
    // both from being sent.
    EXPECT_FALSE(wasSent(SET_MODULATION_MODE));
    EXPECT_FALSE(wasSent(SET_HW_IO_SIGNAL));
}

TEST_F(TimingStruct, SetBeforeTheSignalCountWasRead) {
    NYX_Timing t{};
    t.wSize = sizeof t;
    t.wTimeBaseExposure = 1;
    t.dwExposureTable[0] = 10;
    // States the precondition: no read has fetched the signal descriptors yet.
    ASSERT_EQ(cam().strSensor.strSignalDesc.wNumOfSignals, 0);
    EXPECT_EQ(NYX_SetTimingStruct(ph(), &t), 0xA00A3001u);
    EXPECT_TRUE(has(newLog(),
                    "---NYX_SetTimingStruct wNumOfSignals not initialized. Get signal descriptor, first!\r\n"));
    // The missing count is noticed only when the signals are due. By then these settings have
    // reached the camera, so the error does not mean that nothing changed.
    for (WORD code : {SET_TRIGGER_MODE, SET_POWER_DOWN_MODE, SET_USER_POWER_DOWN_TIME, SET_DELAY_EXPOSURE_TIME,
                      SET_MODULATION_MODE})
        EXPECT_TRUE(wasSent(code)) << std::hex << code;
    EXPECT_FALSE(wasSent(SET_HW_IO_SIGNAL));
}

TEST_F(TimingStruct, SetWarnsAboutAnUnclearedTail) {
    NYX_Timing t{};
    t.wSize = sizeof t;
    ASSERT_EQ(NYX_GetTimingStruct(ph(), &t), 0u);
    // A nonzero value in the reserved words is reported in the log but does not stop the set,
    // which still returns 0.
    t.wReserved5[3] = 0xCDCD;
    ASSERT_EQ(NYX_SetTimingStruct(ph(), &t), 0u);
    EXPECT_TRUE(has(newLog(), "---NYX_SetTimingStruct warning! Set struct to zero!!\r\n"));
}

}  // namespace
