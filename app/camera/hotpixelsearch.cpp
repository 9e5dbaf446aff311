/*
 * Measures a dark image, ranks its brightest pixels and packs chosen positions into the bytes of a
 * hot-pixel file. FindHotPixels compares pixel / scale with the mean it is given, so that mean
 * must be in the same unit, as HotPixelMean returns it for the same scale. The functions keep no
 * state between calls.
 */
#include "camera/hotpixelsearch.h"

#include <cmath>
#include <cstring>

double HotPixelMean(const std::uint16_t* pixels, int width, int height, double scale) {
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (!pixels || count == 0) return 0;
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += pixels[i];
    double m = static_cast<double>(sum) / static_cast<double>(count);
    // The cut comes before the scaling: an average of 100.129 becomes 100.12, and with scale 16
    // the result is 6.2575.
    m = std::trunc(m * 100) / 100;
    return m / scale;
}

std::vector<HotPixelCandidate> FindHotPixels(const std::uint16_t* pixels, int width, int height, double mean,
                                             double scale, int n) {
    std::vector<HotPixelCandidate> table(n > 0 ? static_cast<std::size_t>(n) : 0);
    // A mean of zero or less is turned away here because the deviation below divides by it.
    if (!pixels || table.empty() || mean <= 0) return table;
    // Starts at the mean and rises only once the table is full, as unused entries hold 0. With n =
    // 2, mean 10 and pixels 50, 40, 60, it becomes 40 after the second pixel; 60 then pushes out
    // 40 and it becomes 50.
    double threshold = mean;
    for (int y = 0; y < height; ++y) {
        const std::uint16_t* row = pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        for (int x = 0; x < width; ++x) {
            const double v = row[x] / scale;
            if (v <= threshold) continue;
            std::size_t at = 0;
            while (at < table.size() && table[at].value >= v && table[at].value != 0) ++at;
            if (at == table.size()) continue;
            // Moves from the back so that no entry is overwritten before it is copied; the
            // smallest one drops out.
            for (std::size_t k = table.size() - 1; k > at; --k) table[k] = table[k - 1];
            table[at] = HotPixelCandidate{x, y, v, v / mean * 100 - 100};
            if (table.back().value > threshold) threshold = table.back().value;
        }
    }
    return table;
}

namespace {
void put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t v) {
    out[at] = static_cast<std::uint8_t>(v & 0xFF);
    out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
}  // namespace

std::vector<std::uint8_t> HotPixelFileBytes(const std::vector<HotPixelPos>& pixels) {
    constexpr std::size_t kHeader = 176;
    std::vector<std::uint8_t> out(kHeader + pixels.size() * sizeof(HotPixel), 0);
    std::memset(out.data(), ' ', 48);
    std::memcpy(out.data(), "NYX-HOTPix", 10);
    put16(out, 48, 256);
    put16(out, 50, static_cast<std::uint16_t>(pixels.size()));
    put16(out, 52, 35);
    // The 61 words fill bytes 54 to 175, right up to the first record at 176.
    for (std::size_t i = 0; i < 61; ++i) put16(out, 54 + 2 * i, 0xFFFF);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const HotPixelPos p = pixels[i];
        std::uint8_t flags = 0;
        // Compares each pixel with all others, so the time grows with the square of the list.
        // Pixels (5, 5) and (6, 5) get HOTPIX_RIGHT and HOTPIX_LEFT. The sums are made in int, so
        // 65535 + 1 does not wrap to 0.
        for (std::size_t j = 0; j < pixels.size(); ++j) {
            if (j == i) continue;
            const HotPixelPos q = pixels[j];
            if (q.x == p.x && q.y + 1 == p.y) flags |= HOTPIX_UP;
            if (q.x == p.x + 1 && q.y == p.y) flags |= HOTPIX_RIGHT;
            if (q.x == p.x && q.y == p.y + 1) flags |= HOTPIX_DOWN;
            if (q.x + 1 == p.x && q.y == p.y) flags |= HOTPIX_LEFT;
        }
        const std::size_t at = kHeader + i * sizeof(HotPixel);
        put16(out, at, p.x);
        put16(out, at + 2, p.y);
        out[at + 10] = flags;
    }
    return out;
}
