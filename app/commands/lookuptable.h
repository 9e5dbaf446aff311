// The choices of the look-up table command that need no window: the kind of
// table file passed to the cameras' pseudo-colour conversion.
#pragma once

#include <string>

namespace lookuptable {

// The open dialog's filter: four table layouts and "All Files".
inline constexpr const char* kFilter =
    "ASCII 256xr 256xg 256xb (*.LT1)|*.LT1|ASCII rgb rgb ... (*.LT2)|*.LT2|Binary 256xr 256xg 256xb "
    "(*.LT3)|*.LT3|Binary rgb rgb ... (*.LT4)|*.LT4|All Files (*.*)|*.*||";

// The extension of a path without the dot, lower case ("" when none).
std::string Extension(const std::string& path);
// The kind code for a chosen file: the filter entry's (1 -> 3, 2 -> 2,
// 3 -> 1, 4 -> 0); under "All Files" or an unknown entry the extension's
// (lt1 3, lt2 2, lt3 1, lt4 0); -1 when the file is no table file.
int KindFor(int filterIndex, const std::string& path);

}  // namespace lookuptable
