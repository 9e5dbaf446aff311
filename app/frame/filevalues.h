// What the frame's file commands share: the string values "Path" and "File"
// of the program's key, and the error text of a camera's code.
#pragma once

#include <string>

class QWidget;

namespace velmora_file {

// The text in lower case (ASCII letters).
std::string LowerCase(std::string s);
// A string value of the program's key (read up to 200 bytes); empty when missing.
std::string ReadStringValue(const char* name);
// Writes a string value with its terminating zero.
void WriteStringValue(const char* name, const std::string& value);
// The text of an error code (at most 300 characters).
std::string ErrorText(int code);
// "<what>\r\n<error text>!" into the log and in a box with the stop icon.
void ReportFileError(const char* what, int code, QWidget* parent);

}  // namespace velmora_file
