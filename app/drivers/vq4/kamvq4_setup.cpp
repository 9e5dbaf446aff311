// CKamVQ4: the camera setup words of the cameras that keep some settings
// across a reboot (and the HD-SDI output format of the HD-SDI types), raw
// command telegrams from outside the program, the EEPROM service entry and
// two small camera queries.
#include "drivers/vq4/kamvq4.h"

#include "camera/cambuffer.h"
#include "drivers/vq4/vq4_rules.h"
#include "nyx_telegram.h"
#include "os/hwnd.h"
#include "os/mutex.h"
#include "os/registry.h"
#include "services/registryvalues.h"

#include <cstddef>
#include <cstring>

// Reads and writes a camera's setup words and passes a few raw requests to the SDK. Both setup
// methods sort by camera type first: types with setup words go to the SDK, frame-rate types use
// the remembered wHdSdiFormat, and the rest get kNoSetup. Writing a changed first word reboots the
// camera and ends with hCamera null and the image buffers deleted, so the camera must be opened
// again before its handle is used.
std::function<void(CKamVQ4&)> CKamVQ4::EEPromDialogHook;

namespace {

constexpr int kNoSetup = static_cast<int>(0x80104006u);
constexpr DWORD kCapsNoSetupWrite = 0x80000u;
constexpr DWORD kCapsSetupWrite = 0x100000u;
constexpr NYX_ErrorCode kNotSupported = 0x80001020u;
constexpr int kTelegramMin = static_cast<int>(NYX_TELEGRAM_MIN_SIZE);

bool hasSetupWords(WORD type) {
    return type == 0x1300 || type == 0x1310 || type == 0x1302 || type == 0x1320 || type == 0x1340;
}

}  // namespace

int CKamVQ4::GetCameraSetup(WORD* type, DWORD* setup, WORD* count) {
    auto& f = SdkFunctions;
    const WORD camType = vq4::cameraType(CamStruct);
    if (hasSetupWords(camType)) {
        if (!type || !setup || !count) return kNoSetup;
        // The SDK call overwrites *count, so the caller's capacity is kept here; the extra words
        // below are bounded by it.
        const WORD given = *count;
        NYX_Description d{};
        d.wSize = sizeof d;
        NYX_ErrorCode r = f.NYX_GetCameraDescription(hCamera, &d);
        if (r != 0) return static_cast<int>(r);
        r = f.NYX_GetCameraSetup(hCamera, type, setup, count);
        if (r != 0) return static_cast<int>(r);
        // Words 10..13 tell the setup dialog what it configures; a record
        // too short for them gets none.
        const DWORD extra[4] = {camType, d.dwGeneralCapsDESC1, static_cast<DWORD>(d.wSensorTypeDESC & 1u),
                                wVanoReadoutFormat};
        // With room for 12 words, words 10 and 11 are written and 12 and 13 are left out, and
        // *count stays as the SDK set it. From 14 words on all four fit and *count is raised to
        // 14.
        for (int i = 0; i < 4; ++i)
            if (10 + i < given) setup[10 + i] = extra[i];
        if (given >= 14 && *count < 14) *count = 14;
        return 0;
    }
    if (vq4::isFrameRateType(camType)) {
        // A failed query or a reported format of 0 keeps the wHdSdiFormat remembered so far.
        if (iHdSdiKind == 1) {
            WORD kind = static_cast<WORD>(iHdSdiKind), format = 0, r1 = 0, r2 = 0;
            if (f.NYX_GetInterfaceOutputFormat(hCamera, &kind, &format, &r1, &r2) == 0 && format != 0)
                wHdSdiFormat = format;
        }
        if (type) *type = static_cast<WORD>(iHdSdiKind);
        if (setup && count && *count >= 1) {
            // Two bytes of setup[0] are written and the other two stay as the caller left them;
            // SetCameraSetup reads the word back the same way.
            WORD first = wHdSdiFormat;
            std::memcpy(setup, &first, sizeof first);
        }
        return 0;
    }
    return kNoSetup;
}

