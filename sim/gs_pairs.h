// The global-shutter sCMOS camera in software-calculation mode: each image
// travels over the Camera Link cable as two packed 12-bit frames (format 7),
// a reset frame A and a data frame B, which the interface library combines
// into the image (reset level subtracted, a range bit in the data codes for
// bright pixels). The pair is made so that this combination gives back the
// camera's image: within 3 counts below 8000, within 39 counts above (the
// resolution of the range bit).
#pragma once

#include "sim/camera.h"
#include "sim/export.h"
#include "sim/grabber_link.h"

#include <cstdint>
#include <vector>

namespace nyx::sim {

// Reset code of sensor pixel (x, y) (0-based): a level near 100 with a fixed
// pattern.
NYXSIM_API uint16_t gsResetCode(uint32_t x, uint32_t y);
// Data code that gives the value with this reset code.
NYXSIM_API uint16_t gsDataCode(uint16_t value, uint16_t reset);

// The value the global-shutter applet makes of a reset and a data code: the
// middle of the range the data code stands for.
NYXSIM_API uint16_t gsCombineCodes(uint16_t reset, uint16_t data);
// The global-shutter applet's image of a pair frame: per half image, its n
// lines in the order they came (16-bit samples), the reset frame subtracted.
// Returns the bytes written (at most cap).
NYXSIM_API size_t combineGlobalShutterPair(const CableFrame& pair, uint8_t* out, size_t cap);

// Packs an image of width x height values (top to bottom; a double image is
// two half images one below the other, each paired on its own) as the cable
// carries it: per half image, its lines of frame A, then its lines of frame B,
// line 2i holding row i and line 2i + 1 row n - 1 - i of the half image of n
// rows. Lines are cableLineBytes(width, 7) bytes. (x0, y0): sensor position of
// the image's first pixel, for the reset pattern.
NYXSIM_API void packGlobalShutterPair(const uint16_t* image, uint32_t width, uint32_t height, bool doubleImage,
                                      uint32_t x0, uint32_t y0, std::vector<uint8_t>& out);

// The cable frame of frame `slot` of a global-shutter camera in format 7: as
// sendCableFrame, with the pair in place of the image (2 x height lines).
NYXSIM_API bool sendGlobalShutterPair(Camera& cam, const Camera::FrameSlot& slot, CableFrame& out);

}  // namespace nyx::sim
