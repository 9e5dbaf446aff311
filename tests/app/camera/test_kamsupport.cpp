// Support operations of the camera base: temporary folder, free disk space
// with the removal of an earlier series, driver log settings, library
// versions and loading companion libraries.
#include "ckamtest.h"

#include "formats/textmodule.h"
#include "os/folders.h"
#include "os/library.h"
#include "os/registry.h"
#include "services/logfile.h"
#include "services/registryvalues.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

using nyx::test::CKamTest;
using nyx::test::readFile;
using nyx::test::writeFile;

namespace {

// True for folders as well as files, since only the success of stat counts. Any failure of stat,
// not just a missing entry, reads as absent.
bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Each test gets its own camera object and a log started anew, so checks on what the log holds, or
// does not hold, speak of that test alone. The registry, the log and the library folder are shared
// state outside the object.
class KamSupport : public ::testing::Test {
protected:
    void SetUp() override {
        InitLib(TEXTMODULE_ROW_VELMORA);
        nyx::os::nyxDataDir();  // the log folder; logging is on while the log exists
        g_LogFile.Recreate();
    }
    // The library folder is a global that outlives the fixture. Clearing it keeps a folder set
    // through InitLib in one test from helping a load in the next.
    void TearDown() override { g_szLibFolder[0] = '\0'; }
    static std::string log() { return readFile(g_LogFile.GetPath()); }
    // A failed ASSERT in here leaves only this helper; the calling test carries on after it.
    static void setTempFilePath(const std::string& value) {
        // The size includes the terminating zero, hence the length plus one.
        ASSERT_EQ(WriteRegistryValue("Velmora", "TempFilePath", nyx::os::REG_SZ, value.c_str(),
                                     static_cast<unsigned>(value.size() + 1), nyx::os::HKEY_CURRENT_USER),
                  static_cast<LONG>(ERROR_SUCCESS));
    }
    CKamTest cam;
};

TEST_F(KamSupport, TempPathFromTheRegistryGetsOneTrailingSeparator) {
    const std::string dir = nyx::test::makeTempDir("tmp");
    // The same folder is given without and with its separator; both must end in exactly one.
    for (const std::string& value : {dir, dir + "/"}) {
        SCOPED_TRACE(value);
        setTempFilePath(value);
        char buffer[300];
        const int n = cam.MGetTempPath(buffer, sizeof buffer);
        EXPECT_EQ(std::string(buffer), dir + "/");
        // The return value is the text length with the added separator but without the terminator.
        EXPECT_EQ(n, static_cast<int>(dir.size() + 1));
    }
    // A usable folder is taken silently; only the fallback writes to the log.
    EXPECT_EQ(log().find("MGetTempPath"), std::string::npos);

    // Cut to the caller's buffer.
    char small[5];
    // Five bytes hold four characters and the terminator. The return value is the length after the
    // cut, 4, not the length the whole path would need.
    EXPECT_EQ(cam.MGetTempPath(small, sizeof small), 4);
    EXPECT_EQ(std::string(small), dir.substr(0, 4));
}

TEST_F(KamSupport, MissingTempFolderFallsBackToTheSystemTempFolder) {
    const std::string system = nyx::os::tempDir();
    for (const std::string& value : {nyx::test::sandboxDir() + "/no-such-folder", std::string("/")}) {
        SCOPED_TRACE(value);
        // Without a new log in each pass, the message from the first value would still be found
        // when "/" is checked.
        g_LogFile.Recreate();
        setTempFilePath(value);
        char buffer[300];
        const int n = cam.MGetTempPath(buffer, sizeof buffer);
        // The system folder may come with or without a final separator, while the buffer must end
        // in one. The log line checked below holds the folder as the system gave it.
        const std::string expected = system.back() == '/' ? system : system + "/";
        EXPECT_EQ(std::string(buffer), expected);
        EXPECT_EQ(n, static_cast<int>(expected.size()));
        const bool invalid = log().find("CKamBase::MGetTempPath: Supplied temp directory not valid\r\n") !=
                             std::string::npos;
        EXPECT_EQ(invalid, value != "/");  // an existing folder of one character counts as none
        EXPECT_NE(log().find("CKamBase::MGetTempPath: " + system + "\r\n\r\n"), std::string::npos);
    }
}

// The target of a save and its series stay until the file that replaces
// them is whole: the free-space query deletes nothing, asked to or not.
TEST_F(KamSupport, FreeDiskSpaceDeletesNothing) {
    const std::string dir = nyx::test::makeTempDir("rec");
    // Next to the target and two numbered series files stand near misses: another prefix, letters
    // instead of digits, five digits and a longer extension.
    const char* names[] = {"run.tif", "run@0001.tif", "run@0002.tif", "runX@123.tif",
                           "run@note.tif", "other.tif", "run@00001.tif", "run@0003.tiff"};
    for (const char* n : names) ASSERT_TRUE(writeFile(dir + "/" + n, "data"));
    ASSERT_EQ(::mkdir((dir + "/run@0004.tif").c_str(), 0755), 0);  // a folder stays

    std::int64_t freeBytes = -1;
    // The last argument, 1, asks for the removal; the files must survive it. A result other than
    // zero means the space was found.
    EXPECT_NE(cam.GetFreeDiskSpace(dir + "/run.tif", &freeBytes, 1), 0);

    for (const char* n : names) EXPECT_TRUE(exists(dir + "/" + n)) << n;
    EXPECT_TRUE(exists(dir + "/run@0004.tif"));

    // The free bytes are the bytes available to us (the disk is shared with
    // other processes, so allow for what they wrote meanwhile).
    struct statvfs fs {};
    ASSERT_EQ(::statvfs(dir.c_str(), &fs), 0);
    // f_bavail counts blocks open to unprivileged users, in units of f_frsize, so the product is
    // in bytes.
    const std::int64_t available = static_cast<std::int64_t>(fs.f_bavail) * static_cast<std::int64_t>(fs.f_frsize);
    EXPECT_GT(freeBytes, 0);
    // The two readings are taken at different moments and may differ either way, hence the
    // absolute value. The allowance is 256 MiB.
    EXPECT_LT(std::llabs(freeBytes - available), std::int64_t{256} << 20);
}

TEST_F(KamSupport, FreeDiskSpaceWithoutDeleteKeepsFilesAndTakesBackslashes) {
    const std::string dir = nyx::test::makeTempDir("keep");
    ASSERT_TRUE(writeFile(dir + "/run@0001.tif", "data"));
    // Only the last separator is a backslash, so the folder has to be split off a path of mixed
    // style.
    std::string windowsStyle = dir + "\\run.tif";
    std::int64_t freeBytes = 0;
    EXPECT_NE(cam.GetFreeDiskSpace(windowsStyle, &freeBytes, 0), 0);
    EXPECT_GT(freeBytes, 0);
    EXPECT_TRUE(exists(dir + "/run@0001.tif"));
}

TEST_F(KamSupport, FreeDiskSpaceOfAMissingFolderIsZeroAndLogged) {
    // Starts at a value other than zero, so the zero expected below must have been written by the
    // call.
    std::int64_t freeBytes = 12345;
    EXPECT_EQ(cam.GetFreeDiskSpace(nyx::test::sandboxDir() + "/missing/dir/run.tif", &freeBytes, 1), 0);
    EXPECT_EQ(freeBytes, 0);
    char line[160];
    std::snprintf(line, sizeof line,
                  "CKamBase::GetFreeDiskSpace: Could not calculate disk space left. Lasterror %d\r\n", ENOENT);
    EXPECT_NE(log().find(line), std::string::npos) << log();
}

TEST_F(KamSupport, DriverLoggingIsWrittenUntilTheDriverTookTheLevel) {
    const char* service = "nyxtestdrv";
    const std::string key = std::string(service) + "\\Parameters";
    // Gives 0xDEAD when the value cannot be read, which lets a missing value be compared like any
    // other number.
    auto readDword = [&](const char* name) {
        DWORD v = 0xDEAD;
        unsigned size = sizeof v;
        return ReadServiceValue(key.c_str(), name, &v, &size) == static_cast<LONG>(ERROR_SUCCESS) ? v : 0xDEADu;
    };
    auto writeDword = [&](const char* name, DWORD v) {
        ASSERT_EQ(WriteServiceValue(key.c_str(), name, nyx::os::REG_DWORD, &v, sizeof v),
                  static_cast<LONG>(ERROR_SUCCESS));
    };

    // No "Startlog" yet: both values are written.
    EXPECT_EQ(cam.SetDriverLogging(service, "qorum.log", 3), 0);
    EXPECT_EQ(readDword("loglevel"), 3u);
    char logfile[400] = {};
    unsigned size = sizeof logfile;
    ASSERT_EQ(ReadServiceValue(key.c_str(), "logfile", logfile, &size), static_cast<LONG>(ERROR_SUCCESS));
    char folder[260];
    ASSERT_EQ(CLogFile::GetLogFolder(folder, sizeof folder), 0);
    EXPECT_EQ(std::string(logfile), std::string("\\??\\") + folder + "qorum.log");
    EXPECT_EQ(readDword("Startlog"), 0xDEADu);  // never written by us

    // "Startlog" differs from the level: written again.
    writeDword("Startlog", 1);
    // 77 is a marker unlike the level 3: it disappears if the call writes and stays if it does
    // not.
    writeDword("loglevel", 77);
    cam.SetDriverLogging(service, "qorum.log", 3);
    EXPECT_EQ(readDword("loglevel"), 3u);

    // The driver took the level over: nothing is written.
    writeDword("Startlog", 3);
    writeDword("loglevel", 77);
    // Another file name is passed so that an unwanted write would show in "logfile" too.
    cam.SetDriverLogging(service, "other.log", 3);
    EXPECT_EQ(readDword("loglevel"), 77u);
    // The first read got this variable by address and may have changed it, so the full capacity is
    // set again.
    size = sizeof logfile;
    ASSERT_EQ(ReadServiceValue(key.c_str(), "logfile", logfile, &size), static_cast<LONG>(ERROR_SUCCESS));
    EXPECT_NE(std::string(logfile).find("qorum.log"), std::string::npos);
}

TEST_F(KamSupport, DllVersionOfALibraryFile) {
    const std::string lib = std::string(CAMTEST_LIB_DIR) + "/libnyxcompanion.so";
    int major = -5, minor = -5, build = -5;
    char text[40];
    std::memset(text, '#', sizeof text);
    EXPECT_EQ(CKamBase::GetDllVersion(lib.c_str(), &major, &minor, &build, text, sizeof text), 0);
    EXPECT_EQ(major, 2);
    EXPECT_EQ(minor, 5);
    EXPECT_EQ(build, 77);
    // The text has four parts, but the build number is the last one, 77; the third, 0, appears
    // only here.
    EXPECT_STREQ(text, "2, 5, 0, 77");

    // A text buffer without room for the terminator stays as it was.
    char exact[11];
    // "2, 5, 0, 77" is 11 characters long and needs 12 bytes with its terminator, so this buffer
    // is one byte short.
    std::memset(exact, '#', sizeof exact);
    // The short text buffer is no failure: the call still returns 0.
    EXPECT_EQ(CKamBase::GetDllVersion(lib.c_str(), &major, &minor, &build, exact, sizeof exact), 0);
    // The array has no terminator, so the string is built with an explicit length.
    EXPECT_EQ(std::string(exact, sizeof exact), std::string(11, '#'));
}

TEST_F(KamSupport, DllVersionWithoutAVersionBlockLeavesTheNumbers) {
    const std::string textFile = nyx::test::makeTempDir("v") + "/readme.dll";
    ASSERT_TRUE(writeFile(textFile, "not a library"));
    const std::string files[] = {std::string(CAMTEST_LIB_DIR) + "/libnyxnoversion.so", textFile,
                                 nyx::test::sandboxDir() + "/missing.dll", ""};
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        // Set afresh in each pass, so a change made for one file cannot hide behind another.
        int major = 11, minor = 12, build = 13;
        char text[20] = "unchanged";
        EXPECT_EQ(CKamBase::GetDllVersion(file.c_str(), &major, &minor, &build, text, sizeof text), -1);
        EXPECT_EQ(major, 11);
        EXPECT_EQ(minor, 12);
        EXPECT_EQ(build, 13);
        EXPECT_STREQ(text, "unchanged");
    }
}

