/*
 * Checks that formatC and stringFormatC write a decimal point whatever the process locale says,
 * and otherwise keep snprintf's rules for length and truncation. The first test switches the
 * process to a comma locale, compares with plain snprintf and restores the old setting at its end.
 */
#include "os/number_format.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

using namespace nyx::os;

namespace {

using nyx::test::setCommaLocale;

TEST(NumberFormat, DecimalPointUnderACommaLocale) {
    // Copied into a string because a later setlocale call may overwrite the text returned.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    if (!setCommaLocale()) GTEST_SKIP() << "no comma-decimal locale can be made here";
    char plain[32];
    std::snprintf(plain, sizeof plain, "%.2f", 1.5);
    EXPECT_STREQ(plain, "1,50");  // the host's locale is in force ...

    char buf[64];
    EXPECT_EQ(formatC(buf, sizeof buf, "%.2f %g %e %d", 1.5, 0.25, 1e-3, 42), 25);
    EXPECT_STREQ(buf, "1.50 0.25 1.000000e-03 42");  // ... but not in ours
    EXPECT_EQ(stringFormatC("T=%.1f C", -12.3), "T=-12.3 C");

    // the caller's locale is back afterwards, on this thread and on others
    std::snprintf(plain, sizeof plain, "%.1f", 2.5);
    EXPECT_STREQ(plain, "2,5");
    std::string fromThread;
    std::thread([&] { fromThread = stringFormatC("%.3f", 3.25); }).join();
    EXPECT_EQ(fromThread, "3.250");
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(NumberFormat, BehavesLikeSnprintf) {
    char small[6];
    // The full text "3.1416" has 6 characters; the buffer keeps 5 and the terminator.
    EXPECT_EQ(formatC(small, sizeof small, "%.4f", 3.14159), 6);  // truncated, full length returned
    EXPECT_STREQ(small, "3.141");
    EXPECT_EQ(formatC(nullptr, 0, "%d", 12345), 5);
    const std::string longText = stringFormatC("%0300d|%.1f", 7, 0.5);
    ASSERT_EQ(longText.size(), 304u);
    EXPECT_EQ(longText.substr(295), "00007|0.5");
}

}  // namespace
