/*
 * Drives the program log through a real file in the data folder and compares three things: the
 * bytes and mode on disk, what Contains finds in the in-memory mirror, and the prompts recorded in
 * the headless history. Logging is on only while a CLogFile has its file, so the order matters:
 * GetLogFolder makes the folder, Recreate makes the file with its header, and Write or WriteText
 * then append to it. The fixture removes the folder before each test, so none sees the log of
 * another.
 */
#include "services/logfile.h"

#include "os/folders.h"
#include "os/prompt.h"
#include "machine.h"
#include "planted.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using nyx::test::readFile;
using nyx::test::writeFile;

namespace {

std::string logFolder() { return nyx::os::nyxDataPath(); }
std::string logPath() { return logFolder() + "/Velmora.log"; }

// A missing file gives -1, which keeps "no log" apart from an empty log of 0 bytes.
off_t fileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// The mask 07777 keeps the setuid, setgid and sticky bits too, so a stray one fails the
// comparison. A missing file gives 0.
unsigned fileMode(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Splits at CRLF. A CRLF at the very end adds no empty entry, but a blank line does: "a\r\n\r\nb"
// gives "a", "" and "b". A rest without CRLF is kept as the last entry.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find("\r\n", pos);
        if (end == std::string::npos) {
            out.push_back(text.substr(pos));
            break;
        }
        out.push_back(text.substr(pos, end - pos));
        pos = end + 2;
    }
    return out;
}

class LogFileTest : public ::testing::Test {
protected:
    // The folder itself goes too, not just the log, so a CLogFile made next starts switched off.
    // The prompt history outlives a single test, so it is emptied here for the tests that count
    // its entries.
    void SetUp() override {
        std::string cmd = "rm -rf '" + logFolder() + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        nyx::os::clearHeadlessHistory();
    }
    // A log with its folder in place and a fresh header.
    void makeFreshLog(CLogFile& log) {
        char folder[512];
        // Called for its side effect: it creates the folder. Recreate makes only the file and
        // would leave the log inactive here.
        ASSERT_EQ(CLogFile::GetLogFolder(folder, sizeof folder), 0);
        log.Recreate();
        ASSERT_TRUE(log.IsActive());
    }
};

TEST_F(LogFileTest, WithoutFileLoggingIsOff) {
    CLogFile log;
    EXPECT_FALSE(log.IsActive());
    log.Write("line\r\n", 6);
    EXPECT_EQ(fileSize(logPath()), -1);
    // While logging is off, Contains says true even for text that was never written, so a true
    // answer proves a line only while the log is active.
    EXPECT_TRUE(log.Contains("anything at all"));
    // Without the folder a re-creation cannot make the file either.
    log.Recreate();
    EXPECT_FALSE(log.IsActive());
    EXPECT_EQ(fileSize(logPath()), -1);
}

