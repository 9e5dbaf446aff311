// The main window of Velmora: the state of the user interface (MainFrameState),
// the menu bar, four tool bars, the status bar and the MDI area that holds the
// image windows. This class is the shell; the command families live in files
// of their own and register their handlers with the frame's command table.
#pragma once

#include "frame/framemessages.h"
#include "frame/framestate.h"
#include "frame/frametoolbars.h"
#include "os/registry.h"
#include "qt/busy.h"
#include "qt/command.h"
#include "qt/notify.h"
#include "windows/camwinframe.h"

#include <QCursor>
#include <QMainWindow>
#include <QPointer>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class AnzCamera;
class CPrint;
class CRecPlaySpeed;
class CTimeElapse;
class QFont;
class QDragEnterEvent;
class QDropEvent;
class QImage;
class QShortcut;

namespace nyx::qt {
class IdleDriver;
class MdiArea;
class StatusBar;
}  // namespace nyx::qt

// Set by the constructor and by every recording start: the camera classes
// measure elapsed run time from it (milliseconds, wraps).
extern std::uint32_t g_RunStartTick;

// The conversion library, as the frame looks for it in the program folder.
inline constexpr const char* kConversionLibrary = "NYX_Conv";

class CMainFrame : public QMainWindow, public MainFrameState, public ICamWinFrame, public nyx::qt::NotifySink {
public:
    // programFolder: the program's folder with a trailing '/'. Logs the banner,
    // reads the program's version and checks for the conversion library.
    explicit CMainFrame(const char* programFolder);
    ~CMainFrame() override;

    // Builds menus, tool bars and the status bar (OnCreate); false when the
    // frame cannot be created (conversion library missing, a bar failed).
    bool Create();

    // Runs once the frame has accepted its close (Exit, the close box, a
    // termination): the application ends its loop there, whatever other
    // top-level windows are still open.
    std::function<void()> onClosed;

    // Placement and bar layout saved by SaveWorkspace (nothing saved: the defaults).
    void LoadWorkspace();
    void SaveWorkspace();

    // The Math. Tool buttons from the given strip (785 math off, 786 on).
    bool LoadMathBar(int normalBitmapId);
    // Handles every pending message; 1 when a quit request came meanwhile.
    static int PumpMessages();
    // A long loop on the GUI thread that pumps between its steps: while the
    // scope lives the menu bar, tool bars and MDI area are disabled, commands
    // are refused, a close waits for the loop's end, and Esc still reaches
    // HandleKey (which asks the loop to stop).
    std::unique_ptr<nyx::qt::BusyScope> BeginFileLoop();
    // The cursor of bitmap `id` of the program's resources, or none.
    static std::optional<QCursor> LoadAnimatedCursor(int id);
    // Product version of a file: 0 and the numbers, or -1 (outputs untouched).
    static int GetProductVersion(const std::string& path, int* major, int* minor, int* build, char* text,
                                 unsigned textSize);
    // mode 1 a topic, 3 the contents, 11 the search; other modes do nothing.
    void ShowHelp(int topic, int mode);
    // The help of the window under the mouse (WM_HELP); contextId 0x20000 asks for the contents.
    void OnHelpInfo(QWidget* underMouse, int contextId = 0);
    // The help topic of a bar window, or 0 when w is on none of them.
    int HelpTopicFor(const QWidget* w) const;
    // The tool tip a button shows: the frame's exceptions, else the command's tip.
    QString ToolTipFor(int id) const;

    // A file handed over by a later start: 1 taken, 0 refused while a run is active.
    int OnOpenFileRequest(const std::string& ext, const std::string& path);
    // Observers of taken requests (the file commands open the file).
    void SetOpenFileHandler(std::function<void(const std::string& ext, const std::string& path)> handler) {
        openFileHandler_ = std::move(handler);
    }

