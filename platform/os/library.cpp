/*
 * Turns module names into library files, opens them through the dynamic linker, and works out
 * which needed libraries keep a file from loading. loadLibrary and findLibraryFile share one path:
 * locate splits the name, maps it with moduleFileName and tries the folders of librarySearchDirs
 * in order. The handle from loadLibrary then serves librarySymbol, libraryPath and freeLibrary.
 * diagnoseMissingModules does not use that search; it reads ELF files and follows the linker's own
 * search order. Failures in loadLibrary and librarySymbol also set the last error, while success
 * leaves it untouched.
 */
#include "os/library.h"

#include "os/elf_file.h"
#include "os/folders.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dlfcn.h>
#include <fstream>
#include <glob.h>
#include <link.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace nyx::os {
namespace {

// Empty means the path has no folder part, and addUnique drops such an entry. The root is kept:
// "/a.so" gives "/", "/usr/lib/a.so" gives "/usr/lib".
std::string dirOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return std::string();
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string joinLibrary(const std::string& dir, const std::string& file) {
    return (!dir.empty() && dir.back() == '/') ? dir + file : dir + "/" + file;
}

std::string exePath() {
    char buf[PATH_MAX];
    // readlink writes no terminating zero, so the string is built from the returned length.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

bool isRegularFile(const std::string& path) {
    struct stat st {};
    // stat follows symbolic links, so a link to a versioned library counts as a regular file.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<std::string> splitPathList(const std::string& list) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos <= list.size()) {
        std::size_t end = list.find_first_of(":;", pos);
        if (end == std::string::npos) end = list.size();
        // Empty pieces are dropped, so "/a::/b" gives two entries. The linker would read an empty
        // one as the current folder.
        if (end > pos) out.push_back(list.substr(pos, end - pos));
        pos = end + 1;
    }
    return out;
}

// A RUNPATH/RPATH list with $ORIGIN expanded. Entries with other tokens or
// relative ones (which the dynamic linker takes from the current folder) are
// left out.
std::vector<std::string> expandPathList(const std::string& list, const std::string& origin) {
    std::vector<std::string> out;
    for (std::string d : splitPathList(list)) {
        // With origin "/opt/nyx", "$ORIGIN/../lib" becomes "/opt/nyx/../lib"; the ".." is left for
        // the file system to resolve.
        for (const char* tok : {"${ORIGIN}", "$ORIGIN"}) {
            std::size_t at;
            while ((at = d.find(tok)) != std::string::npos) d.replace(at, std::strlen(tok), origin);
        }
        if (d.find('$') == std::string::npos && d[0] == '/') out.push_back(d);
    }
    return out;
}

void readLdConf(const std::string& file, std::vector<std::string>& dirs, int depth) {
    // Bounds the recursion, so configuration files that include each other still come to an end.
    if (depth > 8) return;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (std::size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        auto first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos) continue;
        line = line.substr(first, line.find_last_not_of(" \t\r") + 1 - first);
        if (line.rfind("include", 0) == 0 && line.size() > 7 && (line[7] == ' ' || line[7] == '\t')) {
            // The line is trimmed and longer than the keyword, so a non-blank character must
            // follow and the search cannot fail.
            std::string pattern = line.substr(line.find_first_not_of(" \t", 7));
            // A relative pattern counts from the folder of the file that includes it. Included
            // folders are appended right here, which keeps the order of the configuration lines.
            if (pattern[0] != '/') pattern = joinLibrary(dirOf(file), pattern);
            glob_t g{};
            if (::glob(pattern.c_str(), 0, nullptr, &g) == 0)
                for (std::size_t i = 0; i < g.gl_pathc; ++i) readLdConf(g.gl_pathv[i], dirs, depth + 1);
            ::globfree(&g);
        } else if (line[0] == '/') {
            // Only the path itself is kept, cut at the first blank or '='. Lines that are neither
            // an include nor an absolute path are ignored.
            dirs.push_back(line.substr(0, line.find_first_of(" \t=")));
        }
    }
}

// The folders the dynamic linker's cache is built from, then its built-in ones.
const std::vector<std::string>& systemLibraryDirs() {
    // Built once on first use, so later changes to the linker configuration are not seen by this
    // process.
    static const std::vector<std::string> dirs = [] {
        std::vector<std::string> d;
        readLdConf("/etc/ld.so.conf", d, 0);
        for (const char* std_dir : {"/lib/x86_64-linux-gnu", "/usr/lib/x86_64-linux-gnu", "/lib64", "/usr/lib64",
                                    "/lib", "/usr/lib"})
            d.push_back(std_dir);
        return d;
    }();
    return dirs;
}

