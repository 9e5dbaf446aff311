// The logging library of the Camera Link interface libraries: one text file
// per library ("<name>.log" in the data folder) shared by every process that
// loads the library, written only while the file exists, with selectable
// message groups and line prefixes and a writer thread that flushes and cuts it.
#pragma once

#include "nyx_types.h"

#include <cstdint>
#include <string>

namespace nyx::cl {

// A handle's or pointer's low 32 bits, as the log lines print them (the
// libraries' handles are small numbers).
inline DWORD idOf(HANDLE h) { return static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(h)); }
inline unsigned ptrBits(const void* p) { return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(p)); }

// Message groups (levels) and line prefixes of log_bits.
enum : DWORD {
    LOG_ERROR = 0x1,
    LOG_INFO = 0x2,
    LOG_IMAGE = 0x8,
    LOG_DETAIL = 0x20,
    LOG_CHANNEL = 0x40,
    LOG_PARAM = 0x10000,
    LOG_ACTION = 0x20000,
    LOG_GSLIST = 0x40000,
    LOG_SCAN = 0x80000,
    LOG_SELF = 0x100000,
    LOG_PREFIX_TIME = 0x1000,
    LOG_PREFIX_DELTA = 0x2000,
    LOG_PREFIX_THREAD = 0x4000,
    LOG_PREFIX_CPU = 0x8000,
};

// Longest line, line end included.
constexpr size_t kLogLineMax = 500;

struct LogSettings {
    DWORD log_bits = 1;
    int log_thread_enable = 1;
    int log_flushlines = 2000;
    int log_filelen = 4194304;
};

// Settings of this process (read by get_logparam before the log starts).
LogSettings logSettings();
void setLogSettings(const LogSettings& s);

// Banner texts of the owning library, set before the log starts.
void set_log_banner(const char* name, const char* version, const char* description, const char* buildDate);

// Reads LOGGING=, LOGTHREAD=, FLUSHLINES= and LOGFILELEN= from the parameter
// file. 0, or 0xA0000004 when the file cannot be opened or read. Values that
// had to be clamped or refused are logged once the log has started.
DWORD get_logparam(const std::string& paramPath);

// Starts the log of this process under the name ("vq4_cl_me4").
void init_logging(const char* name);
// One message. Usable from any thread; nothing happens before init_logging,
// without the file, or when the level shares no bit with log_bits.
void log_line(DWORD level, DWORD id, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Writer thread: started by every successful new open of a port, ended when
// the last one closes (waitMs: the join time-out).
void init_logthread(int port);
void exit_logthread_t(DWORD waitMs);
// Ends the log of this process.
void exit_logging();

// Path of the log file this process writes ("" before init_logging).
std::string logFilePath();

// Keeps the library that holds this code loaded for the rest of the process:
// used when one of its threads did not end in time.
void pinOwnLibrary();

}  // namespace nyx::cl
