// NYX_LogFile through the library: 0 attaches and starts the log under the
// name of vq4_cam.ini, 2 makes the writer thread append, 1 stops the log,
// other commands do nothing. The banner carries the library's own version.
#include "vq4_cam.h"

#include "test_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using nyx::test::readFile;
using nyx::test::waitForText;
using nyx::test::writeFile;

TEST(LogFileExport, StartsFlushesAndStops) {
    const std::string common = nyx::test::makeTempDir("export");
    ::setenv("NYX_COMMON_APPDATA", common.c_str(), 1);
    const std::string data = common + "/nyx/";
    ASSERT_TRUE(writeFile(data + "vq4_cam.ini", "[Logging]\nFileName=SdkRun\n[Disabled]\n3=0\n9=0\n"));
    ASSERT_TRUE(writeFile(data + "SdkRun.log", "old"));
    ASSERT_TRUE(writeFile(data + "SdkRun.ini", "usethread=1\r\n"));

    // The first call attaches the library: log started, then the
    // configuration read, whose lines go through the writer thread.
    EXPECT_EQ(NYX_LogFile(0), 0u);
    EXPECT_EQ(NYX_LogFile(2), 0u);
    const std::string log = data + "SdkRun.log";
    ASSERT_TRUE(waitForText(log, "*** Ready reading vq4_cam.ini ************************************\r\n"));
    std::string text = readFile(log);
    EXPECT_EQ(text.rfind(std::string(96, '~') + "\r\n", 0), 0u);
    EXPECT_NE(text.find("Logging runs in a thread!\r\nNYX | SdkRun dll V1.16.0.160 (64bit) / "), std::string::npos)
        << text;
    const std::size_t me3 = text.find("*** Interface VQ4_CL_ME3 is disabled (See vq4_cam.ini)! ***");
    const std::size_t wlan = text.find("*** Interface VQ4_WLAN is disabled (See vq4_cam.ini)! ***");
    ASSERT_NE(me3, std::string::npos);
    ASSERT_NE(wlan, std::string::npos);
    EXPECT_LT(me3, wlan);

    EXPECT_EQ(NYX_LogFile(99), 0u);
    EXPECT_EQ(NYX_LogFile(1), 0u);  // no camera is open: the log stops
    ASSERT_TRUE(writeFile(log, "after stop"));
    EXPECT_EQ(NYX_LogFile(2), 0u);
    EXPECT_EQ(readFile(log), "after stop");

    // a new start replaces the plain log again
    EXPECT_EQ(NYX_LogFile(0), 0u);
    EXPECT_EQ(NYX_LogFile(1), 0u);
    text = readFile(log);
    EXPECT_EQ(text.find("after stop"), std::string::npos);
    EXPECT_NE(text.find("NYX | SdkRun dll V1.16.0.160 (64bit)"), std::string::npos);
}
