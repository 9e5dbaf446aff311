/*
 * Turns a filled HardInput into the heading and parameter block of a hard copy, without drawing.
 * HardParameterBlock picks a builder by camera family and, for KAM_LORVA, by the low four bits of
 * the mode. The builder appends texts with explicit row numbers from 7 on, and may add table rows
 * as strings of comma-ended cells. Values inside the settings text are found by their position
 * among its tokens or lines. nextRow tells the caller where the block ends, so a builder that
 * gains a row has to raise it too.
 */
#include "print/hardlayout.h"

#include "services/kamtype.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    // vsnprintf cuts a longer result at 511 characters and still ends it with a null.
    char buf[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    return buf;
}

// Model-name suffixes by bits 8..15 (row) and 4..7 (column) of the model code.
constexpr int kModelRows = 18, kModelColumns = 7;
// Entries left out are null and the "" fills a gap between two columns; HardModelName returns the
// bare "nyx" for both.
const char* const kModelNames[kModelRows][kModelColumns] = {
    {},
    {".lumen 1", ".lumen 1 QE", ".lumen 1 HS"},                // 0x01xx
    {".lumen 2", ".lumen 2 QE"},                                // 0x02xx
    {".lumen 3"},                                               // 0x03xx
    {}, {}, {}, {},
    {".vista 4", "", ".vista 4 QE", ".vista 4 HS", ".vista 4 UV"},  // 0x08xx
    {".vista 5"},                                               // 0x09xx
    {}, {}, {}, {}, {}, {},
    {".zefta", ".zefta HD", ".zefta 4K"},                       // 0x10xx
    {},
};

void add(HardBlock& b, int row, std::string text) { b.texts.push_back({row, std::move(text)}); }

// ROI values count blocks of 32 pixels from 1, and the last block belongs to the region: 1 to 20
// prints as 0-639. The line ends in CR LF, which lorvantaMirux cuts off.
std::string roiLine(const HardInput& in) {
    return format("ROI horz./vert.         :  %d-%d/%d-%d\r\n", in.roiX1 * 32 - 32, in.roiX2 * 32 - 1,
                  in.roiY1 * 32 - 32, in.roiY2 * 32 - 1);
}

// The upper 16 bits of the mode choose the mode line and bits 8 to 15 the gain line. The settings
// text holds the delay, then the exposure. An unknown mode or gain leaves a blank line, so the
// rows below keep their numbers.
void lorvantaLongExposure(const HardInput& in, HardBlock& b) {
    const std::vector<std::string> tokens = HardTokens(in.text);
    const int delay = HardNumber(tokens, 0), exposure = HardNumber(tokens, 1);
    const char* mode = " ";
    switch (static_cast<unsigned>(in.mode) & 0xFFFF0000u) {
    case 0: mode = "Camera Mode             :  Long Exposure (seq., busy out)"; break;
    case 0x10000: mode = "Camera Mode             :  Long Exposure (simultaneous, busy out)"; break;
    case 0x20000: mode = "Camera Mode             :  Long Exposure (seq., exposure out)"; break;
    case 0x30000: mode = "Camera Mode             :  Long Exposure (simultaneous, exposure out)"; break;
    case 0x80000: mode = "Camera Mode             :  Fastshutter"; break;
    case 0x90000: mode = "Camera Mode             :  Doubleshutter"; break;
    default: break;
    }
    add(b, 7, std::string(mode) + "\r\n");
    const char* gain = "";
    switch (in.mode & 0xFF00) {
    case 0: gain = "Gain setting            :  normal"; break;
    case 0x100: gain = "Gain setting            :  high"; break;
    case 0x300: gain = "Gain setting            :  low light mode"; break;
    default: break;
    }
    add(b, 8, std::string(gain) + "\r\n");
    add(b, 9, format("Picture Size horz./vert.:  %d/%d\r\n", in.imageWidth, in.imageHeight));
    add(b, 10, roiLine(in));
    add(b, 11, format("Binning horz./vert.     :  x%d/x%d\r\n", in.binHorz, in.binVert));
    const char* trigger = "none";
    switch (in.trigger) {
    case 0: trigger = "auto start, auto frame"; break;
    case 1: trigger = "auto start\r\n                           frame with ext. rising edge"; break;
    case 2: trigger = "auto start\r\n                           frame with ext. falling edge"; break;
    case 256: trigger = "seq. start\r\n                           frame with ext. rising edge"; break;
    case 512: trigger = "seq. start\r\n                           frame with ext. falling edge"; break;
    case 257: trigger = "seq. + frame start\r\n                           with ext. rising edge"; break;
    case 514: trigger = "seq. + frame start\r\n                           with ext. falling edge"; break;
    default: break;
    }
    // A trigger text with a line break takes two rows, so what follows moves down by one. Trigger
    // 257 puts delay and exposure on rows 14 and 15 and nextRow at 16; trigger 0 gives 13, 14 and
    // 15.
    const int s = std::strstr(trigger, "\r\n") ? 1 : 0;
    add(b, 12, std::string("Trigger mode            :  ") + trigger);
    // Bit 0x80000 is set in both shutter modes, 0x80000 and 0x90000; on model 7 their times are
    // printed in microseconds.
    const bool micro = in.model == 7 && (in.mode & 0x80000);
    // A negative value leaves its row empty without moving the others up. A missing token reads as
    // 0 and is printed.
    if (delay >= 0)
        add(b, 13 + s, format(micro ? "Delay                   :  %d us\r\n" : "Delay                   :  %d ms\r\n", delay));
    if (exposure >= 0)
        add(b, 14 + s,
            format(micro ? "Exposure                :  %d us\r\n" : "Exposure                :  %d ms\r\n", exposure));
    b.nextRow = 15 + s;
}

