// Hot-pixel commands: the main frame's handlers, defined in hotpixelcmd.cpp.
// frame/mainframe.h includes this inside class CMainFrame (public part); a
// command of this group is declared here.
    // Create Hot Pixel List (41001): the camera choice; DoToolCameraCommand checks the camera.
    void OnCreateHotPixelList();
    // The hot-pixel dialog for the chosen camera's current image (a previous one goes).
    void OpenHotPixelDialog(int camera);
    // The hot-pixel dialog goes: it reads a camera's image, so it goes before a camera closes.
    void CloseHotPixelDialog();
    // Hotpixel Correction (41002): loads a list for every camera, or switches the correction off.
    void OnHotpixelCorrection();
    // Every present camera stops correcting (a disabled one too: it corrects
    // again once enabled otherwise); no camera counts as having a list.
    void SwitchHotPixelsOff();
    // The camera leaves the correction (switched off, closed, scanned anew):
    // it stops correcting and no longer counts as having a list.
    void ForgetHotPixelList(int camera);
    // The camera has the list it was given by the correction.
    bool HasHotPixelList(int camera) const;
    void RegisterHotPixelCommands();
