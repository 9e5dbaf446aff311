#include "os/files.h"
#include "planted.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace nyx::os;
using nyx::test::makeTempDir;
using nyx::test::readFile;
using nyx::test::writeFile;

namespace {
unsigned modeOf(const std::string& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0xFFFFu;
}
}  // namespace

TEST(Files, BackslashPathsBecomeNative) {
    EXPECT_EQ(nativePath("C:\\nyx\\me4\\1_vq4.log"), "C:/nyx/me4/1_vq4.log");
    EXPECT_EQ(nativePath(".\\NYX_scmos_ls.hap"), "./NYX_scmos_ls.hap");
    EXPECT_EQ(nativePath("/already/native"), "/already/native");
    EXPECT_EQ(nativePath(""), "");
}

TEST(Files, SystemFilesAreFoundInAnyLetterCase) {
    const std::string root = makeTempDir("ci");
    ASSERT_TRUE(writeFile(root + "/NYX/me4/vq4_cam.ini", "[cam]\n"));
    const std::string exact = root + "/NYX/me4/vq4_cam.ini";

    EXPECT_EQ(resolvePath(root + "\\nyx\\ME4\\VQ4_cam.ini"), exact);
    int fd = openFile(root + "/nyx/Me4/VQ4_CAM.INI", O_RDONLY);
    ASSERT_GE(fd, 0);
    char buf[16] = {};
    EXPECT_EQ(::read(fd, buf, sizeof buf), 6);
    EXPECT_STREQ(buf, "[cam]\n");
    ::close(fd);

    // The exact spelling wins; among other spellings the first in byte order.
    ASSERT_TRUE(writeFile(root + "/NYX/me4/VQ4_Cam.ini", "b"));
    EXPECT_EQ(resolvePath(root + "/NYX/me4/VQ4_Cam.ini"), root + "/NYX/me4/VQ4_Cam.ini");
    EXPECT_EQ(resolvePath(root + "/NYX/me4/VQ4_CAM.ini"), root + "/NYX/me4/VQ4_Cam.ini");

    // Missing parts keep their spelling below the folders that were found.
    EXPECT_EQ(resolvePath(root + "/nyx/New/File.txt"), root + "/NYX/New/File.txt");
    EXPECT_EQ(resolvePath(root + "/nyx/me4/"), root + "/NYX/me4/");
    fd = openFile(root + "/nyx/ME4/missing.log", O_RDONLY);
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(errno, ENOENT);
    // Creating through a differently spelt folder lands in the existing folder.
    fd = openFile(root + "/nyx/ME4/New.log", O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(modeOf(root + "/NYX/me4/New.log") & 0600, 0600u);
}

TEST(Files, SharedFilesAndFoldersGetExactModesWhateverTheUmask) {
    const std::string root = makeTempDir("shared");
    const mode_t saved = ::umask(0);
    int n = 0;
    for (mode_t mask : {mode_t{0}, mode_t{077}, mode_t{022}, mode_t{0777}}) {
        ::umask(mask);
        const std::string dir = root + "/d" + std::to_string(n) + "/logs";
        const std::string file = dir + "/VQ4_Cam.log";
        EXPECT_TRUE(makeSharedDir(dir));
        int fd = createSharedFile(file, O_APPEND);
        ASSERT_GE(fd, 0) << mask;
        EXPECT_EQ(::write(fd, "x", 1), 1);
        ::close(fd);
        EXPECT_EQ(modeOf(file), 0664u) << "umask " << mask;
        EXPECT_EQ(modeOf(dir), 0775u) << "umask " << mask;
        EXPECT_EQ(modeOf(root + "/d" + std::to_string(n)), 0775u) << "umask " << mask;
        ++n;
    }
    ::umask(saved);

    // An existing private file is opened without truncation and shared.
    const std::string priv = root + "/private.log";
    ASSERT_TRUE(writeFile(priv, "keep"));
    ASSERT_EQ(::chmod(priv.c_str(), 0600), 0);
    int fd = createSharedFile(priv);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(readFile(priv), "keep");
    EXPECT_EQ(modeOf(priv), 0664u);
    // A world-writable one is narrowed; a folder given to makeShared gets 0775.
    ASSERT_EQ(::chmod(priv.c_str(), 0666), 0);
    EXPECT_TRUE(makeShared(priv));
    EXPECT_EQ(modeOf(priv), 0664u);
    ASSERT_EQ(::chmod(root.c_str(), 0700), 0);
    EXPECT_TRUE(makeShared(root));
    EXPECT_EQ(modeOf(root), 0775u);
}

TEST(Files, SharedFileRefusesLinksAndSpecialFiles) {
    const std::string root = makeTempDir("links");
    const std::string victim = root + "/victim.txt";
    ASSERT_TRUE(writeFile(victim, "secret"));
    ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
    ASSERT_EQ(::symlink(victim.c_str(), (root + "/Velmora.log").c_str()), 0);
    EXPECT_EQ(createSharedFile(root + "/Velmora.log", O_TRUNC), -1);
    EXPECT_FALSE(makeShared(root + "/Velmora.log"));
    EXPECT_EQ(readFile(victim), "secret");
    EXPECT_EQ(modeOf(victim), 0600u);

    ASSERT_EQ(::mkfifo((root + "/pipe.log").c_str(), 0600), 0);
    EXPECT_EQ(createSharedFile(root + "/pipe.log"), -1);  // and does not block
    EXPECT_EQ(modeOf(root + "/pipe.log"), 0600u);
}

TEST(Files, OpenRegularFileRefusesWhatWasPlanted) {
    using nyx::test::Planted;
    const std::string root = makeTempDir("planted");
    ASSERT_TRUE(writeFile(root + "/Velmora.log", "log\n"));
    int fd = openRegularFile(root + "/VELMORA.LOG", O_RDWR | O_APPEND);  // any letter case
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::write(fd, "more\n", 5), 5);
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    ::close(fd);
    EXPECT_EQ(readFile(root + "/Velmora.log"), "log\nmore\n");
    errno = 0;
    EXPECT_EQ(openRegularFile(root + "/missing.log", O_RDONLY | O_CREAT), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(modeOf(root + "/missing.log"), 0xFFFFu) << "never created";

    const struct {
        Planted kind;
        int error;
    } cases[] = {{Planted::Link, ELOOP}, {Planted::Fifo, EINVAL}, {Planted::Device, EINVAL}};
    for (const auto& c : cases) {
        const std::string p = root + "/" + nyx::test::plantedName(c.kind) + ".log";
        if (!nyx::test::plant(c.kind, p, root + "/Velmora.log")) continue;  // no device nodes here
        errno = 0;
        EXPECT_EQ(openRegularFile(p, O_RDONLY), -1) << p;  // a FIFO would block a plain open
        EXPECT_EQ(errno, c.error) << p;
        EXPECT_EQ(openRegularFile(p, O_WRONLY | O_TRUNC), -1) << p;
    }
    EXPECT_EQ(readFile(root + "/Velmora.log"), "log\nmore\n");
}

// A second name (hard link) of another file is a regular file of its own
// name: read as one, but never written, emptied or given a mode through; the
// creating opens refuse it before O_TRUNC could empty the other file.
TEST(Files, ASecondNameOfAnotherFileIsReadButNeverWrittenThrough) {
    const std::string root = makeTempDir("second");
    const std::string victim = root + "/victim.txt";
    ASSERT_TRUE(writeFile(victim, "secret"));
    ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
    const std::string p = root + "/Velmora.log";
    ASSERT_TRUE(nyx::test::plant(nyx::test::Planted::HardLink, p, victim));
    std::string text;
    EXPECT_TRUE(readRegularFile(p, 100, text));
    EXPECT_EQ(text, "secret");
    for (int flags : {O_WRONLY | O_TRUNC, O_RDWR | O_APPEND}) {
        errno = 0;
        EXPECT_EQ(openRegularFile(p, flags), -1) << flags;
        EXPECT_EQ(errno, EMLINK);
        errno = 0;
        EXPECT_EQ(createSharedFile(p, flags), -1) << flags;
        EXPECT_EQ(errno, EMLINK);
        errno = 0;
        EXPECT_EQ(createOutputFile(p, flags), -1) << flags;
        EXPECT_EQ(errno, EMLINK);
    }
    EXPECT_FALSE(makeShared(p));
    EXPECT_EQ(readFile(victim), "secret");
    EXPECT_EQ(modeOf(victim), 0600u);

    // a file of its own name is emptied only after the checks, and stays blocking
    ASSERT_TRUE(writeFile(root + "/own.b16", "old contents"));
    const int fd = createOutputFile(root + "/own.b16", O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    ::close(fd);
    EXPECT_EQ(readFile(root + "/own.b16"), "");
}

// A name with nothing at it gives a new file in one step; a dangling link is
// not followed into a file elsewhere, and O_EXCL still refuses what exists.
TEST(Files, CreatingOpensMakeNewFilesButNeverThroughADanglingLink) {
    const std::string root = makeTempDir("create");
    const int fd = createOutputFile(root + "/new.b16", O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(::write(fd, "pixels", 6), 6);
    ::close(fd);
    EXPECT_EQ(readFile(root + "/new.b16"), "pixels");

    ASSERT_EQ(::symlink((root + "/elsewhere.txt").c_str(), (root + "/dangling.b16").c_str()), 0);
    for (int shared : {0, 1}) {
        errno = 0;
        EXPECT_EQ(shared ? createSharedFile(root + "/dangling.b16", O_TRUNC)
                         : createOutputFile(root + "/dangling.b16", O_WRONLY | O_TRUNC),
                  -1);
        EXPECT_EQ(errno, ELOOP);
    }
    EXPECT_NE(::access((root + "/elsewhere.txt").c_str(), F_OK), 0) << "nothing made through the link";

    errno = 0;
    EXPECT_EQ(createSharedFile(root + "/new.b16", O_WRONLY | O_EXCL), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(readFile(root + "/new.b16"), "pixels");
}

TEST(Files, MoveNeverReplaces) {
    const std::string root = makeTempDir("move");
    ASSERT_TRUE(writeFile(root + "/a.zip", "A"));
    ASSERT_TRUE(writeFile(root + "/b.zip", "B"));
    EXPECT_FALSE(moveFileNoReplace(root + "/a.zip", root + "/b.zip"));
    EXPECT_EQ(errno, EEXIST);
    // The target exists in other letter case: the same name for the system.
    EXPECT_FALSE(moveFileNoReplace(root + "\\a.zip", root + "\\B.ZIP"));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(readFile(root + "/a.zip"), "A");
    EXPECT_EQ(readFile(root + "/b.zip"), "B");

    EXPECT_TRUE(moveFileNoReplace(root + "/A.ZIP", root + "/c.zip"));
    EXPECT_EQ(readFile(root + "/c.zip"), "A");
    EXPECT_NE(::access((root + "/a.zip").c_str(), F_OK), 0);
    EXPECT_FALSE(moveFileNoReplace(root + "/a.zip", root + "/d.zip"));
    EXPECT_EQ(errno, ENOENT);
}

TEST(Files, CreationTimeIsWhenTheFileWasMade) {
    const std::string root = makeTempDir("btime");
    timespec before {}, after {};
    ::clock_gettime(CLOCK_REALTIME, &before);
    ASSERT_TRUE(writeFile(root + "/conflicts.nfo", "x"));
    ::clock_gettime(CLOCK_REALTIME, &after);
    std::int64_t t = 0;
    ASSERT_TRUE(fileCreationTime(root + "/CONFLICTS.NFO", &t));
    const std::int64_t slack = 20'000'000;  // file system time granularity
    EXPECT_GE(t, before.tv_sec * 1'000'000'000ll + before.tv_nsec - slack);
    EXPECT_LE(t, after.tv_sec * 1'000'000'000ll + after.tv_nsec + slack);

    // Writing later does not move the creation time (where the file system keeps one).
    struct timespec old[2] = {{1000, 0}, {1000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (root + "/conflicts.nfo").c_str(), old, 0), 0);
    std::int64_t t2 = 0;
    ASSERT_TRUE(fileCreationTime(root + "/conflicts.nfo", &t2));
    EXPECT_TRUE(t2 == t || t2 == 1000'000'000'000ll);

    EXPECT_FALSE(fileCreationTime(root + "/none", &t));
    EXPECT_EQ(errno, ENOENT);
}

// A file written anew: put in place only by a successful commit. A write
// that is given up leaves the old file as it was (content and mode) and
// nothing beside it; a new file given up is gone; what was planted at the
// name is refused and left alone.
TEST(Files, AReplacingWriteKeepsTheOldFileUnlessItSucceeds) {
    const std::string root = makeTempDir("replace");
    auto others = [&root](const std::string& keep) {
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator(root)) n += e.path().filename() != keep;
        return n;
    };
    const std::string old = root + "/settings.ncs";
    ASSERT_TRUE(writeFile(old, "the user's settings"));
    ASSERT_EQ(::chmod(old.c_str(), 0640), 0);
    {
        ReplacingFile f(old);
        ASSERT_GE(f.fd(), 0);
        ASSERT_EQ(::write(f.fd(), "half", 4), 4);
        EXPECT_EQ(readFile(old), "the user's settings");  // nothing seen before the commit
        f.abandon();
    }
    EXPECT_EQ(readFile(old), "the user's settings");
    EXPECT_EQ(others("settings.ncs"), 0);
    {
        ReplacingFile f(old);  // given up by its end
        ASSERT_EQ(::write(f.fd(), "x", 1), 1);
    }
    EXPECT_EQ(readFile(old), "the user's settings");
    EXPECT_EQ(others("settings.ncs"), 0);
    EXPECT_TRUE(replaceFileContent(old, "new settings"));
    EXPECT_EQ(readFile(old), "new settings");
    EXPECT_EQ(modeOf(old), 0640u);  // the old file's mode
    EXPECT_EQ(others("settings.ncs"), 0);

    // a new file given up goes; committed, it stays
    const std::string fresh = root + "/new.set";
    {
        ReplacingFile f(fresh);
        ASSERT_GE(f.fd(), 0);
    }
    EXPECT_FALSE(std::filesystem::exists(fresh));
    EXPECT_TRUE(replaceFileContent(fresh, "set"));
    EXPECT_EQ(readFile(fresh), "set");
    std::filesystem::remove(fresh);

    // a link or a FIFO at the name is refused and left as it is
    ASSERT_EQ(::symlink(old.c_str(), (root + "/link.ncs").c_str()), 0);
    EXPECT_FALSE(replaceFileContent(root + "/link.ncs", "through"));
    EXPECT_EQ(errno, ELOOP);
    ASSERT_EQ(::mkfifo((root + "/pipe.ncs").c_str(), 0600), 0);
    EXPECT_FALSE(replaceFileContent(root + "/pipe.ncs", "into"));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(readFile(old), "new settings");
    EXPECT_TRUE(std::filesystem::is_symlink(root + "/link.ncs"));
}

namespace {

std::vector<std::string> entriesOf(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A writer in a process of its own, killed with SIGKILL once it has written
// `bytes` through `begin`'s file (which it never ends): what the kernel keeps.
void killedWhileWriting(const std::function<ReplacingFile*()>& begin, const std::string& bytes) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        ReplacingFile* f = begin();
        if (f->fd() < 0 || ::write(f->fd(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) ::_exit(2);
        if (::write(ready[1], "w", 1) != 1) ::_exit(3);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    const bool wrote = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(wrote) << "the writer failed on its own";
}

}  // namespace

// The writer rule over what a user meets: a file that is there, one that is
// not, and a save killed half-way, for a single file, a file of pages and a
// recording; a name as long as a name may be; what a killed save left is
// taken away by the next save of the name, unless a live save holds it.
TEST(Files, ASaveNeverDestroysWhatItReplaces) {
    using Form = ReplacingFile::Form;
    const std::string root = makeTempDir("rule");
    const std::string longName = std::string(250 - 4, 'n') + ".tif";  // 250 bytes: ".saving" does not fit beside it
    struct Row {
        const char* what;
        std::string name;
        Form form;
        bool recording;  // written under a partial recording's name beside an old file
    };
    const Row rows[] = {
        {"single file", "frame.b16", Form::Single, false},
        {"file of pages", "run.tif", Form::MultiPage, false},
        {"recording", "rec.tif", Form::MultiPage, true},
        {"single file of a long name", longName, Form::Single, false},
        {"file of pages of a long name", "p" + longName, Form::MultiPage, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string dir = makeTempDir("rule-row");
        const std::string path = dir + "/" + r.name;
        const std::string partial = r.recording ? taggedName(path, "partial", 5) : std::string();
        auto begin = [&] { return new ReplacingFile(path, r.form, partial); };
        const bool inPlace = r.form == Form::MultiPage && !r.recording;

        // a new file: at its name from the start only as a file of pages
        {
            std::unique_ptr<ReplacingFile> f(begin());
            ASSERT_GE(f->fd(), 0) << std::strerror(f->error());
            EXPECT_FALSE(f->replaces());
            EXPECT_EQ(std::filesystem::exists(path), inPlace);
            EXPECT_LE(std::filesystem::path(f->writingPath()).filename().string().size(), std::size_t(NAME_MAX));
            ASSERT_EQ(::write(f->fd(), "new", 3), 3);
            ASSERT_TRUE(f->commit());
        }
        EXPECT_EQ(readFile(path), "new");
        EXPECT_EQ(entriesOf(dir), std::vector<std::string>{r.name});

        // over it: beside it until whole, kept as it was when given up
        ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
        {
            std::unique_ptr<ReplacingFile> f(begin());
            ASSERT_GE(f->fd(), 0);
            EXPECT_TRUE(f->replaces());
            EXPECT_NE(f->writingPath(), path);
            if (r.recording) {
                EXPECT_EQ(f->writingPath(), partial);
            }
            ASSERT_EQ(::write(f->fd(), "half", 4), 4);
            EXPECT_EQ(readFile(path), "new");
        }
        EXPECT_EQ(readFile(path), "new");
        EXPECT_EQ(entriesOf(dir), std::vector<std::string>{r.name});
        // a recording that did not finish keeps what it recorded beside the old file
        if (r.recording) {
            std::unique_ptr<ReplacingFile> f(begin());
            ASSERT_EQ(::write(f->fd(), "recorded", 8), 8);
            EXPECT_EQ(f->keep(), partial);
            EXPECT_EQ(readFile(partial), "recorded");
            EXPECT_EQ(readFile(path), "new");
            // the next recording does not take that name
            std::unique_ptr<ReplacingFile> g(begin());
            EXPECT_EQ(g->fd(), -1);
            EXPECT_EQ(g->error(), EEXIST);
            std::filesystem::remove(partial);
        }

        // killed half-way over the file: the old file whole, the new one beside
        ASSERT_NO_FATAL_FAILURE(killedWhileWriting(begin, "killed over"));
        EXPECT_EQ(readFile(path), "new");
        const std::string left = r.recording ? partial : savingName(path);
        EXPECT_EQ(readFile(left), "killed over");
        if (r.recording) {
            // a partial recording is the user's: the next one goes beside it under another name
            const std::string second = taggedName(path, "partial-2", 5);
            ReplacingFile f(path, r.form, second);
            ASSERT_GE(f.fd(), 0);
            ASSERT_EQ(::write(f.fd(), "whole", 5), 5);
            ASSERT_TRUE(f.commit());
            EXPECT_EQ(readFile(path), "whole");
            EXPECT_EQ(readFile(partial), "killed over");
            std::filesystem::remove(partial);
            continue;
        }
        // the next save of the name takes the leftover away
        {
            std::unique_ptr<ReplacingFile> f(begin());
            ASSERT_GE(f->fd(), 0) << std::strerror(f->error());
            ASSERT_EQ(::write(f->fd(), "again", 5), 5);
            ASSERT_TRUE(f->commit());
        }
        EXPECT_EQ(readFile(path), "again");
        EXPECT_EQ(modeOf(path), 0640u);  // the old file's mode
        EXPECT_EQ(entriesOf(dir), std::vector<std::string>{r.name});

        // killed while new: a single file leaves nothing that looks whole, a
        // file of pages stays at its name with what it wrote
        std::filesystem::remove(path);
        ASSERT_NO_FATAL_FAILURE(killedWhileWriting(begin, "killed new"));
        EXPECT_EQ(std::filesystem::exists(path), inPlace);
        EXPECT_EQ(readFile(inPlace ? path : savingName(path)), "killed new");
        if (!inPlace) {
            // a leftover some other save still holds is not taken: that save is told
            const int holder = ::open(savingName(path).c_str(), O_RDONLY);
            ASSERT_GE(holder, 0);
            ASSERT_EQ(::flock(holder, LOCK_EX), 0);
            EXPECT_FALSE(replaceFileContent(path, "while held"));
            EXPECT_EQ(errno, EBUSY);
            ::close(holder);
            EXPECT_TRUE(replaceFileContent(path, "after"));
            EXPECT_EQ(readFile(path), "after");
            EXPECT_EQ(entriesOf(dir), std::vector<std::string>{r.name});
        }
    }

    // what is planted at the name is refused, told by its kind, and left as it is
    const std::string victim = root + "/victim.tif";
    ASSERT_TRUE(writeFile(victim, "someone's"));
    for (auto kind : {nyx::test::Planted::Link, nyx::test::Planted::HardLink, nyx::test::Planted::Fifo,
                      nyx::test::Planted::Directory}) {
        SCOPED_TRACE(nyx::test::plantedName(kind));
        const std::string at = root + "/planted.tif";
        ASSERT_TRUE(nyx::test::plant(kind, at, victim));
        for (Form form : {Form::Single, Form::MultiPage}) {
            ReplacingFile f(at, form);
            EXPECT_EQ(f.fd(), -1);
            const int want = kind == nyx::test::Planted::Link       ? ELOOP
                             : kind == nyx::test::Planted::HardLink ? EMLINK
                             : kind == nyx::test::Planted::Fifo     ? EINVAL
                                                                    : EISDIR;
            EXPECT_EQ(f.error(), want);
        }
        EXPECT_EQ(readFile(victim), "someone's");
        nyx::test::runCommand("rm -rf '" + at + "'");
        EXPECT_FALSE(std::filesystem::exists(savingName(at)));
    }
}
