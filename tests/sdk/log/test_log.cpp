// The SDK log: when it writes, the run headers, the entry format, the option
// file and the writer thread.
#include "sdk_log.h"

#include "test_env.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace nyx::sdk;
using nyx::test::readFile;
using nyx::test::waitForText;
using nyx::test::writeFile;

namespace {

// One separator line: 96 tildes plus CR LF, 98 bytes.
const std::string kTilde = std::string(96, '~') + "\r\n";

bool exists(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0;
}

// Skips names that begin with a dot, which also removes the "." and ".." entries. A folder that
// cannot be opened gives an empty list. The order is whatever readdir delivers, so compare whole
// lists only when they have at most one name.
std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> out;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            if (e->d_name[0] != '.') out.push_back(e->d_name);
        }
        ::closedir(d);
    }
    return out;
}

// "NYX | <name> dll Va.b.0.c (64bit) / d.m.yyyy" CR LF CR LF at pos: the
// position behind it, or npos.
std::size_t bannerEnd(const std::string& text, std::size_t pos, const std::string& name) {
    const std::string head = "NYX | " + name + " dll V";
    if (text.compare(pos, head.size(), head) != 0) return std::string::npos;
    const std::size_t end = text.find("\r\n\r\n", pos);
    if (end == std::string::npos) return end;
    int v[6];
    char tail[16] = {};
    const std::string line = text.substr(pos + head.size(), end - pos - head.size());
    // Exactly six conversions must succeed. Text behind the year would fill tail and make it
    // seven, and a third version number other than 0 stops the scan early; both count as no
    // banner. The year check rejects a two-digit year.
    if (std::sscanf(line.c_str(), "%d.%d.0.%d (64bit) / %d.%d.%d%15s", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                    tail) != 6 ||
        v[5] < 2000) {
        return std::string::npos;
    }
    // Steps over the two CR LF pairs, so the caller gets the position of the first entry.
    return end + 4;
}

// "hh:mm:ss.mmm dd.mm.yyyy" CR LF at pos.
bool isStampLine(const std::string& text, std::size_t pos) {
    // A 9 stands for any digit, and other characters must match as they are. The line is 25
    // characters long: 23 for the stamp and 2 for CR LF.
    const char* shape = "99:99:99.999 99.99.9999\r\n";
    for (std::size_t i = 0; shape[i]; ++i) {
        if (pos + i >= text.size()) return false;
        const char c = text[pos + i];
        // The cast matters because isdigit is undefined for negative values, which a plain char
        // above 127 can have.
        if (shape[i] == '9' ? !std::isdigit(static_cast<unsigned char>(c)) : c != shape[i]) return false;
    }
    return true;
}

// Thread mode: entries go to the file until the writer has its queue ready;
// writes a few until they go through the writer.
bool connectWriter(SdkLog& log) {
    // Gives up after 5000 rounds of at least 1 ms each, so about 5 seconds or more. Each round
    // leaves a "warm-up" line in the log, which the calling test has to allow for.
    for (int i = 0; i < 5000 && !log.writerConnected(); ++i) {
        log.write(kLogNoTimeStamp, "warm-up");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return log.writerConnected();
}

// Each test gets its own data folder and its own log object.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        common_ = nyx::test::makeTempDir("log");
        ::setenv("NYX_COMMON_APPDATA", common_.c_str(), 1);
        data_ = common_ + "/NYX";
        ::mkdir(data_.c_str(), 0775);
    }
    void TearDown() override {
        // Stops the log while the variable still points to this test's folder; only then is the
        // shared sandbox path put back.
        log_.stop(false);
        ::setenv("NYX_COMMON_APPDATA", (nyx::test::sandboxDir() + "/common").c_str(), 1);
    }
    std::string path(const std::string& name) const { return data_ + "/" + name; }
    std::string common_, data_;
    SdkLog log_;
};

}  // namespace

