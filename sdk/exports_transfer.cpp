// The interface family: transfer parameters (and the automatic choice for
// the sCMOS cameras), image transfer mode, device presence and status,
// interface time-outs and the IP address of a GigE camera.
#include "vq4_cam.h"

#include "buffers.h"
#include "camera_list.h"
#include "family_common.h"

#include "os/clock.h"
#include "os/probe.h"
#include "os/prompt.h"

#include <algorithm>
#include <cstring>
#include <string>

using namespace nyx::sdk;

namespace {

// Forwards interface requests to the driver through the function pointers in the camera's
// strAPIManager.strEntryPoints. Each export runs a worker inside guarded; the worker finds the
// camera from the handle, refuses bad arguments or an absent entry point, makes the call and logs
// the outcome. Successful transfer parameters and transfer modes are also kept in strAPIManager,
// which therefore has to match what the driver was last told. The automatic choice for some camera
// types goes back through the exported calls instead of the entry point. Changing the image
// transfer mode requires that no buffers are pending.
constexpr const char* kInvalidIf = "Tried to call function, but handle is invalid.";
constexpr WORD kCameraInterfaceGigE = 4;
constexpr DWORD kLutMismatch = 0x80002026u;
constexpr WORD kVanoLargeLut = 0x1612;

// Each byte takes five characters plus the terminator, for example "0x0A ", which fits the 8-byte
// buffer. The caller must make sure that n bytes are readable; n = 0 gives an empty string.
std::string bytesText(const void* p, DWORD n) {
    std::string s;
    char b[8];
    for (DWORD i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "0x%02X ", static_cast<const BYTE*>(p)[i]);
        s += b;
    }
    return s;
}

void logBlock(const char* head, HANDLE ph, NYX_ErrorCode r, const void* block, DWORD n) {
    SdkLog& log = sdkLog();
    // Leaves before any formatting, so the block is not even read while the log is off. A null
    // block logs the head line alone.
    if (!log.isOn()) return;
    char text[160];
    if (r == NYX_NOERROR)
        std::snprintf(text, sizeof text, "Handle:  %p\r\n%s OK.\r\n", ph, head);
    else
        std::snprintf(text, sizeof text, "Handle:  %p\r\n%s error: %X\r\n", ph, head, r);
    log.write(r, std::string(text) + (block ? bytesText(block, n) : std::string()) + "\r\n\r\n");
}

// ---- transfer parameters ---------------------------------------------------------

NYX_ErrorCode setTransferParameter(HANDLE ph, void* buffer, int length) {
    // A length of 0 passes the pointer check with any buffer, null included, and is still
    // forwarded to the driver.
    NYX_Camera* cam = cameraOf(ph);
    if (cam == nullptr) return refuse("NYX_SetTransferParameters", "CheckHandle", NYX_ERROR_SDK_INVALIDHANDLE);
    if (length < 0 || (length > 0 && !nyx::os::canRead(buffer, static_cast<std::size_t>(length))))
        return refuse("NYX_SetTransferParameter", "Check pointer", NYX_ERROR_SDK_BADMEMORY);
    NYX_APIManagement& api = cam->strAPIManager;
    if (!interfaceConnected(*cam) || api.strEntryPoints.Set_Transfer_Parameters == nullptr)
        return refuse("NYX_SetTransferParameters", kInvalidIf, NYX_ERROR_SDK_INVALIDHANDLE);
    // Rounds down to whole DWORDs: 30 becomes 28, and 3 becomes 0. The driver, the stored copy and
    // the log all use the rounded length.
    const DWORD len = static_cast<DWORD>(length) & ~3u;
    const NYX_ErrorCode r = api.strEntryPoints.Set_Transfer_Parameters(api.hInterface, buffer, len);
    // Only parameters the driver accepted are stored, and the copy is cut to the size of
    // dwTransferParams when the caller's block is longer.
    if (r == NYX_NOERROR && buffer != nullptr)
        std::memcpy(api.dwTransferParams, buffer, std::min<DWORD>(len, sizeof api.dwTransferParams));
    logBlock("SetTransferParameter", ph, r, buffer, buffer ? len : 0);
    return r;
}

// These three camera types get their format and lookup table chosen by setTransferParameterVano;
// the others have the caller's block forwarded as it is.
bool isVano(const NYX_Camera& c) {
    const WORD t = cameraType(c);
    return t == 0x1300 || t == 0x1302 || t == 0x1310;
}

