/*
 * Turns a chosen look-up table file into its kind code; the extension alone decides whether it is
 * a table file at all.
 */
#include "commands/lookuptable.h"

#include "commands/filevalues.h"
#include "services/textcase.h"

namespace lookuptable {

std::string Extension(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return velmora_text::LowerCase(path.substr(dot + 1));
}

int KindFor(int filterIndex, const std::string& path) {
    const std::string ext = Extension(path);
    int byExt = -1;
    if (ext == "lt1") byExt = 3;
    else if (ext == "lt2") byExt = 2;
    else if (ext == "lt3") byExt = 1;
    else if (ext == "lt4") byExt = 0;
    if (byExt < 0) return -1;
    // The filter entry outranks a known extension: entry 1 with a .lt4 file gives 3, not 0.
    if (filterIndex >= 1 && filterIndex <= 4) return 4 - filterIndex;
    return byExt;
}

}  // namespace lookuptable
