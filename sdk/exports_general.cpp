// Exports of the general family, the caller's own telegrams and the
// trigger-mode read that the I/O-failure rule uses.
#include "vq4_cam.h"

#include "camera_list.h"
#include "command_channel.h"
#include "frames.h"
#include "sdk_library.h"
#include "sdk_log.h"

#include "os/probe.h"

#include <cstring>

using namespace nyx::sdk;

extern "C" NYX_SDK_API NYX_ErrorCode NYX_ControlCommandCall(HANDLE ph, void* buf_in, UINT size_in, void* buf_out,
                                                            UINT size_out) {
    try {
        ensureAttached();
        Frame f(ph, "NYX_ControlCommandCall");
        // the interface library stores the checksum into the caller's telegram
        const std::size_t telegramBytes = size_in < NYX_TELEGRAM_HEADER_SIZE ? NYX_TELEGRAM_HEADER_SIZE : size_in;
        if (!f.writable(buf_in, telegramBytes) || !f.buffer(buf_out, size_out)) return f.result();
        if (!f.handle()) return f.result();
        NYX_TelegramHeader head;
        std::memcpy(&head, buf_in, sizeof head);
        if (head.wSize != size_in) {
            sdkLog().write(0, "---NYX_ControlCommandCall size_in is not equal to telegram length.\r\n");
            return NYX_ERROR_SDK_WRONGVALUE;
        }
        return CallControlCommand(&f.camera(), buf_in, size_in, buf_out, size_out);
    } catch (...) {
        return NYX_ERROR_SDK_NOMEMORY;
    }
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetTriggerMode(HANDLE ph, WORD* wTriggerMode) {
    try {
        ensureAttached();
        return getTriggerMode(ph, wTriggerMode);
    } catch (...) {
        return NYX_ERROR_SDK_NOMEMORY;
    }
}