// The Camera Link format and lookup table of an sCMOS camera: the
// compressed 12-bit format where wide images at the fast pixel rate need it.
NYX_ErrorCode setTransferParameterVano(HANDLE ph, NYX_Camera& cam, void* buffer, int length) {
    const NYX_Sensor& s = cam.strSensor;
    // The width counts both end columns: columns 1 to 1920 give 1920 and are not large, while 1 to
    // 2048 give 2048 and are. The pixel rate must also be above the first rate of the description,
    // and the type must be 0x1300.
    const bool large = s.wRoiX1 - s.wRoiX0 + 1 > 1920 && s.dwPixelRate > s.strDescription.dwPixelRateDESC[0] &&
                       cameraType(cam) == 0x1300;
    WORD dest = 2, format = 0;
    NYX_ErrorCode r = NYX_GetInterfaceOutputFormat(ph, &dest, &format, nullptr, nullptr);
    if (r != NYX_NOERROR) {
        logText(r, "Error in NYX_GetInterfaceOutputFormat/NYX_SetTransferParameter 2!\r\n");
        return r;
    }
    VQ4_CLTransferParam block;
    std::memset(&block, 0, sizeof block);
    // The current block is read first so that the fields other than DataFormat go back to the
    // driver unchanged.
    if ((r = NYX_GetTransferParameter(ph, &block, sizeof block)) != NYX_NOERROR) {
        logText(r, "Error in NYX_GetTransferParameter/NYX_SetTransferParameter 2!\r\n");
        return r;
    }
    WORD lut = large ? kVanoLargeLut : 0;
    // The output format is combined by OR with the data format, so both share the one DWORD.
    block.DataFormat = static_cast<DWORD>(format) | (large ? NYX_CL_FORMAT_5x12L : NYX_CL_FORMAT_5x16);
    // A caller's block counts only when its length matches the structure exactly; otherwise the
    // chosen format stands and nothing is copied back at the end.
    const bool callerBlock = buffer != nullptr && length == static_cast<int>(sizeof block);
    // Only the DWORD at offset 12 is taken from the caller and replaces the chosen format; the
    // caller's other fields are ignored. The lookup table still follows the width and pixel rate
    // test.
    if (callerBlock) std::memcpy(&block.DataFormat, static_cast<BYTE*>(buffer) + 12, sizeof block.DataFormat);
    // Going through the export also updates dwTransferParams and writes the log entry, so neither
    // is repeated here.
    r = NYX_SetTransferParameter(ph, &block, sizeof block);
    if (r != NYX_NOERROR) {
        logText(r, "Error in SetTransferParameter_Vano/NYX_SetTransferParameter!\r\n");
        // All bits of the constant must be set, while other bits may differ: 0x80302026 matches as
        // well as 0x80002026. The retry replaces the format and also drops the lookup table, since
        // the two have to fit each other.
        if ((r & kLutMismatch) == kLutMismatch) {
            logText(r, "Error in SetTransferParameter_Vano/NYX_SetTransferParameter (Lut mismatch)! Setting to 5x12.\r\n");
            block.DataFormat = 0x107;
            lut = 0;
            if ((r = NYX_SetTransferParameter(ph, &block, sizeof block)) != NYX_NOERROR) {
                logText(r, "Error in SetTransferParameter_Vano/NYX_SetTransferParameter 2!\r\n");
                return r;
            }
        }
    }
    WORD parameter = 0;
    // The table is activated after the format has been sent, using the value left by the choice
    // above: kVanoLargeLut for the large case, or 0 otherwise and after a retry.
    if ((r = NYX_SetActiveLookupTable(ph, &lut, &parameter)) != NYX_NOERROR) {
        logText(r, "Error in SetTransferParameter_Vano/NYX_SetActiveLookupTable!\r\n");
        return r;
    }
    // The caller gets the complete block as last sent, including the format used by a retry.
    if (callerBlock) std::memcpy(buffer, &block, sizeof block);
    return NYX_NOERROR;
}

