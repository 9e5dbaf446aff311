// The fixed text tables of NYX_GetErrorText, indexed by the number field of a
// code. Entries not listed are empty strings.
#include "error_text.h"

#include <array>

namespace nyx::sdk {
namespace {

// Builds a table of N entries with "OK." at number 0. Callers then fill in the numbers they know,
// so N has to be the highest listed number plus one.
template <std::size_t N>
constexpr std::array<const char*, N> blank() {
    // The braces set the pointers to null. A constant expression may not read an uninitialised
    // array, and a null pointer must not reach the %s of formatErrorText, hence the loop that
    // follows.
    std::array<const char*, N> t{};
    for (auto& s : t) s = "";
    // Number 0 means success in whichever table is picked. formatErrorText answers it before any
    // look-up, so this entry serves direct callers of errorTableText.
    t[0] = "OK.";
    return t;
}

// Texts that do not depend on the layer: errorTableText picks this table by the common flag before
// it looks at the layer or warning bits. The lambda runs at compile time. Numbers 0 to 19 are
// inside the table; 20 gives "Error code out of range."
constexpr auto kCommon = [] {
    auto t = blank<20>();
    t[1] = "Function call with wrong parameter.";
    t[2] = "Handle is invalid.";
    t[3] = "No memory available.";
    t[4] = "A file handle could not be opened.";
    t[5] = "Timeout in function.";
    t[6] = "A buffer is to small.";
    t[7] = "The called module is not initialized.";
    t[8] = "Disk full.";
    // Numbers 9 to 15 are skipped. They stay inside the table, so they get the filler of blank()
    // and not the out-of-range text.
    t[16] = "Validation of context failed";
    t[17] = "Wrong library version";
    t[18] = "Wrong camera version";
    t[19] = "Option is not available";
    return t;
}();

// Errors of the firmware layer, numbers 0 to 161. An index of 162 or more would not compile,
// because an out-of-bounds access is not allowed in a constant expression. Raise the size together
// with the highest number.
constexpr auto kFirmwareErrors = [] {
    auto t = blank<162>();
    t[1] = "Timeout in telegram.";
    t[2] = "Wrong checksum in telegram.";
    t[3] = "No acknowledge.";
    t[4] = "Wrong size in array.";
    t[5] = "Data is inkonsistent.";
    t[6] = "Unknown command telegram.";
    t[8] = "FPGA init failed.";
    t[9] = "FPGA configuration failed.";
    t[10] = "High temperature.";
    t[11] = "Supply voltage out of range.";
    t[12] = "No response from I2C Device.";
    t[13] = "Checksum in code area is wrong.";
    t[14] = "An address is out of range.";
    t[15] = "No device is open for update.";
    t[16] = "The delivered buffer is to small.";
    t[17] = "To much data delivered to function.";
    t[18] = "Error while writing to camera.";
    t[19] = "Error while reading from camera.";
    t[20] = "Was not able to render graph.";
    t[21] = "The handle is not known.";
    t[22] = "Value is out of allowed range.";
    t[23] = "Desired function not possible.";
    t[24] = "SDRAM type read from SPD unknown.";
    t[25] = "Different SDRAM modules mounted.";
    t[26] = "For CMOS sensor two modules needed.";
    t[27] = "No SDRAM mounted.";
    t[28] = "Segment size is too large.";
    t[29] = "Segment is out of range.";
    t[30] = "Value is out of range.";
    t[31] = "Image read not possible.";
    t[32] = "Command/data not supported by this hardware.";
    t[33] = "Starting record failed due not armed.";
    t[34] = "Arm is not possible while record active.";
    t[37] = "Segment too small for image.";
    t[38] = "COC built is too large for internal memory.";
    t[39] = "COC has invalid data at fix position.";
    t[40] = "Correction data not valid.";
    t[41] = "CCD calibration not finished.";
    t[42] = "Image Transfer pending";
    // The indexes are decimal while formatErrorText prints the code in hex. Blocks start at round
    // hex numbers: 48 is 0x30, 64 is 0x40, 80 is 0x50, 128 is 0x80, 144 is 0x90 and 160 is 0xA0.
    t[48] = "Camera trigger setting invalid.";
    t[49] = "Camera pixel rate invalid.";
    t[50] = "Camera powerdown setting invalid.";
    t[51] = "Camera sensorformat invalid.";
    t[52] = "Camera setting ROI to binning invalid.";
    t[53] = "Camera setting ROI to double invalid.";
    t[54] = "Camera mode setting invalid.";
    t[55] = "Camera delay setting invalid.";
    t[56] = "Camera exposure setting invalid.";
    t[57] = "Camera timebase setting invalid.";
    t[58] = "Acquire mode setting invalid.";
    t[59] = "Interface parameter setting invalid.";
    t[60] = "ROI setting is wrong";
    t[61] = "ROI steps do not match";
    // Same words as number 60, so the text alone does not identify the number. The hex code in the
    // formatted line does.
    t[62] = "ROI setting is wrong";
    t[64] = "COC modulate period time invalid.";
    t[65] = "COC modulate monitor time invalid";
    t[80] = "Attempt to open unknown device for update.";
    t[81] = "Attempt to open device not available.";
    t[82] = "This or other device is already open.";
    t[83] = "No device opened for update command.";
    t[84] = "Device to open does not respond.";
    t[85] = "Device to open is wrong device type.";
    t[86] = "Erasing device flash/firmware failed.";
    t[87] = "Device to program is not blank.";
    t[88] = "Device address is out of range.";
    t[89] = "Programming device flash/firmware failed.";
    t[90] = "Programming device EEPROM failed.";
    t[91] = "Reading device flash/firmware failed.";
    t[92] = "Reading device EEPROM failed.";
    t[128] = "Command is invalid.";
    t[129] = "Camera UART not operational.";
    t[130] = "Access denied. Debugging? See nyx_err.h!";
    t[131] = "Command unknown.";
    t[132] = "Command group unknown.";
    t[133] = "Invalid command parameters.";
    t[134] = "Internal error.";
    t[135] = "Interface blocked.";
    t[136] = "Invalid session.";
    t[137] = "Bad offset.";
    t[138] = "NV write in progress.";
    t[139] = "Download block lost.";
    t[140] = "Flash loader block invalid.";
    t[144] = "Image packet lost.";
    t[145] = "GiGE Data bandwidth conflict.";
    t[160] = "External modulation frequency out of range.";
    t[161] = "Sync PLL not locked.";
    return t;
}();

// Used in place of kFirmwareErrors when the warning bit is set. The numbering is separate: "High
// temperature." is 3 here and 10 among the errors, so a number means nothing without its warning
// bit.
constexpr auto kFirmwareWarnings = [] {
    auto t = blank<5>();
    t[1] = "Function is already on.";
    t[2] = "Function is already off.";
    t[3] = "High temperature.";
    t[4] = "Offset regulation is not locked.";
    return t;
}();

// Errors of the driver layer, numbers 0 to 50. The gaps (2 to 4, 10, 15, 25 to 31 and 33) keep the
// filler, and 51 is the first number out of range.
constexpr auto kDriverErrors = [] {
    auto t = blank<51>();
    t[1] = "Initialization failed; no camera connected.";
    t[5] = "Wrong driver for this OS.";
    t[6] = "Open driver or driver class failed.";
    t[7] = "I/O operation failed.";
    t[8] = "Error in telegram checksum.";
    t[9] = "Invalid Camera mode.";
    t[11] = "Device is hold by an other process.";
    t[12] = "Error in reading or writing data to board.";
    t[13] = "No function specified.";
    t[14] = "Kernel Memory allocation in driver failed.";
    t[16] = "Buffer was cancelled.";
    t[17] = "Input buffer too small for this IO-call.";
    t[18] = "Output buffer too small for this IO-call.";
    t[19] = "Driver IO-Function not supported.";
    t[20] = "Buffer failed because device power off.";
    t[21] = "Device is disconnected or power off.";
    t[22] = "Necessary system resource not available.";
    t[23] = "Busreset occured during system call.";
    t[24] = "Image(s) lost in transfer";
    t[32] = "A call to a windows-function fails.";
    t[34] = "Error in reading/writing to registry.";
    t[35] = "Need newer called vxd or dll.";
    t[36] = "Error while reading from file.";
    t[37] = "Error while writing to file.";
    t[38] = "Camera and dll lut do not match.";
    t[39] = "Grabber does not support transfer format.";
    t[40] = "DMA Error not enough data transferred.";
    t[41] = "version verify failed wrong typ id.";
    t[42] = "version verify failed wrong size.";
    t[43] = "version verify failed wrong device id.";
    t[44] = "firmware is not supported from this driver.";
    t[45] = "board firmware verify failed.";
    t[46] = "camera head is not recognized correctly.";
    t[47] = "firmware does not support camera head.";
    t[48] = "camera head is not connected.";
    t[49] = "camera head power down.";
    t[50] = "camera started.camera busy.";
    return t;
}();

// No driver warning has a text. With one entry, number 0 gives "OK." and number 1 already gives
// "Error code out of range." To add a warning, build the table with a lambda like the others and
// enlarge it.
constexpr auto kDriverWarnings = blank<1>();

// Errors of the SDK DLL layer, numbers 0 to 19, with 7 left as a gap. Some wording matches other
// tables, for example number 5 here and number 32 of the driver table, but the entries are
// independent and have to be edited separately.
constexpr auto kSdkErrors = [] {
    auto t = blank<20>();
    t[1] = "wSize of an embedded buffer is to small.";
    t[2] = "wSize of a buffer is to small.";
    t[3] = "A dialog is not available.";
    t[4] = "Option is not available.";
    t[5] = "A call to a windows-function fails.";
    t[6] = "Memory area is invalid.";
    t[8] = "Number of available buffers is exhausted.";
    t[9] = "Dialog is already open.";
    t[10] = "Error while destroying dialog.";
    t[11] = "A requested buffer is not available.";
    t[12] = "The buffer nr is out of range.";
    t[13] = "A DLL could not be found.";
    t[14] = "Buffer already assigned to another buffernr.";
    t[15] = "Event already assigned to another buffernr.";
    t[16] = "Recording must be active.";
    t[17] = "A DLL could not be found, due to div by zero.";
    t[18] = "Buffer is already queued.";
    t[19] = "Buffer is not queued.";
    return t;
}();

// Warnings of the SDK DLL layer, numbers 1 to 4 without a gap. The same numbers without the
// warning bit select kSdkErrors.
constexpr auto kSdkWarnings = [] {
    auto t = blank<5>();
    t[1] = "Buffers are still allocated";
    t[2] = "No Images are in the board buffer";
    t[3] = "value change when testing COC";
    t[4] = "string buffer to short for replacement";
    return t;
}();

// Errors of the application layer. Numbers 1 to 9 are all filled, so a new one needs a larger size
// as well as its line.
constexpr auto kAppErrors = [] {
    auto t = blank<10>();
    t[1] = "Error while waiting for a picture.";
    t[2] = "Error while saving file.";
    t[3] = "A function inside a DLL could not be found.";
    t[4] = "A DLL could not be found.";
    t[5] = "The board number is out of range.";
    t[6] = "The decive does not support this function.";
    t[7] = "Started Math with different resolution than reference.";
    t[8] = "Disk full.";
    t[9] = "Error setting values to camera.";
    return t;
}();

// Warnings of the application layer. The size of 3 covers numbers 0, 1 and 2.
constexpr auto kAppWarnings = [] {
    auto t = blank<3>();
    t[1] = "Memory recorder buffer is full.";
    t[2] = "Settings have been adapted to valid values.";
    return t;
}();

// Turns arrays of different sizes into the one TextTable type that the look-up takes. The result
// only points at the array and copies nothing, so the array has to outlive it. The tables here do,
// as they have static storage.
template <std::size_t N>
constexpr TextTable view(const std::array<const char*, N>& a) {
    // N counts entry 0 too, so the valid numbers are those below size.
    return TextTable{a.data(), N};
}

}  // namespace

// The tables are private to this source file and are reached through these five functions. This
// one has no warning parameter because the common texts are not split into errors and warnings.
TextTable commonTable() { return view(kCommon); }
// The caller passes the warning bit of the code, already tested. The two tables differ in length,
// 5 against 162 entries, so number 10 is a text as an error and out of range as a warning.
TextTable firmwareTable(bool warning) { return warning ? view(kFirmwareWarnings) : view(kFirmwareErrors); }
// Because the warning table holds only entry 0, a driver warning with any other number comes back
// as out of range.
TextTable driverTable(bool warning) { return warning ? view(kDriverWarnings) : view(kDriverErrors); }
TextTable sdkTable(bool warning) { return warning ? view(kSdkWarnings) : view(kSdkErrors); }
TextTable applicationTable(bool warning) { return warning ? view(kAppWarnings) : view(kAppErrors); }

}  // namespace nyx::sdk
