/*
 * Decides on recorder memory from the description and type already stored in the camera object,
 * without querying the device, and routes the poll pause through one replaceable process-wide
 * function.
 */
#include "recorder_memory.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace nyx::sdk {
namespace {

// Camera types that stream their images and keep none in camera memory.
constexpr WORD kTypesWithoutMemory[] = {0x0200, 0x0800, 0x0820, 0x0830, 0x0840,
                                        0x1200, 0x1210, 0x1220, 0x1300, 0x1310};

std::atomic<RecordingWaitSleep> g_sleep{nullptr};

}  // namespace

bool HasRecorderMemory(const NYX_Camera& camera) {
    if (camera.strSensor.strDescription.dwGeneralCapsDESC1 & NYX_CAPS_NO_RECORDER) return false;
    const WORD type = camera.strGeneral.strCamType.wCameraType;
    // An unlisted type counts as having memory: with the capability bit clear, 0x0830 gives false
    // and 0x0900 true.
    for (WORD t : kTypesWithoutMemory) {
        if (type == t) return false;
    }
    return true;
}

void setRecordingWaitSleep(RecordingWaitSleep sleep) { g_sleep = sleep; }

void recordingWaitSleep(DWORD ms) {
    // A single load into a local keeps a concurrent reset to null from falling between test and
    // call.
    if (RecordingWaitSleep s = g_sleep.load()) {
        s(ms);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace nyx::sdk
