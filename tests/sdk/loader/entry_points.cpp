// A test interface library that exports the first NYXT_SLOTS entry points of
// the contract (in slot order); every one answers "wrong value". Built under
// the names of several interface types to exercise the SDK's load and bind
// rules.
#include "vq4_interface.h"

#ifndef NYXT_SLOTS
// The default lies above the highest guard (14), so a plain build exports the full list. A smaller
// value cuts the list from its end: with 3, Open_Cam, Close_Cam and Set_Image_Buffer remain.
#define NYXT_SLOTS 20
#endif

#ifdef NYXT_NEEDS_GONE
// Defined in gone.cpp, which is built as a separate library; the reference makes this one depend
// on it at load time.
extern "C" int nyxt_gone_value();
#endif

namespace {
// Nonzero, so a caller cannot take the answer for success, which is 0.
constexpr NYX_ErrorCode kWrong = 0xA0322001u;
}

// C linkage keeps the names unmangled for lookup by name, and default visibility exports them even
// when the build hides symbols.
#define NYXT_EXPORT extern "C" __attribute__((visibility("default")))

NYXT_EXPORT NYX_ErrorCode Open_Cam(DWORD, HANDLE* h) {
#ifdef NYXT_NEEDS_GONE
    // The call keeps a real reference to the other library. It returns 1, so this early return is
    // not taken.
    if (nyxt_gone_value() == 0) return 0;
#endif
    if (h) *h = nullptr;
    return kWrong;
}
#if NYXT_SLOTS > 1
NYXT_EXPORT NYX_ErrorCode Close_Cam(HANDLE*) { return kWrong; }
#endif
#if NYXT_SLOTS > 2
NYXT_EXPORT NYX_ErrorCode Set_Image_Buffer(HANDLE, HANDLE, WORD, DWORD, DWORD, DWORD, void*, DWORD, DWORD*) {
    return kWrong;
}
#endif
#if NYXT_SLOTS > 3
NYXT_EXPORT NYX_ErrorCode Cancel_Images(HANDLE) { return kWrong; }
#endif
#if NYXT_SLOTS > 4
NYXT_EXPORT NYX_ErrorCode Get_Image_Queued(HANDLE, DWORD, WORD, DWORD, DWORD, DWORD, void*, DWORD) { return kWrong; }
#endif
#if NYXT_SLOTS > 5
NYXT_EXPORT NYX_ErrorCode Get_Pending_Buffer(HANDLE, DWORD*) { return kWrong; }
#endif
#if NYXT_SLOTS > 6
NYXT_EXPORT NYX_ErrorCode Check_Device_Availability(WORD) { return kWrong; }
#endif
#if NYXT_SLOTS > 7
NYXT_EXPORT NYX_ErrorCode Get_Generation_Count(HANDLE, DWORD*) { return kWrong; }
#endif
#if NYXT_SLOTS > 8
NYXT_EXPORT NYX_ErrorCode Set_Transfer_Parameters(HANDLE, void*, DWORD) { return kWrong; }
#endif
#if NYXT_SLOTS > 9
NYXT_EXPORT NYX_ErrorCode Get_Transfer_Parameters(HANDLE, void*, DWORD) { return kWrong; }
#endif
#if NYXT_SLOTS > 10
NYXT_EXPORT NYX_ErrorCode Control_Command(HANDLE, void*, DWORD, void*, DWORD) { return kWrong; }
#endif
#if NYXT_SLOTS > 11
NYXT_EXPORT DWORD Get_Camera_Error(void) { return 0; }
#endif
#if NYXT_SLOTS > 12
NYXT_EXPORT NYX_ErrorCode Set_Timeouts(HANDLE, DWORD*, DWORD) { return kWrong; }
#endif
#if NYXT_SLOTS > 13
NYXT_EXPORT NYX_ErrorCode Set_Image_Parameters(HANDLE, VQ4_ImageParamStruct*, DWORD) { return kWrong; }
#endif
#if NYXT_SLOTS > 14
// Forwards to Open_Cam so that the handle is cleared in the same way; the open structure is
// ignored.
NYXT_EXPORT NYX_ErrorCode Open_Cam_Ext(DWORD, HANDLE* h, VQ4_OpenStruct*) { return Open_Cam(0, h); }
#endif
