// Files and folders of the system. Paths in the system's own formats use
// backslashes; every function here accepts them and turns them into '/'.
// The system spells some of its files in different letter case, so its own
// files and folders are found case-insensitively when the exact spelling is
// missing. Files and folders shared between the users of an installation get
// modes 0664 and 0775 (never world-writable), whatever the umask.
#pragma once

#include "os/export.h"

#include <cstdint>
#include <sys/types.h>
#include <string>
#include <string_view>

namespace nyx::os {

// "a\b\c.ini" -> "a/b/c.ini"; the one place where separators are converted.
NYXPLAT_API std::string nativePath(std::string_view path);

// The path with each component that does not exist in the exact spelling
// replaced by an existing entry of the same name in other letter case (the
// first in byte order when there are several). Components found in neither
// spelling are kept as given, so a new file lands in the resolved folder.
NYXPLAT_API std::string resolvePath(std::string_view path);

// open(2) on resolvePath(path); -1 with errno on failure. Close-on-exec.
NYXPLAT_API int openFile(std::string_view path, int flags, unsigned mode = 0666);

// Opens (creating when missing, never truncating) a regular file for writing
// and gives it mode 0664. A symbolic link (ELOOP), a non-regular file (EINVAL)
// or a file with a second name (a hard link, EMLINK) at the path is refused
// without blocking and left as it is. extraFlags are or-ed in (O_APPEND,
// O_RDWR...); O_TRUNC empties the file only once it has passed these checks.
// Returns the descriptor or -1 with errno.
NYXPLAT_API int createSharedFile(std::string_view path, int extraFlags = 0);
// As createSharedFile, for a file of the user's own (images, comment files
// under names the system derives): mode 0666 less the umask, the path used as
// given.
NYXPLAT_API int createOutputFile(std::string_view path, int extraFlags = 0);
// Opens an existing regular file (flags: O_RDONLY, O_RDWR | O_APPEND, ...;
// never creates). A symbolic link, FIFO, device or socket at the path is
// refused without being opened (errno ELOOP or EINVAL), so a file planted in
// a shared folder can neither redirect nor block the caller. Returns the
// descriptor or -1 with errno. Opened for writing, a file with a second name
// (a hard link) is refused too (EMLINK), and O_TRUNC empties it only after
// the checks.
NYXPLAT_API int openRegularFile(std::string_view path, int flags);
// Opens a file the user named for reading (O_RDONLY). A link is followed,
// but only a regular file is opened: a FIFO, device or socket is refused with
// errno EINVAL before it is opened, so it can neither block the caller nor
// feed it endless bytes. The path is used as given. -1 with errno on failure.
NYXPLAT_API int openInputFile(std::string_view path);
// Reads at most maxBytes from the start of a file opened as openInputFile
// does; *cut (optional) tells whether the file held more. False with errno
// when the file cannot be opened or read.
NYXPLAT_API bool readInputFile(std::string_view path, std::size_t maxBytes, std::string& out, bool* cut = nullptr);
// The same for a file under a name the system chose itself, opened as
// openRegularFile does (a link, FIFO or device is refused).
NYXPLAT_API bool readRegularFile(std::string_view path, std::size_t maxBytes, std::string& out, bool* cut = nullptr);
// True when path names a regular file (a link to one counts), without opening it.
NYXPLAT_API bool isRegularFile(std::string_view path);
// Gives an existing file mode 0664 or a folder 0775 (not following a link;
// a file with a second name is left alone, EMLINK).
NYXPLAT_API bool makeShared(std::string_view path);
// Gives a folder of this user the mode given (sticky and set-group bits
// included), through a descriptor of the folder checked: a link or anything
// but a folder at the path is refused (ELOOP, ENOTDIR), so is another user's
// folder (EPERM).
NYXPLAT_API bool setOwnFolderMode(std::string_view path, unsigned mode);
// The name under which an open descriptor can be opened again by a library
// that takes only a path ("/proc/self/fd/<fd>"): it names the file checked,
// whatever happens to its path meanwhile. Opened for writing, O_TRUNC applies.
NYXPLAT_API std::string descriptorPath(int fd);
// What a create or open of these helpers refused, for the user: "a symbolic
// link is at that name" for ELOOP, and so on (EBUSY and EEXIST as a
// ReplacingFile gives them); strerror's text for any other errno.
NYXPLAT_API std::string refusalText(int err);
// Creates the folder and missing parents; the ones made get mode 0775.
NYXPLAT_API bool makeSharedDir(std::string_view path);

// Renames from -> to, failing with errno EEXIST when the target exists (in
// any letter case). Returns false with errno on failure.
NYXPLAT_API bool moveFileNoReplace(std::string_view from, std::string_view to);

// The one way a file the user names (or the program names for the user) is
// written: a save never destroys what it replaces.
//
// Over an existing file the new content goes to a file beside it, which
// commit() renames over the old one only when complete; abandon() (and the
// destructor) removes it, and the old file stays byte for byte as it was.
// The file at the path must be a regular file of one name that its user may
// write (else fd() is -1 with error() ELOOP, EINVAL, EMLINK or EACCES, and
// the file is left as it is). The replacement keeps the old file's mode.
//
// The file beside is "<name>.saving" (a shorter name of the same kind when
// that does not fit the folder's name limit). A save that was killed leaves
// it there; the next save of that name removes it (one that is still being
// written, by another program, is locked and refused with EBUSY).
//
// A file that is not there yet is written according to its form:
// - Single: also under the name beside, renamed to its name when complete,
//   so a killed save never leaves a file that looks whole;
// - MultiPage: at its name from the start, so that a killed save keeps the
//   pages written whole (each page is linked in only once written).
// A caller that names the file beside (besideName) gets it under that name
// whether or not a file is at the path: a recording keeps what it recorded
// there when it does not finish (keep()); an existing file there is never
// taken (EEXIST: the caller chooses another name).
//
// `shared`: the path is resolved and a new file gets mode 0664, as
// createSharedFile; otherwise the path is used as given and a new file gets
// 0666 less the umask, as createOutputFile.
class NYXPLAT_API ReplacingFile {
public:
    enum class Form { Single, MultiPage };

