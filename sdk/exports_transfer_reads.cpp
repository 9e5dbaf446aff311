// NYX_GetTransferParameter: the interface library's transfer parameter
// block, read for the open sequence and kept in the camera object's copy.
#include "vq4_cam.h"

#include "camera_list.h"
#include "family_common.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace nyx::sdk;

namespace {

// The request passes through Frame first, so the caller's buffer is already cleared when the
// interface library is called. That call goes directly through the entry point table and not
// through CallControlCommand.
NYX_ErrorCode getTransferParameter(HANDLE ph, void* buffer, int length) {
    const char* name = "NYX_GetTransferParameter";
    Frame f(ph, name);
    if (!CheckHandle(ph)) return refuse("NYX_GetTransferParameters", "CheckHandle", NYX_ERROR_SDK_INVALIDHANDLE);
    // a negative length is no buffer at all
    if (length < 0 || !f.buffer(buffer, static_cast<std::size_t>(length))) {
        if (length < 0) return refuse(name, "Check pointer", NYX_ERROR_SDK_BADMEMORY);
        return f.result();
    }
    if (!f.handle()) return f.result();
    NYX_Camera& cam = f.camera();
    NYX_APIManagement& api = cam.strAPIManager;
    // The entry point is called through a plain function pointer below, so a null pointer or a
    // closed interface has to stop here.
    if (!connected(cam) || api.strEntryPoints.Get_Transfer_Parameters == nullptr)
        return refuse(name, "Tried to call function, but handle is invalid.", NYX_ERROR_SDK_INVALIDHANDLE);
    // Rounds down to whole DWORDs: a length of 10 reads 8 bytes and leaves the last 2 of the
    // caller's buffer at zero, and lengths 0 to 3 read nothing.
    const DWORD len = static_cast<DWORD>(length) & ~3u;
    // The 4 extra bytes keep the vector from being empty when len is 0.
    std::vector<BYTE> block(len + 4u, 0);
    const NYX_ErrorCode r = api.strEntryPoints.Get_Transfer_Parameters(api.hInterface, block.data(), len);
    if (r == NYX_NOERROR) {
        std::memcpy(buffer, block.data(), len);
        // The camera's copy takes no more than its own size, however long the caller's buffer is.
        // After a failed read it keeps its former content.
        std::memcpy(api.dwTransferParams, block.data(), std::min<DWORD>(len, sizeof api.dwTransferParams));
    }
    SdkLog& log = sdkLog();
    if (log.isOn()) {
        char head[96];
        if (r == NYX_NOERROR)
            std::snprintf(head, sizeof head, "Handle:  %p\r\nGetTransferParameter OK.\r\n", ph);
        else
            std::snprintf(head, sizeof head, "Handle:  %p\r\nGetTransferParameter error: %X\r\n\r\n", ph, r);
        std::string text = head;
        char byte[8];
        for (DWORD i = 0; i < len; ++i) {
            std::snprintf(byte, sizeof byte, "0x%02X ", block[i]);
            text += byte;
        }
        text += "\r\n\r\n";
        log.write(r, text);
    }
    return r;
}

}  // namespace

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetTransferParameter(HANDLE ph, void* buffer, int ilen) {
    return guarded([&] { return getTransferParameter(ph, buffer, ilen); });
}
