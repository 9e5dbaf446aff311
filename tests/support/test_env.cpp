/*
 * Gives a test process its own folder tree and environment, plus small file, command and thread
 * helpers. setupSandbox() stores the root that sandboxDir() and makeTempDir() read, so it has to
 * run before them; setCommaLocale() may need it too, as it can build a locale in such a temp
 * folder. The file helpers stand alone: waitForText() just polls readFile().
 */
#include "test_env.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <climits>
#include <atomic>
#include <chrono>
#include <thread>

namespace nyx::test {
namespace {
std::string g_root;

void mkdirs(const std::string& path) {
    std::string cur;
    // Makes one level per pass: "/tmp/a/b" gives "/tmp", "/tmp/a", then the whole path once find()
    // returns npos. mkdir's result is ignored because upper levels usually exist already.
    for (std::size_t pos = 1; pos != std::string::npos;) {
        pos = path.find('/', pos + 1);
        cur = path.substr(0, pos);
        ::mkdir(cur.c_str(), 0775);
    }
}
}  // namespace

const std::string& sandboxDir() { return g_root; }

void setupSandbox(const std::string& root) {
    g_root = root;
    const struct {
        const char* var;
        const char* sub;
    } dirs[] = {
        {"HOME", "home"},
        {"XDG_CONFIG_HOME", "home/.config"},
        {"XDG_DATA_HOME", "home/.local/share"},
        {"XDG_CACHE_HOME", "home/.cache"},
        {"NYX_COMMON_APPDATA", "common"},
        {"NYX_WINDOWS_DIR", "windows"},
        {"NYX_SYSTEM_DIR", "windows/system32"},
        {"NYX_TEMP_DIR", "temp"},
        {"NYX_DOCUMENTS_DIR", "home/Documents"},
        {"XDG_RUNTIME_DIR", "run"},  // sockets and runtime files: one machine's runs share none
    };
    for (const auto& d : dirs) {
        std::string p = root + "/" + d.sub;
        mkdirs(p);
        ::setenv(d.var, p.c_str(), 1);
    }
    ::chmod((root + "/run").c_str(), 0700);  // a session's runtime folder is the user's alone
    ::unsetenv("NYX_SIMULATION");
    ::unsetenv("NYX_PLUGIN_DIR");
}

std::string makeTempDir(const std::string& prefix) {
    // The counter is atomic and never reset, so calls from several threads still get different
    // names, such as "t-0" and "t-1".
    static std::atomic<int> counter{0};
    std::string p = g_root + "/tmp/" + prefix + "-" + std::to_string(counter++);
    mkdirs(p);
    return p;
}

bool writeFile(const std::string& path, const std::string& data) {
    auto slash = path.rfind('/');
    if (slash != std::string::npos) mkdirs(path.substr(0, slash));
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(data.data(), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(f);
}

std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    // A file that cannot be opened yields an empty string, the same as an empty file;
    // waitForText() can therefore start before the file exists.
    s << f.rdbuf();
    return s.str();
}

bool waitForText(const std::string& file, const std::string& text) {
    for (int i = 0; i < 500; ++i) {
        if (readFile(file).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::string runCommand(const std::string& cmd, int* status) {
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    const int st = ::pclose(p);
    // This is the wait status, not the exit code: on Linux a command that exits with 1 gives 256,
    // so decode it with WEXITSTATUS.
    if (status) *status = st;
    return out;
}

std::string binDir() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    // readlink() adds no terminating zero, so the length must come from n.
    std::string p(buf, static_cast<std::size_t>(n));
    return p.substr(0, p.rfind('/'));
}

}  // namespace nyx::test

namespace nyx::test {

long threadSleeps(long tid)
{
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/status");
    std::string line;
    // Matching only at the line's start keeps out "nonvoluntary_ctxt_switches:"; 24 is the length
    // of the prefix, and stol skips the blank after it.
    while (std::getline(in, line))
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
    return -1;
}

bool setCommaLocale() {
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) return true;
    const std::string dir = makeTempDir("locale");
    if (!writeFile(dir + "/comma.src",
                   "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\ngrouping 3;3\n"
                   "END LC_NUMERIC\n"))
        return false;
    const std::string cmd = "localedef -c -i '" + dir + "/comma.src' -f UTF-8 '" + dir +
                            "/xx_XX.UTF-8' >/dev/null 2>&1";
    (void)std::system(cmd.c_str());  // exits 1 for the categories it leaves out
    ::setenv("LOCPATH", dir.c_str(), 1);
    // localedef's exit code says little here, so success is judged by whether the locale loads.
    // LOCPATH must be set before this call.
    return std::setlocale(LC_NUMERIC, "xx_XX.UTF-8") != nullptr;
}

}  // namespace nyx::test