// A link, FIFO or device that another user put under the log's name in the
// shared folder: logging stays off, nothing is written through it, nothing
// blocks; a re-creation puts a regular file in its place.
TEST_F(LogFileTest, PlantedLogIsNeitherFollowedNorOpened) {
    using nyx::test::Planted;
    const std::string victim = nyx::test::makeTempDir("victim") + "/notes.txt";
    for (Planted kind : {Planted::Link, Planted::Fifo, Planted::Device}) {
        SCOPED_TRACE(nyx::test::plantedName(kind));
        ASSERT_TRUE(writeFile(victim, "someone else's file\n"));
        char folder[512];
        // SetUp removed the folder, so it must be there again before something can be planted in
        // it.
        ASSERT_EQ(CLogFile::GetLogFolder(folder, sizeof folder), 0);
        // The skip leaves the whole test, not just this round. Device is the last kind in the
        // list, so links and FIFOs have been checked by then.
        if (!nyx::test::plant(kind, logPath(), victim)) GTEST_SKIP() << "no device nodes here";
        {
            // The inner block ends the log's life before the file is examined and removed for the
            // next kind.
            CLogFile log;
            EXPECT_FALSE(log.IsActive());
            log.Write("line\r\n", 6);
            EXPECT_EQ(readFile(victim), "someone else's file\n");
            log.Recreate();
            EXPECT_TRUE(log.IsActive());
            log.WriteText("after\r\n");
        }
        EXPECT_EQ(readFile(victim), "someone else's file\n");
        struct stat st {};
        // lstat looks at the name itself. With stat, a link still in place would pass as the
        // regular file it points to.
        ASSERT_EQ(::lstat(logPath().c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_NE(readFile(logPath()).find("after\r\n"), std::string::npos);
        ::unlink(logPath().c_str());
    }
}

TEST_F(LogFileTest, ExistingFileIsAppendedAndSearched) {
    ASSERT_TRUE(writeFile(logPath(), "old line\r\n"));
    ::chmod(logPath().c_str(), 0666);
    CLogFile log;
    EXPECT_TRUE(log.IsActive());
    // The constructor alone brings 0666 down to 0664, before anything is written.
    EXPECT_EQ(fileMode(logPath()), 0664u) << "never writable for everybody";
    // The text already in the file was loaded into the mirror at construction. The search is
    // case-sensitive.
    EXPECT_TRUE(log.Contains("old line"));
    EXPECT_FALSE(log.Contains("OLD LINE"));
    log.WriteText("new line\r\n");
    EXPECT_EQ(readFile(logPath()), "old line\r\nnew line\r\n");
    // The match crosses from the loaded text into the new line, so the mirror holds both as one
    // run of bytes.
    EXPECT_TRUE(log.Contains("line\r\nnew"));
}

TEST_F(LogFileTest, RecreateWritesTheSystemHeader) {
    CLogFile log;
    makeFreshLog(log);
    EXPECT_EQ(fileMode(logPath()), 0664u);
    const std::vector<std::string> l = lines(readFile(logPath()));
    // The header ends with an empty line, "...depth: 0\r\n\r\n". That makes l[9] the screen line
    // and l[10] empty, and the last CRLF adds no twelfth entry.
    ASSERT_EQ(l.size(), 11u);
    EXPECT_EQ(l[0], std::string(73, '-'));
    EXPECT_EQ(l[1], "NYX Logfile");
    EXPECT_EQ(l[2], "");
    EXPECT_EQ(l[3].rfind("Username: ", 0), 0u) << l[3];
    char host[256] = {};
    ::gethostname(host, sizeof host);
    EXPECT_EQ(l[4], std::string("Computername: ") + host);

    // The processor line carries the processor's brand string and its clock.
    ASSERT_NE(g_CpuInfo, nullptr);
    // This compares the line with g_CpuInfo's own values. The brand check further down takes the
    // name from CPUID instead, so a wrong name in g_CpuInfo is noticed as well.
    char expected[256];
    std::snprintf(expected, sizeof expected, "%s running at %dMHz", g_CpuInfo->GetName(), g_CpuInfo->GetClockMHz());
    EXPECT_EQ(l[5], expected);
    const std::string brand = nyx::test::cpuidBrandString();
    // Searching from the end cuts at the clock part even if the brand string held the same words.
    const std::size_t at = l[5].rfind(" running at ");
    ASSERT_NE(at, std::string::npos) << l[5];
    std::string shown = l[5].substr(0, at);
    shown.erase(0, shown.find_first_not_of(' '));
    shown.erase(shown.find_last_not_of(' ') + 1);  // brand strings may be padded with blanks
    if (!brand.empty()) {
        EXPECT_EQ(shown, brand) << "the kernel says \"" << nyx::test::kernelProcessorName() << "\"";
    }
    // A clock of 0 is accepted only where the processor has no time stamp counter.
    if (nyx::test::cpuidHasTimeStampCounter()) {
        EXPECT_GT(g_CpuInfo->GetClockMHz(), 0);
    }

    int cacheKb = 0;
    EXPECT_EQ(std::sscanf(l[6].c_str(), "Cachesize is %dKB", &cacheKb), 1) << l[6];
    long long memMb = 0;
    EXPECT_EQ(std::sscanf(l[7].c_str(), "Physical memory size is %lldMB", &memMb), 1) << l[7];
    // Megabytes are decimal here and rounded down: 4194304 pages of 4096 bytes are 17179869184
    // bytes, shown as 17179MB and not as 16384MB.
    EXPECT_EQ(memMb, static_cast<long long>(::sysconf(_SC_PHYS_PAGES)) * ::sysconf(_SC_PAGESIZE) / 1000000);
    EXPECT_EQ(l[8].rfind("Linux ", 0), 0u) << l[8];
    EXPECT_EQ(l[9], " Screen resolution: X=0, Y=0 | Color depth: 0");
    EXPECT_EQ(l[10], "");
    // Lines 3 to 9 went through Write, so the mirror knows them.
    EXPECT_TRUE(log.Contains("Computername: "));
}

TEST_F(LogFileTest, ScreenLineComesFromTheHost) {
    // The screen data is shared by the whole process and goes into the header when Recreate writes
    // it, so it must be set before makeFreshLog. It is reset right after, because the header test
    // expects zeros.
    SetLogScreenInfo(LogScreenInfo{1920, 1080, 32});
    CLogFile log;
    makeFreshLog(log);
    SetLogScreenInfo(LogScreenInfo{});
    EXPECT_TRUE(log.Contains(" Screen resolution: X=1920, Y=1080 | Color depth: 32\r\n\r\n"));
}

TEST_F(LogFileTest, SizeLimitIsExactAndOneByteMoreRecreates) {
    CLogFile log;
    makeFreshLog(log);
    const off_t header = fileSize(logPath());
    // Fills the file to exactly the limit: with a header of 400 bytes, the fill is kMaxLogSize -
    // 400.
    const std::string fill(static_cast<std::size_t>(CLogFile::kMaxLogSize - header), 'x');
    log.Write(fill.data(), static_cast<int>(fill.size()));
    EXPECT_EQ(fileSize(logPath()), CLogFile::kMaxLogSize);
    // Reaching the limit is allowed and raises no notice; only passing it does.
    EXPECT_TRUE(nyx::os::headlessHistory().empty());

    log.Write("y", 1);
    const std::string content = readFile(logPath());
    // Both headers come from the same process and machine, so the fresh one has the same length,
    // and "y" would show as one byte more.
    EXPECT_EQ(static_cast<off_t>(content.size()), header) << "a fresh file with its header";
    EXPECT_EQ(content.rfind(std::string(73, '-') + "\r\nNYX Logfile\r\n\r\n", 0), 0u);
    EXPECT_EQ(content.find("xxxx"), std::string::npos);
    EXPECT_NE(content.back(), 'y') << "the text that passed the limit is lost";
    // The mirror is emptied together with the file; otherwise it would report text that is no
    // longer on disk.
    EXPECT_FALSE(log.Contains("xxxx"));
    EXPECT_TRUE(log.IsActive());
    // The user hears of it without a modal box on the writing thread.
    const auto history = nyx::os::headlessHistory();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].text, "Logfile to big. Deleting contents!");
    EXPECT_EQ(history[0].kind, nyx::os::PromptKind::Notice);

    // The recreated log takes lines as usual: 7 more bytes and no second recreation.
    log.Write("after\r\n", 7);
    EXPECT_EQ(fileSize(logPath()), header + 7);
}

