/*
 * Checks that the folder lookups follow the environment the test process runs in, with the
 * expected paths hanging off the one root that sandboxDir() gives. Two of the tests point
 * NYX_COMMON_APPDATA elsewhere and expect the next lookup to see it, so an answer kept from an
 * earlier call would fail them. Both put the saved value back at the end, because the variable
 * belongs to the whole process.
 */
#include "os/folders.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>
#include <sys/stat.h>

using namespace nyx::os;

TEST(Folders, EveryLocationFollowsItsVariable) {
    const std::string root = nyx::test::sandboxDir();
    EXPECT_EQ(commonAppDataDir(), root + "/common");
    EXPECT_EQ(nyxDataDir(), root + "/common/nyx");
    EXPECT_EQ(windowsDir(), root + "/windows");
    EXPECT_EQ(systemDir(), root + "/windows/system32");
    EXPECT_EQ(tempDir(), root + "/temp");
    EXPECT_EQ(documentsDir(), root + "/home/Documents");
    EXPECT_EQ(userConfigDir(), root + "/home/.config/nyx");
}

TEST(Folders, ObjectNamespaceDependsOnCommonFolder) {
    const std::string a = objectNamespace();
    EXPECT_EQ(a, objectNamespace());
    // Copied into a string, since a later setenv may invalidate the pointer that getenv gave.
    const std::string saved = std::getenv("NYX_COMMON_APPDATA");
    ::setenv("NYX_COMMON_APPDATA", (saved + "-other").c_str(), 1);
    const std::string b = objectNamespace();
    ::setenv("NYX_COMMON_APPDATA", saved.c_str(), 1);
    EXPECT_NE(a, b);
    EXPECT_EQ(a.size(), 8u);
}

// One data folder for every component: "nyx", or a folder of that name in
// other letter case that is already there.
TEST(Folders, DataFolderReusesAnExistingSpelling) {
    const std::string saved = std::getenv("NYX_COMMON_APPDATA");
    const struct Case {
        std::vector<std::string> existing;
        std::string expected;
    } cases[] = {
        {{}, "nyx"},
        {{"NYX"}, "NYX"},
        {{"Nyx", "NYX"}, "NYX"},  // several: the first in byte order
        {{"NYX", "nyx"}, "nyx"},  // the exact spelling wins
    };
    for (const Case& c : cases) {
        const std::string common = nyx::test::makeTempDir("data");
        for (const std::string& d : c.existing) ASSERT_EQ(::mkdir((common + "/" + d).c_str(), 0775), 0);
        ::setenv("NYX_COMMON_APPDATA", common.c_str(), 1);
        // In the first row nothing exists yet, and the stat below still finds "nyx": one of these
        // two calls makes it.
        EXPECT_EQ(nyxDataPath(), common + "/" + c.expected);
        EXPECT_EQ(nyxDataDir(), common + "/" + c.expected);
        struct stat st {};
        EXPECT_EQ(::stat((common + "/" + c.expected).c_str(), &st), 0);
        // and no second folder beside it
        EXPECT_EQ(::stat((common + "/NYX").c_str(), &st) == 0, c.expected == "NYX" || c.existing.size() > 1);
    }
    ::setenv("NYX_COMMON_APPDATA", saved.c_str(), 1);
}
