// Lower-casing of names and file extensions for the program's comparisons:
// the ASCII letters A..Z become a..z, every other byte stays as it is (a
// name's UTF-8 bytes are never changed).
#pragma once

#include <string>

namespace velmora_text {

inline std::string LowerCase(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

}  // namespace velmora_text