// A log found past the limit at the start (3 GB here, without its bytes on
// disk) is never read: the first write recreates it anyway. Reading it would
// take gigabytes and minutes before the program showed a window.
TEST_F(LogFileTest, ALogPastTheLimitIsRecreatedWithoutBeingRead) {
    // The first size is the smallest one past the limit. The cast in the second is needed, since 3
    // << 30 is 3221225472 and does not fit a 32-bit int.
    for (const off_t size : {off_t(CLogFile::kMaxLogSize) + 1, off_t(3) << 30}) {
        SCOPED_TRACE(size);
        // Each round expects exactly one notice, so the one from the round before must go.
        nyx::os::clearHeadlessHistory();
        char folder[512];
        ASSERT_EQ(CLogFile::GetLogFolder(folder, sizeof folder), 0);
        {
            // The temporary stream closes at the end of this statement, so the text is on disk
            // before truncate stretches the file.
            std::ofstream(logPath()) << "earlier lines\r\n";
        }
        ASSERT_EQ(::truncate(logPath().c_str(), size), 0);
        CLogFile log;
        EXPECT_TRUE(log.IsActive());
        // Checked before the first Write, so it is the constructor that replaced the file.
        EXPECT_LT(fileSize(logPath()), 1000) << "made anew at the start, not read";
        log.Write("first\r\n", 7);
        const std::string content = readFile(logPath());
        EXPECT_EQ(content.rfind(std::string(73, '-') + "\r\nNYX Logfile\r\n\r\n", 0), 0u);
        EXPECT_EQ(content.find("earlier lines"), std::string::npos);
        EXPECT_FALSE(log.Contains("earlier lines"));
        EXPECT_TRUE(log.Contains("first"));
        const auto history = nyx::os::headlessHistory();
        // The single notice belongs to the constructor; the write that follows adds none.
        ASSERT_EQ(history.size(), 1u);
        EXPECT_EQ(history[0].text, "Logfile to big. Deleting contents!");
    }
}

