// Binding VQ4_Cam and VQ4_Dlg by name: the real library and its variants
// (other versions, names hidden), the version gates and their boxes, the
// change-field writer's names, and the dialog library's absence.
#include "vq4_fixture.h"

#include "formats/textmodule.h"
#include "os/prompt.h"
#include "test_env.h"

#include <set>
#include <sstream>

using vq4test::Vq4Test;

namespace {

// Each test makes a camera object through the fixture, which binds the libraries from a chosen
// folder, and then compares four traces of the attempt: the module handle, the bound flag, the
// number of non-null function pointers, and what went to the log or a message box. The two
// counting helpers expand the same name lists the program binds from, so the expected totals
// change when a name is added to a list. A handle says only that a library was opened; the flag
// and the counts say whether it was accepted.
int boundSdkEntries(const SdkFunctions& f) {
    int n = 0;
// The comparison binds tighter than the += and yields 0 or 1, so a bound entry adds one and a null
// entry adds nothing.
#define NYX_COUNT(name) n += f.NYX_##name != nullptr;
    NYX_VQ4_SDK_NAMES(NYX_COUNT)
#undef NYX_COUNT
    return n;
}

// Counts the writer's own function table, which is filled by CChangeField::BindSDK and is separate
// from the camera's SdkFunctions.
int boundChangeFieldEntries(const ChangeFieldFunctions& f) {
    int n = 0;
#define NYX_COUNT(name) n += f.NYX_##name != nullptr;
    NYX_VQ4_CHANGEFIELD_NAMES(NYX_COUNT)
#undef NYX_COUNT
    return n;
}

// Compared with the whole box text, so it must match to the character.
constexpr char kObsolete[] = "VQ4: Obsolete vq4_cam found. Use at least 1.10.0.147 or newer.";

}  // namespace

