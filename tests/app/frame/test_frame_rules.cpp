// The start-up's pure rules: the command line, the instance block's
// entries, the hand-over request, the tool-bar row, the comments at close and
// the program's own version.
#include "frame/cameraapp.h"
#include "frame/commandline.h"
#include "frame/frametoolbars.h"
#include "frame/instanceblock.h"
#include "frame/instancechannel.h"
#include "frame/mainframe.h"
#include "os/registry.h"
#include "services/registryvalues.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sys/stat.h>

TEST(StartCommandLine, SwitchAndFileInAnyCaseWithThePathKept) {
    struct Case {
        std::vector<std::string> args;
        bool noSplash;
        std::string path, ext;
    } const cases[] = {
        {{"/NoSplash", "/data/Run 3/Img.B16"}, true, "/data/Run 3/Img.B16", "b16"},
        {{"/data/x.b16/Img.tif"}, false, "/data/x.b16/Img.tif", "tif"},      // the file's extension, not the folder's
        {{"shots/../Img.TIF"}, false, "/home/u/Img.TIF", "tif"},             // relative to the current folder
        {{"/nosplash"}, true, "", ""},
        {{"/data/notes.txt", "/data/A.b16", "/data/B.tif"}, false, "/data/A.b16", "b16"},  // the first image file
        {{"/data/Img.b16.bak", "/data/Img.tiff"}, false, "", ""},           // other extensions are no image files
        {{}, false, "", ""},
    };
    for (const Case& c : cases) {
        const StartCommandLine r = ParseStartCommandLine(c.args, "/home/u");
        EXPECT_EQ(r.noSplash, c.noSplash) << ::testing::PrintToString(c.args);
        EXPECT_EQ(r.filePath, c.path) << ::testing::PrintToString(c.args);
        EXPECT_EQ(r.fileExt, c.ext) << ::testing::PrintToString(c.args);
    }
}

TEST(InstanceBlockRules, RegisterUpToNineRemoveWithShiftDropDead) {
    InstanceBlock b;
    std::memset(&b, 0, sizeof b);
    for (std::uint32_t pid = 101; pid <= 109; ++pid) EXPECT_EQ(RegisterInInstanceBlock(b, pid, pid * 10), int(pid - 101));
    EXPECT_EQ(RegisterInInstanceBlock(b, 110, 1100), -1);  // the tenth stays out
    EXPECT_EQ(b.count, 9);
    EXPECT_EQ(b.threadId[9], 0u);

    EXPECT_TRUE(RemoveFromInstanceBlock(b, 101));
    EXPECT_FALSE(RemoveFromInstanceBlock(b, 101));
    EXPECT_EQ(b.count, 8);
    EXPECT_EQ(b.threadId[0], 102u);
    EXPECT_EQ(b.mainWindow[0], 1020u);
    EXPECT_EQ(b.threadId[8], 0u);

    // dead processes go, the rest keep their order and their windows
    EXPECT_EQ(PruneInstanceBlock(b, [](std::uint32_t pid) { return pid % 2 == 0; }), 4);
    EXPECT_EQ(b.count, 4);
    EXPECT_EQ(std::vector<std::uint32_t>(b.threadId, b.threadId + 5), (std::vector<std::uint32_t>{102, 104, 106, 108, 0}));
    EXPECT_EQ(b.mainWindow[3], 1080u);

    // a damaged count is clamped, never read past the arrays
    b.count = 1000;
    PruneInstanceBlock(b, [](std::uint32_t) { return true; });
    EXPECT_EQ(b.count, 4);
    EXPECT_TRUE(InstanceProcessAlive(static_cast<std::uint32_t>(::getpid())));
    EXPECT_FALSE(InstanceProcessAlive(0));
}

TEST(HandOver, RequestsTravelAsOneLineAndMalformedOnesAreRefused) {
    HandOverRequest r;
    ASSERT_TRUE(ParseHandOverRequest("OPEN b16 /data/a b/Img.B16", &r));
    EXPECT_EQ(r.kind, HandOverRequest::Open);
    EXPECT_EQ(r.ext, "b16");
    EXPECT_EQ(r.path, "/data/a b/Img.B16");
    EXPECT_EQ(FormatHandOverRequest(r), "OPEN b16 /data/a b/Img.B16\n");
    for (const char* bad : {"OPEN", "OPEN b16", "OPEN exe /bin/sh", "OPEN  /x.b16", "RAISE now", ""})
        EXPECT_FALSE(ParseHandOverRequest(bad, &r)) << bad;
    // a path that cannot travel on one line is not sent
    EXPECT_EQ(SendHandOver(1, {HandOverRequest::Open, "b16", "/x\n.b16"}, 10), HandOverReply::Refused);
}