TEST_F(LogFileTest, LinesFromSeveralThreadsNeverInterleave) {
    CLogFile log;
    makeFreshLog(log);
    const off_t header = fileSize(logPath());
    constexpr int kThreads = 6, kLines = 150;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it while the thread runs. The
        // log is captured by reference: all threads share one object.
        threads.emplace_back([&log, t] {
            for (int i = 0; i < kLines; ++i) {
                char line[128];
                // Every thread has its own letter and length, from 40 times 'a' for thread 0 to 45
                // times 'f' for thread 5, so a mixed line cannot pass the check below. The longest
                // line is 18 + 45 + 2 = 65 characters and fits the buffer.
                const int n = std::snprintf(line, sizeof line, "thread %d line %03d %s\r\n", t, i,
                                            std::string(40 + t, static_cast<char>('a' + t)).c_str());
                log.Write(line, n);
            }
        });
    }
    for (auto& th : threads) th.join();

    const std::string all = readFile(logPath());
    // Skipping the header leaves only lines written by the threads.
    const std::vector<std::string> l = lines(all.substr(static_cast<std::size_t>(header)));
    std::set<std::string> seen;
    for (const std::string& s : l) {
        if (s.empty()) continue;
        int t = -1, i = -1;
        char tail[128] = {};
        ASSERT_EQ(std::sscanf(s.c_str(), "thread %d line %d %127s", &t, &i, tail), 3) << s;
        ASSERT_GE(t, 0);
        ASSERT_LT(t, kThreads);
        EXPECT_EQ(std::string(tail), std::string(40 + t, static_cast<char>('a' + t))) << s;
        EXPECT_TRUE(seen.insert(s).second) << "duplicate " << s;
        // What reached the file must be in the mirror too, with its line end.
        EXPECT_TRUE(log.Contains((s + "\r\n").c_str()));
    }
    // A line is only lost when a writer waits more than 100 ms for the mutex.
    EXPECT_GT(seen.size(), 0u);
    // Lost lines are allowed, so 6 * 150 = 900 is an upper bound and not the expected count.
    EXPECT_LE(seen.size(), static_cast<std::size_t>(kThreads * kLines));
}

