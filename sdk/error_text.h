// Error codes to text. The formatting is shared by VQ4_Cam's export
// NYX_GetErrorText and by programs that compile it in (static library
// nyx_errtext), so it lives apart from the rest of the SDK.
#pragma once

#include "nyx_types.h"

#include <cstddef>

namespace nyx::sdk {

struct TextTable {
    const char* const* texts;
    std::size_t size;
};

TextTable commonTable();
TextTable firmwareTable(bool warning);
TextTable driverTable(bool warning);
TextTable sdkTable(bool warning);
TextTable applicationTable(bool warning);

// Name of the layer of a code ("Firmware", "Driver", "SDK DLL",
// "Application", else "Undefined layer").
const char* errorLayerName(DWORD code);
// Name of the device of a code within its layer, else "Unknown device".
const char* errorDeviceName(DWORD code);
// The table text of a code ("Error code out of range." beyond the table,
// "No error text available!" for an undefined layer).
const char* errorTableText(DWORD code);

// The rules of NYX_GetErrorText: a length below 40 leaves text untouched;
// otherwise it receives the line, or the short-buffer line when the line
// does not fit.
void formatErrorText(DWORD code, char* text, DWORD length);

}  // namespace nyx::sdk
