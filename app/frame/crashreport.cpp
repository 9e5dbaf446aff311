#include "frame/crashreport.h"

#include "os/files.h"
#include "os/probe.h"
#include "os/prompt.h"
#include "services/logfile.h"
#include "services/registryvalues.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <ucontext.h>
#include <unistd.h>
#include <unwind.h>

namespace {

// Everything the handler needs is prepared when the guard is installed.
char g_reportPath[1024];
char g_programPath[1024];
char g_systemLine[400];
char g_report[kCrashReportSize];
std::atomic<bool> g_installed{false};
std::atomic<int> g_inHandler{0};
constexpr std::size_t kAltStackSize = 64 * 1024;
alignas(16) char g_altStack[kAltStackSize];

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kMaxFrames = 20;
constexpr std::uint32_t kCodeAccessViolation = 0xC0000005u;
constexpr std::uint32_t kCodeCppException = 0xE06D7363u;

// ---- text in a fixed buffer, safe in a signal handler ----
struct Out {
    char* buf;
    std::size_t cap;  // room for text (the question and the zero byte are kept apart)
    std::size_t n = 0;

    void ch(char c) {
        if (n < cap) buf[n++] = c;
    }
    void str(const char* s) {
        while (s && *s) ch(*s++);
    }
    void hex(std::uint64_t v, int digits) {
        static const char d[] = "0123456789ABCDEF";
        char t[16];
        int k = 0;
        do {
            t[k++] = d[v & 15];
            v >>= 4;
        } while ((v != 0 || k < digits) && k < 16);
        while (k > 0) ch(t[--k]);
    }
    void dec(long long v, int width = 0) {
        char t[24];
        int k = 0;
        const bool neg = v < 0;
        unsigned long long u = neg ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
        do {
            t[k++] = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u != 0 && k < 24);
        while (k < width && k < 24) t[k++] = '0';
        if (neg) ch('-');
        while (k > 0) ch(t[--k]);
    }
};

void copyText(char* dst, std::size_t size, const std::string& s) {
    const std::size_t n = s.size() < size - 1 ? s.size() : size - 1;
    std::memcpy(dst, s.data(), n);
    dst[n] = '\0';
}

// ---- modules from /proc/self/maps ----
std::uint64_t parseHex(const char*& p, const char* end) {
    std::uint64_t v = 0;
    for (; p < end; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9') v = (v << 4) | static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') v = (v << 4) | static_cast<unsigned>(c - 'a' + 10);
        else break;
    }
    return v;
}

struct Module {
    std::uint64_t base = 0;  // load address of the file (mapping start minus its file offset)
    bool executable = false;
    char path[512] = {};
};

// Looks up the mapping that holds addr; true when one does. A mapping
// without a file has an empty path.
bool findMapping(std::uint64_t addr, Module* m) {
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[4096];
    std::size_t have = 0;
    bool found = false;
    for (;;) {
        const ssize_t got = ::read(fd, buf + have, sizeof buf - have);
        if (got <= 0 && have == 0) break;
        if (got > 0) have += static_cast<std::size_t>(got);
        char* nl = static_cast<char*>(std::memchr(buf, '\n', have));
        if (!nl && got <= 0) nl = buf + have;  // last line without its end
        if (!nl) {
            have = 0;  // a line longer than the buffer: skip it
            continue;
        }
        while (nl) {
            const char* p = buf;
            const char* end = nl;
            const std::uint64_t start = parseHex(p, end);
            if (p < end && *p == '-') ++p;
            const std::uint64_t stop = parseHex(p, end);
            if (addr >= start && addr < stop) {
                ++p;
                const bool x = p + 2 < end && p[2] == 'x';
                while (p < end && *p != ' ') ++p;
                ++p;
                const std::uint64_t offset = parseHex(p, end);
                for (int field = 0; field < 2 && p < end; ++field) {  // device, inode
                    while (p < end && *p == ' ') ++p;
                    while (p < end && *p != ' ') ++p;
                }
                while (p < end && *p == ' ') ++p;
                m->base = start - offset;
                m->executable = x;
                std::size_t k = 0;
                if (p < end && *p == '/') {
                    while (p < end && k + 1 < sizeof m->path) m->path[k++] = *p++;
                }
                m->path[k] = '\0';
                found = true;
                break;
            }
            const std::size_t used = static_cast<std::size_t>(nl - buf) + (nl < buf + have ? 1 : 0);
            std::memmove(buf, buf + used, have - used);
            have -= used;
            nl = static_cast<char*>(std::memchr(buf, '\n', have));
        }
        if (found || got <= 0) break;
    }
    ::close(fd);
    return found;
}

