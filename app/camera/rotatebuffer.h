// The intermediate display image of a rotated display, and the rotation of a
// bottom-up DIB (rows padded to 4 bytes) by a quarter turn.
#pragma once

#include <cstdint>

struct RotateBuffer {
    std::uint8_t* pixels = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t bytesPerPixel = 0;

    RotateBuffer() = default;
    ~RotateBuffer();
    RotateBuffer(const RotateBuffer&) = delete;
    RotateBuffer& operator=(const RotateBuffer&) = delete;

    // Keeps the pixels when width and height are unchanged; else allocates
    // h x (w + 3) x c bytes (room for any row padding). False without memory.
    bool Allocate(int w, int h, int c);
    void Free();
};

// Rotates a w x h DIB of c bytes a pixel into a h x w DIB: left, destination
// row j, column k = source row h - 1 - k, column j; right, destination row i,
// column k = source row k, column w - 1 - i.
void RotateDib(const std::uint8_t* source, int w, int h, int c, std::uint8_t* destination, bool right);

// The same quarter turn for rows without padding (the 48-bit export image).
void RotatePacked(const std::uint8_t* source, int w, int h, int c, std::uint8_t* destination, bool right);

inline int DibStride(int width, int bytesPerPixel) { return ((width * bytesPerPixel) + 3) & ~3; }
