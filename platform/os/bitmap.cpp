/*
 * Keeps a picture as one zeroed block of bottom-up rows and gives out pointers into it by top-down
 * coordinates. create() gets its row size from strideFor() and changes the fields only after all
 * checks have passed. pixel() builds on scanLine(), which flips y, and infoHeader() describes the
 * same fields for a DIB.
 */
#include "os/bitmap.h"

#include <climits>
#include <utility>

namespace nyx {

int Bitmap::strideFor(int width, int bitsPerPixel) {
    if (width < 1 || (bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32)) return 0;
    // Rounds up to whole 4-byte groups, in 64 bits so that a large width cannot overflow: 5 pixels
    // of 24 bits are 120 bits, and 151 / 32 * 4 gives 16 bytes.
    const std::int64_t stride = (static_cast<std::int64_t>(width) * bitsPerPixel + 31) / 32 * 4;
    return stride > INT_MAX ? 0 : static_cast<int>(stride);
}

bool Bitmap::create(int width, int height, int bitsPerPixel) {
    const int stride = strideFor(width, bitsPerPixel);
    if (stride == 0 || height < 1) return false;
    // kept below 2 GiB so every offset and the header's image size fit
    const std::int64_t size = static_cast<std::int64_t>(stride) * height;
    if (size > INT_MAX) return false;
    bits_ = decltype(bits_)(static_cast<std::size_t>(size));
    width_ = width;
    height_ = height;
    bpp_ = bitsPerPixel;
    stride_ = stride;
    palette_.clear();
    return true;
}

void Bitmap::reset() { *this = Bitmap(); }

const std::uint8_t* Bitmap::scanLine(int y) const {
    if (y < 0 || y >= height_) return nullptr;
    // In a picture of height 3, y = 0 is the last stored row and begins at 2 * stride.
    return bits_.data() + static_cast<std::size_t>(height_ - 1 - y) * static_cast<std::size_t>(stride_);
}

std::uint8_t* Bitmap::scanLine(int y) {
    return const_cast<std::uint8_t*>(std::as_const(*this).scanLine(y));
}

const std::uint8_t* Bitmap::pixel(int x, int y) const {
    if (x < 0 || x >= width_) return nullptr;
    const std::uint8_t* row = scanLine(y);
    return row ? row + static_cast<std::size_t>(x) * static_cast<std::size_t>(bytesPerPixel()) : nullptr;
}

std::uint8_t* Bitmap::pixel(int x, int y) {
    return const_cast<std::uint8_t*>(std::as_const(*this).pixel(x, y));
}

bool Bitmap::setPalette(std::vector<RgbQuad> entries) {
    if (entries.size() > static_cast<std::size_t>(kMaxPaletteEntries)) return false;
    palette_ = std::move(entries);
    return true;
}

BitmapInfoHeader Bitmap::infoHeader() const {
    BitmapInfoHeader h;
    h.biWidth = width_;
    h.biHeight = height_;
    h.biBitCount = static_cast<std::uint16_t>(bpp_);
    h.biSizeImage = static_cast<std::uint32_t>(bits_.size());
    h.biClrUsed = static_cast<std::uint32_t>(palette_.size());
    return h;
}

}  // namespace nyx
