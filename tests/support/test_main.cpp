// GoogleTest main: every test program runs in a sandbox folder of its own,
// removed afterwards unless NYX_KEEP_TEST_DIR is set.
#include "test_env.h"
#include "os/folders.h"

#include <dirent.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    const char* tmp = std::getenv("TMPDIR");
    std::string base = (tmp && *tmp) ? tmp : "/tmp";
    std::string templ = base + "/nyx-test-XXXXXX";
    if (!::mkdtemp(templ.data())) {
        perror("mkdtemp");
        return 2;
    }
    nyx::test::setupSandbox(templ);
    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    // Named kernel objects of this sandbox live in /dev/shm under its
    // namespace; nobody reopens them once the sandbox is gone.
    const std::string prefix = "nyx-" + nyx::os::objectNamespace() + "-";
    if (DIR* d = ::opendir("/dev/shm")) {
        while (dirent* e = ::readdir(d)) {
            if (std::string(e->d_name).rfind(prefix, 0) == 0) ::unlink(("/dev/shm/" + std::string(e->d_name)).c_str());
        }
        ::closedir(d);
    }
    if (!std::getenv("NYX_KEEP_TEST_DIR")) {
        std::string cmd = "rm -rf '" + templ + "'";
        if (std::system(cmd.c_str()) != 0) {
        }
    }
    return rc;
}