    // ---- camera discovery ----
    // Fills new slots with the cameras found (rescan 0 only at start-up;
    // skipProbe 1 goes straight to the demo camera) and enables the frame. 0.
    int ScanCameras(int rescan = 0, int skipProbe = 0);
    // One test image from a camera (no result; given up after 5 s).
    void WaitFirstImage(int camera);
    void InitCameraOverlay();
    // Before the About box: every present camera flushes its logs.
    void FlushCameraLogs();
    // Frees every slot, its window objects and the recorder memory.
    void ReleaseCameras();
    void OnRescan();
    // The recorder memory's busy side: allocate now / the user cancelled.
    LRESULT OnMemAllocStart();
    LRESULT OnMemAllocCancel();
    void LoadSettings();
    void LoadRecorderOptions();
    // ---- program settings (settings.cpp) ----
    // Writes the workspace, the options, the open image windows and the
    // cameras' orientation under the program's key.
    void SaveSettings();
    // The windows of the Window bits, with their stored rectangles and zooms.
    void ReopenStoredWindows(nyx::os::HKEY key, std::uint32_t windowBits);
    // An open image window gets its stored normal rectangle and zoom.
    void ApplyStoredPlacement(nyx::os::HKEY key, int camera, bool color, int half);
    CCamWinAnz* SettingsWindow(int camera, bool color, int half) const;
    bool SettingsWindowOpen(int camera, bool color, int half) const;

    // Enables or disables input to the frame's menu bar, bars and MDI area.
    void EnableFrameInput(bool on);

    // ---- remote-control mailbox ----
    // Serves one request of the mailbox block: 1 answered or done, a camera's
    // (or the mailbox's) error code, 0 when nothing was done.
    LRESULT OnRemoteCommand(WPARAM wParam, LPARAM lParam);

    // ---- camera enabling, camera setup, device and power events ----
    // Destroys the camera's image windows that are open (their objects go with them).
    void DisableCamera(int camera);
    // The Camera I/O commands: enables a disabled camera, disables an enabled one.
    void ToggleCameraEnable(int camera);
    void OnUpdateToggleCameraEnable(nyx::qt::CmdUI& ui, int camera);
    // A recording, replay, preview or other acquisition is going on.
    bool CamerasRunning() const;
    // Fills setupState (1: the camera has a setup the Setup command can change, -1 not).
    void OnUpdateCameraSetup(nyx::qt::CmdUI& ui);
    // Camera > Setup: the choice among the cameras with a setup, then CameraSetupFor.
    void OnCameraSetup();
    // The setup dialog of camera c and the writing of its setup words.
    void CameraSetupFor(int c);
    // A device of the system changed (event 7: devices added or removed); 0.
    LRESULT OnDeviceChange(WPARAM event, LPARAM data);
    // The system suspends (4) or resumes (7); acts only while recording. 1.
    LRESULT OnPowerBroadcast(WPARAM event, LPARAM data);
    void RegisterDeviceHandlers();
    // The kernel's device events (uevent socket) and logind's sleep signal feed the two handlers above.
    void RegisterDeviceEventSources();

    // Shows a menu resource (533, 534, 544, 545) in the menu bar.
    void SetFrameMenu(int menuId) override;

    nyx::qt::CommandRouter& router() { return router_; }
    nyx::qt::CommandTable& commands() { return commands_; }
    nyx::qt::CommandTable& appCommands() { return appCommands_; }
    nyx::qt::StatusBar* statusBarPanes() const { return statusBar_; }
    nyx::qt::MdiArea* mdiArea() const { return mdiClient_; }
    nyx::qt::IdleDriver* idleDriver() const { return idle_; }
    CTrueColorToolBar* cameraToolsBar = nullptr;
    CDisp* displayBar = nullptr;
    CMathBar* mathBar = nullptr;
    CRecorderBar* recorderBar = nullptr;
    QCursor waitCursor;
    std::optional<QCursor> recordCursor;
    std::optional<QCursor> moveCursor;

    // Run by the idle pass: the cursor the frame's state asks for (the application counts the passes).
    void OnIdle();

