// The acquisition thread of the rolling-shutter sCMOS cameras (types 0x1300
// and 0x1302). The camera streams by itself; the thread takes each grabber
// image, puts the lines of the sCMOS readout into image order (expanding the
// compressed codes of "5x12L" on the way) into the caller's buffer and watches
// the grabber's DMA fill level. Its queue handling is the standard thread's.
#pragma once

#include "nyx_types.h"
#include "vq4_interface.h"

#include <cstdint>
#include <span>

namespace nyx::cl {
struct DriverEntry;
}

namespace nyx::me4 {

class C_RS_CONVERT;
class Converters;

// Camera types served by rolling_thread.
inline bool isRollingShutterCamera(DWORD cameraType) { return cameraType == 0x1300 || cameraType == 0x1302; }

// The thread itself, started by the open for these camera types; returns
// when the run flag is cleared.
void rolling_thread(nyx::cl::DriverEntry* entry);

// The converter of a lookup-table image: Transmit bit 0x8 the second
// square-root table, else bit 0x4 the first, else the old one. `name` gets
// the member name the log lines use ("c_rs_calc_T2", ...).
C_RS_CONVERT& rolling_converter(Converters& c, DWORD transmit, const char** name);

// What one image is converted with (the port's values when the image arrived).
struct RollingImage {
    DWORD DataFormat = 0;      // transfer format (bits 0-3) and readout order (bits 8-15)
    DWORD Transmit = 0;        // chooses the converter of format 9
    DWORD timestamp_mode = 0;  // camera's: 0 none, 1 binary, 2 both, 3 ASCII
    DWORD act_width = 0, act_height = 0;
    DWORD line_width = 0;      // grabber line: pixels, or bytes for the packed formats
    DWORD lut_format = 0;      // for the log
    bool swroi_active = false;
    VQ4_SoftROIStruct swroi{};
    DWORD metadata = 0;        // the camera's metadata mode (low word) and bytes (high word)
};

// The record a whole image of width x height transferred lines is sorted
// with when the camera appends metadata lines (`metadata`: mode in the low
// word, bytes in the high word, as RollingImage): the camera sends only its
// sensor rows in readout order, so the rows sorted are the height minus the
// metadata lines for the width, and the metadata lines are taken from behind
// them as behind a cut image. False when the image carries no metadata (or no
// room for it), `out` unchanged.
bool wholeImageMetaRecord(DWORD width, DWORD height, DWORD timestamp_mode, DWORD metadata, VQ4_SoftROIStruct& out);

// The rows of a transferred image that come in readout order: the image rows
// before the metadata lines of a record with the metadata flag, else all.
DWORD sortedRows(const VQ4_SoftROIStruct& roi, DWORD height);

// How an image was converted (for the tests; the log says the same).
enum class RollingPath {
    Lut,                // reorder_image_lut, whole image
    LutTimestamp,       // reorder_image_lut_ext with the temporary time-stamp record
    LutRoi,             // reorder_image_lut_ext with swroi
    Sort,               // reorder_image, whole image
    SortTimestamp,      // reorder_image_ext with the temporary time-stamp record
    SortRoi,            // reorder_image_ext with swroi
};

// Software-ROI record that carries the time stamps of a whole image through
// the ROI routines (orders 2 and 3 put the camera's first lines in the middle).
VQ4_SoftROIStruct timestampRecord(DWORD width, DWORD height, DWORD timestamp_mode);

// Step 6 of the thread for one grabber image: `src` is the image as the
// grabber received it, `dst` the caller's buffer. 0 or the error of the
// conversion (nothing is written past either buffer).
DWORD rolling_convert(DWORD id, const RollingImage& im, Converters& conv, std::span<uint8_t> linebuf,
                      std::span<uint8_t> dst, std::span<const uint8_t> src, RollingPath* path = nullptr);

// The metadata rows behind a cut image (software ROI with the metadata flag;
// in the packed formats unpacked, or expanded with the image's converter,
// through the line buffer): 0 or the copy's error. Nothing for a whole image,
// which carries them already.
DWORD appendMetaLines(DWORD id, const RollingImage& im, Converters& conv, std::span<uint8_t> linebuf,
                      std::span<uint8_t> dst, std::span<const uint8_t> src);

// Grabber frame buffers at the start of an acquisition: minBuf, or as many as
// maxMemMB megabytes hold when that is more, capped at maxBuf.
int rollingBufferCount(DWORD act_dmalength, DWORD minBuf, DWORD maxMemMB, DWORD maxBuf);

// The fill level the DMA status reports (bits 0xC0: 25, 50, 75 %), logged
// only when it changes; bit 0x20 (overflow) is logged every time.
class FillLevelWatch {
public:
    void update(DWORD id, int dmaStatus);
    int level() const { return level_; }

private:
    int level_ = 0;
};

}  // namespace nyx::me4
