/*
 * Keeps a packed table of running processes and their main windows in named shared memory, where
 * separate processes can find each other. The free functions work on a plain block and take no
 * lock; the registry methods reach the block through locked(), which holds the named mutex when it
 * can be had. If the block cannot be mapped, view_ stays null and the methods return their empty
 * result.
 */
#include "frame/instanceblock.h"

#include "os/mutex.h"
#include "os/shm.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <signal.h>

// Compacts in place: kept never passes i, so survivors slide down in their old order. With pids
// 11, 12, 13 and 12 gone, 13 moves from slot 2 to slot 1, count becomes 2 and 1 is returned.
int PruneInstanceBlock(InstanceBlock& block, const std::function<bool(std::uint32_t)>& isAlive) {
    // Other processes write this count too, so it is clamped to the ten slots before it bounds the
    // loop.
    int n = block.count;
    if (n < 0) n = 0;
    if (n > 10) n = 10;
    int kept = 0;
    for (int i = 0; i < n; ++i) {
        const std::uint32_t pid = block.threadId[i];
        if (pid == 0 || !isAlive(pid)) continue;
        block.threadId[kept] = pid;
        block.mainWindow[kept] = block.mainWindow[i];
        ++kept;
    }
    for (int i = kept; i < 10; ++i) {
        block.threadId[i] = 0;
        block.mainWindow[i] = 0;
    }
    const int dropped = n - kept;
    block.count = kept;
    return dropped;
}

int RegisterInInstanceBlock(InstanceBlock& block, std::uint32_t pid, std::uint64_t window) {
    if (block.count < 0 || block.count >= kMaxRegisteredInstances) return -1;
    const int i = block.count;
    block.threadId[i] = pid;
    block.mainWindow[i] = window;
    block.count = i + 1;
    return i;
}

bool RemoveFromInstanceBlock(InstanceBlock& block, std::uint32_t pid) {
    for (int i = 0; i < 10; ++i) {
        if (block.threadId[i] != pid) continue;
        for (int j = i; j < 9; ++j) {
            block.threadId[j] = block.threadId[j + 1];
            block.mainWindow[j] = block.mainWindow[j + 1];
        }
        block.threadId[9] = 0;
        block.mainWindow[9] = 0;
        if (block.count > 0) --block.count;
        return true;
    }
    return false;
}

bool InstanceProcessAlive(std::uint32_t pid) {
    if (pid == 0) return false;
    // Signal 0 delivers nothing and only tests the pid. A process that may not be signalled
    // (EPERM) still counts as alive; only ESRCH means gone.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

template <class F>
auto InstanceRegistry::locked(F&& f) {
    // A lock that cannot be had in time (a hung holder) must not hang a start:
    // the change is then made without it.
    bool owned = false;
    if (mutex_) {
        const DWORD r = mutex_->wait(2000);
        // An abandoned mutex, whose holder ended without releasing it, still passes to this caller
        // and must be released as usual.
        owned = (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED);
    }
    // The destructor runs after f's result is formed, and also when f throws. After a timeout
    // owned is false and nothing is released.
    struct Release {
        nyx::os::NamedMutex* m;
        bool owned;
        ~Release() {
            if (owned) m->release();
        }
    } release{mutex_.get(), owned};
    return f();
}

InstanceRegistry::InstanceRegistry(const std::string& name) {
    mutex_ = nyx::os::NamedMutex::openOrCreate(name);
    shm_ = nyx::os::SharedMemory::openOrCreate(name, sizeof(InstanceBlock));
    if (shm_ && shm_->size() >= sizeof(InstanceBlock)) view_ = static_cast<InstanceBlock*>(shm_->data());
    if (view_) locked([&] { PruneInstanceBlock(*view_, InstanceProcessAlive); });
}

InstanceRegistry::~InstanceRegistry() = default;

int InstanceRegistry::count() {
    if (!view_) return 0;
    return locked([&] { return view_->count; });
}

std::vector<InstanceRegistry::Entry> InstanceRegistry::entries() {
    std::vector<Entry> out;
    if (!view_) return out;
    locked([&] {
        for (int i = 0; i < view_->count && i < 10; ++i) out.push_back({view_->threadId[i], view_->mainWindow[i]});
    });
    return out;
}

InstanceRegistry::Entry InstanceRegistry::first() {
    if (!view_) return {};
    return locked([&] { return view_->count > 0 ? Entry{view_->threadId[0], view_->mainWindow[0]} : Entry{}; });
}

bool InstanceRegistry::writeMarkerIfFirst() {
    if (!view_) return false;
    return locked([&] {
        if (view_->count != 0) return false;
        view_->marker = kInstanceMarker;
        return true;
    });
}

std::uint32_t InstanceRegistry::marker() {
    if (!view_) return 0;
    return locked([&] { return view_->marker; });
}

int InstanceRegistry::add(std::uint32_t pid, std::uint64_t window) {
    if (!view_) return -1;
    return locked([&] { return RegisterInInstanceBlock(*view_, pid, window); });
}

bool InstanceRegistry::remove(std::uint32_t pid) {
    if (!view_) return false;
    return locked([&] { return RemoveFromInstanceBlock(*view_, pid); });
}

void InstanceRegistry::setHandedFile(const std::string& path, const std::string& ext) {
    if (!view_) return;
    locked([&] {
        // Longer text is cut to 261 characters here and 19 below, with the terminator kept.
        std::snprintf(view_->filePath, sizeof view_->filePath, "%s", path.c_str());
        std::snprintf(view_->fileExt, sizeof view_->fileExt, "%s", ext.c_str());
    });
}
