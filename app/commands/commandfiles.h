// The files that the frame's commands read besides images (hot-pixel lists,
// image sets, the comment files of recorder sequences). Each is read only
// when it is a regular file (a link to one counts), without blocking on a
// FIFO, and never beyond the longest file of its kind.
#pragma once

#include <cstddef>
#include <string>

namespace velmora_file {

// A header and 0xFFFF records of 16 bytes.
inline constexpr std::size_t kLongestHotPixelFile = 176 + 0xFFFF * 16;
// A set is text and a few window records.
inline constexpr std::size_t kLongestSetFile = 16u << 20;
// A sequence's comment is shown up to this length; the rest is left unread.
inline constexpr std::size_t kLongestCommentFile = 1u << 20;

enum class FileRead {
    Ok,
    Missing,     // no such file, or it cannot be opened
    NotRegular,  // a folder, FIFO, device or socket (or a link to one)
    TooLong,     // longer than any file of its kind
    Failed,      // a read error
};

// Reads the file into bytes. A file longer than longest is refused with
// TooLong, unless cut is set: then its first longest bytes are the result.
FileRead ReadCommandFile(const std::string& path, std::size_t longest, std::string& bytes, bool cut = false);

// The message that tells the user why a file was not read ("" for Ok).
std::string FileReadMessage(FileRead result, const std::string& path);

}  // namespace velmora_file