TEST_F(LogTest, WithoutLogFilesNothingIsWrittenAndTheInfoFileOnce) {
    log_.start(nullptr, true);
    EXPECT_FALSE(log_.isOn());
    log_.write(0, "nothing");
    EXPECT_EQ(filesIn(data_), std::vector<std::string>{"VQ4_Cam.txt"});
    const std::string info = readFile(path("VQ4_Cam.txt"));
    // rfind with position 0 looks at the very start and nowhere else, so a result of 0 means
    // "begins with". The tests below use the same form.
    EXPECT_EQ(info.rfind("Logging info: Rename this file to VQ4_Cam.log, in order to enable logging.\r\n", 0), 0u);
    EXPECT_NE(info.find("              VQ4_Cam.log will be overwritten at startup of a session.\r\n"),
              std::string::npos);
    EXPECT_NE(info.find("              Create a file VQ4_Cam.ini with the following parameters:\r\n"),
              std::string::npos);
    EXPECT_NE(info.find("still buffered in logging buffers and thus the file is not current."), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(path("VQ4_Cam.txt").c_str(), &st), 0);
    // The exact mode matters: under a common umask of 022 an ordinary create would end up as 0644,
    // without write access for the group.
    EXPECT_EQ(st.st_mode & 0777, 0664u);

    // The changed text serves as a marker: if a start rewrote an existing info file, "edited"
    // would be gone.
    ASSERT_TRUE(writeFile(path("VQ4_Cam.txt"), "edited"));
    log_.start(nullptr, true);
    EXPECT_EQ(readFile(path("VQ4_Cam.txt")), "edited");
    // without the info flag no file appears
    ::unlink(path("VQ4_Cam.txt").c_str());
    log_.start(nullptr, false);
    EXPECT_TRUE(filesIn(data_).empty());
}

TEST_F(LogTest, PlainLogIsReplacedAtEachStart) {
    ASSERT_TRUE(writeFile(path("VQ4_Cam.log"), "old run\r\n"));
    log_.start(nullptr, true);
    ASSERT_TRUE(log_.isOn());
    log_.write(kLogNoTimeStamp, "first");
    log_.stop(false);
    log_.start(nullptr, true);
    log_.write(kLogNoTimeStamp, "second");
    log_.stop(false);
    const std::string text = readFile(path("VQ4_Cam.log"));
    // A plain log opens with two separator lines, so the banner is expected at 2 * 98 = 196.
    ASSERT_EQ(text.rfind(kTilde + kTilde, 0), 0u) << text;
    const std::size_t end = bannerEnd(text, 2 * kTilde.size(), "VQ4_Cam");
    ASSERT_NE(end, std::string::npos) << text;
    // Compares the whole rest of the file, so anything left over from the first run would fail
    // here.
    EXPECT_EQ(text.substr(end), "second\r\n");
    EXPECT_FALSE(exists(path("VQ4_Cam.txt")));
}

TEST_F(LogTest, PreserveMovesTheOldLogAside) {
    ASSERT_TRUE(writeFile(path("VQ4_Cam.log"), "old run\r\n"));
    ASSERT_TRUE(writeFile(path("VQ4_Cam.ini"), "preserve=1\r\n"));
    log_.start(nullptr, false);
    ASSERT_TRUE(log_.isOn());
    EXPECT_TRUE(log_.options().preserve);
    log_.stop(false);
    std::string moved;
    for (const auto& f : filesIn(data_)) {
        int md = 0, hms = 0;
        char rest[8] = {};
        // Three conversions and the exact rest ".log" are required. VQ4_Cam_20300102_101500.log
        // would give 20300102, 101500 and ".log", while VQ4_Cam.log and VQ4_Cam.ini fail at the
        // missing underscore.
        if (std::sscanf(f.c_str(), "VQ4_Cam_%d_%d%7s", &md, &hms, rest) == 3 && std::string(rest) == ".log") {
            moved = f;
        }
    }
    ASSERT_FALSE(moved.empty());
    EXPECT_EQ(readFile(path(moved)), "old run\r\n");
    EXPECT_EQ(readFile(path("VQ4_Cam.log")).rfind(kTilde + kTilde + "NYX | ", 0), 0u);
}

