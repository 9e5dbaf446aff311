// Opening a camera through VQ4_Cam in tests: the given interface type and
// port, with the scan window off (the tests run headless).
#pragma once

#include "vq4_cam.h"

namespace nyx::test {

inline NYX_ErrorCode openCamera(HANDLE* h, WORD interfaceType, WORD port = 0) {
    NYX_OpenStruct s{};
    s.wSize = sizeof s;
    s.wInterfaceType = interfaceType;
    s.wCameraNumAtInterface = port;
    s.wFlags[2] = NYX_OPENFLAG2_NO_SCANWIN;
    return NYX_OpenCameraEx(h, &s);
}

}  // namespace nyx::test