int CKamVQ4::SetCameraSetup(WORD /*type*/, DWORD* setup, WORD count) {
    auto& f = SdkFunctions;
    const WORD camType = vq4::cameraType(CamStruct);
    if (vq4::isFrameRateType(camType)) {
        if (!setup || count < 1) return kNoSetup;
        WORD first = 0;
        std::memcpy(&first, setup, sizeof first);
        wHdSdiFormat = first;  // taken up by the next start
        return 0;
    }
    if (!hasSetupWords(camType)) return kNoSetup;
    if (!setup || count < 1) return kNoSetup;
    // Word 13 is the readout format that GetCameraSetup puts there. It is stored before the
    // comparison below, so a new format is kept even when the first word is unchanged and no
    // reboot follows.
    if (camType != 0x1310 && count > 13) {
        wVanoReadoutFormat = static_cast<WORD>(setup[13]);
        const DWORD stored = wVanoReadoutFormat;
        char key[32];
        registryKey(key, sizeof key, nullptr);
        WriteRegistryValue(key, "VanoReadoutFormat", nyx::os::REG_BINARY, &stored, sizeof stored,
                           nyx::os::HKEY_CURRENT_USER);
    }
    NYX_Description d{};
    d.wSize = sizeof d;
    DWORD current[20] = {};
    WORD words = 20, setupType = 0;
    // The first word alone decides whether the camera is written to and rebooted; a difference in
    // later words does not start it.
    if (f.NYX_GetCameraDescription(hCamera, &d) != 0 || f.NYX_GetCameraSetup(hCamera, &setupType, current, &words) != 0 ||
        setup[0] == current[0])
        return 0;
    // Capabilities of 0x80000 alone are refused, while 0x180000 goes on because the second bit
    // outweighs the first.
    if ((d.dwGeneralCapsDESC1 & kCapsNoSetupWrite) && !(d.dwGeneralCapsDESC1 & kCapsSetupWrite))
        return static_cast<int>(kNotSupported);

    const HWND window = nyx::os::mainWindow();
    DWORD timeouts[3] = {2000, 3000, 250};
    f.NYX_SetTimeouts(hCamera, timeouts, sizeof timeouts);
    CloseDialog();
    NYX_ErrorCode r = f.NYX_SetCameraSetup(hCamera, 0, setup, count);
    if (r != 0 && !vq4::notSupported(r)) ReportError(static_cast<int>(r), "Error in SetCameraSetup/SETCAMERASETUP!\r\n", 0);
    PumpMessages(window);
    r = f.NYX_RebootCamera(hCamera);
    PumpMessages(window);
    CloseCam();
    if (r != 0 && !vq4::notSupported(r)) ReportError(static_cast<int>(r), "Error in SetCameraSetup/REBOOTCAMERA!\r\n", 0);
    // Queued images are cancelled before the buffers are deleted, so the SDK holds no buffer whose
    // memory is gone. Both come before the close, because the cancel still needs the handle.
    f.NYX_CancelImages(hCamera);
    for (auto*& buffer : pCamBuf) {
        delete buffer;  // releases its memory
        buffer = nullptr;
    }
    PumpMessages(window);
    r = f.NYX_CloseCamera(hCamera);
    if (r != 0) ReportError(static_cast<int>(r), "Error in SetCameraSetup/CLOSECAMERA!\r\n", 0);
    // prepareRun divides the FireWire transfer share by this count, so a closed camera has to
    // leave it; the test keeps it from going below zero.
    if (CamType.wCameraInterface == 1 && g_FireWireCameraCount > 0) --g_FireWireCameraCount;
    hCamera = nullptr;
    // The camera reboots meanwhile; the program stays responsive.
    for (int i = 0; i < 5; ++i) {
        PumpMessages(window);
        SleepMs(1000);
    }
    // This is the result of the close; errors from the setup write and the reboot went out through
    // ReportError.
    return static_cast<int>(r);
}

int CKamVQ4::ControlCommandCall(const void* telegram, int length, void* reply, int replySize) {
    // The telegram comes from another program: it reaches the camera only
    // when it and the reply fit the areas they were handed in.
    if (!telegram || !reply || length < kTelegramMin || length > kControlAreaBytes || replySize < kTelegramMin ||
        replySize > kControlAreaBytes)
        return KAM_ERR_BUFFER_TOO_SMALL;
    WORD declared = 0;
    std::memcpy(&declared, static_cast<const BYTE*>(telegram) + offsetof(NYX_TelegramHeader, wSize), sizeof declared);
    // The declared size is what gets copied and sent. A header declaring 60 bytes in a telegram of
    // 40 is refused, as the copy would read past the input. Since length is at most
    // kControlAreaBytes, an accepted size also fits the local copy.
    if (declared < kTelegramMin || declared > length) return KAM_ERR_BUFFER_TOO_SMALL;
    if (mxMutex->wait(800) == WAIT_TIMEOUT) return -1;
    // The SDK writes the checksum into the telegram: it gets a copy.
    BYTE copy[kControlAreaBytes];
    std::memcpy(copy, telegram, static_cast<std::size_t>(declared));
    const NYX_ErrorCode r = SdkFunctions.NYX_ControlCommandCall(hCamera, copy, declared, reply,
                                                                static_cast<UINT>(replySize));
    mxMutex->release();
    return static_cast<int>(r);
}

int CKamVQ4::OpenEEPromDialog(int mode) {
    if (mode != 1) return 0;
    if (EEPromDialogHook) {
        // The pointer is valid just while the hook runs, and is cleared as soon as the hook
        // returns.
        EEPromDialog = this;
        EEPromDialogHook(*this);
        EEPromDialog = nullptr;
    }
    return 0;
}

WORD CKamVQ4::GetRecorderSubMode() {
    WORD mode = 0;
    // A failed query gives 0, which a caller cannot tell from submode 0.
    if (SdkFunctions.NYX_GetRecorderSubmode(hCamera, &mode) != 0) return 0;
    return mode;
}

int CKamVQ4::GetDeviceStatus(DWORD* buffer, WORD count) {
    return static_cast<int>(SdkFunctions.NYX_GetDeviceStatus(hCamera, static_cast<WORD>(iBoard), buffer, count));
}
