// Recorder sequences on disk: the main frame's handlers, defined in
// seqopen.cpp, seqsave.cpp. frame/mainframe.h includes this inside class
// CMainFrame (public part); a command of this group is declared here.
    void RegisterSequenceCommands();
    // Save Raw Recorder Sequence (41078): one camera's recorder to numbered files or one sequence file.
    void OnSaveRawRecorderSequence();
    // Open Raw Recorder Sequence (41077): a sequence on disk into one camera's recorder, or worked from disk.
    void OnOpenRawRecorderSequence();
