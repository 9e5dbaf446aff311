/*
 * Holds one pixel buffer that is reused while its geometry stays the same, and turns images by a
 * quarter turn into memory the caller provides. Allocate passes through Free before taking new
 * memory, so the pointer and the three dimensions change together. Both rotations walk the
 * destination row by row and fetch each pixel from the source.
 */
#include "camera/rotatebuffer.h"

#include <cstdlib>
#include <cstring>

RotateBuffer::~RotateBuffer() { Free(); }

void RotateBuffer::Free() {
    std::free(pixels);
    pixels = nullptr;
    width = height = bytesPerPixel = 0;
}

bool RotateBuffer::Allocate(int w, int h, int c) {
    if (pixels && w == width && h == height && c == bytesPerPixel) return true;
    Free();
    // The old buffer is already gone here, so a failed call leaves the object empty.
    if (w < 1 || h < 1 || c < 1) return false;
    // Padding needs at most 3 bytes a row, and three extra columns give at least that because c is
    // 1 or more.
    pixels = static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(h) * (w + 3), static_cast<std::size_t>(c)));
    if (!pixels) return false;
    width = w;
    height = h;
    bytesPerPixel = c;
    return true;
}

void RotateDib(const std::uint8_t* source, int w, int h, int c, std::uint8_t* destination, bool right) {
    // Example: w = 5 and c = 3 make 15 bytes, padded to a stride of 16.
    const int srcStride = DibStride(w, c);
    const int dstStride = DibStride(h, c);
    // The destination is h wide and w high.
    for (int row = 0; row < w; ++row) {
        std::uint8_t* out = destination + static_cast<std::size_t>(row) * dstStride;
        for (int k = 0; k < h; ++k) {
            // With w = 3 and h = 2, a left turn fills row 0 from column 0 of source rows 1 and 0;
            // a right turn takes column 2 of rows 0 and 1.
            const int srcRow = right ? k : h - 1 - k;
            const int srcCol = right ? w - 1 - row : row;
            std::memcpy(out + k * c, source + static_cast<std::size_t>(srcRow) * srcStride + srcCol * c,
                        static_cast<std::size_t>(c));
        }
        std::memset(out + h * c, 0, static_cast<std::size_t>(dstStride - h * c));
    }
}

// The source must not overlap the destination, since pixels are written before all of the source
// is read.
void RotatePacked(const std::uint8_t* source, int w, int h, int c, std::uint8_t* destination, bool right) {
    const std::size_t srcStride = static_cast<std::size_t>(w) * c;
    const std::size_t dstStride = static_cast<std::size_t>(h) * c;
    for (int row = 0; row < w; ++row) {
        std::uint8_t* out = destination + static_cast<std::size_t>(row) * dstStride;
        for (int k = 0; k < h; ++k) {
            const int srcRow = right ? k : h - 1 - k;
            const int srcCol = right ? w - 1 - row : row;
            std::memcpy(out + static_cast<std::size_t>(k) * c,
                        source + static_cast<std::size_t>(srcRow) * srcStride + static_cast<std::size_t>(srcCol) * c,
                        static_cast<std::size_t>(c));
        }
    }
}
