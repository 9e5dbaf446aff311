// Exports of the log and the error texts.
#include "vq4_cam.h"

#include "camera_list.h"
#include "error_text.h"
#include "sdk_config.h"
#include "sdk_library.h"
#include "sdk_log.h"

#include "os/probe.h"

#include <algorithm>

using namespace nyx::sdk;

// Starts, stops and flushes the shared SDK log on command and turns an error code into text; the
// log command swallows exceptions and returns NYX_NOERROR on every path.
extern "C" NYX_SDK_API NYX_ErrorCode NYX_LogFile(DWORD dwCommand, ...) {
    try {
        ensureAttached();
        SdkLog& log = sdkLog();
        switch (dwCommand) {
        case 0:
            if (!log.isOn()) {
                log.setName("VQ4_Cam");
                const std::string name = readLogFileName();
                if (!name.empty()) log.setName(name);
                log.start(nullptr, true);
            }
            break;
        case 1:
            // With even one camera open the stop is skipped, and the caller is not told.
            if (openCameraCount() == 0) log.stop(false);
            break;
        case 2:
            log.flushNow();
            break;
        default:
            break;
        }
    } catch (...) {
        // the log never reports failures to its callers
    }
    return NYX_NOERROR;
}

extern "C" NYX_SDK_API void NYX_GetErrorText(DWORD dwError, char* pszErrorString, DWORD dwErrorStringLength) {
    // A buffer under 40 bytes is left as it was, so the caller sees no text.
    if (dwErrorStringLength < 40) return;
    // the line is at most 200 bytes with its terminator
    const std::size_t touched = std::min<std::size_t>(dwErrorStringLength, 200);
    // A 1000-byte buffer is probed for its first 200 bytes only.
    if (!nyx::os::canWrite(pszErrorString, touched)) return;
    formatErrorText(dwError, pszErrorString, dwErrorStringLength);
}
