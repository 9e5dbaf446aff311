// Opening and closing cameras: the open path (scan over the interface types
// or a direct open of one type and port), the camera's initialisation, the
// close, the library reset and what the unload closes.
//
// The open, close and reset exports hold the library lock around these
// calls; other exports must not run concurrently with them on the same
// camera.
#pragma once

#include "nyx_structures.h"

#include <mutex>

namespace nyx::sdk {

// The library-wide lock of open, close and reset. They change the camera
// list and load and free interface libraries: a close that ends with the
// last camera resets the library, which would free a library another
// thread's open is using. Recursive, so a nested call from the same thread
// (a host's prompt handler calling back) cannot deadlock.
std::unique_lock<std::recursive_mutex> lockOpenClose();

// The open path of NYX_OpenCamera and NYX_OpenCameraEx. exportName is the
// export's name for the refusal lines. The structure has been checked.
NYX_ErrorCode openCamera(HANDLE* ph, NYX_OpenStruct& open, const char* exportName);

// The camera's initialisation from the camera: first open, or (firstOpen
// false) the reset of its settings to the defaults.
NYX_ErrorCode initializeCamera(NYX_Camera* camera, bool firstOpen);

// The body of NYX_CloseCamera and NYX_ResetLib.
NYX_ErrorCode closeCamera(HANDLE ph);
// Takes the library lock, and asks (without it) before closing what is open.
void resetLibrary();

// The scan start type: where the next scanning open begins.
int scanStartType();

// For tests: called in the open path once a library's entry points are
// bound to the camera object, before its port is opened (null: none).
using OpenObserver = void (*)(NYX_Camera* camera);
void setOpenObserver(OpenObserver observer);

// ---- what other parts of the library complete --------------------------------
// The close of a camera with the software ROI on saves its settings to the
// registry; defined with the software ROI, skipped while that is absent.
[[gnu::weak]] void saveSoftRoiSettings(NYX_Camera* camera);

}  // namespace nyx::sdk
