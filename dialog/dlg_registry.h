// The dialog's values under HKEY_CURRENT_USER "Software\NYX\": the window
// position per camera and the table of model names (CamInfoNames).
#pragma once

#include "nyx_types.h"

#include <array>

namespace nyx::dlg {

// Open or create "Software\NYX\<subkey>" and read or write one value; the
// registry's error code (0 = success). size: in the buffer's size, out the value's.
LONG ReadRegValue(const char* subkey, const char* name, BYTE* buffer, DWORD* size);
LONG WriteRegValue(const char* subkey, const char* name, DWORD type, const BYTE* data, DWORD size);

// "XPos"/"YPos" under "VQ4 %x\Dialog": signed positions kept through the DWORD; missing: 0.
void readDialogPosition(DWORD serial, int* x, int* y);
void writeDialogPosition(DWORD serial, int x, int y);

// 9 rows x 7 columns of names of at most 29 characters.
using CamInfoTable = std::array<std::array<std::array<char, 30>, 7>, 9>;
// Loads the table from "VQ4 NYXCamInfo" (defaults where a value is missing,
// written back while "Valid" is missing or 0); returns "ForceName".
DWORD loadCamInfoNames(CamInfoTable* names);
// The default name of an entry.
const char* defaultCamInfoName(int row, int column);

}  // namespace nyx::dlg
