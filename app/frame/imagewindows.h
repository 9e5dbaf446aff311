// The titles of a camera's histogram and line-profile windows.
#pragma once

#include <string>

namespace frame_windows {

// The histogram and line-profile titles; double: the camera delivers two images.
std::string HistogramTitle(bool profile, int camera, int channel, bool numbered, bool doubleImage);
// Bit depth to the histogram's display shift: 10 -> 6 .. 16 -> 0; other depths unchanged.
int HistogramShift(int bits);

}  // namespace frame_windows
