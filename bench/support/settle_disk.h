// Benchmarks that compare a writer with write() of the same bytes: before each
// timed phase, the bytes an earlier phase left in the page cache are written
// out (untimed), so neither phase pays for the other's writeback.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace nyx::bench {

inline void settleDisk(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    ::syncfs(fd);
    ::close(fd);
}

}  // namespace nyx::bench