NYX_ErrorCode setTransferParametersAuto(HANDLE ph, void* buffer, int length) {
    const char* name = "NYX_SetTransferParametersAuto";
    NYX_Camera* cam = cameraOf(ph);
    if (cam == nullptr) return refuse(name, "CheckHandle", NYX_ERROR_SDK_INVALIDHANDLE);
    // The buffer must be writable, not just readable, because setTransferParameterVano copies the
    // final block back into it.
    if (length < 0 || (length > 0 && !nyx::os::canWrite(buffer, static_cast<std::size_t>(length))))
        return refuse(name, "Check pointer", NYX_ERROR_SDK_BADMEMORY);
    if (isVano(*cam)) {
        const NYX_ErrorCode r = setTransferParameterVano(ph, *cam, buffer, length);
        logText(r, r == NYX_NOERROR ? "NYX_SetTransferParametersAuto (Handled a nyx.vano) OK\r\n"
                                    : "--- NYX_SetTransferParametersAuto (Handled a nyx.vano) error.\r\n");
        return r;
    }
    NYX_APIManagement& api = cam->strAPIManager;
    if (!interfaceConnected(*cam) || api.strEntryPoints.Set_Transfer_Parameters == nullptr)
        return refuse(name, kInvalidIf, NYX_ERROR_SDK_INVALIDHANDLE);
    const DWORD len = static_cast<DWORD>(length) & ~3u;
    NYX_ErrorCode r = NYX_NOERROR;
    // Fewer than four bytes hold no whole DWORD. The driver is then not called and the result
    // stays NYX_NOERROR.
    if (length > 3) {
        r = api.strEntryPoints.Set_Transfer_Parameters(api.hInterface, buffer, len);
    } else {
        logText(0, "NYX_SetTransferParametersAuto ...nothing to do(no buffer and len).\r\n");
    }
    if (r == NYX_NOERROR && buffer != nullptr)
        std::memcpy(api.dwTransferParams, buffer, std::min<DWORD>(len, sizeof api.dwTransferParams));
    logBlock(r == NYX_NOERROR ? "NYX_SetTransferParametersAuto OK (default path)." : "NYX_SetTransferParametersAuto",
             ph, r, buffer, buffer ? len : 0);
    return r;
}

// ---- image transfer mode -------------------------------------------------------------

bool badModeSize(const NYX_ImageTransferModeParam& p, int length) {
    // The size in the block and the length argument must agree, be nonzero and not exceed the
    // structure. A shorter block is accepted as long as both numbers name the same length.
    return p.wSize == 0 || p.wSize > sizeof(NYX_ImageTransferModeParam) || p.wSize != length;
}

void logMode(const char* exportName, HANDLE ph, NYX_ErrorCode r, const NYX_ImageTransferModeParam& p, bool hex) {
    SdkLog& log = sdkLog();
    if (!log.isOn()) return;
    // The getter logs the image and transfer sizes in hexadecimal, the setter in decimal; wSize
    // and wMode are hexadecimal in both.
    const char* fmt = hex ? "wSize: %0X  wMode: %0X wImageWidth: %0X wImageHeight: %0X wTxWidth %0X wTxHeight %0X\r\n"
                          : "wSize: %0X  wMode: %0X wImageWidth: %d wImageHeight: %d wTxWidth %d wTxHeight %d\r\n";
    char fields[200];
    std::snprintf(fields, sizeof fields, fmt, p.wSize, p.wMode, p.wImageWidth, p.wImageHeight, p.wTxWidth, p.wTxHeight);
    char head[120];
    if (r == NYX_NOERROR)
        std::snprintf(head, sizeof head, "%s Handle: %p OK\r\n", exportName, ph);
    else
        std::snprintf(head, sizeof head, "---%s Handle: %p Error: %X\r\n", exportName, ph, r);
    log.write(r, std::string(head) + fields + (r == NYX_NOERROR ? "" : "\r\n"));
}

NYX_ErrorCode getImageTransferMode(HANDLE ph, NYX_ImageTransferModeParam* param, int length) {
    const char* name = "NYX_GetImageTransferMode";
    NYX_Camera* cam = cameraOf(ph);
    if (cam == nullptr) return refuse(name, "CheckHandle", NYX_ERROR_SDK_INVALIDHANDLE);
    if (length < static_cast<int>(sizeof(WORD)) || !nyx::os::canWrite(param, static_cast<std::size_t>(length)))
        return refuse(name, "Check pointer and length parameters", NYX_ERROR_SDK_BADMEMORY);
    // The block is cleared so that no old caller values survive, with wSize saved around the
    // memset because it is an input. The size is judged only afterwards, so a block refused for
    // its size or by a later check comes back zeroed except for wSize.
    const WORD size = param->wSize;
    std::memset(param, 0, static_cast<std::size_t>(length));
    param->wSize = size;
    if (badModeSize(*param, length))
        return refuse(name, "Check wSize struct and ilength parameter", NYX_ERROR_SDK_STRUCTSIZE);
    NYX_APIManagement& api = cam->strAPIManager;
    if (api.strEntryPoints.Get_Image_Transfer_Mode == nullptr)
        return refuse(name, "Function missing in interface dll.", NYX_ERROR_SDK_NOTAVAILABLE);
    // Double-image mode and image transfer modes exclude each other here; the setter makes the
    // same test.
    if (cam->strSensor.wDoubleImage == 1)
        return refuse(name, "Function with doubleshutter not supported.", NYX_ERROR_SDK_NOTAVAILABLE);
    const NYX_ErrorCode r = api.strEntryPoints.Get_Image_Transfer_Mode(api.hInterface, param, size);
    // the caller sees the image lines only
    if (r == NYX_NOERROR && size >= 12 && metadataOn(*cam) && param->wTxWidth != 0 && param->wTxHeight != 0)
        param->wTxHeight = static_cast<WORD>(param->wTxHeight - metadataLines(*cam, param->wTxWidth));
    // Logs the values the caller receives, with the metadata lines already taken off.
    logMode(name, ph, r, *param, true);
    return r;
}

