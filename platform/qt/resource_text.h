// The line syntax shared by the text resources (dialog templates, menus,
// accelerator and string tables): words and quoted strings separated by
// blanks, '#' starts a comment, strings take \" \\ \n \r \t.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nyx::qt {

struct ResourceToken {
    std::string text;
    bool quoted = false;
};

namespace resource_text {

// Splits one line; false (with a message) on an unterminated string or an unknown escape.
bool tokenize(std::string_view line, std::vector<ResourceToken>& out, std::string& error);
// A decimal or 0x-hex number from -32768 to 0xFFFF (resource ids and dialog units).
bool parseInt(const ResourceToken& t, int& out);
// Calls f(lineNumber, tokens) for each line that holds tokens; stops at the first
// error, which comes back as "source:line: message" (empty when all lines passed).
template <class F>
std::string forEachLine(std::string_view text, const std::string& source, F&& f) {
    int lineNo = 0;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        const std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        ++lineNo;
        std::vector<ResourceToken> toks;
        std::string err;
        if (tokenize(line, toks, err) && !toks.empty()) err = f(lineNo, toks);
        if (!err.empty()) return source + ":" + std::to_string(lineNo) + ": " + err;
    }
    return {};
}

}  // namespace resource_text
}  // namespace nyx::qt
