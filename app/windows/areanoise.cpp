/*
 * Measures how much the pixels of an image area scatter around their mean. CopyImage fills the
 * working image, and Measure then takes the mean, optionally flattens the image with HighPass, and
 * gets the scatter from Variance. State carries results from one measurement to the next: a Dsnu
 * run stores the dark offset and reference deviation that a later Prnu run subtracts, so Dsnu has
 * to come first. The truncated mean, not the exact one, is the centre for both the filter and the
 * variance.
 */
#include "windows/areanoise.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace areanoise {

// Only the order is repaired. Equal borders stay as they are and give an empty area, and
// percentages outside 0 to 100 are limited later by Span.
void Borders::Normalise() {
    if (bottom < top) {
        top = 0;
        bottom = 100;
    }
    if (right < left) {
        left = 0;
        right = 100;
    }
}

void CopyImage(Image& img, const std::uint16_t* pixels, int width, int height, int bits, bool upperAligned) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    const std::size_t n = static_cast<std::size_t>(width) * height;
    // The buffer is set up again only when the size changes, so repeated frames of one size reuse
    // it.
    if (img.pixels.size() != n || img.width != width || img.height != height) img.pixels.assign(n, 0);
    img.width = width;
    img.height = height;
    if (!pixels) {
        std::fill(img.pixels.begin(), img.pixels.end(), 0);
        return;
    }
    // Twelve-bit data aligned to the top is shifted by 4, so 0xFFF0 becomes 4095. The clamp keeps
    // the shift valid for odd bit depths.
    const int shift = upperAligned ? std::clamp(16 - bits, 0, 15) : 0;
    for (std::size_t i = 0; i < n; ++i) img.pixels[i] = pixels[i] >> shift;
}

namespace {
// The area's columns or rows from percent borders, clamped to [lo, hi).
void Span(int size, int from, int to, int lo, int hi, int& a, int& b) {
    // Widened before multiplying so that large sizes cannot overflow. The end is exclusive: 10 to
    // 20 percent of 1000 columns is 100 to 199. If a is not below b, the callers' loops simply do
    // not run.
    a = std::max(lo, static_cast<int>(static_cast<long long>(size) * from / 100));
    b = std::min(hi, static_cast<int>(static_cast<long long>(size) * to / 100));
}
}  // namespace

std::optional<Mean> AreaMean(const Image& img, const Borders& b) {
    int x0, x1, y0, y1;
    Span(img.width, b.left, b.right, 0, img.width, x0, x1);
    Span(img.height, b.top, b.bottom, 0, img.height, y0, y1);
    long long sum = 0, count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            sum += img.at(x, y);
            ++count;
        }
    if (count == 0) return std::nullopt;
    Mean m;
    m.value = static_cast<double>(sum) / static_cast<double>(count);
    m.integer = static_cast<int>(sum / count);
    m.count = count;
    return m;
}

Image HighPass(const Image& img, int m) {
    const int w = img.width, h = img.height;
    if (w < 5 || h < 5) return img;
    Image out;
    out.width = w;
    out.height = h;
    out.pixels.assign(img.pixels.size(), 0);
    // column sums of five rows, moved down one row at a time
    std::vector<long long> col(static_cast<std::size_t>(w), 0);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < w; ++x) col[static_cast<std::size_t>(x)] += img.at(x, y);
    for (int y = 2; y < h - 2; ++y) {
        if (y > 2)
            for (int x = 0; x < w; ++x)
                col[static_cast<std::size_t>(x)] += img.at(x, y + 2) - img.at(x, y - 3);
        long long block = 0;
        for (int x = 0; x < 5; ++x) block += col[static_cast<std::size_t>(x)];
        int* row = &out.pixels[static_cast<std::size_t>(y) * w];
        for (int x = 2; x < w - 2; ++x) {
            if (x > 2) block += col[static_cast<std::size_t>(x + 2)] - col[static_cast<std::size_t>(x - 3)];
            // Subtracts the local average and puts the overall mean back, so the level is kept.
            // With m = 100, a pixel of 130 in a block summing to 3000 becomes 130 + 100 - 120 =
            // 110.
            row[x] = static_cast<int>(img.at(x, y) + m - block / 25);
        }
        row[0] = row[1] = row[2];
        row[w - 1] = row[w - 2] = row[w - 3];
    }
    auto copyRow = [&](int to, int from) {
        std::copy_n(&out.pixels[static_cast<std::size_t>(from) * w], w, &out.pixels[static_cast<std::size_t>(to) * w]);
    };
    // Must follow the loop, which has already filled the side columns of rows 2 and h - 3; copying
    // whole rows then sets the corners too.
    copyRow(0, 2);
    copyRow(1, 2);
    copyRow(h - 1, h - 3);
    copyRow(h - 2, h - 3);
    return out;
}

