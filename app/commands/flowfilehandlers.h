// Flow-file recording: the main frame's handlers, defined in flowrec.cpp.
// frame/mainframe.h includes this inside class CMainFrame (public part); a
// command of this group is declared here.
    // Record with 'Flowfile' (41100); its rule clears flowFileRecording whenever it disables the command.
    void OnRecordWithFlowfile();
    void OnUpdateRecordWithFlowfile(nyx::qt::CmdUI& ui);
    void RegisterFlowFileCommands();
    // The camera leaves flow-file recording (switched off, closed, scanned
    // anew): it no longer counts as having a flow file.
    void ForgetFlowFile(int camera);
    // The camera was given a flow file by the command.
    bool HasFlowFile(int camera) const;
