// The single-instance block: the named shared memory "VELMORA" that every
// running Velmora opens, with the registered instances in start order.
//
// Entries hold the process id (the GUI thread's id on Linux) and the main
// window's handle, which means something only inside its own process. Shared
// memory outlives a crashed process, so entries of processes that no longer
// exist are dropped whenever the block is opened. Every change is made under
// the named mutex of the same name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct InstanceBlock {
    std::int32_t count;           // registered instances, 0..9
    std::uint32_t threadId[10];   // process ids in registration order; 0 past count
    std::uint32_t marker;         // written by a first start that shows the splash
    std::uint64_t mainWindow[10]; // main window handles, same order
    char filePath[262];           // last file handed to another instance
    char fileExt[20];             // its extension without the dot
    char unused[6];
};
static_assert(sizeof(InstanceBlock) == 416);
static_assert(offsetof(InstanceBlock, count) == 0);
static_assert(offsetof(InstanceBlock, threadId) == 4);
static_assert(offsetof(InstanceBlock, marker) == 44);
static_assert(offsetof(InstanceBlock, mainWindow) == 48);
static_assert(offsetof(InstanceBlock, filePath) == 128);
static_assert(offsetof(InstanceBlock, fileExt) == 390);

inline constexpr std::uint32_t kInstanceMarker = 0x332E3137;  // "71.3"
inline constexpr int kMaxRegisteredInstances = 9;

// The block operations on plain memory. Entries are kept packed at 0..count-1.
// Drops the entries whose process isAlive denies; returns how many went.
int PruneInstanceBlock(InstanceBlock& block, const std::function<bool(std::uint32_t pid)>& isAlive);
// Appends the instance when fewer than 9 are registered; its index or -1.
int RegisterInInstanceBlock(InstanceBlock& block, std::uint32_t pid, std::uint64_t window);
// Removes the entry of pid and moves the later ones down; false when absent.
bool RemoveFromInstanceBlock(InstanceBlock& block, std::uint32_t pid);
// Whether a process exists (a zombie counts as gone only once reaped).
bool InstanceProcessAlive(std::uint32_t pid);

namespace nyx::os {
class NamedMutex;
class SharedMemory;
}  // namespace nyx::os

class InstanceRegistry {
public:
    struct Entry {
        std::uint32_t pid = 0;
        std::uint64_t window = 0;
    };

    // Opens (or creates) the named block and its mutex, then drops dead entries.
    // Without the block every query sees no instance and changes do nothing.
    explicit InstanceRegistry(const std::string& name = "VELMORA");
    ~InstanceRegistry();
    InstanceRegistry(const InstanceRegistry&) = delete;
    InstanceRegistry& operator=(const InstanceRegistry&) = delete;

    bool valid() const { return view_ != nullptr; }
    int count();
    std::vector<Entry> entries();
    // Entry 0, or pid 0 when none is registered.
    Entry first();
    // Writes the marker when no instance is registered; true when it did.
    bool writeMarkerIfFirst();
    std::uint32_t marker();
    int add(std::uint32_t pid, std::uint64_t window);
    bool remove(std::uint32_t pid);
    // Keeps the file handed over in the block (the request itself travels on the socket).
    void setHandedFile(const std::string& path, const std::string& ext);

private:
    template <class F>
    auto locked(F&& f);

    std::unique_ptr<nyx::os::SharedMemory> shm_;
    std::unique_ptr<nyx::os::NamedMutex> mutex_;
    InstanceBlock* view_ = nullptr;
};
