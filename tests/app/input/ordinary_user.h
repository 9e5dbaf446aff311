// The files of the GUI thread reached as an ordinary user reaches them.
#pragma once

#include <gtest/gtest.h>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace nyx::test {

// Run as root, the thread's file-system identity becomes that of "nobody",
// which gives up root's right to write whatever it likes, and `dir` with what
// it holds becomes nobody's; the folders above it let anybody pass (as /tmp
// does), for the scope's time.
class OrdinaryUser {
public:
    static constexpr uid_t kNobody = 65534;
    explicit OrdinaryUser(const std::string& dir) {
        if (::geteuid() != 0) return;
        for (std::filesystem::path up = std::filesystem::path(dir).parent_path(); up.has_relative_path();
             up = up.parent_path()) {
            struct stat st {};
            if (::stat(up.c_str(), &st) != 0 || (st.st_mode & 0001)) continue;
            ::chmod(up.c_str(), (st.st_mode & 07777) | 0001);
            opened_.emplace_back(up.string(), st.st_mode & 07777);
        }
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
            EXPECT_EQ(::lchown(e.path().c_str(), kNobody, kNobody), 0);
        EXPECT_EQ(::lchown(dir.c_str(), kNobody, kNobody), 0);
        ::setfsgid(kNobody);
        ::setfsuid(kNobody);
        active_ = true;
    }
    ~OrdinaryUser() {
        if (!active_) return;
        ::setfsuid(0);
        ::setfsgid(0);
        for (const auto& [path, mode] : opened_) ::chmod(path.c_str(), mode);
    }
    OrdinaryUser(const OrdinaryUser&) = delete;
    OrdinaryUser& operator=(const OrdinaryUser&) = delete;

private:
    bool active_ = false;
    std::vector<std::pair<std::string, mode_t>> opened_;
};

}  // namespace nyx::test
