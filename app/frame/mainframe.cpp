#include "frame/mainframe.h"
#include "commands/recorderrules.h"
#include "frame/frametrace.h"

#include "camera/memdistribution.h"
#include "drivers/board/kamslot.h"
#include "formats/textmodule.h"
#include "os/clock.h"
#include "os/hwnd.h"
#include "os/library.h"
#include "os/memory_info.h"
#include "os/version_info.h"
#include "qt/busy.h"
#include "qt/keys.h"
#include "qt/menu_builder.h"
#include "qt/resource_tables.h"
#include "qt/resources.h"
#include "qt/idle.h"
#include "qt/mdi.h"
#include "qt/message.h"
#include "qt/status_bar.h"
#include "qt/tool_bar.h"
#include "services/gui/aboutdlg.h"
#include "services/gui/extmsgbox.h"
#include "services/logfile.h"
#include "services/registryvalues.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFont>
#include <QMenuBar>

#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QScreen>

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unistd.h>

std::uint32_t g_RunStartTick = 0;

namespace {

void logf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logf(const char* format, ...) {
    char text[512];
    va_list ap;
    va_start(ap, format);
    const int n = std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    if (n > 0) g_LogFile.Write(text, n < static_cast<int>(sizeof text) ? n : static_cast<int>(sizeof text) - 1);
}

std::string computerName() {
    char buf[256] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0) buf[0] = '\0';
    return buf;
}

constexpr const char* kConvMissingText =
    "NYX_Conv.dll and/or NYX_CDlg.dll missing. Can't start. Please reinstall Velmora!\r\n";

}  // namespace

CMainFrame::CMainFrame(const char* programFolder) {
    // banner and run start
    std::string rule = "\r\n" + std::string(73, '-') + "\r\n";
    g_LogFile.Write(rule.data(), static_cast<int>(rule.size()));
    const nyx::os::SystemTime now = nyx::os::localTime();
    logf("Velmora start at: %02d:%02d on %02d.%02d.%04d\r\n", now.wHour, now.wMinute, now.wDay, now.wMonth,
         now.wYear);
    g_RunStartTick = nyx::os::tickCount();

    for (auto& e : cameraChoiceEnabled) e = 1;
    cameraChoiceAtCursor = 1;  // until a tool-bar button sends a command
    std::snprintf(this->programFolder, sizeof this->programFolder, "%s", programFolder ? programFolder : "");

    // version of the program file; numbers a failed read leaves at 0
    int major = 0, minor = 0, build = 0;
    char versionText[64] = {};
    GetProductVersion(std::string(this->programFolder) + "velmora", &major, &minor, &build, versionText,
                      sizeof versionText);

    // the conversion library beside the program
    const nyx::os::LoadResult conv = nyx::os::loadLibrary(std::string(this->programFolder) + kConversionLibrary);
    conversionLibMissing = conv.handle ? 0 : 1;
    if (conv.handle) nyx::os::freeLibrary(conv.handle);

    char libVersion[16];
    std::snprintf(libVersion, sizeof libVersion, "%d.%02d", major, minor);
    InitLib(TEXTMODULE_ROW_VELMORA, libVersion, sizeof libVersion);
    g_TraceMessages = GetRegistryDword("Tracing") != 0;

    // one write: a line another thread logs meanwhile cannot land inside the banner
    logf("This is Velmora V%d.%02d Build %04d - 64bit running on %s\r\n", major, minor, build,
         computerName().c_str());

    if (!conversionLibMissing) {
        const nyx::os::MemoryFigures mem = nyx::os::memoryFigures();
        logf("Living in %" PRIu64 " bytes of physical RAM, %" PRIu64 " available.\r\n\r\n", mem.totalPhysical,
             mem.available);
        idleStatusText.clear();
        memDistribution = new MemDistribution();
        browserControl = nullptr;
        idleCount = 0;
        previewImpossible = 0;
    } else {
        g_LogFile.WriteText(kConvMissingText);
        ExtMessageBox(kConvMissingText, EMB_OK | EMB_ICONSTOP);
    }
}

