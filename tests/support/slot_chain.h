// What the tests of a VQ4 camera through a real camera slot share: the chain
// slot -> CKamVQ4 -> VQ4_Cam -> vq4_cl_me4 -> stand-ins -> the simulated CCD
// on port 0 of a microEnable IV board, a polled single image, and which
// frame of the simulator's pattern an image is.
#pragma once

#include "drivers/board/kamslot.h"
#include "os/library.h"
#include "sim/image_source.h"
#include "sim/simulation.h"
#include "test_env.h"
#include "vq4_cam.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace nyx::test::slotchain {

// The simulation of one CCD camera, with VQ4_Cam loaded for good (it keeps
// process-wide state that an unload does not free) and its scan reset, so
// each test starts with no port marked as failed. Call with ASSERT_NO_FATAL_FAILURE.
inline void PrepareChain(const char* sdkLibrary) {
    ASSERT_TRUE(nyx::sim::Simulation::instance().loadText("[Camera.cam0]\nProfile=ccd\n[Board.0]\nType=me4\nPort0=cam0\n"));
    ASSERT_TRUE(nyx::sim::Simulation::instance().errors().empty());
    static void* pinned = nyx::os::loadLibrary(sdkLibrary).handle;
    ASSERT_NE(pinned, nullptr);
    auto reset = reinterpret_cast<decltype(&NYX_ResetLib)>(nyx::os::librarySymbol(pinned, "NYX_ResetLib"));
    ASSERT_NE(reset, nullptr);
    reset();
}

// A polled single image: prepare, start and ask every 50 ms; the CamReady
// result (2: an image), or -100 / -101 when the start failed.
inline int PollOneImage(CKamSlot& slot) {
    constexpr int kOneImage = 0x40;
    if (slot.PreStartCam(kOneImage, 0, 0, 0) != 0) return -100;
    if (slot.StartCam() != 0) return -101;
    int result = 0, number = 0;
    for (int i = 0; i < 200 && result == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        result = slot.CamReady(&number);
    }
    int deferred = 0;
    slot.StopCam(&deferred);
    return result;
}

// The frame number of the current image and the placement of its bits,
// from two pixels below any time-stamp lines; frame -1 when none matches.
struct PatternFrame {
    int frame = -1;
    int shift = 0;
};
inline PatternFrame FindPatternFrame(CKamSlot& slot) {
    const auto bits = static_cast<std::uint16_t>(slot.GetBitDepth());
    PatternFrame f;
    for (int n = 0; n < 4000 && f.frame < 0; ++n)
        for (int s : {0, 16 - bits})
            if (slot.GetPixelValue(5, 20, 0) == (nyx::sim::patternValue(5, 20, n, bits) << s) &&
                slot.GetPixelValue(40, 30, 0) == (nyx::sim::patternValue(40, 30, n, bits) << s)) {
                f.frame = n;
                f.shift = s;
            }
    return f;
}

// Removes the per-camera registry key a camera's close wrote.
inline void DeleteCameraKey(int serial, const char* nyxreg) {
    if (!serial) return;
    char key[64];
    std::snprintf(key, sizeof key, "Software\\NYX\\VQ4 %x", serial);
    nyx::test::runCommand(std::string(nyxreg) + " delete HKCU '" + key + "' 2>/dev/null");
}

}  // namespace nyx::test::slotchain
