// GoogleTest main: every test program runs in a sandbox folder of its own,
// removed afterwards unless NYX_KEEP_TEST_DIR is set.
#include "test_env.h"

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
    if (!std::getenv("NYX_KEEP_TEST_DIR")) {
        std::string cmd = "rm -rf '" + templ + "'";
        if (std::system(cmd.c_str()) != 0) {
        }
    }
    return rc;
}
