// A benchmark's own folder below /tmp, named after it: home, settings, caches,
// data and the program's own folders point into it while the benchmark runs.
// Every such folder goes, with all it holds, when the benchmark program ends:
// after the GUI library wrote its last settings file there, which it also does
// into a folder the benchmark removed itself.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace nyx::bench {

class SandboxFolders {
public:
    ~SandboxFolders() {
        for (const std::string& dir : dirs_) {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }
    }
    void add(std::string dir) {
        std::lock_guard<std::mutex> lock(mutex_);
        dirs_.push_back(std::move(dir));
    }

private:
    std::mutex mutex_;
    std::vector<std::string> dirs_;
};

// Made before main, so it is destroyed after everything the benchmark made
// (the application object and the settings the GUI library keeps among them).
inline SandboxFolders g_sandboxFolders;

// A new folder /tmp/<name>_XXXXXX that all the folders the program uses point into.
inline std::string sandboxFolder(const std::string& name) {
    std::string tmpl = "/tmp/" + name + "_XXXXXX";
    const char* dir = mkdtemp(tmpl.data());
    if (dir == nullptr) std::abort();
    for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "NYX_COMMON_APPDATA",
                          "NYX_WINDOWS_DIR", "NYX_SYSTEM_DIR", "NYX_TEMP_DIR", "NYX_DOCUMENTS_DIR"})
        setenv(v, dir, 1);
    g_sandboxFolders.add(dir);
    return dir;
}

}  // namespace nyx::bench
