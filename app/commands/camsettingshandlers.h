// Camera settings files and set-to-all: the main frame's handlers, defined in
// camsettings.cpp. frame/mainframe.h includes this inside class CMainFrame
// (public part); a command of this group is declared here.
    void RegisterCameraSettingsCommands();
    void OnLoadCameraSettings();
    void OnSaveCameraSettings();
    // Copies the parts of Set2All from the first camera whose control dialog is open to every camera.
    void OnSetToAllChannels();
    void OnSetupSetTo();
    void OnUpdateLoadCameraSettings(nyx::qt::CmdUI& ui);
    void OnUpdateSaveCameraSettings(nyx::qt::CmdUI& ui);
    void OnUpdateSetToAllChannels(nyx::qt::CmdUI& ui);
    // The first present camera whose control dialog is open, or -1.
    int SetToAllSource();