bool scaleOk(WORD s) { return s == 1 || s == 2 || s == 4 || s == 8 || s == 16; }

NYX_ErrorCode setImageTransferMode(HANDLE ph, NYX_ImageTransferModeParam* param, int length) {
    const char* name = "NYX_SetImageTransferMode";
    NYX_Camera* cam = cameraOf(ph);
    if (cam == nullptr) return refuse(name, "CheckHandle", NYX_ERROR_SDK_INVALIDHANDLE);
    // the fields are read from a copy of what the caller's length covers
    if (length < static_cast<int>(sizeof(WORD)) || !nyx::os::canWrite(param, static_cast<std::size_t>(length)))
        return refuse(name, "Check pointer", NYX_ERROR_SDK_BADMEMORY);
    // Cleared first, so fields beyond a short caller's length read as 0 in the checks below.
    NYX_ImageTransferModeParam p;
    std::memset(&p, 0, sizeof p);
    std::memcpy(&p, param, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof p));

    // The mode may not change while buffers are queued, so the caller has to cancel them before
    // this call. A failed query is treated as a refusal too, since the number of pending buffers
    // is then unknown.
    int pending = 0;
    if (NYX_GetPendingBuffer(ph, &pending) != NYX_NOERROR)
        return refuse(name, "Error while calling GetPendingBuffer", NYX_ERROR_SDK_INVALIDHANDLE);
    if (pending > 0)
        return refuse(name, "Pending buffers found! Call CancelImages before.", NYX_ERROR_SDK_BUFFER_QUEUED);
    // The scale factors matter only in modes 4 and 5; other modes pass with any value in them.
    if ((p.wMode == 4 || p.wMode == 5) && (!scaleOk(p.wScale1) || !scaleOk(p.wScale2))) {
        logText(NYX_ERROR_SDK_WRONGVALUE, "---NYX_SetImageTransferMode: Scale mode must be a power of 2 and <= 16.\r\n");
        return NYX_ERROR_SDK_WRONGVALUE;
    }
    // Mode 0 needs no transfer size. In any other mode both sides must be at least 10, so 10 x 10
    // passes and 9 x 100 is refused.
    if (p.wMode != 0 && (p.wTxWidth < 10 || p.wTxHeight < 10)) {
        logText(NYX_ERROR_SDK_WRONGVALUE, "---NYX_SetImageTransferMode: Transfer size must not be < 10.\r\n");
        return NYX_ERROR_SDK_WRONGVALUE;
    }
    // The size test comes after the value tests, so a block wrong in both respects reports the
    // value error. The earlier reads are covered because they used the zero-filled copy.
    if (badModeSize(p, length))
        return refuse(name, "Check wSize struct and ilength parameter", NYX_ERROR_SDK_STRUCTSIZE);
    NYX_APIManagement& api = cam->strAPIManager;
    if (api.strEntryPoints.Set_Image_Transfer_Mode == nullptr)
        return refuse(name, "Function missing in interface dll.", NYX_ERROR_SDK_NOTAVAILABLE);
    if (cam->strSensor.wDoubleImage == 1)
        return refuse(name, "Function with doubleshutter not supported.", NYX_ERROR_SDK_NOTAVAILABLE);

    // Stored before the metadata lines are added, so the camera object holds the image size alone.
    api.wTxWidth = p.wTxWidth;
    api.wTxHeight = p.wTxHeight;
    if (metadataOn(*cam) && p.wTxWidth != 0 && p.wTxHeight != 0 && p.wSize >= 12) {
        // The driver has to transfer the metadata lines as well. With a height of 1000 and 2
        // metadata lines, 1002 is sent while 1000 stays stored. The driver is handed the caller's
        // block and not the copy, so the sum has to be written there too.
        p.wTxHeight = static_cast<WORD>(p.wTxHeight + metadataLines(*cam, p.wTxWidth));
        param->wTxHeight = p.wTxHeight;
    }
    const NYX_ErrorCode r = api.strEntryPoints.Set_Image_Transfer_Mode(api.hInterface, param, p.wSize);
    if (r != NYX_NOERROR) {
        // After a refusal the stored mode, scales and sizes are all cleared, including the two
        // sizes stored just before the call.
        api.wTransferMode = api.wScale1 = api.wScale2 = api.wTxWidth = api.wTxHeight = 0;
    } else {
        api.wTransferMode = p.wMode;
        api.wScale1 = p.wScale1;
        api.wScale2 = p.wScale2;
    }
    logMode(name, ph, r, p, false);
    return r;
}

