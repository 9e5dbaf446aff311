/*
 * Splits an error code into layer, device, number and flag bits and turns them into one readable
 * line. formatErrorText is the entry point: it settles success first, then joins the layer name,
 * the device name and the table text. The three look-ups can also be called alone. They return
 * string literals, which the caller must not free, and unknown values give a fallback text instead
 * of null.
 */
#include "error_text.h"

#include "nyx_err.h"

#include <cstdio>
#include <cstring>

namespace nyx::sdk {
namespace {

// A device number has meaning only together with its layer. The layer is kept as the masked bits
// of the code, while the device is shifted down to a small number.
struct DeviceName {
    DWORD layer;
    DWORD device;
    const char* name;
};

// The same device number may appear under several layers: 0x11 is "BOOT uP" for firmware, "convert
// dll" for the SDK DLL and "Programmer" for applications. The first match wins, so a pair should
// be listed once.
constexpr DeviceName kDevices[] = {
    {NYX_ERROR_FIRMWARE, 0x01, "VQ4 Power CPLD"},
    {NYX_ERROR_FIRMWARE, 0x02, "VQ4 Head uP"},
    {NYX_ERROR_FIRMWARE, 0x03, "VQ4 Main uP"},
    {NYX_ERROR_FIRMWARE, 0x04, "VQ4 Firewire uP"},
    {NYX_ERROR_FIRMWARE, 0x05, "VQ4 Main FPGA"},
    {NYX_ERROR_FIRMWARE, 0x06, "VQ4 Head FPGA"},
    {NYX_ERROR_FIRMWARE, 0x07, "VQ4 Main board"},
    {NYX_ERROR_FIRMWARE, 0x08, "VQ4 Head CPLD"},
    {NYX_ERROR_FIRMWARE, 0x09, "VQ4 Image sensor"},
    {NYX_ERROR_FIRMWARE, 0x0D, "VQ4 Power Unit"},
    {NYX_ERROR_FIRMWARE, 0x0E, "VQ4 GigE board"},
    {NYX_ERROR_FIRMWARE, 0x0F, "VQ4 GigE/USB board"},
    {NYX_ERROR_FIRMWARE, 0x10, "BOOT FPGA"},
    {NYX_ERROR_FIRMWARE, 0x11, "BOOT uP"},
    {NYX_ERROR_DRIVER, 0x0B, "nyx.camera driver"},
    {NYX_ERROR_DRIVER, 0x20, "Brevisto driver"},
    {NYX_ERROR_DRIVER, 0x21, "Lorvanta driver"},
    {NYX_ERROR_DRIVER, 0x30, "Firewire driver"},
    {NYX_ERROR_DRIVER, 0x31, "USB 2.0 driver"},
    {NYX_ERROR_DRIVER, 0x32, "GigE driver"},
    {NYX_ERROR_DRIVER, 0x33, "CameraLink driver"},
    {NYX_ERROR_DRIVER, 0x34, "USB 3.0 driver"},
    {NYX_ERROR_DRIVER, 0x35, "WLan driver"},
    {NYX_ERROR_SDKDLL, 0x0A, "camera sdk dll"},
    {NYX_ERROR_SDKDLL, 0x11, "convert dll"},
    {NYX_ERROR_SDKDLL, 0x12, "file dll"},
    {NYX_ERROR_SDKDLL, 0x13, "java native dll"},
    {NYX_ERROR_SDKDLL, 0x14, "programmer library"},
    {NYX_ERROR_APPLICATION, 0x10, "Velmora"},
    {NYX_ERROR_APPLICATION, 0x11, "Programmer"},
    {NYX_ERROR_APPLICATION, 0x12, "SDK Application"},
};

// The number is unsigned, so the upper bound is the only check needed. With 20 entries, 19 is read
// and 20 is refused.
const char* tableText(TextTable t, DWORD number) {
    return number < t.size ? t.texts[number] : "Error code out of range.";
}

}  // namespace

const char* errorLayerName(DWORD code) {
    switch (code & NYX_ERROR_LAYER_MASK) {
    case NYX_ERROR_FIRMWARE: return "Firmware";
    case NYX_ERROR_DRIVER: return "Driver";
    case NYX_ERROR_SDKDLL: return "SDK DLL";
    case NYX_ERROR_APPLICATION: return "Application";
    default: return "Undefined layer";
    }
}

const char* errorDeviceName(DWORD code) {
    const DWORD layer = code & NYX_ERROR_LAYER_MASK;
    // The shift has to match the position of the device mask, so that the result compares with the
    // small numbers in kDevices.
    const DWORD device = (code & NYX_ERROR_DEVICE_MASK) >> 16;
    for (const auto& d : kDevices) {
        if (d.layer == layer && d.device == device) return d.name;
    }
    return "Unknown device";
}

const char* errorTableText(DWORD code) {
    const DWORD number = code & NYX_ERROR_CODE_MASK;
    // The common flag comes first: such a code gets the common text even when its layer is
    // undefined.
    if (code & NYX_ERROR_IS_COMMON) return tableText(commonTable(), number);
    const bool warning = (code & NYX_ERROR_IS_WARNING) != 0;
    switch (code & NYX_ERROR_LAYER_MASK) {
    case NYX_ERROR_FIRMWARE: return tableText(firmwareTable(warning), number);
    case NYX_ERROR_DRIVER: return tableText(driverTable(warning), number);
    case NYX_ERROR_SDKDLL: return tableText(sdkTable(warning), number);
    case NYX_ERROR_APPLICATION: return tableText(applicationTable(warning), number);
    default: return "No error text available!";
    }
}

void formatErrorText(DWORD code, char* text, DWORD length) {
    if (text == nullptr || length < 40) return;
    // A code whose number is 0 counts as success whatever its layer, device or warning bits say,
    // and those bits are not shown.
    if (code == 0 || (code & NYX_ERROR_CODE_MASK) == 0) {
        // Four bytes are the three characters and the terminator.
        std::memcpy(text, "OK.", 4);
        return;
    }
    char line[200];
    std::snprintf(line, sizeof line,
                  (code & NYX_ERROR_IS_WARNING) ? "%s warning %x at device '%s': %s"
                                                : "%s error %x at device '%s': %s",
                  errorLayerName(code), static_cast<unsigned>(code), errorDeviceName(code),
                  errorTableText(code));
    const std::size_t n = std::strlen(line);
    // strlen leaves out the terminator, so a line of 39 characters fits a length of 40, and one of
    // 40 gets the short-buffer text.
    if (n < length) {
        std::memcpy(text, line, n + 1);
    } else {
        // at most 37 characters: always fits the minimum of 40
        std::snprintf(text, length, "Error buffer too short. err: %x", static_cast<unsigned>(code));
    }
}

}  // namespace nyx::sdk
