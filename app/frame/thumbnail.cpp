/*
 * Scales a band of bitmap rows into a rectangle of a page image by averaging. Bounds cuts both
 * axes into cells once; then each target row sums its picture rows into one colour buffer and
 * divides by the number of pixels covered.
 */
#include "frame/thumbnail.h"

#include "os/bitmap.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace browser {

namespace {

// For n picture positions shrunk or stretched to m: the first picture
// position of each of the m cells (m + 1 entries, the last = n).
std::vector<int> Bounds(int n, int m) {
    std::vector<int> b(static_cast<std::size_t>(m) + 1);
    // The product is formed in 64 bits so that it cannot overflow. Shrinking 10 to 4 gives 0, 2,
    // 5, 7, 10; stretching 2 to 4 gives 0, 0, 1, 1, 2, where equal neighbours mark an empty cell
    // that the caller widens to one pixel.
    for (int i = 0; i <= m; ++i) b[i] = static_cast<int>(static_cast<std::int64_t>(i) * n / m);
    return b;
}

}  // namespace

void StretchHalftone(const nyx::Bitmap& bitmap, int sourceTop, int sourceHeight, QImage& page, const QRect& target) {
    const int bpp = bitmap.bytesPerPixel();
    if (bitmap.isNull() || target.isEmpty() || sourceHeight <= 0 || page.format() != QImage::Format_RGB32) return;
    if (bpp != 1 && bpp != 3 && bpp != 4) return;
    const int width = bitmap.width();
    // A negative sourceTop moves to 0 without shortening the band: top -5 with height 20 reads
    // rows 0 to 19. Whatever remains after clipping is still scaled to the whole target.
    sourceTop = std::clamp(sourceTop, 0, bitmap.height());
    sourceHeight = std::min(sourceHeight, bitmap.height() - sourceTop);
    if (sourceHeight <= 0) return;
    const int tw = target.width(), th = target.height();
    const std::vector<int> xb = Bounds(width, tw);
    const std::vector<int> yb = Bounds(sourceHeight, th);

    // palette as B, G, R (a grey ramp without one)
    std::array<std::array<std::uint8_t, 3>, 256> lut{};
    for (int i = 0; i < 256; ++i) lut[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i),
                                            static_cast<std::uint8_t>(i)};
    // A palette with fewer than 256 entries leaves the grey ramp in the rest, so each index byte
    // finds a colour.
    const auto& pal = bitmap.palette();
    for (std::size_t i = 0; i < pal.size() && i < 256; ++i)
        lut[i] = {pal[i].rgbBlue, pal[i].rgbGreen, pal[i].rgbRed};

    std::vector<std::uint32_t> sum(static_cast<std::size_t>(tw) * 3);
    for (int ty = 0; ty < th; ++ty) {
        const int py = target.top() + ty;
        // Skipping here rather than shrinking the target keeps the scale and position of the
        // visible part.
        if (py < 0 || py >= page.height()) continue;
        const int y0 = yb[ty];
        const int y1 = std::max(yb[ty + 1], y0 + 1);  // at least one row (stretching)
        std::fill(sum.begin(), sum.end(), 0u);
        for (int y = y0; y < y1; ++y) {
            const std::uint8_t* row = bitmap.scanLine(sourceTop + y);
            if (!row) continue;
            for (int tx = 0; tx < tw; ++tx) {
                const int x0 = xb[tx];
                const int x1 = std::max(xb[tx + 1], x0 + 1);
                std::uint32_t b = 0, g = 0, r = 0;
                if (bpp == 1) {
                    for (int x = x0; x < x1; ++x) {
                        const auto& c = lut[row[x]];
                        b += c[0];
                        g += c[1];
                        r += c[2];
                    }
                } else {
                    for (int x = x0; x < x1; ++x) {
                        const std::uint8_t* p = row + static_cast<std::size_t>(x) * bpp;
                        b += p[0];
                        g += p[1];
                        r += p[2];
                    }
                }
                sum[3 * tx] += b;
                sum[3 * tx + 1] += g;
                sum[3 * tx + 2] += r;
            }
        }
        auto* out = reinterpret_cast<QRgb*>(page.scanLine(py));
        for (int tx = 0; tx < tw; ++tx) {
            const int px = target.left() + tx;
            if (px < 0 || px >= page.width()) continue;
            // The widths must be widened to one pixel exactly as in the summing loops, which also
            // keeps n above zero. Adding n / 2 rounds to nearest: a sum of 5 over 2 pixels gives
            // 3.
            const std::uint32_t n = static_cast<std::uint32_t>(y1 - y0) *
                                    static_cast<std::uint32_t>(std::max(xb[tx + 1], xb[tx] + 1) - xb[tx]);
            out[px] = qRgb(static_cast<int>((sum[3 * tx + 2] + n / 2) / n), static_cast<int>((sum[3 * tx + 1] + n / 2) / n),
                           static_cast<int>((sum[3 * tx] + n / 2) / n));
        }
    }
}

}  // namespace browser
