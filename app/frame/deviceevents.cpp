// Device and power events of the system: a camera lost or reset on its bus,
// and a recording held while the system sleeps. The kernel's uevent socket
// stands for the device change (event 7), logind's PrepareForSleep for the
// power broadcasts (4 suspend, 7 resume); both simply call the handlers, so
// a test can call them itself.
#include "frame/cameraanswer.h"
#include "frame/frametrace.h"
#include "frame/mainframe.h"
#include "frame/sleepwatch.h"
#include "nyx_err.h"

#include "camera/kambase.h"
#include "drivers/board/kamslot.h"
#include "os/clock.h"
#include "qt/balloon.h"
#include "qt/clock.h"
#include "services/logfile.h"

#include <QSocketNotifier>

#include <cstdio>
#include <cstring>
#include <string>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr WPARAM kDevNodesChanged = 7;
constexpr WPARAM kPowerSuspend = 4;
constexpr WPARAM kPowerResumeSuspend = 7;
constexpr DWORD kConnected = 0x80000000u;
constexpr int kResumeTries = 15;
// Driver error classes of a camera that is gone: "Device is disconnected or
// power off.", "camera head is not connected.", "camera head power down."
constexpr DWORD kClassDisconnected = 0x80002015u;
constexpr DWORD kClassHeadNotConnected = 0x80002030u;
constexpr DWORD kClassHeadPowerDown = 0x80002031u;

void logLine(const char* text) { g_LogFile.WriteText(text); }

void cameraProblem(const char* text) {
    nyx::qt::Balloon::show(QStringLiteral("Camera problem!"), QString::fromLatin1(text),
                           nyx::qt::BalloonIcon::Information, QCursor::pos(),
                           nyx::qt::BALLOON_CLOSE_ON_MOUSEMOVE | nyx::qt::BALLOON_CLOSE_ON_KEY |
                               nyx::qt::BALLOON_NO_FADE,
                           nyx::qt::kBalloonShortMs);
}

// Devices added, removed or changed on the buses cameras use.
bool cameraBusEvent(const char* msg, ssize_t n) {
    bool action = false, bus = false;
    for (ssize_t i = 0; i < n;) {
        const char* field = msg + i;
        const std::string f(field, strnlen(field, static_cast<std::size_t>(n - i)));
        if (f.rfind("ACTION=", 0) == 0) action = f == "ACTION=add" || f == "ACTION=remove" || f == "ACTION=change";
        if (f.rfind("SUBSYSTEM=", 0) == 0) bus = f == "SUBSYSTEM=usb" || f == "SUBSYSTEM=pci" || f == "SUBSYSTEM=firewire";
        i += static_cast<ssize_t>(f.size()) + 1;
    }
    return action && bus;
}

}  // namespace

LRESULT CMainFrame::OnDeviceChange(WPARAM event, LPARAM) {
    FRAME_TRACE();
    static bool busy = false;
    char line[200];
    std::snprintf(line, sizeof line, "\r\nOnDeviceChange - Ticker: %ums Event: %X\r\n",
                  static_cast<unsigned>(nyx::qt::tickCount()), static_cast<unsigned>(event));
    logLine(line);
    if (event != kDevNodesChanged || busy) return 0;
    busy = true;
    // Only VQ4 cameras report their connection: each one is asked whichever slots are open.
    if (AnyOpenVq4Camera()) {
        nyx::qt::clock().sleepMs(200);
        std::uint32_t lost = 0;
        bool reinit = false;
        for (int cam = 0; cam < numSlots && cam < kSlots; ++cam) {
            if (!camPresent[cam] || !camSlots[cam] || camType[cam] != KAM_VQ4) continue;
            DWORD status[2] = {};
            const int err = camSlots[cam]->GetDeviceStatus(status, 2);
            const nyx::os::SystemTime t = nyx::os::localTime();
            std::snprintf(line, sizeof line,
                          "Velmora DEVNODES changed at: %02d:%02d:%04d\r\nCam %d Error %08X Status %08X %08X\r\n",
                          t.wHour, t.wMinute, t.wMilliseconds, cam, static_cast<unsigned>(err),
                          static_cast<unsigned>(status[0]), static_cast<unsigned>(status[1]));
            logLine(line);
            const bool connected = (status[0] & kConnected) != 0;
            if (!connected && err != 0) {
                lost |= 1u << cam;
            } else if (connected && camSlots[cam]->IsRemoved()) {
                lost |= 1u << cam;  // found again
                reinit = true;
            } else if (connected && err == 0 && static_cast<std::int32_t>(status[1]) != camDeviceStatus[cam]) {
                camDeviceStatus[cam] = static_cast<std::int32_t>(status[1]);
                lost |= 1u << cam;  // a bus reset
                reinit = true;
            }
        }
        // A lost camera ends its own run and loses its windows; the others go on.
        for (int cam = 0; cam < kSlots; ++cam) {
            if (!(lost & (1u << cam))) continue;
            std::snprintf(line, sizeof line, "Velmora has lost Cam %d!\r\n", cam);
            logLine(line);
            camSlots[cam]->SetRemoved();
            camSlots[cam]->CloseConvertDialogColor();
            DisableCamera(cam);  // its dialogs and image windows
        }
        if (lost)
            cameraProblem(reinit ? "Probably a busreset occured!\r\nTry to re-initialise."
                                 : "Lost some plug'n'play cameras!\r\nPlease check connection.");
        // The re-initialisation closes every camera: no run goes on in what it
        // frees, and a recording not saved goes only when the user says so.
        if (reinit && EndRunsBeforeCamerasGo() && ConfirmDropRecords(OpenCameras())) {
            logLine("Velmora tries to reinitialize Cameras!\r\n");
            OnCloseAll();  // no window paints from a camera that goes
            PumpMessages();
            nyx::qt::clock().sleepMs(1000);
            for (int cam = 0; cam < kSlots; ++cam) {
                if (!camPresent[cam] || !camSlots[cam]) continue;
                camSlots[cam]->CloseDialog();
                camSlots[cam]->CloseConvertDialogBW();
                camSlots[cam]->CloseConvertDialogColor();
                camSlots[cam]->CloseCam();
            }
            recording = replaying = continuousRun = directRecording = directDisplay = 0;
            SaveSettings();  // options changed since the start survive the new scan
            ReleaseCameras();
            nyx::qt::clock().sleepMs(1000);
            ScanCameras(1, 0);
        }
    }
    busy = false;
    return 0;
}

