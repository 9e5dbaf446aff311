// Recorded images on the Camera Link cable: what READ_IMAGES_FROM_SEGMENT
// sends out of camera memory leaves the camera like a live image, in the
// transfer format and readout order of its Camera Link set-up.
#pragma once

#include "sim/camera.h"
#include "sim/export.h"
#include "sim/grabber_link.h"

namespace nyx::sim {

// Takes the oldest recorded image the camera was asked to send and packs it
// for the cable; false when none waits (or the camera is disconnected).
NYXSIM_API bool takeStoredCableFrame(Camera& cam, CableFrame& out);

// Packs an image of width x height 16-bit samples for the cable in `format`
// and readout order `order` (0 .. 4); `dynBits` and `lsb` say where the
// packed formats find the 12 most significant bits. The last `metaLines`
// lines (metadata) keep their place after the image lines.
// 5x12L takes its codes from the compression table `law`, and so does 5x12R
// with `coded5x12R` (the camera's square-root lookup table is active). `out.bytes`
// keeps its memory from frame to frame.
NYXSIM_API void packForCable(const uint16_t* px, uint32_t width, uint32_t height, uint8_t format, unsigned order,
                             unsigned dynBits, bool lsb, CableFrame& out, uint32_t metaLines = 0,
                             LutLaw law = LutLaw::T1, bool coded5x12R = false);

}  // namespace nyx::sim
