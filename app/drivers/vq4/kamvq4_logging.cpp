// CKamVQ4: the log switches of VQ4_Cam and the interface libraries (their log
// files and parameter files in the log folder) and the SDK's log command.
#include "drivers/vq4/kamvq4.h"
#include "services/inifile.h"
#include "services/logfile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// One spelling for creating and deleting: the file system tells case apart.
constexpr const char* kLogNames[9] = {"VQ4_Cam.log",    "VQ4_1394.log",   "VQ4_Cl_mtx.log",
                                      "VQ4_Cl_nat.log", "VQ4_Cl_me3.log", "VQ4_Cl_me4.log",
                                      "VQ4_Gige.log",   "VQ4_usb.log",    "VQ4_usb3.log"};

constexpr const char* kGigeParam = "VQ4_gige_param.ini";

// A value as C reads a number: decimal, 0x hexadecimal or 0 octal.
long parseMask(const std::string& text) { return std::strtol(text.c_str(), nullptr, 0); }

std::string readIni(const std::string& file, const char* section, const char* key, const char* def) {
    char buffer[260];
    std::snprintf(buffer, sizeof buffer, "%s", def);
    IniReadString(file.c_str(), section, key, buffer, sizeof buffer);
    return buffer;
}

// [Logging] "LOGGING": a mask that is missing, empty or 0 becomes 0x0000FFFF.
void switchLoggingOn(const std::string& file) {
    const std::string mask = readIni(file, "Logging", "LOGGING", "");
    if (parseMask(mask) == 0) IniWriteString(file.c_str(), "Logging", "LOGGING", "0x0000FFFF");
}

}  // namespace

// The FireWire kernel driver's own log ("nyx1394", "VQ4_1394Drv.log") has no
// counterpart on this system: its switch is left out.
int CKamVQ4::SetLogging(DWORD flags) {
    dwLogFlags = flags;
    char folderText[260] = {};
    CLogFile::GetLogFolder(folderText, sizeof folderText);
    const std::string folder = folderText;
    const std::string gige = folder + kGigeParam;

    if (flags & 0x40000000u) {
        // End of the program: put back only what the switch-on changed. The
        // record is used once, so a stale "0" never turns off a switch the
        // user set again later.
        const std::string before = readIni(gige, "ExtLog", "EXTLOG_BEFORE_VELMORA", "");
        if (!before.empty()) {
            if (parseMask(before) == 0) IniWriteString(gige.c_str(), "ExtLog", "EXTLOG", "0");
            IniWriteString(gige.c_str(), "ExtLog", "EXTLOG_BEFORE_VELMORA", "");
        }
        return 0;
    }
    if (flags & 0x2u) {
        for (const char* name : kLogNames) CLogFile::CreateSharedFile(folder + name);
        for (const char* name : {"vq4_fw_param.ini", "VQ4_usb_param.ini", kGigeParam}) switchLoggingOn(folder + name);
        const std::string ext = readIni(gige, "ExtLog", "EXTLOG", "");
        if (ext.empty() || parseMask(ext) == 0) {
            // Switched on by the program: remembered, so the restore turns it off again.
            IniWriteString(gige.c_str(), "ExtLog", "EXTLOG_BEFORE_VELMORA", "0");
        } else if (readIni(gige, "ExtLog", "EXTLOG_BEFORE_VELMORA", "").empty()) {
            // On before the program came: the restore leaves it on.
            IniWriteString(gige.c_str(), "ExtLog", "EXTLOG_BEFORE_VELMORA", "1");
        }
        IniWriteString(gige.c_str(), "ExtLog", "EXTLOG", "1");
        for (const char* name : {"VQ4_cl_param.ini", "VQ4_usb3_param.ini"}) switchLoggingOn(folder + name);
    }
    if (flags & 0x80000000u) {
        for (const char* name : kLogNames) std::remove((folder + name).c_str());
    }
    return 0;
}

int CKamVQ4::LogFile(int command) {
    if (!SdkFunctions.NYX_LogFile) return 0;
    return static_cast<int>(SdkFunctions.NYX_LogFile(static_cast<DWORD>(command)));
}
