/*
 * Maps, populates, pins and unmaps private anonymous memory in whole pages. Mapping, populating
 * and unmapping all pass the byte count through roundToPages(), so a caller who repeats the size
 * it asked for covers exactly the mapped length.
 */
#include "os/page_memory.h"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

#ifndef MAP_FIXED_NOREPLACE
#define MAP_FIXED_NOREPLACE 0x100000
#endif
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace nyx::os {

std::size_t pageSize() {
    static const std::size_t size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

std::size_t roundToPages(std::size_t bytes) {
    const std::size_t ps = pageSize();
    // Sizes that would wrap when rounded give 0, which the callers here treat as failure. The mask
    // relies on a power-of-two page size: with 4096, 1 becomes 4096 and 5000 becomes 8192.
    if (bytes > SIZE_MAX - (ps - 1)) return 0;
    return (bytes + ps - 1) & ~(ps - 1);
}

void* allocatePages(std::size_t bytes, void* hint, bool lock) {
    const std::size_t len = roundToPages(bytes);
    if (len == 0) return nullptr;
    const int prot = PROT_READ | PROT_WRITE;
    const int flags = MAP_PRIVATE | MAP_ANONYMOUS;
    void* p = MAP_FAILED;
    if (hint && (reinterpret_cast<std::uintptr_t>(hint) & (pageSize() - 1)) == 0) {
        // kernels before 4.17 treat the flag as a plain hint: elsewhere is fine then too
        p = ::mmap(hint, len, prot, flags | MAP_FIXED_NOREPLACE, -1, 0);
    }
    // Reached without a usable hint or when the hinted mapping failed; the kernel then picks the
    // address.
    if (p == MAP_FAILED) p = ::mmap(nullptr, len, prot, flags, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    if (lock) lockPages(p, len);
    return p;
}

bool freePages(void* p, std::size_t bytes) {
    const std::size_t len = roundToPages(bytes);
    if (!p || len == 0) return false;
    return ::munmap(p, len) == 0;
}

bool commitPages(void* p, std::size_t bytes) {
    const std::size_t len = roundToPages(bytes);
    return p && len && ::madvise(p, len, MADV_POPULATE_WRITE) == 0;
}

bool lockPages(void* p, std::size_t bytes) {
    return p && bytes && ::mlock(p, bytes) == 0;
}

bool unlockPages(void* p, std::size_t bytes) {
    return p && bytes && ::munlock(p, bytes) == 0;
}

}  // namespace nyx::os
