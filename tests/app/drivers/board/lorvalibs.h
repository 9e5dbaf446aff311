// The libraries a Lorvanta test lets the program find: links in a folder of
// their own, which becomes the program's library folder.
#pragma once

#include "formats/textmodule.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <initializer_list>
#include <string>

namespace boardtest {

// A name is a library of the build's folder, or "<variant>/<file>" of a
// test variant built beside the test (variantDir). The conversion libraries
// are always there.
inline void useLibraries(std::initializer_list<const char*> names, const std::string& variantDir = {}) {
    const std::string folder = nyx::test::makeTempDir("libs");
    for (const char* n : {"nyx_conv", "nyx_cdlg"}) {
        const std::string file = "lib" + std::string(n) + ".so";
        ASSERT_EQ(::symlink((nyx::test::binDir() + "/" + file).c_str(), (folder + "/" + file).c_str()), 0);
    }
    for (const char* n : names) {
        const std::string name = n;
        const auto slash = name.find('/');
        const std::string source = slash == std::string::npos ? nyx::test::binDir() + "/lib" + name + ".so"
                                                              : variantDir + "/" + name;
        const std::string file = slash == std::string::npos ? "lib" + name + ".so" : name.substr(slash + 1);
        ASSERT_EQ(::access(source.c_str(), R_OK), 0) << source;
        ASSERT_EQ(::symlink(source.c_str(), (folder + "/" + file).c_str()), 0);
    }
    std::snprintf(g_szLibFolder, sizeof g_szLibFolder, "%s", folder.c_str());
}

}  // namespace boardtest