bool CameraNoLongerAnswers(std::int32_t error) {
    const DWORD e = static_cast<DWORD>(error);
    const DWORD cls = e & NYX_ERROR_CLASS_MASK;
    return error == KAM_ERR_IMAGE_TIMEOUT || NYX_IS_IOFAILURE(e) || NYX_IS_NOCAMERA(e) ||
           cls == kClassDisconnected || cls == kClassHeadNotConnected || cls == kClassHeadPowerDown;
}

void TellCameraLost(int camera) {
    char line[64];
    std::snprintf(line, sizeof line, "Velmora has lost Cam %d!\r\n", camera);
    logLine(line);
    cameraProblem("Lost some plug'n'play cameras!\r\nPlease check connection.");
}

LRESULT CMainFrame::OnPowerBroadcast(WPARAM event, LPARAM) {
    if (!recording) return 1;
    if (event == kPowerSuspend) {
        const int active = activeCamera, current = currentCamera;
        SetActiveCamera(-1, -1);
        activeCamera = active;  // the resume makes it active again
        currentCamera = current;
        for (int cam = 0; cam < kSlots; ++cam)
            if (camPresent[cam] && camSlots[cam]) camSlots[cam]->SuspendThread(1);
    } else if (event == kPowerResumeSuspend) {
        const int probe = activeCamera >= 0 && activeCamera < kSlots ? activeCamera : 0;
        for (int i = 0; i < kResumeTries; ++i) {
            nyx::qt::clock().sleepMs(1000);
            DWORD status[2] = {};
            if (camSlots[probe] && camSlots[probe]->GetDeviceStatus(status, 2) == 0) break;
        }
        SetActiveCamera(activeCamera, currentCamera);
        for (int cam = 0; cam < kSlots; ++cam)
            if (camPresent[cam] && camSlots[cam]) camSlots[cam]->SuspendThread(0);
    }
    return 1;
}

void CMainFrame::RegisterDeviceEventSources() {
    // The system's sleep: suspend before, resume after (nothing without a system bus).
    new SleepWatch([this](bool start) { OnPowerBroadcast(start ? kPowerSuspend : kPowerResumeSuspend, 0); }, this);
    // The kernel's device events; without the socket (a container, no rights) there are none.
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT);
    if (fd < 0) return;
    sockaddr_nl addr{};
    addr.nl_family = AF_NETLINK;
    addr.nl_groups = 1;  // the kernel's broadcast
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return;
    }
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier, &QObject::destroyed, [fd] { ::close(fd); });
    connect(notifier, &QSocketNotifier::activated, this, [this, fd] {
        char msg[8192];
        bool relevant = false;
        for (;;) {
            const ssize_t n = ::recv(fd, msg, sizeof msg, 0);
            if (n <= 0) break;
            relevant = relevant || cameraBusEvent(msg, n);
        }
        if (relevant) OnDeviceChange(kDevNodesChanged, 0);
    });
}
