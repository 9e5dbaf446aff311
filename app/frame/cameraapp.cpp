#include "frame/cameraapp.h"

#include "camera/gui/memalloc.h"
#include "camera/gui/progressdialog.h"
#include "camera/memdistribution.h"

#include "frame/crashreport.h"
#include "frame/instanceblock.h"
#include "frame/mainframe.h"
#include "frame/remotecommand.h"
#include "frame/splash.h"
#include "os/folders.h"
#include "os/hwnd.h"
#include "os/prompt.h"
#include "os/registry.h"
#include "os/registry_state.h"
#include "os/shm_sweep.h"
#include "qt/idle.h"
#include "qt/key_hold.h"
#include "qt/keys.h"
#include "qt/message.h"
#include "services/gui/aboutdlg.h"
#include "services/logfile.h"
#include "services/registryvalues.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QProcess>
#include <QDialog>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace {

constexpr const char* kTitle = "Velmora";
int g_signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &c, 1);
}

std::string runningProgramFolder() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "./";
    std::string folder = exe.parent_path().string();
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

}  // namespace

CCameraApp::CCameraApp() : programFolder_(runningProgramFolder()) {
    // the program's title: the caption of its message boxes, validation messages included
    QCoreApplication::setApplicationName(QString::fromLatin1(kTitle));
}

CCameraApp::~CCameraApp() {
    if (qApp) qApp->removeEventFilter(this);
    delete frame_;
}

bool CCameraApp::InitInstance(const std::vector<std::string>& args, const std::string& cwd) {
    restartRequested_ = false;
    // The single-instance block and the objects this user's programs share
    // live in the user's own object folder. Without it (another user took
    // its name first) the program runs as without the block, on its own,
    // and says why it cannot tell whether it runs already.
    if (nyx::os::runtimeDir().empty())
        nyx::os::messageBox(nyx::os::runtimeDirProblem() + "\r\nVelmora cannot tell whether it runs already.",
                            kTitle, nyx::os::MB_OK | nyx::os::MB_ICONWARNING);
    // what earlier runs killed outright left behind
    nyx::os::removeStaleKernelObjects();
    registry_ = std::make_unique<InstanceRegistry>("VELMORA");
    commandLine_ = ParseStartCommandLine(args, cwd);

    // The splash shows only for the first instance of a start without the switch.
    if (!commandLine_.noSplash && registry_->writeMarkerIfFirst()) ShowStartSplash();

    if (registry_->count() != 0 && !HandOverToRunning()) return false;
    if (terminating_) return false;  // told to end while it asked

    InstallMemAllocBusyDialog();  // the recorder memory's allocation shows its busy window
    InstallRecorderProgressDialog();  // and the cameras' own PC recorders show their commit
    frame_ = new CMainFrame(programFolder_.c_str());
    if (!frame_->Create()) {
        delete frame_;
        frame_ = nullptr;
        nyx::os::messageBox("Severe Applikation Error - Cannot start.", kTitle, nyx::os::MB_OK | nyx::os::MB_ICONWARNING);
        return false;
    }
    nyx::os::setMainWindow(nyx::qt::handleOf(frame_));
    // The frame is the program: once it has closed, a measurement window, a
    // settings dialog or another tool window left open does not keep the
    // process (and its single-instance entry) alive.
    frame_->onClosed = [this] {
        frameClosed_ = true;
        if (running_) QCoreApplication::exit(0);
    };

    server_ = std::make_unique<InstanceServer>([this](const HandOverRequest& r) { return OnHandOver(r); });
    // The remote-control mailbox rings on the same socket; it is off unless the user turned it on.
    server_->SetRemoteHandler([this]() -> std::optional<long long> {
        if (!frame_ || !RemoteControlEnabled()) {
            g_LogFile.WriteText("Remote command refused: remote control is off\n");
            return std::nullopt;
        }
        return frame_->OnRemoteCommand(0, 0);
    });
    server_->listen();
    const auto pid = static_cast<std::uint32_t>(::getpid());
    registered_ = registry_->add(pid, reinterpret_cast<std::uintptr_t>(nyx::qt::handleOf(frame_))) >= 0;

    frame_->LoadWorkspace();
    frame_->show();
    TellUnusableSettingsStore();
    if (EndedDuringStart()) return false;
    frame_->openFilePath = commandLine_.filePath;
    frame_->openFileExt = commandLine_.filePath.empty() ? std::string() : commandLine_.fileExt;
    frame_->ScanCameras();
    if (EndedDuringStart()) return false;
    frame_->update();
    restartRequested_ = frame_->restartRequested != 0;
    idleFrame_ = frame_;
    frame_->idleDriver()->addTask([this] {
        if (idleFrame_ && nyx::os::mainWindow() == nyx::qt::handleOf(idleFrame_)) ++idleFrame_->idleCount;
    });
    qApp->installEventFilter(this);
    return true;
}

