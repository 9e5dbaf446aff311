#include "scan.h"

#include "interface_loader.h"
#include "open_camera.h"
#include "sdk_config.h"
#include "sdk_log.h"

#include "vq4_interface.h"

#include "os/clock.h"
#include "os/library.h"
#include "os/prompt.h"

#include <dlfcn.h>

#include <cstdio>

namespace nyx::sdk {
namespace {

int g_foundCount = 0;
int g_foundWeight = 0;

// The grabber runtimes a type needs, in the order they are looked for; the
// first one present is enough. Null-terminated; empty for types without one.
struct Runtime {
    int type;
    const char* names[3];
};
const Runtime kRuntimes[] = {
    {NYX_INTERFACE_CAMERALINK_MTX, {"MIL", nullptr, nullptr}},
    {NYX_INTERFACE_CAMERALINK_ME3, {"fglib5", "fglibme4", nullptr}},
    {NYX_INTERFACE_CAMERALINK_NAT, {"imaq", nullptr, nullptr}},
    {NYX_INTERFACE_CAMERALINK_ME4, {"fglib5", "fglibme4", nullptr}},
};

// The runtime is only looked for as a file: nothing of it is run here.
bool runtimePresent(int type) {
    for (const Runtime& r : kRuntimes) {
        if (r.type != type) continue;
        for (const char* name : r.names) {
            if (name && !os::findLibraryFile(name, reinterpret_cast<const void*>(&runtimePresent)).empty())
                return true;
        }
        return false;
    }
    return true;
}

bool libraryLoads(const char* name) {
    os::LoadResult lr = os::loadLibrary(name);
    if (lr.handle == nullptr && !sdkFolder().empty()) lr = os::loadLibrary(sdkFolder() + name);
    if (lr.handle == nullptr) return false;
    os::sleepMs(50);
    os::freeLibrary(lr.handle);
    return true;
}

constexpr const char* kScanTitle = "Camera Scanner";

// A process whose Qt Widgets is loaded may run a widget application: its
// Qt platform layer shows the window there (and says whether one runs).
// Qt is never loaded here for a host that has none.
void attachGuiHost() {
    void* widgets = ::dlopen("libQt6Widgets.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (widgets == nullptr) return;
    ::dlclose(widgets);
    const os::LoadResult lr = os::loadLibrary("nyxplat_qt", reinterpret_cast<const void*>(&attachGuiHost));
    if (lr.handle == nullptr) {
        sdkLog().write(0, "---Scan window: Qt host layer not found.\r\n");
        return;
    }
    // the layer stays loaded (it is never unloaded while Qt may call it)
    using Attach = int (*)();
    if (auto attach = reinterpret_cast<Attach>(os::librarySymbol(lr.handle, "nyxqt_attachProgressWindow")))
        attach();
}

}  // namespace

bool scanWindowWanted(WORD interfaceType, WORD flags2) {
    if (interfaceType <= 0xF000 || (flags2 & NYX_OPENFLAG2_NO_SCANWIN) != 0) return false;
    const auto lock = lockOpenClose();
    availabilityScan();
    return foundInterfaceWeight() >= 2;
}

NYX_ErrorCode runScanningOpen(bool window, const std::function<NYX_ErrorCode()>& open) {
    if (!window) return open();
    attachGuiHost();
    NYX_ErrorCode r = NYX_NOERROR;
    os::runWithProgress([&] { r = open(); });
    return r;
}

int interfaceWeight(int type) {
    switch (type) {
    case NYX_INTERFACE_CAMERALINK_MTX:
    case NYX_INTERFACE_CAMERALINK_ME3:
    case NYX_INTERFACE_CAMERALINK_NAT:
    case NYX_INTERFACE_CAMERALINK_ME4: return 2;
    default: return 1;
    }
}

int availabilityScan() {
    if (g_foundCount != 0) return g_foundCount;
    SdkLog& log = sdkLog();
    for (int type = NYX_INTERFACE_FIRST; type <= NYX_INTERFACE_LAST; ++type) {
        const char* name = interfaceLibraryName(type);
        WORD& word = enableWord(type);
        if (word > 0 && runtimePresent(type) && libraryLoads(name)) {
            log.writef(0, "Found interface %s.\r\n", name);
            ++g_foundCount;
            g_foundWeight += interfaceWeight(type);
            continue;
        }
        log.writef(0, "---Disabled interface %s due to missing interface dll or runtime dlls.\r\n", name);
        word = 0;
    }
    return g_foundCount;
}

int foundInterfaceCount() { return g_foundCount; }
int foundInterfaceWeight() { return g_foundWeight; }

void resetAvailabilityScan() {
    g_foundCount = 0;
    g_foundWeight = 0;
}

void ScanWindow::start() {
    if (running_) return;
    running_ = true;
    os::ProgressEvent e;
    e.kind = os::ProgressEvent::Begin;
    e.title = kScanTitle;
    e.text = "Scanning interfaces";
    e.position = 0;
    e.range = 100;
    os::reportProgress(e);
}

void ScanWindow::update(int percentage, const std::string& interfaceName) {
    if (!running_) return;
    os::ProgressEvent e;
    e.kind = os::ProgressEvent::Step;
    e.title = kScanTitle;
    e.text = "Scanning " + interfaceName;
    e.position = percentage;
    e.range = 100;
    os::reportProgress(e);
    if (percentage >= 100) stop();
}

void ScanWindow::stop() {
    if (!running_) return;
    running_ = false;
    os::ProgressEvent e;
    e.kind = os::ProgressEvent::End;
    e.title = kScanTitle;
    e.range = 100;
    os::reportProgress(e);
}

}  // namespace nyx::sdk
