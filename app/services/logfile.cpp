/*
 * Keeps a size-limited text log on disk and a copy of its content in memory, the mirror, which
 * Contains searches. Init runs Open once, and Open decides from the existing file whether logging
 * starts on. Writes take m_mutex, append to the file and then bring the mirror level with it; a
 * write that would pass the limit goes through RecreateImpl, which starts a new file and sends its
 * header back through WriteImpl. The lock order is m_mutex first, then m_mirrorLock. Code that
 * runs inside Open must use the Impl methods, because the public ones call Init again and would
 * block on the same once flag.
 */
#include "services/logfile.h"

#include "os/files.h"
#include "os/folders.h"
#include "os/mutex.h"
#include "os/prompt.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

CLogFile g_LogFile;

namespace {

constexpr const char* kOversizeText = "Logfile to big. Deleting contents!";

std::mutex g_screenLock;
LogScreenInfo g_screen;

// Returns a copy, so g_screenLock is not held while the header line is written.
LogScreenInfo screenInfo() {
    std::lock_guard<std::mutex> lock(g_screenLock);
    return g_screen;
}

bool writeAll(int fd, const char* data, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, data, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write may take only part of the data; the loop goes on with the rest.
        data += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// Reads exactly n bytes from offset without moving the file position. Reaching the end of the file
// early counts as failure, and out then has its full size but only part of the data.
bool readAt(int fd, std::string& out, std::int64_t offset, std::int64_t n) {
    out.resize(static_cast<std::size_t>(n));
    std::int64_t done = 0;
    while (done < n) {
        ssize_t r = ::pread(fd, out.data() + done, static_cast<std::size_t>(n - done), offset + done);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        done += r;
    }
    return true;
}

std::string userName() {
    char buf[100] = {};
    struct passwd pw {};
    struct passwd* res = nullptr;
    char scratch[1024];
    // A user without an entry gives result 0 with res null, so both are tested. The name points
    // into scratch and has to be copied before the function returns.
    if (::getpwuid_r(::geteuid(), &pw, scratch, sizeof scratch, &res) == 0 && res && res->pw_name) {
        std::snprintf(buf, sizeof buf, "%s", res->pw_name);
    }
    return buf;
}

std::string computerName() {
    char buf[100] = {};
    if (::gethostname(buf, sizeof buf) != 0) buf[0] = '\0';
    // gethostname need not terminate a name that it cut short.
    buf[sizeof buf - 1] = '\0';
    return buf;
}

}  // namespace

// Affects only headers written after the call; one already in the log stays as it is.
void SetLogScreenInfo(const LogScreenInfo& info) {
    std::lock_guard<std::mutex> lock(g_screenLock);
    g_screen = info;
}

CLogFile::CLogFile() = default;

CLogFile::~CLogFile() {
    // The global pointer is cleared only if it refers to this object's instance; Open leaves a
    // pointer that was already set alone.
    if (g_CpuInfo && g_CpuInfo == m_cpuInfo.get()) g_CpuInfo = nullptr;
}

void CLogFile::Init() {
    std::call_once(m_initOnce, [this] { Open(); });
}

void CLogFile::Open() {
    // The processor info, the mutex and the version line below must exist before the oversize
    // branch, because RecreateImpl locks the mutex and the header prints the other two.
    m_cpuInfo = std::make_unique<CCpuInfo>();
    if (!g_CpuInfo) g_CpuInfo = m_cpuInfo.get();
    m_mutex = std::make_unique<nyx::os::Mutex>();

    // The folder is not created here: without it logging stays off.
    m_path = nyx::os::nyxDataPath() + "/Velmora.log";

    // The kernel release stands in for the Windows version of the header.
    struct utsname u {};
    if (::uname(&u) == 0) {
        // Parsing stops at the first character that does not fit: "6.8.0-45-generic" gives 6, 8
        // and 0. Numbers that are absent stay 0.
        std::sscanf(u.release, "%d.%d.%d", &m_major, &m_minor, &m_build);
    }
    m_platform = 2;
    char line[96];
    std::snprintf(line, sizeof line, "Linux %d.%d Build %d\r\n", m_major, m_minor, m_build);
    m_windowsLine = line;

    // Only a regular file counts as the log: a link or a FIFO that another
    // user of the shared folder put under its name leaves logging off.
    int fd = nyx::os::openRegularFile(m_path, O_RDONLY);
    if (fd < 0) return;
    GrantEveryoneAccess(m_path.c_str());
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return;
    }
    const std::int64_t length = st.st_size;
    // A log past the limit is recreated by the first write anyway: it is
    // never read (a log of gigabytes would take the memory and the start).
    if (length <= kMaxLogSize) {
        std::string content;
        try {
            // With the room reserved here, the resize in readAt needs no allocation, so running
            // out of memory shows up inside this try. Logging then stays off.
            content.reserve(static_cast<std::size_t>(length) + 1000);
        } catch (const std::bad_alloc&) {
            ::close(fd);
            return;
        }
        if (!readAt(fd, content, 0, length)) {
            ::close(fd);
            return;
        }
        ::close(fd);
        std::lock_guard<std::mutex> lock(m_mirrorLock);
        m_mirror = std::move(content);
        m_capacity = length + 1000;
        m_active = true;
    } else {
        ::close(fd);
        RecreateImpl();
        PostOversizeNotice();
    }
}