    // ICamWinFrame
    HWND FrameWindow() override;
    void ChildWindowClosed(CCamWinBase* window) override;
    int HandleKey(int virtualKey) override;
    int GetToolTipText(int id, std::string& text) override;
    void SyncScroll(CCamWinBase* window, int position, bool horizontal) override;
    void SetActiveCamera(int camera, int channel) override;
    void ShowHistogramWindow(int camera, int channel, int selector, CamWinPoint lineStart,
                             CamWinPoint lineEnd) override;
    void ShowPixelInfo(const std::string& text, CCamWinBase* window) override;
    void OpenCameraControl(CCamWinBase* window, int camera) override;
    void OpenConvertControlBW(CCamWinBase* window) override;
    void OpenConvertControlColor(CCamWinBase* window) override;
    void RefreshWindowCamera(CCamWinBase* window) override;
    void SyncOrientation(CCamWinBase* window, bool flip, bool mirror, bool rotateLeft, bool rotateRight) override;
    void UpdateImageBrowser(int camera, int refresh) override;
    FrameRunState RunState() const override;

    // ---- single acquisition, live preview, live image dispatch, status bar, camera windows ----
    // Acquire Picture (41030) and its body (also the Space key and the reference acquisition).
    void OnAcquirePicture();
    void AcquirePicture();
    // Live Preview (41072): starts or stops it. Escape (41104): stops whatever runs.
    void OnLivePreview();
    void OnStopAll();
    // WM_TIMER of the frame; ids other than frameTimerId are left alone (false).
    bool OnTimer(std::uintptr_t timerId);
    void PrepareRecorders();
    void LeaveImageSetView();
    // The countdown strip for s seconds above the status bar (nothing below 2 s).
    void ShowTimeElapse(unsigned seconds);
    void SetPreviewTitles(bool on);
    // The camera messages, with their status by value.
    void OnKamImage(const KamStatus& status, int camera);
    void OnCamWinPainted(int kind, int camera);
    void OnKamStopped(const KamStatus& status, int camera);
    void OnChildActivated();
    void ShowCameraImages(int camera);
    void UpdateHistogramWindows(int camera);
    void UpdateStatusBar(bool refresh);
    // Seconds since the previous call (0 on the first), on the performance counter.
    static double FrameTime();
    // Runs pendingCommand for a camera (window commands, Close camera).
    void DoCameraCommand(int camera, int visible);
    void ChooseCamera();
    void SelectCamera(int camera);
    void ShowDoubleImageWindows(int part, int visible);
    bool AnyImageWindowOpen() const;
    int GetActiveCameraWindow(std::int32_t* camera, std::int32_t* channel, std::int32_t* isColor);
    void SetWindowTitles(int camera);
    void ResetWindowFlags();
    // Before cameras close (close, Close camera, Rescan): stops the preview and
    // a single acquisition and forgets the queued image messages of the cameras
    // (camera -1: all of them). Returns how many messages were dropped.
    int StopRunsBeforeClose(int camera);
    // The countdown strip while it exists.
    CTimeElapse* timeElapse() const;
    // The analysis windows' view of a camera slot (the scan's adaptor; made when missing).
    AnzCamera* SlotCamera(int camera);
    // The display-rate backlog of the dispatch (program-wide, never reset).
    int backlogCount() const;
    // ---- raw image files, image sets, comments and the parameter text ----
    // The parameter text (date line, then a block per present and enabled
    // camera; camera -1 takes all of them) written at the file's position in
    // one write; false when the write failed.
    bool WriteInfoText(std::FILE* file, int camera);
    std::string InfoText(int camera);
    // One timing-table row appended to text.
    static void InfoTableLine(std::string& text, const std::string& row);
    // A file handed over during a run opens once the run has ended (idle pass).
    void OpenPendingHandOver();
    void RegisterRawFileCommands();
    // The active MDI child when it is one of the image windows: its camera, half and kind.
    bool ActiveImageWindow(int* camera, int* half, bool* color) const;
    // Makes the file ("b16" or "tif") a camera's current image and shows it.
    void LoadImageFile(const std::string& ext, const std::string& path, bool bringToFront);
    void OnOpenRawFile();
    // Also the key handler's quick save (quickSaveRequest, quickSaveMode 2 without the dialog).
    void OnSaveRawFile();
    void OnDropFile(const std::string& path);
    // Opening a raw file leaves the shown image set: its comment window goes.
    void CloseSetComment();
    // Image sets: the raw files of every camera beside a .set file with the windows and the comment.
    void RegisterImageSetCommands();
    void OnSaveRawFileSet();
    void OnOpenRawFileSet();
    // ---- end of raw image files, image sets, comments and the parameter text ----
    // ---- export of recorder sequences and of the current image ----
    void RegisterExportCommands();
    // 41136: the images of one camera's recorder into files other programs read.
    void OnExportRecorderSequence();
    void OnUpdateExportRecorderSequence(nyx::qt::CmdUI& ui);
    // 41137: the current image; also the key handler's quick save (quickSaveRequest,
    // quickSaveMode 2 without the dialog).
    void OnExportFile();
    void OnUpdateExportFile(nyx::qt::CmdUI& ui);
    // Save Raw File and Export File for all cameras: every usable camera's windows
    // lose their file title, then save(slot, isDouble, folder + stem + "C<n>")
    // writes its files; the first error is shown and ends the walk.
    void SaveEveryCamerasImage(const std::string& folder, const std::string& stem,
                               const std::function<int(CKamSlot& slot, bool isDouble, const std::string& base)>& save);
    // ---- end of export ----
    // ---- recorder sequences on disk (seqsave.cpp, seqopen.cpp) ----
    void RegisterSequenceCommands();
    // Save Raw Recorder Sequence (41078): one camera's recorder to numbered files or one sequence file.
    void OnSaveRawRecorderSequence();
    // Open Raw Recorder Sequence (41077): a sequence on disk into one camera's recorder, or worked from disk.
    void OnOpenRawRecorderSequence();
    // ---- end of recorder sequences on disk ----