    explicit ReplacingFile(std::string_view path, bool shared = false);
    ReplacingFile(std::string_view path, Form form, std::string_view besideName = {}, bool shared = false);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // The descriptor to write through (O_WRONLY); -1 when the file could not
    // be begun, with the reason in error() (and in errno after the constructor).
    int fd() const { return fd_; }
    int error() const { return error_; }
    // A file was at the path when the write began: it stays until commit().
    bool replaces() const { return replaces_; }
    const std::string& path() const { return path_; }
    // Where the bytes go: the path itself, or the file beside it.
    const std::string& writingPath() const { return writing_; }
    // Closes the file and puts it in place. False with errno when the close
    // or the rename failed; the old file is then whole and the new one gone.
    bool commit();
    // Gives up: removes what this writer made, leaves the old file whole.
    void abandon();
    // Ends the write and leaves what was written where it is; returns that
    // name ("" when nothing was begun).
    std::string keep();

private:
    bool begin(Form form, const std::string& beside, bool shared);
    bool claimBeside(const std::string& name, mode_t mode, bool mayClear);

    std::string path_, writing_;
    int fd_ = -1;
    int error_ = 0;
    bool replaces_ = false;
};

// The name beside `path` that a ReplacingFile writes to: "<name>.saving", or
// when that is longer than a name may be, the start of the name, "~", a hash
// of the whole name and ".saving".
NYXPLAT_API std::string savingName(std::string_view path);
// Takes away what was planted at a name the program itself gives a file in a
// shared folder (anything but a regular file of one name: a symbolic link, a
// FIFO, a device, a second name of another file, an empty folder), so that
// the file can be written there anew; what such a thing pointed at or named
// stays as it was. False when something is left that is no such file.
NYXPLAT_API bool removePlanted(std::string_view path);
// Removes what a save of `path` that did not end left beside it (its
// savingName, when no save holds it). True when something went.
NYXPLAT_API bool removeSavingLeftover(std::string_view path);
// `path` with `tag` put before its extension ("run.tif", "partial" ->
// "run.partial.tif"), the stem shortened where the name would not fit the
// folder's name limit with `reserve` bytes to spare.
NYXPLAT_API std::string taggedName(std::string_view path, std::string_view tag, std::size_t reserve = 0);

// Writes the bytes as the whole content of path through a ReplacingFile.
// False with errno on failure, with the old file whole.
NYXPLAT_API bool replaceFileContent(std::string_view path, std::string_view bytes, bool shared = false);

// Creation time in nanoseconds since 1970 (the modification time where the
// file system keeps no creation time). False with errno on failure.
NYXPLAT_API bool fileCreationTime(std::string_view path, std::int64_t* unixNs);

}  // namespace nyx::os
