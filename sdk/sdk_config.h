// vq4_cam.ini in the data folder: interface types an administrator has
// disabled, the open-time switches of section Init and the log file name.
// A missing or malformed file leaves every default in place.
#pragma once

#include "nyx_types.h"

#include <string>

namespace nyx::sdk {

// Process-wide switches of section Init.
struct InitFlags {
    bool adjustTime = false;
    bool disableHotPixelFilter = false;
    bool disableNoiseFilter = false;
};

InitFlags& initFlags();

// Enable word per interface type 1..11: the type is enabled while its word
// equals the type number. NYX_EnableInterface and the availability scan
// change them; reading the configuration restores them.
constexpr int kInterfaceTypeCount = 11;
WORD& enableWord(int interfaceType);  // interfaceType 1..11
bool interfaceEnabled(int interfaceType);

// Library name of an interface type 1..11 as the logs spell it; "" otherwise.
const char* interfaceLibraryName(int interfaceType);

// Full path of vq4_cam.ini; empty when the data folder cannot be determined.
std::string configFilePath();

// The file's rule for booleans: first character 1, T, t, Y or y, or "on" in
// any letter case; everything else (and null) is false.
bool iniBool(const char* value);

// Reads Init and Disabled into initFlags() and the enable words; logs the
// disabled types.
void readConfiguration();
// Reads Logging FileName; returns the name, or "" when none is set.
std::string readLogFileName();

// Parses a file image the way readConfiguration does, without touching the
// process-wide state (fuzz target and tests).
struct ConfigValues {
    InitFlags init;
    WORD enable[kInterfaceTypeCount + 1] = {};
    std::string logName;
};
ConfigValues parseConfiguration(const char* data, std::size_t size);

}  // namespace nyx::sdk
