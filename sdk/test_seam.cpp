/*
 * Connects a camera object directly to a port of an interface library, and undoes it again.
 * SeamCamera wraps the pair of functions for a scope and keeps the result in status_, which
 * decides whether there is anything to unbind.
 */
#include "test_seam.h"

#include "camera_list.h"
#include "interface_loader.h"

#include "os/library.h"

namespace nyx::sdk {

NYX_ErrorCode bindTestCamera(NYX_Camera* camera, void* library, WORD interfaceType, DWORD port) {
    FillCamera(camera);
    NYX_APIManagement& api = camera->strAPIManager;
    bindEntryPoints(api.strEntryPoints, library);
    api.wInterfaceType = interfaceType;
    api.wCameraNumAtInterface = static_cast<WORD>(port);
    // Listing comes last, after a successful open, so a failure here or in Open_Cam leaves no list
    // entry to remove.
    if (api.strEntryPoints.Open_Cam == nullptr) return NYX_ERROR_SDK_DLLNOTFOUND;
    HANDLE iface = nullptr;
    const NYX_ErrorCode r = api.strEntryPoints.Open_Cam(port, &iface);
    if (r != NYX_NOERROR) return r;
    api.hInterface = iface;
    api.wConnState = NYX_CONN_OPENED | NYX_CONN_CONNECTED;
    insertCamera(camera);
    return NYX_NOERROR;
}

void unbindTestCamera(NYX_Camera* camera) {
    removeCamera(camera);
    NYX_APIManagement& api = camera->strAPIManager;
    if (api.hInterface && api.strEntryPoints.Close_Cam) api.strEntryPoints.Close_Cam(&api.hInterface);
    api.hInterface = nullptr;
    api.wConnState = 0;
}

SeamCamera::SeamCamera(const char* moduleName, WORD interfaceType, DWORD port) : camera_(new NYX_Camera{}) {
    const os::LoadResult lr = os::loadLibrary(moduleName);
    library_ = lr.handle;
    status_ = library_ ? bindTestCamera(camera_, library_, interfaceType, port) : NYX_ERROR_SDK_DLLNOTFOUND;
}

SeamCamera::~SeamCamera() {
    // The port is closed before the library is freed, because Close_Cam is code inside that
    // library.
    if (status_ == NYX_NOERROR) unbindTestCamera(camera_);
    if (library_) os::freeLibrary(library_);
    delete camera_;
}

}  // namespace nyx::sdk
