/*
 * Builds and takes apart the file names of recorder sequences, and works out numbering limits and
 * per-image flag words. On the open side NumberedDigits decides whether a name belongs to a
 * series, and the number, stem, title and comment file follow from it. The save side has its own,
 * different tests for an ending. All functions work on their arguments alone; no file is touched.
 */
#include "commands/seqnaming.h"

#include <cctype>
#include <cstdio>

namespace velmora_seq {

namespace {

// The length test comes first, so the loop cannot read past the end; n = 0 gives true.
bool digitsAt(const std::string& s, std::size_t from, std::size_t n) {
    if (from + n > s.size()) return false;
    for (std::size_t i = from; i < from + n; ++i)
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    return true;
}

std::string withoutExtension(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

std::string NumberSuffix(int number, bool sixDigits) {
    char text[24];
    std::snprintf(text, sizeof text, sixDigits ? "_%06d" : "_%04d", number);
    return text;
}

std::string NumberedFileName(const std::string& folder, const std::string& stem, int number, const std::string& ext,
                             bool sixDigits) {
    // The parts are simply joined, so folder must already end with its separator.
    return folder + stem + NumberSuffix(number, sixDigits) + "." + ext;
}

int NumberedDigits(const std::string& fileName) {
    const std::size_t bar = fileName.rfind('_');
    if (bar == std::string::npos) return 0;
    const std::size_t tail = fileName.size() - bar - 1;
    // Eight characters are four digits, a dot and a three-character extension, as in 0007.b16. A
    // name such as scan_0007.tiff has nine and does not count as numbered.
    if (tail == 8 && digitsAt(fileName, bar + 1, 4)) return 4;
    if (tail == 10 && digitsAt(fileName, bar + 1, 6)) return 6;
    return 0;
}

int NumberOf(const std::string& fileName) {
    const int digits = NumberedDigits(fileName);
    if (digits == 0) return -1;
    // At most six digits get here, so the conversion fits an int.
    return std::stoi(fileName.substr(fileName.rfind('_') + 1, static_cast<std::size_t>(digits)));
}

std::string OpenStem(const std::string& fileName) {
    const std::string stem = withoutExtension(fileName);
    const int digits = NumberedDigits(fileName);
    if (digits == 0) return stem;
    // The cut takes the '_' along with the digits: scan_0007 loses 5 characters. A name such as
    // _0007.b16 leaves an empty stem.
    const std::size_t cut = static_cast<std::size_t>(digits) + 1;
    return stem.size() >= cut ? stem.substr(0, stem.size() - cut) : std::string();
}

std::string OpenTitleSuffix(const std::string& fileName) { return " - " + OpenStem(fileName); }

std::string OpenCommentFile(const std::string& folder, const std::string& fileName, bool numbered, bool rawSequence) {
    if (numbered) return folder + OpenStem(fileName) + ".rec";
    // The lengths of ".nyxraw" and ".tif". A name no longer than the cut gives an empty base, and
    // the result is folder + ".rec".
    const std::size_t cut = rawSequence ? 7 : 4;
    const std::string base = fileName.size() > cut ? fileName.substr(0, fileName.size() - cut) : std::string();
    return folder + base + ".rec";
}

std::string SaveStem(const std::string& stem) {
    const std::size_t bar = stem.rfind('_');
    if (bar == std::string::npos) return stem;
    const std::string t = stem.substr(bar + 1);
    bool strip = false;
    if (t.size() == 4) {
        const std::size_t dot = t.find('.');
        strip = digitsAt(t, 0, dot == std::string::npos ? 4 : dot);
    } else if (t.size() == 5 && digitsAt(t, 0, 4) && (t[4] == 'A' || t[4] == 'B')) {
        // Just the capitals count: run_0003a keeps its ending.
        strip = true;
    }
    return strip ? stem.substr(0, bar) : stem;
}

std::string SaveTitleSuffix(const std::string& fileName) {
    const std::size_t bar = fileName.rfind('_');
    // run_0003.b16 gives " - run", while run_000003.b16 has ten characters after the bar and keeps
    // its number in the title.
    if (bar != std::string::npos && fileName.size() - bar - 1 == 8) return " - " + fileName.substr(0, bar);
    return " - " + withoutExtension(fileName);
}

NumberingCheck CheckNumbering(int first, int last, int startNumber, bool sixDigits) {
    const int limit = SingleFileLimit(sixDigits);
    NumberingCheck c;
    c.cutLast = last;
    // The limit is a difference, so one image more fits: with four digits 0..9998 passes, and
    // 0..9999 is cut to 9998.
    if (last - first > limit) {
        c.tooMany = true;
        c.cutLast = first + limit;
    }
    // Uses the range after the cut. A full span of 9998 fits from start number 1 (9999) but not
    // from 2 (10000).
    c.numberTooHigh = startNumber + (c.cutLast - first) > limit + 1;
    return c;
}

std::string TooManyText(bool sixDigits) {
    char text[200];
    // The limit is a difference of image numbers; the text names the count, 9999 or 999999. The
    // doubled backslashes leave \p, \o and \n in the text as two-character codes.
    const int shown = SingleFileLimit(sixDigits) + 1;
    if (sixDigits)
        std::snprintf(text, sizeof text, "Can't save \\pmore than %d\\o images.\\nLast image changed.\\nProceed?", shown);
    else
        std::snprintf(text, sizeof text,
                      "Can't save \\pmore than %d\\o images.\\nLast image changed.\\nPlease 'Use 6 Digits For "
                      "Filename' in options. Proceed?",
                      shown);
    return text;
}

std::string NumberTooHighText(bool sixDigits) {
    char text[240];
    const int shown = SingleFileLimit(sixDigits) + 1;
    if (sixDigits)
        std::snprintf(text, sizeof text,
                      "File numbering exceeds \\p %d\\o images.\\nImages above _999999 can't be reloaded.\\nChange "
                      "file names to <name>_xxxxxx format to reload.\\nProceed?",
                      shown);
    else
        std::snprintf(text, sizeof text,
                      "File numbering exceeds \\p %d\\o images with current file naming.\\nSwitch to _xxxxxx format "
                      "to save all files.\\nProceed?",
                      shown);
    return text;
}

int ReadFlags(int n, int first, int last, int step) {
    // The first image is tested first, so a range of one image gets 11, without the 4. For 1..10
    // at step 4 the images 1, 5 and 9 get 11, 9 and 13.
    if (n == first) return 9 | 2;
    if (n == last || n + step > last) return 9 | 4;
    return 9;
}

std::uint32_t WriteFlags(int n, int last, int step, bool split, bool singleFiles) {
    std::uint32_t f = 0;
    if (n != last) f |= 0x1000;
    if (split) f |= 1;
    if (singleFiles) f |= 2;
    // Differs from the 0x1000 test when the step misses the last image: for n = 9, last = 10 and
    // step 4, 0x1000 is set and 4 is not.
    if (n + step <= last) f |= 4;
    return f;
}

}  // namespace velmora_seq
