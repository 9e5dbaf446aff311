// CKamVQ4: the camera's folder of temporary recording files. A running
// program holds a lock on the folder it writes in for its whole life; a
// second program finds the lock taken, writes in a folder of its own and
// never deletes what the first one is recording.
#include "drivers/vq4/kamvq4.h"

#include "os/prompt.h"
#include "services/logfile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace {

constexpr const char* kOwnerFile = ".owner";

// Creates (mode 0700) or opens the folder name below parentFd, never through
// a symbolic link. -1 with errno when the name is no folder (ELOOP, ENOTDIR)
// or belongs to another user (EPERM): such a folder is neither read nor
// written, since its owner could read or swap the recordings in it.
int ownFolder(int parentFd, const char* name) {
    if (::mkdirat(parentFd, name, 0700) != 0 && errno != EEXIST) return -1;
    const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) {
        ::close(fd);
        errno = EPERM;
        return -1;
    }
    if ((st.st_mode & 07777) != 0700) ::fchmod(fd, 0700);  // an older run may have left it open to others
    return fd;
}

// Opens the folder's owner file and locks it; -1 when another program holds it.
int lockFolder(int folderFd) {
    const int fd = ::openat(folderFd, kOwnerFile, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

bool CKamVQ4::claimFolderIn(const std::string& root, const std::string& base) {
    const int rootFd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0) return false;
    const int baseFd = ownFolder(rootFd, base.c_str());
    if (baseFd < 0) {
        ::close(rootFd);
        return false;
    }
    std::string name = "Cam" + std::to_string(iCamIndex);
    int folderFd = ownFolder(baseFd, name.c_str());
    int lockFd = folderFd >= 0 ? lockFolder(folderFd) : -1;
    if (lockFd < 0) {
        // Another running program records in the folder (or it is not ours).
        closeFd(folderFd);
        name += "_" + std::to_string(static_cast<long>(::getpid()));
        folderFd = ownFolder(baseFd, name.c_str());
        lockFd = folderFd >= 0 ? lockFolder(folderFd) : -1;
    }
    if (lockFd < 0) {
        closeFd(folderFd);
        ::close(baseFd);
        ::close(rootFd);
        return false;
    }
    iTempRootFd = rootFd;
    iTempBaseFd = baseFd;
    iTempDirFd = folderFd;
    iTempLockFd = lockFd;
    strTempBase = base;
    strTempFolder = name;
    std::snprintf(TempPath, sizeof TempPath, "%s%s%s/%s", root.c_str(),
                  root.empty() || root.back() == '/' ? "" : "/", base.c_str(), name.c_str());
    return true;
}

void CKamVQ4::ClaimTempFolder(const char* tempPath) {
    ReleaseTempFolder();
    TempPath[0] = '\0';
    const std::string root = tempPath && *tempPath ? tempPath : "./";
    if (claimFolderIn(root, "NYX")) return;
    // "NYX" is a link, no folder, or another user's (in a shared /tmp anyone
    // can make it first): a folder of this user's own takes its place.
    const std::string own = "NYX-" + std::to_string(static_cast<unsigned long>(::geteuid()));
    bool claimed = claimFolderIn(root, own);
    if (!claimed) {
        std::string unique = root + (root.back() == '/' ? "" : "/") + own + "-XXXXXX";
        if (::mkdtemp(unique.data())) claimed = claimFolderIn(root, unique.substr(unique.rfind('/') + 1));
    }
    char text[400];
    std::snprintf(text, sizeof text,
                  "The folder %sNYX is not a folder of this user and is not used.\r\nTemporary recordings go to %s.\r\n",
                  root.c_str(), claimed ? TempPath : "no folder");
    g_LogFile.WriteText(text);
    nyx::os::messageBox(text, "", nyx::os::MB_OK | nyx::os::MB_ICONEXCLAMATION);
}

void CKamVQ4::ReleaseTempFolder() {
    if (iTempLockFd < 0) return;
    ::unlinkat(iTempDirFd, kOwnerFile, 0);
    closeFd(iTempLockFd);
    closeFd(iTempDirFd);
    // Each only when empty; unlinkat removes no folder through a link.
    ::unlinkat(iTempBaseFd, strTempFolder.c_str(), AT_REMOVEDIR);
    closeFd(iTempBaseFd);
    ::unlinkat(iTempRootFd, strTempBase.c_str(), AT_REMOVEDIR);
    closeFd(iTempRootFd);
}

void CKamVQ4::CleanTempFiles(bool all) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Only in a folder this program holds: the files of another are its own.
    if (TempPath[0] == '\0' || iTempLockFd < 0) return;
    struct stat st {};
    if (::fstat(iTempDirFd, &st) != 0 || st.st_nlink == 0) {
        // The folder was removed under the program: it is claimed anew, as safely as at the start.
        std::string root(TempPath);
        root.resize(root.size() - strTempBase.size() - strTempFolder.size() - 1);
        ClaimTempFolder(root.c_str());
        if (iTempLockFd < 0) return;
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
        const std::string name = it->path().filename().string();
        // Removed in the folder held open, never through a link to another.
        if (isTempFile(name)) ::unlinkat(iTempDirFd, name.c_str(), 0);
    }
}
