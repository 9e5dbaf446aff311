// Pointer probes: may a range of our own memory be read or written?
// Used where a caller's buffer is checked before it is touched. The kernel
// does the access on our behalf and reports EFAULT instead of raising a
// signal, so no SIGSEGV handler is ever involved.
#pragma once

#include "os/export.h"

#include <cstddef>

namespace nyx::os {

// Null is refused first. An empty range at a non-null address is accepted.
// A range that wraps the address space is refused. One byte per page is
// probed, so a range is accepted only when every page it touches is.
NYXPLAT_API bool canRead(const void* p, std::size_t n);
// Reads the probed byte of every page and writes it back unchanged; racy only
// against a concurrent writer of that very byte.
NYXPLAT_API bool canWrite(void* p, std::size_t n);

namespace detail {
// Forces the fallback path (a pipe) that is used where process_vm_readv and
// process_vm_writev are blocked; for tests of that path.
NYXPLAT_API void forceProbeFallback(bool on);
}  // namespace detail

}  // namespace nyx::os
