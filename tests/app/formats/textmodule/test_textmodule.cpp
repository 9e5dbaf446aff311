/*
 * Drives InitLib through its row, version and folder arguments and checks the globals it fills:
 * g_TextModule, g_pThemeHelper, g_bLibInitialized and g_szLibFolder. These outlive a test, so each
 * test ends on a TEXTMODULE_ROW_RELEASE call that drops the texts. The release does not reset
 * everything, as the row, the selected flag and the folder keep their last values, so a test must
 * select what it wants to check.
 */
#include "formats/textmodule.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Turns null into visible text, because building a std::string from a null pointer is undefined
// and a missing text should show up as a plain mismatch.
std::string text(const char* p) { return p ? p : "<null>"; }

TEST(TextModule, SelectsTheProgramRowWithItsVersion) {
    char version[50] = "3.17";
    InitLib(TEXTMODULE_ROW_VELMORA, version, sizeof version);
    EXPECT_EQ(text(g_TextModule.pszFileProgram), "Velmora File-Program 3.17");
    EXPECT_EQ(text(g_TextModule.pszFitsOrigin), "ORIGIN  = 'Velmora File-Program 3.17 '");
    EXPECT_EQ(text(g_TextModule.pszChannel), "Camera");
    EXPECT_EQ(text(g_TextModule.pszProgramShort), "Velmora");
    EXPECT_EQ(text(g_TextModule.pszChannelShort), "Cam");
    EXPECT_EQ(g_TextModule.iRow, 2);
    EXPECT_EQ(g_TextModule.iSelected, 1);
    EXPECT_STREQ(version, "3.17");
    InitLib(TEXTMODULE_ROW_RELEASE);
}

TEST(TextModule, VersionIsCutToFourCharactersInTheCallersBuffer) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"12.345", "12.3"}, {"10.05", "10.0"}, {"3.1", "3.1"}};
    for (const auto& c : cases) {
        char version[50];
        // Refilled on each pass since InitLib shortens the buffer in place. The cut does not
        // round: "10.05" becomes "10.0", and "3.1" is short enough to stay.
        std::snprintf(version, sizeof version, "%s", c.in);
        InitLib(TEXTMODULE_ROW_VELMORA, version, sizeof version);
        EXPECT_STREQ(version, c.out) << c.in;
        EXPECT_EQ(text(g_TextModule.pszFileProgram), std::string("Velmora File-Program ") + c.out);
        EXPECT_EQ(text(g_TextModule.pszFitsOrigin), std::string("ORIGIN  = 'Velmora File-Program ") + c.out + " '");
    }
    // With no version buffer the text carries the placeholder -.-- instead.
    InitLib(TEXTMODULE_ROW_VELMORA);
    EXPECT_EQ(text(g_TextModule.pszFileProgram), "Velmora File-Program -.--");
    InitLib(TEXTMODULE_ROW_RELEASE);
}

TEST(TextModule, SelectReleaseSelectLeavesOneRowAndOneHelper) {
    InitLib(0);
    ASSERT_NE(g_pThemeHelper, nullptr);
    EXPECT_NE(text(g_TextModule.pszProgramShort), "Velmora");
    InitLib(TEXTMODULE_ROW_RELEASE);
    EXPECT_EQ(g_pThemeHelper, nullptr);
    char version[50] = "3.17";
    InitLib(TEXTMODULE_ROW_VELMORA, version, sizeof version);
    // Kept so that the pointer can be compared after the second selection; a helper created anew
    // would show as another address.
    CThemeHelperST* helper = g_pThemeHelper;
    ASSERT_NE(helper, nullptr);
    EXPECT_EQ(text(g_TextModule.pszProgramShort), "Velmora");
    EXPECT_EQ(g_TextModule.iRow, 2);
    // A second selection keeps the helper it has.
    InitLib(TEXTMODULE_ROW_VELMORA, version, sizeof version);
    EXPECT_EQ(g_pThemeHelper, helper);

    InitLib(TEXTMODULE_ROW_RELEASE);
    EXPECT_EQ(g_TextModule.pszFileProgram, nullptr);
    EXPECT_EQ(g_TextModule.pszFitsOrigin, nullptr);
    EXPECT_EQ(g_TextModule.pszChannel, nullptr);
    EXPECT_EQ(g_TextModule.pszProgramShort, nullptr);
    EXPECT_EQ(g_TextModule.pszChannelShort, nullptr);
    EXPECT_EQ(g_pThemeHelper, nullptr);
    EXPECT_TRUE(g_bLibInitialized);
    EXPECT_EQ(g_TextModule.iRow, 2);  // row and flag stay after a release
    EXPECT_EQ(g_TextModule.iSelected, 1);
}

TEST(TextModule, RowWithoutTextsChangesNothing) {
    InitLib(TEXTMODULE_ROW_VELMORA);
    InitLib(7);
    EXPECT_EQ(g_TextModule.iRow, 2);
    EXPECT_EQ(text(g_TextModule.pszProgramShort), "Velmora");
    InitLib(TEXTMODULE_ROW_RELEASE);
}

TEST(TextModule, LibraryFolderIsKeptAndBounded) {
    InitLib(TEXTMODULE_ROW_RELEASE, nullptr, 0, "/opt/velmora/lib");
    EXPECT_STREQ(g_szLibFolder, "/opt/velmora/lib");
    const std::string longFolder(400, 'a');
    InitLib(TEXTMODULE_ROW_RELEASE, nullptr, 0, longFolder.c_str());
    // Of the 400 characters given, the first 259 are kept.
    EXPECT_EQ(std::string(g_szLibFolder), longFolder.substr(0, 259));
    // Without a folder the stored one stays.
    InitLib(TEXTMODULE_ROW_RELEASE);
    EXPECT_EQ(std::string(g_szLibFolder).size(), 259u);
}

}  // namespace