void addUnique(std::vector<std::string>& list, const std::string& dir) {
    if (!dir.empty() && std::find(list.begin(), list.end(), dir) == list.end()) list.push_back(dir);
}

// Splits a name into the absolute folder it names (empty for a bare name)
// and the file name. False for a relative path.
bool splitName(std::string name, std::string& dir, std::string& file) {
    // Either slash may separate folders: "\opt\nyx\VQ4_Cam.dll" gives folder "/opt/nyx" and file
    // "libvq4_cam.so". A name that ends in a slash has no file part and is refused.
    std::replace(name.begin(), name.end(), '\\', '/');
    dir.clear();
    if (name.find('/') != std::string::npos) {
        if (name[0] != '/') return false;
        dir = dirOf(name);
        name = baseOf(name);
    }
    file = name.empty() ? std::string() : moduleFileName(name);
    return !file.empty();
}

// The first candidate that exists, or empty.
std::string locate(const std::string& name, const void* caller, DWORD& error) {
    std::string dir, file;
    if (!splitName(name, dir, file)) {
        error = ERROR_INVALID_PARAMETER;
        return std::string();
    }
    std::vector<std::string> dirs = dir.empty() ? librarySearchDirs(caller) : std::vector<std::string>{dir};
    for (const auto& d : dirs) {
        std::string candidate = joinLibrary(d, file);
        if (isRegularFile(candidate)) {
            // The first existing file decides, even when it cannot be read: later folders are not
            // tried, and the path is returned along with the error so that the caller can name the
            // file.
            error = ::access(candidate.c_str(), R_OK) == 0 ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
            return candidate;
        }
    }
    error = ERROR_MOD_NOT_FOUND;
    return std::string();
}

}  // namespace

std::string moduleFileName(const std::string& name) {
    std::string base = name;
    // The suffix goes only when something stands before it. It is removed first, so
    // "libx.so.2.dll" is then kept as the file name "libx.so.2".
    if (base.size() > 4) {
        std::string tail = base.substr(base.size() - 4);
        std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
        if (tail == ".dll") base.resize(base.size() - 4);
    }
    if (base.empty()) return base;
    // This test is case-sensitive and comes before the lower-casing, so real file names keep their
    // letter case.
    if ((base.size() > 3 && base.compare(base.size() - 3, 3, ".so") == 0) || base.find(".so.") != std::string::npos)
        return base;
    std::transform(base.begin(), base.end(), base.begin(), [](unsigned char c) { return std::tolower(c); });
    return base.rfind("lib", 0) == 0 ? base + ".so" : "lib" + base + ".so";
}

std::vector<std::string> librarySearchDirs(const void* caller) {
    std::vector<std::string> dirs;
    addUnique(dirs, dirOf(exePath()));
    if (caller) addUnique(dirs, dirOf(modulePathOf(caller)));
    std::string plugins = pluginDir();
    // A relative plug-in folder would depend on the current folder, so it is left out.
    if (!plugins.empty() && plugins[0] == '/') addUnique(dirs, plugins);
    return dirs;
}

LoadResult loadLibrary(const std::string& name, const void* caller) {
    LoadResult r;
    r.path = locate(name, caller, r.error);
    if (r.error == ERROR_SUCCESS) {
        r.handle = ::dlopen(r.path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!r.handle) {
            // dlerror clears its text when read, so it is fetched once, before any other dl call
            // could replace it.
            const char* e = ::dlerror();
            r.detail = e ? e : "dlopen failed";
            r.error = ERROR_BAD_EXE_FORMAT;
        }
    } else if (r.error == ERROR_ACCESS_DENIED) {
        r.detail = "cannot read " + r.path;
    }
    if (r.error != ERROR_SUCCESS) setLastError(r.error);
    return r;
}

std::string findLibraryFile(const std::string& name, const void* caller) {
    DWORD error = 0;
    std::string path = locate(name, caller, error);
    // An unreadable file gives an empty result too. Unlike loadLibrary, this leaves the last error
    // alone.
    return error == ERROR_SUCCESS ? path : std::string();
}