TEST_F(LogTest, AppendLogGetsTheSevenLineHeaderEachRunAndWins) {
    ASSERT_TRUE(writeFile(path("VQ4_Cam_a.log"), "earlier\r\n"));
    ASSERT_TRUE(writeFile(path("VQ4_Cam.log"), "untouched"));
    // Two complete runs on one file: each start must add its own header and banner behind what is
    // already there.
    for (const char* entry : {"run one", "run two"}) {
        log_.start(nullptr, false);
        ASSERT_TRUE(log_.isOn());
        log_.write(kLogNoTimeStamp, entry);
        log_.stop(false);
    }
    const std::string header = kTilde + kTilde + kTilde +
        "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~ N e w  s e s s i o n ! ~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\r\n" +
        kTilde + kTilde + kTilde;
    const std::string text = readFile(path("VQ4_Cam_a.log"));
    ASSERT_EQ(text.rfind("earlier\r\n" + header, 0), 0u) << text;
    // The 9 is the length of "earlier" plus CR LF. The entry "run one" with its CR LF is 9 long as
    // well, so the same number serves for the second run.
    std::size_t pos = bannerEnd(text, 9 + header.size(), "VQ4_Cam");
    ASSERT_NE(pos, std::string::npos) << text;
    ASSERT_EQ(text.compare(pos, 9 + header.size(), "run one\r\n" + header), 0) << text;
    pos = bannerEnd(text, pos + 9 + header.size(), "VQ4_Cam");
    ASSERT_NE(pos, std::string::npos) << text;
    EXPECT_EQ(text.substr(pos), "run two\r\n");
    // With both files present the append log is the one used, and the plain log is not even
    // cleared.
    EXPECT_EQ(readFile(path("VQ4_Cam.log")), "untouched");
}

TEST_F(LogTest, FirstLineReplacesTheRunHeader) {
    ASSERT_TRUE(writeFile(path("VQ4_Cam_a.log"), ""));
    // The given line takes the place of the separator block; the banner still follows it.
    log_.start("Custom head", false);
    log_.stop(false);
    EXPECT_EQ(readFile(path("VQ4_Cam_a.log")).rfind("Custom head\r\nNYX | VQ4_Cam dll V", 0), 0u);
}

TEST_F(LogTest, EntryFormat) {
    ASSERT_TRUE(writeFile(path("VQ4_Cam.log"), ""));
    log_.start(nullptr, false);
    // A nonzero code adds an ERROR line above the text. The text brings its own CR LF and the log
    // adds another, which leaves a blank line behind this entry.
    log_.write(0x800A3006, "---NYX_GetGeneral Check pointer\r\n");
    log_.write(0, "plain");
    log_.write(kLogNoTimeStamp, "no stamp");
    log_.stop(false);
    const std::string text = readFile(path("VQ4_Cam.log"));
    const std::string first = "\r\nERROR 800A3006:\r\n---NYX_GetGeneral Check pointer\r\n\r\n";
    const std::size_t e1 = text.find(first);
    ASSERT_NE(e1, std::string::npos) << text;
    // Guards the subtraction below, which would wrap around for a smaller unsigned position.
    ASSERT_GE(e1, 23u);
    // The searched text begins with the CR LF that ends the stamp line, so the stamp itself starts
    // 23 characters earlier.
    EXPECT_TRUE(isStampLine(text, e1 - 23)) << text;
    const std::size_t e2 = e1 + first.size();
    EXPECT_TRUE(isStampLine(text, e2)) << text;
    // 25 is the full stamp line with its CR LF. The last entry follows "plain" directly, which
    // shows that kLogNoTimeStamp leaves the stamp out.
    EXPECT_EQ(text.substr(e2 + 25), "plain\r\nno stamp\r\n");
}

TEST_F(LogTest, OptionFileParsing) {
    // The rows cover keys in any case, blanks around the equals sign, hexadecimal and decimal
    // masks, and lines switched off by a semicolon. A value that is no number does not block a
    // later valid line: abc and then 5 gives 5. For flush any nonzero number tried here counts as
    // on, so 2 gives true.
    const struct { const char* text; DWORD mask; bool flush, preserve, thread; } rows[] = {
        {"", 0, false, false, false},
        {";logging=0x3", 0, false, false, false},
        {"LOGGING = 0x3", 3, false, false, false},
        {"logging=0x10\r\nflush=1", 0x10, true, false, false},
        {"logging=12\r\n", 12, false, false, false},
        {"logging = 7\r\npreserve = 1\r\nusethread = 1", 7, false, true, true},
        {";flush=1\r\nflush=0\r\n;usethread=1", 0, false, false, false},
        {"logging=abc\r\nlogging=5", 5, false, false, false},
        {"Flush=2\r\nUseThread=0", 0, true, false, false},
    };
    for (const auto& r : rows) {
        const LogOptions o = parseLogOptions(r.text);
        EXPECT_EQ(o.levelMask, r.mask) << r.text;
        EXPECT_EQ(o.flush, r.flush) << r.text;
        EXPECT_EQ(o.preserve, r.preserve) << r.text;
        EXPECT_EQ(o.useThread, r.thread) << r.text;
    }
}

