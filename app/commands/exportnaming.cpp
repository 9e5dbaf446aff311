/*
 * Maps an extension and filter index to a writer type code, which then settles how pixels are
 * read, whether the 8-bit question is asked and, with the stack setting, whether one file takes
 * the whole range. The sequence export fixes type and stem once, then asks for a suffix and write
 * flags per image.
 */
#include "commands/exportnaming.h"

#include <cctype>
#include <cstdio>

namespace velmora_export {

namespace {

bool allDigits(const std::string& s) {
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    // An empty string passes too, so SequenceStem checks the length first.
    return true;
}

}  // namespace

int SequenceType(const std::string& ext, int filterIndex, int previous) {
    if (ext == "fts") return kTypeFits;
    if (ext == "tif") return filterIndex == 1 || filterIndex == 2 ? kTypeTif8 : kTypeTif48;
    if (ext == "bmp") return kTypeBmp;
    if (ext == "asc") return kTypeAscii;
    if (ext == "avi") return kTypeAvi;
    if (ext == "mpg") return kTypeMpg;
    if (ext == "jpg") return kTypeJpeg;
    if (ext == "jp2") return kTypeJp2;
    if (ext == "wmv") return kTypeWmv;
    // OnExportRecorderSequence calls again with kTypeNone as previous, which makes an unknown
    // extension show up as 0.
    return previous;
}

bool ReadsRawPixels(int type) { return type == kTypeFits || type == kTypeAscii || type == kTypeTif48; }

bool AsksEightBit(int type) {
    return type == kTypeTif8 || type == kTypeBmp || type == kTypeAvi || type == kTypeMpg || type == kTypeJpeg ||
           type == kTypeJp2 || type == kTypeWmv;
}

bool WritesOneFile(int type, bool multiTif) {
    if (type == kTypeAvi || type == kTypeMpg || type == kTypeWmv) return true;
    return (type == kTypeTif8 || type == kTypeTif48) && multiTif;
}

std::string SequenceStem(const std::string& stem, bool onePerImage) {
    const std::size_t bar = stem.rfind('_');
    if (bar == std::string::npos) return stem;
    const std::string t = stem.substr(bar + 1);
    const bool number = t.size() == 4 && allDigits(t) && onePerImage;
    // Five characters ending in A or B, as in "shot_0012A", which becomes "shot" even when one
    // file is written.
    const bool half = t.size() == 5 && (t[4] == 'A' || t[4] == 'B');
    return number || half ? stem.substr(0, bar) : stem;
}

std::string NumberSuffix(int number, bool sixDigits) { return velmora_seq::NumberSuffix(number, sixDigits) + "."; }

std::uint32_t WriteFlags(int n, int first, int last, bool split, bool oneFile, bool colour) {
    std::uint32_t flags = split ? 1u : 0u;
    if (n == first) flags |= 0x800;
    if (oneFile) {
        // Images 1 to 3 in one file, without split or colour, get 0x804, 4 and 0. After Esc the
        // caller passes the current image as last, so this bit stays off for it.
        if (n < last) flags |= 4;
        if (colour) flags |= 8;
    }
    return flags;
}

int FileType(const std::string& ext, int filterIndex) {
    if (ext == "fts") return kTypeFits;
    if (ext == "tif") return filterIndex == 1 || filterIndex == 2 ? kTypeTif8 : kTypeTif48;
    if (ext == "bmp") return kTypeBmp;
    if (ext == "asc") return kTypeAscii;
    if (ext == "jpg") return kTypeJpeg;
    if (ext == "jp2") return kTypeJp2;
    return kTypeNone;
}

const char* ProposedExtension(int filterIndex) {
    static const char* const kExt[] = {".fts", ".tif", ".bmp", ".asc", ".jpg", ".jp2", ".tif"};
    return filterIndex >= 1 && filterIndex <= 7 ? kExt[filterIndex - 1] : ".tif";
}

bool ThreeDigitNumber(const std::string& folder, const std::string& name, int* number) {
    const std::string head = folder + name.substr(0, name.find('.'));
    // The scan below starts three characters before the end, so a shorter text would put it ahead
    // of the string.
    if (head.size() < 3) return false;
    // "test000.tif" leaves "000" and gives 0, a valid number; the result therefore tells success
    // apart from the value.
    return std::sscanf(head.c_str() + head.size() - 3, "%3d", number) == 1;
}

}  // namespace velmora_export