void lorvantaFastShutter(const HardInput& in, HardBlock& b) {
    const char* mode = " ";
    switch (static_cast<unsigned>(in.mode)) {
    case 1: mode = "Camera Mode             :  Fast Shutter Standard"; break;
    case 0x10001: mode = "Camera Mode             :  Double Shutter 200 nS"; break;
    case 0x20001: mode = "Camera Mode             :  Double Shutter 1 uS"; break;
    case 0x50001: mode = "Camera Mode             :  Fast Shutter Cycle"; break;
    default: break;
    }
    add(b, 7, mode);
    // With a double image the height of one half is stated: 2048 rows print as 1024.
    add(b, 8, format("Picture Size horz./vert.:  %d/%d\r\n", in.imageWidth,
                     in.doubleImage ? in.imageHeight / 2 : in.imageHeight));
    add(b, 9, roiLine(in));
    add(b, 10, format("Binning horz./vert.     :  x%d/x%d\r\n", in.binHorz, in.binVert));
    const char* trigger = "none";
    switch (in.trigger) {
    case 0: trigger = "no external synch."; break;
    case 1: trigger = "external rising edge"; break;
    case 2: trigger = "external falling edge"; break;
    default: break;
    }
    add(b, 11, std::string("External trigger        :  ") + trigger);
    b.nextRow = 12;
    if (in.mode != 1 && in.mode != 0x50001) return;
    add(b, 12, in.mode == 1 ? "Table delay/exposure    :    delay   exp.    delay   exp."
                            : "Table delay/exposure    :           no. of  delay   exp.");
    b.table = true;
    b.tableRow = 12;
    b.unitRow = in.mode == 1 ? " us, us, us, us," : "  , cycles, ns, ns,";
    const std::vector<std::string> lines = HardLines(in.text);
    // two lines make a row; a last single line is not printed
    for (std::size_t i = 0; i + 1 < lines.size(); i += 2) {
        // The lines "0,100" and "50,200" become the row "0,100,50,200,", four cells to match the
        // unit row. A first line starting with '-' drops the whole pair; a second one starting so
        // is left out, giving "0,100,,".
        const std::string& first = lines[i];
        const std::string& second = lines[i + 1];
        if (!first.empty() && first[0] == '-') continue;
        std::string row = first + ",";
        if (second.empty() || second[0] != '-') row += second;
        row += ",";
        b.valueRows.push_back(row);
        // Two value rows raise nextRow from 12 to 14, and CHard then starts the image at row 17.
        ++b.nextRow;
    }
}

