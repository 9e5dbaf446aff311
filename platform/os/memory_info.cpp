/*
 * Reads the kernel's memory figures and narrows the available one by the limits of the process's
 * control groups. memoryFiguresUnder() parses meminfo, cgroupRoomUnder() then picks the memory
 * entries from the process's group list, and cgroupRoom() climbs from such a group to the mount's
 * base. UINT64_MAX stands for "no limit" on the whole path, so results from all levels combine
 * with a plain std::min. Nothing is cached: a call reads the files afresh.
 */
#include "os/memory_info.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace nyx::os {
namespace {

constexpr std::uint64_t kNoLimit = UINT64_MAX;

// A cgroup figure in bytes; "max" and v1's near-2^63 "unlimited" mean no limit.
bool readFigure(const std::string& path, std::uint64_t& value) {
    std::ifstream in(path);
    std::string text;
    if (!(in >> text)) return false;
    if (text == "max") {
        value = kNoLimit;
        return true;
    }
    char* end = nullptr;
    // strtoull reports overflow only through errno, so it must be cleared first. Trailing
    // characters also reject the figure: "12x" fails.
    errno = 0;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0') return false;
    // The cut at 2^62 catches v1's page-rounded value as well: 9223372036854771712 becomes
    // kNoLimit, while 1073741824 stays as it is.
    value = v >= (1ull << 62) ? kNoLimit : v;
    return true;
}

// Room left under the limits of the group at rel below base and of every parent.
std::uint64_t cgroupRoom(const std::string& base, std::string rel, const char* limitFile,
                         const char* usageFile) {
    std::uint64_t room = kNoLimit;
    while (true) {
        const std::string dir = base + rel;
        std::uint64_t limit = 0, usage = 0;
        // A level whose limit or usage cannot be read is skipped, not counted as zero room. Usage
        // above the limit gives 0 instead of wrapping: limit 100 with usage 130 leaves 0.
        if (readFigure(dir + "/" + limitFile, limit) && limit != kNoLimit &&
            readFigure(dir + "/" + usageFile, usage))
            room = std::min(room, limit > usage ? limit - usage : 0);
        if (rel.empty() || rel == "/") break;
        const std::size_t slash = rel.find_last_of('/');
        // "/a/b" becomes "/a", then an empty string, and that last pass reads base itself before
        // the loop ends.
        rel = slash == std::string::npos ? std::string() : rel.substr(0, slash);
    }
    return room;
}

std::uint64_t cgroupRoomUnder(const std::string& root) {
    std::ifstream in(root + "/proc/self/cgroup");
    std::uint64_t room = kNoLimit;
    std::string line;
    while (std::getline(in, line)) {
        // "hierarchy-id:controllers:path"
        const std::size_t a = line.find(':');
        // Only the first two colons split the line, so a path with colons of its own stays whole.
        const std::size_t b = a == std::string::npos ? a : line.find(':', a + 1);
        if (b == std::string::npos) continue;
        const std::string controllers = line.substr(a + 1, b - a - 1);
        const std::string path = line.substr(b + 1);
        // The v2 entry has the form "0::/path". Where v1 and v2 are mounted together, both may
        // contribute and the tighter one wins.
        if (line.compare(0, a, "0") == 0 && controllers.empty()) {
            room = std::min(room, cgroupRoom(root + "/sys/fs/cgroup", path, "memory.max", "memory.current"));
        } else {
            std::stringstream list(controllers);
            std::string c;
            while (std::getline(list, c, ','))
                if (c == "memory")
                    room = std::min(room, cgroupRoom(root + "/sys/fs/cgroup/memory", path,
                                                     "memory.limit_in_bytes", "memory.usage_in_bytes"));
        }
    }
    return room;
}

}  // namespace

MemoryFigures memoryFiguresUnder(const std::string& root) {
    MemoryFigures f;
    std::uint64_t memFree = 0, memAvailable = 0;
    bool haveAvailable = false;
    std::ifstream in(root + "/proc/meminfo");
    std::string key;
    std::uint64_t kb = 0;
    std::string unit;
    while (in >> key >> kb) {
        // Takes the rest of the line, " kB" or nothing, so that the next key starts on a fresh
        // line.
        std::getline(in, unit);
        if (key == "MemTotal:") f.totalPhysical = kb * 1024;
        else if (key == "MemFree:") memFree = kb * 1024;
        else if (key == "MemAvailable:") memAvailable = kb * 1024, haveAvailable = true;
    }
    // Only the real root falls back to sysconf; under another root the machine's own figure would
    // be wrong, and the total stays 0.
    if (f.totalPhysical == 0 && root.empty())
        f.totalPhysical = static_cast<std::uint64_t>(::sysconf(_SC_PHYS_PAGES)) *
                          static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    // kernels before 3.14 have no MemAvailable
    f.available = haveAvailable ? memAvailable : memFree;
    // With 8 GiB available and 2 GiB of group room the result is 2 GiB. A total of 0 forces this
    // to 0 too.
    f.available = std::min({f.available, cgroupRoomUnder(root), f.totalPhysical});
    return f;
}

MemoryFigures memoryFigures() { return memoryFiguresUnder(std::string()); }

}  // namespace nyx::os
