#include "sdk_log.h"

#include "os/clock.h"
#include "os/event.h"
#include "os/files.h"
#include "os/folders.h"
#include "os/library.h"
#include "os/msgqueue.h"
#include "os/mutex.h"
#include "os/thread.h"
#include "os/version_info.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nyx::sdk {

bool readFileUpTo(const std::string& path, std::size_t limit, std::string& data) {
    // A FIFO, device or link planted under the name is not read: it neither
    // blocks the caller nor lends the file another's contents.
    std::string kept;
    bool cut = false;
    if (!os::readRegularFile(path, limit, kept, &cut)) return true;
    data += kept;
    return !cut;
}

namespace {

constexpr DWORD kMutexWaitMs = 2000;
constexpr DWORD kReadyWaitMs = 20000;
constexpr DWORD kStopJoinMs = 500;
constexpr DWORD kUnloadJoinMs = 2000;
// The writer appends once more than this is waiting.
constexpr std::size_t kAppendThreshold = 4096;

const std::string kTildeLine = std::string(96, '~') + "\r\n";
constexpr const char* kNewSession =
    "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~ N e w  s e s s i o n ! ~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\r\n";

// A regular file under its own name (a link to one is not ours to use).
bool fileExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool writeAll(int fd, std::string_view data) {
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

std::string readFile(const std::string& path) {
    std::string data;
    readFileUpTo(path, 1u << 20, data);  // an option file is a few lines
    return data;
}

std::string format(const char* fmt, va_list ap) {
    va_list copy;
    va_copy(copy, ap);
    char small[512];
    const int n = std::vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (n < 0) return std::string();
    if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, static_cast<std::size_t>(n));
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), fmt, ap);
    big.resize(static_cast<std::size_t>(n));
    return big;
}

// One key of the option file: each occurrence not directly preceded by ';'
// is tried with the formats in order; the first that reads a value wins.
template <typename T>
bool findOption(const std::string& text, const char* key, std::initializer_list<const char*> formats, T& out) {
    const std::size_t keyLen = std::strlen(key);
    for (std::size_t pos = text.find(key); pos != std::string::npos; pos = text.find(key, pos + keyLen)) {
        if (pos > 0 && text[pos - 1] == ';') continue;
        for (const char* f : formats) {
            T v{};
            if (std::sscanf(text.c_str() + pos, f, &v) == 1) {
                out = v;
                return true;
            }
        }
    }
    return false;
}

}  // namespace

LogOptions parseLogOptions(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    LogOptions o;
    // "logging=0x%x", "logging=%ld", "logging = 0x%x", "logging = %ld", in this order
    const std::size_t keyLen = std::strlen("logging");
    for (std::size_t pos = text.find("logging"); pos != std::string::npos;
         pos = text.find("logging", pos + keyLen)) {
        if (pos > 0 && text[pos - 1] == ';') continue;
        const char* at = text.c_str() + pos;
        unsigned hex = 0;
        long dec = 0;
        if (std::sscanf(at, "logging=0x%x", &hex) == 1) { o.levelMask = hex; break; }
        if (std::sscanf(at, "logging=%ld", &dec) == 1) { o.levelMask = static_cast<DWORD>(dec); break; }
        if (std::sscanf(at, "logging = 0x%x", &hex) == 1) { o.levelMask = hex; break; }
        if (std::sscanf(at, "logging = %ld", &dec) == 1) { o.levelMask = static_cast<DWORD>(dec); break; }
    }
    int v = 0;
    if (findOption(text, "flush", {"flush=%d", "flush = %d"}, v)) o.flush = v != 0;
    v = 0;
    if (findOption(text, "preserve", {"preserve=%d", "preserve = %d"}, v)) o.preserve = v != 0;
    v = 0;
    if (findOption(text, "usethread", {"usethread=%d", "usethread = %d"}, v)) o.useThread = v != 0;
    return o;
}

// What the writer thread uses. Shared with the thread, so a writer that does
// not end in time keeps its own copy alive and a new run starts afresh.
struct WriterContext {
    os::Event dataEvent{false};   // auto-reset
    os::Event readyEvent{false};  // auto-reset
    std::atomic<bool> slotCreated{false};
    std::atomic<bool> running{true};
    std::atomic<bool> flushNow{false};
    std::atomic<bool> failed{false};  // logging must turn off
    std::string logPath;
    std::string slotName;
    std::string buffer;  // the writer's; the stop path uses it after the writer ended