TEST_F(KamSupport, CompanionLibraryLoadsFromTheLibraryFolderNeverFromTheCurrentFolder) {
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(::chdir(CAMTEST_CWD_DIR), 0);  // holds a libnyxcompanion.so of version 9

    // Without a library folder only the loader's own folders are searched.
    EXPECT_EQ(CKamBase::LoadDllLogged("nyxcompanion"), nullptr);
    EXPECT_EQ(log().find("Version String"), std::string::npos);

    // The second InitLib names the library folder; from here the same short name that failed above
    // can be found.
    InitLib(TEXTMODULE_ROW_VELMORA, nullptr, 0, CAMTEST_LIB_DIR);
    void* handle = CKamBase::LoadDllLogged("nyxabsent");
    EXPECT_EQ(handle, nullptr);
    handle = CKamBase::LoadDllLogged("nyxcompanion");
    ASSERT_NE(handle, nullptr);
    // The path is asked of the loaded handle, which proves which of the two files of the same name
    // was taken.
    const std::string path = nyx::os::libraryPath(handle);
    EXPECT_EQ(path, std::string(CAMTEST_LIB_DIR) + "/libnyxcompanion.so");
    EXPECT_NE(log().find(path + " Version String 2, 5, 0, 77\r\n"), std::string::npos) << log();
    EXPECT_EQ(log().find("9, 9, 0, 99"), std::string::npos);
    EXPECT_NE(nyx::os::librarySymbol(handle, "nyx_companion_answer"), nullptr);
    nyx::os::freeLibrary(handle);

    // A library without a version block loads, with no version line.
    g_LogFile.Recreate();
    handle = CKamBase::LoadDllLogged("nyxnoversion");
    ASSERT_NE(handle, nullptr);
    // The log was started anew before this load; otherwise the companion's version line would
    // still be found.
    EXPECT_EQ(log().find("Version String"), std::string::npos);
    nyx::os::freeLibrary(handle);

    // The working directory belongs to the whole process, so later tests would otherwise run in
    // the other folder.
    ASSERT_EQ(::chdir(cwd), 0);
}

}  // namespace