bool moduleOf(std::uint64_t addr, Module* m) { return findMapping(addr, m) && m->path[0] == '/'; }

// Memory of a crashed program: probed first, then copied byte by byte past
// the address checker (stack words between frames are its red zones).
__attribute__((no_sanitize("address", "undefined"))) bool readWords(std::uint64_t addr, void* out, std::size_t n) {
    const void* p = reinterpret_cast<const void*>(addr);
    if (!nyx::os::canRead(p, n)) return false;
    const volatile unsigned char* from = static_cast<const volatile unsigned char*>(p);
    auto* to = static_cast<unsigned char*>(out);
    for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
    return true;
}

// "%02d/%02d/%d" month, day, year of a file's last change (UTC: the local
// time zone cannot be read safely here).
void writeFileDate(Out& o, const char* path) {
    struct stat st {};
    if (::stat(path, &st) != 0) return;
    long long days = st.st_mtime / 86400;
    // civil date from days since 1970-01-01
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long doe = days - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long long day = doy - (153 * mp + 2) / 5 + 1;
    const long long month = mp < 10 ? mp + 3 : mp - 9;
    const long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    o.str("\r\nDate Modified:  ");
    o.dec(month, 2);
    o.ch('/');
    o.dec(day, 2);
    o.ch('/');
    o.dec(year);
}

// ---- the faulting thread's stack, unwound from the handler ----
// The unwinder reads the unwind tables every library carries, so the walk
// passes through code built without frame pointers (the C library, Qt) down
// to main and its callers. It finds the tables through the loader's list of
// libraries; while another thread changes that list the walk waits for it.
constexpr int kUnwindFrames = 96;
struct UnwoundStack {
    std::uint64_t pc[kUnwindFrames];
    std::uint64_t cfa[kUnwindFrames];  // the frame's canonical address: just past its return address
    int n = 0;
};
UnwoundStack g_unwound;

_Unwind_Reason_Code collectFrame(_Unwind_Context* context, void* arg) {
    auto* s = static_cast<UnwoundStack*>(arg);
    if (s->n >= kUnwindFrames) return _URC_END_OF_STACK;
    int beforeInstruction = 0;
    s->pc[s->n] = _Unwind_GetIPInfo(context, &beforeInstruction);
    s->cfa[s->n] = _Unwind_GetCFA(context);
    ++s->n;
    return _URC_NO_REASON;
}

// One line per frame record as the report shows it; false ends the walk.
struct StackLines {
    Out& o;
    std::uint64_t lastBase = ~0ull;
    int count = 0;

    // words: where the five words after the frame's return address lie (0: the faulting frame)
    bool add(std::uint64_t pc, std::uint64_t words) {
        if (count >= kMaxFrames) return false;
        Module m;
        if (!findMapping(pc, &m) || !m.executable) return false;
        if (m.path[0] == '/') {
            if (m.base != lastBase) {
                o.str("\r\n");
                o.hex(m.base, 16);
                o.str("  ");
                o.str(m.path);
                lastBase = m.base;
            }
            o.str("\r\n  +");
            o.hex(pc - m.base, 16);
            std::uint32_t w[5];
            if (count == 0) {
                o.str("  Exception Offset");
            } else if (readWords(words, w, sizeof w)) {
                o.str("  (");
                for (int k = 0; k < 5; ++k) {
                    if (k) o.str(", ");
                    o.hex(w[k], 1);
                }
                o.ch(')');
            }
        } else {
            o.str("\r\n");
            o.hex(pc, 16);
        }
        ++count;
        return true;
    }
};

// The unwound frames from the faulting one on; false when the unwinder did
// not reach it (a fault in code without unwind tables, a report taken
// outside a signal handler).
bool writeUnwoundStack(StackLines& lines, std::uint64_t pc) {
    g_unwound.n = 0;
    _Unwind_Backtrace(collectFrame, &g_unwound);
    int first = -1;
    for (int i = 0; i < g_unwound.n && first < 0; ++i)
        if (g_unwound.pc[i] == pc) first = i;
    if (first < 0 || g_unwound.n - first < 2) return false;
    for (int i = first; i < g_unwound.n; ++i) {
        // a return address lies just below its callee's canonical frame address
        if (!lines.add(g_unwound.pc[i], i == first ? 0 : g_unwound.cfa[i - 1])) break;
    }
    return true;
}

