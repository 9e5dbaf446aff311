// Memory recorder tests: the machine's memory figures come from a fake
// proc/meminfo below a temp folder, the registry budget values start absent.
#pragma once

#include "camera/recordermemory.h"
#include "formats/textmodule.h"
#include "os/prompt.h"
#include "os/registry.h"
#include "services/registryvalues.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace recorder_test {

constexpr std::uint64_t kGiB = 1024ull * 1024 * 1024;
// A tenth of it, the reserve, is a whole number of kB, so budgets come out exact.
constexpr std::uint64_t kTotal = 10 * kGiB;

// Makes the recorders read a machine of total bytes with avail bytes available.
inline void FakeMemory(std::uint64_t total, std::uint64_t avail) {
    const std::string root = nyx::test::makeTempDir("mem");
    ASSERT_TRUE(nyx::test::writeFile(root + "/proc/meminfo", "MemTotal: " + std::to_string(total / 1024) +
                                                                 " kB\nMemAvailable: " + std::to_string(avail / 1024) +
                                                                 " kB\n"));
    ASSERT_TRUE(nyx::test::writeFile(root + "/proc/self/cgroup", ""));
    CRecorderMemory::SetMemoryFiguresRoot(root);
}

// Available memory that leaves budget bytes after the reserve (budget a
// multiple of 1024, as meminfo counts in kB).
inline std::uint64_t AvailFor(std::uint64_t budget) { return CRecorderMemory::MemoryReserve(kTotal) + budget; }

inline bool ReadQword(const char* name, std::uint64_t& value) {
    unsigned size = sizeof value;
    return ReadRegistryValue("Velmora", name, &value, &size, nyx::os::HKEY_CURRENT_USER) == 0 && size == 8;
}
inline void WriteQword(const char* name, std::uint64_t value) {
    ASSERT_EQ(WriteRegistryValue("Velmora", name, nyx::os::REG_QWORD, &value, sizeof value,
                                 nyx::os::HKEY_CURRENT_USER),
              0);
}
inline void DeleteBudgetValues() {
    nyx::os::HKEY key = nullptr;
    if (nyx::os::regOpenKey(nyx::os::HKEY_CURRENT_USER, "Software\\NYX\\Velmora", nyx::os::KEY_ALL_ACCESS, &key) != 0)
        return;
    nyx::os::regDeleteValue(key, "PhysMaxMem64");
    nyx::os::regDeleteValue(key, "PhysAvailMem64");
    nyx::os::regCloseKey(key);
}

// Bytes of one set entry of a recorder of width x height.
inline std::uint64_t EntryBytes(int width, int height) { return std::uint64_t(width) * height * 2 + 904; }

// An image of the given size whose pixels all hold value and whose number is number.
struct TestImage {
    std::vector<std::uint16_t> pixels;
    ImageRecord rec{};
    TestImage(int width, int height, std::uint16_t value, int number)
        : pixels(std::size_t(width) * height, value) {
        rec.pixels = pixels.data();
        rec.info.iWidth = width;
        rec.info.iHeight = height;
        rec.info.iImageNumber = number;
    }
};

class RecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitLib(TEXTMODULE_ROW_VELMORA);
        DeleteBudgetValues();
        nyx::os::clearHeadlessHistory();
        FakeMemory(kTotal, AvailFor(kGiB));
    }
    void TearDown() override {
        CRecorderMemory::SetMemoryFiguresRoot("");
        InitLib(TEXTMODULE_ROW_RELEASE);
    }
};

}  // namespace recorder_test
