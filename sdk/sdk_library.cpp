#include "sdk_library.h"

#include "camera_list.h"
#include "sdk_config.h"
#include "sdk_log.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace nyx::sdk {
namespace {

std::once_flag g_attachOnce;
std::atomic<bool> g_attached{false};

void attach() {
    clearFailedPorts();
    clearHeldPorts();
    clearCameraList();
    sdkLog().setName("VQ4_Cam");
    const std::string name = readLogFileName();
    if (!name.empty()) sdkLog().setName(name);
    sdkLog().start(nullptr, true);
    readConfiguration();
    g_attached = true;
}

void (*g_detachWork)() = nullptr;

void runDetachWork() {
    if (g_detachWork == nullptr) return;
    try {
        g_detachWork();
    } catch (...) {
    }
}

// Unload or process end: the writer thread must be gone before our code is.
// An unload runs this before the library's exit handlers, so the closing
// work runs here first, while the log still writes; at process exit the
// exit handler has done it already and finds nothing left.
__attribute__((destructor)) void detach() {
    if (!g_attached) return;
    runDetachWork();
    if (sdkLog().isOn()) sdkLog().stop(true);
}

}  // namespace

void ensureAttached() { std::call_once(g_attachOnce, attach); }

// atexit in a shared library ties the handler to this library: it runs at
// process exit (in reverse order of registration, so before the exit work
// of libraries loaded earlier than the registration) and when this library
// is unloaded, before its destructor stops the log.
void registerDetachWork(void (*work)()) {
    g_detachWork = work;
    std::atexit(&runDetachWork);
}

bool attached() { return g_attached; }

}  // namespace nyx::sdk
