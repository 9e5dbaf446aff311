// Expansion of LZW-compressed TIFF strips through libtiff's codec. The file
// structure is parsed by our reader; libtiff only sees a minimal in-memory
// TIFF that wraps the strips.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct LzwLayout {
    std::uint32_t width;          // pixels per row
    std::uint32_t height;         // rows of the image
    std::uint32_t bytesPerPixel;  // 1 grey, 2 16-bit grey, 3 RGB, 4 RGBA
    std::uint32_t rowsPerStrip;
    int predictor;                // 1 none, 2 horizontal differencing
    bool bigEndian;               // byte order of 16-bit samples
};

// Expands the strips (their compressed bytes one after the other, sizes in
// stripSizes) into out, which holds width * height * bytesPerPixel bytes, and
// undoes the predictor. A damaged stream leaves the rest of its strip as far
// as it was expanded. 0, or 0xA0104001 when the strip count does not match
// the rows per strip or the predictor is unknown.
std::int32_t DecodeLzwStrip(const LzwLayout& layout, const std::uint8_t* data,
                            const std::vector<std::uint32_t>& stripSizes, std::uint8_t* out, std::size_t outSize);

// Integrates horizontally differenced rows in place: bytes with a stride of
// bytesPerPixel for 8-bit samples, whole 16-bit samples (in the given byte
// order) for 16-bit grey.
void UndoHorizontalPredictor(std::uint8_t* data, std::uint32_t width, std::uint32_t height,
                             std::uint32_t bytesPerPixel, bool bigEndian);
