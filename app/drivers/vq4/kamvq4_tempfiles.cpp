// CKamVQ4: the camera's folder of temporary recording files. A running
// program holds a lock on the folder it writes in for its whole life; a
// second program finds the lock taken, writes in a folder of its own and
// never deletes what the first one is recording.
#include "drivers/vq4/kamvq4.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace {

constexpr const char* kOwnerFile = ".owner";

// Opens the folder's owner file and locks it; -1 when another program holds it.
int lockFolder(const std::string& folder) {
    const std::string path = folder + "/" + kOwnerFile;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

void CKamVQ4::ClaimTempFolder(const char* tempPath) {
    namespace fs = std::filesystem;
    std::error_code ec;
    ReleaseTempFolder();
    const std::string nyx = std::string(tempPath) + "NYX";
    fs::create_directories(nyx, ec);
    std::string folder = nyx + "/Cam" + std::to_string(iCamIndex);
    fs::create_directory(folder, ec);
    iTempLockFd = lockFolder(folder);
    if (iTempLockFd < 0) {
        // Another running program records in the shared folder.
        folder += "_" + std::to_string(static_cast<long>(::getpid()));
        fs::create_directory(folder, ec);
        iTempLockFd = lockFolder(folder);
    }
    std::snprintf(TempPath, sizeof TempPath, "%s", folder.c_str());
}

void CKamVQ4::ReleaseTempFolder() {
    if (iTempLockFd < 0) return;
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::remove(fs::path(TempPath) / kOwnerFile, ec);
    ::close(iTempLockFd);
    iTempLockFd = -1;
    fs::remove(TempPath, ec);  // each only when empty
    fs::remove(fs::path(TempPath).parent_path(), ec);
}

void CKamVQ4::CleanTempFiles(bool all) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Only in a folder this program holds: the files of another are its own.
    if (TempPath[0] == '\0' || iTempLockFd < 0) return;
    if (!fs::is_directory(TempPath, ec)) {
        const fs::path folder(TempPath);
        fs::create_directory(folder.parent_path(), ec);
        fs::create_directory(folder, ec);
    }
    // "VelmoraTemp_s" with the segment digit and up to five characters more
    // before ".tif": the series' first file "VelmoraTemp_s1.tif" and its
    // continuations "VelmoraTemp_s1@0001.tif" alike.
    const char digit = static_cast<char>('0' + CamStruct.strStorage.wActSeg % 10);
    auto isTempFile = [&](const std::string& name) {
        constexpr std::string_view head = "VelmoraTemp_s", tail = ".tif";
        if (name.size() < head.size() + tail.size() || name.compare(0, head.size(), head) != 0 ||
            name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
            return false;
        const std::string_view middle(name.data() + head.size(), name.size() - head.size() - tail.size());
        if (middle.size() > 6) return false;
        return all || (!middle.empty() && middle[0] == digit);
    };
    for (fs::directory_iterator it(TempPath, ec), end; !ec && it != end; it.increment(ec)) {
        if (isTempFile(it->path().filename().string())) fs::remove(it->path(), ec);
    }
}
