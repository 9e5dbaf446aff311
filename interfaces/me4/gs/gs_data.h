// Global-shutter correction of vq4_cl_me4: the per-camera correction data
// (a correction image subtracted from every image or built by averaging, and
// a list of defect pixels replaced by the mean of their good neighbours),
// their files in the "me4" folder of the data folder, and the per-image
// passes of the global-shutter acquisition.
//
// Everything here is plain code on its arguments: the acquisition thread and
// the configuring thread of a port call it with the port's data. Every file
// is outside data and is checked before use; every pass checks the extents of
// its buffers before it writes.
#pragma once

#include "gs_convert.h"

#include "nyx_types.h"
#include "vq4_interface.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nyx::me4 {

// Action bits (action_flag): bits 8-27 come from the caller's Transmit word.
enum : DWORD {
    GS_CALC_BUFFER = 0x100,        // keep a correction buffer of the image size
    GS_CALC_LIST = 0x200,          // defect list in use
    GS_FREE = 0x800,               // release all correction data
    GS_AVERAGE = 0x1000,           // add every image to the correction buffer
    GS_SUBTRACT = 0x2000,          // subtract the correction buffer
    GS_READ_IMAGE = 0x4000,        // read the correction buffer from its file
    GS_SAVE = 0x8000,              // save the correction or average to its file
    GS_REPLACE = 0x10000,          // replace the defect pixels
    GS_READ_LIST = 0x40000,        // read the defect list file again
    GS_STATISTICS = 0x80000,       // log mean, minimum and maximum
    GS_BUFFER_VALID = 0x10000000,  // the correction buffer holds an image
    GS_LIST_VALID = 0x20000000,    // the defect list is loaded and prepared
};

// Results of the file functions.
enum : DWORD {
    GS_ERR_PARAM_FILE = 0xA00A3004u,  // parameter file missing or unreadable
    GS_ERR_NO_MEMORY = 0xA0000003u,
    GS_ERR_FILE = 0xA0000004u,        // missing, short, foreign or inconsistent file
};

constexpr uint32_t kGsListMax = 65536;    // entries of the defect list file
constexpr uint32_t kGsBorderMax = 1000;   // entries of each border list
constexpr uint32_t kGsListEnd = 0xFFFFFFFFu;
constexpr uint32_t kGsAverageMax = 65535;
constexpr size_t kGsNameMax = 259;        // longest file name from the parameter file
constexpr uint32_t kGsB16Header = 128;    // header the library writes

// The border lists, each with the neighbours its pixels are replaced from.
enum GsBorder {
    GS_TOP,          // left, right, down
    GS_BOTTOM,       // left, right, up
    GS_LEFT,         // up, down, right
    GS_RIGHT,        // up, down, left
    GS_LINEONLY,     // left, right
    GS_ROWONLY,      // up, down
    GS_TOPRIGHT,     // right, down
    GS_TOPLEFT,      // left, down
    GS_BOTTOMRIGHT,  // right, up
    GS_BOTTOMLEFT,   // left, up
    GS_BORDER_LISTS
};
// "top", "bottom", ... "bottomleft" as the log names them.
const char* gsBorderName(int list);

struct GsBorderList {
    std::array<uint32_t, kGsBorderMax> entries;  // kGsListEnd after the last
    uint32_t count = 0;
};

// The global-shutter region: the camera ROI as 0-based pixel indexes.
struct GsRoi {
    WORD x0 = 0, x1 = 0, y0 = 0, y1 = 0;
};

// A list entry: column in the high 16 bits, row in the low 16 bits.
inline uint32_t gsEntry(uint32_t x, uint32_t y) { return (x << 16) | (y & 0xFFFFu); }
inline uint32_t gsColumn(uint32_t e) { return e >> 16; }
inline uint32_t gsRow(uint32_t e) { return e & 0xFFFFu; }

// The correction data of one port.
struct GsCorrection {
    uint32_t serial_number = 0;  // names the files

    std::vector<uint32_t> calc_buffer;  // empty when released
    int32_t calc_width = 0, calc_height = 0;
    uint32_t calc_average_num = 500;
    int32_t average_count = 0;
    int32_t calc_offset = 300;
    std::string calc_ima_filename;
    std::string calc_list_filename;

    std::vector<uint32_t> raw_list;  // kGsListMax entries when allocated
    uint32_t calc_list_read = 0;
    std::vector<uint32_t> calc_list;  // interior defects
    uint32_t calc_list_count = 0;
    std::array<GsBorderList, GS_BORDER_LISTS> border{};
    GsRoi listRoi;                  // the region the lists were sorted for
    uint32_t outsideRoi = 0;        // entries of the last sort outside it

    bool hasBuffer() const { return !calc_buffer.empty(); }
};

// ---- files (the "me4" folder below the data folder) -------------------------
// "<data>/me4/<serial>_<base>".
std::string gsFilePath(uint32_t serial, const char* base);
// A name from the parameter file: a plain base name (no folder, no "." or
// "..", at most kGsNameMax characters) resolved inside "<data>/me4"; "" when
// refused.
std::string gsConfinedPath(std::string_view name);

