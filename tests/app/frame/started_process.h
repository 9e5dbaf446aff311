// A test's child program: started with posix_spawn in the test's environment,
// its standard input written and its standard output read line by line.
#pragma once

#include "test_env.h"

#include <chrono>
#include <csignal>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// One started program, its stdout read line by line.
class Started {
public:
    Started(const std::string& program, const std::vector<std::string>& args) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        std::string path = program.rfind("/", 0) == 0 ? program : nyx::test::binDir() + "/" + program;
        std::vector<std::string> all{path};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& s : all) argv.push_back(s.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&pid_, path.c_str(), &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(in[0]);
        ::close(out[1]);
        toChild_ = in[1];
        fromChild_ = out[0];
    }
    ~Started() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            reap(5000);
        }
        if (toChild_ >= 0) ::close(toChild_);
        if (fromChild_ >= 0) ::close(fromChild_);
    }
    pid_t pid() const { return pid_; }

    void send(const std::string& line) {
        const std::string s = line + "\n";
        [[maybe_unused]] const ssize_t n = ::write(toChild_, s.data(), s.size());
    }
    // The default limits only catch a hang: under the sanitizers on a small,
    // loaded machine the program can take half a minute to start or to end.
    static constexpr int kHangMs = 60000;
    // The next line starting with prefix (lines before it are kept in seen()); "" on time-out or end.
    std::string waitFor(const std::string& prefix, int ms = kHangMs) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            for (std::size_t i = consumed_; i < lines_.size(); ++i) {
                if (lines_[i].rfind(prefix, 0) == 0) {
                    consumed_ = i + 1;
                    return lines_[i];
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0 || !readMore(static_cast<int>(left))) return {};
        }
    }
    bool said(const std::string& prefix) const {
        for (const auto& l : lines_)
            if (l.rfind(prefix, 0) == 0) return true;
        return false;
    }
    // Exit status after the process ended by itself (-1: did not end in time).
    int reap(int ms = kHangMs) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (pid_ > 0) {
            int status = 0;
            const pid_t r = ::waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                pid_ = -1;
                while (readMore(0)) {
                }
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (Clock::now() > end) return -1;
            readMore(20);
        }
        return -1;
    }
    void killHard() {
        ::kill(pid_, SIGKILL);
        reap();
    }

    // What the program's threads wait on, for a program that did not end in time.
    std::string threadStates() const {
        if (pid_ <= 0) return "no program";
        const std::string task = "/proc/" + std::to_string(pid_) + "/task";
        std::ostringstream out;
        DIR* d = ::opendir(task.c_str());
        if (!d) return "no threads listed";
        while (const dirent* e = ::readdir(d)) {
            if (e->d_name[0] == '.') continue;
            const std::string at = task + "/" + e->d_name;
            std::string comm, wchan, stat;
            std::getline(std::ifstream(at + "/comm"), comm);
            std::getline(std::ifstream(at + "/wchan"), wchan);
            std::getline(std::ifstream(at + "/stat"), stat);
            const auto close = stat.rfind(')');
            out << e->d_name << " " << comm << " state " << (close != std::string::npos && close + 2 < stat.size() ? stat.substr(close + 2, 1) : "?")
                << " waits in " << (wchan.empty() ? "-" : wchan) << "\n";
        }
        ::closedir(d);
        return out.str();
    }

private:
    bool readMore(int ms) {
        pollfd p{fromChild_, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) return false;
        char buf[512];
        const ssize_t n = ::read(fromChild_, buf, sizeof buf);
        if (n <= 0) return false;
        partial_.append(buf, static_cast<std::size_t>(n));
        for (auto nl = partial_.find('\n'); nl != std::string::npos; nl = partial_.find('\n')) {
            lines_.push_back(partial_.substr(0, nl));
            partial_.erase(0, nl + 1);
        }
        return true;
    }
    pid_t pid_ = -1;
    int toChild_ = -1, fromChild_ = -1;
    std::string partial_;
    std::vector<std::string> lines_;
    std::size_t consumed_ = 0;
};

}  // namespace
