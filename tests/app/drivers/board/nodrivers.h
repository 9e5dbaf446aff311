// The program's library folder pointed at an empty folder: the board-camera
// driver libraries are absent whatever the build puts beside the program.
#pragma once

#include "formats/textmodule.h"
#include "test_env.h"

#include <cstdio>

namespace boardtest {

class NoDriverFolder {
public:
    NoDriverFolder() {
        static const std::string folder = nyx::test::makeTempDir("nodrivers");
        std::snprintf(g_szLibFolder, sizeof g_szLibFolder, "%s", folder.c_str());
    }
    ~NoDriverFolder() { g_szLibFolder[0] = '\0'; }
    NoDriverFolder(const NoDriverFolder&) = delete;
    NoDriverFolder& operator=(const NoDriverFolder&) = delete;
};

} // namespace boardtest
