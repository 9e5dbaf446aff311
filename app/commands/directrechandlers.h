// Direct recording to file: the main frame's handlers, defined in
// directrec.cpp. frame/mainframe.h includes this inside class CMainFrame
// (public part); a command of this group is declared here.
    // Direct Record To File (41094): starts a direct recording, or stops the one running.
    void OnDirectRecordToFile();
    void OnUpdateDirectRecordToFile(nyx::qt::CmdUI& ui);
    // Every present and enabled camera stopped, the run flags cleared.
    void StopDirectRecording();
    void RegisterDirectRecordCommands();
