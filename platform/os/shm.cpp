#include "os/shm.h"
#include "os/shm_sweep.h"

#include "os/folders.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace nyx::os {
namespace {

constexpr std::uint32_t kMagic = 0x5348594eu;  // "NYHS"
constexpr std::uint32_t kVersion = 1;
constexpr int kMaxUsers = 64;
constexpr int kInitWaitMs = 2000;  // a creator that has not finished by then has died
// A process may be stopped (or hostile) while holding a header lock: nobody
// waits longer than this for it.
constexpr int kLockWaitMs = 2000;

struct User {
    std::int32_t pid;
    std::uint32_t count;
    std::uint64_t startTime;  // tells a reused PID from the process that attached
};

// Lives at the start of every segment; the caller's bytes follow at kDataOffset.
struct Header {
    std::uint32_t magic;
    std::uint32_t version;
    std::uint32_t ready;     // set (release) by the creator when the segment is usable
    std::uint32_t unlinked;  // the last user removed the name: attachers must start afresh
    std::uint64_t dataSize;
    pthread_mutex_t lock;    // robust, process-shared: guards the fields below
    std::uint32_t users;
    std::uint32_t reserved;
    User user[kMaxUsers];
};

constexpr std::size_t kDataOffset = (sizeof(Header) + 63) & ~std::size_t(63);

DWORD errorFromErrno(int e) {
    switch (e) {
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOMEM:
    case ENOSPC:
    case EMFILE:
    case ENFILE: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_INVALID_PARAMETER;
    }
}

// Start time of a process in clock ticks since boot (field 22 of
// /proc/<pid>/stat); 0 when the process is gone or a zombie.
std::uint64_t processStartTime(std::int32_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
    FILE* f = std::fopen(path, "r");
    if (!f) return 0;
    char buf[1024];
    const std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = 0;
    const char* p = std::strrchr(buf, ')');  // the command name may hold spaces and ')'
    if (!p || p[1] != ' ') return 0;
    p += 2;
    if (*p == 'Z' || *p == 'X') return 0;
    for (int field = 3; field < 22 && p; ++field) {
        p = std::strchr(p, ' ');
        if (p) ++p;
    }
    return p ? std::strtoull(p, nullptr, 10) : 0;
}

bool userAlive(const User& u) {
    if (u.pid <= 0) return false;
    const std::uint64_t st = processStartTime(u.pid);
    if (st == 0) {
        if (::access("/proc/self/stat", R_OK) == 0) return false;  // gone or a zombie
        // no /proc here: ask the kernel
        return ::kill(u.pid, 0) == 0 || errno == EPERM;
    }
    return u.startTime == 0 || u.startTime == st;
}

// Takes the header lock within kLockWaitMs; a holder that died leaves only
// bookkeeping we repair. False when the lock could not be had (a holder that
// does not let go, or a lock word that is no lock); the header is then left alone.
bool lockHeader(Header* h) {
    timespec until {};
    ::clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += kLockWaitMs / 1000;
    until.tv_nsec += (kLockWaitMs % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
        ++until.tv_sec;
        until.tv_nsec -= 1000000000L;
    }
    const int rc = ::pthread_mutex_timedlock(&h->lock, &until);
    if (rc == EOWNERDEAD) ::pthread_mutex_consistent(&h->lock);
    if (rc != 0 && rc != EOWNERDEAD) return false;
    // The user table is the other processes' writing: a count past the table is damage.
    if (h->users > kMaxUsers) {
        ::pthread_mutex_unlock(&h->lock);
        return false;
    }
    return true;
}

void unlockHeader(Header* h) { ::pthread_mutex_unlock(&h->lock); }

// Drops users whose process died without detaching; returns the live attach count.
int purgeDead(Header* h) {
    int live = 0;
    std::uint32_t out = 0;
    for (std::uint32_t i = 0; i < h->users && i < kMaxUsers; ++i) {
        if (h->user[i].count == 0 || !userAlive(h->user[i])) continue;
        live += static_cast<int>(h->user[i].count);
        h->user[out++] = h->user[i];
    }
    for (std::uint32_t i = out; i < kMaxUsers; ++i) h->user[i] = User{};
    h->users = out;
    return live;
}

bool addSelf(Header* h) {
    const std::int32_t pid = static_cast<std::int32_t>(::getpid());
    for (std::uint32_t i = 0; i < h->users; ++i) {
        if (h->user[i].pid == pid) {
            ++h->user[i].count;
            return true;
        }
    }
    if (h->users >= kMaxUsers) return false;
    h->user[h->users++] = User{pid, 1, processStartTime(pid)};
    return true;
}

void removeSelf(Header* h) {
    const std::int32_t pid = static_cast<std::int32_t>(::getpid());
    for (std::uint32_t i = 0; i < h->users; ++i) {
        if (h->user[i].pid == pid && h->user[i].count > 0) {
            --h->user[i].count;
            return;
        }
    }
}

bool initLock(pthread_mutex_t* m) {
    pthread_mutexattr_t a;
    ::pthread_mutexattr_init(&a);
    ::pthread_mutexattr_setpshared(&a, PTHREAD_PROCESS_SHARED);
    ::pthread_mutexattr_setrobust(&a, PTHREAD_MUTEX_ROBUST);
    const int rc = ::pthread_mutex_init(m, &a);
    ::pthread_mutexattr_destroy(&a);
    return rc == 0;
}

std::string escapeName(const std::string& name) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : name) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
            c == '_' || c == '-') {
            out += static_cast<char>(c);
        } else {
            out += '+';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::uint64_t fnv1a(const std::string& s) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

void sleepShort() {
    timespec ts{0, 1000000};
    ::nanosleep(&ts, nullptr);
}

}  // namespace

