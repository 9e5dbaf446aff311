// The program log "Velmora.log" in the shared log folder. Logging is on while
// the file exists; every thread appends whole lines through g_LogFile.
#pragma once

#include "services/cpuinfo.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace nyx::os {
class Mutex;
}

// Size and colour depth of the primary screen for the header. A GUI host
// sets them once at start (the header may be written on any thread, where
// the screen cannot be asked); without a host the line shows zeros.
struct LogScreenInfo {
    int width = 0;
    int height = 0;
    int colorDepth = 0;
};
void SetLogScreenInfo(const LogScreenInfo& info);

class CLogFile {
public:
    // Largest log file; a line that would pass it re-creates the file.
    static constexpr std::int64_t kMaxLogSize = 10000000;
    // Result of GetLogFolder with a buffer too small for the path.
    static constexpr int kBufferTooSmall = static_cast<int>(0xA0104006u);

    // The log is opened on first use (not during static initialisation, so
    // the known folders are those of the running program, not of its loader).
    CLogFile();
    virtual ~CLogFile();
    CLogFile(const CLogFile&) = delete;
    CLogFile& operator=(const CLogFile&) = delete;

    // Appends the bytes when logging is on; dropped when the log mutex is not
    // obtained within 100 ms.
    void Write(const char* text, int length);
    void WriteText(const std::string& text);
    // Deletes the file and starts a new one with the system header; logging on.
    void Recreate();
    // Deletes the file; logging off.
    void Delete();
    bool IsActive();
    // True when logging is off, else whether the text occurs in the log.
    bool Contains(const char* text);
    int GetWindowsVersion(int* platform, int* major, int* minor);
    // Deletes the camera drivers' and the SDK's old logs in the Windows temp folder.
    void DeleteInterfaceLogs();
    // Full path of the log file.
    std::string GetPath();

    // The shared log folder ending in '/', created when missing; 0 or kBufferTooSmall.
    static int GetLogFolder(char* buffer, unsigned size);
    // Creates the file when missing (never truncates) with the shared-file mode.
    static int CreateSharedFile(const std::string& path);
    // Shared-file policy: read and write for owner and group, read for
    // others; never writable for everybody. Failures are ignored.
    static void GrantEveryoneAccess(const char* path);

private:
    void Init();
    void Open();
    void WriteImpl(const char* text, int length);
    void RecreateImpl();
    void WriteHeaderLines();
    void PostOversizeNotice();

    std::once_flag m_initOnce;
    std::unique_ptr<nyx::os::Mutex> m_mutex;
    std::atomic<bool> m_active{false};
    std::string m_path;
    std::mutex m_mirrorLock;  // mirror and capacity; Contains may run on any thread
    std::string m_mirror;     // copy of the file content
    std::int64_t m_capacity = 0;
    int m_major = 0, m_minor = 0, m_platform = 0, m_build = 0;
    std::string m_windowsLine;
    std::unique_ptr<CCpuInfo> m_cpuInfo;
};

extern CLogFile g_LogFile;
