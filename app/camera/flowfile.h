// Flow files: a text file with the header "NYX - Flow File" and one timing
// table per line (comma-separated integers without the closing "-1,-1").
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace nyx::flow {

constexpr const char* kHeader = "NYX - Flow File";
constexpr std::size_t kMaxLine = 200;

// Parses the text of a flow file (read up to its first zero byte). The data
// begin after the end of the header's line (LF, CR LF or CR), at the first
// decimal digit;
// CR and LF end lines, empty lines are skipped.
//   0: lines holds the data lines;
//   1: no header, line end or digit: lines untouched;
//   2: a line longer than kMaxLine: lines holds the lines before it.
enum class ParseResult { Ok = 0, NoData = 1, LineTooLong = 2 };
ParseResult ParseFlowText(const char* text, std::size_t size, std::vector<std::string>& lines);

}  // namespace nyx::flow