CMainFrame::~CMainFrame() {
    ReleasePreviewObjects();  // the kept print objects (and a preview still open)
    ReleaseImageWindowsAtClose();  // the histogram windows, while the cameras they read are there
    ForgetImageWindows();  // before the slots their windows paint from
    continuousRun = 0;
    demoMode = 0;
    const nyx::os::SystemTime now = nyx::os::localTime();
    logf("Velmora closing at: %02d:%02d on %02d.%02d.%04d\r\n", now.wHour, now.wMinute, now.wDay, now.wMonth,
         now.wYear);
    for (int cam = 0; cam < kSlots; ++cam) {
        CKamSlot* slot = camSlots[cam];
        if (!slot) continue;
        try {
            if (referenceValid && camPresent[cam]) slot->FreeReference();
            slot->CloseCam();
            delete slot;
        } catch (...) {
            // shut-down goes on
        }
        camSlots[cam] = nullptr;
    }
    if (memDistribution) {
        memDistribution->Free();
        delete memDistribution;
        memDistribution = nullptr;
    }
    InitLib(TEXTMODULE_ROW_RELEASE);
    DeleteStatusProgressBar();  // it watches the status bar, which goes with the frame
    // The bars' controls report to this frame: they go while it is still whole.
    for (QToolBar* bar : {static_cast<QToolBar*>(cameraToolsBar), static_cast<QToolBar*>(displayBar),
                          static_cast<QToolBar*>(mathBar), static_cast<QToolBar*>(recorderBar)})
        delete bar;
    cameraToolsBar = nullptr;
    displayBar = nullptr;
    mathBar = nullptr;
    recorderBar = nullptr;
    if (nyx::os::mainWindow() == nyx::qt::handleOf(this)) nyx::os::setMainWindow(nullptr);
}

