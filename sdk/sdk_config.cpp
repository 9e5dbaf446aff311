/*
 * Turns the text of vq4_cam.ini into switches, enable words and a log name. Both readers take the
 * same path: the whole file is read, SimpleIni parses it, and applyDocument fills a ConfigValues.
 * Only readConfiguration copies that result into the process-wide state, which the accessors then
 * hand out by reference or test.
 */
#include "sdk_config.h"

#include "sdk_log.h"
#include "vq4_interface.h"

#include "os/files.h"
#include "os/folders.h"

// bytes are kept as they are: the file is read as plain 8-bit text
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace nyx::sdk {
namespace {

// Indexed by type number; slot 0 is unused. A word of 0 disables its type, since no valid type
// number is 0.
WORD g_enable[kInterfaceTypeCount + 1] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

constexpr const char* kLibraryNames[kInterfaceTypeCount + 1] = {
    "", "VQ4_1394", "VQ4_CL_MTX", "VQ4_CL_ME3", "VQ4_CL_NAT", "VQ4_GigE",
    "VQ4_USB", "VQ4_CL_ME4", "VQ4_USB3", "VQ4_WLAN", "VQ4_CL_SER", "VQ4_CLHS"};

// The whole file; empty when missing or unreadable. Files of more than a few
// megabytes are not configuration files: they read as empty.
std::string readWholeFile(const std::string& path) {
    std::string data;
    // An oversized file leaves its first part in data, so it is cleared rather than parsed half.
    if (!readFileUpTo(path, 4u << 20, data)) data.clear();
    return data;
}

void loadDocument(CSimpleIniA& ini, const char* data, std::size_t size) {
    ini.Reset();
    if (size == 0) return;
    if (ini.LoadData(data, size) < 0) ini.Reset();  // unreadable: all defaults
}

// strtol with base 10: anything that is not a number reads 0.
long readNumber(const char* value) { return std::strtol(value, nullptr, 10); }

// Touches nothing but out and, when log is set, the log, so parsing alone has no side effects on
// the enable table.
void applyDocument(const CSimpleIniA& ini, ConfigValues& out, bool log) {
    out.init.adjustTime = iniBool(ini.GetValue("Init", "AdjustTime", nullptr));
    out.init.disableHotPixelFilter = iniBool(ini.GetValue("Init", "DisableHotPixelFilter", nullptr));
    out.init.disableNoiseFilter = iniBool(ini.GetValue("Init", "DisableNoiseFilter", nullptr));

    bool anyDisabled = false;
    for (int t = 1; t <= kInterfaceTypeCount; ++t) {
        out.enable[t] = static_cast<WORD>(t);
        const std::string key = std::to_string(t);
        const char* v = ini.GetValue("Disabled", key.c_str(), nullptr);
        // A type is disabled by a value that reads 0: "3=0" disables type 3, "3=1" leaves it
        // enabled, and "3=abc" disables it because strtol yields 0. The empty value needs its own
        // test, as it would read 0 too.
        if (v == nullptr || *v == '\0' || readNumber(v) != 0) continue;
        out.enable[t] = 0;
        if (log) {
            if (!anyDisabled) {
                sdkLog().writef(0, "*** Reading vq4_cam.ini ******************************************");
            }
            sdkLog().writef(0, "*** Interface %s is disabled (See vq4_cam.ini)! ***", kLibraryNames[t]);
        }
        anyDisabled = true;
    }
    if (log && anyDisabled) {
        sdkLog().writef(0, "*** Ready reading vq4_cam.ini ************************************\r\n");
    }

    // The name becomes a file in the data folder: a name with a folder in
    // it would let the file write the log anywhere, so only a plain file
    // name is taken.
    const char* name = ini.GetValue("Logging", "FileName", nullptr);
    if (name != nullptr && *name != '\0' && std::strpbrk(name, "/\\") == nullptr &&
        std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) {
        out.logName.assign(name);
        if (out.logName.size() > NYX_MAX_PATH - 1) out.logName.resize(NYX_MAX_PATH - 1);
    }
}

}  // namespace

InitFlags& initFlags() {
    static InitFlags flags;
    return flags;
}

WORD& enableWord(int interfaceType) {
    if (interfaceType < 1 || interfaceType > kInterfaceTypeCount) {
        static WORD none = 0;
        // Callers get a writable reference, so an earlier one may have changed this scratch word;
        // it is zeroed again on each out-of-range call.
        none = 0;
        return none;
    }
    return g_enable[interfaceType];
}

bool interfaceEnabled(int interfaceType) {
    return interfaceType >= 1 && interfaceType <= kInterfaceTypeCount &&
           g_enable[interfaceType] == interfaceType;
}

const char* interfaceLibraryName(int interfaceType) {
    if (interfaceType < 1 || interfaceType > kInterfaceTypeCount) return "";
    return kLibraryNames[interfaceType];
}

std::string configFilePath() {
    const std::string dir = os::nyxDataDir();
    if (dir.empty()) return std::string();
    return os::resolvePath(dir + "/vq4_cam.ini");
}

bool iniBool(const char* v) {
    if (v == nullptr) return false;
    switch (v[0]) {
    case '1': case 'T': case 't': case 'Y': case 'y': return true;
    // Reading v[1] is in bounds because v[0] is not the terminator. Only two letters count, so
    // "only" is true as well, while "off" is false.
    case 'O': case 'o': return v[1] == 'N' || v[1] == 'n';
    default: return false;
    }
}

ConfigValues parseConfiguration(const char* data, std::size_t size) {
    CSimpleIniA ini;
    loadDocument(ini, data, size);
    ConfigValues out;
    applyDocument(ini, out, false);
    return out;
}

void readConfiguration() {
    const std::string path = configFilePath();
    // Without a path the current state stays as it is, whereas a missing file reads as empty and
    // resets everything to the defaults.
    if (path.empty()) return;
    const std::string data = readWholeFile(path);
    CSimpleIniA ini;
    loadDocument(ini, data.data(), data.size());
    ConfigValues values;
    applyDocument(ini, values, true);
    initFlags() = values.init;
    for (int t = 1; t <= kInterfaceTypeCount; ++t) g_enable[t] = values.enable[t];
}

// Reads the file separately from readConfiguration because the log needs its name before it
// starts, and readConfiguration logs to it.
std::string readLogFileName() {
    const std::string path = configFilePath();
    if (path.empty()) return std::string();
    const std::string data = readWholeFile(path);
    return parseConfiguration(data.data(), data.size()).logName;
}

}  // namespace nyx::sdk
