// A disk that takes no more, for the files of the test's process.
#pragma once

#include <sys/resource.h>

#include <csignal>
#include <cstdint>

namespace nyx::test {

// Writes past `bytes` into any file of this process fail as on a full disk
// (EFBIG instead of a signal), until the end of the scope.
class FileSizeLimit {
public:
    explicit FileSizeLimit(std::uint64_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit r = old_;
        r.rlim_cur = static_cast<rlim_t>(bytes);
        set_ = setrlimit(RLIMIT_FSIZE, &r) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool set() const { return set_; }

private:
    rlimit old_{};
    void (*handler_)(int) = SIG_DFL;
    bool set_ = false;
};

}  // namespace nyx::test