bool CCameraApp::EndedDuringStart() {
    // A request to end that came while the frame did not exist yet closes it now.
    if (terminating_ && !frameClosed_ && frame_) frame_->close();
    return frameClosed_;
}

void CCameraApp::TellUnusableSettingsStore() {
    using namespace nyx::os;
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        const bool machine = root == HKEY_LOCAL_MACHINE;
        const LONG state = regHiveState(root);
        // The machine-wide store is read-only for users outside the installation's group: nothing to tell.
        if (state == ERROR_SUCCESS || (machine && state == static_cast<LONG>(ERROR_ACCESS_DENIED))) continue;
        const std::string path = regHivePath(root);
        const std::string file = std::string(machine ? "The machine-wide settings file\n" : "The settings file\n") + path;
        std::string text;
        if (state == static_cast<LONG>(ERROR_ACCESS_DENIED)) {
            text = file + "\ncannot be written.\nVelmora starts with the settings stored there, but changed settings will not be saved.";
        } else if (state == static_cast<LONG>(ERROR_BADDB)) {
            text = file + "\nis damaged and cannot be read. It is left as it is.\nVelmora starts with "
                          "default settings, and changed settings will not be saved.";
        } else {
            text = file + "\ncannot be opened (error " + std::to_string(state) +
                   ").\nVelmora starts with default settings, and changed settings will not be saved.";
        }
        messageBox(text, kTitle, MB_OK | MB_ICONWARNING);
    }
}

bool CCameraApp::HandOverToRunning() {
    // Entries whose instance does not answer are dropped, and the next one is asked.
    while (registry_->count() != 0) {
        const InstanceRegistry::Entry first = registry_->first();
        if (!commandLine_.filePath.empty()) {
            registry_->setHandedFile(commandLine_.filePath, commandLine_.fileExt);
            const HandOverReply r = SendHandOver(
                first.pid, {HandOverRequest::Open, commandLine_.fileExt, commandLine_.filePath}, handOverTimeoutMs_);
            if (r == HandOverReply::Accepted) return false;
            if (r == HandOverReply::Busy) {
                nyx::os::messageBox("Velmora is busy and cannot open the file now:\n" + commandLine_.filePath +
                                        "\nIt opens there when the running work has ended.",
                                    kTitle, nyx::os::MB_OK | nyx::os::MB_ICONINFORMATION);
                return false;
            }
            if (r == HandOverReply::Refused) return true;  // not a request it can take: open it here
        } else {
            const HandOverReply r = SendHandOver(first.pid, {HandOverRequest::Flash, {}, {}}, handOverTimeoutMs_);
            if (r != HandOverReply::NoAnswer) {
                const int answer = nyx::os::messageBox("Already running. Switch to existing instance?", kTitle,
                                                       nyx::os::MB_YESNO | nyx::os::MB_ICONINFORMATION);
                if (answer != nyx::os::IDYES) return true;
                SendHandOver(first.pid, {HandOverRequest::Raise, {}, {}}, handOverTimeoutMs_);
                return false;
            }
        }
        registry_->remove(first.pid);  // gone or hung: it cannot be reached any more
    }
    return true;
}

HandOverReply CCameraApp::OnHandOver(const HandOverRequest& request) {
    if (!frame_) return HandOverReply::Refused;
    switch (request.kind) {
    case HandOverRequest::Open:
        return frame_->OnOpenFileRequest(request.ext, request.path) ? HandOverReply::Accepted : HandOverReply::Busy;
    case HandOverRequest::Flash:
        QApplication::alert(frame_, 0);
        return HandOverReply::Done;
    case HandOverRequest::Raise:
        frame_->BringToFront();
        return HandOverReply::Done;
    }
    return HandOverReply::Refused;
}

DWORD ReadCrashDumpSetting() {
    DWORD crashDump = 0;
    unsigned size = sizeof crashDump;
    if (ReadRegistryValue("Velmora", "CrashDump", &crashDump, &size, nyx::os::HKEY_CURRENT_USER) != 0 ||
        size != sizeof crashDump) {
        crashDump = 0;
        WriteRegistryValue("Velmora", "CrashDump", nyx::os::REG_DWORD, &crashDump, sizeof crashDump,
                           nyx::os::HKEY_CURRENT_USER);
    }
    return crashDump;
}

bool StartProgramAgain(const std::string& programPath) {
    return QProcess::startDetached(QString::fromStdString(programPath), {QStringLiteral("/nosplash")});
}

int CCameraApp::Run() {
    // A report of an earlier run that nobody has seen asks whether to keep the guard.
    AskAboutNewCrashReport();
    // CrashDump 1 asks for the crash report's guard around the loop; the loop itself is the same.
    if (ReadCrashDumpSetting() == 1) InstallCrashGuard();
    if (frameClosed_) return 0;  // closed before the loop began: nothing would end it
    running_ = true;
    const int result = QApplication::exec();
    running_ = false;
    return result;
}

