// A program that returns from main with a port open ends cleanly (status 0,
// nothing from the sanitizers) through each Camera Link library, directly and
// through VQ4_Cam, and leaves no shared-memory object behind.
#include "test_env.h"

#include "os/folders.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The named objects in a folder (none when it does not exist).
std::vector<std::string> objectsIn(const std::string& folder)
{
    std::vector<std::string> out;
    if (DIR* d = opendir(folder.c_str())) {
        while (const dirent* e = readdir(d))
            if (e->d_name[0] != '.') out.emplace_back(e->d_name);
        closedir(d);
    }
    return out;
}

// The namespace of the kernel objects of processes with this common data folder.
std::string namespaceOf(const std::string& dir)
{
    const char* old = std::getenv("NYX_COMMON_APPDATA");
    const std::string saved = old ? old : "";
    setenv("NYX_COMMON_APPDATA", dir.c_str(), 1);
    const std::string ns = nyx::os::objectNamespace();
    if (old) setenv("NYX_COMMON_APPDATA", saved.c_str(), 1);
    else unsetenv("NYX_COMMON_APPDATA");
    return ns;
}

}  // namespace

TEST(ExitWithOpenPort, EndsCleanlyAndLeavesNoSharedMemory)
{
    for (const char* mode : {"me4", "nat", "sdk-me4", "sdk-nat"}) {
        SCOPED_TRACE(mode);
        // a common data folder of its own: its shared objects have a namespace of their own
        const std::string dir = nyx::test::makeTempDir("exit");
        const std::string sim = dir + "/sim.ini";
        ASSERT_TRUE(nyx::test::writeFile(sim, "[Camera.c]\nProfile=scmos_rs\nTimeScale=1000\n"
                                              "[Board.0]\nType=me4\nPort0=c\n[Board.1]\nType=nat\nPort0=c\n"));
        int status = -1;
        const std::string out = nyx::test::runCommand("NYX_COMMON_APPDATA='" + dir + "' NYX_SIMULATION='" + sim + "' '" +
                                                          nyx::test::binDir() + "/exit_open_port' " + mode + " 2>&1",
                                                      &status);
        ASSERT_TRUE(WIFEXITED(status)) << out;
        EXPECT_EQ(WEXITSTATUS(status), 0) << out;
        EXPECT_EQ(out.find("Sanitizer"), std::string::npos) << out;
        // this user's objects of that common data folder
        EXPECT_EQ(objectsIn(std::string(std::getenv("XDG_RUNTIME_DIR")) + "/nyx-" + namespaceOf(dir)),
                  std::vector<std::string>{});
    }
}
