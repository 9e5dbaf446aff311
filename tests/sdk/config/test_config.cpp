// vq4_cam.ini: disabled interface types, the Init switches and the log name.
#include "sdk_config.h"
#include "sdk_log.h"

#include "test_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace nyx::sdk;
using nyx::test::readFile;
using nyx::test::writeFile;

namespace {

// A fresh common data folder per test, so the SDK finds only this test's files.
class ConfigFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder name is made anew by each SetUp, and the environment variable set next leads
        // the SDK to it, so this must come before a test calls readConfiguration or starts the
        // log.
        common_ = nyx::test::makeTempDir("cfg");
        ::setenv("NYX_COMMON_APPDATA", common_.c_str(), 1);
        data_ = common_ + "/nyx";
    }
    void TearDown() override {
        // A failed ASSERT leaves a test before its own stop call, so a log still running is closed
        // here.
        if (sdkLog().isOn()) sdkLog().stop(false);
        ::setenv("NYX_COMMON_APPDATA", (nyx::test::sandboxDir() + "/common").c_str(), 1);
        // Enable words and Init flags outlive a test. An enabled type t holds its own number, so
        // word 7 is 7 when enabled and 0 when disabled.
        for (int t = 1; t <= kInterfaceTypeCount; ++t) enableWord(t) = static_cast<WORD>(t);
        initFlags() = InitFlags{};
    }
    // The ASSERT ends only this helper: a failed write is recorded, but the calling test goes on.
    void writeIni(const std::string& text) { ASSERT_TRUE(writeFile(data_ + "/vq4_cam.ini", text)); }
    std::string common_, data_;
};

}  // namespace

TEST_F(ConfigFile, WithoutTheFileEverythingIsDefault) {
    // Words and flag are set to the opposite of their defaults first, so the checks pass only if
    // readConfiguration itself puts the defaults back.
    for (int t = 1; t <= kInterfaceTypeCount; ++t) enableWord(t) = 0;
    initFlags().adjustTime = true;
    readConfiguration();
    for (int t = 1; t <= kInterfaceTypeCount; ++t) EXPECT_TRUE(interfaceEnabled(t)) << t;
    EXPECT_FALSE(initFlags().adjustTime);
    EXPECT_FALSE(initFlags().disableHotPixelFilter);
    EXPECT_FALSE(initFlags().disableNoiseFilter);
    EXPECT_EQ(readLogFileName(), "");
}

TEST_F(ConfigFile, DisabledTypeIsLoggedBetweenTheFramingLines) {
    ASSERT_TRUE(writeFile(data_ + "/VQ4_Cam.log", ""));
    sdkLog().setName("VQ4_Cam");
    sdkLog().start(nullptr, false);
    ASSERT_TRUE(sdkLog().isOn());
    writeIni("[Disabled]\n7=0\n");
    readConfiguration();
    sdkLog().stop(false);
    // Types count from 1, and one key must switch off its own type only.
    for (int t = 1; t <= kInterfaceTypeCount; ++t) EXPECT_EQ(interfaceEnabled(t), t != 7) << t;
    EXPECT_EQ(enableWord(7), 0);

    const std::string log = readFile(data_ + "/VQ4_Cam.log");
    const std::size_t a = log.find("*** Reading vq4_cam.ini ******************************************\r\n");
    const std::size_t b = log.find("*** Interface VQ4_CL_ME4 is disabled (See vq4_cam.ini)! ***\r\n");
    const std::size_t c = log.find("*** Ready reading vq4_cam.ini ************************************\r\n\r\n");
    ASSERT_NE(a, std::string::npos) << log;
    ASSERT_NE(b, std::string::npos) << log;
    ASSERT_NE(c, std::string::npos) << log;
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    // Searching from b + 1 steps past the line already found, so a second disabled interface in
    // the log would fail here.
    EXPECT_EQ(log.find("*** Interface", b + 1), std::string::npos);
}

TEST_F(ConfigFile, OnlyAValueReadingZeroDisables) {
    // The values behave like a leading integer: "no" and "x1" give 0 and disable, "4abc" gives 4
    // and "-3" is not zero, so both leave the type enabled. An empty value keeps the default.
    const struct { const char* value; bool enabled; } rows[] = {
        {"0", false}, {"no", false}, {"x1", false}, {" 0 ", false}, {"00", false},
        {"1", true}, {"7", true}, {"", true}, {"-3", true}, {"4abc", true},
    };
    for (const auto& r : rows) {
        writeIni(std::string("[Disabled]\n4=") + r.value + "\n");
        readConfiguration();
        EXPECT_EQ(interfaceEnabled(4), r.enabled) << "'" << r.value << "'";
        // No row names type 7, so it has to stay enabled throughout.
        EXPECT_TRUE(interfaceEnabled(7));
    }
    // a re-read restores words changed meanwhile
    writeIni("[disabled]\n2=0\n");
    // Type 5 is cleared by hand and the file names only type 2, so the read must restore 5
    // although no key mentions it.
    enableWord(5) = 0;
    readConfiguration();
    EXPECT_TRUE(interfaceEnabled(5));
    EXPECT_FALSE(interfaceEnabled(2));  // section and key names ignore letter case
}

