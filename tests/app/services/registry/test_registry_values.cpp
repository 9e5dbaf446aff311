/*
 * Checks the helpers that store settings as registry values, and looks at the keys beneath them
 * through the nyx::os registry calls. Program values live below Software\NYX in the current user's
 * tree, service values below the machine's Services key. The helpers depend on the text module row
 * chosen by InitLib: with the release row the dword helpers touch no key, so the fixture selects
 * the program's row before each test and releases it afterwards.
 */
#include "services/registryvalues.h"

#include "formats/textmodule.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace nyx::os;

namespace {

class RegistryValues : public ::testing::Test {
protected:
    void SetUp() override { InitLib(TEXTMODULE_ROW_VELMORA); }
    void TearDown() override { InitLib(TEXTMODULE_ROW_RELEASE); }

    // Opens the key for query only and never creates it. The reading helpers would not do for this
    // check, because they create the key they look in.
    static bool keyExists(HKEY root, const char* path) {
        HKEY key = nullptr;
        if (regOpenKey(root, path, KEY_QUERY_VALUE, &key) != static_cast<LONG>(ERROR_SUCCESS)) return false;
        regCloseKey(key);
        return true;
    }
};

TEST_F(RegistryValues, NeverWrittenDwordIsZeroAndLeavesTheKey) {
    // Other tests may have left the key behind, and the test needs to see it appear.
    regDeleteTree(HKEY_CURRENT_USER, "Software\\NYX\\Velmora");
    ASSERT_FALSE(keyExists(HKEY_CURRENT_USER, "Software\\NYX\\Velmora"));
    EXPECT_EQ(GetRegistryDword("NeverWritten"), 0);
    EXPECT_TRUE(keyExists(HKEY_CURRENT_USER, "Software\\NYX\\Velmora"));
}

TEST_F(RegistryValues, DwordRoundTripAndShortOrLongValues) {
    EXPECT_EQ(SetRegistryDword("Toolbarflag", 0x12345678u), 0);
    // Value names are found whatever their case.
    EXPECT_EQ(GetRegistryDword("toolbarflag"), 0x12345678);
    // Stored as a 4-byte REG_DWORD.
    DWORD type = 0;
    BYTE data[8];
    unsigned size = sizeof data;
    ASSERT_EQ(ReadRegistryValue("Velmora", "Toolbarflag", data, &size, HKEY_CURRENT_USER), 0);
    EXPECT_EQ(size, 4u);
    HKEY key = nullptr;
    ASSERT_EQ(regOpenKey(HKEY_CURRENT_USER, "Software\\NYX\\Velmora", KEY_QUERY_VALUE, &key), 0);
    DWORD n = 0;
    // Without a data buffer the call reports only the type and the length.
    ASSERT_EQ(regQueryValue(key, "Toolbarflag", &type, nullptr, &n), 0);
    regCloseKey(key);
    EXPECT_EQ(type, REG_DWORD);

    const BYTE two[2] = {0x34, 0x12};
    ASSERT_EQ(WriteRegistryValue("Velmora", "Two", REG_BINARY, two, 2, HKEY_CURRENT_USER), 0);
    // Short values are read low byte first and filled up with zeros: 0x34, 0x12 gives 0x1234.
    EXPECT_EQ(GetRegistryDword("Two"), 0x1234);

    const BYTE five[5] = {1, 2, 3, 4, 5};
    ASSERT_EQ(WriteRegistryValue("Velmora", "Five", REG_BINARY, five, 5, HKEY_CURRENT_USER), 0);
    // Five bytes do not fit a DWORD, so the result is 0 and not the first four bytes, 0x04030201.
    EXPECT_EQ(GetRegistryDword("Five"), 0);
}

TEST_F(RegistryValues, SmallBufferGivesMoreDataAndTheSizeNeeded) {
    const char text[] = "C:\\some\\path";
    ASSERT_EQ(WriteRegistryValue("VQ4_Cam", "Path", REG_SZ, text, sizeof text, HKEY_CURRENT_USER), 0);
    char buf[4] = {};
    unsigned size = sizeof buf;
    EXPECT_EQ(ReadRegistryValue("VQ4_Cam", "Path", buf, &size, HKEY_CURRENT_USER),
              static_cast<LONG>(ERROR_MORE_DATA));
    // The size comes back as the 13 bytes needed, 12 characters and the terminator, so a caller
    // can allocate that and read again.
    EXPECT_EQ(size, sizeof text);
    std::vector<char> big(size);
    ASSERT_EQ(ReadRegistryValue("VQ4_Cam", "Path", big.data(), &size, HKEY_CURRENT_USER), 0);
    EXPECT_STREQ(big.data(), text);
    // Reading a missing value reports it and creates the key.
    size = sizeof buf;
    EXPECT_EQ(ReadRegistryValue("NewKey\\Sub", "Nothing", buf, &size, HKEY_CURRENT_USER),
              static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(keyExists(HKEY_CURRENT_USER, "Software\\NYX\\NewKey\\Sub"));
}

TEST_F(RegistryValues, ServiceValuesLiveUnderTheServicesKey) {
    const DWORD level = 3;
    ASSERT_EQ(WriteServiceValue("nyx1394\\Parameters", "LogLevel", REG_DWORD, &level, sizeof level), 0);
    DWORD back = 0;
    unsigned size = sizeof back;
    ASSERT_EQ(ReadServiceValue("nyx1394\\Parameters", "LogLevel", &back, &size), 0);
    EXPECT_EQ(back, 3u);
    EXPECT_TRUE(keyExists(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\nyx1394\\Parameters"));
}

TEST(RegistryValuesWithoutTextModule, NothingIsReadOrWrittenBeforeInitLib) {
    InitLib(TEXTMODULE_ROW_RELEASE);
    regDeleteTree(HKEY_CURRENT_USER, "Software\\NYX");
    // The result is 0 although nothing is stored, so the return value does not tell whether a
    // write took place. The missing key at the end does.
    EXPECT_EQ(SetRegistryDword("Early", 5), 0);
    EXPECT_EQ(GetRegistryDword("Early"), 0);
    HKEY key = nullptr;
    EXPECT_NE(regOpenKey(HKEY_CURRENT_USER, "Software\\NYX", KEY_QUERY_VALUE, &key), 0);
}

}  // namespace
