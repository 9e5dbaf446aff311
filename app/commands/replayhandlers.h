// Replay and recorder navigation: the main frame's handlers, defined in
// replay.cpp. frame/mainframe.h includes this inside class CMainFrame (public
// part); a command of this group is declared here.
    // Play Record (41081): a software trigger of the VQ4 cameras during a
    // recording in single trigger mode, else stops a running replay or starts one.
    void OnPlayRecord();
    // The navigation commands 41085, 41086, 41091, 41088, 41089, 41090: the
    // image every camera shows moves (also during a replay).
    void OnFirstImage();
    void OnFastRewind();
    void OnRewind();
    void OnForward();
    void OnFastForward();
    void OnLastImage();
    // WM_SHOW_REC_IMAGE: recorder image `index` becomes current on every camera (not during other runs). 0.
    LRESULT OnShowRecImage(LPARAM index);
    // WM_REPLAY_SPEED: the speed index (0..14) for every camera, kept as RecReplaySpeed. 0.
    LRESULT OnReplaySpeed(WPARAM index);
    // WM_EDITXP_VALUE of the picture number field (1-based number; final 1 at
    // the end of a drag). Values still queued are taken over: the newest wins. 0.
    LRESULT OnEditXPValue(WPARAM final, LPARAM number);
    // The speed bar shown during a replay (null when none).
    CRecPlaySpeed* replaySpeedBarWindow() const;
    void DestroyReplaySpeedWindow();
    void RegisterReplayCommands();
    // The steps of Play and the navigation (replay.cpp).
    bool ReplayCamera(int camera) const;
    void SendSingleTrigger();
    void StartReplay();
    void StopReplay();
    void ShowReplaySpeedWindow();
    // Where the speed bar goes from its computed place: below the title bars
    // of the shown image windows it would cover, within the work area.
    QPoint KeepOffImageTitles(const QPoint& at, const QSize& size) const;
    void Navigate(int nav);