void* librarySymbol(void* handle, const char* name, DWORD* error) {
    void* sym = (handle && name) ? ::dlsym(handle, name) : nullptr;
    // A symbol whose address is null is reported as not found as well.
    if (error) *error = sym ? ERROR_SUCCESS : ERROR_PROC_NOT_FOUND;
    if (!sym) setLastError(ERROR_PROC_NOT_FOUND);
    return sym;
}

bool freeLibrary(void* handle) { return handle && ::dlclose(handle) == 0; }

std::string libraryPath(void* handle) {
    link_map* map = nullptr;
    if (!handle || ::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map) return std::string();
    if (map->l_name && map->l_name[0] == '/') return map->l_name;
    return exePath();  // the main program's map has no name
}

std::string modulePathOf(const void* address) {
    Dl_info info{};
    if (!address || ::dladdr(address, &info) == 0) return std::string();
    if (info.dli_fname && info.dli_fname[0] == '/') return info.dli_fname;
    return exePath();  // the main program: its name may be relative
}

int diagnoseMissingModules(const std::string& path, std::vector<MissingModule>& missing, std::string* error) {
    missing.clear();
    ElfFile top;
    ElfDynamic dyn;
    if (!top.open(path) || !top.dynamic(dyn) || !dyn.present) {
        if (error) *error = top.error().empty() ? std::string("no dynamic section") : top.error();
        return -1;
    }
    std::map<std::string, bool> resolved;  // needed name -> found (the linker matches names once loaded)
    // Holds file paths, whereas resolved holds needed names: two names can lead to one file, which
    // must be walked only once. This also ends dependency cycles.
    std::set<std::string> visited{path};
    std::deque<std::pair<std::string, ElfDynamic>> queue;
    queue.emplace_back(path, dyn);
    const char* ldPath = std::getenv("LD_LIBRARY_PATH");
    while (!queue.empty()) {
        auto [file, d] = std::move(queue.front());
        queue.pop_front();
        std::vector<std::string> dirs;
        // RPATH counts only when the file has no RUNPATH. It comes before LD_LIBRARY_PATH, and
        // RUNPATH comes after it.
        if (d.runpath.empty())
            for (const auto& p : expandPathList(d.rpath, dirOf(file))) addUnique(dirs, p);
        if (ldPath)  // here $ORIGIN is the program's folder
            for (const auto& p : expandPathList(ldPath, dirOf(exePath()))) addUnique(dirs, p);
        for (const auto& p : expandPathList(d.runpath, dirOf(file))) addUnique(dirs, p);
        for (const auto& p : systemLibraryDirs()) addUnique(dirs, p);

        for (const auto& need : d.needed) {
            if (auto it = resolved.find(need); it != resolved.end()) {
                // A missing name is listed again for each further library that needs it: two
                // libraries lacking the same one give two rows and a count of 2.
                if (!it->second) missing.push_back({need, baseOf(file)});
                continue;
            }
            // Already in the process: the linker takes it without a search.
            if (void* h = ::dlopen(need.c_str(), RTLD_LAZY | RTLD_NOLOAD)) {
                ::dlclose(h);
                // RTLD_NOLOAD loads nothing but does count the library up, hence the dlclose. Its
                // own needs are not walked, since they were resolved when it was loaded.
                resolved[need] = true;
                continue;
            }
            std::string found;
            std::vector<std::string> candidates;
            // A needed name with a slash in it is taken as a path, without any folder search.
            if (need.find('/') != std::string::npos) candidates.push_back(need);
            else
                for (const auto& dir : dirs) candidates.push_back(joinLibrary(dir, need));
            ElfDynamic sub;
            for (const auto& c : candidates) {
                ElfFile elf;
                // The linker skips files of another machine and goes on searching.
                if (isRegularFile(c) && elf.open(c) && elf.matchesHost()) {
                    found = c;
                    // A file whose dynamic section cannot be read still counts as found, but
                    // contributes no needs of its own.
                    if (!elf.dynamic(sub)) sub = ElfDynamic{};
                    break;
                }
            }
            resolved[need] = !found.empty();
            if (found.empty()) missing.push_back({need, baseOf(file)});
            else if (visited.insert(found).second) queue.emplace_back(found, std::move(sub));
        }
    }
    return static_cast<int>(missing.size());
}

}  // namespace nyx::os
