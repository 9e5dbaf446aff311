// Flow files: the list of timing tables a recording applies one per image.
#include "camera/flowfile.h"
#include "camera/kambase.h"
#include "os/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>

namespace {

// One timing table per image: far more lines than any recording applies.
constexpr off_t kMaxFlowFile = 64 << 20;

std::int64_t writeTimeNs(const struct stat& st) {
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

class FileCloser {
public:
    explicit FileCloser(int fd) : m_fd(fd) {}
    ~FileCloser() {
        if (m_fd >= 0) ::close(m_fd);
    }
    FileCloser(const FileCloser&) = delete;
    FileCloser& operator=(const FileCloser&) = delete;

private:
    int m_fd;
};

}  // namespace

int CKamBase::LoadFlowFile(const std::string& path) {
    const int fd = nyx::os::openInputFile(path);
    if (fd < 0) return KAM_ERR_FILE;
    FileCloser closer(fd);
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    struct stat st {};
    if (::fstat(fd, &st) != 0) return KAM_ERR_FILE;
    // Stored before the text is checked: a file that failed to load counts
    // as unchanged until it is written again.
    ftFlowWrite = writeTimeNs(st);
    if (!S_ISREG(st.st_mode) || st.st_size < 0 || st.st_size > kMaxFlowFile) return KAM_ERR_FILE;
    const auto size = static_cast<std::size_t>(st.st_size);
    std::unique_ptr<char[]> text(new (std::nothrow) char[size + 1]);
    if (!text) return KAM_ERR_NO_MEMORY;
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, text.get() + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return KAM_ERR_FILE;
        got += static_cast<std::size_t>(n);
    }
    text[size] = 0;

    std::vector<std::string> lines = saFlowLines;
    const nyx::flow::ParseResult result = nyx::flow::ParseFlowText(text.get(), size, lines);
    if (result == nyx::flow::ParseResult::NoData) return KAM_ERR_FILE;
    iFlowIndex = 0;
    saFlowLines = std::move(lines);
    if (result == nyx::flow::ParseResult::LineTooLong) return KAM_ERR_FILE;
    strFlowFile = path;
    return 0;
}

int CKamBase::CheckFlowFile(const std::string& path) {
    struct stat st {};
    {
        const int fd = nyx::os::openInputFile(path);
        if (fd < 0) return KAM_ERR_FILE;
        FileCloser closer(fd);
        if (::fstat(fd, &st) != 0) return KAM_ERR_FILE;
    }
    if (writeTimeNs(st) == ftFlowWrite) return 0;
    LoadFlowFile(path);
    return 1;
}
