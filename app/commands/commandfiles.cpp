/*
 * Reads a file through the bounded reader and sorts the outcome into a result code, which
 * FileReadMessage turns into text for the user.
 */
#include "commands/commandfiles.h"

#include "os/files.h"

#include <sys/stat.h>

#include <cerrno>

namespace velmora_file {

FileRead ReadCommandFile(const std::string& path, std::size_t longest, std::string& bytes, bool cut) {
    bytes.clear();
    bool longer = false;
    if (!nyx::os::readInputFile(path, longest, bytes, &longer)) {
        // errno has to be examined before stat, which may overwrite it.
        if (errno == EINVAL) return FileRead::NotRegular;
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? FileRead::Failed : FileRead::Missing;
    }
    if (longer && !cut) {
        // The part already read is discarded, so a refused file never leaves partial content with
        // the caller.
        bytes.clear();
        return FileRead::TooLong;
    }
    return FileRead::Ok;
}

std::string FileReadMessage(FileRead result, const std::string& path) {
    switch (result) {
    case FileRead::Ok: return {};
    case FileRead::Missing: return "File not found!\r\n" + path;
    case FileRead::NotRegular: return "Not a regular file!\r\n" + path;
    case FileRead::TooLong: return "File too large for its type!\r\n" + path;
    case FileRead::Failed: return "Error reading file!\r\n" + path;
    }
    // Reached only by a value that matches none of the cases.
    return {};
}

}  // namespace velmora_file
