// The camera buffers of a camera object and the display bitmaps the display
// conversion writes into: the palette and six bitmaps (8-bit and 24-bit for
// the whole image and for each half of a double image).
#include "camera/cambuffer.h"
#include "camera/kambase.h"

#include "os/bitmap.h"

#include <cstdio>
#include <utility>
#include <vector>

namespace {

constexpr int kGreys = 128;
constexpr int kRampEntries = 16;

// Gives a display bitmap its size and, for grey values, its colour table.
bool makeBitmap(nyx::Bitmap& bitmap, int width, int height, std::uint8_t** bits, std::uint8_t colour,
                const std::vector<nyx::RgbQuad>& palette, bool rotated) {
    if (bits) *bits = nullptr;
    if (width == 0) width = 1;
    if (height == 0) height = 1;
    if (rotated) std::swap(width, height);
    if (!bitmap.create(width, height, colour ? 24 : 8)) {
        bitmap.reset();
        return false;
    }
    if (!colour) {
        // Index i shows palette entry i / 2: 256 values through 128 greys.
        std::vector<nyx::RgbQuad> table(256);
        for (int i = 0; i < 256; ++i) {
            const int entry = i / 2;
            if (entry < static_cast<int>(palette.size())) {
                table[static_cast<std::size_t>(i)] = palette[static_cast<std::size_t>(entry)];
            } else {
                const auto v = static_cast<std::uint8_t>(2 * entry);
                table[static_cast<std::size_t>(i)] = nyx::RgbQuad{v, v, v, 0};
            }
        }
        bitmap.setPalette(std::move(table));
    }
    if (bits) *bits = bitmap.bits();
    return true;
}

// Resizes an owned image block to the new image size when it exists.
void resizeImage(ImageRecord& image, long long pixels) {
    if (!image.pixels) return;
    CKamBase::FreePixels(image.pixels);
    if (pixels > 0) image.pixels = CKamBase::AllocPixels(static_cast<std::size_t>(pixels));
}

}  // namespace

// Qt draws on true-colour screens only; no device has a palette to report.
int CKamBase::ScreenPaletteSize() { return 0; }

std::uint8_t CKamBase::SetBuffer(std::uint8_t keep, int size) {
    bBufferBusy = 1;
    if (!keep) {
        // The buffers the current image may lie in go away: the readout
        // follows the pointers under the pixel lock.
        std::lock_guard<std::mutex> lock(csPixel);
        for (CCamBuffer* b : pCamBuf) {
            if (b) b->Free();
        }
        for (int i = 0; i < 2; ++i) {
            const int r = pCamBuf[i] ? pCamBuf[i]->Allocate(size, iActWidth, iActHeight, iBitDepth)
                                     : CCamBuffer::kErrNotBound;
            if (r != 0) {
                char text[64];
                std::snprintf(text, sizeof text, "Error in SetBuffer/ALLOCATEBUFFER (%d)!\r\n", i);
                ReportError(r, text, 0);
                bBufferBusy = 0;  // the readout must not stay locked out
                return 0;
            }
        }
        // The reference image keeps its pixels and its size: a run with math
        // at another size is refused, and the old size finds it intact again.
        const long long pixels = 1LL * iActWidth * iActHeight;
        resizeImage(stDecompImage, pixels);
        if (stDecompImage.pixels) stDecompImage.info = stActImage.info;
        if (!bDemo) {
            hBufEvent[0] = pCamBuf[0]->hEvent;
            hBufEvent[1] = pCamBuf[1]->hEvent;
        }
        pCamBuf[0]->Clear();
        pCamBuf[1]->Clear();
        stActImage.pixels = static_cast<std::uint16_t*>(pCamBuf[0]->pPixels);
        pImageBase = stActImage.pixels;
        bBuffersSet = 1;
    }
    rcAutoRange = KamRect{};
    bBufferBusy = 0;

    CreatePalette(ScreenPaletteSize());

    // The image windows hold these bitmaps until the frame serves them again:
    // each is made anew in place, so a window painting meanwhile paints the
    // new size (or nothing, when it could not be made), never freed memory.
    const int w = iActWidth;
    const int h = iActHeight;
    const bool rotated = bRotLeft || bRotRight;
    const auto remake = [&](nyx::Bitmap*& bitmap, std::uint8_t*& bits, int height, std::uint8_t colour) {
        if (!bitmap) bitmap = new nyx::Bitmap();
        return makeBitmap(*bitmap, w, height, &bits, colour, palDisplay, rotated);
    };
    if (!remake(hDibBW, pBitsBW, h, 0)) return 0;
    if (!remake(hDibColor, pBitsColor, h, 1)) return 0;
    if (!remake(hDibBWA, pBitsBWA, h / 2, 0)) return 0;
    if (!remake(hDibColorA, pBitsColorA, h / 2, 1)) return 0;
    if (!remake(hDibBWB, pBitsBWB, h / 2, 0)) return 0;
    if (!remake(hDibColorB, pBitsColorB, h / 2, 1)) return 0;

    if (pBitsBW && pBitsColor) {
        PushToConvertDialogs();
        return 1;
    }
    return 0;
}

void CKamBase::CreatePalette(int devicePaletteSize) {
    if (!palDisplay.empty() || devicePaletteSize == -1) return;
    std::vector<nyx::RgbQuad> palette;
    palette.reserve(kGreys + 6 * kRampEntries);
    for (int i = 0; i < kGreys; ++i) {
        const auto v = static_cast<std::uint8_t>(2 * i);
        palette.push_back(nyx::RgbQuad{v, v, v, 0});
    }
    if (devicePaletteSize <= 256) {
        // Palette devices (and devices reporting 0) also get six colour
        // ramps: blue, green, red, green + blue, red + blue, red + green.
        static constexpr std::uint8_t kRamps[6][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1},
                                                      {1, 1, 0}, {1, 0, 1}, {0, 1, 1}};  // B, G, R
        for (const auto& ramp : kRamps) {
            for (int k = 0; k < kRampEntries; ++k) {
                const auto v = static_cast<std::uint8_t>(16 * k + 15);
                palette.push_back(nyx::RgbQuad{static_cast<std::uint8_t>(ramp[0] * v),
                                               static_cast<std::uint8_t>(ramp[1] * v),
                                               static_cast<std::uint8_t>(ramp[2] * v), 0});
            }
        }
    }
    palDisplay = std::move(palette);
}

nyx::Bitmap* CKamBase::CreateBitmap(int width, int height, std::uint8_t** bits, std::uint8_t colour) {
    auto* bitmap = new nyx::Bitmap();
    if (!makeBitmap(*bitmap, width, height, bits, colour, palDisplay, bRotLeft || bRotRight)) {
        delete bitmap;
        return nullptr;
    }
    return bitmap;
}