int CCameraApp::ExitInstance(int loopResult) {
    CloseStartSplash();
    if (frame_) {
        delete frame_;  // a frame still there when the loop ended
        frame_ = nullptr;
    }
    idleFrame_ = nullptr;
    SetMemAllocBusyStarter({});  // the busy window was this instance's
    if (server_) server_->close();
    server_.reset();
    if (registry_ && registered_) registry_->remove(static_cast<std::uint32_t>(::getpid()));
    registered_ = false;
    registry_.reset();
    if (restartRequested_) {
        return StartProgramAgain(programFolder_ + "velmora") ? 0 : 1;
    }
    return loopResult;
}

void CCameraApp::OnAppAbout() {
    CAboutDlg dlg(frame_);
    dlg.exec();
}

void CCameraApp::CancelModalDialogs() {
    for (int i = 0; i < 16; ++i) {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog) break;
        dialog->done(QDialog::Rejected);  // also a box without a Cancel button
    }
}

namespace {
bool IsTransientWindow(const QWidget* w) {
    const Qt::WindowType t = w->windowType();
    return t == Qt::Popup || t == Qt::ToolTip || t == Qt::SplashScreen;
}
}  // namespace

bool CCameraApp::eventFilter(QObject* watched, QEvent* e) {
    if (terminating_ && e->type() == QEvent::Show) {
        if (auto* dialog = qobject_cast<QDialog*>(watched); dialog && dialog->isModal())
            QTimer::singleShot(0, dialog, [dialog] { dialog->done(QDialog::Rejected); });
    }
    if (e->type() == QEvent::Hide && !terminating_ && frame_ && watched->isWidgetType())
        if (auto* w = static_cast<QWidget*>(watched); w->isWindow() && w != frame_ && !IsTransientWindow(w) &&
                                                      w->isModal())
            ActivateAfterModal(w);
    // the active window going away (it loses the activation as it is unmapped)
    if (e->type() == QEvent::WindowDeactivate && !terminating_ && frame_ && watched->isWidgetType())
        if (auto* w = static_cast<QWidget*>(watched); w->isWindow() && w != frame_ && !IsTransientWindow(w) &&
                                                      !w->isModal() && !w->testAttribute(Qt::WA_Mapped))
            ActivateAfterModal(w);
    // A plain F1 never reaches the accelerators: help goes by the window under
    // the mouse. It is the frame's help only in the frame's own windows and in
    // the modeless windows it owns; a dialog answers F1 with its own help.
    if (e->type() == QEvent::KeyPress && frame_ && watched->isWidgetType()) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_F1 &&
            (k->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) == 0) {
            const QWidget* top = static_cast<QWidget*>(watched)->window();
            bool frames = top == frame_;
            if (!frames && !top->isModal())
                for (const QWidget* p = top->parentWidget(); p && !frames; p = p->parentWidget()) frames = p == frame_;
            if (!frames) return QObject::eventFilter(watched, e);
            // a held F1 asks once
            if (nyx::qt::keyPressKind(k) == nyx::qt::KeyPress::First)
                frame_->OnHelpInfo(QApplication::widgetAt(QCursor::pos()));
            return true;
        }
    }
    return QObject::eventFilter(watched, e);
}

// A modal box or dialog that ends, or the program's active window that closes
// (a tool window, the help), gives the activation back to the window it was
// opened over, as the system does for an owned window: without a window
// manager nobody else would, and the user's next key would go nowhere.

void CCameraApp::ActivateAfterModal(QWidget* dialog) {
    QPointer<QWidget> over = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
    ActivateLater(over, 10);
}

void CCameraApp::ActivateLater(QPointer<QWidget> over, int tries) {
    QPointer<QWidget> frame = frame_;
    QTimer::singleShot(tries == 10 ? 0 : 20, this, [this, over, frame, tries] {
        // someone has it already (the window manager, the next dialog)
        if (QApplication::activeWindow() || QApplication::activeModalWidget()) return;
        // a pop-up still going (a completion list of the dialog that just
        // closed) would swallow the activation: a moment later
        if (QApplication::activePopupWidget()) {
            if (tries > 0) ActivateLater(over, tries - 1);
            return;
        }
        QWidget* back = over && over->isVisible() ? over.data() : frame.data();
        if (!back || !back->isVisible() || back->isMinimized()) return;
        back->activateWindow();
    });
}

void CCameraApp::InstallSignalHandlers() {
    if (g_signalPipe[0] >= 0) return;
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    signalNotifier_ = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
    connect(signalNotifier_, &QSocketNotifier::activated, this, [this] {
        char buf[16];
        while (::read(g_signalPipe[0], buf, sizeof buf) > 0) {
        }
        // A question of the start-up (or any dialog) would keep the frame from
        // closing: the termination cancels the dialogs open now and those to come.
        terminating_ = true;
        qApp->installEventFilter(this);
        CancelModalDialogs();
        if (frame_) frame_->close();  // as WM_CLOSE: the frame may still decline
    });
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
}
