// A helper program of a test in a process of its own, driven line by line:
// its standard input and output are pipes of the test's process.
#pragma once

#include "test_env.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace nyx::test {

class PipedChild {
public:
    PipedChild() = default;
    PipedChild(const PipedChild&) = delete;
    PipedChild& operator=(const PipedChild&) = delete;
    // Closes its standard input, waits for a process still running to end.
    ~PipedChild() {
        closeInput();
        wait();
        if (fromChild_ >= 0) ::close(fromChild_);
    }

    // Starts `program` of the build's bin folder (or at an absolute path) with
    // `args`, in `env` (null: this process's environment). `fds` hands the
    // child more descriptors of this process: (this process's descriptor, the
    // child's number for it).
    void start(const std::string& program, const std::vector<std::string>& args = {}, char* const* env = nullptr,
               const std::vector<std::pair<int, int>>& fds = {}) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        for (const auto& [mine, theirs] : fds) posix_spawn_file_actions_adddup2(&fa, mine, theirs);
        std::string path = program.rfind('/', 0) == 0 ? program : binDir() + "/" + program;
        std::vector<std::string> all{path};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& s : all) argv.push_back(s.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&pid_, path.c_str(), &fa, nullptr, argv.data(), env ? env : environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(in[0]);
        ::close(out[1]);
        toChild_ = in[1];
        fromChild_ = out[0];
    }

    bool ok() const { return pid_ > 0; }

    // Writes a line to its standard input; false when not all of it went.
    bool sendLine(const std::string& line) {
        const std::string text = line + "\n";
        return ::write(toChild_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }
    // The next line it printed: "<no answer>" when nothing came for `ms`,
    // "<gone>" when its output ended.
    std::string readLine(int ms) {
        std::string line;
        for (;;) {
            pollfd p{fromChild_, POLLIN, 0};
            if (::poll(&p, 1, ms) <= 0) return "<no answer>";
            char ch;
            if (::read(fromChild_, &ch, 1) != 1) return "<gone>";
            if (ch == '\n') return line;
            line += ch;
        }
    }
    void closeInput() {
        if (toChild_ >= 0) ::close(toChild_);
        toChild_ = -1;
    }
    // Waits until it has ended; its exit status (-1: none was running).
    int wait() {
        if (pid_ <= 0) return -1;
        int st = 0;
        while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return st;
    }
    void kill() {
        if (pid_ > 0) ::kill(pid_, SIGKILL);
        wait();
    }

private:
    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
};

}  // namespace nyx::test
