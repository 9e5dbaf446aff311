// The arithmetic of the VQ4 camera's setting sets, free of any camera: time
// bases, the timing texts, the region of interest on the camera's step grid
// with its symmetry rules, and image sizes. The symmetry rules differ a
// little between setcoc, testcoc and SetNewROI on purpose; each keeps its own.
#pragma once

#include "nyx_types.h"

#include <cstdint>
#include <string>

namespace vq4 {

// ---- time bases ------------------------------------------------------------

// A time as the camera takes it: an integer in a time base (0 ns, 1 us, 2 ms).
struct TimeInBase {
    DWORD value = 0;
    WORD base = 0;
};

// Milliseconds to the camera's time base: ns up to 0.01 ms, us up to 10 ms,
// ms above; the value truncated (negative times count as 0, values beyond the
// 32-bit range are held at its end).
TimeInBase timeFromMs(double ms);
// The camera's time back in milliseconds (a base above 2 counts as ms).
double msFromTime(DWORD value, WORD base);
// Truncates a product into the 32-bit range (frame rates in mHz, frame-rate
// exposures in ns).
DWORD truncatedDword(double value);

// ---- timing texts ------------------------------------------------------------

// A timing text as the setting set carries it: "delay,exposure,n,n" in ms,
// or on a frame-rate camera "rate fps,exposure,n,n". Read and written with a
// decimal point whatever the process locale.
struct TimingText {
    bool frameRate = false;  // the text held "fps" and was read as a frame rate
    double first = 0.0;      // delay in ms, or frame rate in frames per second
    double exposure = 0.0;   // exposure in ms
    int items = 0;           // items read, as the scanf formats count them
};

// Reads with "%lf,%lf,%d,%d", or with "%lffps,%lf,%d,%d" when the camera
// takes frame rates and the text contains "fps". False when neither the
// first value nor the exposure could be read.
bool parseTimingText(const char* text, bool frameRateCamera, TimingText& out);
// "%f, %f, -1, -1"
std::string formatDelayExposure(double delayMs, double exposureMs);
// "%ffps, %f, -1, -1"
std::string formatFrameRate(double fps, double exposureMs);
// "0.000, %f, -1, -1"
std::string formatFpsExposure(double exposureMs);

// ---- camera kinds --------------------------------------------------------

// The cameras whose setting sets may carry frame rates (types 0x1300, 0x1310,
// 0x1320, 0x1302, 0x1000, 0x1010, 0x1020). Not the change-field writer's
// frame-rate test, which knows fewer types and a capability bit.
bool takesFrameRateText(WORD cameraType);
// The pixel rate setcoc writes: the wanted one when the description lists it
// (a zero entry never matches), else the description's first.
DWORD choosePixelRate(DWORD wanted, const DWORD rates[4]);

// ---- region of interest ------------------------------------------------------

struct RoiRect {
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;  // first and last column, first and last row
};

struct Symmetry {
    bool horizontal = false;
    bool vertical = false;
};

// setcoc: horizontal when the ADC operation is above 1 or capability bit 24;
// vertical for bit 23; types 0x1000/0x1010/0x1020 both, 0x1300/0x1310/0x1302
// vertical; none with the software ROI.
Symmetry setcocSymmetry(DWORD caps, WORD cameraType, WORD adcOperation, bool softRoi);
// testcoc: as setcoc without the ADC operation, and 0x1300/0x1302/0x1310
// also among the vertical ones through the type list.
Symmetry testcocSymmetry(DWORD caps, WORD cameraType, bool softRoi);
// SetNewROI: horizontal for capability bit 24, but with more than one ADC
// exactly when the ADC operation is not 1; otherwise as setcoc.
Symmetry setNewRoiSymmetry(DWORD caps, WORD cameraType, WORD adcCount, WORD adcOperation, bool softRoi);

// Mirrors one axis about the centre of `size` binned pixels: a start left of
// the centre fixes the end, else the end fixes the start.
void mirrorAxis(int& first, int& last, int size);

// setcoc's region: the set's ROI put on the step grid (hs, vs, each at least
// 1), then made symmetric about the binned sensor (width / hbin, height / vbin).
RoiRect setcocRoi(const RoiRect& set, int hs, int vs, int width, int height, int hbin, int vbin, Symmetry sym);

// testcoc's limits, as the description gives them.
struct RoiLimits {
    int hs = 0, vs = 0;               // ROI steps
    int width = 0, height = 0;        // standard maximum size
    int widthSensor = 0;              // maximum size of the sensor format in force
    int heightSensor = 0;
    int maxBinH = 1, maxBinV = 1;
    WORD cameraType = 0;
    Symmetry sym;
};
// Corrects ROI and binning in place; 103 when something had to change, else 0.
int testcocRoi(RoiRect& roi, int& hbin, int& vbin, const RoiLimits& limits);

// SetNewROI steps 4 to 7: a region in sensor pixels (from 1) on the column
// grid, mirrored or flipped, binned and made symmetric.
struct NewRoiInput {
    int hs = 1;                         // horizontal ROI step (at least 1)
    int width = 0, height = 0;          // sensor size W, H
    bool mirror = false, flip = false;
    int hbin = 1, vbin = 1;             // binning of the current set
    int symWidth = 0, symHeight = 0;    // Wm, Hm for the symmetry
    int copyHbin = 1, copyVbin = 1;     // binning of the settings copy
    Symmetry sym;
};
RoiRect newRoiToBinned(RoiRect sensor, const NewRoiInput& in);

// GetOldROIInPix: the position of a binned region in sensor pixels.
void oldRoiPosition(const RoiRect& roi, int hbin, int vbin, int width, int height, bool mirror, bool flip,
                    int& column, int& row);

// ---- image sizes -----------------------------------------------------------

// Largest image buffer the program allocates (bytes); sizes from cameras and
// files beyond it are refused.
constexpr std::int64_t kMaxImageBytes = std::int64_t(1) << 30;
// Bytes of a 16-bit image of that size in 64 bits; 0 when a side is not
// positive or the image would exceed kMaxImageBytes.
std::int64_t imageBytes(std::int64_t width, std::int64_t height);

}  // namespace vq4
