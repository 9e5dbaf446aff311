// A camera whose run ended because it no longer answers: on links without
// device events (Camera Link) nothing else tells the user it is gone.
#pragma once

#include <cstdint>

// True for an error that says the camera is not reachable any more: its link
// failed, it is gone or powered down, or no image came within the image
// time-out again and again.
bool CameraNoLongerAnswers(std::int32_t error);
// Logs the lost camera and shows the lost-camera notice of a device change.
void TellCameraLost(int camera);
