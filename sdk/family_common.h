// Helpers shared by the settings families (description, sensor, timing,
// hardware I/O and the structure getters): the export guard, the
// not-supported rule of the structure exports and plain log lines.
#pragma once

#include "frames.h"
#include "sdk_library.h"
#include "sdk_log.h"

#include "nyx_err.h"
#include "nyx_structures.h"

#include <cstdarg>
#include <cstdio>

namespace nyx::sdk {

// Runs an export body: attaches the library and keeps every exception
// inside it.
template <typename F>
NYX_ErrorCode guarded(F&& body) {
    try {
        ensureAttached();
        return body();
    } catch (...) {
        return NYX_ERROR_SDK_NOMEMORY;
    }
}

// "Not supported by this camera": all bits of 0x80001020 set. The structure
// exports count such a result of a member as success.
inline bool masked(NYX_ErrorCode r) { return NYX_IS_NOTSUPPORTED(r); }
// A member result that stops a structure export.
inline bool stops(NYX_ErrorCode r) { return r != NYX_NOERROR && !masked(r); }

// The camera is connected with an interface handle (long commands test this
// before and after they change the command time-out).
inline bool connected(const NYX_Camera& c) {
    return (c.strAPIManager.wConnState & NYX_CONN_CONNECTED) != 0 && c.strAPIManager.hInterface != nullptr;
}

// A log entry of its own (code 0 unless given), written only while logging.
inline void logText(DWORD code, const char* text) {
    SdkLog& log = sdkLog();
    if (log.isOn()) log.write(code, text);
}
__attribute__((format(printf, 2, 3))) inline void logFormat(DWORD code, const char* format, ...) {
    SdkLog& log = sdkLog();
    if (!log.isOn()) return;
    char text[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    log.write(code, text);
}

// Duration of v in timebase tb (0 ns, 1 us, 2 ms) in ns, 64-bit.
inline unsigned long long timebaseNs(WORD tb) { return tb == 0 ? 1ull : tb == 1 ? 1000ull : 1000000ull; }

// The modulation mode exists (bit 0 of entry 15 of the second description).
inline bool hasModulation(const NYX_Camera& c) { return (c.strSensor.strDescription2.dwValuesDESC2[15] & 1u) != 0; }

inline DWORD caps(const NYX_Camera& c) { return c.strSensor.strDescription.dwGeneralCapsDESC1; }
inline WORD cameraType(const NYX_Camera& c) { return c.strGeneral.strCamType.wCameraType; }

// Signals the cached records can hold: the camera's count, at most 20.
inline WORD usableSignals(const NYX_Camera& c) {
    const WORD n = c.strSensor.strSignalDesc.wNumOfSignals;
    return n > NYX_MAX_SIGNALS ? static_cast<WORD>(NYX_MAX_SIGNALS) : n;
}

}  // namespace nyx::sdk
