/*
 * Checks the memory figures twice: loosely on the running machine, then exactly on small fake
 * system trees. Each table row describes one control group layout; the loop writes it below a new
 * root, has memoryFiguresUnder read that root and compares the result.
 */
#include "os/memory_info.h"
#include "test_env.h"

#include <gtest/gtest.h>

using namespace nyx::os;
using nyx::test::writeFile;

namespace {

TEST(MemoryInfo, ThisMachine) {
    const MemoryFigures f = memoryFigures();
    // The real values are unknown here, so only their order and being above zero can be tested.
    EXPECT_GT(f.totalPhysical, 0u);
    EXPECT_GT(f.available, 0u);
    EXPECT_LE(f.available, f.totalPhysical);
}

// A fake /proc and /sys tree: MemAvailable 6000 MB of 8000 MB, and control
// groups with limits; the smaller figure wins.
struct Case {
    const char* name;
    // Decides which group folders count: "0::" lines name a v2 path, while a v1 line has to list
    // the memory controller.
    const char* cgroup;                                       // /proc/self/cgroup
    std::vector<std::pair<std::string, std::string>> files;  // below sys/fs/cgroup
    std::uint64_t available;
};

// A group leaves its limit minus its usage, and 0 when usage is higher. Parents count as well:
// with "max" in a/b, the parent's 500000000 - 100000000 = 400000000 wins. A v1 path that does not
// exist falls back to the controller's root, 2000 - 1000 = 1000.
TEST(MemoryInfo, SmallestOfKernelFigureAndGroupLimits) {
    const std::uint64_t MB = 1000 * 1024;  // kB figures below are multiples of 1000 kB
    const std::uint64_t memAvailable = 6000 * MB;
    const std::vector<Case> cases = {
        {"no groups", "", {}, memAvailable},
        {"v2 limit", "0::/a/b\n",
         {{"a/b/memory.max", "1024000000\n"}, {"a/b/memory.current", "24000000\n"}, {"a/memory.max", "max\n"}},
         1000000000},
        {"v2 parent limit smaller", "0::/a/b\n",
         {{"a/b/memory.max", "max\n"}, {"a/b/memory.current", "5\n"},
          {"a/memory.max", "500000000\n"}, {"a/memory.current", "100000000\n"}},
         400000000},
        {"v2 unlimited", "0::/a\n", {{"a/memory.max", "max\n"}, {"a/memory.current", "7\n"}}, memAvailable},
        {"v2 above the limit", "0::/a\n", {{"a/memory.max", "100\n"}, {"a/memory.current", "200\n"}}, 0},
        {"v1 limit", "4:memory:/x\n3:cpu,cpuacct:/\n0::/\n",
         {{"memory/x/memory.limit_in_bytes", "300000000\n"}, {"memory/x/memory.usage_in_bytes", "100000000\n"}},
         200000000},
        {"v1 unlimited", "5:cpuacct,memory:/x\n",
         {{"memory/x/memory.limit_in_bytes", "9223372036854771712\n"},
          {"memory/x/memory.usage_in_bytes", "1\n"}},
         memAvailable},
        {"v1 host path missing, root limit", "4:memory:/host/only\n",
         {{"memory/memory.limit_in_bytes", "2000\n"}, {"memory/memory.usage_in_bytes", "1000\n"}},
         1000},
        {"garbage is ignored", "0::/a\n", {{"a/memory.max", "lots\n"}, {"a/memory.current", "1\n"}},
         memAvailable},
    };
    for (const Case& c : cases) {
        // A new folder for each case keeps one case's group files out of the next.
        const std::string root = nyx::test::makeTempDir("mem");
        ASSERT_TRUE(writeFile(root + "/proc/meminfo",
                              "MemTotal:        8192000 kB\nMemFree:         1000000 kB\n"
                              "MemAvailable:    6000000 kB\nHugePages_Total:       0\n"));
        ASSERT_TRUE(writeFile(root + "/proc/self/cgroup", c.cgroup));
        for (const auto& [path, text] : c.files) ASSERT_TRUE(writeFile(root + "/sys/fs/cgroup/" + path, text));
        const MemoryFigures f = memoryFiguresUnder(root);
        // Group limits lower only the available figure; the total stays at MemTotal, even when
        // nothing is available.
        EXPECT_EQ(f.totalPhysical, 8192000ull * 1024) << c.name;
        EXPECT_EQ(f.available, c.available) << c.name;
    }
}

}  // namespace
