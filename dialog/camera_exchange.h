// The exchange of the dialog's camera copy with a caller's structure.
//
// The copy is always a whole current camera structure (17616 bytes). A
// caller's structure is one of three layouts, told apart by its first WORD:
// the current one is copied whole (its revision must be 102); the two older
// ones (10272 and 10168 bytes) part by part, each part only when the size
// words at its start agree, with field-by-field fallbacks for the sensor and
// (10272 only) the timing part. The first 4 and the last 80 bytes of an
// older layout are never touched.
#pragma once

#include "nyx_types.h"
#include "nyx_err.h"

#include <cstddef>
#include <cstdint>

namespace nyx::dlg {

constexpr std::size_t kCopySize = 17616;
constexpr WORD kCameraRevision = 102;

// The layout a size word selects: its size, or 0 when it is none of the three.
std::size_t layoutSize(WORD sizeWord);

// Caller -> copy (NYX_SetDialogCam). `caller` holds as many bytes as its
// size word says. 0, or 0x800A3002 (nothing copied) for an unknown size word
// or a current layout whose revision is not 102.
NYX_ErrorCode copyIntoDialog(std::uint8_t* copy, const std::uint8_t* caller);
// Copy -> caller (NYX_GetDialogCam). 0, or 0x800A3002 (nothing copied) for an
// unknown size word or, with the current layout, a copy whose revision is not 102.
NYX_ErrorCode copyFromDialog(const std::uint8_t* copy, std::uint8_t* caller);

}  // namespace nyx::dlg
