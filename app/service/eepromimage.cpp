#include "service/eepromimage.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nyx::service {

std::size_t loadBinBytes(const std::uint8_t* data, std::size_t size, EepromImage& image) {
    const std::size_t n = std::min(size, EepromImage::kSize);
    if (n > 0) std::memcpy(image.data(), data, n);
    return n;
}

BinResult readBinFile(const std::string& path, EepromImage& image, std::size_t* taken) {
    // O_NONBLOCK: a FIFO chosen by mistake must not hang the dialog
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return BinResult::CannotOpen;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return BinResult::CannotOpen;
    }
    std::uint8_t buf[EepromImage::kSize];
    std::size_t got = 0;
    while (got < sizeof(buf)) {
        const ssize_t r = ::read(fd, buf + got, sizeof(buf) - got);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            ::close(fd);
            return BinResult::ReadFailed;
        }
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    ::close(fd);
    const std::size_t n = loadBinBytes(buf, got, image);
    if (taken) *taken = n;
    return BinResult::Ok;
}

BinResult writeBinFile(const std::string& path, const EepromImage& image) {
    std::string tmp = path + ".XXXXXX";
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) return BinResult::CannotOpen;
    bool ok = ::fchmod(fd, 0644) == 0;
    std::size_t done = 0;
    while (ok && done < EepromImage::kSize) {
        const ssize_t w = ::write(fd, image.data() + done, EepromImage::kSize - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) ok = false;
        else done += static_cast<std::size_t>(w);
    }
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return BinResult::WriteFailed;
    }
    return BinResult::Ok;
}

}  // namespace nyx::service