TEST(ToolBarRows, RecorderMovesToASecondRowWhenItOrTheMathBarDoesNotFit) {
    struct Case {
        unsigned shown;
        int screen;
        bool second;
    } const cases[] = {
        {0xF, 2000, false},
        {0xF, 1400, true},  // the math bar (after the recorder) passes the edge: the recorder moves
        {0xF, 1000, true},  // the recorder itself passes the edge
        {0xB, 1400, false}, // without the math bar it fits
        {0x7, 500, false},  // a hidden recorder never moves
        {0x8, 700, false},  // hidden bars take no room
    };
    for (const Case& c : cases) {
        ToolBarRowInput in{400, 250, 600, 300, c.shown, c.screen};
        EXPECT_EQ(RecorderOnSecondRow(in), c.second) << c.shown << " " << c.screen;
    }
    // a math bar that does not fit on the first row either follows the recorder, or takes a row of its own
    struct MathCase {
        int screen, row;
    } const mathCases[] = {{2000, 0}, {1400, 0}, {920, 1}, {800, 2}};
    for (const MathCase& c : mathCases)
        EXPECT_EQ(MathBarRow(ToolBarRowInput{400, 250, 600, 300, 0xF, c.screen}), c.row) << c.screen;
    EXPECT_EQ(EffectiveToolbarFlags(0), 0xFFFFFFFFu);
    EXPECT_EQ(EffectiveToolbarFlags(2), 2u);
}

TEST(CloseComments, OnlyCamerasWithAnEditedCommentGetOne) {
    const std::uint8_t present[8] = {1, 1, 0, 1, 0, 0, 0, 0};
    std::map<int, std::string> edited{{1, "second camera"}, {2, "absent camera"}};
    std::map<int, std::string> set;
    ApplyEditedComments(
        8, present,
        [&](int cam, std::string& text) {
            const auto it = edited.find(cam);
            if (it == edited.end()) return false;
            text = it->second;
            return true;
        },
        [&](int cam, const std::string& text) { set[cam] = text; });
    EXPECT_EQ(set, (std::map<int, std::string>{{1, "second camera"}}));  // camera 3 keeps its own
}

TEST(ProgramVersion, ReadFromTheProgramFile) {
    int major = -1, minor = -1, build = -1;
    char text[32] = {};
    ASSERT_EQ(CMainFrame::GetProductVersion(nyx::test::binDir() + "/velmora", &major, &minor, &build, text, sizeof text), 0);
    EXPECT_EQ(major, 3);
    EXPECT_EQ(minor, 17);
    EXPECT_EQ(build, 1);
    EXPECT_STREQ(text, "3.17.0.1");
    char tiny[4] = "old";
    EXPECT_EQ(CMainFrame::GetProductVersion(nyx::test::binDir() + "/velmora", &major, &minor, &build, tiny, sizeof tiny), 0);
    EXPECT_STREQ(tiny, "old");  // a text longer than the buffer is not copied
    EXPECT_EQ(CMainFrame::GetProductVersion(nyx::test::sandboxDir() + "/none", &major, &minor, &build, text, sizeof text), -1);
}

TEST(StartAndEnd, CrashDumpIsCreatedAsZeroAndTheRestartPassesTheSwitch) {
    EXPECT_EQ(ReadCrashDumpSetting(), 0u);
    DWORD stored = 7;
    unsigned size = sizeof stored;
    ASSERT_EQ(ReadRegistryValue("Velmora", "CrashDump", &stored, &size, nyx::os::HKEY_CURRENT_USER), 0);
    EXPECT_EQ(stored, 0u);
    const DWORD one = 1;
    WriteRegistryValue("Velmora", "CrashDump", nyx::os::REG_DWORD, &one, sizeof one, nyx::os::HKEY_CURRENT_USER);
    EXPECT_EQ(ReadCrashDumpSetting(), 1u);

    // the program started again gets "/nosplash" and nothing else
    const std::string dir = nyx::test::makeTempDir("restart");
    ASSERT_TRUE(nyx::test::writeFile(dir + "/velmora", "#!/bin/sh\necho \"$#:$1\" > \"$(dirname \"$0\")/args.txt\"\n"));
    ::chmod((dir + "/velmora").c_str(), 0755);
    ASSERT_TRUE(StartProgramAgain(dir + "/velmora"));
    EXPECT_TRUE(nyx::test::waitForText(dir + "/args.txt", "1:/nosplash"));
    EXPECT_FALSE(StartProgramAgain(dir + "/missing"));
}
