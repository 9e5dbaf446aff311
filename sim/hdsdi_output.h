// The HD-SDI video output of the cameras that have one: the output formats
// (modes 1 to 40, each a picture size and rate of a video standard) and what
// the output carries while the camera records with a format set.
#pragma once

#include "sim/camera.h"
#include "sim/export.h"

#include <cstdint>

namespace nyx::sim {

struct HdSdiMode {
    uint16_t width = 0, height = 0;
    uint32_t frameRateMilliHz = 0;  // pictures per second x 1000
};

// Output formats 1 .. kHdSdiModes; 0 is off.
constexpr uint16_t kHdSdiModes = 40;

// The mode of an output format; nullptr for 0 and any number beyond the list.
NYXSIM_API const HdSdiMode* hdsdiMode(uint16_t format);

// What the output carries now: the format in force, the picture size and rate
// of its mode, and the pictures sent since the recording started (the camera
// puts its images on the output while it records). All 0 while the output is
// off or the camera does not record.
struct HdSdiStream {
    uint16_t format = 0;
    uint16_t width = 0, height = 0;
    uint32_t frameRateMilliHz = 0;
    uint64_t pictures = 0;
};
NYXSIM_API HdSdiStream hdsdiStream(Camera& cam);

}  // namespace nyx::sim