void writeCallStack(Out& o, std::uint64_t pc, std::uint64_t fp) {
    o.str("\r\nCall Stack:");
    StackLines lines{o};
    if (writeUnwoundStack(lines, pc)) return;
    // Without the unwinder's frames: the chain of frame records (every build
    // keeps its frame pointers), the first made up from the fault.
    std::uint64_t recordAt = 0;  // where the record of pc lies (none for the first, made from the fault)
    for (int i = 0; i < kMaxFrames; ++i) {
        if (!lines.add(pc, recordAt + 16)) break;
        std::uint64_t record[2];  // the caller's frame pointer, the return address
        if (fp == 0 || (i > 0 && fp <= recordAt) || !readWords(fp, record, sizeof record)) break;
        recordAt = fp;
        pc = record[1];
        fp = record[0];
    }
}

std::uint32_t codeOf(int sig) {
    switch (sig) {
    case SIGSEGV:
    case SIGBUS: return kCodeAccessViolation;
    case SIGILL: return 0xC000001Du;  // illegal instruction
    case SIGFPE: return 0xC0000094u;  // integer division by zero
    case SIGABRT: return 0x40000015u; // fatal application exit
    default: return 0;
    }
}

// The report text; its length (the question and a zero byte follow it in buf).
std::size_t buildReport(char* buf, int sig, const siginfo_t* info, const ucontext_t* uc, std::uint32_t code,
                        const char* what) {
    const std::size_t tail = std::strlen(kCrashQuestion) + 1;
    Out o{buf, kCrashReportSize - tail};
    const greg_t* r = uc->uc_mcontext.gregs;
    const auto pc = static_cast<std::uint64_t>(r[REG_RIP]);
    o.str(g_systemLine);
    o.str("\r\nProcess:  ");
    o.str(g_programPath);
    Module m;
    if (moduleOf(pc, &m)) {
        o.str("\r\nModule:  ");
        o.str(m.path);
        writeFileDate(o, m.path);
    } else {
        o.str("\r\nException Addr:  ");
        o.hex(pc, 16);
    }
    o.str("\r\nException Code:  ");
    o.hex(code, 8);
    if (sig == SIGSEGV || sig == SIGBUS) {
        // bit 1 of the page fault's error code: the access was a write
        o.str((r[REG_ERR] & 2) ? "\r\nWrite Address:  " : "\r\nRead Address:  ");
        o.hex(reinterpret_cast<std::uint64_t>(info ? info->si_addr : nullptr), 16);
    }
    if (what) {
        o.str("\r\nException:  ");
        for (int k = 0; k < 200 && what[k]; ++k) o.ch(what[k] >= ' ' ? what[k] : '?');
    }
    o.str("\r\nInstruction: ");
    unsigned char bytes[16];
    const bool readable = readWords(pc, bytes, sizeof bytes);
    for (int k = 0; k < 16; ++k) {
        o.ch(' ');
        if (readable) o.hex(bytes[k], 2);
        else o.str("??");
    }
    auto reg = [&](const char* name, int index) {
        o.str(name);
        o.str(": ");
        o.hex(static_cast<std::uint64_t>(r[index]), 16);
    };
    o.str("\r\nRegisters:\r\n");
    reg("RAX", REG_RAX), o.str("  "), reg("RBX", REG_RBX), o.str("  "), reg("RCX", REG_RCX), o.str("  "), reg("RDX", REG_RDX);
    o.str("\r\n");
    reg("RSI", REG_RSI), o.str("  "), reg("RDI", REG_RDI), o.str("  "), reg("RSP", REG_RSP), o.str("  "), reg("RBP", REG_RBP);
    o.str("\r\n");
    reg("RIP", REG_RIP);
    o.str("  EFlags: ");
    o.hex(static_cast<std::uint64_t>(r[REG_EFL]), 8);
    writeCallStack(o, pc, static_cast<std::uint64_t>(r[REG_RBP]));
    const std::size_t n = o.n;
    std::memcpy(buf + n, kCrashQuestion, tail);  // with its zero byte
    return n + tail;
}

