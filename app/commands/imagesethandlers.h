// Image sets and their comments: the main frame's handlers, defined in
// imagesets.cpp. frame/mainframe.h includes this inside class CMainFrame
// (public part); a command of this group is declared here.
    // Image sets: the raw files of every camera beside a .set file with the windows and the comment.
    void RegisterImageSetCommands();
    void OnSaveRawFileSet();
    void OnOpenRawFileSet();