bool CMainFrame::Create() {
    if (conversionLibMissing) return false;
    RegisterVelmoraDialogs();  // the program's resource pack: menus, accelerators, bitmaps, texts
    setWindowTitle(QStringLiteral("Velmora V3.17"));
    setWindowIcon(VelmoraIcon(IDR_MAINFRAME));
    setAcceptDrops(true);

    mdiClient_ = new nyx::qt::MdiArea(this);
    mdiClient_->setObjectName(QStringLiteral("mdiClient"));
    setCentralWidget(mdiClient_);
    connect(mdiClient_, &nyx::qt::MdiArea::childActivated, this,
            [this](QMdiSubWindow*) { nyx::qt::post(this, WM_CHILD_ACTIVATED, 0, 0); });

    router_.setFrame(&commands_);
    router_.setApplication(&appCommands_);
    router_.attachTo(this);
    RegisterShellCommands();
    RegisterScanHandlers();
    RegisterRawFileCommands();  // raw image files
    RegisterImageSetCommands();  // image sets
    RegisterCameraSettingsCommands();  // camera settings files and set-to-all
    RegisterExportCommands();  // export of recorder sequences and of the current image
    RegisterSequenceCommands();  // recorder sequences on disk
    RegisterPrintCommands();
    // acquisition, image dispatch and camera windows
    RegisterAcquireHandlers();
    RegisterDispatchHandlers();
    RegisterCameraWindowCommands();
    // camera enabling, device and power events
    RegisterDeviceHandlers();
    RegisterOptionsAndBrowserCommands();  // options, look-up tables, image browser
    RegisterRecorderCommands();  // recorder memory, recording, recorder settings
    // recorder settings and automatic segment switching
    RegisterRecorderSettingsCommands();
    RegisterSegmentSwitchingCommands();
    // the Math. Tool bar and the live measurement
    RegisterMathCommands();
    RegisterMeasureHandlers();
    // direct recording, flow-file recording, camera settings overview
    RegisterDirectRecordCommands();
    RegisterFlowFileCommands();
    RegisterOverviewCommands();
    RegisterReplayCommands();  // replay and recorder navigation
    SetFrameMenu(IDR_MAINFRAME);
    InstallAccelerators();

    frameFont = std::make_unique<QFont>(QApplication::font());
    frameFont->setPixelSize(11);

    toolbarFlags = EffectiveToolbarFlags(static_cast<unsigned>(GetRegistryDword("Toolbarflag")));
    EnableFrameInput(false);  // the camera scan enables it
    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowTabbedDocks);

    if (!CreateToolBars() || !CreateStatusBar()) return false;
    DockToolBars();
    nyx::qt::keepToolBarRowsWrapped(this);  // a bar shown later that does not fit its row takes a new one
    // the camera choice, the display and camera tools, the window arrangement
    RegisterToolCommands();
    RegisterWindowCommands();
    RegisterArrangeCommands();
    // hot-pixel commands and channel overlay
    RegisterHotPixelCommands();
    RegisterOverlayCommands();
    ShowBar(cameraToolsBar, toolbarFlags & kBarCameraTools);
    ShowBar(displayBar, toolbarFlags & kBarDisplay);
    ShowBar(mathBar, toolbarFlags & kBarMath);
    ShowBar(recorderBar, toolbarFlags & kBarRecorder);
    SetFrameMenu(IDR_MAINFRAME);  // again, now that the bars lend their images to the menu

    // a first start without a saved placement: most of the screen
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect avail = screen->availableGeometry();
        resize(avail.width() * 3 / 4, avail.height() * 3 / 4);
        move(avail.center() - rect().center());
    }
    waitCursor = QCursor(Qt::WaitCursor);
    recordCursor = LoadAnimatedCursor(796);

    idle_ = new nyx::qt::IdleDriver(nyx::qt::handleOf(this), WM_KAM_IMAGE, &router_, this);
    idle_->addTask([this] { OnIdle(); });
    idle_->addTask([this] { OpenPendingHandOver(); });  // a handed-over file waits for the run's end

    // WM_MEMALLOC_DONE: the About box the start-up asked for; the allocation's own handling goes on
    nyx::qt::onMessageRouted(this, WM_MEMALLOC_DONE, [this](const nyx::os::WndMessage&, LRESULT*) {
        FRAME_TRACE();
        if (aboutAfterAllocation) nyx::qt::post(this, nyx::os::WM_COMMAND, ID_APP_ABOUT, 0);
        return false;
    });
    created_ = true;
    return true;
}

void CMainFrame::EnableFrameInput(bool on) {
    // Not the window itself: a disabled Qt window takes no keys, and Esc must still stop long work.
    // The widget that had the keys (an image window) loses them to the disabling: it gets them back.
    if (!on && focusWidget()) keysBeforeDisable_ = focusWidget();
    if (menuBar()) menuBar()->setEnabled(on);
    for (QToolBar* bar : {static_cast<QToolBar*>(cameraToolsBar), static_cast<QToolBar*>(displayBar),
                          static_cast<QToolBar*>(mathBar), static_cast<QToolBar*>(recorderBar)})
        if (bar) bar->setEnabled(on);
    if (mdiClient_) mdiClient_->setEnabled(on);
    if (on) {
        QWidget* keys = keysBeforeDisable_.data();
        keysBeforeDisable_ = nullptr;
        if (keys && keys->isVisible() && keys->isEnabled() && keys->window() == this && focusWidget() != keys)
            keys->setFocus(Qt::OtherFocusReason);
    }
}

void CMainFrame::OnIdle() {
    // the cursor the frame's state asks for
    if (!camerasInitialised || busyCursor)
        setCursor(waitCursor);
    else if (recording && recordCursor)
        setCursor(*recordCursor);
    else if (cursorMode == 1 && moveCursor && mdiClient_)
        mdiClient_->viewport()->setCursor(*moveCursor);
    else
        unsetCursor();
    // the recorder pane names the way to a recorder the user can take now
    // (another camera's window made active, a run ended)
    if (statusBar_ && statusBar_->paneText(2).startsWith(QLatin1String(kRecorderNoneText))) ShowRecorderNotAvailable();
}

int CMainFrame::PumpMessages() { return nyx::qt::PumpMessages(); }

