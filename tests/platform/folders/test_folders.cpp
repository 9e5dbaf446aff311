#include "os/folders.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace nyx::os;

TEST(Folders, EveryLocationFollowsItsVariable) {
    const std::string root = nyx::test::sandboxDir();
    EXPECT_EQ(commonAppDataDir(), root + "/common");
    EXPECT_EQ(nyxDataDir(), root + "/common/NYX");
    EXPECT_EQ(windowsDir(), root + "/windows");
    EXPECT_EQ(systemDir(), root + "/windows/system32");
    EXPECT_EQ(tempDir(), root + "/temp");
    EXPECT_EQ(documentsDir(), root + "/home/Documents");
    EXPECT_EQ(userConfigDir(), root + "/home/.config/nyx");
}

TEST(Folders, ObjectNamespaceDependsOnCommonFolder) {
    const std::string a = objectNamespace();
    EXPECT_EQ(a, objectNamespace());
    const std::string saved = std::getenv("NYX_COMMON_APPDATA");
    ::setenv("NYX_COMMON_APPDATA", (saved + "-other").c_str(), 1);
    const std::string b = objectNamespace();
    ::setenv("NYX_COMMON_APPDATA", saved.c_str(), 1);
    EXPECT_NE(a, b);
    EXPECT_EQ(a.size(), 8u);
}