    void appendBuffer() {
        flushNow = false;
        if (buffer.empty()) return;
        const int f = os::openRegularFile(logPath, O_RDWR);
        if (f < 0) {
            running = false;
            failed = true;
            return;
        }
        os::makeShared(logPath);
        ::lseek(f, 0, SEEK_END);
        if (!writeAll(f, buffer)) failed = true;
        ::close(f);
        buffer.clear();
    }

    void drain(os::MessageQueue& q, bool appendWhenLarge) {
        std::string msg;
        while (q.read(msg, 0)) {
            buffer += msg;
            if (appendWhenLarge && (buffer.size() > kAppendThreshold || !running)) appendBuffer();
        }
    }

    void run() {
        std::shared_ptr<os::MessageQueue> slot = os::MessageQueue::create(slotName);
        if (!slot) return;
        slotCreated = true;
        readyEvent.set();
        while (running) {
            dataEvent.wait(INFINITE);
            // Everything posted so far is taken first, so a flush request or
            // the stop leaves nothing behind in the queue.
            drain(*slot, true);
            if (flushNow || !running) appendBuffer();
        }
    }
};

struct SdkLog::State {
    os::Mutex mutex;  // the log mutex; kept for the life of the process
    std::string name = "VQ4_Cam";

    std::atomic<bool> on{false};
    LogOptions options;
    std::string folder;   // with trailing '/'
    std::string logPath;  // the file of this run
    std::string slotName;
    int fd = -1;

    // thread mode
    std::shared_ptr<WriterContext> writer;
    std::unique_ptr<os::Thread> writerThread;
    std::shared_ptr<os::MessageQueue> slotWrite;
    bool connected = false;

    void closeFile() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }

    // Existing file, read and write, at its end.
    int openExisting(const std::string& path) {
        const int f = os::openRegularFile(path, O_RDWR);  // never through a link, never blocking
        if (f < 0) return -1;
        os::makeShared(path);
        ::lseek(f, 0, SEEK_END);
        return f;
    }

    bool writerFailed() const { return writer && writer->failed; }

    // Tears the writer down and appends what it left. A writer that does not
    // end in time is left alone with its context.
    void shutdownWriter(DWORD joinMs) {
        if (!writer) return;
        std::shared_ptr<WriterContext> w = std::move(writer);
        std::unique_ptr<os::Thread> t = std::move(writerThread);
        w->running = false;
        w->dataEvent.set();
        if (!t || !t->started() || t->join(joinMs)) {
            if (slotWrite) w->drain(*slotWrite, false);
            w->appendBuffer();
        } else {
            (void)t.release();  // still running: never destroyed under it
        }
        slotWrite.reset();
        connected = false;
    }

    // Thread mode, from write(): true when entries go to the message queue.
    bool connectWriter() {
        if (!writer) {
            auto w = std::make_shared<WriterContext>();
            w->logPath = logPath;
            w->slotName = slotName;
            writer = w;
            writerThread = std::make_unique<os::Thread>();
            if (!writerThread->start([w] { w->run(); })) {
                shutdownWriter(0);
                on = false;
                return false;
            }
        }
        if (!writer->slotCreated) return false;  // not ready yet: this entry goes to the file
        if (writer->readyEvent.wait(kReadyWaitMs) == WAIT_TIMEOUT) {
            shutdownWriter(kReadyWaitMs);
            on = false;
            return false;
        }
        slotWrite = os::MessageQueue::open(slotName);
        if (!slotWrite) {
            shutdownWriter(kStopJoinMs);
            on = false;
            return false;
        }
        connected = true;
        closeFile();  // the writer owns the file from now on
        return true;
    }

    void writeInfoFile() {
        const std::string path = os::resolvePath(folder + name + ".txt");
        const int f = os::createSharedFile(path, O_WRONLY | O_EXCL);
        if (f < 0) return;  // already there (or not creatable): left as it is
        const char* n = name.c_str();
        std::string t;
        auto line = [&t](const char* fmt, const char* arg = nullptr) {
            char buf[256];
            std::snprintf(buf, sizeof buf, fmt, arg);
            t += buf;
        };
        line("Logging info: Rename this file to %s.log, in order to enable logging.\r\n", n);
        line("              Logging consumes time and should not be enabled permanently.\r\n");
        line("              %s.log will be overwritten at startup of a session.\r\n", n);
        line("              If you like to have more than one session logged, rename this file\r\n");
        line("              to %s_a.log. This file is used, when both files exist.\r\n", n);
        line("              Create a file %s.ini with the following parameters:\r\n", n);
        line("              flush=1     (default=0, avoids a logfile close/open during write operation\r\n");
        line("                          This will be faster than flush=0, but the most recent data is\r\n");
        line("                          still in the cache of the system and thus the file is not current.\r\n");
        line("              usethread=1 (default=0, uses a thread to write the logging data\r\n");
        line("                          This avoids blocking of the thread calling the write operation.\r\n");
        line("                          This will be faster than usethread=0, but the most recent data is\r\n");
        line("                          still buffered in logging buffers and thus the file is not current.");
        writeAll(f, t);
        ::close(f);
        os::makeShared(path);
    }
};