void lorvantaMirux(const HardInput& in, HardBlock& b) {
    const std::vector<std::string> tokens = HardTokens(in.text);
    // Token 2 is not read. HardTokens ignores line breaks, so a first line with fewer than four
    // values would let table values slip into these places.
    const int decay = HardNumber(tokens, 0), gain = HardNumber(tokens, 1), loops = HardNumber(tokens, 3);
    const char* mode = " ";
    switch (static_cast<unsigned>(in.mode) & 0xFFFF0000u) {
    case 0: mode = "Channel Mode            :  Single Trigger"; break;
    case 0x10000: mode = "Channel Mode            :  Multi Trigger"; break;
    case 0x20000: mode = "Channel Mode            :  Double Shutter"; break;
    default: break;
    }
    add(b, 7, mode);
    const char* gainText = "";
    switch (in.mode & 0xFF00) {
    case 0: gainText = "Gain setting            :  normal"; break;
    case 0x100: gainText = "Gain setting            :  high"; break;
    default: break;
    }
    add(b, 8, std::string(gainText) + "\r\n");
    add(b, 9, format("Picture Size horz./vert.:  %d/%d", in.bitmapWidth, in.bitmapHeight));
    std::string roi = roiLine(in);
    roi.resize(roi.size() - 2);
    add(b, 10, roi);
    add(b, 11, format("Binning horz./vert.     :  x%d/x%d", in.binHorz, in.binVert));
    const char* trigger = in.trigger == 1 ? "rising edge" : in.trigger == 2 ? "falling edge" : "none";
    add(b, 12, std::string("External trigger        :  ") + trigger);
    add(b, 13, format("MCP - Decay             :  %d ms", decay));
    // The gain comes in tenths: 905 prints as 90.5 %.
    add(b, 14, format("MCP - Gain              :  %4.1f %c", gain / 10.0, '%'));
    b.nextRow = 15;
    if (loops != 0) {
        add(b, 15, format("Loops                   :  %d", loops));
        b.nextRow = 16;
    }
    // The heading sits on row 15, or on 16 after a loops line, and tableRow has to follow it.
    add(b, b.nextRow, "Table delay/exposure    :        delay         exposure");
    b.table = true;
    b.tableRow = b.nextRow;
    b.unitRow = " ms, ns, ms, ns,";
    // the table lines follow the four values of the first line
    std::vector<std::string> lines = HardLines(in.text);
    if (!lines.empty()) lines.erase(lines.begin());
    auto rowOf = [](const std::string& line) { return line + ","; };
    // With a double image, window A shows the first table line and window B the second. If that
    // line is missing the table has no value row. The '-' test of the loop below does not apply
    // here.
    if (in.doubleImage) {
        const std::size_t i = in.windowB ? 1 : 0;
        if (i < lines.size()) {
            b.valueRows.push_back(rowOf(lines[i]));
            ++b.nextRow;
        }
        return;
    }
    for (const std::string& line : lines) {
        if (!line.empty() && line[0] == '-') continue;
        b.valueRows.push_back(rowOf(line));
        ++b.nextRow;
    }
}

void brevisto(const HardInput& in, HardBlock& b) {
    // Bits 16 to 19 choose the mode: 0x20000 gives 2, the video mode, whose exposure is labelled S
    // instead of mS. The settings text is appended to that label as it came, without being parsed.
    const int kind = (in.mode >> 16) & 0xF;
    const char* mode = kind == 0   ? "Camera Mode             : Async. shutter"
                       : kind == 1 ? "Camera Mode             : Double shutter"
                       : kind == 2 ? "Camera Mode             : Video"
                                   : " ";
    add(b, 7, mode);
    add(b, 8, format("Picture Size horz./vert.: %d/%d", in.bitmapWidth, in.bitmapHeight));
    // Binning arrives as a code: 1 prints as x2, 2 as x4 and other values as x1.
    auto factor = [](int code) { return code == 1 ? 2 : code == 2 ? 4 : 1; };
    add(b, 9, format("Binning horz./vert.     : x%d/x%d", factor(in.binHorz), factor(in.binVert)));
    add(b, 10, std::string("Trigger mode            : ") + ((in.trigger & 1) == 0 ? "extern triggered" : "intern triggered"));
    add(b, 11, in.valueA != 0 ? "Analog Gain             : high" : "Analog Gain             : normal");
    add(b, 12, (kind == 2 ? std::string("Exposure in S           : ") : std::string("Exposure in mS          : ")) + in.text);
    b.nextRow = 13;
}