TEST_F(LogTest, LevelMaskFiltersEntries) {
    ASSERT_TRUE(writeFile(path("VQ4_Cam.log"), ""));
    // An entry passes when all bits of its level are in the mask. With 6 (binary 110), levels 0, 2
    // and 6 pass. Level 1 has no bit in common with it, and level 3 (011) shares one bit but is
    // still dropped because bit 0 is missing.
    ASSERT_TRUE(writeFile(path("VQ4_Cam.ini"), "logging=0x6\r\n"));
    log_.start(nullptr, false);
    log_.write(kLogNoTimeStamp, "level0", 0);
    log_.write(kLogNoTimeStamp, "level2", 2);
    log_.write(kLogNoTimeStamp, "level6", 6);
    log_.write(kLogNoTimeStamp, "level1", 1);
    log_.write(kLogNoTimeStamp, "level3", 3);
    log_.stop(false);
    const std::string text = readFile(path("VQ4_Cam.log"));
    // One joined string also proves that the three entries stand next to each other and in order.
    EXPECT_NE(text.find("level0\r\nlevel2\r\nlevel6\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("level1"), std::string::npos);
    EXPECT_EQ(text.find("level3"), std::string::npos);
}

TEST_F(LogTest, RemovingTheLogFileTurnsLoggingOff) {
    ASSERT_TRUE(writeFile(path("VQ4_Cam.log"), ""));
    log_.start(nullptr, false);
    log_.write(0, "one");
    ASSERT_TRUE(log_.isOn());
    ::unlink(path("VQ4_Cam.log").c_str());
    log_.write(0, "two");  // written to the unlinked file; the reopen after it fails
    EXPECT_FALSE(log_.isOn());
    log_.write(0, "three");
    // Neither the failed reopen nor the later write may create the file again; deleting it is how
    // logging is switched off.
    EXPECT_FALSE(exists(path("VQ4_Cam.log")));
}

TEST_F(LogTest, FlushKeepsTheFileOpenAndCurrentAfterStop) {
    ASSERT_TRUE(writeFile(path("VQ4_Cam.log"), ""));
    ASSERT_TRUE(writeFile(path("VQ4_Cam.ini"), "flush=1\r\n"));
    log_.start(nullptr, false);
    log_.write(kLogNoTimeStamp, "kept open");
    ::unlink(path("VQ4_Cam.log").c_str());
    log_.write(kLogNoTimeStamp, "still on");
    // In flush mode the file stays open between entries, so removing its name does not end logging
    // as it does without flush.
    EXPECT_TRUE(log_.isOn());
    // made anew (Clear Logfiles): the next entry lands in the new file
    ASSERT_TRUE(writeFile(path("VQ4_Cam.log"), ""));
    log_.write(kLogNoTimeStamp, "in the new file");
    EXPECT_TRUE(log_.isOn());
    // The whole content is the one entry: moving to the new file writes no header or banner. It is
    // read before any stop, so the entry has to be on disk as soon as write returns.
    EXPECT_EQ(readFile(path("VQ4_Cam.log")), "in the new file\r\n");
}

TEST_F(LogTest, ThreadModeDeliversEveryEntryInOrder) {
    ASSERT_TRUE(writeFile(path("VQ4_Cam.log"), ""));
    ASSERT_TRUE(writeFile(path("VQ4_Cam.ini"), "usethread=1\r\n"));
    log_.start(nullptr, false);
    ASSERT_TRUE(log_.isOn());
    ASSERT_TRUE(log_.options().useThread);
    log_.write(kLogNoTimeStamp, "entry -001");  // the first one goes to the file directly
    ASSERT_TRUE(connectWriter(log_));
    const std::string big(5000, 'b');  // longer than one mailslot read
    for (int i = 0; i < 400; ++i) {
        log_.writef(kLogNoTimeStamp, "entry %04d", i);
        if (i == 200) log_.write(kLogNoTimeStamp, big);
    }
    // Has to deliver what is still queued before it returns, since the file is read right after
    // it.
    log_.stop(false);

    const std::string text = readFile(path("VQ4_Cam.log"));
    // A lost first entry would give npos, the largest value, and so fail this check too.
    EXPECT_LT(text.find("entry -001"), text.find("warm-up"));
    EXPECT_NE(text.find("Logging runs in a thread!\r\nNYX | VQ4_Cam dll V"), std::string::npos);
    std::size_t pos = 0;
    for (int i = 0; i < 400; ++i) {
        char e[32];
        std::snprintf(e, sizeof e, "entry %04d\r\n", i);
        // Searching from behind the previous hit turns this into an order check: an entry that
        // came too early is not found any more.
        const std::size_t at = text.find(e, pos);
        ASSERT_NE(at, std::string::npos) << e;
        pos = at + 1;
        if (i == 200) {
            // The 12 is the length of "entry 0200" plus CR LF. The long entry must follow at once
            // and in one piece, although it does not fit into a single read.
            ASSERT_EQ(text.compare(at + 12, big.size() + 2, big + "\r\n"), 0);
        }
    }
}

// Does not wait for the writer to connect, so the entries of the four threads may cross the change
// from direct writes to the queue.
TEST_F(LogTest, ThreadModeFromSeveralThreadsKeepsEachThreadsOrder) {
    ASSERT_TRUE(writeFile(path("VQ4_Cam_a.log"), ""));
    ASSERT_TRUE(writeFile(path("VQ4_Cam.ini"), "usethread=1\r\n"));
    log_.start(nullptr, false);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run.
        threads.emplace_back([this, t] {
            for (int i = 0; i < 200; ++i) log_.writef(0, "t%d-%03d", t, i);
        });
    }
    for (auto& th : threads) th.join();
    log_.stop(false);
    const std::string text = readFile(path("VQ4_Cam_a.log"));
    for (int t = 0; t < 4; ++t) {
        // Starts again from the top for each thread: entries of different threads may be mixed in
        // any way, and only the order within one thread is fixed.
        std::size_t pos = 0;
        for (int i = 0; i < 200; ++i) {
            char e[32];
            std::snprintf(e, sizeof e, "t%d-%03d\r\n", t, i);
            const std::size_t at = text.find(e, pos);
            ASSERT_NE(at, std::string::npos) << e;
            pos = at + 1;
        }
    }
}

TEST_F(LogTest, FlushRequestMakesTheWriterAppendAtOnce) {
    ASSERT_TRUE(writeFile(path("VQ4_Cam.log"), ""));
    ASSERT_TRUE(writeFile(path("VQ4_Cam.ini"), "usethread=1\r\n"));
    log_.start(nullptr, false);
    ASSERT_TRUE(connectWriter(log_));
    log_.write(kLogNoTimeStamp, "marker");
    log_.flushNow();  // the warm-up entries and the marker are out of the way
    // Waits until the marker is in the file, so the writer's buffer has been emptied and the small
    // entries below start well under the threshold.
    ASSERT_TRUE(waitForText(path("VQ4_Cam.log"), "marker"));
    for (int i = 0; i < 5; ++i) log_.writef(kLogNoTimeStamp, "small %d", i);
    // well below the append threshold: held by the writer until asked
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The pause gives the writer time to take the entries, so their absence shows that it holds
    // them back.
    EXPECT_EQ(readFile(path("VQ4_Cam.log")).find("small 4"), std::string::npos);
    log_.flushNow();
    // flushNow only passes on the request and the writer appends on its own thread, so the text
    // has to be waited for.
    EXPECT_TRUE(waitForText(path("VQ4_Cam.log"), "small 4\r\n"));
    EXPECT_TRUE(log_.isOn());
}