// ---- device presence and status ------------------------------------------------------

NYX_ErrorCode checkDeviceAvailability(HANDLE ph, WORD num) {
    const char* name = "NYX_CheckDeviceAvailability";
    NYX_Camera* cam = cameraOf(ph);
    if (cam == nullptr) return refuse(name, "CheckHandle", NYX_ERROR_SDK_INVALIDHANDLE);
    const auto fn = cam->strAPIManager.strEntryPoints.Check_Device_Availability;
    if (fn == nullptr) return refuse(name, kInvalidIf, NYX_ERROR_SDK_INVALIDHANDLE);
    // The entry point takes only the device number, not the interface handle. The camera handle
    // serves to find the driver, and num need not belong to that camera.
    const NYX_ErrorCode r = fn(num);
    if (r == NYX_NOERROR)
        logFormat(0, "NYX_CheckDeviceAvailability Handle: %p Num %d OK %X\r\n", ph, num, r);
    else
        logFormat(r, "NYX_CheckDeviceAvailability Handle: %p Num %d --- Error %X\r\n\r\n", ph, num, r);
    return r;
}

NYX_ErrorCode getDeviceStatus(HANDLE ph, WORD num, DWORD* status, WORD count) {
    const char* name = "NYX_GetDeviceStatus";
    NYX_Camera* cam = cameraOf(ph);
    if (cam == nullptr) return refuse(name, "CheckHandle", NYX_ERROR_SDK_INVALIDHANDLE);
    NYX_APIManagement& api = cam->strAPIManager;
    // The caller's number must be the one stored for this handle, although the driver is asked
    // below with the camera's number at its interface.
    if (num != api.wCameraNum)
        return refuse(name, "Wrong value. wNum does not equal camera number.", NYX_ERROR_SDK_INVALIDHANDLE);
    // only what the caller's array holds is written
    if (status == nullptr) {
        logText(0, "---NYX_GetDeviceStatus dwStatus pointer is NULL!\r\n");
        // With count at 0, each later write to the array is skipped and the function returns after
        // the presence check.
        count = 0;
    } else if (!nyx::os::canWrite(status, sizeof(DWORD) * count)) {
        return refuse(name, "Check pointer", NYX_ERROR_SDK_BADMEMORY);
    }
    for (WORD i = 0; i < count; ++i) status[i] = 0;
    const NYX_EntryPoints& ep = api.strEntryPoints;
    if (ep.Check_Device_Availability == nullptr) return refuse(name, kInvalidIf, NYX_ERROR_SDK_INVALIDHANDLE);
    NYX_ErrorCode r = ep.Check_Device_Availability(api.wCameraNumAtInterface);
    if (r != NYX_NOERROR) {
        logFormat(r, "NYX_GetDeviceStatus Handle: %p Num %d Found ---Error: %X\r\n\r\n", ph, num, r);
        if (count >= 1) status[0] &= ~0x80000000u;
        // Marks the connection as lost and no longer connected. A later call that finds the device
        // again uses this flag to decide whether to reopen it.
        api.wConnState = static_cast<WORD>((api.wConnState & ~NYX_CONN_CONNECTED) | NYX_CONN_LOST);
        return r;
    }
    logFormat(0, "NYX_GetDeviceStatus Handle: %p Num %d Found OK: %X", ph, num, r);
    // The top bit of the first entry reports that the device was found; it stays 0 when the check
    // fails.
    if (count >= 1) status[0] |= 0x80000000u;
    // The generation count needs a second entry. With fewer than two the call stops here, and no
    // reopening takes place either.
    if (count < 2) return NYX_NOERROR;
    // A device that was lost and has come back needs a new interface handle before it can be
    // queried. This is done only for drivers that offer Open_Cam without Open_Cam_Ext, after a
    // wait of half a second.
    if ((api.wConnState & NYX_CONN_LOST) && ep.Open_Cam_Ext == nullptr && ep.Open_Cam != nullptr) {
        nyx::os::sleepMs(500);
        if ((r = ep.Open_Cam(num, &api.hInterface)) != NYX_NOERROR) return r;
    }
    if (ep.Get_Generation_Count == nullptr) return refuse(name, kInvalidIf, NYX_ERROR_SDK_INVALIDHANDLE);
    r = ep.Get_Generation_Count(api.hInterface, &status[1]);
    if (r == NYX_NOERROR)
        logFormat(0, "Device found / generation count is: %X\r\n\r\n", status[1]);
    else
        logFormat(r, "Get_Generation_Count error: %X\r\n\r\n", r);
    return r;
}

