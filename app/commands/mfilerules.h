// The rules of the image file dialog that need no widget: the extensions of a
// filter text, the image range check, the extension a chosen name gets, the
// numbered stem and the names the overwrite check looks at, the title suffix
// and the numbering of Save Raw File. Paths use '/' (a '\\' also separates).
#pragma once

#include <string>
#include <vector>

namespace velmora_file {

// One extension per "|*." of the filter: "a (*.b16)|*.b16|All (*.*)|*.*||" gives b16 and "*".
std::vector<std::string> FilterExtensions(const std::string& filter);

struct ImageRange {
    int first = 1, last = 10, step = 1;
};
// First/Last/Step corrected in the dialog's order. limitSpan: the numbered
// range is held to 9999 files (999998 with six digits).
ImageRange ValidateRange(ImageRange r, int maxImages, bool limitSpan, bool use6Digits);
// Template 509 limits the span when "Save single" is set or the type is neither 2 nor 3.
inline bool RangeSpanLimited(int templateId, bool saveSingle, int filterIndex) {
    return templateId == 509 && (saveSingle || (filterIndex != 2 && filterIndex != 3));
}

struct ChosenName {
    std::string name, path, ext;
};
// OK pressed: the selected entry's extension is appended when the typed one is
// missing or differs (case counts); "All Files" ("*") appends nothing and the
// typed extension decides. A path that does not hold the name gets its folder + name.
ChosenName CompleteName(const std::string& name, const std::string& path, const std::string& selectedExt);

// The text after the last '.' of the file part, or empty.
std::string ExtensionOf(const std::string& path);
// The part after the last separator.
std::string FileNameOf(const std::string& path);
// Folder with its trailing separator (empty when the path has none).
std::string FolderOf(const std::string& path);
// Type change: the name's extension (from the last '.') replaced by ext ("*" leaves it).
std::string ReplaceExtension(const std::string& fileName, const std::string& ext);
// The path without extension and without a trailing "_dddd" or "_dddddd", each optionally followed by A or B.
std::string NumberedStem(const std::string& path);
// The whole number after the last '_' of a file name (before its extension, an A/B kept aside); -1 without one.
int SeriesNumber(const std::string& fileName);

// Names the numbered check looks at, in order; with split, A before B per number.
std::vector<std::string> NumberedNames(const std::string& stem, const std::string& ext, int firstNumber, int count,
                                       bool use6Digits, bool split);
// Single check with split: the A and B names of a path.
std::vector<std::string> SplitNames(const std::string& path, const std::string& ext);

enum class OverwriteCheck { None, Single, Numbered };
OverwriteCheck OverwriteCheckFor(int templateId, int filterIndex, bool multiTif, bool saveSingle);

// Title suffix of templates 506, 509 and 767 (empty for the others).
std::string TitleSuffix(int templateId, int filterIndex, bool exportMode, bool colorWindow);

// The four characters before the stored name's last '.' (or its end) read as
// a number (0 when they are none, or outside 0..9999) and raised by one, back
// to 0 at wrapAt; stem = the name up to them + the new number as "%04d".
struct RaisedNumber {
    std::string stem;
    bool wrapped = false;
};
RaisedNumber RaiseStoredNumber(const std::string& storedFile, int wrapAt);

// The number the user typed for numbering (the name up to its first '.' ends
// in four digits): the number, or -1 when it does not.
int TypedNumber(const std::string& fileName);

}  // namespace velmora_file