SdkLog::SdkLog() : s_(std::make_unique<State>()) {}

SdkLog::~SdkLog() { stop(true); }

void SdkLog::setName(const std::string& name) {
    std::lock_guard guard(s_->mutex);
    s_->name = name;
}

std::string SdkLog::name() const {
    std::lock_guard guard(s_->mutex);
    return s_->name;
}

bool SdkLog::isOn() const { return s_->on; }

LogOptions SdkLog::options() const {
    std::lock_guard guard(s_->mutex);
    return s_->options;
}

bool SdkLog::writerConnected() const {
    std::lock_guard guard(s_->mutex);
    return s_->connected;
}

void SdkLog::start(const char* firstLine, bool writeInfo) {
    State& s = *s_;
    std::lock_guard guard(s.mutex);
    if (s.on) return;
    s.shutdownWriter(kStopJoinMs);  // leftovers of a run that failed on its own
    s.closeFile();

    // our own product version; unreadable reads 0.0, build 0
    os::VersionNumbers version;
    const std::string self = os::modulePathOf(reinterpret_cast<const void*>(&sdkLog));
    if (self.empty() || !os::fileProductVersion(self, version)) version = os::VersionNumbers{};

    const std::string dir = os::nyxDataDir();
    if (dir.empty()) return;
    s.folder = dir + "/";
    s.options = LogOptions{};

    const std::string optionFile = os::resolvePath(s.folder + s.name + ".ini");
    if (fileExists(optionFile)) {
        os::makeShared(optionFile);
        s.options = parseLogOptions(readFile(optionFile));
    }

    const std::string appendFile = os::resolvePath(s.folder + s.name + "_a.log");
    const std::string logFile = os::resolvePath(s.folder + s.name + ".log");
    int fd = -1;
    std::string header;
    if (fileExists(appendFile) && (fd = s.openExisting(appendFile)) >= 0) {
        s.logPath = appendFile;
        if (firstLine) {
            header = std::string(firstLine) + "\r\n";
        } else {
            header = kTildeLine + kTildeLine + kTildeLine + kNewSession + kTildeLine + kTildeLine + kTildeLine;
        }
    } else {
        if (fileExists(logFile)) {
            if (s.options.preserve) {
                const os::SystemTime t = os::localTime();
                char moved[NYX_MAX_PATH * 2];
                std::snprintf(moved, sizeof moved, "%s%s_%d%d_%d%d%d.log", s.folder.c_str(), s.name.c_str(),
                              t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
                os::moveFileNoReplace(logFile, moved);
            } else {
                ::unlink(logFile.c_str());
            }
            fd = os::createSharedFile(logFile, O_RDWR | O_EXCL);
            s.logPath = logFile;
            header = firstLine ? std::string(firstLine) + "\r\n" : kTildeLine + kTildeLine;
        }
    }

    if (fd < 0) {
        if (writeInfo) s.writeInfoFile();
        return;
    }

    s.fd = fd;
    if (s.options.useThread) header += "Logging runs in a thread!\r\n";
    const os::SystemTime t = os::localTime();
    char banner[NYX_MAX_PATH + 128];
    std::snprintf(banner, sizeof banner, "NYX | %s dll V%d.%d.0.%d (64bit) / %d.%d.%d\r\n\r\n", s.name.c_str(),
                  version.major(), version.minor(), version.build(), t.wDay, t.wMonth, t.wYear);
    header += banner;
    if (!writeAll(fd, header)) {
        s.closeFile();
        return;
    }
    s.slotName = "\\\\.\\mailslot\\loggingslot_" + s.name;
    s.on = true;
}

void SdkLog::write(DWORD code, std::string_view text, DWORD level) {
    State& s = *s_;
    if (!s.on) return;
    if (s.mutex.wait(kMutexWaitMs) == WAIT_TIMEOUT) return;  // dropped rather than blocking longer
    struct Release {
        os::Mutex& m;
        ~Release() { m.release(); }
    } release{s.mutex};
    if (!s.on || (level & ~s.options.levelMask) != 0) return;

    bool toSlot = false;
    if (s.options.useThread) {
        if (s.writerFailed()) {
            s.shutdownWriter(kStopJoinMs);
            s.closeFile();
            s.on = false;
            return;
        }
        toSlot = s.connected || s.connectWriter();
        if (!s.on) {
            s.closeFile();
            return;
        }
    }
    if (!toSlot && s.fd < 0) {
        s.on = false;
        return;
    }
    if (!toSlot && s.options.flush) {
        // The file kept open was deleted and made anew (the program's Clear
        // Logfiles): the entries go into the new one, which the user sees.
        struct stat st {};
        if (::fstat(s.fd, &st) == 0 && st.st_nlink == 0) {
            const int again = s.openExisting(s.logPath);
            if (again >= 0) {
                s.closeFile();
                s.fd = again;
            }
        }
    }

    std::string pieces[4];
    int count = 0;
    if (code != kLogNoTimeStamp) {
        const os::SystemTime t = os::localTime();
        char stamp[64];
        std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03d %02d.%02d.%4d\r\n", t.wHour, t.wMinute, t.wSecond,
                      t.wMilliseconds, t.wDay, t.wMonth, t.wYear);
        pieces[count++] = stamp;
        if (code != 0) {
            char err[32];
            std::snprintf(err, sizeof err, "ERROR %0X:\r\n", static_cast<unsigned>(code));
            pieces[count++] = err;
        }
    }
    pieces[count++] = std::string(text);
    pieces[count++] = "\r\n";

    for (int i = 0; i < count; ++i) {
        if (toSlot) {
            s.slotWrite->post(std::move(pieces[i]));
        } else if (!writeAll(s.fd, pieces[i])) {
            s.closeFile();
            s.on = false;
            return;
        }
    }

    if (toSlot) {
        s.writer->dataEvent.set();
    } else if (!s.options.useThread && !s.options.flush) {
        // close and reopen, so the file is current after every entry; a log
        // file removed meanwhile turns logging off
        s.closeFile();
        s.fd = s.openExisting(s.logPath);
        if (s.fd < 0) s.on = false;
    }
}

void SdkLog::writef(DWORD code, const char* fmt, ...) {
    if (!s_->on) return;
    va_list ap;
    va_start(ap, fmt);
    const std::string text = format(fmt, ap);
    va_end(ap);
    write(code, text);
}

void SdkLog::stop(bool terminate) {
    State& s = *s_;
    std::lock_guard guard(s.mutex);
    s.shutdownWriter(terminate ? kUnloadJoinMs : kStopJoinMs);
    s.closeFile();
    s.on = false;
}

void SdkLog::flushNow() {
    State& s = *s_;
    std::lock_guard guard(s.mutex);
    if (!s.options.useThread || !s.writer) return;
    s.writer->flushNow = true;
    s.writer->dataEvent.set();
}

SdkLog& sdkLog() {
    // Never destroyed: the unload path stops it explicitly, and entries may
    // still be written from other libraries' threads during exit.
    static SdkLog* log = new SdkLog;
    return *log;
}

}  // namespace nyx::sdk
