#include "sdk_library.h"

#include "camera_list.h"
#include "sdk_config.h"
#include "sdk_log.h"

#include <atomic>
#include <mutex>

namespace nyx::sdk {
namespace {

std::once_flag g_attachOnce;
std::atomic<bool> g_attached{false};

void attach() {
    clearFailedPorts();
    clearCameraList();
    sdkLog().setName("VQ4_Cam");
    const std::string name = readLogFileName();
    if (!name.empty()) sdkLog().setName(name);
    sdkLog().start(nullptr, true);
    readConfiguration();
    g_attached = true;
}

// Unload or process end: the writer thread must be gone before our code is.
__attribute__((destructor)) void detach() {
    if (!g_attached) return;
    if (sdkLog().isOn()) sdkLog().stop(true);
}

}  // namespace

void ensureAttached() { std::call_once(g_attachOnce, attach); }

bool attached() { return g_attached; }

}  // namespace nyx::sdk