void writeReport(const char* text, std::size_t size) {
    ::unlink(g_reportPath);
    const int fd = ::open(g_reportPath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    std::size_t done = 0;
    while (done < size) {
        const ssize_t w = ::write(fd, text + done, size - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        done += static_cast<std::size_t>(w);
    }
    ::close(fd);
}

void onFatalSignal(int sig, siginfo_t* info, void* context) {
    if (g_inHandler.fetch_add(1) == 0) {
        const std::size_t n = buildReport(g_report, sig, info, static_cast<const ucontext_t*>(context), codeOf(sig), nullptr);
        writeReport(g_report, n);
    }
    // 255: the message loop's -1; no core file. The raw system call, not
    // _exit(): the fault may have struck inside the allocator, and nothing
    // that runs before the process ends may wait on a lock it holds (an
    // address-checked build unpoisons the stacks before a call that does not
    // return, and that allocates).
    for (;;) ::syscall(SYS_exit_group, 255);
}

}  // namespace

std::string CrashReportPath() {
    char folder[1024];
    if (CLogFile::GetLogFolder(folder, sizeof folder) != 0) return {};
    return std::string(folder) + kCrashReportFile;
}

bool CrashGuardInstalled() { return g_installed.load(); }

bool InstallCrashGuard() {
    if (g_installed.load()) return true;
    const std::string path = CrashReportPath();
    if (path.empty()) return false;
    copyText(g_reportPath, sizeof g_reportPath, path);
    char exe[1024];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    exe[n > 0 ? n : 0] = '\0';
    copyText(g_programPath, sizeof g_programPath, exe);
    struct utsname u {};
    std::string system = "System:  ";
    if (::uname(&u) == 0)
        system += std::string(u.sysname) + " " + u.release + " " + u.version + ", " + u.machine;
    copyText(g_systemLine, sizeof g_systemLine, system);

    // the unwinder's first walk binds what it needs here, outside any handler
    g_unwound.n = 0;
    _Unwind_Backtrace(collectFrame, &g_unwound);

    stack_t ss{};
    ss.ss_sp = g_altStack;
    ss.ss_size = sizeof g_altStack;
    if (::sigaltstack(&ss, nullptr) != 0) return false;
    struct sigaction sa {};
    sa.sa_sigaction = onFatalSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    for (int sig : kSignals) ::sigaction(sig, &sa, nullptr);
    g_installed = true;
    return true;
}

void WriteExceptionReport(const char* what) {
    if (!g_installed.load() || g_inHandler.fetch_add(1) != 0) return;
    ucontext_t uc{};
    ::getcontext(&uc);
    const std::size_t n = buildReport(g_report, 0, nullptr, &uc, kCodeCppException, what ? what : "unknown");
    writeReport(g_report, n);
}

bool AskAboutNewCrashReport() {
    const std::string path = CrashReportPath();
    if (path.empty()) return false;
    // Only the report the guard wrote: a regular file of its own name, 0600,
    // opened without blocking and without following a link. Anything else
    // planted there is neither shown nor changed.
    const int fd = nyx::os::openRegularFile(path, O_RDONLY);
    if (fd < 0) return false;
    struct stat st {};
    // a report the guard wrote is 0600; one asked about is made read-only
    if (::fstat(fd, &st) != 0 || (st.st_mode & S_IWUSR) == 0 || st.st_nlink != 1 || st.st_uid != ::geteuid()) {
        ::close(fd);
        return false;
    }
    std::string text(static_cast<std::size_t>(st.st_size < static_cast<off_t>(kCrashReportSize) ? st.st_size : kCrashReportSize), '\0');
    const ssize_t got = ::read(fd, text.data(), text.size());
    ::fchmod(fd, 0400);
    ::close(fd);
    text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    if (const auto z = text.find('\0'); z != std::string::npos) text.resize(z);
    const int answer = nyx::os::messageBox(text, "Velmora Exception", nyx::os::MB_YESNO | nyx::os::MB_ICONERROR);
    const DWORD crashDump = answer == nyx::os::IDYES ? 0 : 1;
    WriteRegistryValue("Velmora", "CrashDump", nyx::os::REG_DWORD, &crashDump, sizeof crashDump,
                       nyx::os::HKEY_CURRENT_USER);
    return true;
}

bool GuardedApplication::notify(QObject* receiver, QEvent* e) {
    try {
        return QApplication::notify(receiver, e);
    } catch (const std::exception& x) {
        if (!CrashGuardInstalled()) throw;
        WriteExceptionReport(x.what());
    } catch (...) {
        if (!CrashGuardInstalled()) throw;
        WriteExceptionReport("unknown exception");
    }
    QCoreApplication::exit(-1);
    return false;
}
