// Helpers shared by the image-file tests: records with owned pixels, file
// bytes, and running the independent readers installed on the machine.
#pragma once

#include "formats/imageinfo.h"
#include "formats/textmodule.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <functional>
#include <sys/resource.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fmt_test {

// An image record together with the pixel buffer it points at.
struct OwnedImage {
    std::vector<std::uint16_t> pixels;
    ImageRecord rec{};

    OwnedImage(int w, int h) : pixels(std::size_t(w) * h) {
        std::memset(&rec, 0, sizeof rec);
        rec.pixels = pixels.data();
        rec.info.iWidth = w;
        rec.info.iHeight = h;
        rec.info.iBitDepth = 16;
        rec.info.iVersion = ImageInfo::kCurrentVersion;
    }
    OwnedImage(const OwnedImage&) = delete;
    // Values that differ from pixel to pixel and use all 16 bits.
    void fillPattern(std::uint32_t seed = 1) {
        std::uint32_t s = seed;
        for (auto& p : pixels) {
            s = s * 1664525u + 1013904223u;
            p = static_cast<std::uint16_t>(s >> 16);
        }
    }
};

inline std::vector<std::uint8_t> readBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}
inline void writeBytes(const std::string& path, const std::vector<std::uint8_t>& b) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}
inline bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }
inline std::uint16_t u16(const std::vector<std::uint8_t>& b, std::size_t o) {
    return static_cast<std::uint16_t>(b.at(o) | (b.at(o + 1) << 8));
}
inline std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t o) {
    return u16(b, o) | (std::uint32_t(u16(b, o + 2)) << 16);
}
inline std::int32_t i32(const std::vector<std::uint8_t>& b, std::size_t o) { return static_cast<std::int32_t>(u32(b, o)); }

struct ToolResult {
    int status = -1;
    std::string out;
};

// Runs a shell command, stdout and stderr together unless stderr is dropped
// (warnings of a reader that still reads the file).
inline ToolResult run(const std::string& cmd, bool withStderr = true) {
    ToolResult r;
    FILE* p = ::popen((cmd + (withStderr ? " 2>&1" : " 2>/dev/null")).c_str(), "r");
    if (!p) return r;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    const int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

inline bool haveTool(const char* path) { return ::access(path, X_OK) == 0; }

// Skips the test only when the reader itself is not installed.
#define REQUIRE_TOOL(path) \
    if (!fmt_test::haveTool(path)) GTEST_SKIP() << path << " is not installed"

inline bool havePythonModule(const char* module) {
    if (!haveTool("/usr/bin/python3")) return false;
    return run(std::string("/usr/bin/python3 -c 'import ") + module + "'").status == 0;
}
#define REQUIRE_PYTHON_MODULE(module) \
    if (!fmt_test::havePythonModule(module)) GTEST_SKIP() << "python3 module " << module << " is not installed"

// Runs f in a child process whose files may not grow beyond limit bytes (a
// full disk); returns f's result, or -1 when the child failed.
inline std::int32_t withFileSizeLimit(rlim_t limit, const std::function<std::int32_t()>& f) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit rl{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &rl);
        const std::int32_t r = f();
        if (::write(fds[1], &r, sizeof r) != sizeof r) ::_exit(1);
        ::_exit(0);
    }
    ::close(fds[1]);
    std::int32_t r = -1;
    if (::read(fds[0], &r, sizeof r) != sizeof r) r = -1;
    ::close(fds[0]);
    int st = 0;
    ::waitpid(pid, &st, 0);
    return r;
}

// Selects this program's texts (version 3.17) for the files written.
inline void selectProgramTexts() {
    char version[50] = "3.17";
    InitLib(TEXTMODULE_ROW_VELMORA, version, sizeof version);
}

}  // namespace fmt_test
