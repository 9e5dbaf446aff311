// Claims on numbered slots (the ports of an interface library) that every
// process of every user of an installation sees: one lock per slot on a
// regular file of the shared data folder, a byte-range lock of the open file
// (not of the process), so it holds while this object lives and goes with
// the process however that ends: the kernel drops it, nobody has to find a
// claim left by a process that was killed.
#pragma once

#include "os/export.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace nyx::os {

class NYXPLAT_API SlotClaims {
public:
    // Opens the file, creating it when missing (mode 0664, through
    // createSharedFile: a link, FIFO or second name at the path is refused).
    // Null with errno when it cannot be had.
    static std::unique_ptr<SlotClaims> open(const std::string& path, int slots);
    ~SlotClaims();  // gives back every claim of this object
    SlotClaims(const SlotClaims&) = delete;
    SlotClaims& operator=(const SlotClaims&) = delete;

    // Claims the slot for this object; false when it is held, here or in
    // any other process of any user.
    bool claim(int slot);
    // Gives back a claim of this object (nothing when it holds none).
    void release(int slot);
    // Whether a claim of this object holds the slot.
    bool heldHere(int slot) const;
    // Whether another process (of any user) holds the slot.
    bool heldElsewhere(int slot) const;
    const std::string& path() const { return path_; }

private:
    SlotClaims(int fd, std::string path, int slots);
    int fd_;
    std::string path_;
    mutable std::mutex mutex_;
    std::vector<bool> held_;
};

}  // namespace nyx::os
