// Image handles: bitmap copy-in and resampling.
#include <cstring>

extern "C" {
#include <libswscale/swscale.h>
}

#include "mcl_internal.h"
#include "os/bitmap.h"

namespace nyx::mcl {

// Keeps images behind integer handles. A handle is the address of a heap Image, made by
// MclImgCreate and owned by the caller until MclImgFree; the other calls turn it back into a
// pointer with imageFrom. MclImgRedim or MclDIBToImg gives the image its size and pixels, and
// MclImgResampleToFit then scales them through resample.
Image* imageFrom(MclHandle h) { return reinterpret_cast<Image*>(static_cast<std::uintptr_t>(h)); }

// The caller sets dst's width and height beforehand; depth and pixels are filled in here. Without
// a scaling context dst is left untouched.
bool resample(const Image& src, Image& dst) {
    const AVPixelFormat fmt = src.bits == 8 ? AV_PIX_FMT_GRAY8 : AV_PIX_FMT_BGR24;
    SwsContext* ctx = sws_getContext(src.width, src.height, fmt, dst.width, dst.height, fmt, SWS_BILINEAR,
                                     nullptr, nullptr, nullptr);
    if (!ctx) return false;
    // Must precede the allocation, because rowBytes() depends on bits: 320 x 240 at 24 bits gives
    // rows of 960 bytes and 230400 in all.
    dst.bits = src.bits;
    dst.pixels.assign(std::size_t(dst.rowBytes()) * dst.height, 0);
    const std::uint8_t* srcPlanes[1] = {src.pixels.data()};
    const int srcStride[1] = {src.rowBytes()};
    std::uint8_t* dstPlanes[1] = {dst.pixels.data()};
    const int dstStride[1] = {dst.rowBytes()};
    sws_scale(ctx, srcPlanes, srcStride, 0, src.height, dstPlanes, dstStride);
    sws_freeContext(ctx);
    return true;
}

}  // namespace nyx::mcl

using nyx::mcl::Image;
using nyx::mcl::imageFrom;

extern "C" {

MclHandle MclImgCreate() { return reinterpret_cast<std::uintptr_t>(new Image); }

void MclImgFree(MclHandle image) { delete imageFrom(image); }

// Discards the old picture and leaves all pixels zero; refused arguments change nothing.
int MclImgRedim(MclHandle h, int width, int height, int bits) {
    Image* img = imageFrom(h);
    if (!img || width <= 0 || height <= 0 || (bits != 8 && bits != 24) || width > 65535 || height > 65535)
        return -1;
    img->width = width;
    img->height = height;
    img->bits = bits;
    img->pixels.assign(std::size_t(img->rowBytes()) * height, 0);
    return 0;
}

int MclDIBToImg(MclHandle h, const nyx::Bitmap* bitmap) {
    Image* img = imageFrom(h);
    if (!img || !bitmap || bitmap->isNull() || (bitmap->bitsPerPixel() != 8 && bitmap->bitsPerPixel() != 24)) {
        nyx::mcl::setError("bitmap must be 8-bit grey or 24-bit BGR");
        return -1;
    }
    img->width = bitmap->width();
    img->height = bitmap->height();
    img->bits = bitmap->bitsPerPixel();
    const int row = img->rowBytes();
    img->pixels.resize(std::size_t(row) * img->height);
    // Copied row by row because rows here have no padding: 5 pixels of 24 bits take 15 bytes.
    for (int y = 0; y < img->height; ++y)
        std::memcpy(img->pixels.data() + std::size_t(y) * row, bitmap->scanLine(y), std::size_t(row));
    return 0;
}

int MclImgResampleToFit(MclHandle h, int width, int height, int, int) {
    Image* img = imageFrom(h);
    if (!img || img->pixels.empty() || width <= 0 || height <= 0) return -1;
    // The size already fits, so the pixels stay exact.
    if (img->width == width && img->height == height) return 0;
    // Scaling into a second image keeps the original whole if resample fails.
    Image out;
    out.width = width;
    out.height = height;
    if (!nyx::mcl::resample(*img, out)) return -1;
    *img = std::move(out);
    return 0;
}
}
