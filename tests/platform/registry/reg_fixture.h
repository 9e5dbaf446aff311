// Every registry test gets hives of its own: both hive folders point at a
// fresh folder of the sandbox and the stores are reopened from there.
#pragma once

#include "os/registry.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

// Gives a registry test a private pair of hives by pointing two environment variables into a new
// temporary folder. SetUp changes them before it closes the hives, so the next registry call opens
// its stores there; TearDown closes first and then puts the variables back. The free helpers below
// work on any open key and list its names by index until the registry reports the end.
class RegTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = nyx::test::makeTempDir("reg");
        saveEnv("XDG_CONFIG_HOME", dir_ + "/config");
        saveEnv("NYX_COMMON_APPDATA", dir_ + "/common");
        nyx::os::regCloseHives();
    }
    void TearDown() override {
        nyx::os::regCloseHives();
        for (auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
    }
    std::string hkcuStore() const { return dir_ + "/config/nyx/registry.db"; }
    std::string hklmStore() const { return dir_ + "/common/registry-hklm.db"; }

    std::string dir_;

private:
    void saveEnv(const char* name, const std::string& value) {
        const char* old = std::getenv(name);
        saved_.emplace_back(name, old ? old : "");
        ::setenv(name, value.c_str(), 1);
    }
    std::vector<std::pair<std::string, std::string>> saved_;
};

// Registry results are LONG, the error constants DWORD.
constexpr LONG L(DWORD e) { return static_cast<LONG>(e); }

// Closes the key at the end of a scope.
struct Key {
    // Null means nothing to close; a test that closes the handle itself must set this back to
    // null.
    nyx::os::HKEY h = nullptr;
    ~Key() {
        if (h) nyx::os::regCloseKey(h);
    }
};

// Stores the four bytes of v as they lie in memory.
inline LONG setDword(nyx::os::HKEY k, const char* name, DWORD v) {
    return nyx::os::regSetValue(k, name, nyx::os::REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
}

inline std::vector<std::string> valueNames(nyx::os::HKEY k) {
    std::vector<std::string> names;
    for (DWORD i = 0;; ++i) {
        char buf[1024];
        // In: the room in buf; out: the length of the name. It is therefore set anew for each
        // index.
        DWORD len = sizeof buf;
        LONG rc = nyx::os::regEnumValue(k, i, buf, &len, nullptr, nullptr, nullptr);
        if (rc != L(ERROR_SUCCESS)) {
            EXPECT_EQ(rc, L(ERROR_NO_MORE_ITEMS));
            break;
        }
        names.emplace_back(buf, len);
    }
    return names;
}

inline std::vector<std::string> subkeyNames(nyx::os::HKEY k) {
    std::vector<std::string> names;
    for (DWORD i = 0;; ++i) {
        char buf[1024];
        DWORD len = sizeof buf;
        LONG rc = nyx::os::regEnumKey(k, i, buf, &len);
        if (rc != L(ERROR_SUCCESS)) {
            // Any other error fails the test, though the names read so far are still returned.
            EXPECT_EQ(rc, L(ERROR_NO_MORE_ITEMS));
            break;
        }
        names.emplace_back(buf, len);
    }
    return names;
}
