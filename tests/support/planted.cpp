/*
 * Creates one special object at a path through the matching system call and reports whether that
 * worked.
 */
#include "planted.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace nyx::test {

// An old file, link or empty directory at path is removed first. A directory with content survives
// rmdir, so the creation then fails and the result is false.
bool plant(Planted kind, const std::string& path, const std::string& target) {
    ::unlink(path.c_str());
    ::rmdir(path.c_str());
    switch (kind) {
    case Planted::Link: return ::symlink(target.c_str(), path.c_str()) == 0;
    // The umask still takes bits away from this mode.
    case Planted::Fifo: return ::mkfifo(path.c_str(), 0666) == 0;
    case Planted::Device: return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0;
    case Planted::HardLink: return ::link(target.c_str(), path.c_str()) == 0;
    case Planted::Directory: return ::mkdir(path.c_str(), 0775) == 0;
    }
    return false;
}

const char* plantedName(Planted kind) {
    switch (kind) {
    case Planted::Link: return "link";
    case Planted::Fifo: return "FIFO";
    case Planted::Device: return "device";
    case Planted::HardLink: return "hard link";
    case Planted::Directory: return "directory";
    }
    return "?";
}

}  // namespace nyx::test
