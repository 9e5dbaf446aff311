// Export of recorder sequences and of the current image: the main frame's
// handlers, defined in exportsequence.cpp, exportfile.cpp. frame/mainframe.h
// includes this inside class CMainFrame (public part); a command of this group
// is declared here.
    void RegisterExportCommands();
    // 41136: the images of one camera's recorder into files other programs read.
    void OnExportRecorderSequence();
    void OnUpdateExportRecorderSequence(nyx::qt::CmdUI& ui);
    // 41137: the current image; also the key handler's quick save (quickSaveRequest,
    // quickSaveMode 2 without the dialog).
    void OnExportFile();
    void OnUpdateExportFile(nyx::qt::CmdUI& ui);
