// Internal seam for tests: binds a camera object to a port of an interface
// library without the open sequence, so the command path and the settings
// exports can be exercised over a stand-in library and the simulated camera.
// Not part of libvq4_cam.so; tests link vq4_cam_seam.
#pragma once

#include "nyx_structures.h"

namespace nyx::sdk {

// Fills the camera object (FillCamera), binds the 20 entry points of the
// loaded library, opens the port with Open_Cam and puts the camera into the
// open camera list as connected. Returns Open_Cam's result (the camera is
// not listed on failure).
NYX_ErrorCode bindTestCamera(NYX_Camera* camera, void* library, WORD interfaceType, DWORD port);
// Takes the camera out of the list and closes its port.
void unbindTestCamera(NYX_Camera* camera);

// The same as a scoped object that also loads the library by module name
// ("VQ4_USB3") through the platform loader and frees it at the end.
class SeamCamera {
public:
    SeamCamera(const char* moduleName, WORD interfaceType, DWORD port);
    ~SeamCamera();
    SeamCamera(const SeamCamera&) = delete;
    SeamCamera& operator=(const SeamCamera&) = delete;

    NYX_ErrorCode status() const { return status_; }
    HANDLE handle() const { return camera_; }
    NYX_Camera& camera() { return *camera_; }

private:
    NYX_Camera* camera_;
    void* library_ = nullptr;
    NYX_ErrorCode status_ = 0;
};

}  // namespace nyx::sdk