NYX_ErrorCode setTimeouts(HANDLE ph, void* buf, unsigned int size) {
    const char* name = "NYX_SetTimeouts";
    // The buffer is checked before the handle, so a null pointer gives the memory error even with
    // an invalid handle or a size of 0.
    if (buf == nullptr || !nyx::os::canRead(buf, size)) return refuse(name, "Check pointer", NYX_ERROR_SDK_BADMEMORY);
    NYX_Camera* cam = cameraOf(ph);
    if (cam == nullptr) return refuse(name, "CheckHandle", NYX_ERROR_SDK_INVALIDHANDLE);
    NYX_APIManagement& api = cam->strAPIManager;
    if (!interfaceConnected(*cam) || api.strEntryPoints.Set_Timeouts == nullptr)
        return refuse(name, kInvalidIf, NYX_ERROR_SDK_INVALIDHANDLE);
    const NYX_ErrorCode r = api.strEntryPoints.Set_Timeouts(api.hInterface, static_cast<DWORD*>(buf), size);
    SdkLog& log = sdkLog();
    if (log.isOn()) {
        std::string data;
        if (size == 0) data = "No data.";
        char b[8];
        // Limits the logged text only; the driver has already received the whole block. Ten bytes
        // make a line of 32 characters, so a long block is cut after 155 bytes: 15 full lines plus
        // 5 bytes, 495 characters.
        for (unsigned i = 0; i < size && data.size() + 6 < 500; ++i) {
            std::snprintf(b, sizeof b, "%02X ", static_cast<const BYTE*>(buf)[i]);
            data += b;
            if (i % 10 == 9) data += "\r\n";
        }
        char head[96];
        if (r == NYX_NOERROR)
            std::snprintf(head, sizeof head, "Handle:  %p\r\nSetTimeouts OK.\r\n\r\ndata:\r\n", ph);
        else
            std::snprintf(head, sizeof head, "Handle:  %p\r\nSetTimeouts error: %X\r\n\r\ndata:\r\n", ph, r);
        log.write(r, std::string(head) + data + "\r\n");
    }
    return r;
}

// ---- GigE address ---------------------------------------------------------------------

// The address packet's fixed fields, as the camera firmware defines them.
constexpr char kGigETag[6] = "NYXIP";
// Together with the tag at 0, the kind at 6, the address at 10 and the text at 30, these fill the
// fixed layout. Bytes no field covers are sent as 0.
constexpr DWORD kGigEFixed[3] = {0x00FFFFFFu, 0x0000C350u, 0x000005DCu};  // at 14, 18, 22
constexpr DWORD kGigEKind = 0x00010000u;                                  // at 6
constexpr char kGigEText[12] = "NYX-GIGE-IP";
constexpr WORD kGigEPacket = 64;
// Four bytes in front of the packet and one behind it: 4 + 64 + 1 = 69. The same length is used
// for the telegram that sets the address and for the reply that reads it.
constexpr WORD kGigETelegram = 4 + kGigEPacket + 1;

// Running sum stored into the last byte after every byte: the last byte ends
// as twice the sum of the bytes before it.
BYTE packetChecksum(const BYTE* p) {
    BYTE sum = 0;
    BYTE last = 0;
    for (int i = 0; i < kGigEPacket; ++i) {
        // At the last index the sum so far is added to itself and the stored byte is not read, so
        // its old content does not matter. If the first 63 bytes sum to 200, the result is 400
        // modulo 256 = 144.
        sum = static_cast<BYTE>(sum + (i == kGigEPacket - 1 ? last : p[i]));
        last = sum;
    }
    return last;
}

