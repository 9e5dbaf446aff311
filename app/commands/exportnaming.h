// The rules of the two export commands that need no window: the type code of
// a chosen extension, which types read raw pixels, ask about 8-bit data or
// write one file for the whole range, the stem and number suffix of the
// exported files, the read and write flags per image of a sequence, and Export
// File's numbered names.
#pragma once

#include "commands/seqnaming.h"

#include <cstdint>
#include <string>

namespace velmora_export {

// Type codes of the camera's writers.
enum : int {
    kTypeNone = 0,
    kTypeFits = 2,
    kTypeTif8 = 4,
    kTypeBmp = 5,
    kTypeAscii = 6,
    kTypeAvi = 7,
    kTypeMpg = 8,
    kTypeJpeg = 9,
    kTypeJp2 = 10,
    kTypeWmv = 11,
    kTypeTif48 = 515,
};

// ---- Export Recorder Sequence ----
// The type of a lower-case extension; "tif" is 8-bit with filter index 1 or 2,
// else 48-bit RGB. An extension of no kind keeps `previous`.
int SequenceType(const std::string& ext, int filterIndex, int previous);
// Types 2, 6 and 515 take the raw pixels (read with GetRecorderImage); the
// others the display conversion.
bool ReadsRawPixels(int type);
// The 8-bit formats, for which the user confirms the loss of information.
bool AsksEightBit(int type);
// One file for the whole range: videos always, the TIFF types as a stack.
bool WritesOneFile(int type, bool multiTif);
// The stem without a trailing "_" + four digits (only when one file per image
// is written) or "_" + four characters + "A"/"B" (always).
std::string SequenceStem(const std::string& stem, bool onePerImage);
// Six digits when asked for or when the range goes above 9999.
inline bool SixDigits(bool use6Digits, int lastImage) { return use6Digits || lastImage > 9999; }
// "_0007." or "_000007." (the dot before the extension included).
std::string NumberSuffix(int number, bool sixDigits);
// Read flags as the sequence save reads: 9, plus 2 for the first image, or
// plus 4 for the last one.
using velmora_seq::ReadFlags;
// Write flags: 1 split, 0x800 first image; one file: 4 below the last image, 8 from the colour window.
std::uint32_t WriteFlags(int n, int first, int last, bool split, bool oneFile, bool colour);

// ---- Export File ----
// The type of a lower-case extension (0 for none of the six kinds).
int FileType(const std::string& ext, int filterIndex);
// The extension numbered saving proposes for a filter index (".tif" outside 1..7).
const char* ProposedExtension(int filterIndex);
// Numbered saving raises the kept name's four-digit field and starts again at
// 0000 when it reaches this (velmora_file::RaiseStoredNumber).
inline constexpr int kNumberWrap = 1000;
// Reads the last three characters of the folder and name up to the name's
// first "." as a number ("%3d"); false when they hold none.
bool ThreeDigitNumber(const std::string& folder, const std::string& name, int* number);

}  // namespace velmora_export
