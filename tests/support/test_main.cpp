// GoogleTest main: every test program runs in a sandbox folder of its own,
// removed afterwards unless NYX_KEEP_TEST_DIR is set.
//
// --nyx_test_files=a.cpp,b.cpp (paths from the source tree's top) runs only
// the tests defined in those files, within whatever --gtest_filter selects:
// the test files of a folder are built into one program, and each of its
// tests runs the files it was written as.
#include "test_env.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

std::vector<std::string> splitAt(std::string_view text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        parts.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

// GoogleTest's pattern match: '*' any run of characters, '?' one.
bool globMatches(const char* pattern, const char* name) {
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        if (*pattern == '?' || (*pattern && *pattern == *name)) {
            ++pattern;
            ++name;
        } else if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (star) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == '\0';
}

bool anyMatches(const std::string& patterns, const std::string& name) {
    for (const std::string& p : splitAt(patterns, ':'))
        if (!p.empty() && globMatches(p.c_str(), name.c_str())) return true;
    return false;
}

// Whether a --gtest_filter value ("positive[-negative]") selects the test.
bool filterSelects(const std::string& filter, const std::string& name) {
    const std::size_t dash = filter.find('-');
    const std::string positive = dash == std::string::npos ? filter : filter.substr(0, dash);
    const std::string negative = dash == std::string::npos ? std::string() : filter.substr(dash + 1);
    return (positive.empty() || anyMatches(positive, name)) && !anyMatches(negative, name);
}

// The compiler records a test's file as it was named on its command line or
// in a batch's include: absolute, or relative to the build folder.
bool fileIs(const char* recorded, const std::string& wanted) {
    const std::string_view r(recorded ? recorded : "");
    if (r == wanted) return true;
    return r.size() > wanted.size() && r.substr(r.size() - wanted.size()) == wanted &&
           r[r.size() - wanted.size() - 1] == '/';
}

// Narrows GoogleTest's filter to the tests of the files; false when none is
// left, so that a program never passes by running nothing.
bool selectFiles(const std::string& list) {
    const std::vector<std::string> files = splitAt(list, ',');
    const std::string filter = GTEST_FLAG_GET(filter);
    std::string selected;
    int count = 0;
    const ::testing::UnitTest& all = *::testing::UnitTest::GetInstance();
    for (int i = 0; i < all.total_test_suite_count(); ++i) {
        const ::testing::TestSuite& suite = *all.GetTestSuite(i);
        for (int j = 0; j < suite.total_test_count(); ++j) {
            const ::testing::TestInfo& test = *suite.GetTestInfo(j);
            bool ours = false;
            for (const std::string& f : files) ours = ours || fileIs(test.file(), f);
            const std::string name = std::string(suite.name()) + "." + test.name();
            if (!ours || !filterSelects(filter, name)) continue;
            selected += (count++ ? ":" : "") + name;
        }
    }
    if (count == 0) {
        std::fprintf(stderr, "no test of %s is selected (filter %s)\n", list.c_str(), filter.c_str());
        return false;
    }
    GTEST_FLAG_SET(filter, selected);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string testFiles;
    for (int i = 1; i < argc; ++i) {
        constexpr std::string_view kFlag = "--nyx_test_files=";
        if (std::string_view(argv[i]).substr(0, kFlag.size()) != kFlag) continue;
        testFiles = argv[i] + kFlag.size();
        for (int j = i; j < argc; ++j) argv[j] = argv[j + 1];
        --argc;
        break;
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string base = (tmp && *tmp) ? tmp : "/tmp";
    std::string templ = base + "/nyx-test-XXXXXX";
    if (!::mkdtemp(templ.data())) {
        perror("mkdtemp");
        return 2;
    }
    nyx::test::setupSandbox(templ);
    ::testing::InitGoogleTest(&argc, argv);
    int rc = 1;
    if (testFiles.empty() || selectFiles(testFiles)) rc = RUN_ALL_TESTS();
    if (!std::getenv("NYX_KEEP_TEST_DIR")) {
        std::string cmd = "rm -rf '" + templ + "'";
        if (std::system(cmd.c_str()) != 0) {
        }
    }
    return rc;
}
