// Copying an image into a writer slot. The slot is read again only by the
// writer thread's write(), long after the copy and usually on another core,
// so keeping it in the producer's caches buys nothing: the copy writes past
// the caches, which needs no read of the old slot contents, and leaves the
// caches to the camera's data and the write-back.
#pragma once

#include <cstddef>

namespace nyx::formats {

// Copies n bytes like memcpy (the ranges must not overlap).
void CopyToSlot(void* dst, const void* src, std::size_t n);

}  // namespace nyx::formats
