// Helpers shared by the single-image, multi-image and direct-recording files.
#pragma once

#include <cstdint>
#include <string>

namespace nyx::camera {

// Fits a w x h image into the zeroed W x H target: centred, cropped or
// padded; a double image keeps its two halves apart.
void FitImage(std::uint16_t* dst, int W, int H, const std::uint16_t* src, int w, int h, bool doubleImage);

// True when the name's extension is ".b16" (any case); folders do not count.
bool IsB16FileName(const std::string& name);

// The log line of a 48-bit colour export whose conversion failed: nothing
// of that image is written.
inline constexpr const char* kColor16Failed =
    "Error saving file: the image could not be converted to 48-bit colour; nothing was written.\r\n";

// What the user is told when a 48-bit image could not be made.
inline constexpr const char* kColor16FailedReason =
    "The image could not be converted to 48-bit colour (no colour conversion for this camera's image); "
    "nothing was written.";

// The reason of a file that could not be written, from the system's error
// number (0: the disk took less than it was given), with KeptNote: the file
// name, then FailureCause.
std::string WriteFailureReason(const std::string& fileName, int error);
// The same without the file's name, for a box that names it already.
std::string FailureCause(const std::string& fileName, int error);
// After a save that failed: that the file at the name (when there is one)
// is the one that was there before and is kept as it was; else "".
std::string KeptNote(const std::string& fileName);

// While one exists on a thread, SaveImage on that thread logs its errors
// instead of showing "Error saving file!!" (the acquisition thread of a
// direct recording must not wait for a box).
class NoSaveBoxScope {
public:
    NoSaveBoxScope();
    ~NoSaveBoxScope();
    NoSaveBoxScope(const NoSaveBoxScope&) = delete;
    NoSaveBoxScope& operator=(const NoSaveBoxScope&) = delete;
    static bool Active();
};

}  // namespace nyx::camera
