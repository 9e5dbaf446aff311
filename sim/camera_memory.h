// The camera memory of a simulated camera with recorder memory: four
// segments that hold the images of a recording (their numbers and read-out
// times, with the geometry they were taken with), filled at the frame rate
// while the camera records into the active segment. A segment in submode 0
// (sequence) stops the recording when full; submode 1 (ring) overwrites its
// oldest images. A stop event ends the recording a set number of images
// after STOP_RECORD.
//
// The memory catches up with camera time whenever a telegram looks at it, so
// no thread runs behind it. The handlers call these functions under the
// camera's lock; stored images leave the camera through READ_IMAGES_FROM_SEGMENT
// into an outbox that the image path of a stand-in empties.
#pragma once

#include "sim/camera.h"
#include "sim/export.h"

#include <cstdint>
#include <vector>

namespace nyx::sim {

// Pixels one image of these settings takes in camera memory, metadata lines
// included.
uint64_t pixelsPerImage(const Settings& s);

// ---- used by the command handlers (camera lock held) ------------------------

// Brings recording state and memory up to the camera's present time.
void updateRecording(Camera& c);
// SET_RECORDING_STATE: 0 or a firmware error number. The camera takes the
// new state after its state delay (see setRecordingStateDelay).
uint32_t requestRecordingState(Camera& c, bool on);
// STOP_RECORD: with a stop event mode set, the recording ends `delayImages`
// images after now.
uint32_t stopRecordAfter(Camera& c, uint32_t delayImages);
// Images held by segment 1..4 and how many it can hold.
uint32_t segmentImageCount(Camera& c, uint16_t segment);
uint32_t segmentCapacity(Camera& c, uint16_t segment);
// The settings the segment's images were taken with (the current ones when
// it holds none).
Settings segmentSettings(Camera& c, uint16_t segment);
void clearSegment(Camera& c, uint16_t segment);
// Renders images first..last (1-based) of a segment into the outbox; 0 or a
// firmware error number.
uint32_t sendStoredImages(Camera& c, uint16_t segment, uint32_t first, uint32_t last);
// Record stop event's delay images (group_recording_options.cpp).
uint32_t recordStopEventDelay(Camera& c);
uint16_t recordStopEventMode(Camera& c);

// ---- image path and test control (take the camera's lock themselves) -----------

struct StoredFrame {
    uint32_t number = 0;    // image counter of the frame
    uint64_t timeNs = 0;    // camera time it was read out
    uint16_t width = 0, height = 0;  // height includes metadata lines
    std::vector<uint16_t> pixels;
    uint64_t onCableNs = 0;  // camera time it leaves the camera (see setStoredImageDelay)
};
// Takes the oldest image that READ_IMAGES_FROM_SEGMENT sent; false if none
// has left the camera yet.
NYXSIM_API bool takeStoredFrame(Camera& c, StoredFrame& out);
// Image numbers a segment holds, oldest first (tests).
NYXSIM_API std::vector<uint32_t> storedImageNumbers(Camera& c, uint16_t segment);
// Camera time the camera takes to change its recording state after
// SET_RECORDING_STATE (0 = at once). A large value models a camera that never
// confirms the change.
NYXSIM_API void setRecordingStateDelay(Camera& c, uint64_t cameraNs);
// Camera time between READ_IMAGES_FROM_SEGMENT and its images leaving the
// camera (0 = at once): a slow read-out of camera memory, so that a receiver
// can stop while an image it asked for is still on its way.
NYXSIM_API void setStoredImageDelay(Camera& c, uint64_t cameraNs);

}  // namespace nyx::sim
