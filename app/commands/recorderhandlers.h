// Recorder control, recorder settings and automatic segment switching: the
// main frame's handlers, defined in recorderopen.cpp, recorderrun.cpp,
// recsettings.cpp, segswitch.cpp. frame/mainframe.h includes this inside class
// CMainFrame (public part); a command of this group is declared here.
    // The recorder memory's busy side: allocate now / the user cancelled.
    LRESULT OnMemAllocStart();
    LRESULT OnMemAllocCancel();
    void RegisterRecorderCommands();
    // Open Recorder (41075): shows the bar and allocates the memory, or stops
    // a run, frees the memory, empties every recorder and hides the bar.
    void OnOpenRecorder();
    // Splits the shared block again and empties every recorder; true.
    bool ResetRecorders();
    // False when the user keeps the recorded images.
    bool ConfirmRedistributeMemory();
    void OnRecMemorySettings();
    // Acquire Sequence (41079) and Stop Recorder (41080), toggles also called directly.
    void OnAcquireSequence();
    void OnStopRecorder();
    // The recorder memory is allocated.
    bool RecorderAllocated() const;
    // No recorder memory after all (an allocation cancelled or failed): the
    // frame shows it as when none was opened (bar hidden, "Recorder not
    // available" in the status bar); rings set up on a block that is gone
    // now are emptied.
    void ShowRecorderNotAllocated(bool ringsHadBlock);
    // The recorder pane's text while no recorder memory is allocated, naming
    // the command that gives one only when the user can give it now; shown
    // (and kept up to date as the active camera changes) by ShowRecorderNotAvailable.
    const char* RecorderNotAvailableText() const;
    void ShowRecorderNotAvailable();
    // Shows the recorder bar at the top of the frame (its tool bar flag set).
    void ShowRecorderBar();
    // The cameras' image sizes and which of them take part, for an allocation of the block.
    void PrepareRecorderShares();
    void EmptyRecorders();
    // The camera's synch mode (1 master, 2 slave) and record-stop event mode; 0 for other than VQ4 cameras.
    int CameraSynchMode(int camera);
    int RecordStopEventMode(int camera);
    // Stops the recording cameras, masters first: the images still pending by
    // record-stop events (0: all stopped). stopCommand: Stop Recorder's form,
    // which stops every master first and resumes and wakes the threads.
    int StopRecordingCameras(bool stopCommand);
    // The stopped recording's images are unsaved in every camera whose recorder holds some.
    void MarkRecordingUnsaved();
    // Why a recording cannot start as set (a camera recording into its camera
    // memory with averaging on stores nothing); empty when it can.
    std::string AveragingRefusal() const;
    void LoadRecorderStrip(int bitmapId);
    void DeleteStatusProgressBar();
    void DestroyBrowserWindows();
    void RegisterRecorderSettingsCommands();
    void RegisterSegmentSwitchingCommands();
    // Recorder Settings (41084): the recorder range of the active camera (or
    // of all cameras), wrap-around, averaging, damping, reverse replay and the
    // replay speed.
    void OnRecorderSettings();
    // Auto RecBANK Segment Switching (41127): the option and its segments; a
    // balloon says why it went off when the cameras' segments cannot hold it.
    void OnAutoRecBankSegmentSwitching();
    // Switches the option off where a camera's segments cannot hold it; 0 (and
    // off) when a camera records into PC memory, else 1.
    int UpdateRecBankSegmentSwitching();
    void OnUpdateAutoRecBankSegmentSwitching(nyx::qt::CmdUI& ui);
