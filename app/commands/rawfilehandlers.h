// Raw image files: open, save, drop, a file handed over by a later start, and
// every camera's image saved at once: the main frame's handlers, defined in
// rawfiles.cpp, handover.cpp. frame/mainframe.h includes this inside class
// CMainFrame (public part); a command of this group is declared here.
    // A file handed over by a later start: 1 taken (at once, or once the open
    // box or dialog has closed), 0 refused while a run is active.
    int OnOpenFileRequest(const std::string& ext, const std::string& path);
    // A file handed over during a run opens once the run has ended (idle
    // pass), and one handed over while a box is open once it has closed.
    void OpenPendingHandOver();
    // The frame in front, its own tool windows and an open box or dialog above it.
    void BringToFront();
    void ArmHandOverPoll();
    // The command line's or a handed-over file: LoadImageFile, or the observer
    // installed by SetOpenFileHandler.
    void OpenRequestedFile(const std::string& ext, const std::string& path, bool bringToFront);
    void RegisterRawFileCommands();
    // The active MDI child when it is one of the image windows: its camera, half and kind.
    bool ActiveImageWindow(int* camera, int* half, bool* color) const;
    // An open image window of a camera (active or not): its half and kind.
    bool OpenImageWindowOf(int camera, int* half, bool* color) const;
    // Makes the file ("b16" or "tif") a camera's current image and shows it.
    void LoadImageFile(const std::string& ext, const std::string& path, bool bringToFront);
    void OnOpenRawFile();
    // Also the key handler's quick save (quickSaveRequest, quickSaveMode 2 without the dialog).
    void OnSaveRawFile();
    void OnDropFile(const std::string& path);
    // Opening a raw file leaves the shown image set: its comment window goes.
    void CloseSetComment();
    // Save Raw File and Export File for all cameras: every usable camera's windows
    // lose their file title, then save(slot, isDouble, folder + stem + "C<n>")
    // writes its files; the first error is shown and ends the walk.
    void SaveEveryCamerasImage(const std::string& folder, const std::string& stem,
                               const std::function<int(CKamSlot& slot, bool isDouble, const std::string& base)>& save);
