/*
 * Packs a bitmap into one memory block, copying the rows whole when the depth stays the same and
 * otherwise converting pixel by pixel to 24 or 32 bits. An 8-bit source gets a colour table, which
 * is either stored in the block or used to look up each pixel.
 */
#include "formats/dibutil.h"

#include <cstring>
#include <new>

namespace {

std::vector<nyx::RgbQuad> colourTable(const nyx::Bitmap& bitmap, const std::vector<nyx::RgbQuad>* palette) {
    std::vector<nyx::RgbQuad> table;
    if (!bitmap.palette().empty()) table = bitmap.palette();
    else if (palette && !palette->empty()) table = *palette;
    else {
        for (int i = 0; i < 256; ++i) {
            const auto v = static_cast<std::uint8_t>(i);
            table.push_back({v, v, v, 0});
        }
    }
    // The caller copies 256 entries and indexes with any byte value, so a shorter palette has to
    // be filled up or it would be read past its end.
    table.resize(256);
    return table;
}

}  // namespace

std::vector<std::uint8_t> BitmapToDIB(const nyx::Bitmap* bitmap, std::uint32_t compression, int bitsPerPixel,
                                      const std::vector<nyx::RgbQuad>* palette) {
    if (!bitmap || bitmap->isNull() || compression != 0) return {};
    const int srcBpp = bitmap->bitsPerPixel();
    const int bpp = bitsPerPixel == 0 ? srcBpp : bitsPerPixel;
    if (bpp != 8 && bpp != 24 && bpp != 32) return {};
    // Going down to 8 bits would need a choice of palette colours, which is not made here.
    if (bpp == 8 && srcBpp != 8) return {};
    const int w = bitmap->width();
    const int h = bitmap->height();
    const int stride = nyx::Bitmap::strideFor(w, bpp);
    const std::size_t imageSize = std::size_t(stride) * h;
    const std::size_t entries = bpp == 8 ? 256 : 0;

    nyx::BitmapInfoHeader hdr;
    hdr.biSize = 40;
    hdr.biWidth = w;
    hdr.biHeight = h;
    hdr.biPlanes = 1;
    hdr.biBitCount = static_cast<std::uint16_t>(bpp);
    hdr.biCompression = 0;
    hdr.biSizeImage = static_cast<std::uint32_t>(imageSize);

    std::vector<std::uint8_t> block;
    try {
        // A conversion relies on the zero fill: it writes neither the row padding nor the fourth
        // byte of 32-bit pixels.
        block.assign(sizeof hdr + entries * 4 + imageSize, 0);
    } catch (const std::bad_alloc&) {
        return {};
    }
    std::memcpy(block.data(), &hdr, sizeof hdr);
    const std::vector<nyx::RgbQuad> table = srcBpp == 8 ? colourTable(*bitmap, palette) : std::vector<nyx::RgbQuad>{};
    if (entries) std::memcpy(block.data() + sizeof hdr, table.data(), entries * 4);
    // With a colour table the rows start at byte 40 + 1024 = 1064, without one at byte 40.
    std::uint8_t* bits = block.data() + sizeof hdr + entries * 4;

    if (bpp == srcBpp) {
        std::memcpy(bits, bitmap->bits(), imageSize);
        return block;
    }
    // Rows keep their bottom-up order; each pixel becomes B, G, R (, 0).
    const int outBytes = bpp / 8;
    for (int row = 0; row < h; ++row) {
        const std::uint8_t* src = bitmap->bits() + std::size_t(row) * bitmap->stride();
        std::uint8_t* dst = bits + std::size_t(row) * stride;
        for (int x = 0; x < w; ++x, dst += outBytes) {
            if (srcBpp == 8) {
                const nyx::RgbQuad& q = table[src[x]];
                dst[0] = q.rgbBlue;
                dst[1] = q.rgbGreen;
                dst[2] = q.rgbRed;
            } else {
                // The step follows the source depth but only three bytes are taken, so going from
                // 32 to 24 bits drops the fourth.
                std::memcpy(dst, src + std::size_t(x) * (srcBpp / 8), 3);
            }
        }
    }
    return block;
}
