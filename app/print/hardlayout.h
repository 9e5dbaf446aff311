// The text of an image hard copy: heading and the camera's parameter block by
// camera family and mode, as rows of the print grid. Widget-free, so the
// tables of every family are checked without a printer.
#pragma once

#include <string>
#include <vector>

// What the page knows of the camera (the slot's answers).
struct HardInput {
    int kamType = 0;  // 1 Lorvanta, 2 Brevisto, 3 VQ4
    bool demo = false;
    bool settingsFailed = false;
    int mode = 0, trigger = 0;
    int roiX1 = 1, roiX2 = 2, roiY1 = 1, roiY2 = 2;
    int binHorz = 0, binVert = 0;
    std::string text;  // the settings text
    int valueA = 0, valueB = 0;
    int model = 0;
    std::string cameraName;  // the name the camera gives (VQ4), as the camera dialog and the .rec file show it
    int numCameras = 1;
    int cameraIndex = 0;
    bool windowB = false;
    bool doubleImage = false;
    int imageWidth = 0, imageHeight = 0;    // of the camera's image
    int bitmapWidth = 0, bitmapHeight = 0;  // of the bitmap printed
};

struct HardText {
    int row = 0;
    std::string text;
};

// The parameter block: texts at column 7, and for some modes a ruled table
// (heading text among the texts; the unit row left-aligned, the value rows
// right-aligned).
struct HardBlock {
    std::vector<HardText> texts;
    bool table = false;
    int tableRow = 0;
    std::string unitRow;
    std::vector<std::string> valueRows;
    int nextRow = 7;
};

std::string HardHeading(const HardInput& in);
// The defaults of the page when the settings cannot be read or the camera is the demo camera.
void HardDefaults(HardInput& in);
HardBlock HardParameterBlock(const HardInput& in);
// "nyx" followed by the model's name suffix; the maker word alone outside the table.
std::string HardModelName(int model);

// Settings text helpers: tokens split at commas, blanks, CR and LF; lines at CR and LF.
std::vector<std::string> HardTokens(const std::string& text);
std::vector<std::string> HardLines(const std::string& text);
int HardNumber(const std::vector<std::string>& tokens, std::size_t i);
