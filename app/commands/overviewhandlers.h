// The camera settings overview: the main frame's handlers, defined in
// overview.cpp. frame/mainframe.h includes this inside class CMainFrame
// (public part); a command of this group is declared here.
    // View Settings (41141): a new overview; refilled when open; filled.
    void OnViewSettings();
    void RefreshSettingsView();
    void SettingsOverviewText();
    // The names typed in the open overview go to their cameras; at the frame's close also the window goes.
    void ApplyOverviewNames();
    void CloseSettingsViewAtClose();
    void RegisterOverviewCommands();
