/*
 * Four threads work on one key path, two under each root, and count failed calls in a shared
 * atomic that is checked after the join; the main thread then counts the values left under both
 * roots.
 */
#include "reg_fixture.h"

#include <atomic>
#include <thread>

using namespace nyx::os;

// Threads writing, reading, enumerating and closing keys at once: no lost
// value, no failed call, no handle mix-up.
TEST_F(RegTest, ThreadsShareTheHives) {
    constexpr int kThreads = 4, kValues = 40;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &failures] {
            // Odd t take HKEY_LOCAL_MACHINE and even t HKEY_CURRENT_USER, so two threads compete
            // for each key.
            HKEY root = t % 2 ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
            for (int i = 0; i < kValues; ++i) {
                HKEY k = nullptr;
                if (regCreateKey(root, "Software\\NYX\\Shared", KEY_ALL_ACCESS, &k) != 0) {
                    ++failures;
                    continue;
                }
                // The name holds t and i, so no two iterations write the same value and each must
                // read back its own number.
                std::string name = "t" + std::to_string(t) + "_" + std::to_string(i);
                DWORD v = static_cast<DWORD>(t * 100 + i), got = 0, size = 4;
                if (setDword(k, name.c_str(), v) != 0) ++failures;
                if (regQueryValue(k, name.c_str(), nullptr, reinterpret_cast<BYTE*>(&got), &size) != 0 || got != v)
                    ++failures;
                if (valueNames(k).empty()) ++failures;
                if (regCloseKey(k) != 0) ++failures;
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        Key k;
        ASSERT_EQ(regOpenKey(root, "Software\\NYX\\Shared", KEY_READ, &k.h), 0);
        // 4 / 2 * 40 = 80 values per root.
        EXPECT_EQ(valueNames(k.h).size(), static_cast<std::size_t>(kThreads / 2 * kValues));
    }
}
