// Hardware I/O signals: count first, descriptors, the record size rule,
// timing parameters (kept, dropped with a log line) and the LED value.
#include "family_fixture.h"

#include <algorithm>

using namespace nyx::test;

namespace {

// The helpers wrap the two calls the cases build on. count() does more than return a number: it
// stores the count in the camera object, and the index checks of the other signal calls depend on
// it, so it has to run before them.
class HwIo : public FamilyTest {
protected:
    // EXPECT is used because the fatal ASSERT macros of GoogleTest return without a value and
    // cannot stand in a function that returns one. If the call fails, the test is marked as failed
    // and goes on.
    WORD count() {
        WORD n = 0;
        EXPECT_EQ(NYX_GetHWIOSignalCount(ph(), &n), 0u);
        return n;
    }
    NYX_Signal signal(WORD i) {
        NYX_Signal s{};
        s.wSize = sizeof s;
        EXPECT_EQ(NYX_GetHWIOSignal(ph(), i, &s), 0u);
        return s;
    }
};

TEST_F(HwIo, CountFirst) {
    NYX_SignalDescriptor d{};
    d.wSize = sizeof d;
    // Index 0 is refused because no count is stored yet. A too-high index returns the same code
    // further down, so only the log line tells the two causes apart.
    EXPECT_EQ(NYX_GetHWIOSignalDescriptor(ph(), 0, &d), 0xA00A3001u);
    EXPECT_TRUE(has(newLog(), "---NYX_GetHWIOSignalDescriptor Call NYX_GetHWIOSignalCount first\r\n"));
    NYX_Signal s{};
    s.wSize = sizeof s;
    EXPECT_EQ(NYX_SetHWIOSignal(ph(), 0, &s), 0xA00A3001u);
    EXPECT_TRUE(sent().empty());

    EXPECT_EQ(count(), 4);
    EXPECT_EQ(cam().strSensor.strSignalDesc.wNumOfSignals, 4);
    // With four signals the valid indexes are 0 to 3, which makes 4 the first one refused.
    EXPECT_EQ(NYX_GetHWIOSignalDescriptor(ph(), 4, &d), 0xA00A3001u);
    EXPECT_TRUE(has(newLog(), "---NYX_GetHWIOSignalDescriptor Check wNumOfSignals\r\n"));
    EXPECT_EQ(NYX_GetHWIOSignal(ph(), 4, &s), 0xA00A3001u);
    EXPECT_TRUE(has(newLog(), "---NYX_GetHWIOSignal Check wNumOfSignals\r\n"));
}

TEST_F(HwIo, DescriptorNamesArriveTerminated) {
    count();
    NYX_SignalDescriptor d;
    // 0x41 is the letter A. If the SDK did not terminate a name, the text would run on into the
    // letters behind it and the string comparison would fail.
    std::memset(&d, 0x41, sizeof d);
    d.wSize = sizeof d;
    ASSERT_EQ(NYX_GetHWIOSignalDescriptor(ph(), 2, &d), 0u);
    EXPECT_STREQ(d.szSignalName[0], "Status Busy");
    EXPECT_STREQ(d.szSignalName[3], "Status Expos. Line Timer");  // 24 characters, sent unterminated
    EXPECT_EQ(d.wSignalDefinitions, 0x00C0);
    EXPECT_EQ(d.wSignalPolarity, 0x0003);
    EXPECT_EQ(d.wReserved1, 0x4141);  // the caller's reserved parts stay
    // The copy in the camera object has to be terminated too, not only the one handed to the
    // caller.
    EXPECT_STREQ(cam().strSensor.strSignalDesc.strSingleSignalDesc[2].szSignalName[3], "Status Expos. Line Timer");
}

TEST_F(HwIo, RecordSizeRule) {
    count();
    NYX_Signal s;
    std::memset(&s, 0xAB, sizeof s);
    // 58 is two bytes short of the 60-byte record. The first and last fields are checked below to
    // show that a refused size writes nothing, not even a part.
    s.wSize = 58;
    EXPECT_EQ(NYX_GetHWIOSignal(ph(), 1, &s), 0x800A3002u);
    EXPECT_TRUE(has(newLog(), "---NYX_GetHWIOSignal  Check wsize parameter\r\n"));
    EXPECT_EQ(s.wSignalNum, 0xABAB);  // not written
    EXPECT_EQ(s.dwReserved2[2], 0xABABABABu);
    EXPECT_EQ(NYX_SetHWIOSignal(ph(), 1, &s), 0x800A3002u);
    EXPECT_FALSE(wasSent(SET_HW_IO_SIGNAL));
}

TEST_F(HwIo, WithoutSignalsTheRecordComesBackCleared) {
    // the SDK decides on the cached description
    cam().strSensor.strDescription.dwGeneralCapsDESC1 &= ~NYX_CAPS_HW_IO_SIGNALS;
    NYX_Signal s;
    std::memset(&s, 0xAB, sizeof s);
    s.wSize = sizeof s;
    // The call fails and still writes the record: wSize stays, wSignalNum takes the requested
    // index 3, and the parameters are cleared. This differs from a wrong size, where the record is
    // left alone.
    EXPECT_EQ(NYX_GetHWIOSignal(ph(), 3, &s), 0x800A3004u);
    EXPECT_EQ(s.wSize, 60);
    EXPECT_EQ(s.wSignalNum, 3);
    EXPECT_EQ(s.dwParameter[0], 0u);
    EXPECT_EQ(s.dwReserved2[2], 0u);
    // The starting value of 9 shows that the refused call sets the output to 0 itself.
    WORD n = 9;
    EXPECT_EQ(NYX_GetHWIOSignalCount(ph(), &n), 0x800A3004u);
    EXPECT_TRUE(has(newLog(), "---NYX_GetHWIOSignalCount  Check availability in DESCRIPTION\r\n"));
    EXPECT_EQ(n, 0);
    EXPECT_EQ(cam().strSensor.strSignalDesc.wNumOfSignals, 0);
    EXPECT_TRUE(sent().empty());
}

TEST_F(HwIo, SetAndReadBack) {
    count();
    NYX_SignalDescriptor d{};
    d.wSize = sizeof d;
    ASSERT_EQ(NYX_GetHWIOSignalDescriptor(ph(), 2, &d), 0u);
    // The record is read before it is changed, so that the fields this case does not touch go back
    // with the camera's own values.
    NYX_Signal s = signal(2);
    s.wPolarity = 2;
    s.wSelector = 3;  // "Status Expos. Line Timer" takes a timing parameter
    s.dwParameter[3] = 5;
    // One call leads to two telegrams, the signal itself and the timing of the selected function.
    // In the timing request the function number is at byte 6 and its 32-bit value at byte 8.
    ASSERT_EQ(NYX_SetHWIOSignal(ph(), 2, &s), 0u);
    const auto timing = request(SET_HW_IO_SIGNAL_TIMING);
    ASSERT_EQ(timing.size(), 29u);
    EXPECT_EQ(u16(timing, 6), 3);
    EXPECT_EQ(u32(timing, 8), 5u);
    const NYX_Signal back = signal(2);
    EXPECT_EQ(back.wPolarity, 2);
    EXPECT_EQ(back.wSelector, 3);
    EXPECT_EQ(back.dwParameter[3], 5u);
    EXPECT_EQ(back.dwFunctionality[3], 0x103u);
    EXPECT_EQ(back.dwParameter[2], 0u);  // function 2 read as well: the camera's value
}

TEST_F(HwIo, ParameterAboveTheMaximumIsDroppedWithALogLine) {
    count();
    NYX_SignalDescriptor d{};
    d.wSize = sizeof d;
    ASSERT_EQ(NYX_GetHWIOSignalDescriptor(ph(), 2, &d), 0u);
    NYX_Signal s = signal(2);
    s.wSelector = 2;
    s.dwParameter[2] = 17;
    clear();
    // Success does not mean that the parameter was applied. The selector and the other fields are
    // still sent, only the timing telegram is left out, and the 17 does not reach the cached
    // record either.
    EXPECT_EQ(NYX_SetHWIOSignal(ph(), 2, &s), 0u);
    EXPECT_TRUE(has(newLog(), "---NYX_SetHWIOSignalTiming: dwParameter must not exceed HW_IO_SIGNAL_TIMING_MAX_VALUE!\r\n"
                              "Please check value or look for new SDK.\r\n"));
    EXPECT_TRUE(wasSent(SET_HW_IO_SIGNAL));
    EXPECT_FALSE(wasSent(SET_HW_IO_SIGNAL_TIMING));
    EXPECT_EQ(cam().strTiming.strSignal[2].dwParameter[2], 0u);
    EXPECT_EQ(signal(2).dwParameter[2], 0u);  // what the camera has
}

TEST_F(HwIo, ParameterForAFunctionWithoutTiming) {
    count();
    NYX_SignalDescriptor d{};
    d.wSize = sizeof d;
    ASSERT_EQ(NYX_GetHWIOSignalDescriptor(ph(), 3, &d), 0u);
    NYX_Signal s = signal(3);
    s.wSelector = 0;  // "Status Expos": no timing
    s.dwParameter[0] = 4;
    clear();
    // As with a value that is too large, the parameter is dropped, the rest is set and the call
    // succeeds. Only the log line differs.
    EXPECT_EQ(NYX_SetHWIOSignal(ph(), 3, &s), 0u);
    EXPECT_TRUE(has(newLog(),
                    "---NYX_SetHWIOSignalTiming warning: dwParameter != 0 not supported for this selected signal!\r\n"));
    EXPECT_FALSE(wasSent(SET_HW_IO_SIGNAL_TIMING));
    EXPECT_EQ(signal(3).dwParameter[0], 0u);
}

// A count above the 20 records the camera object holds never indexes past them.
TEST_F(HwIo, IndexesBeyondTheCachedRecordsAreRefused) {
    count();
    // The stored count is forced to 25 so that 22 and 20 would pass a check against the count
    // alone. The second limit, the 20 records with indexes 0 to 19, must stop them; 20 is the
    // first index past the end.
    cam().strSensor.strSignalDesc.wNumOfSignals = 25;
    NYX_Signal s{};
    s.wSize = sizeof s;
    clear();
    EXPECT_EQ(NYX_GetHWIOSignal(ph(), 22, &s), 0xA00A3001u);
    EXPECT_EQ(NYX_SetHWIOSignal(ph(), 20, &s), 0xA00A3001u);
    EXPECT_TRUE(sent().empty());
}

TEST_F(HwIo, LedValue) {
    // Both 16-bit halves of the value are non-zero, so a lost half would show when it is read
    // back.
    ASSERT_EQ(NYX_SetHWLEDSignal(ph(), 0x00FF0080u), 0u);
    DWORD v = 0;
    ASSERT_EQ(NYX_GetHWLEDSignal(ph(), &v), 0u);
    EXPECT_EQ(v, 0x00FF0080u);
    EXPECT_EQ(NYX_GetHWLEDSignal(ph(), nullptr), 0x800A3006u);
}

}  // namespace