void CLogFile::PostOversizeNotice() {
    // Never a modal box here: the writer may be an acquisition thread.
    nyx::os::PromptRequest r;
    r.kind = nyx::os::PromptKind::Notice;
    r.text = kOversizeText;
    r.caption = "Velmora";
    r.style = nyx::os::MB_OK | nyx::os::MB_ICONERROR;
    nyx::os::prompt(r);
}

void CLogFile::Write(const char* text, int length) {
    Init();
    WriteImpl(text, length);
}

void CLogFile::WriteImpl(const char* text, int length) {
    if (!m_active || !text || length <= 0) return;
    // An abandoned mutex counts as obtained, so the code goes on and releases it as usual.
    const DWORD w = m_mutex->wait(100);
    if (w != WAIT_OBJECT_0 && w != WAIT_ABANDONED) return;

    bool oversize = false;
    int fd = nyx::os::openRegularFile(m_path, O_RDWR | O_APPEND);  // never created here, never through a link
    if (fd >= 0) {
        struct stat st {};
        const std::int64_t f = ::fstat(fd, &st) == 0 ? st.st_size : 0;
        // A file of exactly kMaxLogSize bytes is still allowed: at 9999990 bytes, 10 more are
        // appended and 11 re-create the log.
        if (f + length > kMaxLogSize) {
            ::close(fd);
            oversize = true;
            RecreateImpl();
        } else {
            const bool written = writeAll(fd, text, static_cast<std::size_t>(length));
            {
                std::lock_guard<std::mutex> lock(m_mirrorLock);
                const std::int64_t have = static_cast<std::int64_t>(m_mirror.size());
                if (f > have) {
                    // Another process appended meanwhile: take its bytes too,
                    // so Contains sees them.
                    std::string gap;
                    // With 500 bytes mirrored and 540 in the file, the 40 bytes from offset 500
                    // are fetched. If that fails, zeros take their place, so that the mirror
                    // length still equals the file offset for the next write.
                    if (!readAt(fd, gap, have, f - have)) gap.assign(static_cast<std::size_t>(f - have), '\0');
                    m_mirror += gap;
                } else if (f < have) {
                    // The file became shorter than the mirror, so the surplus is cut off before
                    // the new text is added.
                    m_mirror.resize(static_cast<std::size_t>(f));
                }
                // After a failed write the mirror stays behind; any part that did reach the file
                // is picked up as a gap by the next write.
                if (written) m_mirror.append(text, static_cast<std::size_t>(length));
                if (f + length >= m_capacity) {
                    m_capacity = f + length + 1000;
                    m_mirror.reserve(static_cast<std::size_t>(m_capacity));
                }
            }
            // Each line goes to the kernel with its own write; closing the
            // file is the flush that matters for a crash of this process.
            ::close(fd);
        }
    }
    m_mutex->release();
    // Posted after the release, so that the time it takes does not count against the 100 ms other
    // writers wait.
    if (oversize) PostOversizeNotice();
}

// Passes the stored size, so zero bytes inside the text are kept. No line end is added.
void CLogFile::WriteText(const std::string& text) { Write(text.data(), static_cast<int>(text.size())); }

void CLogFile::Recreate() {
    Init();
    RecreateImpl();
}

void CLogFile::RecreateImpl() {
    // Re-entrant: Write calls this while it holds the mutex.
    const DWORD w = m_mutex->wait(5000);
    if (w != WAIT_OBJECT_0 && w != WAIT_ABANDONED) return;

    ::unlink(nyx::os::resolvePath(m_path).c_str());
    {
        std::lock_guard<std::mutex> lock(m_mirrorLock);
        m_mirror.clear();
        m_mirror.shrink_to_fit();
        m_capacity = 0;
    }
    // O_TRUNC covers a file that unlink could not remove: the new header must start at offset 0.
    int fd = nyx::os::createSharedFile(m_path, O_RDWR | O_TRUNC);
    if (fd < 0) {
        // Without a usable file logging goes off, and the mirror, already cleared, stays empty.
        m_active = false;
        m_mutex->release();
        return;
    }
    std::string head(73, '-');
    head += "\r\nNYX Logfile\r\n\r\n";
    const bool ok = writeAll(fd, head.data(), head.size());
    ::close(fd);
    if (!ok) {
        m_active = false;
        m_mutex->release();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mirrorLock);
        m_capacity = static_cast<std::int64_t>(head.size()) + 1000;
        m_mirror.reserve(static_cast<std::size_t>(m_capacity));
        // The mirror must hold the same 90 bytes as the file, or the first header line would see a
        // gap. This block ends before the header is written, since WriteImpl takes m_mirrorLock
        // itself and a std::mutex cannot be locked twice by one thread.
        m_mirror = head;
    }
    // Must be set before the header lines, because WriteImpl drops text while logging is off.
    m_active = true;
    WriteHeaderLines();
    m_active = true;
    m_mutex->release();
}

