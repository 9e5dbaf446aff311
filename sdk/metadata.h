// The metadata record a camera appends to an image: found in the lines after
// the image data, brought from the camera's pixel form into a plain record in
// place, and marked as extracted in its version word.
#pragma once

#include "nyx_types.h"

#include <cstddef>

namespace nyx::sdk {

// Bytes of the block the extraction reads and rewrites: the record's 58
// bytes, each carried in one 16-bit pixel.
constexpr std::size_t kMetadataBlockBytes = 2 * 58;

enum class MetadataResult {
    Ok,        // a record was found (and brought into plain form) and marked
    NoRecord,  // neither the camera's pixel form nor an extracted record
};

// Works on a block of kMetadataBlockBytes at `block` (the caller has checked
// that they lie inside the buffer). lowByteForm: the camera's bit alignment
// is 1 (each byte in the pixel's low byte).
MetadataResult extractMetadata(BYTE* block, bool lowByteForm);

}  // namespace nyx::sdk
