// How much memory there is, and how much a new buffer may still take. Read
// from the kernel's own figures: Linux overcommits, so allocating until
// failure says nothing.
#pragma once

#include "os/export.h"

#include <cstdint>
#include <string>

namespace nyx::os {

struct MemoryFigures {
    std::uint64_t totalPhysical = 0;  // bytes of RAM (MemTotal)
    // Bytes available: MemAvailable, or the room left under the memory limit
    // of our control group (cgroup v2 memory.max - memory.current, v1
    // limit_in_bytes - usage_in_bytes, every level up to the root), the smaller.
    std::uint64_t available = 0;
};

NYXPLAT_API MemoryFigures memoryFigures();
// The same figures read below another root folder (<root>/proc/meminfo,
// <root>/proc/self/cgroup, <root>/sys/fs/cgroup/...).
NYXPLAT_API MemoryFigures memoryFiguresUnder(const std::string& root);

inline std::uint64_t totalPhysicalMemory() { return memoryFigures().totalPhysical; }
inline std::uint64_t availableMemory() { return memoryFigures().available; }

}  // namespace nyx::os
