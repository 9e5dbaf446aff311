// The application object of Velmora on the program's QApplication: the
// single-instance rules, the command line, the main frame and the camera
// scan at start; the message loop; removal from the instance block and the
// optional restart at the end. SIGTERM and SIGINT close the main window as a
// click on its close box does.
#pragma once

#include "frame/commandline.h"
#include "frame/instancechannel.h"
#include "os/wintypes.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CMainFrame;
class InstanceRegistry;
class QSocketNotifier;

// The registry value "CrashDump" under the program's key; created as 0 when
// it is missing or unreadable. 1 asks for the crash report's guard.
DWORD ReadCrashDumpSetting();
// Starts the program file again with "/nosplash", without waiting; true when it started.
bool StartProgramAgain(const std::string& programPath);

class CCameraApp : public QObject {
public:
    CCameraApp();
    ~CCameraApp() override;

    // The folder of the program file with a trailing '/' (defaults to the
    // running program's folder).
    void SetProgramFolder(const std::string& folder) { programFolder_ = folder; }
    const std::string& programFolder() const { return programFolder_; }

    // Start-up; false when the program ends at once (file handed over,
    // switched to the running instance, frame not created).
    bool InitInstance(const std::vector<std::string>& args, const std::string& cwd);
    // The message loop; its exit code.
    int Run();
    // Shut-down; the process exit code.
    int ExitInstance(int loopResult);

    void OnAppAbout();
    void ApplySkin() {}

    CMainFrame* mainFrame() const { return frame_; }
    const StartCommandLine& commandLine() const { return commandLine_; }
    bool restartRequested() const { return restartRequested_; }
    InstanceRegistry* instances() const { return registry_.get(); }

    // How long a start waits for the running instance's answer.
    void SetHandOverTimeout(int ms) { handOverTimeoutMs_ = ms; }

    // Catches SIGTERM and SIGINT for the GUI thread (once per process).
    void InstallSignalHandlers();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    HandOverReply OnHandOver(const HandOverRequest& request);
    void ActivateAfterModal(QWidget* dialog);
    void ActivateLater(QPointer<QWidget> over, int tries);
    // Second start: true when this process goes on (it becomes a further instance or opens the file itself).
    bool HandOverToRunning();
    // A settings store that keeps nothing (read-only, damaged) is told once at the start.
    void TellUnusableSettingsStore();
    // After a step of the start that waits for the user: true when the
    // program was told to end meanwhile (the frame is closed then).
    bool EndedDuringStart();
    // Rejects the modal dialogs open now (innermost first).
    static void CancelModalDialogs();

    std::string programFolder_;
    StartCommandLine commandLine_;
    std::unique_ptr<InstanceRegistry> registry_;
    std::unique_ptr<InstanceServer> server_;
    CMainFrame* frame_ = nullptr;
    CMainFrame* idleFrame_ = nullptr;
    bool restartRequested_ = false;
    bool registered_ = false;
    int handOverTimeoutMs_ = kHandOverTimeoutMs;
    QSocketNotifier* signalNotifier_ = nullptr;
    bool terminating_ = false;  // SIGTERM/SIGINT came: no dialog waits any more
    bool running_ = false;      // Run's loop is on: the frame's close ends it
    bool frameClosed_ = false;  // the frame has closed (also before the loop began)
};
