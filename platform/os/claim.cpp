#include "os/claim.h"

#include "os/files.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace nyx::os {
namespace {

// One byte per slot. An open file description's lock conflicts with every
// other description's, in this process or another, never with its own.
struct flock slotLock(short type, int slot) {
    struct flock l {};
    l.l_type = type;
    l.l_whence = SEEK_SET;
    l.l_start = slot;
    l.l_len = 1;
    return l;
}

}  // namespace

SlotClaims::SlotClaims(int fd, std::string path, int slots)
    : fd_(fd), path_(std::move(path)), held_(static_cast<std::size_t>(slots), false) {}

std::unique_ptr<SlotClaims> SlotClaims::open(const std::string& path, int slots) {
    if (slots <= 0) {
        errno = EINVAL;
        return nullptr;
    }
    // Read and write: a write lock needs a descriptor open for writing.
    const int fd = createSharedFile(path, O_RDWR);
    if (fd < 0) return nullptr;
    return std::unique_ptr<SlotClaims>(new SlotClaims(fd, path, slots));
}

SlotClaims::~SlotClaims() {
    ::close(fd_);  // the last descriptor of the description: its locks go
}

bool SlotClaims::claim(int slot) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (slot < 0 || static_cast<std::size_t>(slot) >= held_.size() || held_[static_cast<std::size_t>(slot)]) return false;
    struct flock l = slotLock(F_WRLCK, slot);
    int rc;
    do {
        rc = ::fcntl(fd_, F_OFD_SETLK, &l);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return false;
    held_[static_cast<std::size_t>(slot)] = true;
    return true;
}

void SlotClaims::release(int slot) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (slot < 0 || static_cast<std::size_t>(slot) >= held_.size() || !held_[static_cast<std::size_t>(slot)]) return;
    struct flock l = slotLock(F_UNLCK, slot);
    ::fcntl(fd_, F_OFD_SETLK, &l);
    held_[static_cast<std::size_t>(slot)] = false;
}

bool SlotClaims::heldHere(int slot) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return slot >= 0 && static_cast<std::size_t>(slot) < held_.size() && held_[static_cast<std::size_t>(slot)];
}

bool SlotClaims::heldElsewhere(int slot) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (slot < 0 || static_cast<std::size_t>(slot) >= held_.size()) return false;
    // asks which lock would stand in the way of ours; ours never does
    struct flock l = slotLock(F_WRLCK, slot);
    if (::fcntl(fd_, F_OFD_GETLK, &l) != 0) return false;
    return l.l_type != F_UNLCK;
}

}  // namespace nyx::os
