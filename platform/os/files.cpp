#include "os/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <climits>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace nyx::os {
namespace {

bool sameFolded(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

std::string join(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// The entry of dir whose name equals name but for letter case; "" if none.
std::string findFolded(const std::string& dir, const std::string& name) {
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return {};
    std::string best;
    while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        if (sameFolded(n, name) && (best.empty() || n < best)) best = n;
    }
    ::closedir(d);
    return best;
}

// Sets the mode on the object at p without following a final symbolic link.
// O_PATH needs no read right on the object; the change goes through the
// descriptor's /proc link, so the object checked is the object changed.
bool chmodNoFollow(const std::string& p, mode_t fileMode, mode_t dirMode) {
    int fd = ::open(p.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    if (ok && S_ISREG(st.st_mode) && st.st_nlink > 1) {
        // a second name of some other file: its mode is not ours to change
        ok = false;
        errno = EMLINK;
    } else if (ok && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        ok = ::chmod(link, S_ISDIR(st.st_mode) ? dirMode : fileMode) == 0;
    } else if (ok) {
        ok = false;
        errno = EINVAL;
    }
    int err = errno;
    ::close(fd);
    errno = err;
    return ok;
}

}  // namespace

std::string nativePath(std::string_view path) {
    std::string p(path);
    for (char& c : p)
        if (c == '\\') c = '/';
    return p;
}

std::string resolvePath(std::string_view path) {
    std::string p = nativePath(path);
    struct stat st {};
    if (p.empty() || ::lstat(p.c_str(), &st) == 0) return p;
    std::string out = p[0] == '/' ? "/" : "";
    bool lost = false;  // below a missing folder nothing can be found
    std::size_t pos = 0;
    while (pos < p.size()) {
        std::size_t end = p.find('/', pos);
        if (end == std::string::npos) end = p.size();
        std::string comp = p.substr(pos, end - pos);
        pos = end + 1;
        if (comp.empty()) continue;
        std::string exact = join(out, comp);
        if (lost || comp == "." || comp == ".." || ::lstat(exact.c_str(), &st) == 0) {
            out = exact;
            continue;
        }
        std::string found = findFolded(out, comp);
        if (found.empty()) {
            lost = true;
            out = exact;
        } else {
            out = join(out, found);
        }
    }
    if (p.back() == '/' && out.back() != '/') out += '/';
    return out;
}

int openFile(std::string_view path, int flags, unsigned mode) {
    return ::open(resolvePath(path).c_str(), flags | O_CLOEXEC, static_cast<mode_t>(mode));
}

// Checks what an O_NONBLOCK | O_NOFOLLOW open for writing gave: a regular file
// with no second name (a hard link to another file would be written through).
// Only then is it emptied when asked, and made blocking again unless asked.
static int keepWritable(int fd, int extraFlags, struct stat& st) {
    int err = 0;
    if (::fstat(fd, &st) != 0) err = errno;
    else if (!S_ISREG(st.st_mode)) err = EINVAL;
    else if (st.st_nlink > 1) err = EMLINK;
    // An empty file is left alone: on ext4 a truncate to 0 (even of an empty
    // file) makes the close start the file's write-back on the spot, which
    // costs a new file of a sequence about as much as its write.
    else if ((extraFlags & O_TRUNC) && st.st_size != 0 && ::ftruncate(fd, 0) != 0) err = errno;
    if (err != 0) {
        ::close(fd);
        errno = err;
        return -1;
    }
    if (!(extraFlags & O_NONBLOCK)) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// created: whether this call made the file (new, regular, empty and ours);
// st: what a file that was there already is.
static int createChecked(const std::string& p, int extraFlags, mode_t mode, bool* created, struct stat& st) {
    *created = false;
    st = {};
    const int acc = (extraFlags & O_ACCMODE) == O_RDWR ? O_RDWR : O_WRONLY;
    const int flags = (extraFlags & ~(O_ACCMODE | O_TRUNC | O_EXCL | O_NONBLOCK)) | acc | O_CREAT | O_NOFOLLOW |
                      O_NOCTTY | O_CLOEXEC;
    // A file this open makes is new, regular, empty and has one name: nothing
    // to check, and (as a regular file) nothing to wait on. A sequence of new
    // files costs one call each, as a plain open would.
    int fd = ::open(p.c_str(), flags | O_EXCL | (extraFlags & O_NONBLOCK), mode);
    if (fd >= 0) {
        *created = true;
        return fd;
    }
    if (errno != EEXIST || (extraFlags & O_EXCL)) return -1;
    // Something is at the name. O_NONBLOCK so that a FIFO planted there
    // cannot block us; it is refused below.
    fd = ::open(p.c_str(), flags | O_NONBLOCK, mode);
    if (fd < 0) return -1;
    return keepWritable(fd, extraFlags, st);
}

int createSharedFile(std::string_view path, int extraFlags) {
    const std::string p = resolvePath(path);
    bool created = false;
    struct stat st {};
    const int fd = createChecked(p, extraFlags, 0664, &created, st);
    // The umask may have narrowed the mode; a file of another user keeps its own.
    if (fd >= 0 && (created || st.st_uid == ::geteuid())) ::fchmod(fd, 0664);
    return fd;
}

int createOutputFile(std::string_view path, int extraFlags) {
    bool created = false;
    struct stat st {};
    return createChecked(std::string(path), extraFlags, 0666, &created, st);
}

// Opens the regular file a stat call just saw. O_NONBLOCK: should the name be
// swapped for a FIFO after the check, the open cannot hang; the object opened
// must be the one checked. `blocking` takes O_NONBLOCK off again afterwards.
static int openCheckedRegular(const std::string& p, const struct stat& before, int flags, bool blocking) {
    const int fd = ::open(p.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != before.st_dev || st.st_ino != before.st_ino) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    if (blocking) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

int openRegularFile(std::string_view path, int flags) {
    const std::string p = resolvePath(path);
    struct stat before {};
    if (::lstat(p.c_str(), &before) != 0) return -1;
    if (S_ISLNK(before.st_mode)) {
        errno = ELOOP;
        return -1;
    }
    if (!S_ISREG(before.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    const bool writing = (flags & O_ACCMODE) != O_RDONLY;
    // Emptied only after the checks, so a file that is refused is left whole.
    const int fd = openCheckedRegular(p, before, (flags & ~(O_CREAT | O_EXCL | O_TRUNC)) | O_NOFOLLOW, false);
    if (fd < 0) return -1;
    if (writing) return keepWritable(fd, flags, before);
    if (!(flags & O_NONBLOCK)) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

int openInputFile(std::string_view path) {
    const std::string p(path);
    struct stat before {};
    if (::stat(p.c_str(), &before) != 0) return -1;
    if (!S_ISREG(before.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    return openCheckedRegular(p, before, O_RDONLY, true);
}

static bool readOpened(int fd, std::size_t maxBytes, std::string& out, bool* cut) {
    maxBytes = std::min<std::size_t>(maxBytes, SIZE_MAX - 1);
    struct stat st {};
    ::fstat(fd, &st);
    const std::size_t size = static_cast<std::size_t>(std::max<off_t>(st.st_size, 0));
    // One byte more than kept tells a longer file even when its size changed meanwhile.
    std::string buffer(std::min(size, maxBytes) + 1, '\0');
    std::size_t have = 0;
    while (have < buffer.size()) {
        const ssize_t r = ::read(fd, buffer.data() + have, buffer.size() - have);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            const int e = errno;
            ::close(fd);
            errno = e;
            return false;
        }
        if (r == 0) break;
        have += static_cast<std::size_t>(r);
        if (have == buffer.size() && have <= maxBytes)
            buffer.resize(std::min(buffer.size() * 2, maxBytes + 1));  // the file grew since fstat
    }
    ::close(fd);
    if (have > maxBytes) {
        have = maxBytes;
        if (cut) *cut = true;
    }
    buffer.resize(have);
    out = std::move(buffer);
    return true;
}

bool readInputFile(std::string_view path, std::size_t maxBytes, std::string& out, bool* cut) {
    out.clear();
    if (cut) *cut = false;
    const int fd = openInputFile(path);
    if (fd < 0) return false;
    return readOpened(fd, maxBytes, out, cut);
}

bool readRegularFile(std::string_view path, std::size_t maxBytes, std::string& out, bool* cut) {
    out.clear();
    if (cut) *cut = false;
    const int fd = openRegularFile(path, O_RDONLY);
    if (fd < 0) return false;
    return readOpened(fd, maxBytes, out, cut);
}

bool isRegularFile(std::string_view path) {
    struct stat st {};
    return ::stat(std::string(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool makeShared(std::string_view path) { return chmodNoFollow(resolvePath(path), 0664, 0775); }

bool setOwnFolderMode(std::string_view path, unsigned mode) {
    const int fd = ::open(resolvePath(path).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    if (ok && st.st_uid != ::geteuid()) {
        ok = false;
        errno = EPERM;
    } else if (ok && (st.st_mode & 07777) != (mode & 07777)) {
        ok = ::fchmod(fd, static_cast<mode_t>(mode & 07777)) == 0;
    }
    const int err = errno;
    ::close(fd);
    errno = err;
    return ok;
}

std::string refusalText(int err) {
    switch (err) {
    case ELOOP: return "a symbolic link is at that name";
    case EMLINK: return "the file at that name has a second name (a hard link)";
    case EISDIR: return "a folder is at that name";
    case EINVAL:
    case ENXIO: return "something other than a regular file (a FIFO, device or socket) is at that name";
    case EBUSY: return "another save of that name is under way (its file beside it, ending in .saving, is in use)";
    case EEXIST: return "a file was made at that name while this one was written";
    default: return std::strerror(err);
    }
}

std::string descriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

bool makeSharedDir(std::string_view path) {
    std::string p = resolvePath(path);
    if (p.empty()) {
        errno = EINVAL;
        return false;
    }
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        pos = p.find('/', pos + 1);
        std::string cur = p.substr(0, pos);
        if (cur.empty() || cur == "/") continue;
        if (::mkdir(cur.c_str(), 0775) == 0) {
            if (!chmodNoFollow(cur, 0664, 0775)) return false;
        } else if (errno != EEXIST) {
            return false;
        }
    }
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

bool moveFileNoReplace(std::string_view from, std::string_view to) {
    std::string src = resolvePath(from), dst = resolvePath(to);
    if (::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // File systems without the flag: link() refuses an existing target as well.
    struct stat st {};
    if (::lstat(src.c_str(), &st) != 0) return false;
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return false;
    }
    if (::link(src.c_str(), dst.c_str()) != 0) return false;
    ::unlink(src.c_str());
    return true;
}

namespace {

constexpr std::size_t kNameMax = NAME_MAX;
constexpr const char kSaving[] = ".saving";

// The folder part (with its '/') and the name of a path.
std::pair<std::string, std::string> splitName(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {std::string(), std::string(path)};
    return {std::string(path.substr(0, slash + 1)), std::string(path.substr(slash + 1))};
}

// The first n bytes of s, never cutting a character of UTF-8 in two.
std::string headOf(const std::string& s, std::size_t n) {
    if (s.size() <= n) return s;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return s.substr(0, n);
}

std::string hashText(const std::string& s) {
    std::uint32_t h = 2166136261u;  // FNV-1a
    for (unsigned char c : s) h = (h ^ c) * 16777619u;
    char text[9];
    std::snprintf(text, sizeof text, "%08x", h);
    return text;
}

// name shortened to leave `room` bytes within the name limit, marked by a
// hash of the whole name so that two long names stay apart.
std::string fitted(const std::string& name, std::size_t room) {
    if (name.size() + room <= kNameMax) return name;
    const std::size_t keep = kNameMax - room - 9;
    return headOf(name, keep) + "~" + hashText(name);
}

}  // namespace

std::string savingName(std::string_view path) {
    auto [dir, name] = splitName(path);
    return dir + fitted(name, sizeof kSaving - 1) + kSaving;
}

std::string taggedName(std::string_view path, std::string_view tag, std::size_t reserve) {
    auto [dir, name] = splitName(path);
    const std::size_t dot = name.rfind('.');
    const bool hasExt = dot != std::string::npos && dot > 0;
    const std::string stem = hasExt ? name.substr(0, dot) : name;
    const std::string ext = hasExt ? name.substr(dot) : std::string();
    return dir + fitted(stem, tag.size() + 1 + ext.size() + reserve) + "." + std::string(tag) + ext;
}

ReplacingFile::ReplacingFile(std::string_view path, bool shared) : ReplacingFile(path, Form::Single, {}, shared) {}

ReplacingFile::ReplacingFile(std::string_view path, Form form, std::string_view besideName, bool shared) {
    path_ = shared ? resolvePath(path) : std::string(path);
    if (path_.empty() || path_.back() == '/') {
        error_ = path_.empty() ? ENOENT : EISDIR;
        errno = error_;
        return;
    }
    if (!begin(form, std::string(besideName), shared)) {
        fd_ = -1;
        writing_.clear();
        errno = error_;
    }
}

bool ReplacingFile::begin(Form form, const std::string& beside, bool shared) {
    mode_t mode = shared ? 0664 : 0666;
    struct stat st {};
    if (::lstat(path_.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) error_ = ELOOP;
        else if (S_ISDIR(st.st_mode)) error_ = EISDIR;
        else if (!S_ISREG(st.st_mode)) error_ = EINVAL;
        else if (st.st_nlink > 1) error_ = EMLINK;
        if (error_ != 0) return false;
        // A file its user may not write is not replaced either (the folder
        // may let us): opened for writing, without emptying it, only to ask.
        const int probe = ::open(path_.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (probe < 0) {
            error_ = errno;
            return false;
        }
        ::close(probe);
        replaces_ = true;
        mode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        error_ = errno;
        return false;
    }
    if (!beside.empty()) {
        if (!claimBeside(beside, mode, false)) return false;
    } else if (!replaces_ && form == Form::MultiPage) {
        // A new file of pages is written where it belongs: what a killed
        // save wrote whole stays readable there.
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode);
        if (fd_ < 0) {
            error_ = errno;
            return false;
        }
        writing_ = path_;
    } else if (!claimBeside(savingName(path_), mode, true)) {
        return false;
    }
    // The mode, whatever the umask: the old file's, or the shared one.
    if (replaces_ || shared) ::fchmod(fd_, mode);
    if (replaces_ && ::geteuid() == 0) (void)!::fchown(fd_, st.st_uid, st.st_gid);
    // Held while the file is written: the next save of this name knows that
    // it is not a leftover (the kernel lets go of it when the program dies).
    ::flock(fd_, LOCK_EX | LOCK_NB);
    return true;
}

namespace {

// Removes what a save that did not end left at a name beside a file: a
// regular file of one name that nobody holds. True when it went.
bool clearLeftover(const std::string& name) {
    bool cleared = false;
    const int old = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (old < 0) return false;
    struct stat st {}, now {};
    if (::fstat(old, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 && ::flock(old, LOCK_EX | LOCK_NB) == 0 &&
        ::lstat(name.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino)
        cleared = ::unlink(name.c_str()) == 0;
    ::close(old);
    return cleared;
}

}  // namespace

bool removeSavingLeftover(std::string_view path) { return clearLeftover(savingName(path)); }

bool removePlanted(std::string_view path) {
    const std::string p(path);
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return errno == ENOENT;
    if (S_ISREG(st.st_mode) && st.st_nlink == 1) return true;
    return (S_ISDIR(st.st_mode) ? ::rmdir(p.c_str()) : ::unlink(p.c_str())) == 0;
}

// Creates the file beside. What a save that did not end left there is
// removed first when mayClear; anything else there is not ours: EBUSY.
bool ReplacingFile::claimBeside(const std::string& name, mode_t mode, bool mayClear) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode);
        if (fd_ >= 0) {
            writing_ = name;
            return true;
        }
        if (errno != EEXIST || !mayClear) {
            error_ = errno;
            return false;
        }
        if (!clearLeftover(name)) break;
    }
    error_ = EBUSY;
    return false;
}

ReplacingFile::~ReplacingFile() { abandon(); }

void ReplacingFile::abandon() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    ::unlink(writing_.c_str());
    writing_.clear();
}

std::string ReplacingFile::keep() {
    if (fd_ < 0) return {};
    ::close(fd_);
    fd_ = -1;
    return std::exchange(writing_, std::string());
}

bool ReplacingFile::commit() {
    if (fd_ < 0) {
        errno = error_ != 0 ? error_ : EBADF;
        return false;
    }
    const int fd = fd_;
    fd_ = -1;
    const std::string made = std::exchange(writing_, std::string());
    bool ok = ::close(fd) == 0;
    if (ok && made != path_) {
        // Over the file that was there; a new one never over a file that
        // appeared at its name meanwhile.
        ok = replaces_ ? ::rename(made.c_str(), path_.c_str()) == 0
                       : ::renameat2(AT_FDCWD, made.c_str(), AT_FDCWD, path_.c_str(), RENAME_NOREPLACE) == 0 ||
                             (errno == EINVAL && ::link(made.c_str(), path_.c_str()) == 0 && ::unlink(made.c_str()) == 0);
    }
    if (!ok) {
        const int e = errno;
        ::unlink(made.c_str());
        errno = e;
        return false;
    }
    return true;
}

bool replaceFileContent(std::string_view path, std::string_view bytes, bool shared) {
    ReplacingFile file(path, shared);
    if (file.fd() < 0) {
        errno = file.error();
        return false;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(file.fd(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int e = n < 0 ? errno : EIO;
            file.abandon();
            errno = e;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return file.commit();
}

bool fileCreationTime(std::string_view path, std::int64_t* unixNs) {
    if (!unixNs) {
        errno = EINVAL;
        return false;
    }
    std::string p = resolvePath(path);
    struct statx sx {};
    if (::statx(AT_FDCWD, p.c_str(), 0, STATX_BTIME | STATX_MTIME, &sx) == 0) {
        const struct statx_timestamp& t = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_mtime;
        *unixNs = t.tv_sec * 1000000000ll + t.tv_nsec;
        return true;
    }
    if (errno != ENOSYS) return false;
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return false;
    *unixNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000ll + st.st_mtim.tv_nsec;
    return true;
}

}  // namespace nyx::os