TEST_F(LogFileTest, DeleteSwitchesOffForEveryThread) {
    CLogFile log;
    makeFreshLog(log);
    log.Delete();
    EXPECT_FALSE(log.IsActive());
    EXPECT_EQ(fileSize(logPath()), -1);
    // The write comes from a thread that never saw the log active: the off state belongs to the
    // object, not to the thread that called Delete.
    std::thread([&log] { log.Write("late\r\n", 6); }).join();
    EXPECT_EQ(fileSize(logPath()), -1);
    EXPECT_TRUE(log.Contains("late"));
}

TEST_F(LogFileTest, MirrorFollowsBytesAppendedByAnotherWriter) {
    CLogFile log;
    makeFreshLog(log);
    {
        // Append mode keeps the header, and the end of the block flushes and closes the stream
        // before our own write.
        std::ofstream other(logPath(), std::ios::app | std::ios::binary);
        other << "from another process\r\n";
    }
    log.WriteText("ours\r\n");
    // One match across both lines shows that the foreign bytes were taken into the mirror ahead of
    // ours, in file order.
    EXPECT_TRUE(log.Contains("from another process\r\nours\r\n"));
}

TEST_F(LogFileTest, LogFolderBufferMustHoldThePath) {
    const std::string expected = logFolder() + "/";
    char exact[512];
    std::memset(exact, '#', sizeof exact);
    // The path with its closing slash plus one byte for the terminator is the smallest size that
    // works.
    ASSERT_EQ(CLogFile::GetLogFolder(exact, static_cast<unsigned>(expected.size() + 1)), 0);
    EXPECT_EQ(std::string(exact), expected);
    struct stat st {};
    EXPECT_EQ(::stat(logFolder().c_str(), &st), 0);

    char small[512];
    std::memset(small, '#', sizeof small);
    // One byte less is refused with an error code. The buffer stays untouched, as the '#' shows,
    // so no cut-off path can be used by mistake.
    EXPECT_EQ(CLogFile::GetLogFolder(small, static_cast<unsigned>(expected.size())),
              static_cast<int>(0xA0104006u));
    EXPECT_EQ(small[0], '#');
}

TEST_F(LogFileTest, SharedFilesAreCreatedWithoutTruncationAndNeverWorldWritable) {
    char folder[512];
    ASSERT_EQ(CLogFile::GetLogFolder(folder, sizeof folder), 0);
    const std::string path = std::string(folder) + "vq4_cl_me4.log";
    // Under this umask a plain create with 0664 would end as 0600, so the expected mode must be
    // set explicitly after creation.
    const mode_t old = ::umask(077);
    EXPECT_EQ(CLogFile::CreateSharedFile(path), 0);
    ::umask(old);
    EXPECT_EQ(fileMode(path), 0664u);
    ASSERT_TRUE(writeFile(path, "keep me"));
    ::chmod(path.c_str(), 0666);
    // On an existing file the call only corrects the mode, 0666 to 0664, and keeps the content.
    EXPECT_EQ(CLogFile::CreateSharedFile(path), 0);
    EXPECT_EQ(readFile(path), "keep me");
    EXPECT_EQ(fileMode(path), 0664u);
}

TEST_F(LogFileTest, InterfaceLogsAreDeletedFromTheWindowsTemp) {
    const std::string temp = nyx::os::windowsDir() + "/temp/";
    for (const char* name : {"Brevisto.log", "Lorvanta.log", "VQ4_Cam.log", "other.log"}) {
        ASSERT_TRUE(writeFile(temp + name, "x"));
    }
    CLogFile log;
    // This works although the log itself is inactive here. Files go by name, not by extension, so
    // other.log keeps its one byte.
    log.DeleteInterfaceLogs();
    EXPECT_EQ(fileSize(temp + "Brevisto.log"), -1);
    EXPECT_EQ(fileSize(temp + "Lorvanta.log"), -1);
    EXPECT_EQ(fileSize(temp + "VQ4_Cam.log"), -1);
    EXPECT_EQ(fileSize(temp + "other.log"), 1);
}

}  // namespace