bool gigeCamera(const NYX_Camera& c) { return c.strGeneral.strCamType.wCameraInterface == kCameraInterfaceGigE; }

NYX_ErrorCode getGigEIPAddress(HANDLE ph, BYTE* a0, BYTE* a1, BYTE* a2, BYTE* a3) {
    const char* name = "NYX_GetGigEIPAddress";
    BYTE* out[4] = {a0, a1, a2, a3};
    for (BYTE* p : out)
        if (!nyx::os::canWrite(p, 1)) return refuse(name, "Check pointer", NYX_ERROR_SDK_BADMEMORY);
    for (BYTE* p : out) *p = 0;
    NYX_Camera* cam = cameraOf(ph);
    if (cam == nullptr) return refuse(name, "CheckHandle", NYX_ERROR_SDK_INVALIDHANDLE);
    if (!gigeCamera(*cam)) {
        logText(NYX_ERROR_SDK_WRONGVALUE, "---NYX_GetGigEIPAddress: Invalid interface.\r\n");
        return NYX_ERROR_SDK_WRONGVALUE;
    }
    NYX_APIManagement& api = cam->strAPIManager;
    if (api.strEntryPoints.Control_Command == nullptr) return refuse(name, kInvalidIf, NYX_ERROR_SDK_INVALIDHANDLE);
    Telegram t(NYX_TG_GET_GIGE_IP_ADDRESS, 5);
    Reply reply;
    const NYX_ErrorCode r =
        api.strEntryPoints.Control_Command(api.hInterface, t.data(), t.size(), reply.data(), kGigETelegram);
    if (r == NYX_NOERROR) {
        // The address sits at packet offset 10, and the packet starts at offset 4 of the reply,
        // hence 14.
        for (int i = 0; i < 4; ++i) *out[i] = reply.u8(14 + i);
        logFormat(0, "Handle:  %p\r\nNYX_GetGigEIPAddress OK.\r\nGot %d.%d.%d.%d\r\n", ph, *a0, *a1, *a2, *a3);
    } else {
        logFormat(r, "Handle:  %p\r\nNYX_GetGigEIPAddress error: %X\r\n\r\n", ph, r);
    }
    return r;
}

NYX_ErrorCode setGigEIPAddress(HANDLE ph, DWORD flags, BYTE a0, BYTE a1, BYTE a2, BYTE a3) {
    const char* name = "NYX_SetGigEIPAddress";
    NYX_Camera* cam = cameraOf(ph);
    if (cam == nullptr) return refuse(name, "CheckHandle", NYX_ERROR_SDK_INVALIDHANDLE);
    auto wrong = [](const char* line) {
        logText(NYX_ERROR_SDK_WRONGVALUE, line);
        return NYX_ERROR_SDK_WRONGVALUE;
    };
    if (!gigeCamera(*cam)) return wrong("---NYX_SetGigEIPAddress: Invalid interface.\r\n");
    const BYTE ip[4] = {a0, a1, a2, a3};
    for (BYTE b : ip)
        if (b == 0 || b == 255) return wrong("---NYX_SetGigEIPAddress: Invalid IP address.\r\n");
    if (flags > 1) return wrong("---NYX_SetGigEIPAddress: Invalid dwFlags set\r\n");
    // Bit 0 set means the caller has already decided, and no question is shown. Otherwise anything
    // but Yes ends the call before the camera is contacted, and No is the preselected button.
    if ((flags & 1) == 0) {
        char text[80];
        std::snprintf(text, sizeof text, "IP address will be set to %d.%d.%d.%d! Continue?", a0, a1, a2, a3);
        // a host without a GUI answers No
        const int answer = nyx::os::messageBox(text, "VQ4_Cam.dll",
                                               nyx::os::MB_YESNO | nyx::os::MB_ICONQUESTION | nyx::os::MB_DEFBUTTON2);
        if (answer != nyx::os::IDYES) return wrong("---NYX_SetGigEIPAddress: Refused by user.\r\n");
    }
    if (!connected(*cam))
        return refuse(name, "Tried to call function Set_Timeouts, but handle is invalid.", NYX_ERROR_SDK_INVALIDHANDLE);
    NYX_APIManagement& api = cam->strAPIManager;
    // Raised for this one command and set back at the end. A return added between the two calls
    // would leave the long time-out in force for later commands.
    setCommandTimeout(*cam, 10000);

    Telegram t(NYX_TG_SET_GIGE_IP_ADDRESS, kGigETelegram);
    BYTE packet[kGigEPacket] = {};
    std::memcpy(packet, kGigETag, sizeof kGigETag);
    // The numbers are copied in the host's byte order, while the address bytes go in as the caller
    // gave them, a0 first.
    std::memcpy(packet + 6, &kGigEKind, 4);
    std::memcpy(packet + 10, ip, 4);
    for (int i = 0; i < 3; ++i) std::memcpy(packet + 14 + 4 * i, &kGigEFixed[i], 4);
    std::memcpy(packet + 30, kGigEText, sizeof kGigEText);
    // Has to come after all other fields, since it covers every byte before it.
    packet[kGigEPacket - 1] = packetChecksum(packet);
    t.put(4, packet, sizeof packet);
    Reply reply;
    // An absent entry point only sets the error code and does not return, so the time-out is still
    // restored below.
    NYX_ErrorCode r = api.strEntryPoints.Control_Command
                          ? api.strEntryPoints.Control_Command(api.hInterface, t.data(), t.size(), reply.data(), 5)
                          : NYX_ERROR_SDK_INVALIDHANDLE;
    if (r == NYX_NOERROR)
        logFormat(0, "Handle:  %p\r\nNYX_SetGigEIPAddress OK.\r\nREBOOT camera!!!\r\n", ph);
    else
        logFormat(r, "Handle:  %p\r\nNYX_SetGigEIPAddress error: %X\r\n\r\n", ph, r);
    // The connection is tested again because the time-out can be restored only on a live one. If
    // it has gone, this error replaces the command's own result, even a successful one.
    if (!connected(*cam)) {
        logText(NYX_ERROR_SDK_INVALIDHANDLE,
                "---nNYX_SetGigEIPAddress Tried to call function Set_Timeout, but handle is invalid.\r\n");
        return NYX_ERROR_SDK_INVALIDHANDLE;
    }
    setCommandTimeout(*cam, kCommandTimeoutMs);
    return r;
}

}  // namespace

