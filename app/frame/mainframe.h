// The main window of Velmora: the state of the user interface (MainFrameState),
// the menu bar, four tool bars, the status bar and the MDI area that holds the
// image windows. This class is the shell; the command groups live in
// app/commands/, register their handlers with the frame's command table, and
// each declares its handlers in a header of its own that this class includes.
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
class CHelpWindow;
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
    // A phase whose steps pump, with the frame answering throughout: its bars
    // stay usable, and a command given meanwhile runs once the scope ends.
    std::unique_ptr<nyx::qt::BusyScope> BeginAnsweringPhase();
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

    // Observers of taken requests, in place of opening the file (without one the file opens).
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
    // The keyboard back to the active image window (the frame itself when none is open).
    void GiveKeysToImageWindow();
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
    // The Browser Control panel, after the image windows were arranged: off their captions where there is room.
    void KeepBrowserControlOffCaptions();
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
    // Before a recording: a camera whose recorder holds an opened sequence
    // records into its own recorder, the whole of it.
    void ReturnRecordersFromSequences();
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
    // Pane 2 during and at the end of a direct recording: the images each
    // camera of the run has recorded so far (at the end, saved).
    void ShowDirectRecordCount();
    // Seconds since the previous call (0 on the first), on the performance counter.
    static double FrameTime();
    // Runs pendingCommand for a camera (window commands, Close camera).
    void DoCameraCommand(int camera, int visible);
    void ChooseCamera();
    void SelectCamera(int camera);
    void ShowDoubleImageWindows(int part, int visible);
    bool AnyImageWindowOpen() const;
    int GetActiveCameraWindow(std::int32_t* camera, std::int32_t* channel, std::int32_t* isColor);
    // The Recorder bar's number field for camera c: its slider scale and
    // range marks, and, when c has just become active, its image number.
    void ShowCameraOnRecorderBar(int camera, bool newlyActive);
    void SetWindowTitles(int camera);
    void ResetWindowFlags();
    // Before cameras close (close, Close camera, Rescan): stops the preview and
    // a single acquisition and forgets the queued image messages of the cameras
    // (camera -1: all of them). Returns how many messages were dropped.
    int StopRunsBeforeClose(int camera);
    // Before cameras close or the recorder memory is planned anew: every run
    // ends (a recording counts as not saved); false when one cannot end now.
    bool EndRunsBeforeCamerasGo();
    // A step drops the recordings of `cameras` (a bit per slot): while one of
    // them is not saved, the user is asked first; false: the step is not taken.
    bool ConfirmDropRecords(std::uint32_t cameras);
    // The cameras went (closed, scanned anew): nothing of theirs counts any more,
    // neither a recording not saved nor a hot-pixel list or flow file.
    void CamerasGone(std::uint32_t cameras);
    // The countdown strip while it exists.
    CTimeElapse* timeElapse() const;
    // The analysis windows' view of a camera slot (the scan's adaptor; made when missing).
    AnzCamera* SlotCamera(int camera);
    // The display-rate backlog of the dispatch (program-wide, never reset).
    int backlogCount() const;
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
    // ---- keyboard words, image browser ----
    // A completed service word's action (entries 1 to 5 of the word table).
    void RunServiceWord(int entry);
    // Forgets measurement windows that went meanwhile.
    void ForgetClosedMeasureWindows();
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
    // ---- end of keyboard words, image browser ----

    // ---- the command groups (app/commands): each group declares its handlers in its own header ----
#include "commands/settingshandlers.h"
#include "commands/optionshandlers.h"
#include "commands/camsettingshandlers.h"
#include "commands/rawfilehandlers.h"
#include "commands/imagesethandlers.h"
#include "commands/infotexthandlers.h"
#include "commands/overviewhandlers.h"
#include "commands/recorderhandlers.h"
#include "commands/replayhandlers.h"
#include "commands/sequencehandlers.h"
#include "commands/exporthandlers.h"
#include "commands/directrechandlers.h"
#include "commands/flowfilehandlers.h"
#include "commands/mathhandlers.h"
#include "commands/hotpixelhandlers.h"
#include "commands/overlayhandlers.h"
    // ---- end of the command groups ----

    // NotifySink: the bars' controls.
    LRESULT notify(nyx::qt::Notification& n) override;

    // Last help request (topic, mode), for the frame's own checks.
    std::pair<int, int> lastHelpRequest() const { return lastHelp_; }
    // The help window, null until help was asked for.
    CHelpWindow* helpWindow() const;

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
    bool handOverPollArmed_ = false;  // it waits for a box to close: looked at again soon
    bool askingClose_ = false;  // the close asks whether to go on: a handed-over file is not taken now
    std::string pendingExt_, pendingPath_;
    bool scanRunning_ = false;    // a close waits for the scan's end
    bool closeAfterScan_ = false;

    nyx::qt::CommandRouter router_;
    nyx::qt::CommandTable commands_;
    nyx::qt::CommandTable appCommands_;
    nyx::qt::StatusBar* statusBar_ = nullptr;
    nyx::qt::MdiArea* mdiClient_ = nullptr;
    QPointer<QWidget> keysBeforeDisable_;  // the focus widget while the frame's input is off
    nyx::qt::IdleDriver* idle_ = nullptr;
    std::unique_ptr<QFont> frameFont;
    std::function<void(const std::string&, const std::string&)> openFileHandler_;
    std::pair<int, int> lastHelp_{0, 0};
    QPointer<CHelpWindow> helpWindow_;  // made on the first request, closed with the frame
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
    // A histogram or Line Diagram window is being replaced: its goodbye leaves
    // the line that the new one is for.
    bool replacingHistogram_ = false;
};

// At close, the comments edited in the settings overview go to their cameras:
// each present camera whose comment was edited gets that text; a camera whose
// comment was not edited keeps its own (never another camera's).
void ApplyEditedComments(int numSlots, const std::uint8_t* present,
                         const std::function<bool(int camera, std::string& text)>& editedComment,
                         const std::function<void(int camera, const std::string& text)>& setComment);
