// Named shared memory (the stand-in for a named file mapping), shared by the
// processes of one user and one common data folder: a file mapped from the
// user's own object folder (runtimeDir()), where no other user can create a
// name. The segment keeps its own attach count and the PIDs of its users, and
// disappears when the last user detaches; users that died without detaching
// are dropped on the next attach or detach, and a segment left only to dead
// users starts afresh (zero-filled) for the next one. Where the user's folder
// cannot be had (its name was taken by another user), an object is this
// process's own: opens of its name within the process meet, other processes'
// do not (runtimeDir() is then empty and runtimeDirProblem() says why).
#pragma once

#include "os/export.h"
#include "os/wintypes.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace nyx::os {

// The file of a named object of one kind ("ev", "mx", "sm"):
// "<runtimeDir()>/<kind>-<name>" with characters outside [A-Za-z0-9._-]
// escaped; the folder is one per user and common data folder, so different
// users and data folders never meet. "" when the folder cannot be had.
NYXPLAT_API std::string kernelObjectName(const char* kind, const std::string& name);

class NYXPLAT_API SharedMemory {
public:
    // Opens the named segment or creates it with `size` bytes. The creator sees
    // zeroed memory and runs `init` on it before any other process can use it.
    // Last error is ERROR_ALREADY_EXISTS when it existed, else ERROR_SUCCESS.
    // An existing segment smaller than `size` fails (ERROR_INVALID_PARAMETER).
    // Null on failure (ERROR_TIMEOUT when the header lock was held too long).
    // Mode 0600: the objects serve the processes of one user; a name in the
    // folder that is not a file of this user's (a link, a FIFO) is refused
    // (ERROR_ACCESS_DENIED).
    static std::unique_ptr<SharedMemory> openOrCreate(const std::string& name, std::size_t size,
                                                      const std::function<void(void*)>& init = {});
    // Opens a segment that another process created, never creating one.
    // Refuses (null) a missing segment (ERROR_FILE_NOT_FOUND), one that
    // another user owns (ERROR_ACCESS_DENIED) and one that is not ours or
    // half made (ERROR_INVALID_HANDLE). size() tells how much it holds.
    static std::unique_ptr<SharedMemory> openExisting(const std::string& name);
    ~SharedMemory();  // detaches
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    void* data() const;
    std::size_t size() const;
    bool created() const;       // this attach created (or restarted) the segment
    // Live attaches of all processes, including this one; -1 when the header
    // lock could not be had in time.
    int attachCount() const;
    const std::string& name() const;
    const std::string& systemName() const;  // the object's file; "" for one of this process only

    // Kind prefix used for the system name; named events and mutexes use their own.
    static std::unique_ptr<SharedMemory> openOrCreateKind(const char* kind, const std::string& name,
                                                          std::size_t size,
                                                          const std::function<void(void*)>& init);

    struct Impl;

private:
    explicit SharedMemory(std::unique_ptr<Impl> d);
    std::unique_ptr<Impl> d_;
};

}  // namespace nyx::os
