// NYX_ResetSettingsToDefault: the camera's settings back to its defaults,
// then the camera object read again as after an open.
#include "vq4_cam.h"

#include "family_common.h"
#include "open_camera.h"

using namespace nyx::sdk;

namespace {

NYX_ErrorCode resetSettingsToDefault(HANDLE ph) {
    const char* name = "NYX_ResetSettingsToDefault";
    Frame f(ph, name);
    if (!f.handle()) return f.result();
    NYX_Camera& cam = f.camera();
    Telegram t(RESET_SETTINGS_TO_DEFAULT, 5);
    Reply r;
    // older firmware may refuse the reset; the settings are read back anyway
    const NYX_ErrorCode reset = f.send(t, r, 5);
    if (reset != NYX_NOERROR) logFormat(reset, "NYX_ResetSettingsToDefault: reset answered %X, ignored.\r\n", reset);
    NYX_APIManagement& api = cam.strAPIManager;
    if (api.wAPIFlags & NYX_APIFLAG_SOFTROI) {
        api.wSoftRoiX0 = api.wSoftRoiY0 = api.wSoftRoiX1 = api.wSoftRoiY1 = 0;
        NYX_EnableSoftROI(ph, static_cast<WORD>(api.wAPIFlags | NYX_SOFTROI_KEEP_LIVE), nullptr, 0);
    }
    return initializeCamera(&cam, false);
}

}  // namespace

extern "C" NYX_SDK_API NYX_ErrorCode NYX_ResetSettingsToDefault(HANDLE ph) {
    return guarded([&] { return resetSettingsToDefault(ph); });
}
