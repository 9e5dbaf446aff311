// CKamVQ4: construction, destruction and the binding of VQ4_Cam and VQ4_Dlg.
#include "drivers/vq4/kamvq4.h"

#include "camera/cammutex.h"
#include "camera/recorderbase.h"
#include "drivers/vq4/vq4_rules.h"
#include "os/library.h"
#include "os/prompt.h"
#include "os/wintypes.h"
#include "services/logfile.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// The oldest VQ4_Cam the program works with: 1.10.0.147.
bool sdkVersionAccepted(int major, int minor, int build) {
    // Compares part by part, and a later part counts only when the earlier ones are equal. 1.9
    // with build 200 fails on the minor number and 1.10 with build 146 on the build; 1.10 with
    // build 147 and any 2.x pass.
    if (major != 1) return major > 1;
    if (minor != 10) return minor > 10;
    return build >= 147;
}

// The format must hold exactly one conversion for an unsigned value, such as %X. Text beyond 159
// characters is cut off.
void logLine(const char* format, unsigned value) {
    char line[160];
    std::snprintf(line, sizeof line, format, value);
    g_LogFile.WriteText(line);
}

// The product version of a loaded library, read from the file the loader
// opened (never from another file of the same name).
bool loadedVersion(void* module, int& major, int& minor, int& build) {
    const std::string path = nyx::os::libraryPath(module);
    // Zeroed first, so the caller's numbers are defined even when the path or the version cannot
    // be read.
    major = minor = build = 0;
    return !path.empty() && CKamBase::GetDllVersion(path.c_str(), &major, &minor, &build, nullptr, 0) == 0;
}

}  // namespace

// Construction completes even without a usable library; bSdkBound records the outcome, and the
// destructor goes by it. It stays true only if both LoadSDK and the change-field writer found what
// they need.
CKamVQ4::CKamVQ4(DWORD logFlags) {
    std::snprintf(strCamName, sizeof strCamName, "%s", "NYX Lorvanta II");
    SetLogging(logFlags);
    bSdkBound = LoadSDK();
    if (!bSdkBound) logLine("Can't load VQ4_CAM.dll! GetLastError: %X (see Windows SDK).\r\n", nyx::os::getLastError());
    // Must follow LoadSDK, which sets SdkModule. If no library was loaded the module is null and
    // BindSDK reports an error.
    if (ChangeField.BindSDK(SdkModule) != 0) bSdkBound = false;
    iKamType = KAM_VQ4;
    iActiveCamera = 0;  // the first camera transfers until the frame says otherwise
}

// Teardown runs from the users to what they use: thread, recorder and buffers, camera, dialog, and
// the SDK library last, because the entry points called on the way lie inside the libraries.
CKamVQ4::~CKamVQ4() {
    // The acquisition thread uses this object; it ends before anything goes.
    EndAcquisitionThread();
    delete pCamMutex;
    pCamMutex = nullptr;
    delete Recorder;
    Recorder = nullptr;
    FreePixels(pReadAheadCopy);
    if (bSdkBound) {
        stDecompTables.Free();
        if (hCamera) closeCameraHandle();
        releaseRecorderBlocks();  // the camera is closed: nothing writes into them
        SaveMulti(std::string(), 0, 0x80, 0, 1, 0);
        ReadMulti(std::string(), 0, 0x80, 0, 0, nullptr);
        CleanTempFiles(true);
        ReleaseTempFolder();
    }
    if (DialogModule) {
        // The dialog has to be closed before its library is freed, since the closing function is
        // part of that library.
        if (DialogHandle && SdkFunctions.NYX_CloseDialogCam) SdkFunctions.NYX_CloseDialogCam(DialogHandle);
        DialogHandle = nullptr;
        nyx::os::freeLibrary(DialogModule);
    }
    DialogModule = nullptr;
    // The pointer is null for libraries before 1.16, where LoadSDK leaves this entry out, hence
    // the test.
    if (SdkFunctions.NYX_LogFile) SdkFunctions.NYX_LogFile(1);
    if (SdkModule) nyx::os::freeLibrary(SdkModule);
    SdkModule = nullptr;
}

// Loads the library, checks its version and then binds the entries, stopping at the first failure.
// A loaded module is kept in SdkModule even then, and the destructor frees it.
bool CKamVQ4::LoadSDK() {
    if (SdkModule) return true;
    SdkModule = LoadDllLogged("VQ4_CAM");
    if (!SdkModule) {
        logLine("Can't load VQ4_CAM.dll! GetLastError: %X (see Windows SDK).\r\n", nyx::os::getLastError());
        return false;
    }
    int major = 0, minor = 0, build = 0;
    const bool known = loadedVersion(SdkModule, major, minor, build);
    if (known) {
        char line[96];
        std::snprintf(line, sizeof line, "vq4_cam dll found. Ver %d.%d.0.%d\r\n", major, minor, build);
        g_LogFile.WriteText(line);
    }
    // A version that cannot be read is treated like one that is too old.
    if (!known || !sdkVersionAccepted(major, minor, build)) {
        nyx::os::messageBox("VQ4: Obsolete vq4_cam found. Use at least 1.10.0.147 or newer.", "",
                            nyx::os::MB_OK | nyx::os::MB_ICONERROR);
        return false;  // the library stays loaded until the object goes
    }
    // From 1.16 on the extended acquire mode and the log switch exist.
    const bool from116 = major > 1 || minor >= 16;
    ::SdkFunctions& f = SdkFunctions;
// With version 1.12 the three names tested here get null pointers and their absence is no error;
// from 1.16 on they must be found like all the others. Callers have to test these three before
// use.
#define NYX_VQ4_BIND(n)                                                  \
    if (!from116 && (std::string(#n) == "SetAcquireModeEx" || std::string(#n) == "GetAcquireModeEx" || \
                     std::string(#n) == "LogFile")) {                    \
        f.NYX_##n = nullptr;                                             \
    } else if (!vq4::bindEntry(SdkModule, "NYX_" #n, f.NYX_##n)) {            \
        return false;                                                    \
    }
    NYX_VQ4_SDK_NAMES(NYX_VQ4_BIND)
#undef NYX_VQ4_BIND
    return true;
}

// The dialog entries go into the same SdkFunctions table as the camera entries but come from their
// own library, which the destructor frees separately.
bool CKamVQ4::LoadDialogLib() {
    if (DialogModule) return true;
    DialogModule = LoadDllLogged("VQ4_DLG");
    if (!DialogModule) {
        logLine("VQ4 dialog DLL not found. Can't init VQ4! GetLastError returns: %X\r\n", nyx::os::getLastError());
        return false;
    }
    int major = 0, minor = 0, build = 0;
    if (!loadedVersion(DialogModule, major, minor, build) || major < 1) {
        nyx::os::messageBox("Dialog DLL: Obsolete dll found.", "", nyx::os::MB_OK | nyx::os::MB_ICONERROR);
        return false;
    }
    ::SdkFunctions& f = SdkFunctions;
// No entry is optional here: the first missing name ends the binding with false.
#define NYX_VQ4_BIND(n) \
    if (!vq4::bindEntry(DialogModule, "NYX_" #n, f.NYX_##n)) return false;
    NYX_VQ4_DLG_NAMES(NYX_VQ4_BIND)
#undef NYX_VQ4_BIND
    return true;
}
