#include "os/probe.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

namespace nyx::os {
namespace {

// Once process_vm_* is found blocked (seccomp), every later probe uses the pipe.
std::atomic<bool> g_vmBlocked{false};
std::atomic<bool> g_forceFallback{false};

enum class Result { Ok, Fault, Blocked, Failed };

constexpr std::size_t kBatch = 256;

// The probed addresses: the first byte of the range, then the first byte of
// every further page the range touches.
struct Walk {
    std::uintptr_t start, firstPage, pageSize;
    std::size_t count;
    Walk(std::uintptr_t a, std::size_t n) : start(a) {
        pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
        firstPage = a & ~(pageSize - 1);
        const std::uintptr_t lastPage = (a + n - 1) & ~(pageSize - 1);
        count = static_cast<std::size_t>((lastPage - firstPage) / pageSize) + 1;
    }
    void* at(std::size_t i) const {
        return reinterpret_cast<void*>(i == 0 ? start : firstPage + i * pageSize);
    }
};

Result fromErrno(ssize_t got, std::size_t want) {
    if (got == static_cast<ssize_t>(want)) return Result::Ok;
    if (got >= 0 || errno == EFAULT) return Result::Fault;  // a partial transfer stopped at a fault
    if (errno == EPERM || errno == ENOSYS) return Result::Blocked;  // seccomp profiles
    return Result::Failed;
}

Result vmProbe(const Walk& w, bool write) {
    unsigned char bytes[kBatch];
    iovec remote[kBatch];
    for (std::size_t done = 0; done < w.count;) {
        const std::size_t k = std::min(kBatch, w.count - done);
        for (std::size_t i = 0; i < k; ++i) remote[i] = {w.at(done + i), 1};
        iovec local{bytes, k};
        Result r = fromErrno(::process_vm_readv(::getpid(), &local, 1, remote, k, 0), k);
        if (r == Result::Ok && write)
            r = fromErrno(::process_vm_writev(::getpid(), &local, 1, remote, k, 0), k);
        if (r != Result::Ok) return r;
        done += k;
    }
    return Result::Ok;
}

// Fallback: the kernel copies through a pipe of our own. write() from the
// range fails with EFAULT where it cannot be read, read() into it where it
// cannot be written. /proc/self/mem is not usable here: it accesses memory
// the way a debugger does and ignores PROT_NONE and read-only protection.
bool pipeProbe(const Walk& w, bool write) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    bool ok = true;
    for (std::size_t i = 0; ok && i < w.count; ++i) {
        void* addr = w.at(i);
        ok = ::write(fds[1], addr, 1) == 1;
        if (!ok) break;
        unsigned char byte;
        // write it back unchanged: the byte read from the pipe lands at addr
        ok = write ? ::read(fds[0], addr, 1) == 1 : ::read(fds[0], &byte, 1) == 1;
    }
    ::close(fds[0]);
    ::close(fds[1]);
    return ok;
}

bool probe(const void* p, std::size_t n, bool write) {
    if (p == nullptr) return false;
    if (n == 0) return true;
    const auto a = reinterpret_cast<std::uintptr_t>(p);
    if (a + (n - 1) < a) return false;
    const Walk w(a, n);
    if (!g_forceFallback.load(std::memory_order_relaxed) && !g_vmBlocked.load(std::memory_order_relaxed)) {
        const Result r = vmProbe(w, write);
        if (r == Result::Ok || r == Result::Fault) return r == Result::Ok;
        if (r == Result::Blocked) g_vmBlocked.store(true, std::memory_order_relaxed);
    }
    return pipeProbe(w, write);
}

}  // namespace

bool canRead(const void* p, std::size_t n) { return probe(p, n, false); }
bool canWrite(void* p, std::size_t n) { return probe(p, n, true); }

namespace detail {
void forceProbeFallback(bool on) { g_forceFallback.store(on); }
}  // namespace detail

}  // namespace nyx::os
