/*
 * Reads a key=value text block out of an ELF section and turns version text into up to four
 * integers. readVersionInfo opens the file through ElfFile, cuts the section at its first zero
 * byte and walks it line by line; fileProductVersion builds on it and passes the product version
 * to parseVersionText, which takes the numbers one at a time from scanInt. The functions share no
 * state, and the public ones reset their result first, so a failed call leaves no values from an
 * earlier one.
 */
#include "os/version_info.h"

#include "os/elf_file.h"

#include <climits>
#include <cstring>

namespace nyx::os {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// One "%d": blanks, optional sign, digits; clamps instead of overflowing.
bool scanInt(const std::string& s, std::size_t& i, int& out) {
    while (i < s.size() && isBlank(s[i])) ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
    long long v = 0;
    // Digits beyond the limit are still consumed, so the caller resumes after the whole number; v
    // stops growing once it passes INT_MAX, which keeps it well inside a long long.
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
        if (v <= INT_MAX) v = v * 10 + (s[i] - '0');
    // "-2147483648" arrives here as 2147483648 and becomes INT_MIN exactly; without the sign it
    // clamps to 2147483647.
    if (v > INT_MAX) v = neg ? -static_cast<long long>(INT_MAX) - 1 : INT_MAX;
    else if (neg) v = -v;
    out = static_cast<int>(v);
    return true;
}

}  // namespace

int parseVersionText(const std::string& text, VersionNumbers& out) {
    out = VersionNumbers{};
    // One comma anywhere selects the comma: "1.2,3" yields just 1, because the dot after it is
    // then a mismatch.
    const char sep = text.find(',') != std::string::npos ? ',' : '.';
    std::size_t i = 0;
    for (int n = 0; n < 4; ++n) {
        if (n > 0) {
            if (i >= text.size() || text[i] != sep) break;
            ++i;
        }
        if (!scanInt(text, i, out.part[n])) break;
        // Counted only after a successful read, so "1.2." gives count 2 and parts 1, 2, 0, 0.
        out.count = n + 1;
    }
    return out.count;
}

bool readVersionInfo(const std::string& path, VersionInfo& out, std::string* error) {
    out = VersionInfo{};
    ElfFile elf;
    std::string block;
    if (!elf.open(path)) {
        if (error) *error = elf.error();
        return false;
    }
    if (!elf.section(".nyx_version", block)) {
        if (error) *error = elf.error().empty() ? std::string("no version block") : elf.error();
        return false;
    }
    block.resize(strnlen(block.c_str(), block.size()));  // the block ends at its terminating zero
    std::size_t pos = 0;
    while (pos < block.size()) {
        std::size_t end = block.find('\n', pos);
        if (end == std::string::npos) end = block.size();
        std::string line = block.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The first '=' splits the line, so a value may contain more of them; blanks around key
        // and value are kept, and a repeated key overwrites the earlier value.
        std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "ProductVersion") out.productVersion = value;
        else if (key == "FileVersion") out.fileVersion = value;
        else if (key == "FileDescription") out.fileDescription = value;
    }
    return true;
}

bool fileProductVersion(const std::string& path, VersionNumbers& out, std::string* text) {
    out = VersionNumbers{};
    if (text) text->clear();
    VersionInfo info;
    // Success depends on the text being present, not on its numbers: a product version without
    // digits returns true with count 0.
    if (!readVersionInfo(path, info) || info.productVersion.empty()) return false;
    parseVersionText(info.productVersion, out);
    if (text) *text = info.productVersion;
    return true;
}

}  // namespace nyx::os
