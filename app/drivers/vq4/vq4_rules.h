// Small rules the VQ4 camera class and its change-field writer share: entry
// binding by name, the forgiving result masks and the capability tests.
#pragma once

#include "nyx_structures.h"
#include "os/library.h"

namespace vq4 {

// Looks a name up in a loaded library; the entry is empty when it is missing.
template <class F>
bool bindEntry(void* module, const char* name, F& entry) {
    void* symbol = module ? nyx::os::librarySymbol(module, name) : nullptr;
    entry = reinterpret_cast<F>(symbol);
    return symbol != nullptr;
}

// The firmware's "Command/data not supported by this hardware.", any device.
inline bool notSupported(NYX_ErrorCode r) { return (r & 0x8000FFFFu) == 0x80001020u; }
// The SDK's "Option is not available." (all bits of 0x80003004).
inline bool notAvailable(NYX_ErrorCode r) { return (r & 0x80003004u) == 0x80003004u; }

inline DWORD caps(const NYX_Camera& c) { return c.strSensor.strDescription.dwGeneralCapsDESC1; }
inline WORD cameraType(const NYX_Camera& c) { return c.strGeneral.strCamType.wCameraType; }

// The modulation mode exists: a second description whose capability word has bit 0.
inline bool hasModulation(const NYX_Camera& c) {
    return (caps(c) & 0x80000000u) && (c.strSensor.strDescription2.dwValuesDESC2[15] & 1u);
}

inline bool isFrameRateType(WORD type) { return type == 0x1000 || type == 0x1010 || type == 0x1020; }
// Frame-rate timing: one of those types, or capability bit 15.
inline bool hasFrameRateTiming(const NYX_Camera& c) {
    return isFrameRateType(cameraType(c)) || (caps(c) & 0x8000u);
}

}  // namespace vq4