// Also called from setTransferParameterVano, which already runs inside guarded, so guarded must
// allow nested use on the same thread.
extern "C" NYX_SDK_API NYX_ErrorCode NYX_SetTransferParameter(HANDLE ph, void* buffer, int ilen) {
    return guarded([&] { return setTransferParameter(ph, buffer, ilen); });
}
extern "C" NYX_SDK_API NYX_ErrorCode NYX_SetTransferParametersAuto(HANDLE ph, void* buffer, int ilen) {
    return guarded([&] { return setTransferParametersAuto(ph, buffer, ilen); });
}
extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetImageTransferMode(HANDLE ph, NYX_ImageTransferModeParam* param, int ilen) {
    return guarded([&] { return getImageTransferMode(ph, param, ilen); });
}
extern "C" NYX_SDK_API NYX_ErrorCode NYX_SetImageTransferMode(HANDLE ph, NYX_ImageTransferModeParam* param, int ilen) {
    return guarded([&] { return setImageTransferMode(ph, param, ilen); });
}
extern "C" NYX_SDK_API NYX_ErrorCode NYX_CheckDeviceAvailability(HANDLE ph, WORD wNum) {
    return guarded([&] { return checkDeviceAvailability(ph, wNum); });
}
extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetDeviceStatus(HANDLE ph, WORD wNum, DWORD* dwStatus, WORD wStatusLen) {
    return guarded([&] { return getDeviceStatus(ph, wNum, dwStatus, wStatusLen); });
}
extern "C" NYX_SDK_API NYX_ErrorCode NYX_SetTimeouts(HANDLE ph, void* buf_in, unsigned int size_in) {
    return guarded([&] { return setTimeouts(ph, buf_in, size_in); });
}
extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetGigEIPAddress(HANDLE ph, BYTE* bIPAddr0, BYTE* bIPAddr1, BYTE* bIPAddr2,
                                                          BYTE* bIPAddr3) {
    return guarded([&] { return getGigEIPAddress(ph, bIPAddr0, bIPAddr1, bIPAddr2, bIPAddr3); });
}
extern "C" NYX_SDK_API NYX_ErrorCode NYX_SetGigEIPAddress(HANDLE ph, DWORD dwFlags, BYTE bIPAddr0, BYTE bIPAddr1,
                                                          BYTE bIPAddr2, BYTE bIPAddr3) {
    return guarded([&] { return setGigEIPAddress(ph, dwFlags, bIPAddr0, bIPAddr1, bIPAddr2, bIPAddr3); });
}
