/*
 * Turns the dialog's filter index and extension into a type code, file names and start flags, and
 * sizes the fifo, keeping no state between calls. OnDirectRecordToFile needs the fifo size before
 * the dialog opens; type, question, stem and camera names follow from the answer.
 */
#include "commands/directrecrules.h"

#include "frame/framestate.h"

#include <cstdio>

namespace velmora_direct {

const char* const kFilter =
    "16bit B16-File (*.b16)|*.b16|16bit FITS File  (*.fts)|*.fts|16bit Multi-TIFF File (*.tif)|*.tif|"
    "16bit Single-TIFF File (*.tif)|*.tif|16bit nyx RAW File (*.nyxraw)|*.nyxraw|8bit TIFF File (*.tif)|*.tif|"
    "8bit Bitmap File (*.bmp)|*.bmp|All Files (*.*)|*.*||";

// The extension decides and is compared in lower case only; the filter index merely tells the tif
// kinds apart, so "b16" under the bitmap filter still gives type 1.
DirectType TypeFor(int filterIndex, const std::string& ext) {
    if (ext == "b16") return {1, 0, true};
    if (ext == "fts") return {2, 0, true};
    if (ext == "nyxraw") return {12, 0, true};
    if (ext == "bmp") return {5, 0, true};
    if (ext == "tif") {
        switch (filterIndex) {
        case 4:
        case 8: return {3, 2, true};  // one file per image
        case 6: return {4, 0, true};
        default: return {3, 0, true};
        }
    }
    return {};
}

const char* QuestionFor(int type) {
    if (type == 4 || type == 5)
        return "Exporting 8bit data (not reloadable!). Stored images\r\nwill have \\preduced information\\o content!!";
    // Of the codes TypeFor gives, only 2 (fts) gets this question.
    if (type != 1 && type != 3 && type != 12)
        return "Exporting 16bit data. Stored images\r\ncan not be\\p reloaded\\o!!";
    return nullptr;
}

int InitialFilterIndex(std::uint32_t stored) { return stored == 0 || stored > 7 ? 3 : static_cast<int>(stored); }

std::string StemFor(const std::string& stem, int filterIndex) {
    if (filterIndex == 3 || filterIndex == 5) return stem;
    const std::size_t under = stem.rfind('_');
    // "run_0007" has 8 - 3 - 1 = 4 characters after the bar and becomes "run"; "run_007" stays
    // whole.
    if (under == std::string::npos || stem.size() - under - 1 != 4) return stem;
    return stem.substr(0, under);
}

std::string CameraFileName(const std::string& folder, const std::string& stem, const std::string& ext, int camera,
                           int numSlots) {
    if (numSlots <= 1) return folder + stem + "." + ext;
    char part[16];
    std::snprintf(part, sizeof part, "C%d.", camera + 1);
    return folder + stem + part + ext;
}

std::uint32_t StartFlags(const MainFrameState& s) {
    std::uint32_t f = 0x8090;
    if (s.mathOn) f |= 0x4;
    if (s.flowFileRecording) f |= 0x100;
    if (s.recDamping) f |= 0x200;
    return f;
}

std::uint64_t FifoBytes(int blocks, int width, int height, std::uint64_t pageSize) {
    if (blocks <= 0 || width <= 0 || height <= 0) return 0;
    std::uint64_t block = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 2;
    // Rounds up to whole pages: 1000 x 1000 pixels are 2000000 bytes, with 4096-byte pages 489
    // pages or 2002944 bytes.
    if (pageSize > 0) block = (block + pageSize - 1) / pageSize * pageSize;
    return block * static_cast<std::uint64_t>(blocks);
}

}  // namespace velmora_direct
