// nyx::Bitmap: the plain-data bitmap that stands in for a GDI bitmap or DIB
// section. Rows are stored bottom-up (the first stored row is the bottom row
// of the picture), each padded to a multiple of 4 bytes; 8 bits per pixel
// (palette indices), 24 (B, G, R) or 32 (B, G, R, x). The optional palette has
// up to 256 entries. infoHeader() gives the fields a DIB or BMP file needs.
#pragma once

#include "os/export.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

namespace nyx {

// Storage that comes zeroed from calloc, whose elements are not written a
// second time when a vector is made at a size: a large block comes straight
// from the kernel, so an image buffer's pages are touched when first drawn,
// not all at once to write zeros over zeros.
template <class T>
struct ZeroedAllocator {
    using value_type = T;
    ZeroedAllocator() = default;
    template <class U>
    ZeroedAllocator(const ZeroedAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        if (void* p = std::calloc(n, sizeof(T))) return static_cast<T*>(p);
        throw std::bad_alloc();
    }
    void deallocate(T* p, std::size_t) noexcept { std::free(p); }
    // default-initialised: stays as calloc left it (0) in a new vector
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... A>
    void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
    friend bool operator==(const ZeroedAllocator&, const ZeroedAllocator&) { return true; }
};

struct RgbQuad {
    std::uint8_t rgbBlue = 0;
    std::uint8_t rgbGreen = 0;
    std::uint8_t rgbRed = 0;
    std::uint8_t rgbReserved = 0;
    friend bool operator==(const RgbQuad&, const RgbQuad&) = default;
};
static_assert(sizeof(RgbQuad) == 4);

// Laid out as the 40-byte header of a device-independent bitmap.
struct BitmapInfoHeader {
    std::uint32_t biSize = 40;
    std::int32_t biWidth = 0;
    std::int32_t biHeight = 0;  // positive: bottom-up rows
    std::uint16_t biPlanes = 1;
    std::uint16_t biBitCount = 0;
    std::uint32_t biCompression = 0;  // uncompressed RGB
    std::uint32_t biSizeImage = 0;
    std::int32_t biXPelsPerMeter = 0;
    std::int32_t biYPelsPerMeter = 0;
    std::uint32_t biClrUsed = 0;
    std::uint32_t biClrImportant = 0;
};
static_assert(sizeof(BitmapInfoHeader) == 40);

class NYXPLAT_API Bitmap {
public:
    static constexpr int kMaxPaletteEntries = 256;

    Bitmap() = default;
    // A zeroed bitmap; stays null when create() refuses the arguments.
    Bitmap(int width, int height, int bitsPerPixel) { create(width, height, bitsPerPixel); }

    // Allocates zeroed bits and drops the palette. Refuses (returns false and
    // leaves the bitmap as it was) sizes below 1, bits per pixel other than
    // 8, 24 or 32, and images of 2 GiB or more.
    bool create(int width, int height, int bitsPerPixel);
    void reset();

    // Bytes per stored row: ((width * bits + 31) / 32) * 4; 0 for bad arguments.
    static int strideFor(int width, int bitsPerPixel);

    bool isNull() const { return bits_.empty(); }
    int width() const { return width_; }
    int height() const { return height_; }
    int bitsPerPixel() const { return bpp_; }
    int bytesPerPixel() const { return bpp_ / 8; }
    int stride() const { return stride_; }
    std::size_t sizeImage() const { return bits_.size(); }

    // All rows, bottom row first.
    std::uint8_t* bits() { return bits_.data(); }
    const std::uint8_t* bits() const { return bits_.data(); }
    // Row y counted from the top of the picture; nullptr outside.
    std::uint8_t* scanLine(int y);
    const std::uint8_t* scanLine(int y) const;
    // First byte of pixel (x, y), y from the top; nullptr outside.
    std::uint8_t* pixel(int x, int y);
    const std::uint8_t* pixel(int x, int y) const;

    const std::vector<RgbQuad>& palette() const { return palette_; }
    // False (palette unchanged) for more than 256 entries.
    bool setPalette(std::vector<RgbQuad> entries);

    // biWidth, biHeight (positive), biBitCount, biSizeImage, biClrUsed (the palette's size).
    BitmapInfoHeader infoHeader() const;

private:
    int width_ = 0;
    int height_ = 0;
    int bpp_ = 0;
    int stride_ = 0;
    // only ever made anew at its size (never resized): so it reads 0 until drawn
    std::vector<std::uint8_t, ZeroedAllocator<std::uint8_t>> bits_;
    std::vector<RgbQuad> palette_;
};

}  // namespace nyx
