/*
 * Gives readers bounded reads at an offset, from memory or from a descriptor, and gives writers an
 * output that has to be committed. Ranges are checked against the size taken when the source was
 * made, and small reads at the start of a file come from a cached head. On the output side the
 * first failed write sticks: later writes are refused and commit abandons the file.
 */
#include "formats/fileio.h"

#include "os/files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace nyx::formats {

// Cuts the request to what the source holds, then reads all of that or reports 0: with size 1000,
// offset 900 and n 200 the result is 100, or 0 if readAt fails.
std::size_t ByteSource::readSome(std::uint64_t offset, void* dst, std::size_t n) const {
    const std::uint64_t total = size();
    if (offset >= total) return 0;
    const std::uint64_t avail = total - offset;
    if (n > avail) n = static_cast<std::size_t>(avail);
    return readAt(offset, dst, n) ? n : 0;
}

bool MemorySource::readAt(std::uint64_t offset, void* dst, std::size_t n) const {
    // Subtracting after the offset test avoids offset + n, which could wrap round and pass.
    if (offset > size_ || n > size_ - offset) return false;
    if (n) std::memcpy(dst, data_ + offset, n);
    return true;
}

FileSource::FileSource(const char* path) {
    if (!path) return;
    fd_ = nyx::os::openInputFile(path);  // regular files only, never blocking on a FIFO
    if (fd_ < 0) return;
    owned_ = true;
    struct stat st {};
    ::fstat(fd_, &st);
    size_ = static_cast<std::uint64_t>(st.st_size);
}

FileSource FileSource::borrow(int fd) {
    FileSource s;
    struct stat st {};
    // The descriptor is not marked as owned, so closing it stays with the caller; anything but a
    // regular file yields a source without one.
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        s.fd_ = fd;
        s.size_ = static_cast<std::uint64_t>(st.st_size);
    }
    return s;
}

FileSource::FileSource(FileSource&& other) noexcept
    : fd_(other.fd_), owned_(other.owned_), size_(other.size_), headHeld_(other.headHeld_) {
    std::memcpy(head_, other.head_, headHeld_);
    // Only one object may close the descriptor, so the moved-from source gives it up.
    other.fd_ = -1;
    other.owned_ = false;
}

FileSource::~FileSource() {
    if (owned_ && fd_ >= 0) ::close(fd_);
}

namespace {

bool preadAll(int fd, std::uint64_t offset, void* dst, std::size_t n) {
    auto* p = static_cast<char*>(dst);
    while (n > 0) {
        const ssize_t r = ::pread(fd, p, n, static_cast<off_t>(offset));
        if (r < 0 && errno == EINTR) continue;
        // A result of 0 means the file ended early, for instance because it shrank after its size
        // was taken; a partial read counts as failure.
        if (r <= 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
        offset += static_cast<std::uint64_t>(r);
    }
    return true;
}

}  // namespace

bool FileSource::readAt(std::uint64_t offset, void* dst, std::size_t n) const {
    if (fd_ < 0 || offset > size_ || n > size_ - offset) return false;
    if (offset + n <= kHead) {
        if (headHeld_ == 0) {
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size_, kHead));
            if (want == 0 || !preadAll(fd_, 0, head_, want)) return n == 0 || preadAll(fd_, offset, dst, n);
            // Set only after the whole head was read, so a failed fill is tried again by the next
            // small read.
            headHeld_ = want;
        }
        if (offset + n <= headHeld_) {
            if (n) std::memcpy(dst, head_ + offset, n);
            return true;
        }
    }
    return preadAll(fd_, offset, dst, n);
}

OutputFile::OutputFile(const char* path) {
    if (!path || !*path) return;
    // A link, FIFO, device or second name of another file at the path is
    // refused (and left as it is): sequences write under derived names.
    file_.emplace(path);
    fd_ = file_->fd();
}

bool OutputFile::write(const void* data, std::size_t n) {
    if (fd_ < 0 || failed_) return false;
    const auto* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t w = ::write(fd_, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            failed_ = true;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

bool OutputFile::write2(const void* a, std::size_t na, const void* b, std::size_t nb) {
    if (fd_ < 0 || failed_) return false;
    iovec v[2] = {{const_cast<void*>(a), na}, {const_cast<void*>(b), nb}};
    int first = 0;
    for (;;) {
        while (first < 2 && v[first].iov_len == 0) ++first;
        // Empty parts are skipped first, because a writev of nothing returns 0 and would be taken
        // for a failure.
        if (first == 2) break;
        const ssize_t w = ::writev(fd_, v + first, 2 - first);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            failed_ = true;
            return false;
        }
        // a short write goes on where it stopped
        std::size_t done = static_cast<std::size_t>(w);
        while (first < 2 && done >= v[first].iov_len) done -= v[first++].iov_len;
        // With parts of 1024 and 4000 bytes and 3000 written, done is 1976 here, and the second
        // part goes on there with 2024 bytes left.
        if (first < 2) {
            v[first].iov_base = static_cast<char*>(v[first].iov_base) + done;
            v[first].iov_len -= done;
        }
    }
    return true;
}

bool OutputFile::commit() {
    if (fd_ < 0) return false;
    // Cleared before the outcome is known, so further writes and a second commit return false.
    fd_ = -1;
    if (failed_) {
        file_->abandon();
        return false;
    }
    return file_->commit();
}

}  // namespace nyx::formats