void vq4(const HardInput& in, HardBlock& b) {
    const std::vector<std::string> tokens = HardTokens(in.text);
    // The text gives the delay before the exposure, while the printed row has them the other way
    // round: "0,10" prints as 10.000000 ms / 0.000000 ms. A missing value counts as 0.
    const double delay = tokens.size() > 0 ? std::strtod(tokens[0].c_str(), nullptr) : 0.0;
    const double exposure = tokens.size() > 1 ? std::strtod(tokens[1].c_str(), nullptr) : 0.0;
    // the camera's own name, as everywhere else; the model table only when the camera gave none
    add(b, 7, "Camera Type             : " + (in.cameraName.empty() ? HardModelName(in.model) : in.cameraName));
    add(b, 8, format("Picture size horz./vert.: %d/%d", in.bitmapWidth, in.bitmapHeight));
    add(b, 9, format("ROI horz./vert.         : %d-%d/%d-%d\r\n", in.roiX1, in.roiX2, in.roiY1, in.roiY2));
    add(b, 10, format("Binning horz./vert.     : x%d/x%d", in.binHorz, in.binVert));
    add(b, 11, format("Exposure / Delay        : %3.6f ms / %3.6f ms", exposure, delay));
    add(b, 12, std::string("ADC-Operation           : ") + ((in.mode & 0x10) ? "2" : "1"));
    add(b, 13, std::string("Offset Regulation       : ") + ((in.mode & 0x20) ? "off" : "auto"));
    add(b, 14, std::string("IR-Sensitivity          : ") + ((in.mode & 0x40) ? "on" : "off"));
    // valueB is in hertz and is cut to whole megahertz, so 12500000 prints as 12. valueA below is
    // in hundredths, so 220 prints as 2.20.
    add(b, 15, format("Pixelrate               : %d MHz", in.valueB / 1000000));
    add(b, 16, format("Conversion factor       : %3.2f e/count", in.valueA / 100.0));
    b.nextRow = 17;
}

}  // namespace

// Separators in a row count as one and give no empty token, so "5,,7" has the 7 at position 1.
// Callers that read by position therefore depend on a text without empty fields.
std::vector<std::string> HardTokens(const std::string& text) {
    std::vector<std::string> out;
    std::string cur;
    for (char ch : text) {
        if (ch == ',' || ch == ' ' || ch == '\r' || ch == '\n') {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else {
            cur += ch;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

// Blank lines are dropped, which also makes CR LF a single break.
std::vector<std::string> HardLines(const std::string& text) {
    std::vector<std::string> out;
    std::string cur;
    for (char ch : text) {
        if (ch == '\r' || ch == '\n') {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else {
            cur += ch;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

// A missing token and one that does not start with a number both give 0, so callers cannot tell
// them from a real 0.
int HardNumber(const std::vector<std::string>& tokens, std::size_t i) {
    return i < tokens.size() ? std::atoi(tokens[i].c_str()) : 0;
}

// 0x0820 is row 8, column 2 and gives "nyx.vista 4 QE"; 0x1200 is row 18, past the table, and
// gives "nyx".
std::string HardModelName(int model) {
    const int row = (model >> 8) & 0xFF, column = (model >> 4) & 0xF;
    if (row >= kModelRows || column >= kModelColumns) return "nyx";
    const char* suffix = kModelNames[row][column];
    return std::string("nyx") + (suffix ? suffix : "");
}

// Resets what getsettings would have filled; camera type, index and window stay. Mode 0 gives a
// KAM_LORVA page the long exposure layout, and its ROI of 1 to 2 prints as 0-63.
void HardDefaults(HardInput& in) {
    in.mode = 0;
    in.trigger = 0;
    in.roiX1 = 1;
    in.roiX2 = 2;
    in.roiY1 = 1;
    in.roiY2 = 2;
    in.binHorz = 0;
    in.binVert = 0;
    in.valueA = 0;
    in.valueB = 0;
    in.text.clear();
}

// The camera number is left out unless there are several cameras. The index counts from 0: index 1
// with a double image in window B gives "Camera 2B".
std::string HardHeading(const HardInput& in) {
    if (in.numCameras <= 1) {
        if (!in.doubleImage) return "Velmora - Print Of Image";
        return in.windowB ? "Velmora - Print Of Image Window B" : "Velmora - Print Of Image Window A";
    }
    const char* fmt = !in.doubleImage ? "Velmora - Print Of Camera %d"
                      : in.windowB    ? "Velmora - Print Of Camera %dB"
                                      : "Velmora - Print Of Camera %dA";
    return format(fmt, in.cameraIndex + 1);
}

HardBlock HardParameterBlock(const HardInput& in) {
    HardBlock b;
    if (in.kamType == KAM_LORVA) {
        // The low four bits choose the builder, so 0x50001 goes to lorvantaFastShutter. An unknown
        // camera family leaves the block empty with nextRow at 7, as the default case does.
        switch (in.mode & 0xF) {
        case 0: lorvantaLongExposure(in, b); break;
        case 1: lorvantaFastShutter(in, b); break;
        case 5: lorvantaMirux(in, b); break;
        default: b.nextRow = 7; break;  // no parameter lines
        }
    } else if (in.kamType == KAM_QORUM) {
        brevisto(in, b);
    } else if (in.kamType == KAM_VQ4) {
        vq4(in, b);
    }
    return b;
}