// Sets the default file names, then reads "calcpar.ini": OFFSET=, AVG_NUMBER=
// (0x-hex or decimal), CALC_LIST_NAME=, CALC_IMA_NAME=. 0, or
// GS_ERR_PARAM_FILE when the file cannot be opened or read.
DWORD get_calc_param(GsCorrection& c, DWORD id);
// Applies the keys of a parameter text (comments removed, upper case) to c;
// the part of get_calc_param that sees the file's content.
void apply_calc_param_text(GsCorrection& c, std::string_view raw, DWORD id);

// Defect list text: pieces between CR and LF of the form "column;row" (blanks
// allowed after the semicolon), at most kGsListMax. Pieces of another form or
// with a position beyond 65535 are skipped.
uint32_t parse_calc_list(std::string_view text, std::span<uint32_t> out);
// Reads the file; the number of entries, 0 on any failure.
uint32_t read_list(const std::string& path, std::span<uint32_t> out, DWORD id);

// Correction image files. The reader takes width and height from the caller
// and checks the header against them and the file's length: header size 128
// to 1024, file size = header size + width x height x 2. 0 or GS_ERR_FILE.
DWORD read_b16_data(const std::string& path, DWORD width, DWORD height, std::span<uint16_t> dst);
// Checks a correction image in memory the same way (also used by the fuzz
// target); on success the pixels start at `pixelOffset`.
DWORD check_b16_header(std::span<const uint8_t> bytes, uint64_t fileLength, DWORD width, DWORD height,
                       uint32_t& pixelOffset);
// Writes the 128-byte header and width x height pixels; a failed write
// leaves no file. 0 or GS_ERR_FILE.
DWORD write_b16_file(const std::string& path, DWORD width, DWORD height, std::span<const uint16_t> pixels);

// ---- loading and releasing -------------------------------------------------
// Correction buffer of w x h for the current image size, then the parameter
// file and, with GS_READ_IMAGE, the correction image file.
void setup_calc_buffer(GsCorrection& c, DWORD& action_flag, DWORD w, DWORD h, DWORD id);
// Reads the defect list (with GS_READ_LIST) and sorts it for the region.
void load_calc_list(GsCorrection& c, DWORD& action_flag, const GsRoi& roi, DWORD id);
// Sorts the raw list into the interior and border lists for the region.
void evaluate_calc_list(GsCorrection& c, DWORD& action_flag, const GsRoi& roi, DWORD id);
int has_defect_above(std::span<const uint32_t> list, uint32_t k);
int has_defect_below(std::span<const uint32_t> list, uint32_t k, uint32_t n);
// Releases every correction data and clears action_flag.
void grabber_action_free(GsCorrection& c, DWORD& action_flag, DWORD id);

// ---- per-image passes ------------------------------------------------------
// The image geometry: W = act_width, H = act_height, P = line_width (the
// grabber line, samples), the readout order from DataFormat bits 8-15.
struct GsImage {
    DWORD width = 0;
    DWORD height = 0;
    DWORD pitch = 0;
    DWORD dataFormat = 0;
    bool doubleMode = false;
    // The grabber image is already top to bottom (the software calculation
    // placed its lines): the line passes map line i to row i.
    bool presorted = false;
};

void sort_global(const GsImage& im, std::span<WORD> d, std::span<const WORD> s, DWORD id);
void sub_global(const GsCorrection& c, const GsImage& im, std::span<WORD> d, std::span<const WORD> s, DWORD id);
void average_global(GsCorrection& c, const GsImage& im, std::span<const WORD> s, DWORD id);
void average_current(const GsCorrection& c, std::span<WORD> d, DWORD w, DWORD h, DWORD id);
void average_final(GsCorrection& c, DWORD id);
void average_copy(const GsCorrection& c, std::span<WORD> s, DWORD w, DWORD h, DWORD id);
struct GsStatistics {
    double mean = 0;
    uint32_t min = 65535, max = 0;
};
GsStatistics print_calc_statistics(std::span<const WORD> d, DWORD w, DWORD h, DWORD id);
// Replaces the defect pixels of an image of w x rows samples in place, the
// interior list first, then the border lists; an entry whose pixel or
// neighbours lie outside the image is left alone.
void apply_calc_list(const GsCorrection& c, std::span<WORD> image, DWORD w, DWORD rows, DWORD id);

// What one grabber image brings and where the result goes.
struct GsFrame {
    GsImage image;
    DWORD general_bits = 0;
    std::span<WORD> grabber;   // S, the grabber image
    std::span<WORD> caller;    // the caller's buffer
    std::span<WORD> camsize;   // global_buf_camsize, the work image
    const VQ4_SoftROIStruct* swroi = nullptr;
    bool swroiActive = false;
    DWORD swroiFlags = 0;      // time-stamp bits 0x10 / 0x20
};
// All per-image passes of the global-shutter acquisition for one image:
// software calculation, averaging or subtraction or sorting, statistics,
// saving, defect replacement and the software ROI. Returns 0, or the error of
// a copy into the caller's buffer that did not fit (nothing written beyond it).
DWORD global_image_passes(GsCorrection& c, DWORD& action_flag, C_GS_CONVERT* gs, GsFrame& f, DWORD id);

}  // namespace nyx::me4
