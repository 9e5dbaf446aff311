// The parameter text written into image sets and recorder comment files: a
// date line, then one block of fixed-width lines per camera, built from the
// settings its camera slot reports. Pure functions of those answers.
#pragma once

#include <ctime>
#include <string>
#include <vector>

namespace velmora_info {

// The settings a camera slot reports, by role.
struct CamSettings {
    int mode = 0, trigger = 0;
    int xStart = 1, xEnd = 2, yStart = 1, yEnd = 2;
    int binHorz = 0, binVert = 0;
    std::string text;  // the timing text, at most 400 characters
    int wordA = 0, wordB = 0, wordC = 0;
};

struct CamInfo {
    int family = 0;  // low byte of the camera type: 1 Lorvanta, 2 Brevisto, 3 VQ4
    CamSettings settings;
    int model = 0;
    std::string name;  // VQ4: the camera's name
    int serial = 0;
    int width = 0, height = 0;
    bool doubleImage = false;
    // The run took its timing from a flow file, line by line: its name and
    // lines stand in the block in place of one timing of the run.
    std::string flowFile;
    std::vector<std::string> flowLines;
};

// "Record Date: dd.mm.yyyy Time: hh:mm:ss\r\n"
std::string DateLine(const std::tm& local);
// "\r\n\r\nCamera Settings\r\n" and the family's lines.
std::string CameraBlock(const CamInfo& info);
// The lines of a run's flow file as the block gives them: the file's name
// and each line (the first 100, then how many more).
std::string FlowFileLines(const CamInfo& info);
// One row of a timing table: 27 blanks, "|", four cells from the comma-separated row text, "\r\n".
void InfoTableLine(std::string& text, const std::string& row);
// The parameter text a recorder comment file carries: what stands between
// its heading and its "Comment:" part, without the blank lines around it.
std::string SettingsOfCommentFile(const std::string& file);

// The VQ4 model table's entry for a model code ("camera" outside the table).
std::string ModelTableEntry(int model);

}  // namespace velmora_info
