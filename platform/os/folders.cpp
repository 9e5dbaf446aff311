#include "os/folders.h"

#include "os/files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

namespace {

// A folder where no one but this user can create names: a folder (not a
// link to one) of this user's, with no write right for group or others.
bool ownPrivateFolder(const struct stat& st) {
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Makes the folder (0700) or takes the one of this user's at the path; a
// folder of ours that others could write to is closed first (what they may
// have put there is refused by owner when opened). "" with the reason.
std::string ownFolderAt(const std::string& path, std::string* problem) {
    struct stat st {};
    const bool made = ::mkdir(path.c_str(), 0700) == 0;
    if (!made && errno != EEXIST) {
        *problem = "The folder " + path + " cannot be made: " + std::strerror(errno) + ".";
        return {};
    }
    if (::lstat(path.c_str(), &st) != 0) {
        *problem = "The folder " + path + " cannot be made: " + std::strerror(errno) + ".";
        return {};
    }
    if (st.st_uid != ::geteuid()) {
        *problem = "The folder " + path + ", where this user's programs meet, is taken by another user.";
        return {};
    }
    if (!S_ISDIR(st.st_mode)) {
        *problem = "The folder " + path + " cannot be made: something other than a folder is at that name.";
        return {};
    }
    if (!ownPrivateFolder(st) && !setOwnFolderMode(path, 0700)) {
        *problem = "The folder " + path + " cannot be closed to other users: " + std::strerror(errno) + ".";
        return {};
    }
    return path;
}

std::string resolveRuntimeDir(std::string* problem) {
    problem->clear();
    // The session's own runtime folder, when it is one only this user can write to.
    const std::string base = trimSlash(env("XDG_RUNTIME_DIR"));
    struct stat st {};
    if (!base.empty() && ::lstat(base.c_str(), &st) == 0 && ownPrivateFolder(st)) {
        std::string ignored;
        const std::string d = ownFolderAt(base + "/nyx-" + objectNamespace(), &ignored);
        if (!d.empty()) return d;
    }
    // Else the installation's runtime folder, shared by its users: sticky, so
    // none can remove or rename what another one made there; in it each user
    // has a folder of its own.
    const std::string shared = sharedRuntimeDir();
    if (::lstat(shared.c_str(), &st) != 0) {
        *problem = "The folder " + shared + " cannot be made: " + std::strerror(errno) + ".";
        return {};
    }
    if (!S_ISDIR(st.st_mode)) {
        *problem = "The folder " + shared + " cannot be made: something other than a folder is at that name.";
        return {};
    }
    return ownFolderAt(shared + "/u" + std::to_string(::geteuid()), problem);
}

}  // namespace

std::string sharedRuntimeDir() {
    const std::string d = commonAppDataDir() + "/run";
    struct stat st {};
    if (::mkdir(d.c_str(), 0775) == 0 || (::lstat(d.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
                                          st.st_uid == ::geteuid() && (st.st_mode & S_ISVTX) == 0))
        setOwnFolderMode(d, 01775);
    return d;
}

std::string runtimeDir() {
    std::string problem;
    return resolveRuntimeDir(&problem);
}

std::string runtimeDirProblem() {
    std::string problem;
    resolveRuntimeDir(&problem);
    return problem;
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
