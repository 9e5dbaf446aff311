// The software ROI kept per camera (serial number and type) in the registry:
// the live rectangle and one rectangle per camera memory segment. Values
// that are missing or malformed leave the caller's words as they are.
#pragma once

#include "nyx_structures.h"

#include <string>

namespace nyx::sdk {

// "Software\NYX\VQ4_Cam\nyx.camera Serial-Nr: %d Type: %x" of this camera.
std::string softRoiKeyPath(const NYX_Camera& camera);

// One rectangle as read: a word is valid only where its value was read.
struct StoredRoi {
    bool has[4] = {false, false, false, false};  // X0, Y0, X1, Y1
    DWORD v[4] = {0, 0, 0, 0};
};

// "Soft ROI X0" ... (segment < 0) or "Seg %d ROI X0" ... (segment 0..3).
StoredRoi readStoredRoi(const NYX_Camera& camera, int segment);

// The live rectangle from the registry, each value clamped into the
// sensor ROI; an axis whose clamped values would be inverted keeps the
// sensor ROI's extent.
void loadLiveSoftRoi(NYX_Camera& camera);

// A segment's rectangle (already set to the segment's camera ROI) narrowed
// by the stored values; an axis that would be inverted stays as it was.
void narrowSegmentSoftRoi(NYX_Camera& camera, int segment);

// Saves the segment rectangles (cameras with camera memory) and the live
// rectangle. Write failures are not reported.
void saveSoftRoiSettings(NYX_Camera* camera);

}  // namespace nyx::sdk
