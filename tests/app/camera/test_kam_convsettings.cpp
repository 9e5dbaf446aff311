// Binding of the conversion libraries and the display settings per camera.
#include "convfixture.h"

#include "controls/monitorrect.h"
#include "services/registryvalues.h"

#include <QGuiApplication>

namespace {

using convtest::ConvCam;

// Checks how a camera binds the conversion libraries and how its display settings pass between the
// registry, the camera's records and the converters. The two registry helpers let a test plant
// values before a camera opens and read back what a save left. The tests that plant values write
// below a key and then open a camera on that key, since opening is what loads and validates them.
// The last test needs no camera and covers the copying and comparing of a settings record.
class ConvSettings : public convtest::ConvFixture {
protected:
    // ASSERT_EQ returns only from this helper, so a failed write is reported but the calling test
    // goes on.
    static void setDword(const std::string& key, const char* name, std::int32_t v) {
        ASSERT_EQ(WriteRegistryValue(key.c_str(), name, nyx::os::REG_DWORD, &v, sizeof v, nyx::os::HKEY_CURRENT_USER),
                  0);
    }
    // The result of the read is ignored: if the value is absent, the preset -12345 comes back,
    // which lets a test prove that a name was not written.
    static std::int32_t getDword(const std::string& key, const char* name) {
        std::int32_t v = -12345;
        unsigned size = sizeof v;
        ReadRegistryValue(key.c_str(), name, &v, &size, nyx::os::HKEY_CURRENT_USER);
        return v;
    }
};

TEST_F(ConvSettings, BindingThroughTheLibraryFolder) {
    const std::string empty = nyx::test::makeTempDir("nolibs");
    // The two error codes tell a missing library (0x80104004) from one that is there but lacks a
    // function (0x80104003).
    struct Case {
        std::string folder;
        int expected;
    } const cases[] = {
        {empty, static_cast<int>(0x80104004u)},                        // no NYX_Conv
        {std::string(CONVTEST_DIR) + "/lack_conv", static_cast<int>(0x80104003u)},  // NYX_Conv lacks a name
        {std::string(CONVTEST_DIR) + "/no_cdlg", static_cast<int>(0x80104004u)},    // no NYX_CDlg
        {std::string(CONVTEST_DIR) + "/lack_cdlg", static_cast<int>(0x80104003u)},  // NYX_CDlg lacks a name
        {std::string(CONVTEST_DIR) + "/record", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        std::snprintf(g_szLibFolder, sizeof g_szLibFolder, "%s", c.folder.c_str());
        // Each case needs a new camera, so that no function pointers bound in an earlier folder
        // remain.
        ConvCam cam;
        EXPECT_EQ(cam.LoadConvertLibraries(), c.expected);
    }
    // The folder is a global that outlives the loop, so the last case's path must not stay in it.
    g_szLibFolder[0] = '\0';
    ConvCam cam;
    EXPECT_EQ(cam.LoadConvertLibraries(), 0);
    EXPECT_NE(cam.stConvFn.SetDataToDialog, nullptr);
    EXPECT_NE(cam.stConvBW[1].pGetMaxLimit, nullptr);
    EXPECT_NE(cam.stConvColor[0].pGetDialog, nullptr);
    EXPECT_NE(log().find("Version String 2.1.0.14"), std::string::npos) << log();
}

TEST_F(ConvSettings, FreshCameraGetsTheDefaults) {
    // Nothing is stored under this key, so the values below are defaults; the upper limit 4095 is
    // 2^12 - 1, from the 12 passed here.
    auto cam = Open(12, 1, 0, 16, 16, "Fresh 0");
    for (int h = 0; h < 2; ++h) {
        // Both record kinds share range, gamma and contrast; the four colour values are checked on
        // the colour record alone.
        for (const ConvertSettings* r : {&cam->stConvBW[h], &cam->stConvColor[h]}) {
            const ConvertDisplay& d = r->stApplied.stDisplay;
            EXPECT_EQ(d.iMin, 0);
            EXPECT_EQ(d.iMax, 4095);
            EXPECT_EQ(d.iGamma, 100);
            EXPECT_EQ(d.iContrast, 0);
        }
        const ConvertDisplay& c = cam->stConvColor[h].stApplied.stDisplay;
        EXPECT_EQ(c.iColorTemp, 6500);
        EXPECT_EQ(c.iTint, 0);
        EXPECT_EQ(c.iSaturation, 0);
        EXPECT_EQ(c.iVibrance, 0);
    }
    EXPECT_EQ(cam->strComment, "Camera 1");
    // The converters got the loaded values.
    EXPECT_EQ(static_cast<ConvertParams*>(cam->hConvColor[1])->stDisplay.iColorTemp, 6500);
}

// A value out of range falls back to its default and is not clamped: gamma 300 gives 100. A range
// with equal ends is opened by one: 500/500 becomes 499/500, but at 0/0 the minimum cannot go
// lower, so the maximum becomes 1.
TEST_F(ConvSettings, StoredValuesAreValidated) {
    struct Case {
        const char* name;
        std::int32_t stored;
        // A pointer to member lets one table address different fields; it is applied below with
        // d.*c.field.
        int ConvertDisplay::*field;
        int expected;
        const char* partnerName;  // the other end of the range, when needed
        std::int32_t partner;
        int ConvertDisplay::*partnerField;
        int partnerExpected;
    } const cases[] = {
        {"Min 0BW", 0, &ConvertDisplay::iMin, 0, "Max 0BW", 0, &ConvertDisplay::iMax, 1},
        {"Min 0BW", 500, &ConvertDisplay::iMin, 499, "Max 0BW", 500, &ConvertDisplay::iMax, 500},
        {"Max 0BW", -5, &ConvertDisplay::iMax, 4095, nullptr, 0, nullptr, 0},
        {"Max 0BW", 5000, &ConvertDisplay::iMax, 4095, nullptr, 0, nullptr, 0},
        {"Min 0BW", -1, &ConvertDisplay::iMin, 0, nullptr, 0, nullptr, 0},
        {"Gamma 0BW", 30, &ConvertDisplay::iGamma, 100, nullptr, 0, nullptr, 0},
        {"Gamma 0BW", 300, &ConvertDisplay::iGamma, 100, nullptr, 0, nullptr, 0},
        {"Gamma 0BW", 250, &ConvertDisplay::iGamma, 250, nullptr, 0, nullptr, 0},
        {"Contrast 0BW", 101, &ConvertDisplay::iContrast, 0, nullptr, 0, nullptr, 0},
        {"Temp 0Col", 25000, &ConvertDisplay::iColorTemp, 6500, nullptr, 0, nullptr, 0},
        {"Temp 0Col", 3200, &ConvertDisplay::iColorTemp, 3200, nullptr, 0, nullptr, 0},
        {"Tint 0Col", -101, &ConvertDisplay::iTint, 0, nullptr, 0, nullptr, 0},
        {"Vibrance 0Col", 100, &ConvertDisplay::iVibrance, 100, nullptr, 0, nullptr, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " = " << c.stored);
        // A key per case ("Valid 0", "Valid 1" and so on) keeps the values of one case from
        // reaching the next.
        const std::string key = "Valid " + std::to_string(n++);
        setDword(key + "\\LUT", c.name, c.stored);
        if (c.partnerName) setDword(key + "\\LUT", c.partnerName, c.partner);
        auto cam = Open(12, 1, 0, 8, 8, key);
        // The name's suffix picks the record: "Temp 0Col" is looked up in the colour record,
        // "Gamma 0BW" in the other.
        const bool colour = std::string(c.name).find("Col") != std::string::npos;
        const ConvertDisplay& d = (colour ? cam->stConvColor[0] : cam->stConvBW[0]).stApplied.stDisplay;
        EXPECT_EQ(d.*c.field, c.expected);
        if (c.partnerField) {
            EXPECT_EQ(d.*c.partnerField, c.partnerExpected);
        }
    }
}

TEST_F(ConvSettings, SaveWritesWhatLoadReadsAndTheDescription) {
    {
        // This camera ends with the block, so the one opened later can get the values only from
        // the registry.
        auto cam = Open(12, 1, 0, 8, 8, "Round 0");
        cam->SetConvertSettings(1, 100, 900, 0, 180);
        cam->strComment = "left of the beam splitter";
        // The colour values are set in the converter's own parameters and not in the camera's
        // record, so the save has to fetch them from there.
        auto* colourB = static_cast<ConvertParams*>(cam->hConvColor[1]);
        colourB->stDisplay.iColorTemp = 4100;
        colourB->stDisplay.iTint = -12;
        cam->ptConvDlgBW[0] = 40;
        cam->ptConvDlgBW[1] = 50;
        cam->SaveDisplaySettings("Round 0", "Round 0\\LUT");
    }
    EXPECT_EQ(getDword("Round 0\\LUT", "Min 1BW"), 100);
    EXPECT_EQ(getDword("Round 0\\LUT", "Gamma 1BW"), 180);
    EXPECT_EQ(getDword("Round 0\\LUT", "Temp 1Col"), 4100);
    EXPECT_EQ(getDword("Round 0\\LUT", "Tint 0BW"), -12345) << "colour values only in colour records";
    auto cam = Open(12, 1, 0, 8, 8, "Round 0");
    EXPECT_EQ(cam->stConvBW[1].stApplied.stDisplay.iMax, 900);
    EXPECT_EQ(cam->stConvColor[1].stApplied.stDisplay.iTint, -12);
    EXPECT_EQ(cam->ptConvDlgBW[0], 40);
    EXPECT_EQ(cam->ptConvDlgBW[1], 50);
    EXPECT_EQ(cam->strComment, "left of the beam splitter");

    // A description longer than 260 bytes is cut, not dropped.
    const std::string longText(300, 'x');
    // The size passed is 300, without the terminating null.
    ASSERT_EQ(WriteRegistryValue("Round 0", "Description", nyx::os::REG_SZ, longText.c_str(),
                                 static_cast<unsigned>(longText.size()), nyx::os::HKEY_CURRENT_USER),
              0);
    cam->LoadDisplaySettings("Round 0", "Round 0\\LUT");
    EXPECT_EQ(cam->strComment, longText.substr(0, 260));
}

TEST_F(ConvSettings, DialogPositionOffAllMonitorsIsMovedOnScreen) {
    // QGuiApplication keeps references to argc and argv, so they must live as long as the static
    // application object.
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
    // With an empty desktop rectangle the bounds below could not be met by any position.
    ASSERT_GT(g_DesktopRect.right(), g_DesktopRect.left());
    setDword("Offscreen 0\\LUT", "LutPosX 0BW", -5000);
    setDword("Offscreen 0\\LUT", "LutPosY 0BW", 99999);
    auto cam = Open(12, 0, 0, 8, 8, "Offscreen 0");
    const int x = cam->ptConvDlgBW[0], y = cam->ptConvDlgBW[1];
    EXPECT_GE(x, g_DesktopRect.left());
    EXPECT_GE(y, g_DesktopRect.top());
    // The position must leave 200 units to the right and bottom edges: with a right edge of 1920,
    // x may be at most 1720.
    EXPECT_LE(x + 200, g_DesktopRect.right());
    EXPECT_LE(y + 200, g_DesktopRect.bottom());
}

TEST(ColorSettingsRecord, CopiesTheFourteenFields) {
    ColorSettings a;
    a.Init();
    EXPECT_EQ(a.wSize, 216);
    a.sContrast = 5, a.sSaturation = -3, a.sTint = 7, a.sVibrance = 2, a.wColorTemp = 5600, a.wGamma = 120;
    a.wMax = 4000, a.wMin = 12, a.wValue10 = 1, a.wValue28 = 9;
    EXPECT_EQ(a.IsDifferent(5, -3, 7, 2, 5600, 120, 4000, 12), 0);
    EXPECT_EQ(a.IsDifferent(5, -3, 7, 2, 5600, 120, 4000, 13), 1);
    ColorSettings b;
    // The 0xFF fill makes untouched bytes visible: whatever CopyTo leaves alone still reads 0xFF
    // afterwards.
    std::memset(&b, 0xFF, sizeof b);
    a.CopyTo(b);
    EXPECT_EQ(b.wSize, 216);
    EXPECT_EQ(b.wValue28, 9);
    EXPECT_EQ(b.bRest[0], 0xFF) << "only the 14 fields";
    ColorSettings c;
    c.Init();
    c.CopyFrom(b);
    // The values went from a through b to c; only the first 30 bytes are compared, so the rest of
    // the record may differ.
    EXPECT_EQ(std::memcmp(&a, &c, 30), 0);
}

}  // namespace
