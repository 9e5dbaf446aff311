// NYX_Conv: conversions of monochrome data (8-bit grey, 24-bit grey and
// pseudo colour). One table lookup a pixel.
#include "conv_internal.h"

#include <cstring>

using nyxconv::Converter;

namespace {

bool badArgs(void* converter, int width, int height, const void* source, const void* destination) {
    return !converter || !source || !destination || width < 1 || height < 1 || width > 65535 || height > 65535;
}

int stride(int width, int bytesPerPixel) { return ((width * bytesPerPixel) + 3) & ~3; }

// The table row of one image row; writes bytes per pixel into out (mirrored
// when mode bit 1 is set).
template <int Bpp, class Put>
void convertRows(const Converter& c, int mode, int width, int height, const WORD* source, BYTE* destination,
                 Put put) {
    const int rowBytes = stride(width, Bpp);
    const std::uint8_t* lut = c.lutStored8.data();
    const bool mirror = (mode & 2) != 0;
    for (int y = 0; y < height; ++y) {
        const WORD* in = source + static_cast<std::size_t>(y) * width;
        BYTE* out = destination + static_cast<std::size_t>(nyxconv::storedRow(mode, y, height)) * rowBytes;
        if (mirror) {
            for (int x = 0; x < width; ++x) put(out + (width - 1 - x) * Bpp, lut[in[x]]);
        } else {
            for (int x = 0; x < width; ++x) put(out + x * Bpp, lut[in[x]]);
        }
        std::memset(out + width * Bpp, 0, static_cast<std::size_t>(rowBytes - width * Bpp));
    }
}

}  // namespace

NYX_CONV_API INT NYX_Convert16TO8(void* converter, INT mode, INT, INT width, INT height, const WORD* source,
                                  BYTE* destination) {
    if (badArgs(converter, width, height, source, destination)) return CONV_ERR_ARGUMENT;
    nyxconv::trace("NYX_Convert16TO8", converter);
    Converter& c = *static_cast<Converter*>(converter);
    std::lock_guard<std::mutex> lk(c.lock);
    nyxconv::refresh(c);
    const int rowBytes = stride(width, 1);
    const std::uint8_t* lut = c.lutStored8.data();
    for (int y = 0; y < height; ++y) {
        const WORD* in = source + static_cast<std::size_t>(y) * width;
        BYTE* out = destination + static_cast<std::size_t>(nyxconv::storedRow(mode, y, height)) * rowBytes;
        if (mode & 2) {
            BYTE* last = out + width - 1;
            for (int x = 0; x < width; ++x) last[-x] = lut[in[x]];
        } else {
            for (int x = 0; x < width; ++x) out[x] = lut[in[x]];
        }
        for (int x = width; x < rowBytes; ++x) out[x] = 0;
    }
    return CONV_OK;
}

NYX_CONV_API INT NYX_Convert16TO24(void* converter, INT mode, INT, INT width, INT height, const WORD* source,
                                   BYTE* destination) {
    if (badArgs(converter, width, height, source, destination)) return CONV_ERR_ARGUMENT;
    nyxconv::trace("NYX_Convert16TO24", converter);
    Converter& c = *static_cast<Converter*>(converter);
    std::lock_guard<std::mutex> lk(c.lock);
    nyxconv::refresh(c);
    convertRows<3>(c, mode, width, height, source, destination, [](BYTE* px, std::uint8_t g) {
        px[0] = px[1] = px[2] = g;
    });
    return CONV_OK;
}

NYX_CONV_API INT NYX_Convert16TOPSEUDO(void* converter, INT mode, INT, INT width, INT height, const WORD* source,
                                       BYTE* destination) {
    if (badArgs(converter, width, height, source, destination)) return CONV_ERR_ARGUMENT;
    nyxconv::trace("NYX_Convert16TOPSEUDO", converter);
    Converter& c = *static_cast<Converter*>(converter);
    std::lock_guard<std::mutex> lk(c.lock);
    nyxconv::refresh(c);
    const auto& table = c.pseudo;
    convertRows<3>(c, mode, width, height, source, destination, [&table](BYTE* px, std::uint8_t g) {
        px[0] = table[g].b;
        px[1] = table[g].g;
        px[2] = table[g].r;
    });
    return CONV_OK;
}