    // ---- camera choice, display and camera tools, window arrangement ----
    // The pop-up's anchor: a tool-bar button's bottom left, or the cursor.
    void SetCameraChoiceAnchor(nyx::qt::ToolBar* bar, int buttonId);
    // The rows of DoCameraCommand beyond the window commands; false when a refusal ends the command.
    bool DoToolCameraCommand(int camera);
    // ChildWindowClosed for the windows other than analysis windows.
    void OtherWindowClosed(CCamWinBase* window);
    // The histogram windows' titles after a camera's double-image state changed.
    void SetHistogramTitles(int camera);
    // The camera commands of the tool rows: their action for the chosen camera.
    void CameraControlFor(int camera);
    void ConvertControlBWFor(int camera);
    void ConvertControlColorFor(int camera);
    void OnCameraControl();
    void OnConvertControlBW();
    void OnConvertControlColor();
    void OnAutoRange(int crop);
    void OnAutoBalanceColor();
    void OnMasterGainUp();
    void OnMasterGainDown();
    void OnAutoExposure();
    void OnContinuousAutoRange();
    void OnToggleFullRange();
    void ApplyMarkerSettings();
    void OnEmbeddedImageInfo();
    // WM_CONVERT_BW / WM_CONVERT_COLOR with the dialog's record as payload.
    void OnConvertNotification(const nyx::os::WndMessage& m, bool color);
    void OnCameraDialog(WPARAM wParam, LPARAM lParam);
    void OnHistMarkers(WPARAM wParam, LPARAM lParam);
    void OnSetCursorMode(WPARAM wParam);
    // The image window is a live MDI child of this frame (compares pointers only).
    bool IsLiveChild(const QWidget* content) const;
    // Closes (the window reports) and destroys an MDI child now.
    void DestroyChild(QWidget* content);
    bool IsLiveHistogram(const CHistWindow* window) const;
    // At close: the histogram windows go while their cameras are there.
    void ReleaseImageWindowsAtClose();
    // The line of a camera's line-profile window into an analysis window.
    void InvalidateProfileLine(CCamWinAnz* window, int camera, int channel);
    // Synchronous scrolling, the multi window, Close All and the two arrangements.
    void OnSynchrScrolling();
    int CheckMultiWindow();
    void OnMultiWindow();
    void OnCloseAll();
    void AutoOpenWindows(int color);
    // The multi window's balloon (kept for the close on mouse and keys).
    QPointer<QWidget> multiWindowBalloon;
    void RegisterToolCommands();
    void RegisterWindowCommands();
    void RegisterArrangeCommands();
    // ---- end of camera choice, tools and arrangement ----
    // ---- keyboard words, options, look-up tables, image browser ----
    // A completed service word's action (entries 1 to 5 of the word table).
    void RunServiceWord(int entry);
    // Forgets measurement windows that went meanwhile.
    void ForgetClosedMeasureWindows();
    void OnOptions();
    void OnLoadLookupTable();
    // 41083: the camera choice for the browser.
    void OnBrowser();
    // The current image of a camera into the cell of recorder image `index`
    // on the page shown; index -1 clears the page.
    void DrawBrowserThumbnail(int index, int camera);
    // WM_BROWSER_PAGE: from the control (-1, -1) or the window (page, camera).
    LRESULT OnBrowserPage(WPARAM wParam, LPARAM lParam);
    // The page bitmap as last drawn (null before the first page).
    const QImage* browserPage() const;
    // The browser's page as it is printed: white paper, black numbers.
    const nyx::Bitmap* BrowserPrintBitmap();
    void RegisterOptionsAndBrowserCommands();
    // ---- end of keyboard words, options, look-up tables, image browser ----
    // ---- camera settings files and set-to-all ----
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
    // ---- end of camera settings files and set-to-all ----
    // ---- recorder control ----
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
    // The camera's synch mode (1 master, 2 slave) and record-stop event mode; 0 for other than VQ4 cameras.
    int CameraSynchMode(int camera);
    int RecordStopEventMode(int camera);
    // Stops the recording cameras, masters first: the images still pending by
    // record-stop events (0: all stopped). stopCommand: Stop Recorder's form,
    // which stops every master first and resumes and wakes the threads.
    int StopRecordingCameras(bool stopCommand);
    void LoadRecorderStrip(int bitmapId);
    void DeleteStatusProgressBar();
    void DestroyBrowserWindows();
    // ---- end of recorder control ----
    // ---- recorder settings and automatic segment switching ----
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
    // ---- end of recorder settings and automatic segment switching ----
    // ---- Math. Tool bar, reference images, live measurement ----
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
    // ---- end of Math. Tool bar, reference images, live measurement ----

