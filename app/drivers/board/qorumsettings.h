// The arithmetic of the Brevisto settings window, without widgets: the
// camera type table, the exposure text (three decimals, always a decimal
// point), the limits of a typed exposure and the six information lines.
#pragma once

#include <string>

namespace qorum {

// The settings window's row for a camera type word: sensor size and line time.
struct CameraTypeRow {
    int width = 512;
    int height = 512;
    int lineTimeUs = 100;
};
CameraTypeRow cameraTypeRow(int type);
// "VGA (", "SVGA (", "HiRes (", "QE (" or "" by the camera type.
const char* modelWord(int type);
// The vertical binning "4" is offered unless the type has bit 0x10 or 0x20.
bool allowsBinning4(int type);

constexpr double kExposureMax = 65.5;
constexpr double kMinShortMs = 0.005;  // milliseconds
constexpr double kMinLongS = 0.001;    // seconds

// "%5.3f" below 10, "%6.3f" from 10, with a decimal point in any locale.
std::string formatExposure(double value);
// A decimal text as a number (a point, in any locale); false when the text
// is not one whole number.
bool parseExposure(const std::string& text, double& value);
// The text as a number for computing (0 when it is none).
double exposureValue(const std::string& text);
// The text's value times 1000, truncated: "0.290" gives 290, not the 289 a
// plain double product would (0.29 is stored a little below itself).
int exposureThousandths(const std::string& text);

// A typed exposure: a text below the minimum, above the maximum or with more
// than three decimals is cut to three decimals and limited. Returns true and
// the corrected text when it had to change; an incomplete number ("", "0.")
// and the start of a small one ("0", "0.0", "0.00") are left to the typist.
bool correctTypedExposure(const std::string& text, double minimum, std::string& corrected);
// The start of a small number that typing may still complete: "0", "0.",
// "0.0" or "0.00".
bool isExposureStart(const std::string& text);

// What the information lines show.
struct InfoState {
    int cameraType = 0;
    bool doubleImage = false;
    int temperature = 0;
    int modeIndex = 0;  // 0 async shutter, 1 double shutter, 2 video, 3 auto exposure
    bool longMode = false;
    double exposure = 0;  // the text's value: seconds in long mode, else milliseconds
    int hbinIndex = 0, vbinIndex = 0;
    int sensorWidth = 0, sensorHeight = 0;  // from the camera
    int triggerIndex = 0;
    int gainIndex = 0;
};
// Line n (0..5) of the information text.
std::string infoLine(const InfoState& s, int n);

}  // namespace qorum
