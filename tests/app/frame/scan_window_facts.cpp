/*
 * Copies an analysis window's state into a plain struct and wraps a window in a pointer that shows
 * its deletion.
 */
#include "scan_window_facts.h"

#include "windows/camwinanz.h"

namespace camscan {

WindowFacts windowFacts(CCamWinAnz* window) {
    WindowFacts f;
    // No window gives the defaults: indices and count -1, the rest 0 or false.
    if (!window) return f;
    f.camIndex = window->iCamIndex;
    f.channel = window->iChannel;
    f.cameraCount = window->iCameraCount;
    f.iconId = window->iconId();
    f.isWindow = window->subWindow() != nullptr;
    f.visible = window->isVisible();
    // Without a camera, width and type stay 0.
    if (AnzCamera* camera = window->camera()) {
        f.cameraWidth = camera->GetWidth();
        f.cameraType = camera->GetCamType();
    }
    return f;
}

QPointer<QObject> track(CCamWinAnz* window) { return QPointer<QObject>(window); }

}  // namespace camscan