    // ---- hot-pixel commands and channel overlay ----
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
    // 41138: the overlay panel and the "Overlay" window (an open pair is replaced).
    void OnOverlay();
    // WM_OVERLAY_CHANGED from the panel: wParam -1 closes the overlay, anything else changes nothing.
    LRESULT OnOverlayChanged(WPARAM wParam, LPARAM lParam);
    // The overlay panel is destroyed and its pointer cleared (the window stays).
    void CloseOverlayDialog();
    // The panel and the window go; overlayOpen is cleared.
    void CloseOverlay();
    void RegisterHotPixelCommands();
    void RegisterOverlayCommands();
    // The "Overlay" window's picture from the panel's two cameras' current b/w images.
    void ShowOverlayPicture();
    // ---- end of hot-pixel commands and channel overlay ----

    // ---- direct recording, flow-file recording, camera settings overview ----
    // Direct Record To File (41094): starts a direct recording, or stops the one running.
    void OnDirectRecordToFile();
    void OnUpdateDirectRecordToFile(nyx::qt::CmdUI& ui);
    // Every present and enabled camera stopped, the run flags cleared.
    void StopDirectRecording();
    // Record with 'Flowfile' (41100); its rule clears flowFileRecording whenever it disables the command.
    void OnRecordWithFlowfile();
    void OnUpdateRecordWithFlowfile(nyx::qt::CmdUI& ui);
    // View Settings (41141): a new overview; refilled when open; filled.
    void OnViewSettings();
    void RefreshSettingsView();
    void SettingsOverviewText();
    // The names typed in the open overview go to their cameras; at the frame's close also the window goes.
    void ApplyOverviewNames();
    void CloseSettingsViewAtClose();
    void RegisterDirectRecordCommands();
    void RegisterFlowFileCommands();
    void RegisterOverviewCommands();
    // ---- end of direct recording, flow-file recording, camera settings overview ----
    // ---- replay and recorder navigation ----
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
    // ---- end of replay and recorder navigation ----

    // NotifySink: the bars' controls.
    LRESULT notify(nyx::qt::Notification& n) override;

    // Last help request (topic, mode), for the frame's own checks.
    std::pair<int, int> lastHelpRequest() const { return lastHelp_; }

