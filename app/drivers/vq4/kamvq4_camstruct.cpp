// CKamVQ4: the camera's settings as one whole structure.
#include "drivers/vq4/kamvq4.h"

#include <cstring>

namespace {
constexpr int kErrSize = static_cast<int>(0xA0104006u);
}

int CKamVQ4::GetCameraStruct(NYX_Camera* out) {
    if (!out) return 0;
    if (out->wSize != CamStructSet.wSize) return kErrSize;
    std::memcpy(out, &CamStructSet, sizeof CamStructSet);
    return 0;
}

int CKamVQ4::SetCameraStruct(const NYX_Camera* in) {
    if (!in) return 0;
    if (in->wSize != CamStructSet.wSize) return kErrSize;
    ChangeField.WriteAll(in);
    std::memcpy(&CamStruct, in, sizeof CamStruct);
    const NYX_ErrorCode r = ChangeField.SetValues(true, false);
    if (r != 0 && !(r & 0x40000000u)) {
        // The camera refused the write: the settings copy goes back to what
        // the camera last accepted, and the caller learns why.
        std::memcpy(&CamStruct, &CamStructSet, sizeof CamStruct);
        return static_cast<int>(r);
    }
    std::memcpy(&CamStructSet, &CamStruct, sizeof CamStructSet);
    if (bDialogOpen && DialogHandle && SdkFunctions.NYX_SetDialogCam) {
        const int d = SdkFunctions.NYX_SetDialogCam(DialogHandle, &CamStruct);
        if (d != 0) {
            ReportError(d, "Error in SetCameraStruct/SETDIALOGCAM!\r\n", 0);
            return d;
        }
    }
    return 0;
}
