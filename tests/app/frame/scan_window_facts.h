// What a test of the camera scan reads of an analysis window object, from a
// unit of its own: the window's command ids and the frame's share names.
#pragma once

#include <QPointer>
#include <QObject>

class CCamWinAnz;

namespace camscan {

struct WindowFacts {
    int camIndex = -1, channel = -1, cameraCount = -1, iconId = 0;
    bool isWindow = false;  // it has an MDI sub-window
    bool visible = false;
    int cameraWidth = 0, cameraType = 0;  // read through the window's camera
};

WindowFacts windowFacts(CCamWinAnz* window);
// A guard that turns null when the window object is deleted.
QPointer<QObject> track(CCamWinAnz* window);

}  // namespace camscan
