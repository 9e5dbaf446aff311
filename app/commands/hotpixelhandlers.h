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
    // Every present and enabled camera stops correcting.
    void SwitchHotPixelsOff();
    void RegisterHotPixelCommands();
