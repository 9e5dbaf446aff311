#include "os/shm.h"
#include "os/shm_sweep.h"

#include "os/folders.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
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

std::string kernelObjectName(const char* kind, const std::string& name) {
    std::string esc = escapeName(name);
    if (esc.size() > 180) {
        // NAME_MAX is 255: keep a readable head and make the rest a hash
        char tail[20];
        std::snprintf(tail, sizeof tail, "~%016llx", static_cast<unsigned long long>(fnv1a(name)));
        esc = esc.substr(0, 160) + tail;
    }
    // One namespace per user: an object another user of the installation
    // made (or planted) under a name never meets this user's processes.
    return "/nyx-" + objectNamespace() + "-u" + std::to_string(::geteuid()) + "-" + kind + "-" + esc;
}

struct SharedMemory::Impl {
    std::string name;
    std::string sysName;
    Header* hdr = nullptr;
    std::size_t mapSize = 0;
    bool created = false;
};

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
    d->sysName = kernelObjectName(kind, name);
    const char* sys = d->sysName.c_str();

    for (int attempt = 0; attempt < 100; ++attempt) {
        int fd = ::shm_open(sys, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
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
                ::shm_unlink(sys);
                setLastError(errorFromErrno(err));
                return nullptr;
            }
            auto* h = static_cast<Header*>(p);  // ftruncate zero-filled it
            h->magic = kMagic;
            h->version = kVersion;
            h->dataSize = size;
            if (!initLock(&h->lock)) {
                ::munmap(p, total);
                ::shm_unlink(sys);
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
        fd = ::shm_open(sys, O_RDWR | O_CLOEXEC, 0);
        if (fd < 0) {
            if (errno == ENOENT) continue;  // the last user removed it meanwhile
            setLastError(errorFromErrno(errno));
            return nullptr;
        }
        // Only an object of this user's making is used: one another user
        // left at the name is neither read nor written.
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink > 1 || st.st_uid != ::geteuid()) {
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
            ::shm_unlink(sys);  // its creator died half-way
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
            ::shm_unlink(sys);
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
    d->sysName = kernelObjectName("sm", name);
    const int fd = ::shm_open(d->sysName.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) {
        setLastError(errorFromErrno(errno));
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) {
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
    // Without the lock the attach stays counted; the next attach finds this process gone.
    if (lockHeader(h)) {
        removeSelf(h);
        if (purgeDead(h) == 0) {
            h->unlinked = 1;
            ::shm_unlink(d_->sysName.c_str());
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
    if (!lockHeader(d_->hdr)) return -1;
    const int live = purgeDead(d_->hdr);
    unlockHeader(d_->hdr);
    return live;
}

namespace {

// A segment named in this namespace, left by processes that are all gone:
// true when it was removed. Anything else is left alone: another user's
// object, one that is not a regular file or not of our making, one a live
// process uses or whose header lock someone holds, and one whose creator may
// still be filling it.
bool removeIfStale(const std::string& sysName) {
    const int fd = ::shm_open(sysName.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        static_cast<std::size_t>(st.st_size) < kDataOffset) {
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
            removed = ::shm_unlink(sysName.c_str()) == 0;
        }
        if (locked) ::pthread_mutex_unlock(&h->lock);
    }
    ::munmap(p, kDataOffset);
    return removed;
}

}  // namespace

int removeStaleKernelObjects() {
    const std::string prefix = "nyx-" + objectNamespace() + "-";
    DIR* dir = ::opendir("/dev/shm");
    if (!dir) return 0;
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(dir))
        if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0) names.push_back(std::string("/") + e->d_name);
    ::closedir(dir);
    int removed = 0;
    for (const std::string& n : names) removed += removeIfStale(n) ? 1 : 0;
    return removed;
}

}  // namespace nyx::os
