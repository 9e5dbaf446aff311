// Flow-file parser: any bytes are parsed or refused without a fault; the
// lines it gives are non-empty, at most 200 characters, free of line ends,
// the first begins with a digit, and a refused text leaves the list alone.
#include "camera/flowfile.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> lines{"kept"};
    const auto result = nyx::flow::ParseFlowText(reinterpret_cast<const char*>(data), size, lines);
    if (result == nyx::flow::ParseResult::NoData) {
        if (lines.size() != 1 || lines[0] != "kept") std::abort();
        return 0;
    }
    for (const std::string& line : lines) {
        if (line.empty() || line.size() > nyx::flow::kMaxLine) std::abort();
        if (line.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) std::abort();
    }
    if (result == nyx::flow::ParseResult::Ok && (lines.empty() || lines[0][0] < '0' || lines[0][0] > '9'))
        std::abort();
    return 0;
}