TEST_F(Vq4Test, SdkVariantsBindOrAreRefused) {
    const struct {
        const char* variant;  // "" = the real library beside the program
        bool loaded;          // LoadSDK's answer
        int entries;          // SDK entries bound
        bool box;             // the "obsolete" box
        // A null pointer skips the log check, for the library that has no version to report.
        const char* versionLine;
    } cases[] = {
        {"", true, 117, false, "vq4_cam dll found. Ver 1.16.0.160\r\n"},
        {"v1_15_0_200", true, 114, false, "vq4_cam dll found. Ver 1.15.0.200\r\n"},
        {"v1_16_0_1_nolog", false, 116, false, "Ver 1.16.0.1\r\n"},
        {"v1_10_0_147", true, 114, false, "Ver 1.10.0.147\r\n"},
        {"v2_0_0_1", true, 117, false, "Ver 2.0.0.1\r\n"},
        {"v1_10_0_146", false, 0, true, "Ver 1.10.0.146\r\n"},
        {"v1_9_0_500", false, 0, true, "Ver 1.9.0.500\r\n"},
        {"noversion", false, 0, true, nullptr},
        {"no_ifout", false, 108, false, "Ver 1.16.0.160\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variant);
        // The boxes are raised inside makeCamera, so the history must be emptied before it or a
        // box of an earlier row would be counted here.
        nyx::os::clearHeadlessHistory();
        makeCamera(c.variant);
        const std::string log = newLog();
        EXPECT_EQ(cam_->bSdkBound, c.loaded);
        EXPECT_NE(cam_->SdkModule, nullptr);  // kept, also when refused
        if (*c.variant) {
            // Shows that the variant itself was opened and not the library beside the program.
            EXPECT_TRUE(has(nyx::os::libraryPath(cam_->SdkModule), c.variant));
        }
        EXPECT_EQ(boundSdkEntries(cam_->SdkFunctions), c.entries);
        if (c.versionLine) {
            EXPECT_TRUE(has(log, c.versionLine)) << log;
        }
        const auto boxes = nyx::os::headlessHistory();
        // Stops the test on a wrong count, so that boxes[0] below is not read from an empty list.
        ASSERT_EQ(boxes.size(), c.box ? 1u : 0u);
        if (c.box) {
            EXPECT_EQ(boxes[0].text, kObsolete);
            EXPECT_EQ(boxes[0].style & nyx::os::MB_ICONMASK, nyx::os::MB_ICONERROR);
        }
        // The failure line must appear exactly when the load fails, so it also covers the rows
        // that fail without a box.
        EXPECT_EQ(has(log, "Can't load VQ4_CAM.dll! GetLastError:"), !c.loaded);
        // 117 less 114 leaves three names, and these are the three the older libraries do without.
        if (c.entries == 114) {
            EXPECT_EQ(cam_->SdkFunctions.NYX_SetAcquireModeEx, nullptr);
            EXPECT_EQ(cam_->SdkFunctions.NYX_GetAcquireModeEx, nullptr);
            EXPECT_EQ(cam_->SdkFunctions.NYX_LogFile, nullptr);
        }
        // A second call keeps what the first one found.
        EXPECT_TRUE(cam_->LoadSDK());
        cam_.reset();
    }
}

// Covers the three outcomes of the writer's binding: every name found, no module at all, and a
// module with one name missing.
TEST_F(Vq4Test, ChangeFieldBindsItsNames) {
    makeCamera();
    ASSERT_TRUE(cam_->bSdkBound);
    EXPECT_EQ(boundChangeFieldEntries(cam_->ChangeField.fn), 39);

    CChangeField empty;
    EXPECT_EQ(empty.BindSDK(nullptr), CF_ERR_NOT_BOUND);

    // Without NYX_SetROI both binders fail; the writer still binds the rest.
    makeCamera("no_setroi");
    EXPECT_FALSE(cam_->bSdkBound);
    // Binding again by hand gives the writer's own error code, which bSdkBound does not show.
    EXPECT_EQ(cam_->ChangeField.BindSDK(cam_->SdkModule), CF_ERR_NOT_BOUND);
    EXPECT_EQ(boundChangeFieldEntries(cam_->ChangeField.fn), 38);
}

TEST_F(Vq4Test, MissingSdkIsLoggedTwice) {
    makeCamera("empty");
    EXPECT_FALSE(cam_->bSdkBound);
    EXPECT_EQ(cam_->SdkModule, nullptr);
    const std::string log = newLog();
    // 7E is hexadecimal for 126, the Windows code for a module that was not found.
    const auto first = log.find("Can't load VQ4_CAM.dll! GetLastError: 7E (see Windows SDK).\r\n");
    ASSERT_NE(first, std::string::npos) << log;
    // Searching from first + 1 skips the line already found, so only a second occurrence can
    // satisfy this.
    EXPECT_NE(log.find("Can't load VQ4_CAM.dll! GetLastError:", first + 1), std::string::npos);
}

TEST_F(Vq4Test, SdkExportsEveryNameTheProgramBinds) {
    int status = -1;
    const std::string out = nyx::test::runCommand(std::string("nm -D --defined-only ") + SDK_LIBRARY, &status);
    // If nm itself failed, every name below would be reported as missing.
    ASSERT_EQ(status, 0);
    std::set<std::string> defined;
    std::istringstream lines(out);
    // The symbol name is the last column. On a line without a space rfind gives npos, and npos + 1
    // wraps to 0, which keeps the whole line.
    for (std::string line; std::getline(lines, line);) defined.insert(line.substr(line.rfind(' ') + 1));
    std::vector<std::string> names;
#define NYX_NAME(n) names.push_back("NYX_" #n);
    NYX_VQ4_SDK_NAMES(NYX_NAME)
    NYX_VQ4_CHANGEFIELD_NAMES(NYX_NAME)
#undef NYX_NAME
    for (const char* n : {"NYX_AllocateBuffer", "NYX_FreeBuffer", "NYX_AddBufferEx", "NYX_AddBufferExtern",
                          "NYX_RemoveBuffer", "NYX_GetBufferStatus", "NYX_GetBuffer", "NYX_GetImage",
                          "NYX_GetSegmentImageSettings"})
        names.push_back(n);
    // The lists overlap, so the set merges the repeats before the count.
    const std::set<std::string> distinct(names.begin(), names.end());
    EXPECT_EQ(distinct.size(), 128u);
    for (const auto& n : distinct) EXPECT_TRUE(defined.count(n)) << n;
}

TEST_F(Vq4Test, MissingDialogLibraryFailsTheBinding) {
    makeCamera();
    // Changed only after makeCamera has bound the SDK, so the empty folder affects the dialog
    // library alone.
    std::snprintf(g_szLibFolder, sizeof g_szLibFolder, "%s/empty", VQ4T_DIR);
    EXPECT_FALSE(cam_->LoadDialogLib());
    EXPECT_EQ(cam_->DialogModule, nullptr);
    EXPECT_TRUE(has(newLog(), "VQ4 dialog DLL not found. Can't init VQ4! GetLastError returns: 7E\r\n"));
    EXPECT_TRUE(nyx::os::headlessHistory().empty());
}

#ifdef VQ4T_DLG_VARIANTS
// An old version brings up the box, while a missing name fails the binding without one.
TEST_F(Vq4Test, DialogVariantsBindOrAreRefused) {
    const struct {
        const char* folder;  // "" = the library beside the program
        bool bound;
        bool box;
    } cases[] = {
        {"", true, false},
        {"dlg_v1_7", true, false},  // any 1.x
        {"dlg_v0_9", false, true},
        {"dlg_no_enable", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        makeCamera();
        if (*c.folder) std::snprintf(g_szLibFolder, sizeof g_szLibFolder, "%s/%s", VQ4T_DIR, c.folder);
        // Cleared after makeCamera, so only boxes raised by LoadDialogLib are counted.
        nyx::os::clearHeadlessHistory();
        EXPECT_EQ(cam_->LoadDialogLib(), c.bound);
        EXPECT_NE(cam_->DialogModule, nullptr);  // kept, also when refused
        if (*c.folder) {
            EXPECT_TRUE(has(nyx::os::libraryPath(cam_->DialogModule), c.folder));
        }
        const auto boxes = nyx::os::headlessHistory();
        ASSERT_EQ(boxes.size(), c.box ? 1u : 0u);
        if (c.box) {
            EXPECT_EQ(boxes[0].text, "Dialog DLL: Obsolete dll found.");
        }
        const SdkFunctions& f = cam_->SdkFunctions;
        // True only when all six dialog entries are bound; a refused library must leave at least
        // one of them null.
        EXPECT_EQ(f.NYX_OpenDialogCam && f.NYX_CloseDialogCam && f.NYX_SetDialogCam && f.NYX_GetDialogCam &&
                      f.NYX_GetStatusDialogCam && f.NYX_EnableDialogCam,
                  c.bound);
        EXPECT_TRUE(cam_->LoadDialogLib());  // the handle is set: nothing more to do
        cam_.reset();
    }
}
#endif
