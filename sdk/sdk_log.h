// The SDK log. Off unless a log file (<name>.log or <name>_a.log) already
// exists in the data folder; an optional option file <name>.ini tunes it.
// Entries are written directly under the log mutex, or in thread mode posted
// to an in-process message queue that a writer thread appends in blocks.
#pragma once

#include "nyx_types.h"

#include <memory>
#include <string>
#include <string_view>

namespace nyx::sdk {

// Entry code without a time stamp line.
constexpr DWORD kLogNoTimeStamp = 0xFFFFFFFFu;

struct LogOptions {
    DWORD levelMask = 0;
    bool flush = false;     // keep the file open between entries
    bool preserve = false;  // move an old <name>.log aside instead of deleting it
    bool useThread = false; // writer thread
};

// Reads a small text file until its end or until more than `limit` bytes are
// in; false when it was longer than that. A missing or unreadable file reads
// as empty.
bool readFileUpTo(const std::string& path, std::size_t limit, std::string& data);

// Parses the option file's text (case-insensitive; a key directly preceded
// by ';' is ignored).
LogOptions parseLogOptions(std::string text);

class SdkLog {
public:
    SdkLog();
    ~SdkLog();
    SdkLog(const SdkLog&) = delete;
    SdkLog& operator=(const SdkLog&) = delete;

    // The log name ("VQ4_Cam" or the FileName of vq4_cam.ini).
    void setName(const std::string& name);
    std::string name() const;

    // Starts a log run unless one runs. firstLine (may be null) replaces the
    // run header; writeInfo writes <name>.txt when logging stays off.
    void start(const char* firstLine, bool writeInfo);
    // One entry: time stamp line unless code is kLogNoTimeStamp, an ERROR
    // line for a non-zero code, the text, CR LF.
    void write(DWORD code, std::string_view text, DWORD level = 0);
    void writef(DWORD code, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // Ends the run; terminate is the unload path (the writer is given a
    // bounded time and left alone when it does not end).
    void stop(bool terminate);
    // Thread mode: the writer appends what it holds now.
    void flushNow();

    bool isOn() const;
    LogOptions options() const;
    bool writerConnected() const;

    struct State;

private:
    std::unique_ptr<State> s_;
};

// The process-wide log.
SdkLog& sdkLog();

}  // namespace nyx::sdk