TEST_F(ConfigFile, BooleanSpellings) {
    // Anything outside the accepted spellings reads as off, including "enabled" and the lone "o",
    // which is not enough for "on".
    const struct { const char* value; bool on; } rows[] = {
        {"on", true}, {"ON", true}, {"Yes", true}, {"y", true}, {"1", true}, {"true", true}, {"T", true},
        {"off", false}, {"0", false}, {"enabled", false}, {"o", false}, {"", false}, {"no", false},
    };
    for (const auto& r : rows) {
        writeIni(std::string("[Init]\nAdjustTime=") + r.value + "\nDisableHotPixelFilter=" + r.value +
                 "\nDisableNoiseFilter=" + r.value + "\n");
        readConfiguration();
        EXPECT_EQ(initFlags().adjustTime, r.on) << r.value;
        EXPECT_EQ(initFlags().disableHotPixelFilter, r.on) << r.value;
        EXPECT_EQ(initFlags().disableNoiseFilter, r.on) << r.value;
    }
    // A null value is allowed and reads as off.
    EXPECT_FALSE(iniBool(nullptr));
}

TEST_F(ConfigFile, LogFileNameNamesTheLogFiles) {
    writeIni("[Logging]\nFileName=MyLog\n");
    EXPECT_EQ(readLogFileName(), "MyLog");
    // The name gets "_a.log" added, so MyLog writes to MyLog_a.log. The text put there first shows
    // whether start keeps old content.
    ASSERT_TRUE(writeFile(data_ + "/MyLog_a.log", "before\r\n"));
    sdkLog().setName(readLogFileName());
    sdkLog().start(nullptr, false);
    EXPECT_TRUE(sdkLog().isOn());
    sdkLog().write(0, "an entry");
    sdkLog().stop(false);
    // TearDown does not reset the log name, so it is put back here for the tests that follow.
    sdkLog().setName("VQ4_Cam");
    const std::string log = readFile(data_ + "/MyLog_a.log");
    // rfind with position 0 can match only at the very start of the file.
    EXPECT_EQ(log.rfind("before\r\n", 0), 0u);
    EXPECT_NE(log.find("NYX | MyLog dll V"), std::string::npos) << log;
    EXPECT_NE(log.find("an entry\r\n"), std::string::npos);
}

TEST_F(ConfigFile, LogFileNameWithAFolderIsRefused) {
    for (const char* bad : {"../outside", "sub/name", "..\\outside", "/tmp/x", "..", "."}) {
        writeIni(std::string("[Logging]\nFileName=") + bad + "\n");
        EXPECT_EQ(readLogFileName(), "") << bad;
    }
    // An overlong name is cut rather than refused: 400 characters come back as 259.
    writeIni("[Logging]\nFileName=" + std::string(400, 'n') + "\n");
    EXPECT_EQ(readLogFileName().size(), 259u);
}

TEST_F(ConfigFile, MalformedOrBinaryFileChangesNothing) {
    std::string binary;
    // 131 is odd, so 256 successive steps give every byte value once, and 4096 bytes hold 16 such
    // rounds, zero bytes and line ends included.
    for (int i = 0; i < 4096; ++i) binary.push_back(static_cast<char>((i * 131 + 7) & 0xFF));
    const std::string files[] = {
        binary,
        "[Disabled\n7=0\n[Init\nAdjustTime=1\n",
        std::string("\0\0\0[Disabled]\n3=0", 16),
        "=0\n[]\n=\n[Disabled]\n=0\n",
        std::string("[Init]\nAdjustTime=") + std::string(100000, 'x') + "\n",
    };
    for (const std::string& f : files) {
        writeIni(f);
        readConfiguration();
        // Parsing the same bytes directly must agree with the state readConfiguration stored,
        // where enable[t] is t or 0.
        const ConfigValues v = parseConfiguration(f.data(), f.size());
        for (int t = 1; t <= kInterfaceTypeCount; ++t) {
            EXPECT_EQ(v.enable[t], interfaceEnabled(t) ? t : 0);
        }
        // In the second file "[Disabled" has no closing bracket, so its 7=0 must not take effect.
        EXPECT_TRUE(interfaceEnabled(7));
        EXPECT_FALSE(initFlags().adjustTime);
    }
}
