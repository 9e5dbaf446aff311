// Flow files: parsing, the line limit, failures that keep the list, and the
// reload of a changed file.
#include "kamtoolscam.h"

#include "camera/flowfile.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <string>
#include <vector>

using nyx::test::ToolsCam;

namespace {

using Lines = std::vector<std::string>;

// Each row gives a text, the expected result and the list expected afterwards. NoData leaves the
// old list in place, while LineTooLong replaces it with the lines read before the long one. The
// rows with 200 and 201 digits pin the limit from both sides, and the row with a NUL shows that
// reading stops there without an error.
TEST(FlowText, Cases) {
    const std::string h = "NYX - Flow File";
    struct Case {
        std::string text;
        nyx::flow::ParseResult result;
        Lines lines;
    } cases[] = {
        {h + "\r\n\r\n1000,2000\r\n\r\n500,4000\r\n", nyx::flow::ParseResult::Ok, {"1000,2000", "500,4000"}},
        {"junk " + h + " text 42 after\r\nno digits here\r\n\n7,8\n9,10", nyx::flow::ParseResult::Ok,
         {"7,8", "9,10"}},
        {h + "\r\n x=1000,2000\r500,4000", nyx::flow::ParseResult::Ok, {"1000,2000", "500,4000"}},
        {"NYX - Flow\r\n1,2\r\n", nyx::flow::ParseResult::NoData, {"old"}},
        // the header line ends in LF or CR alone as well; what follows the header on its line is no data
        {h + " 1,2\n3,4\n", nyx::flow::ParseResult::Ok, {"3,4"}},
        {h + "\r7,8\r\r9,10\r", nyx::flow::ParseResult::Ok, {"7,8", "9,10"}},
        {h + " 1,2", nyx::flow::ParseResult::NoData, {"old"}},
        {h + "\r\nno data\r\n", nyx::flow::ParseResult::NoData, {"old"}},
        {h + "\r\n" + std::string(200, '1') + "\r\n", nyx::flow::ParseResult::Ok, {std::string(200, '1')}},
        {h + "\r\n5\r\n" + std::string(201, '1') + "\r\n6\r\n", nyx::flow::ParseResult::LineTooLong, {"5"}},
        {h + "\r\n1,2\r\n" + std::string(1, '\0') + "3,4\r\n", nyx::flow::ParseResult::Ok, {"1,2"}},
    };
    for (const auto& c : cases) {
        // The list starts non-empty, so a row expecting "old" proves that the parser left it
        // alone, not that it found nothing.
        Lines lines{"old"};
        // The length is passed separately because one text has a NUL in its middle; a length taken
        // from a C string would hide the data behind it.
        EXPECT_EQ(nyx::flow::ParseFlowText(c.text.data(), c.text.size(), lines), c.result) << c.text;
        EXPECT_EQ(lines, c.lines) << c.text;
    }
}

class KamFlowFile : public ::testing::Test {
protected:
    void SetUp() override { dir = nyx::test::makeTempDir("flow"); }
    // Returns the full path so that a call can be nested in LoadFlowFile. The check is EXPECT
    // because the fatal ASSERT macros need a function that returns void.
    std::string write(const std::string& name, const std::string& text) {
        const std::string path = dir + "/" + name;
        EXPECT_TRUE(nyx::test::writeFile(path, text));
        return path;
    }
    // Gives the file an explicit modification time (seconds and nanoseconds).
    void touch(const std::string& path, long sec, long nsec) {
        // The first entry is the access time and the second the modification time; both get the
        // same value.
        const timespec times[2] = {{sec, nsec}, {sec, nsec}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    std::string dir;
    ToolsCam cam;
};

TEST_F(KamFlowFile, LoadFailuresKeepTheList) {
    const std::string good = write("good.txt", "NYX - Flow File\r\n\r\n1000,2000\r\n\r\n500,4000\r\n");
    ASSERT_EQ(cam.LoadFlowFile(good), 0);
    EXPECT_EQ(cam.saFlowLines, (Lines{"1000,2000", "500,4000"}));
    EXPECT_EQ(cam.strFlowFile, good);
    // A position other than 0 makes a reset by one of the failing loads below visible.
    cam.iFlowIndex = 1;

    EXPECT_EQ(cam.LoadFlowFile(write("noheader.txt", "1000,2000\r\n")), KAM_ERR_FILE);
    EXPECT_EQ(cam.LoadFlowFile(dir + "/missing.txt"), KAM_ERR_FILE);
    EXPECT_EQ(cam.LoadFlowFile(dir), KAM_ERR_FILE);  // a folder
    EXPECT_EQ(cam.saFlowLines, (Lines{"1000,2000", "500,4000"}));
    EXPECT_EQ(cam.iFlowIndex, 1);
    EXPECT_EQ(cam.strFlowFile, good);

    const std::string longLine = write("long.txt", "NYX - Flow File\r\n1,2\r\n" + std::string(201, '3') + "\r\n");
    EXPECT_EQ(cam.LoadFlowFile(longLine), KAM_ERR_FILE);
    // Unlike the failures above, an overlong line does change the list: the lines before it are
    // taken over, although the call reports an error and the stored file name stays the old one.
    EXPECT_EQ(cam.saFlowLines, (Lines{"1,2"}));
    EXPECT_EQ(cam.strFlowFile, good);
}

TEST_F(KamFlowFile, RewrittenFileIsReloadedFromItsFirstLine) {
    const std::string path = write("flow.txt", "NYX - Flow File\r\n1,2\r\n3,4\r\n");
    // A fixed time makes the later comparison independent of the clock and of how fast the test
    // runs.
    touch(path, 1700000000, 100);
    ASSERT_EQ(cam.LoadFlowFile(path), 0);
    EXPECT_EQ(cam.ftFlowWrite, 1700000000LL * 1000000000LL + 100);
    EXPECT_EQ(cam.CheckFlowFile(path), 0);
    cam.iFlowIndex = 1;
    // An unchanged file must not disturb a sequence in progress, so the position set just before
    // survives the check.
    EXPECT_EQ(cam.CheckFlowFile(path), 0);
    EXPECT_EQ(cam.iFlowIndex, 1);

    write("flow.txt", "NYX - Flow File\r\n5,6\r\n7,8\r\n9,10\r\n");
    touch(path, 1700000000, 101);  // only the nanoseconds differ
    EXPECT_EQ(cam.CheckFlowFile(path), 1);
    EXPECT_EQ(cam.iFlowIndex, 0);
    EXPECT_EQ(cam.saFlowLines, (Lines{"5,6", "7,8", "9,10"}));
    // The reload also stored the new time; otherwise this second check would return 1 again and
    // set the position back.
    EXPECT_EQ(cam.CheckFlowFile(path), 0);

    // A broken file counts as loaded until it is written again.
    write("flow.txt", "broken\r\n");
    touch(path, 1700000001, 0);
    // The result 1 reports the changed time, not a successful parse: this text has no header, so
    // the list from the previous version stays in use.
    EXPECT_EQ(cam.CheckFlowFile(path), 1);
    EXPECT_EQ(cam.CheckFlowFile(path), 0);
    EXPECT_EQ(cam.saFlowLines, (Lines{"5,6", "7,8", "9,10"}));
    EXPECT_EQ(cam.CheckFlowFile(dir + "/gone.txt"), KAM_ERR_FILE);
}

}  // namespace