void CLogFile::WriteHeaderLines() {
    // Uses WriteImpl, not Write, since the header may be written from within Open.
    auto put = [this](const std::string& text) { WriteImpl(text.data(), static_cast<int>(text.size())); };
    char line[512];
    std::snprintf(line, sizeof line, "Username: %s\r\n", userName().c_str());
    put(line);
    std::snprintf(line, sizeof line, "Computername: %s\r\n", computerName().c_str());
    put(line);
    std::snprintf(line, sizeof line, "%s running at %dMHz\r\n", m_cpuInfo->GetName(), m_cpuInfo->GetClockMHz());
    put(line);

    // The last cache level that is known wins.
    int cache = -1;
    if (m_cpuInfo->IsCpuidSupported()) {
        for (int level : {CCpuInfo::CPU_L1_CACHE, CCpuInfo::CPU_L2_CACHE, CCpuInfo::CPU_L3_CACHE}) {
            if (m_cpuInfo->HasFeature(level)) cache = m_cpuInfo->GetCacheSize(level) * 1000;
        }
    }
    // With no known level, -1 / 1000 truncates to 0 and the line reports 0KB.
    std::snprintf(line, sizeof line, "Cachesize is %2dKB\r\n", cache / 1000);
    put(line);

    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    // sysconf returns -1 for a value it cannot tell, which is reported as 0. The unit is a million
    // bytes: 2097152 pages of 4096 bytes print as 8589MB.
    const std::int64_t bytes = pages > 0 && pageSize > 0 ? static_cast<std::int64_t>(pages) * pageSize : 0;
    std::snprintf(line, sizeof line, "Physical memory size is %2dMB\r\n", static_cast<int>(bytes / 1000000));
    put(line);

    put(m_windowsLine);

    const LogScreenInfo screen = screenInfo();
    std::snprintf(line, sizeof line, " Screen resolution: X=%d, Y=%d | Color depth: %d\r\n\r\n", screen.width,
                  screen.height, screen.colorDepth);
    put(line);
}

void CLogFile::Delete() {
    Init();
    const DWORD w = m_mutex->wait(100);
    if (w != WAIT_OBJECT_0 && w != WAIT_ABANDONED) return;
    // With logging off nothing is deleted, even if a file lies under the log's name. The same
    // holds when the mutex is not obtained in time.
    if (m_active) {
        ::unlink(nyx::os::resolvePath(m_path).c_str());
        m_active = false;
        std::lock_guard<std::mutex> lock(m_mirrorLock);
        m_mirror.clear();
        m_mirror.shrink_to_fit();
        m_capacity = 0;
    }
    m_mutex->release();
}

bool CLogFile::IsActive() {
    Init();
    return m_active;
}

bool CLogFile::Contains(const char* text) {
    Init();
    if (!m_active) return true;
    if (!text) return false;
    std::lock_guard<std::mutex> lock(m_mirrorLock);
    // Searches the mirror, not the file, so text appended by another process is found only after
    // the next write from this one. An empty text is found in any log.
    return m_mirror.find(text) != std::string::npos;
}

// Reports the kernel release numbers that Open parsed; a null pointer skips that value.
int CLogFile::GetWindowsVersion(int* platform, int* major, int* minor) {
    Init();
    if (platform) *platform = m_platform;
    if (major) *major = m_major;
    if (minor) *minor = m_minor;
    return 0;
}

std::string CLogFile::GetPath() {
    Init();
    return m_path;
}

void CLogFile::DeleteInterfaceLogs() {
    const std::string temp = nyx::os::windowsDir() + "/temp/";
    // The results are ignored, so a file that does not exist is no error. The log's own state is
    // not touched, hence no Init.
    for (const char* name : {"Brevisto.log", "Lorvanta.log", "VQ4_Cam.log"}) {
        ::unlink(nyx::os::resolvePath(temp + name).c_str());
    }
}

int CLogFile::GetLogFolder(char* buffer, unsigned size) {
    const std::string folder = nyx::os::nyxDataDir() + "/";  // created when missing
    // The terminator counts: a path of 20 characters with its slash needs a size of 21. On failure
    // the buffer is left untouched.
    if (!buffer || folder.size() + 1 > size) return kBufferTooSmall;
    std::memcpy(buffer, folder.c_str(), folder.size() + 1);
    return 0;
}

// Returns 0 even when the file could not be created.
int CLogFile::CreateSharedFile(const std::string& path) {
    int fd = nyx::os::createSharedFile(path);  // mode 0664, never truncated
    if (fd >= 0) ::close(fd);
    return 0;
}

void CLogFile::GrantEveryoneAccess(const char* path) {
    if (path) nyx::os::makeShared(path);
}
