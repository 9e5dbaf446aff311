// CKamBase support operations: error reports, driver log settings, the
// temporary folder, free disk space of a recording target, the settings
// comparison, library versions, companion libraries and the message pump.
#include "camera/kambase.h"

#include "formats/textmodule.h"
#include "os/files.h"
#include "os/folders.h"
#include "os/hwnd.h"
#include "os/library.h"
#include "os/prompt.h"
#include "os/registry.h"
#include "os/version_info.h"
#include "services/logfile.h"
#include "services/registryvalues.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

namespace {

// Expands a pattern that must hold exactly one %s. The buffer ends the result at 599 characters,
// so a very long path is cut rather than overrunning it.
std::string format(const char* fmt, const char* value) {
    char line[600];
    std::snprintf(line, sizeof line, fmt, value);
    return line;
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// Guards g_pumpHook. PumpMessages holds it just long enough to copy the hook and calls the copy
// unlocked, so a hook may itself call SetPumpMessagesHook without deadlock.
std::mutex g_pumpLock;
CKamBase::PumpMessagesHook g_pumpHook;
// Same pattern for g_freeSpaceSource: copied under the lock, called after its release.
std::mutex g_freeSpaceLock;
CKamBase::FreeSpaceSource g_freeSpaceSource;

}  // namespace

// Builds one report from the camera name and board number, the text for the code and the caller's
// own text, each on its own line. The box depends on showBox; the log entry is written either way.
void CKamBase::ReportError(int code, const char* text, std::uint8_t showBox) {
    char errorText[100] = {};
    GetErrorText(code, errorText, static_cast<int>(sizeof errorText));
    // Ends the string within the array even if the lookup filled it to the last byte.
    errorText[sizeof errorText - 1] = '\0';

    char head[80];
    std::snprintf(head, sizeof head, "%s Nr. %d:\r\n", strCamName, iBoard);
    std::string report = head;
    report += errorText;
    report += "\r\n  ";
    // Appending a null char pointer to a std::string is undefined, so a missing text becomes an
    // empty one.
    report += text ? text : "";
    report += "\r\n";

    // Raised on a worker thread, the prompt service delivers the box as a
    // notice without waiting for it.
    if (showBox) nyx::os::messageBox(report, "", nyx::os::MB_OK | nyx::os::MB_ICONERROR);
    g_LogFile.WriteText(report);
}

void CKamBase::ReportError(int code, const std::string& text, std::uint8_t showBox) {
    ReportError(code, text.c_str(), showBox);
}

// Writes the level and log file path under the service's "Parameters" key unless "Startlog"
// already equals the level. With "Startlog" at 3, a call with level 3 writes nothing, while level
// 5 writes both values. The result is 0 whether or not the writes succeed.
int CKamBase::SetDriverLogging(const char* service, const char* fileName, int level) {
    char folder[260] = {};
    CLogFile::GetLogFolder(folder, sizeof folder);
    // A native path for a kernel driver.
    const std::string logPath = std::string("\\??\\") + folder + (fileName ? fileName : "");

    const std::string key = std::string(service ? service : "") + "\\Parameters";
    DWORD startLog = 0xFFFFFFFFu;
    unsigned size = sizeof startLog;
    if (ReadServiceValue(key.c_str(), "Startlog", &startLog, &size) != static_cast<LONG>(ERROR_SUCCESS) ||
        size != sizeof startLog) {
        // A failed read or a value of another size may have left part of its data here. Restoring
        // the marker makes it differ from ordinary levels, so the values are written.
        startLog = 0xFFFFFFFFu;
    }
    // "Startlog" is the driver's copy of the level; until the driver has
    // taken it over both values are written again at every call.
    if (static_cast<DWORD>(level) != startLog) {
        const DWORD value = static_cast<DWORD>(level);
        WriteServiceValue(key.c_str(), "loglevel", nyx::os::REG_DWORD, &value, sizeof value);
        // The size of a REG_SZ value includes its terminating zero, hence the + 1.
        WriteServiceValue(key.c_str(), "logfile", nyx::os::REG_SZ, logPath.c_str(),
                          static_cast<unsigned>(logPath.size() + 1));
    }
    return 0;
}

// Prefers the user's "TempFilePath" value and falls back to the system's temporary folder. The
// result ends in a separator, unless a small buffer cuts it, and the return value is the number of
// characters copied without the terminator.
int CKamBase::MGetTempPath(char* buffer, int size) {
    std::string folder;
    const char* program = g_TextModule.pszProgramShort;
    if (program && *program) {
        char value[262] = {};
        // Keeps one byte back, so that a value filling the whole allowance can still be terminated
        // below.
        unsigned valueSize = sizeof value - 1;
        if (ReadRegistryValue(program, "TempFilePath", value, &valueSize, nyx::os::HKEY_CURRENT_USER) ==
                static_cast<LONG>(ERROR_SUCCESS) &&
            value[0]) {
            value[sizeof value - 1] = '\0';
            // O_DIRECTORY makes the open fail for a plain file as well as for a missing path; the
            // descriptor serves only as this check.
            const int fd = nyx::os::openFile(value, O_RDONLY | O_DIRECTORY);
            if (fd >= 0) {
                ::close(fd);
                folder = value;
            } else {
                g_LogFile.WriteText("CKamBase::MGetTempPath: Supplied temp directory not valid\r\n");
            }
        }
    }
    // Catches no setting, a rejected one (folder is still empty) and a single character.
    if (folder.size() < 2) {
        folder = nyx::os::tempDir();
        if (folder.size() > 260) folder.resize(260);
        g_LogFile.WriteText(format("CKamBase::MGetTempPath: %s\r\n\r\n", folder.c_str()));
    }
    if (folder.empty() || !isSeparator(folder.back())) folder += '/';

    if (!buffer || size <= 0) return 0;
    // Leaves room for the terminator: "/tmp/" with size 5 is copied as "/tmp" and returns 4.
    const std::size_t n = std::min(folder.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, folder.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

// Returns 1 with the free bytes or 0 on failure, when *freeBytes is set to 0. freeBytes may be
// null.
int CKamBase::GetFreeDiskSpace(const std::string& path, std::int64_t* freeBytes, std::uint8_t deleteOld) {
    const std::string target = nyx::os::nativePath(path);
    const std::size_t slash = target.rfind('/');
    // The file itself may not exist yet, so the folder is measured: "/data/run/a.tif" gives
    // "/data/run/". Without a slash the folder is empty and statvfs below gets ".".
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    // An earlier file of the target's name and its series stay until the
    // file that replaces them is whole: nothing is deleted to make room.
    (void)deleteOld;

    FreeSpaceSource source;
    {
        std::lock_guard<std::mutex> lock(g_freeSpaceLock);
        source = g_freeSpaceSource;
    }
    if (source) {
        if (freeBytes) *freeBytes = source(folder);
        return 1;
    }
    struct statvfs fs {};
    if (::statvfs(folder.empty() ? "." : folder.c_str(), &fs) != 0) {
        // Saved at once, because later library calls may change errno.
        const int error = errno;
        if (freeBytes) *freeBytes = 0;
        char line[160];
        std::snprintf(line, sizeof line,
                      "CKamBase::GetFreeDiskSpace: Could not calculate disk space left. Lasterror %d\r\n", error);
        g_LogFile.WriteText(line);
        return 0;
    }
    // Bytes available to the caller, never more than the total free bytes.
    const auto available = static_cast<std::int64_t>(fs.f_bavail) * static_cast<std::int64_t>(fs.f_frsize);
    // Both factors are widened before multiplying: 2,000,000 blocks of 4096 bytes are
    // 8,192,000,000 bytes, too many for 32 bits.
    const auto totalFree = static_cast<std::int64_t>(fs.f_bfree) * static_cast<std::int64_t>(fs.f_frsize);
    if (freeBytes) *freeBytes = std::min(available, totalFree);
    return 1;
}

// Hands back the replaced source so that a caller can reinstall it later. An empty function
// switches GetFreeDiskSpace back to statvfs.
CKamBase::FreeSpaceSource CKamBase::SetFreeSpaceSource(FreeSpaceSource source) {
    std::lock_guard<std::mutex> lock(g_freeSpaceLock);
    FreeSpaceSource previous = std::move(g_freeSpaceSource);
    g_freeSpaceSource = std::move(source);
    return previous;
}

// Compares the requested settings with the camera's field by field, so a field added to
// CamSettingSet goes unnoticed until it is added here. strncmp ignores bytes behind the end of the
// timing text and reads at most kTimingSize of them.
bool CKamBase::SettingsChanged() const {
    const CamSettingSet& a = stReqSettings;
    const CamSettingSet& b = stCamSettings;
    return a.iMode != b.iMode || a.iTrigger != b.iTrigger || a.iRoiX1 != b.iRoiX1 || a.iRoiY1 != b.iRoiY1 ||
           a.iRoiX2 != b.iRoiX2 || a.iRoiY2 != b.iRoiY2 || a.iBinHorz != b.iBinHorz || a.iBinVert != b.iBinVert ||
           std::strncmp(a.szTiming, b.szTiming, CamSettingSet::kTimingSize) != 0 || a.iGain != b.iGain ||
           a.iValue11 != b.iValue11 || a.iValue12 != b.iValue12;
}

// Returns 0 when a product version was read, otherwise -1. Outputs that cannot be filled keep
// their old contents, so callers should preset them, as LoadDllLogged does.
int CKamBase::GetDllVersion(const char* file, int* major, int* minor, int* build, char* text, int textSize) {
    if (!file || !*file) return -1;
    std::string path;
    if (std::strchr(file, '/') || std::strchr(file, '\\')) {
        path = nyx::os::resolvePath(nyx::os::nativePath(file));
    } else {
        // A bare module name is looked for where the loader would find it.
        path = nyx::os::findLibraryFile(file);
    }
    if (path.empty()) return -1;

    nyx::os::VersionNumbers numbers;
    std::string version;
    if (!nyx::os::fileProductVersion(path, numbers, &version)) return -1;
    if (numbers.count >= 1 && major) *major = numbers.major();
    if (numbers.count >= 2 && minor) *minor = numbers.minor();
    // The build needs a four-part version: for a three-part one major and minor are set and build
    // stays as it was.
    if (numbers.count >= 4 && build) *build = numbers.build();
    // The text is copied whole or not at all; eight characters need a textSize of at least 9.
    if (text && textSize > 0 && version.size() < static_cast<std::size_t>(textSize)) {
        std::memcpy(text, version.c_str(), version.size() + 1);
    }
    return 0;
}

// Returns the handle, or null for an empty name or a failed load. The handle is not kept here, so
// unloading is up to the caller.
void* CKamBase::LoadDllLogged(const char* name) {
    if (!name || !*name) return nullptr;
    // The text module's library folder when one was given, else the
    // loader's own search; never the current folder.
    const std::string request = g_szLibFolder[0] ? std::string(g_szLibFolder) + "\\" + name : std::string(name);
    const nyx::os::LoadResult loaded = nyx::os::loadLibrary(request);
    if (!loaded.handle) return nullptr;

    char version[128] = {};
    int major = 0, minor = 0, build = 0;
    // Asks for the version of the path that was really loaded, which a bare name does not tell. A
    // library without a readable version is still returned, just not logged.
    if (GetDllVersion(loaded.path.c_str(), &major, &minor, &build, version, sizeof version) == 0) {
        char line[600];
        std::snprintf(line, sizeof line, "%s Version String %s\r\n", loaded.path.c_str(), version);
        g_LogFile.WriteText(line);
    }
    return loaded.handle;
}

// Returns 1 when a quit message was waiting and 0 otherwise; an installed hook replaces both the
// pumping and the result.
int CKamBase::PumpMessages(HWND window) {
    PumpMessagesHook hook;
    {
        std::lock_guard<std::mutex> lock(g_pumpLock);
        hook = g_pumpHook;
    }
    if (hook) return hook(window);
    // A sink handle: its owner thread handles everything queued.
    const bool quit = nyx::os::pendingCount(window, nyx::os::WM_QUIT) > 0;
    // Must follow the WM_QUIT count above, since the dispatch works through the queue being
    // counted.
    nyx::os::dispatchSink(window);
    return quit ? 1 : 0;
}

// The swap leaves the former hook in the parameter, which is returned for later reinstallation. An
// empty hook restores the built-in pumping.
CKamBase::PumpMessagesHook CKamBase::SetPumpMessagesHook(PumpMessagesHook hook) {
    std::lock_guard<std::mutex> lock(g_pumpLock);
    std::swap(g_pumpHook, hook);
    return hook;
}
