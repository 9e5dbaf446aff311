#include "os/folders.h"

#include "os/files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace nyx::os {
namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return (v && *v) ? std::string(v) : std::string();
}

std::string home() {
    std::string h = env("HOME");
    return h.empty() ? std::string("/tmp") : h;
}

std::string trimSlash(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

// FNV-1a, 64-bit: stable across runs and builds.
std::uint64_t fnv1a(const std::string& s) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

}  // namespace

namespace {

bool makeDirsWithMode(const std::string& path, mode_t mode) {
    if (path.empty()) return false;
    std::string cur;
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        cur = path.substr(0, pos);
        if (cur.empty()) continue;
        if (::mkdir(cur.c_str(), mode) != 0 && errno != EEXIST) return false;
    }
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool makeDirs(const std::string& path) { return makeDirsWithMode(path, 0775); }

bool makePrivateDirs(const std::string& path) {
    if (!makeDirsWithMode(path, 0700)) return false;
    // A folder of ours that a group or anyone may write to (as made before)
    // lets others plant files under the names we use: only we write there.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
        (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        setOwnFolderMode(path, st.st_mode & 07755);
    return true;
}

std::string commonAppDataDir() {
    std::string d = env("NYX_COMMON_APPDATA");
    if (d.empty()) {
        std::string data = env("XDG_DATA_HOME");
        if (data.empty()) data = home() + "/.local/share";
        d = data + "/nyx-common";
    }
    d = trimSlash(d);
    makeDirs(d);
    return d;
}

std::string nyxDataPath() { return resolvePath(commonAppDataDir() + "/nyx"); }

std::string nyxDataDir() {
    std::string d = nyxDataPath();
    makeDirs(d);
    return d;
}

std::string objectNamespace() {
    char buf[17];
    std::snprintf(buf, sizeof buf, "%08llx",
                  static_cast<unsigned long long>(fnv1a(commonAppDataDir()) & 0xffffffffull));
    return buf;
}

std::string runtimeDir() {
    std::string base = env("XDG_RUNTIME_DIR");
    if (!base.empty()) {
        const std::string d = trimSlash(base) + "/nyx-" + objectNamespace();
        makeDirs(d);
        return d;
    }
    // Without a runtime folder of the user's own, the installation's folder
    // is shared by its users: sticky, so none can remove or replace what
    // another one's processes put there (their sockets carry the user id).
    const std::string d = commonAppDataDir() + "/run";
    struct stat st {};
    if (::mkdir(d.c_str(), 0775) == 0 || (::lstat(d.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
                                          st.st_uid == ::geteuid() && (st.st_mode & S_ISVTX) == 0))
        setOwnFolderMode(d, 01775);
    return d;
}

std::string windowsDir() {
    std::string d = env("NYX_WINDOWS_DIR");
    return d.empty() ? commonAppDataDir() + "/windows" : trimSlash(d);
}

std::string systemDir() {
    std::string d = env("NYX_SYSTEM_DIR");
    return d.empty() ? windowsDir() + "/system32" : trimSlash(d);
}

std::string tempDir() {
    std::string d = env("NYX_TEMP_DIR");
    if (d.empty()) d = env("TMPDIR");
    return d.empty() ? std::string("/tmp") : trimSlash(d);
}

std::string documentsDir() {
    std::string d = env("NYX_DOCUMENTS_DIR");
    return d.empty() ? home() + "/Documents" : trimSlash(d);
}

std::string userConfigDir() {
    std::string c = env("XDG_CONFIG_HOME");
    if (c.empty()) c = home() + "/.config";
    return trimSlash(c) + "/nyx";
}

std::string pluginDir() { return trimSlash(env("NYX_PLUGIN_DIR")); }

}  // namespace nyx::os
