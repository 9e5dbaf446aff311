// Opening and closing cameras: the open path (scan over the interface types
// or a direct open of one type and port), the camera's initialisation, the
// close, the library reset and what the unload closes.
//
// None of this locks: callers must not open, close or reset concurrently
// with each other or with other exports.
#pragma once

#include "nyx_structures.h"

namespace nyx::sdk {

// The open path of NYX_OpenCamera and NYX_OpenCameraEx. exportName is the
// export's name for the refusal lines. The structure has been checked.
NYX_ErrorCode openCamera(HANDLE* ph, NYX_OpenStruct& open, const char* exportName);

// The camera's initialisation from the camera: first open, or (firstOpen
// false) the reset of its settings to the defaults.
NYX_ErrorCode initializeCamera(NYX_Camera* camera, bool firstOpen);

// The body of NYX_CloseCamera and NYX_ResetLib.
NYX_ErrorCode closeCamera(HANDLE ph);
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
