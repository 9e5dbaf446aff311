// Raw file calls in forms a reading of the text misses; the objects show them.
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/syscall.h>
#include <unistd.h>

namespace stdfs = std::filesystem;

// Small functions that open, rename or remove a file by name, each spelling the call differently;
// this macro hides the name open from the place of use.
#define OPEN_IT ::open

int unqualifiedOpen(const char* p) { return open(p, O_RDONLY); }
int unqualifiedRename(const char* a, const char* b) { return rename(a, b); }
bool aliased(const char* p) { return stdfs::remove(p); }
int throughAMacro(const char* p) { return OPEN_IT(p, O_RDONLY); }
int splitOverTwoLines(const char* p) {
    return std::
        remove(p);
}
int parenthesised(const char* p) { return (::open)(p, O_RDONLY); }
// The call itself names only the local pointer; unlink appears just where its address is taken.
int byAddress(const char* p) {
    int (*removeIt)(const char*) = &::unlink;
    return removeIt(p);
}
long bySystemCall(const char* p) { return syscall(SYS_openat, AT_FDCWD, p, O_RDONLY); }
