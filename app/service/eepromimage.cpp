#include "service/eepromimage.h"

#include "os/files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace nyx::service {

std::size_t loadBinBytes(const std::uint8_t* data, std::size_t size, EepromImage& image) {
    const std::size_t n = std::min(size, EepromImage::kSize);
    if (n > 0) std::memcpy(image.data(), data, n);
    return n;
}

BinResult readBinFile(const std::string& path, EepromImage& image, std::size_t* taken) {
    // a regular file only: a FIFO chosen by mistake must not hang the dialog
    const int fd = nyx::os::openInputFile(path);
    if (fd < 0) return BinResult::CannotOpen;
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
    // the one writer rule: a file there before stays until the new one is whole
    nyx::os::ReplacingFile out(path);
    if (out.fd() < 0) {
        errno = out.error();
        return BinResult::CannotOpen;
    }
    std::size_t done = 0;
    while (done < EepromImage::kSize) {
        const ssize_t w = ::write(out.fd(), image.data() + done, EepromImage::kSize - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return BinResult::WriteFailed;  // given up by its end
        done += static_cast<std::size_t>(w);
    }
    if (::fsync(out.fd()) != 0 || !out.commit()) return BinResult::WriteFailed;
    return BinResult::Ok;
}

}  // namespace nyx::service
