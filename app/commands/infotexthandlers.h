// The parameter text of the cameras: the main frame's handlers, defined in
// infotextframe.cpp. frame/mainframe.h includes this inside class CMainFrame
// (public part); a command of this group is declared here.
    // The parameter text (date line, then a block per present and enabled
    // camera; camera -1 takes all of them) written at the file's position in
    // one write; false when the write failed.
    bool WriteInfoText(std::FILE* file, int camera);
    std::string InfoText(int camera);
    // One timing-table row appended to text.
    static void InfoTableLine(std::string& text, const std::string& row);
