// Version information of our libraries and programs. It lives in the ELF
// section ".nyx_version" as key=value lines (written by the build, see
// cmake/NyxVersion.cmake) and is read from the file without loading it.
#pragma once

#include "os/export.h"

#include <string>

namespace nyx::os {

struct VersionInfo {
    std::string productVersion;   // "ProductVersion"
    std::string fileVersion;      // "FileVersion"
    std::string fileDescription;  // "FileDescription"
};

// The four numbers of a version text. Numbers that the text does not give stay 0.
struct VersionNumbers {
    int part[4] = {0, 0, 0, 0};
    int count = 0;  // how many numbers the text gave
    int major() const { return part[0]; }
    int minor() const { return part[1]; }
    int build() const { return part[3]; }  // the fourth number
};

// Reads the version block of a file. False when the file cannot be read, is
// not an ELF file or has no version block; error (optional) says which.
NYXPLAT_API bool readVersionInfo(const std::string& path, VersionInfo& out, std::string* error = nullptr);

// Parses "a,b,c,d" when the text has a comma, else "a.b.c.d", number by
// number like scanf's "%d" (leading blanks skipped, reading stops at the
// first mismatch). Returns how many numbers were read.
NYXPLAT_API int parseVersionText(const std::string& text, VersionNumbers& out);

// The product version of a file: true when the file has a version block
// with a ProductVersion; numbers parsed as above, text the whole string.
NYXPLAT_API bool fileProductVersion(const std::string& path, VersionNumbers& out, std::string* text = nullptr);

}  // namespace nyx::os
