// Every log of the program and the libraries found far past its limit when
// it starts (a gigabyte, nearly all of it a hole, as anyone sharing the data
// folder may leave at its name): the start reads a small part of it at most
// and writes nothing larger than the log's limit. Measured by the bytes the
// process read and wrote (/proc/self/io) and the files left in the folder.
#include "services/logfile.h"

#include "os/folders.h"
#include "os/prompt.h"
#include "sdk_open.h"
#include "test_env.h"
#include "vq4_cam.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <string>

namespace {

// rchar and wchar of this process: the bytes it read and wrote so far.
std::map<std::string, long long> ioCounts()
{
    std::map<std::string, long long> out;
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value) out[key] = value;
    return out;
}

// Files of the data folder and their sizes.
std::map<std::string, long long> folderFiles()
{
    std::map<std::string, long long> out;
    const std::string dir = nyx::os::nyxDataDir();
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            struct stat st {};
            if (::lstat((dir + "/" + e->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) out[e->d_name] = st.st_size;
        }
        ::closedir(d);
    }
    return out;
}

void openAndClose(WORD type)
{
    HANDLE h = nullptr;
    EXPECT_EQ(nyx::test::openCamera(&h, type), 0u);
    if (h != nullptr) {
        EXPECT_EQ(NYX_CloseCamera(h), 0u);
    }
}

void restartSdkLog()
{
    EXPECT_EQ(NYX_LogFile(1), 0u);
    EXPECT_EQ(NYX_LogFile(0), 0u);
}

TEST(LogLimits, ALogFarPastItsLimitIsNeitherReadNorCopiedWhole)
{
    const std::string sim = nyx::test::sandboxDir() + "/log-limits.ini";
    ASSERT_TRUE(nyx::test::writeFile(sim, "[Camera.c]\nProfile=ccd\nTimeScale=50\n"
                                          "[Board.0]\nType=me4\nPort0=c\n[Board.1]\nType=nat\nPort0=c\n"));
    ::setenv("NYX_SIMULATION", sim.c_str(), 1);
    constexpr long long kPlanted = (1ll << 30) + 1;
    struct Row {
        const char* name;
        long long limit;  // what a log of this name may hold after the start
        std::function<void()> start;
        bool appended;  // the start appends to what is there (the SDK's run-appending log)
    } const rows[] = {
        {"Velmora.log", CLogFile::kMaxLogSize, [] { EXPECT_TRUE(CLogFile().IsActive()); }, false},
        {"VQ4_Cam.log", 1 << 20, restartSdkLog, false},
        {"VQ4_Cam_a.log", 1 << 20, restartSdkLog, true},
        {"vq4_cl_me4.log", 4194304, [] { openAndClose(NYX_INTERFACE_CAMERALINK_ME4); }, false},
        {"vq4_cl_nat.log", 4194304, [] { openAndClose(NYX_INTERFACE_CAMERALINK_NAT); }, false},
    };
    NYX_LogFile(1);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = nyx::os::nyxDataDir() + "/" + row.name;
        ASSERT_TRUE(nyx::test::writeFile(path, "an earlier line\r\n"));
        ASSERT_EQ(::truncate(path.c_str(), kPlanted), 0);
        const auto before = ioCounts();
        row.start();
        const auto after = ioCounts();
        EXPECT_LT(after.at("rchar:") - before.at("rchar:"), 64ll << 20) << "never read whole";
        EXPECT_LT(after.at("wchar:") - before.at("wchar:"), row.limit + (1 << 20)) << "never copied whole";
        for (const auto& [name, size] : folderFiles()) {
            if (name == row.name && row.appended) {
                EXPECT_LT(size - kPlanted, 1 << 20) << name;
                EXPECT_GT(size, kPlanted) << name << ": the run's header is appended";
            } else {
                EXPECT_LE(size, row.limit) << name;
            }
        }
        // the next row starts from an empty folder of logs
        NYX_LogFile(1);
        for (const auto& [name, size] : folderFiles())
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".log") == 0)
                ::unlink((nyx::os::nyxDataDir() + "/" + name).c_str());
    }
    nyx::os::clearHeadlessHistory();
}

}  // namespace
