// Names and flag words of the recorder sequence commands (save, open, and the
// exports that share their numbering), without widgets: the numbered names
// "<stem>_0001.b16" / "<stem>_000001.b16", the number a name carries, the stem
// a chosen name leaves, the window-title part, the comment file beside a
// sequence, the numbering limits of single files and the read and write flags
// handed to the camera per image. Paths use '/' (a '\\' also separates).
#pragma once

#include <cstdint>
#include <string>

namespace velmora_seq {

// The file types of the sequence dialogs (save and open): numbered b16 files,
// a TIFF file of all images, a raw sequence file.
inline constexpr const char* kSequenceFilter =
    "16bit B16-File (*.b16)|*.b16|16bit TIFF File (*.tif)|*.tif|16bit nyx RAW File (*.nyxraw)|*.nyxraw|All Files "
    "(*.*)|*.*||";

// "_%04d" or "_%06d" of number (a number that does not fit is written in full).
std::string NumberSuffix(int number, bool sixDigits);
// folder + stem + NumberSuffix + "." + ext.
std::string NumberedFileName(const std::string& folder, const std::string& stem, int number, const std::string& ext,
                             bool sixDigits);

// Open's name test on a file name without folder: the part after the last '_'
// is exactly 8 characters starting with 4 digits, or exactly 10 starting with
// 6 digits. The digit count (4 or 6), or 0 for a name that is not numbered.
int NumberedDigits(const std::string& fileName);
// The number of a numbered name (NumberedDigits not 0), else -1.
int NumberOf(const std::string& fileName);
// Open: the file name without its extension (and dot), and without "_" and
// the number for a numbered name: scan_0007.b16 -> scan; movie.tif -> movie.
std::string OpenStem(const std::string& fileName);
// Open's window-title part: " - " + the name up to its number part, or up to
// the dot for a name that is not numbered.
std::string OpenTitleSuffix(const std::string& fileName);
// The comment file beside a sequence that was opened: folder + stem + ".rec"
// for a numbered series, the name without ".nyxraw" + ".rec" for a raw
// sequence file, the name without its last 4 characters + ".rec" otherwise.
std::string OpenCommentFile(const std::string& folder, const std::string& fileName, bool numbered, bool rawSequence);

// Save: the stem without a trailing "_dddd" (also "_dddd.x...") or "_ddddA" /
// "_ddddB"; any other ending stays: run_0003 -> run, run_0003A -> run,
// run_003 -> run_003, run_000003 -> run_000003.
std::string SaveStem(const std::string& stem);
// Save's window-title part: " - " + the name up to its last '_' when the text
// after that '_' is 8 characters long, else the name without its extension.
std::string SaveTitleSuffix(const std::string& fileName);

// The numbering limit of one file per image: 9998, or 999998 with six digits.
inline int SingleFileLimit(bool sixDigits) { return sixDigits ? 999998 : 9998; }
// The two questions before one file per image is written (0: not asked).
struct NumberingCheck {
    bool tooMany = false;      // last - first above the limit: "Can't save more than ..."
    int cutLast = 0;           // the last image after Yes to that question
    bool numberTooHigh = false;  // start number + span above limit + 1: "File numbering exceeds ..."
};
NumberingCheck CheckNumbering(int first, int last, int startNumber, bool sixDigits);
// Their texts, with limit + 1 filled in.
std::string TooManyText(bool sixDigits);
std::string NumberTooHighText(bool sixDigits);

// Flags of GetRecorderImage for image n of first..last at step: 9 (in order,
// read ahead) plus 2 for the first image, or plus 4 for a later image that is
// the last or whose next step passes the last.
int ReadFlags(int n, int first, int last, int step);
// Flags of the writer for image n: 0x1000 unless n is the last, 1 when
// splitting double images, 2 for one file per image, 4 when n + step is still
// within the range.
std::uint32_t WriteFlags(int n, int last, int step, bool split, bool singleFiles);

}  // namespace velmora_seq
