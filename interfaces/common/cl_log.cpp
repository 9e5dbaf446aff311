/*
 * Writes the log of a process as lines appended to one file that several processes may share, and
 * keeps that file near a length limit. get_logparam and set_log_banner store settings and banner
 * beforehand, init_logging opens the file and publishes the LogState, and from then on log_line
 * formats and appends. Line and byte counts lie in a shared record; when one reaches its limit,
 * log_line sets an event and the writer thread flushes or cuts the file. init_logthread and
 * exit_logthread_t count the users of that thread, and exit_logging ends it and drops the state.
 */
#include "cl_log.h"

#include "cl_param.h"

#include "os/clock.h"
#include "os/event.h"
#include "os/files.h"
#include "os/folders.h"
#include "os/shm.h"
#include "os/thread.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace nyx::cl {

namespace {

// The record all processes that log under one name share ("<name>_logmem").
#pragma pack(push, 4)
struct LogGlobalPar {
    DWORD Log_Opened;
    DWORD lines;      // since the last flush request
    DWORD copylen;    // bytes since the file was started or cut
    DWORD reserved;
    int64_t lastLine; // counter value of the last line written
    int64_t created;
    char path[260];
    char folder[260];
    char name[260];
    char reserved2[24];
};
#pragma pack(pop)
// Processes map the same record, so its layout must not move. Four DWORDs and two 8-byte counters
// put path at 32, folder at 32 + 260 = 292 and name at 552; the 24 reserved bytes after 812 end it
// at 836. Without the packing to 4 the size would be rounded up to 840.
static_assert(sizeof(LogGlobalPar) == 836);
static_assert(offsetof(LogGlobalPar, lastLine) == 16);
static_assert(offsetof(LogGlobalPar, path) == 32);
static_assert(offsetof(LogGlobalPar, folder) == 292);
static_assert(offsetof(LogGlobalPar, name) == 552);

constexpr const char* kLogLibVersion = "1,1,0,12";
constexpr const char* kLogLibDate = "Jun  4 2014";

// Shared by the owner in LogGlobals, by callers for the length of a call and by the writer thread,
// so a thread that outlives exit_logging still has a valid state. par points into the mapping that
// shm owns. An fd of -1 means there is no file, and log_line returns early.
struct LogState {
    std::recursive_mutex crisec;  // log_crisec: around every write of this process
    std::unique_ptr<nyx::os::SharedMemory> shm;
    LogGlobalPar* par = nullptr;
    std::atomic<int> fd{-1};  // changed under crisec
    std::string path;
    std::string name;
    // writer thread
    std::mutex threadMutex;
    int init_count = 0;
    // Replaced and cleared under crisec, because log_line reads copy_event and flush_event holding
    // only that mutex.
    std::shared_ptr<nyx::os::Event> copy_event, flush_event, end_event;
    std::unique_ptr<nyx::os::Thread> log_thread;
    ~LogState()
    {
        if (fd >= 0) ::close(fd);
    }
};

struct Banner {
    std::string name, version, description, date;
};

std::atomic<DWORD> g_bits{1};
std::atomic<int> g_threadEnable{1};
std::atomic<int> g_flushLines{2000};
std::atomic<int> g_fileLen{4194304};

// Banner, notes and the owner of the log state live on the heap: made on
// first use, freed by exit_logging. At process exit the static destructors
// run before the library's detach, which still logs.
struct LogGlobals {
    Banner banner;
    std::vector<ParamNote> pendingNotes;
    std::shared_ptr<LogState> owner;
};
// Guards g_globals and what it holds. It comes last in the order threadMutex, crisec, g_setupMutex
// (bannerText takes it while crisec is held), so code holding it must not call log_line.
std::mutex g_setupMutex;
LogGlobals* g_globals = nullptr;
// A bare copy of the owner's pointer, so log_line needs no g_setupMutex; null before init_logging
// and after exit_logging.
std::atomic<LogState*> g_log{nullptr};

// Caller holds g_setupMutex.
LogGlobals& globals()
{
    if (g_globals == nullptr) g_globals = new LogGlobals;
    return *g_globals;
}

void copyLogField(char* dst, size_t n, const std::string& s)
{
    std::snprintf(dst, n, "%s", s.c_str());
}

// write may take only part of the text: of 100 bytes with 60 taken, the next turn sends the last
// 40. A call broken off by a signal is repeated; other errors, or a write of 0 bytes, give false
// with part of the text possibly written.
bool writeAll(int fd, const char* p, size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// The file is shared by every user of the installation, and any of them may
// lock it as long as they like: nobody waits for its lock longer than this.
constexpr int kFileLockWaitMs = 1000;

// flock has no time limit of its own, so the lock is tried without blocking and tried again after
// each sleep of 1 ms. waitMs counts these sleeps, so the real wait may be somewhat longer. A busy
// lock or a signal is worth another try; any other error ends it at once.
bool lockWithin(int fd, int op, int waitMs)
{
    for (int waited = 0;; ++waited) {
        if (::flock(fd, op | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        if (waited >= waitMs) return false;
        nyx::os::sleepMs(1);
    }
}

// One write of whole text, appended; other processes may cut the file, so
// each write holds a shared lock that the cut takes exclusively.
void appendText(LogState& s, int fd, const char* text, size_t len)
{
    if (fd < 0) return;
    // The text is written even when the lock was not had in time, so a line is late rather than
    // lost; locked only tells whether there is something to unlock. Callers hold crisec.
    const bool locked = lockWithin(fd, LOCK_SH, kFileLockWaitMs);
    writeAll(fd, text, len);
    if (locked) ::flock(fd, LOCK_UN);
    __atomic_add_fetch(&s.par->copylen, static_cast<DWORD>(len), __ATOMIC_RELAXED);
}

std::string bannerText()
{
    Banner b;
    {
        std::lock_guard lock(g_setupMutex);
        b = globals().banner;
    }
    std::string out;
    char buf[600];
    std::snprintf(buf, sizeof buf, "Log library Version: %s created %s\r\n", kLogLibVersion, kLogLibDate);
    out += buf;
    if (!b.name.empty() && !b.version.empty() && !b.date.empty()) {
        std::snprintf(buf, sizeof buf, "%s DLL Version: %s created %s", b.name.c_str(), b.version.c_str(),
                      b.date.c_str());
        out += buf;
        out += "\r\n";
    }
    if (!b.description.empty()) {
        std::snprintf(buf, sizeof buf, "Description: %s", b.description.c_str());
        out += buf;
        out += "\r\n\r\n";  // never under WoW64 here
    } else {
        out += " \r\n";
    }
    return out;
}

// The file the process writes may have been deleted since it was opened
// (the program's Clear Logfiles, which makes the logs anew): the next line
// goes into the file of that name when there is one again, and logging ends
// when there is none. One fstat per line. Caller holds crisec.
bool followLogFile(LogState& s)
{
    const int fd = s.fd.load(std::memory_order_relaxed);
    if (fd < 0) return false;
    struct stat st {};
    // A deleted file stays writable through its descriptor but has no name left, which shows as a
    // link count of 0.
    if (::fstat(fd, &st) == 0 && st.st_nlink > 0) return true;
    const int again = nyx::os::openRegularFile(s.path, O_RDWR | O_APPEND);
    s.fd.store(again, std::memory_order_relaxed);
    ::close(fd);
    if (again < 0) return false;
    struct stat now {};
    // copylen counted the deleted file, so it starts again from the new one's size, capped at what
    // a DWORD holds.
    if (::fstat(again, &now) == 0)
        __atomic_store_n(&s.par->copylen, static_cast<DWORD>(std::min<off_t>(now.st_size, UINT32_MAX)), __ATOMIC_RELAXED);
    return true;
}

// Builds one line: prefixes, id, "ERROR: ", the message cut to fit, CR LF.
std::string formatLine(LogState& s, DWORD bits, DWORD level, DWORD id, const char* msg)
{
    char line[kLogLineMax + 1];
    size_t n = 0;
    // add keeps two characters free for CR LF. snprintf returns the length the text would have
    // had, not what it stored, so n is held to kLogLineMax - 2 and the two writes at the end stay
    // inside line.
    auto add = [&](const char* fmt, auto... args) {
        if (n >= kLogLineMax - 2) return;
        const int w = std::snprintf(line + n, kLogLineMax - 2 - n + 1, fmt, args...);
        if (w > 0) n = std::min(n + static_cast<size_t>(w), kLogLineMax - 2);
    };
    if (bits & LOG_PREFIX_TIME) {
        const nyx::os::SystemTime t = nyx::os::localTime();
        add("%02d:%02d:%02d.%03d ", t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
    }
    if (bits & LOG_PREFIX_DELTA) {
        const int64_t now = nyx::os::perfCounter();
        // the shared block starts a page, so the field (offset 16) is aligned
        // although the packed layout does not say so
        auto* last = static_cast<int64_t*>(__builtin_assume_aligned(&s.par->lastLine, 8));
        // The exchange reads the last time and sets the new one in a single step, so two processes
        // cannot both measure from the same line.
        const int64_t prev = __atomic_exchange_n(last, now, __ATOMIC_RELAXED);
        // The counter is divided as nanoseconds: a gap of 12345678 gives us = 12345 and prints as
        // 12.345ms. A stored value later than now, left by another process, counts as a gap of 0.
        const int64_t us = now > prev ? (now - prev) / 1000 : 0;
        add("%6d.%03dms ", static_cast<int>((us / 1000) % 1000000), static_cast<int>(us % 1000));
    }
    add("0x%04x ", id);
    if (bits & LOG_PREFIX_THREAD) add("0x%04x ", nyx::os::currentThreadId());
    if (bits & LOG_PREFIX_CPU) add("%02d ", static_cast<int>(nyx::os::currentProcessorNumber()));
    if (level == 0 || (level & LOG_ERROR)) add("%s", "ERROR: ");
    add("%s", msg);
    line[n++] = '\r';
    line[n++] = '\n';
    return std::string(line, n);
}

// Writes a note of this library as a line, without the flush/cut checks.
void writeSelfLine(LogState& s, DWORD bits, const char* fmt, int value)
{
    char msg[128];
    std::snprintf(msg, sizeof msg, fmt, value);
    const std::string line = formatLine(s, bits, LOG_SELF, 1, msg);
    appendText(s, s.fd, line.data(), line.size());
    __atomic_add_fetch(&s.par->lines, 1u, __ATOMIC_RELAXED);
}

// Drops the extension only when the last dot comes after the last slash: /d.x/log keeps its name,
// /d/a.log becomes /d/a plus the date. extraMs gives cutFile another name to try and wraps within
// the second, so 998 + 3 makes 001.
std::string datedCopyPath(const std::string& path, const nyx::os::SystemTime& t, int extraMs)
{
    std::string base = path;
    const size_t dot = base.rfind('.');
    const size_t slash = base.rfind('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) base.erase(dot);
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, "_%04d-%02d-%02d_%02d_%02d_%02d_%03d.log", t.wYear, t.wMonth, t.wDay,
                  t.wHour, t.wMinute, t.wSecond, (t.wMilliseconds + extraMs) % 1000);
    return base + suffix;
}

// Copies the end of the file to a dated file and empties it: at most the
// limit's worth of bytes, from the first line that starts in it, so a file
// far past the limit (a log that grew with the writer thread off, or
// whatever someone put at the name) is never read whole nor copied whole.
// Where the file holds no data there (a file with a hole) nothing is copied.
// The copy and the emptying hold the file's exclusive lock, so no process's
// line falls between them.
void cutFile(LogState& s, int fd)
{
    // Lines of this process wait here for the whole cut instead of running into the time limit of
    // the file lock.
    std::lock_guard lock(s.crisec);
    if (!lockWithin(fd, LOCK_EX, kFileLockWaitMs)) return;  // cut at a later request
    ::fdatasync(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::flock(fd, LOCK_UN);
        return;
    }
    const off_t limit = std::max(1, g_fileLen.load());
    // With the limit at 4194304 and a file of 5000000 bytes, from is 805696.
    off_t from = st.st_size > limit ? st.st_size - limit : 0;
    // SEEK_DATA moves ahead to the next byte that lies outside a hole. It fails when only a hole
    // is left, and then copied stays true and the file is emptied without a copy.
    const off_t data = ::lseek(fd, from, SEEK_DATA);
    bool copied = true;
    if (data >= 0 && data < st.st_size) {
        // in the middle of the text the copy starts with the next line; after
        // a hole, with the first byte that is not a zero
        const bool midLine = data > 0 && data == from;
        from = data;
        const nyx::os::SystemTime t = nyx::os::localTime();
        int out = -1;
        // Each turn tries a name one millisecond later, since O_EXCL refuses a name that is
        // already taken; after ten failures the cut is given up and the file kept.
        for (int i = 0; i < 10 && out < 0; ++i)
            out = nyx::os::createSharedFile(datedCopyPath(s.path, t, i), O_EXCL | O_WRONLY);
        copied = out >= 0;
        if (out >= 0) {
            char buf[65536];
            bool lineStart = !midLine;
            bool leading = true;
            off_t off = from;
            // Copies only up to the size taken at the start, at most 65536 bytes at a time.
            // lineStart and leading carry over from one block to the next, so a broken first line
            // or a run of zeros longer than a block is skipped across several reads.
            while (off < st.st_size) {
                const size_t want = static_cast<size_t>(std::min<off_t>(sizeof buf, st.st_size - off));
                const ssize_t n = ::pread(fd, buf, want, off);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) copied = false;
                if (n <= 0) break;
                // off moves on before any skipping, so the two continues below go to the next
                // block instead of reading this one again.
                off += n;
                const char* p = buf;
                size_t len = static_cast<size_t>(n);
                if (!lineStart) {
                    const void* nl = std::memchr(p, '\n', len);
                    if (nl == nullptr) continue;
                    lineStart = true;
                    len -= static_cast<size_t>(static_cast<const char*>(nl) + 1 - p);
                    p = static_cast<const char*>(nl) + 1;
                }
                if (leading) {
                    while (len > 0 && *p == '\0') {
                        ++p;
                        --len;
                    }
                    if (len == 0) continue;
                    leading = false;
                }
                if (!writeAll(out, p, len)) {
                    copied = false;
                    break;
                }
            }
            ::close(out);
        }
    }
    // A file that could not be copied is kept whole rather than lost.
    if (copied && ::ftruncate(fd, 0) == 0) __atomic_store_n(&s.par->copylen, 0u, __ATOMIC_RELAXED);
    ::flock(fd, LOCK_UN);
}

// Runs until endEv is set. It holds shared references to the state and the events, so they stay
// valid after exit_logthread_t has let go of its own, and it opens the file for itself, apart from
// the descriptor log_line may replace.
void logThreadBody(std::shared_ptr<LogState> s, std::shared_ptr<nyx::os::Event> copyEv,
                   std::shared_ptr<nyx::os::Event> flushEv, std::shared_ptr<nyx::os::Event> endEv)
{
    log_line(LOG_SELF, 1, "logthread() started id 0x%x", nyx::os::currentThreadId());
    int fd = nyx::os::openRegularFile(s->path, O_RDWR | O_APPEND);  // never blocking, never through a link
    nyx::os::Event* evs[3] = {copyEv.get(), flushEv.get(), endEv.get()};
    for (;;) {
        const DWORD r = nyx::os::waitAny(evs, 3, 30000);
        if (r == WAIT_OBJECT_0) {
            // a log deleted and made anew since: the cut is the new file's
            struct stat st {};
            if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_nlink == 0) {
                ::close(fd);
                fd = nyx::os::openRegularFile(s->path, O_RDWR | O_APPEND);
            }
            if (fd < 0) continue;
            cutFile(*s, fd);
            const nyx::os::SystemTime t = nyx::os::localTime();
            char buf[600];
            std::snprintf(buf, sizeof buf, "%s\r\nlogfile continued at %04d-%02d-%02d %02d:%02d:%02d.%03d\r\n\r\n",
                          s->path.c_str(), t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond,
                          t.wMilliseconds);
            // Held over header and banner so that no line of this process comes between them;
            // bannerText takes g_setupMutex inside it.
            std::lock_guard lock(s->crisec);
            appendText(*s, fd, buf, std::strlen(buf));
            const std::string banner = bannerText();
            appendText(*s, fd, banner.data(), banner.size());
            ::fdatasync(fd);
        } else if (r == WAIT_OBJECT_0 + 1) {
            if (fd >= 0) ::fdatasync(fd);
            log_line(LOG_SELF, 1, "logthread() flush buffers done");
        } else if (r == WAIT_OBJECT_0 + 2) {
            log_line(LOG_SELF, 1, "logthread() end Event");
            if (fd >= 0) ::close(fd);
            log_line(LOG_SELF, 1, "logthread() before return");
            return;
        } else if (r != WAIT_TIMEOUT) {
            // An unexpected wait result would otherwise make the loop spin.
            nyx::os::sleepMs(100);
        }
    }
}


}  // namespace

LogSettings logSettings()
{
    LogSettings s;
    s.log_bits = g_bits.load();
    s.log_thread_enable = g_threadEnable.load();
    s.log_flushlines = g_flushLines.load();
    s.log_filelen = g_fileLen.load();
    return s;
}

void setLogSettings(const LogSettings& s)
{
    g_bits = s.log_bits;
    g_threadEnable = s.log_thread_enable;
    g_flushLines = s.log_flushlines;
    g_fileLen = s.log_filelen;
}

void set_log_banner(const char* name, const char* version, const char* description, const char* buildDate)
{
    std::lock_guard lock(g_setupMutex);
    globals().banner = {name ? name : "", version ? version : "", description ? description : "", buildDate ? buildDate : ""};
}

// Reads the log settings into a copy and stores them only at the end; a file that cannot be loaded
// leaves them as they were and returns an error code. It runs before the log is open, so error
// notes are kept in pendingNotes for init_logging to write; other notes are dropped.
DWORD get_logparam(const std::string& paramPath)
{
    std::vector<ParamNote> notes;
    std::string raw;
    if (!loadParamFile(paramPath, raw, notes, "get_logparam()")) {
        std::lock_guard lock(g_setupMutex);
        for (auto& n : notes)
            if (n.level & LOG_ERROR) globals().pendingNotes.push_back(n);
        return 0xA0000004u;
    }
    const ParamText t(raw);
    LogSettings s = logSettings();
    uint32_t h = 0;
    int64_t v = 0;
    // The hexadecimal form is tried first and the decimal only when it is absent. Decimal values
    // from INT32_MIN to UINT32_MAX are taken, so -1 sets all 32 bits.
    ParamText::Read r = t.readHex("LOGGING=", h);
    if (r == ParamText::Read::Absent) {
        r = t.readDec("LOGGING=", v);
        if (r == ParamText::Read::Ok && (v < INT32_MIN || v > UINT32_MAX)) r = ParamText::Read::Overflow;
        h = static_cast<uint32_t>(v);
    }
    if (r == ParamText::Read::Ok) s.log_bits = h;
    if (r == ParamText::Read::Overflow) notes.push_back({LOG_ERROR, "get_logparam() log_bits value does not fit, ignored"});

    struct {
        const char* key;
        const char* name;
        int* target;
        int64_t lo;
    } const ints[] = {
        {"LOGTHREAD=", "log_thread_enable", &s.log_thread_enable, INT32_MIN},
        {"FLUSHLINES=", "log_flushlines", &s.log_flushlines, 1},
        // a tiny limit would copy the file at nearly every line
        {"LOGFILELEN=", "log_filelen", &s.log_filelen, 65536},
    };
    // A hexadecimal value is read as signed 32 bits, so a pattern of all ones becomes -1. A value
    // that does not fit is noted and leaves the setting alone, while one below lo is noted and
    // raised: LOGFILELEN at 1000 becomes 65536.
    for (const auto& k : ints) {
        r = t.readHex(k.key, h);
        if (r == ParamText::Read::Ok) v = static_cast<int32_t>(h);
        if (r == ParamText::Read::Absent) r = t.readDec(k.key, v);
        if (r == ParamText::Read::Ok && v > INT32_MAX) r = ParamText::Read::Overflow;
        if (r == ParamText::Read::Overflow) {
            notes.push_back({LOG_ERROR, std::string("get_logparam() ") + k.name + " value does not fit, ignored"});
            continue;
        }
        if (r != ParamText::Read::Ok) continue;
        if (v < k.lo) {
            char buf[160];
            std::snprintf(buf, sizeof buf, "get_logparam() %s %lld below %lld, set to %lld", k.name,
                          static_cast<long long>(v), static_cast<long long>(k.lo), static_cast<long long>(k.lo));
            notes.push_back({LOG_ERROR, buf});
            v = k.lo;
        }
        *k.target = static_cast<int>(v);
    }
    setLogSettings(s);
    std::lock_guard lock(g_setupMutex);
    for (auto& n : notes)
        if (n.level & LOG_ERROR) globals().pendingNotes.push_back(n);
    return 0;
}

// Starts logging under name; an empty name, or a log already set up in this process, makes it do
// nothing. Without the shared record nothing is published. Without a usable file the state is
// published with fd at -1, so log_line returns at once.
void init_logging(const char* name)
{
    if (name == nullptr || *name == '\0' || g_log.load() != nullptr) return;
    const std::string folder = nyx::os::nyxDataDir();
    nyx::os::makeSharedDir(folder);
    // Every process forms its own paths; the shared record only reports them.
    const std::string path = folder + "/" + name + ".log";
    auto s = std::make_shared<LogState>();
    s->path = path;
    s->name = name;
    s->shm = nyx::os::SharedMemory::openOrCreate(std::string(name) + "_logmem", sizeof(LogGlobalPar),
                                                 [&](void* mem) {
                                                     auto* p = static_cast<LogGlobalPar*>(mem);
                                                     copyLogField(p->folder, sizeof p->folder, folder);
                                                     copyLogField(p->path, sizeof p->path, path);
                                                     copyLogField(p->name, sizeof p->name, name);
                                                     p->lastLine = p->created = nyx::os::perfCounter();
                                                 });
    if (!s->shm) return;
    s->par = static_cast<LogGlobalPar*>(s->shm->data());
    const DWORD opened = __atomic_add_fetch(&s->par->Log_Opened, 1u, __ATOMIC_RELAXED);
    // Only a regular file of its own name: a FIFO, device, link or second
    // name of another file planted there is left alone (logging stays off).
    s->fd = nyx::os::openRegularFile(path, O_RDWR | O_APPEND);
    {
        std::lock_guard lock(g_setupMutex);
        globals().owner = s;
    }
    g_log.store(s.get());
    log_line(LOG_SELF, 1, "init_logging() Log_Opened %d log_crisec 0x%x", static_cast<int>(opened),
             ptrBits(&s->crisec));
    if (s->fd < 0) return;

    // Only the process that made the record takes the byte count from the file; those that come
    // later go on with the shared count. A file already over the limit is cut here, without
    // waiting for the writer thread.
    if (s->shm->created()) {
        struct stat st {};
        ::fstat(s->fd, &st);
        s->par->copylen = static_cast<DWORD>(std::min<off_t>(st.st_size, UINT32_MAX));
        if (st.st_size > g_fileLen.load()) cutFile(*s, s->fd);
    }
    const nyx::os::SystemTime t = nyx::os::localTime();
    char buf[700];
    std::snprintf(buf, sizeof buf, "\r\n%s\r\nlogfile started at %02d:%02d:%02d %02d.%02d.%04d  process_id 0x%0x\r\n\r\n",
                  path.c_str(), t.wHour, t.wMinute, t.wSecond, t.wDay, t.wMonth, t.wYear,
                  nyx::os::currentProcessId());
    {
        std::lock_guard lock(s->crisec);
        appendText(*s, s->fd, buf, std::strlen(buf));
        const std::string banner = bannerText();
        appendText(*s, s->fd, banner.data(), banner.size());
    }
    const LogSettings set = logSettings();
    log_line(LOG_SELF | LOG_INFO, 1, "log_bits set to 0x%x", set.log_bits);
    log_line(LOG_SELF, 1, "log_flushlines set to %d", set.log_flushlines);
    log_line(LOG_SELF, 1, "log_filelen set to %d", set.log_filelen);
    log_line(LOG_SELF, 1, "log_thread_enable set to %d", set.log_thread_enable);
    std::vector<ParamNote> notes;
    {
        // The notes are swapped out and logged after the mutex is released, because log_line must
        // not run under g_setupMutex.
        std::lock_guard lock(g_setupMutex);
        notes.swap(globals().pendingNotes);
    }
    for (const auto& n : notes) log_line(n.level, 1, "%s", n.text.c_str());
}

void log_line(DWORD level, DWORD id, const char* format, ...)
{
    LogState* s = g_log.load(std::memory_order_acquire);
    if (s == nullptr || s->par == nullptr || s->fd.load(std::memory_order_relaxed) < 0) return;
    const DWORD bits = g_bits.load(std::memory_order_relaxed);
    // Level 0 is tested as 1, so it still needs that bit in log_bits; formatLine marks such a line
    // as an error.
    if (((level == 0 ? 1u : level) & bits) == 0) return;
    char msg[kLogLineMax];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(msg, sizeof msg, format, ap);
    va_end(ap);

    std::lock_guard lock(s->crisec);
    if (!followLogFile(*s)) return;
    const std::string line = formatLine(*s, bits, level, id, msg);
    appendText(*s, s->fd, line.data(), line.size());
    const DWORD lines = __atomic_add_fetch(&s->par->lines, 1u, __ATOMIC_RELAXED);
    const DWORD copylen = __atomic_load_n(&s->par->copylen, __ATOMIC_RELAXED);
    // The count is reset before the event is set, so the next request comes only after another run
    // of lines. With both limits reached, the flush goes first and the cut waits for a later line.
    if (lines >= static_cast<DWORD>(std::max(1, g_flushLines.load()))) {
        __atomic_store_n(&s->par->lines, 0u, __ATOMIC_RELAXED);
        if (bits & LOG_SELF) writeSelfLine(*s, bits, "mc>log_flushlines %d", static_cast<int>(lines));
        if (s->flush_event) s->flush_event->set();
    } else if (copylen > static_cast<DWORD>(std::max(1, g_fileLen.load()))) {
        // Set to 0 when asking, not only when the cut is done: otherwise each further line would
        // ask again until the thread has worked.
        __atomic_store_n(&s->par->copylen, 0u, __ATOMIC_RELAXED);
        if (bits & LOG_SELF) writeSelfLine(*s, bits, "gl_LogGlobalPar->copylen >log_filelen %d", static_cast<int>(copylen));
        if (s->copy_event) s->copy_event->set();
    }
}

// The first call makes the events and the thread; once copy_event is there, further ones only
// raise init_count, so the port in the event names is the first caller's. With the thread disabled
// the call is not even counted.
void init_logthread(int port)
{
    if (g_threadEnable.load() == 0) return;
    std::shared_ptr<LogState> s;
    {
        std::lock_guard lock(g_setupMutex);
        s = globals().owner;
    }
    if (!s) return;
    std::lock_guard lock(s->threadMutex);
    ++s->init_count;
    log_line(LOG_SELF, 1, "init_logthread() init_count %d copy_event 0x%x", s->init_count, ptrBits(s->copy_event.get()));
    if (s->copy_event) return;
    auto makeEvent = [&](const char* kind) {
        std::shared_ptr<nyx::os::Event> ev;
        char name[300];
        std::snprintf(name, sizeof name, "LOG_%s_%s_EV_%d", s->name.c_str(), kind, port);
        if (s->par != nullptr) ev = nyx::os::Event::openOrCreate(name, false);
        else ev = std::make_shared<nyx::os::Event>(false);
        log_line(LOG_SELF, 1, "init_logthread() Event %s created 0x%x", name, ptrBits(ev.get()));
        log_line(LOG_SELF, 1, "init_logthread() GetLastError returned %d", static_cast<int>(nyx::os::getLastError()));
        return ev;
    };
    auto copyEv = makeEvent("COPY");
    auto flushEv = makeEvent("FLUSH");
    // The end event has no name, so it reaches only this process's thread, while the other two are
    // opened by name.
    auto endEv = std::make_shared<nyx::os::Event>(false);
    log_line(LOG_SELF, 1, "init_logthread() end_event created 0x%x", ptrBits(endEv.get()));
    {
        std::lock_guard wlock(s->crisec);
        s->copy_event = copyEv;
        s->flush_event = flushEv;
        s->end_event = endEv;
    }
    if (!copyEv || !flushEv) return;
    s->log_thread = std::make_unique<nyx::os::Thread>();
    s->log_thread->start([s, copyEv, flushEv, endEv] { logThreadBody(s, copyEv, flushEv, endEv); });
    log_line(LOG_SELF, 1, "init_logthread() log_thread created 0x%x", ptrBits(s->log_thread.get()));
}

void exit_logthread_t(DWORD waitMs)
{
    std::shared_ptr<LogState> s;
    {
        std::lock_guard lock(g_setupMutex);
        s = globals().owner;
    }
    if (!s) return;
    std::lock_guard lock(s->threadMutex);
    --s->init_count;
    if (s->init_count > 0) {
        log_line(LOG_SELF, 1, "exit_logthread_t() init_count %d return", s->init_count);
        return;
    }
    if (s->log_thread && s->end_event) {
        const bool running = !s->log_thread->finished();
        log_line(LOG_SELF, 1, "exit_logthread_t() close log_thread 0x%x has exit_code %d", s->log_thread->id(),
                 running ? 259 : 0);
        if (running) {
            log_line(LOG_SELF, 1, "exit_logthread_t() set end_event 0x%x", ptrBits(s->end_event.get()));
            s->end_event->set();
            // crisec is not held during the wait, because the thread needs it for its closing
            // lines. threadMutex is held, which the thread does not take.
            const bool ended = s->log_thread->join(waitMs);
            log_line(LOG_SELF, 1, "exit_logthread_t() log_thread closed wait returned %d",
                     ended ? 0 : static_cast<int>(WAIT_TIMEOUT));
            // the thread runs on with its own references; its code must stay mapped
            if (!ended) pinOwnLibrary();
        }
        log_line(LOG_SELF, 1, "exit_logthread_t() close copy_thread 0x%x", ptrBits(s->log_thread.get()));
        s->log_thread.reset();
    }
    // log_line locks crisec again inside; that works because it is a recursive mutex.
    std::lock_guard wlock(s->crisec);
    if (s->copy_event) log_line(LOG_SELF, 1, "exit_logthread_t() close copy_event 0x%x", ptrBits(s->copy_event.get()));
    if (s->flush_event) log_line(LOG_SELF, 1, "exit_logthread_t() close flush_event 0x%x", ptrBits(s->flush_event.get()));
    if (s->end_event) log_line(LOG_SELF, 1, "exit_logthread_t() close end_event 0x%x", ptrBits(s->end_event.get()));
    s->copy_event.reset();
    s->flush_event.reset();
    s->end_event.reset();
}

void exit_logging()
{
    std::shared_ptr<LogState> s;
    {
        std::lock_guard lock(g_setupMutex);
        s = globals().owner;
    }
    if (!s) return;
    const DWORD opened = __atomic_sub_fetch(&s->par->Log_Opened, 1u, __ATOMIC_RELAXED);
    log_line(LOG_SELF, 1, "exit_logging() Log_Opened %d", static_cast<int>(opened));
    bool hasThread = false;
    {
        std::lock_guard lock(s->threadMutex);
        if (s->copy_event) {
            log_line(LOG_SELF, 1, "exit_logging() found copy_event 0x%x init_count %d", ptrBits(s->copy_event.get()),
                     s->init_count);
            // exit_logthread_t lowers this to -1, which is not above 0, so the thread is ended
            // however many users were still counted. threadMutex is released first, since that
            // function locks it again.
            s->init_count = 0;
            hasThread = true;
        }
    }
    if (hasThread) exit_logthread_t(20);
    {
        std::lock_guard lock(s->crisec);
        // Only the last process counted in the shared record writes the closing line.
        if (opened == 0 && s->fd >= 0) {
            const nyx::os::SystemTime t = nyx::os::localTime();
            char buf[200];
            std::snprintf(buf, sizeof buf, "Log ended at %02d:%02d.%02d %02d.%02d.%04d\r\n", t.wHour, t.wMinute,
                          t.wSecond, t.wDay, t.wMonth, t.wYear);
            std::string text = buf;
            text.append(72, '-');
            text += "\r\n\r\n";
            appendText(*s, s->fd, text.data(), text.size());
        }
        // Cleared under crisec, so it waits for a line being written. The local s keeps the state
        // alive until this function returns.
        g_log.store(nullptr);
    }
    std::lock_guard lock(g_setupMutex);
    delete g_globals;
    g_globals = nullptr;
}

std::string logFilePath()
{
    std::lock_guard lock(g_setupMutex);
    return g_globals && g_globals->owner ? g_globals->owner->path : std::string();
}

// dladdr finds the file this function was loaded from. RTLD_NOLOAD gives a handle to the copy
// already mapped and RTLD_NODELETE keeps it mapped through later dlclose calls, so the handle need
// not be kept.
void pinOwnLibrary()
{
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&pinOwnLibrary), &info) != 0 && info.dli_fname != nullptr)
        ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

}  // namespace nyx::cl
