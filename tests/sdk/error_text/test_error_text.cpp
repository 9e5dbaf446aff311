// NYX_GetErrorText through the library's export: one exact line per code
// across the layers, and the rules for short buffers.
#include "vq4_cam.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Gives the text as a string, empty if the function writes nothing, because the buffer is zeroed
// first. The length is only what the function is told, so it must not exceed the 512 bytes really
// there.
std::string textOf(DWORD code, DWORD length = 200) {
    char buf[512];
    std::memset(buf, 0, sizeof buf);
    NYX_GetErrorText(code, buf, length);
    return buf;
}

// A code with the complete line expected for it; the comparison is exact, punctuation and trailing
// blanks included.
struct Case {
    DWORD code;
    const char* line;
};

// The rows show how a code splits up. In 0x80332007 the leading 8 marks an error, 0x33 is the
// CameraLink driver, the digit 2 is the driver layer and 007 is the number. A leading C marks a
// warning, and a leading A takes the text from the common table.
const Case kCases[] = {
    {0x00000000, "OK."},
    {0x80001000, "OK."},  // number 0 in the firmware layer
    {0x800A300D, "SDK DLL error 800a300d at device 'camera sdk dll': A DLL could not be found."},
    {0xA00A3002, "SDK DLL error a00a3002 at device 'camera sdk dll': Handle is invalid."},
    {0x800A3006, "SDK DLL error 800a3006 at device 'camera sdk dll': Memory area is invalid."},
    {0xC00A3001, "SDK DLL warning c00a3001 at device 'camera sdk dll': Buffers are still allocated"},
    {0x80002001, "Driver error 80002001 at device 'Unknown device': Initialization failed; no camera connected."},
    {0x80332007, "Driver error 80332007 at device 'CameraLink driver': I/O operation failed."},
    {0x80342032, "Driver error 80342032 at device 'USB 3.0 driver': camera started.camera busy."},
    {0xA0332005, "Driver error a0332005 at device 'CameraLink driver': Timeout in function."},
    // common bit wins over the layer's table
    {0xA0001005, "Firmware error a0001005 at device 'Unknown device': Timeout in function."},
    // device 0x33 is a driver device only
    {0x80331001, "Firmware error 80331001 at device 'Unknown device': Timeout in telegram."},
    {0x80011020, "Firmware error 80011020 at device 'VQ4 Power CPLD': Command/data not supported by this hardware."},
    {0x80111082, "Firmware error 80111082 at device 'BOOT uP': Access denied. Debugging? See nyx_err.h!"},
    {0xC0091003, "Firmware warning c0091003 at device 'VQ4 Image sensor': High temperature."},
    // empty entry: the line ends after ": "
    {0x80001007, "Firmware error 80001007 at device 'Unknown device': "},
    {0x800010A1, "Firmware error 800010a1 at device 'Unknown device': Sync PLL not locked."},
    {0x800010A2, "Firmware error 800010a2 at device 'Unknown device': Error code out of range."},
    // every driver warning above 0 is out of range
    {0xC0332001, "Driver warning c0332001 at device 'CameraLink driver': Error code out of range."},
    {0x800A30FF, "SDK DLL error 800a30ff at device 'camera sdk dll': Error code out of range."},
    {0x80104004, "Application error 80104004 at device 'Velmora': A DLL could not be found."},
    {0xC0124002, "Application warning c0124002 at device 'SDK Application': Settings have been adapted to valid values."},
    {0xA0124013, "Application error a0124013 at device 'SDK Application': Option is not available"},
    {0x80005001, "Undefined layer error 80005001 at device 'Unknown device': No error text available!"},
    {0xA0005001, "Undefined layer error a0005001 at device 'Unknown device': Function call with wrong parameter."},
};

}  // namespace

TEST(ErrorText, EveryLayerTableAndDeviceGivesItsExactLine) {
    for (const Case& c : kCases) {
        // std::hex makes a failing code print in the same form as in the table.
        EXPECT_EQ(textOf(c.code), c.line) << std::hex << c.code;
    }
}

TEST(ErrorText, BufferBelowFortyIsLeftUntouched) {
    // The codes stand for the OK line, a full line and an empty table entry, so the length check
    // must come before all of them.
    for (DWORD code : {0x00000000u, 0x800A300Du, 0x80001007u}) {
        char buf[64];
        // The fill also reveals a lone terminator, since a zero byte differs from 'x'.
        std::memset(buf, 'x', sizeof buf);
        NYX_GetErrorText(code, buf, 39);
        for (char ch : buf) ASSERT_EQ(ch, 'x');
    }
    NYX_GetErrorText(0x800A300D, nullptr, 200);  // no buffer: nothing happens
}

// The short line is 29 characters plus 8 hex digits, 37 in all and 38 with the terminator, so a
// length of 40 holds it for any code.
TEST(ErrorText, FortyCharactersHoldOkOrTheShortBufferLine) {
    EXPECT_EQ(textOf(0, 40), "OK.");
    EXPECT_EQ(textOf(0x800A300D, 40), "Error buffer too short. err: 800a300d");
    EXPECT_EQ(textOf(0xFFFFFFFF, 40), "Error buffer too short. err: ffffffff");
}

TEST(ErrorText, LineIsCopiedOnlyWhenShorterThanTheBuffer) {
    const std::string line = "Driver error 80332007 at device 'CameraLink driver': I/O operation failed.";
    // The line has 74 characters. A length of 75 leaves room for the terminator and gives the
    // whole line, while 74 does not and gives the short one.
    const DWORD n = static_cast<DWORD>(line.size());
    EXPECT_EQ(textOf(0x80332007, n + 1), line);
    EXPECT_EQ(textOf(0x80332007, n), "Error buffer too short. err: 80332007");
}
