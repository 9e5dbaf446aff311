// Exports that open and close cameras, reset the library and switch
// interface types on or off.
#include "vq4_cam.h"

#include "family_common.h"
#include "open_camera.h"
#include "scan.h"
#include "sdk_config.h"

#include "os/probe.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

using namespace nyx::sdk;

namespace {

constexpr WORD kOpenStructSize = sizeof(NYX_OpenStruct);
constexpr WORD kMaxCameraNumber = 64;
constexpr WORD kNoNumber = 0xFFFF;

const char kOpenDone[] = "Open done ********************************************************\r\n\r\n";

// Writes a WORD field back only when it lies inside the caller's wSize.
void putBack(NYX_OpenStruct* dst, WORD size, std::size_t offset, WORD value) {
    if (offset + sizeof(WORD) <= size) std::memcpy(reinterpret_cast<BYTE*>(dst) + offset, &value, sizeof value);
}

// The opens themselves, under the library lock, on whichever thread runs them.
NYX_ErrorCode openCameraNumber(HANDLE* ph, WORD wCameraNumber) {
    const auto lock = lockOpenClose();
    NYX_OpenStruct s;
    std::memset(&s, 0, sizeof s);
    s.wSize = kOpenStructSize;
    s.wInterfaceType = NYX_INTERFACE_SCAN;
    s.wCameraNumber = wCameraNumber;
    logText(0, "NYX_OpenCamera ***************************************************\r\n");
    const NYX_ErrorCode r = openCamera(ph, s, "NYX_OpenCamera");
    if (r != NYX_NOERROR) {
        logFormat(r, "---NYX_OpenCamera Error %x. Failed with camera %d at interface %d.\r\n\r\n",
                  static_cast<unsigned>(r), wCameraNumber, scanStartType());
        logText(0, kOpenDone);
    }
    return r;
}

NYX_ErrorCode openCameraEx(HANDLE* ph, NYX_OpenStruct* strOpenStruct) {
    const auto lock = lockOpenClose();
    const char* name = "NYX_OpenCameraEx";
    logText(0, "NYX_OpenCameraEx *************************************************\r\n");
    if (!nyx::os::canWrite(strOpenStruct, sizeof(WORD))) {
        logText(NYX_ERROR_SDK_BADMEMORY, "---NYX_OpenCameraEx Structure invalid. Check pointer\r\n");
        return NYX_ERROR_SDK_BADMEMORY;
    }
    const WORD size = strOpenStruct->wSize;
    if (size < 3 || size > kOpenStructSize) {
        refuseBare(name, NYX_ERROR_SDK_STRUCTSIZE);
        logFormat(0, "  Size set is %d. Current struct size is %d.\r\n", size, kOpenStructSize);
        return NYX_ERROR_SDK_STRUCTSIZE;
    }
    if (!nyx::os::canWrite(strOpenStruct, size)) {
        logText(NYX_ERROR_SDK_BADMEMORY, "---NYX_OpenCameraEx Structure invalid. Check pointer\r\n");
        return NYX_ERROR_SDK_BADMEMORY;
    }
    // The open works on a full copy: a shorter structure reads as zeros
    // beyond its size and gets back only the fields it has.
    NYX_OpenStruct s;
    std::memset(&s, 0, sizeof s);
    std::memcpy(&s, strOpenStruct, size);
    if (s.wCameraNumber > kMaxCameraNumber)
        return refuse(name, "invalid wCameraNumber", NYX_ERROR_SDK_WRONGVALUE);
    if (s.wCameraNumAtInterface > kMaxCameraNumber)
        return refuse(name, "invalid wCameraNumAtInterface", NYX_ERROR_SDK_WRONGVALUE);

    const NYX_ErrorCode r = openCamera(ph, s, name);
    if (r != NYX_NOERROR) {
        logFormat(r, "---NYX_OpenCameraEx Failed with %d at interface %d.\r\n\r\n", s.wCameraNumber,
                  s.wInterfaceType);
        logText(0, kOpenDone);
        s.wCameraNumber = kNoNumber;
        s.wCameraNumAtInterface = kNoNumber;
    }
    putBack(strOpenStruct, size, offsetof(NYX_OpenStruct, wInterfaceType), s.wInterfaceType);
    putBack(strOpenStruct, size, offsetof(NYX_OpenStruct, wCameraNumber), s.wCameraNumber);
    putBack(strOpenStruct, size, offsetof(NYX_OpenStruct, wCameraNumAtInterface), s.wCameraNumAtInterface);
    return r;
}

}  // namespace

extern "C" NYX_SDK_API NYX_ErrorCode NYX_OpenCamera(HANDLE* ph, WORD wCameraNumber) {
    return guarded([&]() -> NYX_ErrorCode {
        // a GUI host shows the scan window while the open runs (off its GUI thread)
        return runScanningOpen(scanWindowWanted(NYX_INTERFACE_SCAN, 0),
                               [&] { return guarded([&] { return openCameraNumber(ph, wCameraNumber); }); });
    });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_OpenCameraEx(HANDLE* ph, NYX_OpenStruct* strOpenStruct) {
    return guarded([&]() -> NYX_ErrorCode {
        // the structure is checked by the open; here it is only read as far
        // as it can be, a shorter one reading as zeros beyond its size
        bool window = false;
        if (nyx::os::canRead(strOpenStruct, sizeof(WORD)) && strOpenStruct->wSize <= kOpenStructSize &&
            nyx::os::canRead(strOpenStruct, strOpenStruct->wSize)) {
            NYX_OpenStruct s;
            std::memset(&s, 0, sizeof s);
            std::memcpy(&s, strOpenStruct, strOpenStruct->wSize);
            window = scanWindowWanted(s.wInterfaceType, s.wFlags[2]);
        }
        return runScanningOpen(window, [&] { return guarded([&] { return openCameraEx(ph, strOpenStruct); }); });
    });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_CloseCamera(HANDLE ph) {
    return guarded([&] {
        const auto lock = lockOpenClose();
        return closeCamera(ph);
    });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_ResetLib(void) {
    return guarded([&] {
        resetLibrary();  // takes the library lock itself
        return NYX_NOERROR;
    });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_EnableInterface(WORD wInterfaceType, WORD wEnable) {
    return guarded([&] {
        if (wInterfaceType >= NYX_INTERFACE_FIRST && wInterfaceType <= NYX_INTERFACE_LAST)
            enableWord(wInterfaceType) = wEnable;
        return NYX_NOERROR;
    });
}
