// Math. Tool bar, reference images and live measurement: the main frame's
// handlers, defined in mathbar.cpp, measurecmd.cpp. frame/mainframe.h includes
// this inside class CMainFrame (public part); a command of this group is
// declared here.
    void RegisterMathCommands();
    void RegisterMeasureHandlers();
    // 41063: shows the bar, or hides it and switches math off.
    void OnMathIO();
    // 41009: a single acquisition that fills the cameras' reference images.
    void OnAcquireReference();
    // 41011: the cameras' current images become their references; math on.
    void OnCopyActualToRef();
    // 41010: math on or off for the next run.
    void OnDisableMath();
    // The function combo (720) and the offset edit (722).
    void OnSelectMathFunction();
    void OnChangeMathOffset();
    // The bar's controls among the frame's notifications: true when handled.
    bool MathBarNotify(const nyx::qt::Notification& n);
    // WM_MEASURE_CMD (lParam the code), WM_MEASURE2_CMD (wParam 0 the image, else closed), WM_KAM_TEST.
    LRESULT OnMeasureCommand(WPARAM wParam, LPARAM lParam);
    LRESULT OnMeasure2Command(WPARAM wParam, LPARAM lParam);
    LRESULT OnKamTest(const nyx::os::WndMessage& m);
    // After the frame deleted a measurement window itself: drops the close
    // code (0) its destructor posted, which would end the next window.
    void DropMeasureCloseNotice();
