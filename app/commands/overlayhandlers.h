// Channel overlay: the main frame's handlers, defined in overlaycmd.cpp.
// frame/mainframe.h includes this inside class CMainFrame (public part); a
// command of this group is declared here.
    // 41138: the overlay panel and the "Overlay" window (an open pair is replaced).
    void OnOverlay();
    // WM_OVERLAY_CHANGED from the panel: wParam -1 closes the overlay, anything else changes nothing.
    LRESULT OnOverlayChanged(WPARAM wParam, LPARAM lParam);
    // The overlay panel is destroyed and its pointer cleared (the window stays).
    void CloseOverlayDialog();
    // The panel and the window go; overlayOpen is cleared.
    void CloseOverlay();
    void RegisterOverlayCommands();
    // The "Overlay" window's picture from the panel's two cameras' current b/w images.
    void ShowOverlayPicture();
