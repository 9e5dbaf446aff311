#include "camera/flowfile.h"

#include <cstring>

namespace nyx::flow {

ParseResult ParseFlowText(const char* text, std::size_t size, std::vector<std::string>& lines) {
    // The text ends at its first zero byte, as the file's terminated buffer does.
    const std::size_t length = text ? strnlen(text, size) : 0;
    const std::string_view all(text ? text : "", length);

    const std::size_t header = all.find(kHeader);
    if (header == std::string_view::npos) return ParseResult::NoData;
    // The header line may end in LF, CR LF or CR: files written on any system read alike.
    const std::size_t lineEnd = all.find_first_of("\r\n", header + std::strlen(kHeader));
    if (lineEnd == std::string_view::npos) return ParseResult::NoData;
    const std::size_t digit = all.find_first_of("0123456789", lineEnd + 1);
    if (digit == std::string_view::npos) return ParseResult::NoData;

    lines.clear();
    std::size_t pos = digit;
    while (pos < all.size()) {
        std::size_t end = all.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = all.size();
        const std::size_t n = end - pos;
        if (n > kMaxLine) return ParseResult::LineTooLong;
        if (n > 0) lines.emplace_back(all.substr(pos, n));
        pos = end + 1;
    }
    return ParseResult::Ok;
}

}  // namespace nyx::flow
