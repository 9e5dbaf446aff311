// CKamVQ4: the active camera. When cameras share the transfer lock during a
// live preview only the active one keeps its buffers queued; the GUI thread
// holds the lock of every other camera, so their acquisition threads wait.
#include "camera/cammutex.h"
#include "drivers/vq4/kamvq4.h"
#include "os/thread.h"

int CKamVQ4::SetActive(int camera, int channel) {
    const int active = iActiveCamera;
    if (camera >= 0 && channel >= 0) {
        // The conversion dialogs follow the channel (a double image's half);
        // which camera transfers is decided below.
        CKamBase::SetActive(camera, channel);
        iActiveCamera = active;
    }
    if (camera == active) return 0;
    const bool prepared = bPreview || bRecord || bOneImage || bReplay;
    if (prepared && pExtLock) {
        if (camera == iCamIndex) {
            // The thread of this camera waits on the lock the GUI holds: the
            // buffers are queued before it may pass again.
            int result = 0;
            if (!bReplay) {
                for (int i = 0; i < 2 && result == 0; ++i) {
                    result = requeueShownBuffer(i);  // the current image leaves the buffer first
                    if (result != 0)
                        ReportError(result, i == 0 ? "Error in SetActive/ADDBUFFER (1)!\r\n"
                                                   : "Error in SetActive/ADDBUFFER (2)!\r\n", 0);
                }
            }
            pExtLock->Release();
            if (result != 0) return result;
        } else {
            // Taking the lock waits until the thread has ended its pass;
            // only then are its transfers cancelled.
            pExtLock->Wait(static_cast<std::int32_t>(nyx::os::currentThreadId()), INFINITE);
            const NYX_ErrorCode r = SdkFunctions.NYX_CancelImages(hCamera);
            if (r != 0) {
                ReportError(static_cast<int>(r), "Error in SetActive/CANCELIMAGES!\r\n", 0);
                pExtLock->Release();
                return static_cast<int>(r);
            }
        }
    }
    iActiveCamera = camera;
    g_ActiveVq4Camera = camera;
    return 0;
}
