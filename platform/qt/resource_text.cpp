/*
 * Splits a resource line into words and quoted strings, and reads numbers from words. The quotes
 * themselves are dropped, so a token's quoted flag is what tells "12" in quotes from the number
 * 12.
 */
#include "qt/resource_text.h"

#include <cerrno>
#include <cstdlib>

namespace nyx::qt::resource_text {

bool tokenize(std::string_view line, std::vector<ResourceToken>& out, std::string& error) {
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        // A comment starts only between tokens: a '#' inside a word or a quoted string is kept as
        // text.
        if (c == '#') break;
        ResourceToken t;
        if (c == '"') {
            t.quoted = true;
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char d = line[i++];
                if (d == '"') {
                    closed = true;
                    break;
                }
                if (d == '\\' && i < line.size()) {
                    const char e = line[i++];
                    switch (e) {
                    case 'n': d = '\n'; break;
                    case 'r': d = '\r'; break;
                    case 't': d = '\t'; break;
                    case '"': d = '"'; break;
                    case '\\': d = '\\'; break;
                    default: error = std::string("unknown escape \\") + e; return false;
                    }
                }
                t.text += d;
            }
            if (!closed) {
                error = "unterminated string";
                return false;
            }
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') t.text += line[i++];
        }
        // Reached for an empty quoted string too, which gives a token with empty text and quoted
        // set.
        out.push_back(std::move(t));
    }
    return true;
}

bool parseInt(const ResourceToken& t, int& out) {
    if (t.quoted || t.text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(t.text.c_str(), &end, 0);
    // errno catches overflow of long long and *end catches trailing characters, as in "12a". The
    // range spans signed and unsigned 16-bit values. On failure out keeps its old value.
    if (errno != 0 || *end != '\0' || v < -32768 || v > 0xFFFF) return false;
    out = static_cast<int>(v);
    return true;
}

}  // namespace nyx::qt::resource_text