std::unique_ptr<nyx::qt::BusyScope> CMainFrame::BeginFileLoop() {
    nyx::qt::BusyOptions options;
    options.frame = this;
    options.deferMessages = false;  // images and window messages still reach the frame between steps
    options.onEscape = [this] { HandleKey(0x1B); };
    return std::make_unique<nyx::qt::BusyScope>(std::move(options));
}

std::unique_ptr<nyx::qt::BusyScope> CMainFrame::BeginAnsweringPhase() {
    nyx::qt::BusyOptions options;
    options.frame = this;
    options.holdCommands = true;
    options.keepFrameEnabled = true;
    return std::make_unique<nyx::qt::BusyScope>(std::move(options));
}

std::optional<QCursor> CMainFrame::LoadAnimatedCursor(int id) {
    RegisterVelmoraDialogs();
    const QImage image = nyx::qt::resourceBitmap("velmora", id);
    if (image.isNull()) return std::nullopt;
    return QCursor(QPixmap::fromImage(image), image.width() / 2, image.height() / 2);
}

int CMainFrame::GetProductVersion(const std::string& path, int* major, int* minor, int* build, char* text,
                                  unsigned textSize) {
    nyx::os::VersionNumbers v;
    std::string s;
    if (!nyx::os::fileProductVersion(path, v, &s)) return -1;
    if (major) *major = v.major();
    if (minor) *minor = v.minor();
    if (build) *build = v.build();
    if (text && s.size() < textSize) std::memcpy(text, s.c_str(), s.size() + 1);
    return 0;
}

void CMainFrame::SetFrameMenu(int menuId) {
    RegisterVelmoraDialogs();
    const nyx::qt::MenuResource* menu = nyx::qt::findMenu("velmora", menuId);
    if (!menu) return;
    nyx::qt::fillMenuBar(menuBar(), *menu, &router_);
    frameMenu = menuId;
    // the tool bars' images beside the matching menu commands
    std::function<void(QMenu*)> decorate = [&](QMenu* m) {
        for (QAction* a : m->actions()) {
            if (a->menu()) {
                decorate(a->menu());
                continue;
            }
            const int id = nyx::qt::CommandRouter::commandId(a);
            for (nyx::qt::ToolBar* bar : {cameraToolsBar, static_cast<nyx::qt::ToolBar*>(displayBar),
                                          static_cast<nyx::qt::ToolBar*>(mathBar),
                                          static_cast<nyx::qt::ToolBar*>(recorderBar)}) {
                if (QAction* b = bar ? bar->button(id) : nullptr) {
                    a->setIcon(b->icon());
                    break;
                }
            }
        }
    };
    for (QAction* a : menuBar()->actions())
        if (a->menu()) decorate(a->menu());
}

void CMainFrame::closeEvent(QCloseEvent* e) {
    if (destroyed_ || !OnClose()) {
        e->ignore();
        return;
    }
    OnDestroy();
    e->accept();
    if (onClosed) onClosed();
}

bool CMainFrame::event(QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (HandleKey(nyx::qt::vkFor(k))) return true;
    }
    return QMainWindow::event(e);
}

void CMainFrame::OnDestroy() {
    FRAME_TRACE();
    destroyed_ = true;
    if (!conversionLibMissing && !startupAbandoned) SetRegistryDword("Toolbarflag", toolbarFlags);
}

// ICamWinFrame: what the image windows ask of the frame.
HWND CMainFrame::FrameWindow() { return nyx::qt::handleOf(this); }

FrameRunState CMainFrame::RunState() const {
    FrameRunState s;
    s.livePreview = previewRunning != 0;
    s.recording = recording != 0;
    s.singleAcquisition = singleRunning != 0;
    s.measurementOpen = measureWindowOn != 0;
    return s;
}

LRESULT CMainFrame::notify(nyx::qt::Notification& n) {
    MathBarNotify(n);  // the Math. Tool bar's function combo and offset edit
    return 0;
}

// The window management, keyboard, display and camera-tool commands fill
// these in; until then the frame has nothing to do for them.
