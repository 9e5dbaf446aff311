// Program settings in the registry: the main frame's handlers, defined in
// settings.cpp. frame/mainframe.h includes this inside class CMainFrame
// (public part); a command of this group is declared here.
    void LoadSettings();
    void LoadRecorderOptions();
    // Writes the workspace, the options, the open image windows and the
    // cameras' orientation under the program's key.
    void SaveSettings();
    // The windows of the Window bits, with their stored rectangles and zooms.
    void ReopenStoredWindows(nyx::os::HKEY key, std::uint32_t windowBits);
    // An open image window gets its stored normal rectangle and zoom.
    void ApplyStoredPlacement(nyx::os::HKEY key, int camera, bool color, int half);
    CCamWinAnz* SettingsWindow(int camera, bool color, int half) const;
    bool SettingsWindowOpen(int camera, bool color, int half) const;
