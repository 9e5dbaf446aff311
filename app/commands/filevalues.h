// What the frame's file commands share: the string values "Path" and "File"
// of the program's key, the error text of a camera's code, the file dialog's
// standard texts and title, and the steps of numbered saving.
#pragma once

#include <optional>
#include <string>

class CMFile;
class QWidget;

namespace velmora_file {

// A string value of the program's key (read up to 200 bytes); empty when missing.
std::string ReadStringValue(const char* name);
// Writes a string value with its terminating zero.
void WriteStringValue(const char* name, const std::string& value);
// A comment's lines ended with CR LF, as the comment and set files keep them
// (a lone LF gets its CR).
std::string WithCrLf(const std::string& text);
// The text of an error code (at most 300 characters).
std::string ErrorText(int code);
// "<what>\r\n<error text>!" (and the writer's reason, where it gave one) into
// the log; the text of its box.
std::string FileErrorText(const char* what, int code, const std::string& reason = {});
// The same in a box with the stop icon.
void ReportFileError(const char* what, int code, QWidget* parent, const std::string& reason = {});

// The dialog's OK caption, "Cancel", and the labels "Filetype:", "Filename:" and "Search in:".
void SetDialogTexts(CMFile& dlg, const char* okText);
// A command's dialog title: base alone with fewer than two camera slots, else
// base + " Camera <activeCamera + 1>".
std::string DialogTitle(const char* base, int numSlots, int activeCamera);

// The folder a command's dialog opens in and its names are proposed in, with
// its closing '/': the kept folder while it exists, else the documents folder.
std::string StartFolder(const std::string& kept);
// Numbered saving: the kept name's number raised by one (starting again at
// 0000 when it reaches wrapAt, with a box saying so) and proposed in the
// dialog with ext (".b16", ".tif", ...) in StartFolder(folder); keptName
// takes the raised name. In Just Insert mode the proposal is the chosen name
// as well: true then.
bool ProposeNumberedName(CMFile& dlg, std::string& keptName, const std::string& folder, const std::string& ext,
                         int wrapAt, bool justInsert, QWidget* parent);
// Numbered saving after OK: `number` is the one the chosen name carries
// (none: the box missingText, and false: nothing to do); at lastNumber or
// above the box "<lastNumber> reached! Last file to save!".
bool AcceptTypedNumber(std::optional<int> number, int lastNumber, const char* missingText, QWidget* parent);

}  // namespace velmora_file
