// INI parser: any bytes load without a fault, every key read is found again
// by a lookup, and what is written back reads again into the same sections
// and keys.
#include "services/inifile.h"

#include <cstdint>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>

namespace {
std::string lower(std::string s) {
    for (char& c : s) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return s;
}

// Section names that differ only in letter case share their lookups (the
// first in byte order answers), so the properties below hold without them.
bool hasCaseTwins(const CIniFile& ini) {
    std::set<std::string> seen;
    for (const auto& s : ini.Sections()) {
        if (!seen.insert(lower(s.first)).second) return true;
        std::set<std::string> keys;
        for (const auto& kv : s.second.keys) {
            if (!keys.insert(lower(kv.first)).second) return true;
        }
    }
    return false;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    CIniFile ini("/nonexistent/fuzz.ini");
    ini.LoadBytes(bytes);
    // UTF-16 decoding and encoding never fault either.
    nyx::services::utf8ToUtf16le(nyx::services::utf16leToUtf8(bytes));
    if (hasCaseTwins(ini)) return 0;

    for (const auto& [name, section] : ini.Sections()) {
        for (const auto& kv : section.keys) {
            if (ini.GetValue(name, kv.first, std::string()) != kv.second) std::abort();
            ini.GetInt(name, kv.first, -1);
        }
    }

    std::ostringstream out;
    ini.WriteTo(out);
    CIniFile again("/nonexistent/fuzz2.ini");
    again.LoadBytes(out.str());
    // Lines written back always start readable, so the second parse is complete.
    if (!again.IsComplete()) std::abort();
    if (again.Sections().size() != ini.Sections().size()) std::abort();
    for (auto a = ini.Sections().begin(), b = again.Sections().begin(); a != ini.Sections().end(); ++a, ++b) {
        if (a->first != b->first || a->second.keys.size() != b->second.keys.size()) std::abort();
        for (auto ka = a->second.keys.begin(), kb = b->second.keys.begin(); ka != a->second.keys.end(); ++ka, ++kb) {
            if (ka->first != kb->first) std::abort();
        }
    }
    return 0;
}
