/*
 * Works out names, numbers and ranges from plain strings and integers; nothing here touches the
 * disk, a widget or shared state, so a result depends on the arguments alone. One group corrects
 * what the user entered, the name and extension as well as the first/last/step range. A second
 * takes a path apart into stem and number and builds the list of file names an overwrite question
 * has to look at, after OverwriteCheckFor has picked the kind of check. The rest words the title
 * suffix and counts stored names upward. Helpers that cut an extension from a whole path compare
 * the last dot with the last separator, so a dot in a folder name is not mistaken for one.
 */
#include "commands/mfilerules.h"

#include <cctype>
#include <cstdio>

namespace velmora_file {

namespace {

// Gives npos when the path has no separator; callers test for that before they use the position.
std::size_t lastSeparator(const std::string& path) { return path.find_last_of("/\\"); }

// A range past the end counts as not all digits, but an empty range counts as true, so callers
// must rule out n = 0 themselves.
bool allDigits(const std::string& s, std::size_t from, std::size_t n) {
    if (from + n > s.size()) return false;
    for (std::size_t i = from; i < from + n; ++i)
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    return true;
}

}  // namespace

std::vector<std::string> FilterExtensions(const std::string& filter) {
    std::vector<std::string> out;
    // The '|' in the search text keeps the "(*.b16)" inside a description from matching. Searching
    // on from at + 3 steps past the match just handled.
    for (std::size_t at = filter.find("|*."); at != std::string::npos; at = filter.find("|*.", at + 3)) {
        const std::size_t from = at + 3;
        const std::size_t end = filter.find('|', from);
        // A last pattern without a closing '|' runs to the end of the text.
        out.push_back(filter.substr(from, end == std::string::npos ? std::string::npos : end - from));
    }
    return out;
}

// The order matters, as each line relies on the ones before it. First 5, last 3, step 1 with 30
// images gives first 2, last 3, step 1. A last of 0 ends as 1..2, because first is lifted to 1 and
// last is then pushed above it.
ImageRange ValidateRange(ImageRange r, int maxImages, bool limitSpan, bool use6Digits) {
    int f = r.first, l = r.last, s = r.step;
    if (s >= l) s = l - 1;
    if (s < 1) s = 1;
    if (l > maxImages) l = maxImages;
    if (f >= l) f = l - 1;
    if (f < 1) f = 1;
    if (l <= f) l = f + 1;
    if (limitSpan) {
        const int limit = use6Digits ? 999998 : 9999;
        // A span that is too wide is not trimmed at its end but restarted at 1: 500..20000 with
        // four digits becomes 1..9999.
        if (l - f > limit) {
            l = limit;
            f = 1;
        }
    }
    return {f, l, s};
}

std::string ExtensionOf(const std::string& path) {
    // Looking only at the file part makes "run.2/img" yield no extension.
    const std::string name = FileNameOf(path);
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string FileNameOf(const std::string& path) {
    const std::size_t sep = lastSeparator(path);
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

std::string FolderOf(const std::string& path) {
    const std::size_t sep = lastSeparator(path);
    return sep == std::string::npos ? std::string() : path.substr(0, sep + 1);
}

ChosenName CompleteName(const std::string& name, const std::string& path, const std::string& selectedExt) {
    ChosenName c{name, path, ExtensionOf(name)};
    // "All Files" has no extension of its own: the typed one decides
    if (selectedExt != "*" && !selectedExt.empty() && (c.ext.empty() || c.ext != selectedExt)) {
        // The extension is added, not exchanged: "a.tif" with b16 selected becomes "a.tif.b16".
        // Name and path must grow together, or the search below would not find the name in the
        // path.
        c.name += "." + selectedExt;
        c.path += "." + selectedExt;
        c.ext = selectedExt;
    }
    // Covers a path that still holds another name: "new" with "/data/old.b16" and b16 ends as
    // "/data/new.b16".
    if (c.path.find(c.name) == std::string::npos) c.path = FolderOf(c.path) + c.name;
    return c;
}

std::string ReplaceExtension(const std::string& fileName, const std::string& ext) {
    if (fileName.empty() || ext == "*" || ext.empty()) return fileName;
    const std::size_t dot = fileName.rfind('.');
    const std::size_t sep = lastSeparator(fileName);
    // A dot before the last separator belongs to a folder, so "d.1/img" gets the extension
    // appended.
    if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return fileName + "." + ext;
    return fileName.substr(0, dot) + "." + ext;
}

std::string NumberedStem(const std::string& path) {
    std::string stem = path;
    const std::size_t dot = stem.rfind('.');
    const std::size_t sep = lastSeparator(stem);
    if (dot != std::string::npos && (sep == std::string::npos || dot > sep)) stem.resize(dot);
    std::size_t end = stem.size();
    // Only the end index moves; the letter stays in stem, so a name without numbering, such as
    // "dataA", comes back whole.
    if (end > 0 && (stem[end - 1] == 'A' || stem[end - 1] == 'B')) --end;
    // "img_0012A.tif" is cut to "img_0012A", the A is passed over, six digits do not fit, four do,
    // and "img" is returned.
    for (const std::size_t digits : {std::size_t(6), std::size_t(4)}) {
        if (end >= digits + 1 && stem[end - digits - 1] == '_' && allDigits(stem, end - digits, digits)) {
            // six digits only when the character before them is the '_' (not a longer run)
            return stem.substr(0, end - digits - 1);
        }
    }
    return stem;
}

int SeriesNumber(const std::string& fileName) {
    std::string base = FileNameOf(fileName);
    const std::size_t dot = base.rfind('.');
    if (dot != std::string::npos) base.resize(dot);
    if (!base.empty() && (base.back() == 'A' || base.back() == 'B')) base.pop_back();
    const std::size_t us = base.rfind('_');
    // At most nine digits are accepted, which keeps std::stoi within the range of int. A name
    // ending in '_' is turned away here, since allDigits would accept the empty run.
    if (us == std::string::npos || us + 1 >= base.size() || base.size() - us - 1 > 9) return -1;
    if (!allDigits(base, us + 1, base.size() - us - 1)) return -1;
    return std::stoi(base.substr(us + 1));
}

std::vector<std::string> NumberedNames(const std::string& stem, const std::string& ext, int firstNumber, int count,
                                       bool use6Digits, bool split) {
    std::vector<std::string> names;
    char number[32];
    for (int n = firstNumber; n < firstNumber + count; ++n) {
        // The width is a minimum: 12345 with four digits still gives "_12345". A count of zero or
        // less gives an empty list.
        std::snprintf(number, sizeof number, use6Digits ? "_%06d" : "_%04d", n);
        if (split) {
            names.push_back(stem + number + "A." + ext);
            names.push_back(stem + number + "B." + ext);
        } else {
            names.push_back(stem + number + "." + ext);
        }
    }
    return names;
}

std::vector<std::string> SplitNames(const std::string& path, const std::string& ext) {
    std::string base = path;
    const std::size_t dot = base.rfind('.');
    const std::size_t sep = lastSeparator(base);
    if (dot != std::string::npos && (sep == std::string::npos || dot > sep)) base.resize(dot);
    // A number in the name is kept: "x_0001.tif" gives "x_0001A.tif" and "x_0001B.tif".
    return {base + "A." + ext, base + "B." + ext};
}

OverwriteCheck OverwriteCheckFor(int templateId, int filterIndex, bool multiTif, bool saveSingle) {
    switch (templateId) {
    case 726: return OverwriteCheck::None;
    case 509: return filterIndex == 1 || saveSingle ? OverwriteCheck::Numbered : OverwriteCheck::Single;
    case 511: return filterIndex == 3 || filterIndex == 5 ? OverwriteCheck::Single : OverwriteCheck::Numbered;
    case 506: return OverwriteCheck::Single;
    default: break;
    }
    // no template and 767; entries past the ninth (16-bit RGB TIFF, All Files) are single files
    if (filterIndex == 2 && multiTif) return OverwriteCheck::Single;
    switch (filterIndex) {
    case 1: case 2: case 3: case 4: case 7: case 8: return OverwriteCheck::Numbered;
    default: return OverwriteCheck::Single;
    }
}

std::string TitleSuffix(int templateId, int filterIndex, bool exportMode, bool colorWindow) {
    const char* eight = colorWindow ? " - 8bit Color (Activate BW-Window to save BW)"
                                    : " - 8bit BW (Activate Color-Window to save color)";
    const char* sixteen = " - 16bit RAW";
    switch (templateId) {
    case 509: return sixteen;
    case 767: {
        const int i = filterIndex;
        return i == 2 || i == 3 || (i >= 5 && i <= 9) ? eight : sixteen;
    }
    case 506:
        // Type 6 is 8 bit in either mode; types 2, 3 and 5 are so only when exporting.
        return filterIndex == 6 || (exportMode && (filterIndex == 2 || filterIndex == 3 || filterIndex == 5)) ? eight
                                                                                                           : sixteen;
    default: return {};
    }
}

RaisedNumber RaiseStoredNumber(const std::string& storedFile, int wrapAt) {
    std::size_t dot = storedFile.rfind('.');
    if (dot == std::string::npos) dot = storedFile.size();
    // With fewer than four characters before the dot, the number field starts at the beginning of
    // the name.
    const std::size_t numberAt = dot >= 4 ? dot - 4 : 0;
    const std::string oldNumber = storedFile.substr(numberAt, dot - numberAt);
    RaisedNumber raised;
    int number = 0;
    if (std::sscanf(oldNumber.c_str(), "%4d", &number) != 1 || number < 0 || number > 9999) number = 0;
    ++number;
    // "shot0041.b16" gives the stem "shot0042", without extension. With wrapAt 10000,
    // "shot9999.b16" gives "shot0000" and sets wrapped, so the caller can tell a restart from a
    // normal step.
    if (number >= wrapAt) {
        raised.wrapped = true;
        number = 0;
    }
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04d", number);
    raised.stem = storedFile.substr(0, numberAt) + digits;
    return raised;
}

int TypedNumber(const std::string& fileName) {
    // Cuts at the first dot, unlike the other helpers: "shot0007.x.b16" gives 7. Without a dot the
    // whole name is examined.
    const std::size_t dot = fileName.find('.');
    const std::string head = fileName.substr(0, dot);
    if (head.size() < 4 || !allDigits(head, head.size() - 4, 4)) return -1;
    return std::stoi(head.substr(head.size() - 4));
}

}  // namespace velmora_file