namespace {

// The object's file name in the folder: "<kind>-<name>", escaped.
std::string objectFileName(const char* kind, const std::string& name) {
    std::string esc = escapeName(name);
    if (esc.size() > 180) {
        // NAME_MAX is 255: keep a readable head and make the rest a hash
        char tail[20];
        std::snprintf(tail, sizeof tail, "~%016llx", static_cast<unsigned long long>(fnv1a(name)));
        esc = esc.substr(0, 160) + tail;
    }
    return std::string(kind) + "-" + esc;
}

// The folder of this user's objects, opened and checked through the
// descriptor: a folder of this user's that no one else can write to. Names
// are opened relative to it, so a folder swapped after the check is never
// used. -1 when there is none (runtimeDir() tells why).
int openObjectFolder(const std::string& path) {
    if (path.empty()) return -1;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

struct FolderFd {
    int fd;
    explicit FolderFd(int f) : fd(f) {}
    ~FolderFd() {
        if (fd >= 0) ::close(fd);
    }
    FolderFd(const FolderFd&) = delete;
    FolderFd& operator=(const FolderFd&) = delete;
};

// An object whose name is an existing file of ours in the folder: a regular
// file of one name. Anything else is neither read nor written.
bool ourObjectFile(const struct stat& st) {
    return S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == ::geteuid();
}

// Where this user's folder cannot be had (another user took its name first,
// see runtimeDir), named objects are this process's own: a second open of a
// name in the process meets the first, other processes do not. What must be
// shared between processes is then unavailable, so a caller that needs it
// asks runtimeDir() itself; what only lends itself to sharing (the records
// and locks of the interface libraries, whose ports are claimed through a
// file of the data folder) goes on working.
struct LocalSegment {
    void* mem = nullptr;
    std::size_t size = 0;
    int refs = 0;
};
std::mutex& localLock() {
    static std::mutex* m = new std::mutex;  // never destroyed: objects may detach at exit
    return *m;
}
std::map<std::string, LocalSegment>& localSegments() {
    static auto* m = new std::map<std::string, LocalSegment>;
    return *m;
}

}  // namespace

std::string kernelObjectName(const char* kind, const std::string& name) {
    const std::string folder = runtimeDir();
    return folder.empty() ? std::string() : folder + "/" + objectFileName(kind, name);
}

struct SharedMemory::Impl {
    std::string name;
    std::string sysName;   // the file's path; "" for an object of this process only
    std::string folder;    // the folder it was opened in
    std::string fileName;  // its name there (the key of a process's own object)
    Header* hdr = nullptr;
    std::size_t mapSize = 0;
    bool created = false;
    bool local = false;
};

namespace {

// Opens or makes an object of this process only (see LocalSegment).
std::unique_ptr<SharedMemory::Impl> openLocal(std::unique_ptr<SharedMemory::Impl> d, std::size_t size,
                                              const std::function<void(void*)>& init, bool create) {
    std::lock_guard<std::mutex> lock(localLock());
    auto& table = localSegments();
    auto it = table.find(d->fileName);
    if (it == table.end()) {
        if (!create) {
            setLastError(ERROR_FILE_NOT_FOUND);
            return nullptr;
        }
        const std::size_t total = kDataOffset + size;
        void* p = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) {
            setLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        auto* h = static_cast<Header*>(p);
        h->magic = kMagic;
        h->version = kVersion;
        h->dataSize = size;
        h->ready = 1;
        if (init) init(static_cast<char*>(p) + kDataOffset);
        it = table.emplace(d->fileName, LocalSegment{p, total, 0}).first;
        d->created = true;
    } else if (create && static_cast<Header*>(it->second.mem)->dataSize < size) {
        setLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    ++it->second.refs;
    d->hdr = static_cast<Header*>(it->second.mem);
    d->mapSize = it->second.size;
    d->local = true;
    setLastError(d->created ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
    return d;
}

}  // namespace

SharedMemory::SharedMemory(std::unique_ptr<Impl> d) : d_(std::move(d)) {}

std::unique_ptr<SharedMemory> SharedMemory::openOrCreate(const std::string& name, std::size_t size,
                                                         const std::function<void(void*)>& init) {
    return openOrCreateKind("sm", name, size, init);
}

std::unique_ptr<SharedMemory> SharedMemory::openOrCreateKind(const char* kind, const std::string& name,
                                                             std::size_t size,
                                                             const std::function<void(void*)>& init) {
    if (name.empty() || size == 0 || size > (std::size_t(1) << 40)) {
        setLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto d = std::make_unique<Impl>();
    d->name = name;
    d->fileName = objectFileName(kind, name);
    d->folder = runtimeDir();
    const FolderFd dir(openObjectFolder(d->folder));
    if (dir.fd < 0) {
        d = openLocal(std::move(d), size, init, true);
        return d ? std::unique_ptr<SharedMemory>(new SharedMemory(std::move(d))) : nullptr;
    }
    d->sysName = d->folder + "/" + d->fileName;
    const char* file = d->fileName.c_str();

    for (int attempt = 0; attempt < 100; ++attempt) {
        int fd = ::openat(dir.fd, file, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::fchmod(fd, 0600);  // whatever the umask: the objects serve this user's processes only
            const std::size_t total = kDataOffset + size;
            void* p = MAP_FAILED;
            if (::ftruncate(fd, static_cast<off_t>(total)) == 0) {
                p = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            }
            const int err = errno;
            ::close(fd);
            if (p == MAP_FAILED) {
                ::unlinkat(dir.fd, file, 0);
                setLastError(errorFromErrno(err));
                return nullptr;
            }
            auto* h = static_cast<Header*>(p);  // ftruncate zero-filled it
            h->magic = kMagic;
            h->version = kVersion;
            h->dataSize = size;
            if (!initLock(&h->lock)) {
                ::munmap(p, total);
                ::unlinkat(dir.fd, file, 0);
                setLastError(ERROR_NOT_ENOUGH_MEMORY);
                return nullptr;
            }
            addSelf(h);
            if (init) init(static_cast<char*>(p) + kDataOffset);
            __atomic_store_n(&h->ready, 1u, __ATOMIC_RELEASE);
            d->hdr = h;
            d->mapSize = total;
            d->created = true;
            setLastError(ERROR_SUCCESS);
            return std::unique_ptr<SharedMemory>(new SharedMemory(std::move(d)));
        }
        if (errno != EEXIST) {
            setLastError(errorFromErrno(errno));
            return nullptr;
        }
        // O_NONBLOCK: nothing at the name can block us; what is not a file
        // of our own making is refused below.
        fd = ::openat(dir.fd, file, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT) continue;  // the last user removed it meanwhile
            setLastError(errno == ELOOP ? ERROR_ACCESS_DENIED : errorFromErrno(errno));
            return nullptr;
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !ourObjectFile(st)) {
            ::close(fd);
            setLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        // the creator may still be sizing and filling it
        int waited = 0;
        while (::fstat(fd, &st) == 0 && static_cast<std::size_t>(st.st_size) < kDataOffset &&
               waited < kInitWaitMs) {
            sleepShort();
            ++waited;
        }
        if (static_cast<std::size_t>(st.st_size) < kDataOffset) {
            ::close(fd);
            ::unlinkat(dir.fd, file, 0);  // its creator died half-way
            continue;
        }
        const std::size_t total = static_cast<std::size_t>(st.st_size);
        void* p = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        const int err = errno;
        ::close(fd);
        if (p == MAP_FAILED) {
            setLastError(errorFromErrno(err));
            return nullptr;
        }
        auto* h = static_cast<Header*>(p);
        while (__atomic_load_n(&h->ready, __ATOMIC_ACQUIRE) == 0 && waited < kInitWaitMs) {
            sleepShort();
            ++waited;
        }
        if (__atomic_load_n(&h->ready, __ATOMIC_ACQUIRE) == 0) {
            ::munmap(p, total);
            ::unlinkat(dir.fd, file, 0);
            continue;
        }
        if (h->magic != kMagic || h->version != kVersion || h->dataSize > total - kDataOffset) {
            ::munmap(p, total);
            setLastError(ERROR_INVALID_HANDLE);  // not one of ours
            return nullptr;
        }
        if (!lockHeader(h)) {
            ::munmap(p, total);
            setLastError(ERROR_TIMEOUT);
            return nullptr;
        }
        if (h->unlinked) {
            unlockHeader(h);
            ::munmap(p, total);
            continue;
        }
        const int live = purgeDead(h);
        if (h->dataSize < size) {
            unlockHeader(h);
            ::munmap(p, total);
            setLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        if (!addSelf(h)) {
            unlockHeader(h);
            ::munmap(p, total);
            setLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        if (live == 0) {
            // only dead users held it: it starts afresh, as if just created
            void* data = static_cast<char*>(p) + kDataOffset;
            std::memset(data, 0, h->dataSize);
            if (init) init(data);
            d->created = true;
        }
        unlockHeader(h);
        d->hdr = h;
        d->mapSize = total;
        setLastError(d->created ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
        return std::unique_ptr<SharedMemory>(new SharedMemory(std::move(d)));
    }
    setLastError(ERROR_TIMEOUT);
    return nullptr;
}

std::unique_ptr<SharedMemory> SharedMemory::openExisting(const std::string& name) {
    if (name.empty()) {
        setLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto d = std::make_unique<Impl>();
    d->name = name;
    d->fileName = objectFileName("sm", name);
    d->folder = runtimeDir();
    const FolderFd dir(openObjectFolder(d->folder));
    if (dir.fd < 0) {
        d = openLocal(std::move(d), 0, {}, false);
        return d ? std::unique_ptr<SharedMemory>(new SharedMemory(std::move(d))) : nullptr;
    }
    d->sysName = d->folder + "/" + d->fileName;
    const int fd = ::openat(dir.fd, d->fileName.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        setLastError(errno == ELOOP ? ERROR_ACCESS_DENIED : errorFromErrno(errno));
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !ourObjectFile(st)) {
        ::close(fd);
        setLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    if (static_cast<std::size_t>(st.st_size) < kDataOffset) {
        ::close(fd);
        setLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    const std::size_t total = static_cast<std::size_t>(st.st_size);
    void* p = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    const int err = errno;
    ::close(fd);
    if (p == MAP_FAILED) {
        setLastError(errorFromErrno(err));
        return nullptr;
    }
    auto* h = static_cast<Header*>(p);
    if (__atomic_load_n(&h->ready, __ATOMIC_ACQUIRE) == 0 || h->magic != kMagic || h->version != kVersion ||
        h->dataSize > total - kDataOffset) {
        ::munmap(p, total);
        setLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!lockHeader(h)) {
        ::munmap(p, total);
        setLastError(ERROR_TIMEOUT);
        return nullptr;
    }
    if (h->unlinked || !addSelf(h)) {
        const bool gone = h->unlinked != 0;
        unlockHeader(h);
        ::munmap(p, total);
        setLastError(gone ? ERROR_FILE_NOT_FOUND : ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    unlockHeader(h);
    d->hdr = h;
    d->mapSize = total;
    setLastError(ERROR_ALREADY_EXISTS);
    return std::unique_ptr<SharedMemory>(new SharedMemory(std::move(d)));
}

SharedMemory::~SharedMemory() {
    Header* h = d_->hdr;
    if (d_->local) {
        std::lock_guard<std::mutex> lock(localLock());
        auto it = localSegments().find(d_->fileName);
        if (it != localSegments().end() && --it->second.refs == 0) {
            ::munmap(it->second.mem, it->second.size);
            localSegments().erase(it);
        }
        return;
    }
    // Without the lock the attach stays counted; the next attach finds this process gone.
    if (lockHeader(h)) {
        removeSelf(h);
        if (purgeDead(h) == 0) {
            h->unlinked = 1;
            const FolderFd dir(openObjectFolder(d_->folder));
            if (dir.fd >= 0) ::unlinkat(dir.fd, d_->fileName.c_str(), 0);
        }
        unlockHeader(h);
    }
    ::munmap(h, d_->mapSize);
}

void* SharedMemory::data() const { return reinterpret_cast<char*>(d_->hdr) + kDataOffset; }
std::size_t SharedMemory::size() const { return static_cast<std::size_t>(d_->hdr->dataSize); }
bool SharedMemory::created() const { return d_->created; }
const std::string& SharedMemory::name() const { return d_->name; }
const std::string& SharedMemory::systemName() const { return d_->sysName; }

int SharedMemory::attachCount() const {
    if (d_->local) {
        std::lock_guard<std::mutex> lock(localLock());
        auto it = localSegments().find(d_->fileName);
        return it != localSegments().end() ? it->second.refs : 0;
    }
    if (!lockHeader(d_->hdr)) return -1;
    const int live = purgeDead(d_->hdr);
    unlockHeader(d_->hdr);
    return live;
}

namespace {

// An object of the folder left by processes that are all gone: true when it
// was removed. Anything else is left alone: one that is not a regular file
// of ours or not of our making, one a live process uses or whose header
// lock someone holds, and one whose creator may still be filling it.
bool removeIfStale(int dir, const char* file) {
    const int fd = ::openat(dir, file, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !ourObjectFile(st) || static_cast<std::size_t>(st.st_size) < kDataOffset) {
        ::close(fd);
        return false;
    }
    void* p = ::mmap(nullptr, kDataOffset, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (p == MAP_FAILED) return false;
    auto* h = static_cast<Header*>(p);
    bool removed = false;
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const bool settled = __atomic_load_n(&h->ready, __ATOMIC_ACQUIRE) != 0 ||
                         now.tv_sec - st.st_mtim.tv_sec > 2 * (kInitWaitMs / 1000 + 1);
    if (h->magic == kMagic && h->version == kVersion && settled) {
        // Only a free lock is taken: a holder is alive, or stopped, and keeps it.
        int rc = __atomic_load_n(&h->ready, __ATOMIC_ACQUIRE) != 0 ? ::pthread_mutex_trylock(&h->lock) : 0;
        if (rc == EOWNERDEAD) rc = ::pthread_mutex_consistent(&h->lock);
        const bool locked = rc == 0 && __atomic_load_n(&h->ready, __ATOMIC_ACQUIRE) != 0;
        if ((locked && h->users <= kMaxUsers && !h->unlinked && purgeDead(h) == 0) ||
            __atomic_load_n(&h->ready, __ATOMIC_ACQUIRE) == 0) {
            // as the last user's detach does: an attacher that comes now starts afresh
            h->unlinked = 1;
            removed = ::unlinkat(dir, file, 0) == 0;
        }
        if (locked) ::pthread_mutex_unlock(&h->lock);
    }
    ::munmap(p, kDataOffset);
    return removed;
}

}  // namespace

int removeStaleKernelObjects() {
    const FolderFd dir(openObjectFolder(runtimeDir()));
    if (dir.fd < 0) return 0;
    // the listing reads through a second descriptor of the same folder
    const int listFd = ::fcntl(dir.fd, F_DUPFD_CLOEXEC, 0);
    DIR* list = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!list) {
        if (listFd >= 0) ::close(listFd);
        return 0;
    }
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(list)) {
        const std::string n = e->d_name;
        if (n.rfind("sm-", 0) == 0 || n.rfind("ev-", 0) == 0 || n.rfind("mx-", 0) == 0) names.push_back(n);
    }
    ::closedir(list);
    int removed = 0;
    for (const std::string& n : names) removed += removeIfStale(dir.fd, n.c_str()) ? 1 : 0;
    return removed;
}

}  // namespace nyx::os
