// Page memory: whole pages straight from the kernel, zero-filled, for large
// image buffers. The caller keeps the length: freeing needs it.
#pragma once

#include "os/export.h"

#include <cstddef>

namespace nyx::os {

NYXPLAT_API std::size_t pageSize();
// Rounds up to a whole number of pages (0 stays 0).
NYXPLAT_API std::size_t roundToPages(std::size_t bytes);

// Maps bytes (rounded up to pages), read/write and zeroed; nullptr on failure
// or for 0 bytes. A page-aligned hint asks for that address (never replacing
// an existing mapping); when it is taken, the memory comes from anywhere.
// lock = true pins the pages in RAM where the limits allow; a failed lock
// never fails the allocation.
NYXPLAT_API void* allocatePages(std::size_t bytes, void* hint = nullptr, bool lock = false);
// Unmaps what allocatePages returned, with the length it was asked for.
NYXPLAT_API bool freePages(void* p, std::size_t bytes);
// Best effort: false when the pages could not be pinned (RLIMIT_MEMLOCK).
NYXPLAT_API bool lockPages(void* p, std::size_t bytes);
// Faults in the whole pages of [p, p + bytes) of a mapping from allocatePages,
// writable, without writing them: they stay zero, and a later write pays no
// page fault. Much cheaper than touching each page from user space. False
// where the kernel cannot (before Linux 5.14); the caller then touches them.
NYXPLAT_API bool commitPages(void* p, std::size_t bytes);
NYXPLAT_API bool unlockPages(void* p, std::size_t bytes);

}  // namespace nyx::os