    // ---- printing ----
    // A hard copy, browser page or comment text by the active MDI child
    // (Print: with the print dialog; the preview's Print: without).
    void PrintActiveWindow(bool showDialog);
    // Print Setup (41016): the page set-up dialog of the program's printer.
    void OnFilePrintSetup();
    // ---- print preview ----
    // Print Preview (41102): the page PrintActiveWindow would print, kept one
    // per kind until the next preview of its kind or the frame's end.
    enum class PrintKind { None, HardCopy, BrowserPage, Comment };
    std::unique_ptr<CPrint> ChoosePrintObject(PrintKind* kind);
    void PrintPreviewActiveWindow();
    void ReleasePreviewObjects();

protected:
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    bool event(QEvent* e) override;
    // Files dropped on the window (only the first is used).
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    // Creation steps (each false = creation fails).
    bool CreateToolBars();
    bool CreateStatusBar();
    void DockToolBars();
    void ShowBar(QToolBar* bar, bool show);
    void ToggleBar(QToolBar* bar, unsigned bit);
    void RegisterShellCommands();
    void InstallAccelerators();
    // WM_CLOSE: true when the frame closes.
    bool OnClose();
    void OnDestroy();
    void CloseCameras();
    void RegisterScanHandlers();
    void RegisterPrintCommands();
    void SetSlotOverlay(int camera);
    int ScanCamerasOnce(int rescan, int skipProbe);
    // ---- acquisition, dispatch and camera windows ----
    void RegisterAcquireHandlers();
    void RegisterDispatchHandlers();
    void RegisterCameraWindowCommands();
    void ForgetImageWindows();
    void StopSingleAcquisition();
    void DestroyTimeElapse();
    void ToggleSingleImageWindow(int camera, bool color, int visible);
    CCamWinAnz* CreateImageWindow(int camera, int channel, bool color, const std::string& title, int visible);
    void ServeWindow(CCamWinAnz* window, bool open, const nyx::Bitmap* bitmap);
    // A camera's display bitmap; convert: made from its current image first, under
    // the camera lock (null when the lock did not come: the window keeps what it shows).
    const nyx::Bitmap* DisplayBitmap(int camera, bool color, int selector, bool convert);
    void CloseCamera(int camera);
    std::string ImageWindowTitle(int camera, bool color, int channel, bool doubleImage) const;
    QPointer<CTimeElapse> timeElapse_;
    std::string savedTitles_[kSlots][4];
    bool pendingHandOver_ = false;  // a handed-over file waits for the run's end
    std::string pendingExt_, pendingPath_;
    bool scanRunning_ = false;    // a close waits for the scan's end
    bool closeAfterScan_ = false;

    nyx::qt::CommandRouter router_;
    nyx::qt::CommandTable commands_;
    nyx::qt::CommandTable appCommands_;
    nyx::qt::StatusBar* statusBar_ = nullptr;
    nyx::qt::MdiArea* mdiClient_ = nullptr;
    nyx::qt::IdleDriver* idle_ = nullptr;
    std::unique_ptr<QFont> frameFont;
    std::function<void(const std::string&, const std::string&)> openFileHandler_;
    std::pair<int, int> lastHelp_{0, 0};
    // The image browser's page (QImage drawn, nyx::Bitmap handed to the window).
    std::shared_ptr<struct BrowserPage> browserPage_;
    // The measurement windows the service words open (closed with the frame).
    std::shared_ptr<struct MeasureWindows> measureWindows_;
    // The picture the "Overlay" window shows (it keeps a pointer to it).
    std::shared_ptr<nyx::Bitmap> overlayPicture_;
    // What the hot-pixel correction keeps for the program's life (made on first use).
    std::shared_ptr<struct HotPixelMemory> hotPixelMemory_;
    bool created_ = false;
    bool destroyed_ = false;
};

// At close, the comments edited in the settings overview go to their cameras:
// each present camera whose comment was edited gets that text; a camera whose
// comment was not edited keeps its own (never another camera's).
void ApplyEditedComments(int numSlots, const std::uint8_t* present,
                         const std::function<bool(int camera, std::string& text)>& editedComment,
                         const std::function<void(int camera, const std::string& text)>& setComment);