VarianceResult Variance(const Image& img, const Borders& b, int m, bool includeExtremes) {
    VarianceResult r;
    int x0, x1, y0, y1;
    // The outer two pixels are left out even for full borders, because after HighPass they are
    // only copies of their neighbours.
    Span(img.width, b.left, b.right, 2, img.width - 2, x0, x1);
    Span(img.height, b.top, b.bottom, 2, img.height - 2, y0, y1);
    long long s = 0, n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const long long d = img.at(x, y) - m;
            s += d * d;
            ++n;
        }
    if (n == 0) return r;
    r.firstRms = std::sqrt(static_cast<double>(s) / static_cast<double>(n));
    // The first pass sets the limits for the second, cut to whole numbers: an RMS of 2.5 gives 12
    // and 15.
    const long long l5 = static_cast<long long>(5 * *r.firstRms), l6 = static_cast<long long>(6 * *r.firstRms);
    s = 0;
    n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const long long v = img.at(x, y);
            const long long d = v - m;
            if (v > m - l5 && v < m + l5) {
                s += d * d;
                ++n;
                continue;
            }
            ++r.beyond5;
            if (includeExtremes) {
                s += d * d;
                ++n;
            }
            // A pixel counted here is already in beyond5. The limits differ at the edge: with m =
            // 100 and the limits 12 and 15, 112 counts as beyond 5, 115 is not yet beyond 6, and
            // 116 is.
            if (v < m - l6 || v > m + l6) ++r.beyond6;
        }
    if (n > 0) r.variance = static_cast<double>(s) / static_cast<double>(n);
    return r;
}

void Measure(State& s, Image& img, Kind kind) {
    s.borders.Normalise();
    const std::optional<Mean> mean = AreaMean(img, s.borders);
    s.mean.reset();
    s.rms.reset();
    if (!mean) {
        if (kind == Kind::Dsnu) s.dsnu.reset();
        if (kind == Kind::Prnu) s.prnu.reset();
        return;
    }
    s.mean = mean->value;
    const int m = mean->integer;
    // The mean has to be taken before this, as the filter needs it. The caller's image is
    // replaced, so a repeat without a fresh CopyImage would filter it twice.
    if (s.highPass) img = HighPass(img, m);
    const VarianceResult v = Variance(img, s.borders, m, s.includeExtremes);
    s.rms = v.firstRms;
    if (kind == Kind::Dsnu) {
        s.darkOffset = m;
        if (v.variance) {
            s.dsnuReference = std::sqrt(*v.variance);
            s.dsnu = s.dsnuReference;
        } else {
            // Only the shown result is cleared; dsnuReference keeps its last good value for Prnu.
            s.dsnu.reset();
        }
    } else if (kind == Kind::Prnu) {
        s.beyond5 = v.beyond5;
        s.beyond6 = v.beyond6;
        // With no signal above the dark offset the division below would be by zero, so the result
        // is set to 0 percent.
        if (m == s.darkOffset) s.prnu = 0.0;
        else if (!v.variance) s.prnu.reset();
        else {
            // Variances subtract, not deviations. With variance 25, reference 3, mean 1100 and
            // dark offset 100, this is sqrt(16) / 1000 * 100 = 0.4 percent. A dark scatter larger
            // than the measured one has no real root and leaves the result empty.
            const double radicand = *v.variance - s.dsnuReference * s.dsnuReference;
            if (radicand < 0) s.prnu.reset();
            else s.prnu = std::sqrt(radicand) / static_cast<double>(m - s.darkOffset) * 100.0;
        }
    }
}

}  // namespace areanoise
