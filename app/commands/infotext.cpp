/*
 * Builds the plain-text description of a camera's settings, line by line with CR LF. CameraBlock
 * is the entry: it picks a block by the low byte of the family, and family 1 is split again by the
 * low four bits of the mode. The blocks leave their timing out when the camera has flow lines,
 * because CameraBlock then appends those itself through FlowFileLines. Timing otherwise comes from
 * the settings' text, cut up by linesOf and valuesOf and, for tables, drawn by InfoTableLine.
 * SettingsOfCommentFile goes the other way and takes the settings text out of a stored comment
 * file.
 */
#include "commands/infotext.h"

#include "os/number_format.h"

#include <charconv>
#include <vector>

namespace velmora_info {

namespace {

using nyx::os::stringFormatC;

// As wide as a label with its colon and two blanks (24 + 1 + 2), so continuation lines and tables
// start under the values.
const std::string kIndent(27, ' ');
const char* const kBar = "                           |__________|__________|__________|__________|\r\n";
const char* const kTop = "                            ___________________________________________\r\n";

// Lines of a timing text, split at CR and LF (empty ones dropped).
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::string cur;
    for (const char c : text) {
        if (c == '\r' || c == '\n') {
            // CR LF makes one split, since the empty piece between the two is dropped. Callers
            // rely on no line being empty when they look at its first character.
            if (!cur.empty()) lines.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) lines.push_back(cur);
    return lines;
}

// Values of a line, separated by commas and blanks.
std::vector<std::string> valuesOf(const std::string& line) {
    std::vector<std::string> values;
    std::string cur;
    for (const char c : line) {
        if (c == ',' || c == ' ' || c == '\t') {
            // Runs of separators count as one, so "10, 20" gives two values, but an empty field
            // does not keep its place: "1,,3" gives 1 and 3.
            if (!cur.empty()) values.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) values.push_back(cur);
    return values;
}

// A missing value, or one that does not start with a number, gives 0. Trailing text is ignored:
// "12ms" gives 12.
int intValue(const std::vector<std::string>& v, std::size_t i) {
    int out = 0;
    if (i < v.size()) std::from_chars(v[i].data(), v[i].data() + v[i].size(), out);
    return out;
}

// Follows intValue's rules for missing and unreadable values; from_chars expects a decimal point
// whatever the locale.
double doubleValue(const std::vector<std::string>& v, std::size_t i) {
    double out = 0;
    if (i < v.size()) std::from_chars(v[i].data(), v[i].data() + v[i].size(), out);
    return out;
}

std::string gainLine(int mode) {
    // The gain sits in bits 8 to 15: mode 0x0100 gives 1, "high". Any value above 1 leaves a blank
    // line in its place.
    const int gain = (mode >> 8) & 0xFF;
    if (gain == 0) return "Gain setting            :  normal\r\n";
    if (gain == 1) return "Gain setting            :  high\r\n";
    return " \r\n";
}

// The height is a parameter because callers with a double image pass half of c.height.
std::string sizeRoiBinning(const CamInfo& c, int height) {
    const CamSettings& s = c.settings;
    std::string t = stringFormatC("Picture Size horz./vert.:  %d/%d\r\n", c.width, height);
    // The region is stored in 1-based blocks of 32 pixels and printed as 0-based pixels: xStart 1
    // and xEnd 20 give 0-639.
    t += stringFormatC("ROI horz./vert.         :  %d-%d/%d-%d\r\n", (s.xStart - 1) * 32, s.xEnd * 32 - 1,
                       (s.yStart - 1) * 32, s.yEnd * 32 - 1);
    t += stringFormatC("Binning horz./vert.     :  x%d/x%d\r\n", s.binHorz, s.binVert);
    return t;
}

std::string lorvantaLongExposure(const CamInfo& c) {
    const CamSettings& s = c.settings;
    std::string t;
    // Only the upper 16 bits name the mode here; the lower ones hold the gain and the type that
    // lorvantaBlock has already used. An unknown mode prints a blank.
    switch (static_cast<unsigned>(s.mode) & 0xFFFF0000u) {
    case 0x00000: t = "Camera Mode             :  Long Exposure (seq., busy out)"; break;
    case 0x10000: t = "Camera Mode             :  Long Exposure (simultaneous, busy out)"; break;
    case 0x20000: t = "Camera Mode             :  Long Exposure (seq., exposure out)"; break;
    case 0x30000: t = "Camera Mode             :  Long Exposure (simultaneous, exposure out)"; break;
    case 0x80000: t = "Camera Mode             :  Fastshutter"; break;
    case 0x90000: t = "Camera Mode             :  Doubleshutter"; break;
    default: t = " "; break;
    }
    t += "\r\n" + gainLine(s.mode) + sizeRoiBinning(c, c.height);
    t += "Trigger mode            :  ";
    switch (s.trigger) {
    case 0: t += "auto start, auto frame"; break;
    case 1: t += "auto start\r\n" + kIndent + "frame with ext. rising edge"; break;
    case 2: t += "auto start\r\n" + kIndent + "frame with ext. falling edge"; break;
    case 256: t += "seq. start\r\n" + kIndent + "frame with ext. rising edge"; break;
    case 257: t += "seq. + frame start\r\n" + kIndent + "with ext. rising edge"; break;
    case 512: t += "seq. start\r\n" + kIndent + "frame with ext. falling edge"; break;
    case 514: t += "seq. + frame start\r\n" + kIndent + "with ext. falling edge"; break;
    default: t += "none"; break;
    }
    t += "\r\n";
    if (!c.flowLines.empty()) return t;  // the flow file's lines follow the block
    const std::vector<std::string> v = valuesOf(s.text);
    // The text holds the delay first, then the exposure. A missing value reads as 0 and is
    // printed; a negative one suppresses its line.
    const int delay = intValue(v, 0), exposure = intValue(v, 1);
    // Bit 0x80000 is set in both 0x80000 and 0x90000, so on model 7 the Fastshutter and
    // Doubleshutter modes are given in microseconds.
    const bool micro = c.model == 7 && (s.mode & 0x80000) != 0;
    if (delay >= 0) t += stringFormatC(micro ? "Delay                   :  %d us\r\n" : "Delay                   :  %d ms\r\n", delay);
    if (exposure >= 0)
        t += stringFormatC(micro ? "Exposure                :  %d us\r\n" : "Exposure                :  %d ms\r\n", exposure);
    return t;
}

std::string lorvantaFastShutter(const CamInfo& c) {
    const CamSettings& s = c.settings;
    // Clears bits 4 to 15, among them the gain, so that mode 0x10101 compares as 0x10001.
    const unsigned shutter = static_cast<unsigned>(s.mode) & ~0xFFF0u;
    std::string t;
    switch (shutter) {
    case 0x00001: t = "Camera Mode             :  Fast Shutter Standard"; break;
    case 0x10001: t = "Camera Mode             :  Double Shutter 200 nS"; break;
    case 0x20001: t = "Camera Mode             :  Double Shutter 1 uS"; break;
    case 0x50001: t = "Camera Mode             :  Fast Shutter Cycle"; break;
    default: t = " "; break;
    }
    // A double image holds two pictures in its height: 1040 lines are reported as 520.
    t += "\r\n" + gainLine(s.mode) + sizeRoiBinning(c, c.doubleImage ? c.height / 2 : c.height);
    t += "External trigger        :  ";
    t += s.trigger == 0 ? "no external synch." : s.trigger == 1 ? "external rising edge"
                                                 : s.trigger == 2 ? "external falling edge" : "none";
    t += "\r\n";
    // Only the standard and cycle modes have a timing table; the two double shutter modes end
    // here.
    if (shutter != 0x00001 && shutter != 0x50001) return t;
    if (!c.flowLines.empty()) return t;
    const bool standard = shutter == 0x00001;
    t += kTop;
    t += standard ? "Table delay/exposure    :  | delay    | exp.     | delay    | exp.     |\r\n"
                  : "Table delay/exposure    :  |          | no. of   | delay    | exp.     |\r\n";
    t += kBar;
    t += standard ? "                           | us       | us       | us       | us       |\r\n"
                  : "                           |          | cycles   | ns       | ns       |\r\n";
    t += kBar;
    const std::vector<std::string> lines = linesOf(s.text);
    // Two text lines make one table row: "5,10" and "20,30" become "5,10,20,30,". A last line
    // without a partner is not shown.
    for (std::size_t i = 0; i + 1 < lines.size(); i += 2) {
        const std::string& first = lines[i];
        const std::string& second = lines[i + 1];
        std::string row = first;
        // A second line starting with '-' is left out and its two cells stay blank; a first line
        // starting with '-' drops the whole row.
        if (second[0] != '-') row += "," + second;
        // The closing comma is needed because InfoTableLine takes a cell only up to a comma.
        row += ",";
        if (first[0] != '-') InfoTableLine(t, row);
    }
    t += kBar;
    return t;
}

std::string lorvantaMcp(const CamInfo& c) {
    const CamSettings& s = c.settings;
    const unsigned shutter = static_cast<unsigned>(s.mode) & ~0xFFF0u;
    std::string t;
    switch (shutter) {
    case 0x00005: t = "Camera Mode             :  Single Trigger"; break;
    case 0x10005: t = "Camera Mode             :  Multi Trigger"; break;
    case 0x20005: t = "Camera Mode             :  Double Shutter"; break;
    default: t = " "; break;
    }
    t += "\r\n" + gainLine(s.mode) + sizeRoiBinning(c, c.doubleImage ? c.height / 2 : c.height);
    t += "External trigger        :  ";
    t += s.trigger == 1 ? "rising edge" : s.trigger == 2 ? "falling edge" : "none";
    t += "\r\n";
    if (!c.flowLines.empty()) return t;
    const std::vector<std::string> lines = linesOf(s.text);
    // The first line holds general values, not a table row: index 0 is the decay, 1 the gain in
    // tenths of a percent (655 prints 65.5 %), 3 the loops. Without any lines all read as 0.
    const std::vector<std::string> head = lines.empty() ? std::vector<std::string>() : valuesOf(lines[0]);
    t += stringFormatC("MCP - Decay             :  %d ms\r\n", intValue(head, 0));
    t += stringFormatC("MCP - Gain              :  %4.1f %c\r\n", intValue(head, 1) / 10.0, '%');
    // Zero or missing loops print no line.
    if (intValue(head, 3) != 0) t += stringFormatC("Loops                   :  %d\r\n", intValue(head, 3));
    t += kTop;
    t += "Table delay/exposure    :  |        delay        |     exposure        |\r\n";
    t += "                           |_____________________|_____________________|\r\n";
    t += "                           | ms       | ns       | ms       | ns       |\r\n";
    t += kBar;
    for (std::size_t i = 1; i < lines.size(); ++i)
        if (lines[i][0] != '-') InfoTableLine(t, lines[i] + ",");
    t += kBar;
    return t;
}

// A type other than 0, 1 or 5 gives an empty block, leaving only CameraBlock's heading and
// possible flow lines.
std::string lorvantaBlock(const CamInfo& c) {
    switch (c.settings.mode & 0xF) {
    case 0: return lorvantaLongExposure(c);
    case 1: return lorvantaFastShutter(c);
    case 5: return lorvantaMcp(c);
    default: return {};
    }
}

int binningFactor(int code, bool* known) {
    *known = code >= 0 && code <= 2;
    // Codes are powers of two: 0, 1 and 2 print as x1, x2 and x4.
    return *known ? 1 << code : code;
}

std::string brevistoBlock(const CamInfo& c) {
    const CamSettings& s = c.settings;
    // The mode is in bits 16 to 19, and it also decides below whether the exposure text is
    // labelled S or mS.
    const int mode = (s.mode >> 16) & 0xF;
    std::string t = mode == 0   ? "Camera Mode             : Async. shutter"
                    : mode == 1 ? "Camera Mode             : Double shutter"
                    : mode == 2 ? "Camera Mode             : Video"
                                : " ";
    t += "\r\n";
    t += stringFormatC("Picture Size horz./vert.: %d/%d\r\n", c.width, c.doubleImage ? c.height / 2 : c.height);
    // an unknown binning code is printed as it is
    bool known = false;
    const int h = binningFactor(s.binHorz, &known);
    const int v = binningFactor(s.binVert, &known);
    t += stringFormatC("Binning horz./vert.     : x%d/x%d\r\n", h, v);
    t += "Trigger mode            : ";
    t += s.trigger == 0 ? "extern triggered" : s.trigger == 1 ? "intern triggered" : "none";
    t += "\r\n";
    t += s.wordA != 0 ? "Analog Gain             : high\r\n" : "Analog Gain             : low\r\n";
    t += stringFormatC("Analog Offset           : %d\r\n", s.wordB);
    // The text is printed as it stands, without parsing or conversion.
    if (c.flowLines.empty())
        t += (mode == 2 ? "Exposure in S           : " : "Exposure in mS          : ") + s.text + "\r\n";
    return t;
}

std::string vq4Block(const CamInfo& c) {
    const CamSettings& s = c.settings;
    std::string t;
    // The general name is replaced by the model table's entry; for a model the table does not
    // know, the result is "nyx.camera" again.
    if (c.name == "nyx.camera")
        t = "Camera Type             : nyx." + ModelTableEntry(c.model) + "\r\n";
    else
        t = "Camera Type             : " + c.name + "\r\n";
    t += stringFormatC("Picture Size horz./vert.: %d/%d\r\n", c.width, c.doubleImage ? c.height / 2 : c.height);
    // Printed as stored, without the 32-pixel conversion of sizeRoiBinning.
    t += stringFormatC("ROI horz./vert.         : %d-%d/%d-%d\r\n", s.xStart, s.xEnd, s.yStart, s.yEnd);
    t += stringFormatC("Binning horz./vert.     : x%d/x%d\r\n", s.binHorz, s.binVert);
    const std::vector<std::string> v = valuesOf(s.text);
    // Tested first, so this line appears even with flow lines, which CameraBlock still appends.
    if (s.mode & 0x100) {
        t += "Timing depends on master: -\r\n";
    } else if (!c.flowLines.empty()) {
        // the flow file's lines follow the block
    } else if (!v.empty() && v[0].find("fps") != std::string::npos) {
        // Needs "fps" attached to the first value, as in "25fps,10": valuesOf would split it off
        // at a blank. The number is read up to the f.
        t += stringFormatC("Framerate / Exposure    : %6.3f fps / %6.6f ms\r\n", doubleValue(v, 0), doubleValue(v, 1));
    } else {
        // The text has the delay first but the label names the exposure first, hence the swapped
        // indices.
        t += stringFormatC("Exposure / Delay        : %3.6f ms / %3.6f ms\r\n", doubleValue(v, 1), doubleValue(v, 0));
    }
    t += std::string("ADC-Operation           : ") + ((s.mode & 0x10) ? "2" : "1") + "\r\n";
    t += std::string("Offset Regulation       : ") + ((s.mode & 0x20) ? "off" : "auto") + "\r\n";
    t += std::string("IR-Sensitivity          : ") + ((s.mode & 0x40) ? "on" : "off") + "\r\n";
    // Converts to whole MHz and drops the remainder: 95000000 prints as 95.
    t += stringFormatC("Pixelrate               : %d MHz\r\n", static_cast<int>(static_cast<unsigned>(s.wordB) / 1000000u));
    // Stored in hundredths: 46 prints as 0.46.
    t += stringFormatC("Conversion factor       : %3.2f e/count\r\n", s.wordA / 100.0);
    t += stringFormatC("Camera serial number    : %d\r\n", c.serial);
    // Printed only for names containing "zefta". The slave bit is tested first and wins if both
    // are set; with neither there is no line.
    if (c.name.find("zefta") != std::string::npos) {
        if (s.mode & 0x2000)
            t += "Master/Slave Mode       : Slave\r\n";
        else if (s.mode & 0x1000)
            t += "Master/Slave Mode       : Master\r\n";
    }
    return t;
}

}  // namespace

std::string DateLine(const std::tm& t) {
    // std::tm counts months from 0 and years from 1900, hence the two additions.
    return stringFormatC("Record Date: %02d.%02d.%04d Time: %02d:%02d:%02d\r\n", t.tm_mday, t.tm_mon + 1,
                         t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
}

std::string ModelTableEntry(int model) {
    // Bits 8 to 15 give the row and bits 4 to 7 the column; the lowest four bits are ignored, so
    // 0x0220 and 0x0221 both give "3500".
    const int row = (model >> 8) & 0xFF, column = (model >> 4) & 0xF;
    if (row == 1 && column == 0) return "3100 hs";
    if (row == 2 && column == 0) return "3200";
    if (row == 2 && column == 2) return "3500";
    if (row == 2 && column == 4) return "5000";
    if (row == 2 && column == 6) return "7000";
    if (row == 8 && column == 0) return "ZQT";
    return "camera";  // every other entry, and codes outside the 9 x 7 table
}

void InfoTableLine(std::string& text, const std::string& row) {
    text += kIndent + "|";
    std::string rest = row;
    // Always draws four cells: "5,10," fills two and leaves two blank. Text after the last comma
    // is not shown.
    for (int cell = 0; cell < 4; ++cell) {
        std::string value;
        const std::size_t comma = rest.find(',');
        if (comma != std::string::npos) {
            value = rest.substr(0, comma);
            rest.erase(0, comma + 1);
        }
        // Values are right-aligned in nine characters: "12" gets seven blanks before it. The limit
        // of 8 keeps 9 - n from wrapping; a longer value is printed whole and widens its cell.
        const std::size_t n = value.size() > 8 ? 8 : value.size();
        text += std::string(9 - n, ' ') + value + " |";
    }
    text += "\r\n";
}

std::string CameraBlock(const CamInfo& c) {
    std::string t = "\r\n\r\nCamera Settings\r\n";
    // An unknown family adds nothing to the heading, but flow lines are still appended below.
    switch (c.family & 0xFF) {
    case 1: t += lorvantaBlock(c); break;
    case 2: t += brevistoBlock(c); break;
    case 3: t += vq4Block(c); break;
    default: break;
    }
    if (!c.flowLines.empty()) t += FlowFileLines(c);
    return t;
}

std::string FlowFileLines(const CamInfo& c) {
    constexpr std::size_t kShown = 100;  // a long file: its first lines, and how many more it has
    // Accepts both kinds of path separator, so only the file's own name is printed.
    const std::size_t slash = c.flowFile.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? c.flowFile : c.flowFile.substr(slash + 1);
    const char* meaning = (c.family & 0xFF) == 3   ? "delay, exposure in ms"
                          : (c.family & 0xFF) == 2 ? "exposure"
                                                   : "timing table";
    std::string t = "Timing                  : flow file " + name + ", one line per image (" + meaning + ")\r\n";
    // With 250 lines, the first 100 are listed and the line after the loop says "150 more lines".
    for (std::size_t i = 0; i < c.flowLines.size() && i < kShown; ++i) {
        const std::string label = "Flow file line " + std::to_string(i + 1);
        // Labels are padded to 24 characters, the column where the other lines have their colon.
        t += stringFormatC("%-24s: %s\r\n", label.c_str(), c.flowLines[i].c_str());
    }
    if (c.flowLines.size() > kShown)
        t += stringFormatC("%-24s: %d more lines\r\n", "", static_cast<int>(c.flowLines.size() - kShown));
    return t;
}

std::string SettingsOfCommentFile(const std::string& file) {
    static const char kHead[] = "NYX - Velmora Recorder Comment File";
    std::size_t from = 0;
    // The sizes leave out the literal's terminating zero byte. A file without this heading is read
    // from its start.
    if (file.compare(0, sizeof kHead - 1, kHead) == 0) from = sizeof kHead - 1;
    // The line break belongs to the search text, so "Comment:" in the middle of a line does not
    // end the settings. Without the heading everything up to the end counts.
    std::size_t to = file.find("\r\nComment:", from);
    if (to == std::string::npos) to = file.size();
    while (from < to && (file[from] == '\r' || file[from] == '\n')) ++from;
    while (to > from && (file[to - 1] == '\r' || file[to - 1] == '\n')) --to;
    // Line ends are trimmed on both sides, those inside stay: "\r\nA\r\nB\r\n" gives "A\r\nB".
    // Text made only of line ends gives an empty string.
    return file.substr(from, to - from);
}

}  // namespace velmora_info
