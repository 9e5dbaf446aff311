// NYX_Conv: colour conversions of mosaic data, white balance and the
// white-point model.
#include "conv_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using nyxconv::Converter;

namespace nyxconv {

namespace {

// Black-body radiance at a wavelength (m) and temperature (K), unscaled.
double planck(double lambda, double kelvin) {
    return 1.0 / (std::pow(lambda, 5.0) * (std::exp(1.4388e-2 / (lambda * kelvin)) - 1.0));
}

constexpr double kRed = 610e-9, kGreen = 550e-9, kBlue = 465e-9;
constexpr double kMinKelvin = 1000.0, kMaxKelvin = 20000.0;

// Illuminant colour of red and blue relative to green.
void illuminant(double kelvin, double& red, double& blue) {
    const double g = planck(kGreen, kelvin);
    red = planck(kRed, kelvin) / g;
    blue = planck(kBlue, kelvin) / g;
}

}  // namespace

void whitePointGains(double kelvin, double tint, double gains[3]) {
    kelvin = std::clamp(kelvin, kMinKelvin, kMaxKelvin);
    double r0, b0, r, b;
    illuminant(6500.0, r0, b0);
    illuminant(kelvin, r, b);
    gains[0] = r0 / r;
    gains[1] = std::exp2(-std::clamp(tint, -100.0, 100.0) / 200.0);
    gains[2] = b0 / b;
}

void solveWhitePoint(double red, double green, double blue, double* kelvin, double* tint) {
    red = std::max(red, 1e-9), green = std::max(green, 1e-9), blue = std::max(blue, 1e-9);
    // gain blue / gain red = red / blue; that ratio falls as the temperature rises.
    const double target = std::log(red / blue);
    auto ratio = [](double t) {
        double g[3];
        whitePointGains(t, 0.0, g);
        return std::log(g[2] / g[0]);
    };
    double lo = std::log(kMinKelvin), hi = std::log(kMaxKelvin);
    if (ratio(kMinKelvin) <= target) {
        hi = lo;
    } else if (ratio(kMaxKelvin) >= target) {
        lo = hi;
    } else {
        for (int i = 0; i < 60; ++i) {
            const double mid = 0.5 * (lo + hi);
            (ratio(std::exp(mid)) > target ? lo : hi) = mid;
        }
    }
    const double t = std::exp(0.5 * (lo + hi));
    double g[3];
    whitePointGains(t, 0.0, g);
    // gain green = gain red x red / green.
    *kelvin = t;
    *tint = std::clamp(-200.0 * std::log2(g[0] * red / green), -100.0, 100.0);
}

}  // namespace nyxconv

namespace {

bool badArgs(void* converter, int width, int height, const void* source, const void* destination) {
    return !converter || !source || !destination || width < 1 || height < 1 || width > 65535 || height > 65535;
}

inline int reflect(int i, int n) {
    if (n == 1) return 0;
    if (i < 0) return 1;
    if (i >= n) return n - 2;
    return i;
}

// Bilinear demosaic of one image row into red, green and blue data values.
class Demosaic {
public:
    Demosaic(const Converter& c, int pattern, int width, int height, const WORD* source)
        : c_(c), pattern_(pattern & 3), width_(width), height_(height), source_(source),
          rows_(3, std::vector<float>(static_cast<std::size_t>(width) + 2)) {}

    void row(int y, float* red, float* green, float* blue) {
        const int above = reflect(y - 1, height_), below = reflect(y + 1, height_);
        const float* up = cached(above, y, below);
        const float* mid = cached(y, above, below);
        const float* down = cached(below, above, y);
        const bool redRow = (y & 1) == (pattern_ >> 1);
        const int redCol = pattern_ & 1;
        // Sites alternate along a row: handle them in pairs, the first of
        // each pair being a red (red row) or green (blue row) site when
        // redCol is 0, else the other way round.
        auto site = [&](int x, bool own) {
            const int i = x + 1;
            const float c = mid[i];
            if (redRow) {
                if (own) {  // red
                    red[x] = c;
                    green[x] = 0.25f * (up[i] + down[i] + mid[i - 1] + mid[i + 1]);
                    blue[x] = 0.25f * (up[i - 1] + up[i + 1] + down[i - 1] + down[i + 1]);
                } else {  // green in a red row
                    green[x] = c;
                    red[x] = 0.5f * (mid[i - 1] + mid[i + 1]);
                    blue[x] = 0.5f * (up[i] + down[i]);
                }
            } else {
                if (own) {  // green in a blue row
                    green[x] = c;
                    blue[x] = 0.5f * (mid[i - 1] + mid[i + 1]);
                    red[x] = 0.5f * (up[i] + down[i]);
                } else {  // blue
                    blue[x] = c;
                    green[x] = 0.25f * (up[i] + down[i] + mid[i - 1] + mid[i + 1]);
                    red[x] = 0.25f * (up[i - 1] + up[i + 1] + down[i - 1] + down[i + 1]);
                }
            }
        };
        // own = the site in the red column (red in a red row, green in a blue row).
        int x = 0;
        if (redCol == 1 && width_ > 0) site(x++, false);
        for (; x + 1 < width_; x += 2) {
            site(x, true);
            site(x + 1, false);
        }
        if (x < width_) site(x, true);
    }

private:
    // Source row y as data values, converted once for the three output rows
    // that read it; keeps the slots of rows a and b.
    const float* cached(int y, int a, int b) {
        for (int s = 0; s < 3; ++s)
            if (cachedRow_[s] == y) return rows_[s].data();
        for (int s = 0; s < 3; ++s)
            if (cachedRow_[s] != a && cachedRow_[s] != b) {
                cachedRow_[s] = y;
                return fill(s, y);
            }
        return fill(0, y);  // not reached: three slots, at most two kept
    }

    const float* fill(int slot, int y) {
        float* p = rows_[slot].data();
        const WORD* in = source_ + static_cast<std::size_t>(y) * width_;
        const int shift = c_.shift;
        for (int x = 0; x < width_; ++x) p[x + 1] = static_cast<float>(in[x] >> shift);
        p[0] = p[reflect(-1, width_) + 1];
        p[width_ + 1] = p[reflect(width_, width_) + 1];
        return p;
    }

    const Converter& c_;
    int pattern_, width_, height_;
    const WORD* source_;
    std::vector<std::vector<float>> rows_;
    int cachedRow_[3] = {-1, -1, -1};
};

// The colour pipeline over image rows first..last - 1.
template <class Put>
void convertColorRows(const Converter& c, int mode, int pattern, int width, int height, const WORD* source, int first,
                      int last, Put put) {
    Demosaic demosaic(c, pattern, width, height, source);
    std::vector<float> r(width), g(width), b(width);
    std::vector<std::int32_t> R(width), G(width), B(width);
    const float* m = c.colorMatrix;
    const float full = static_cast<float>(c.full);
    const float vib = c.vibrance;
    for (int y = first; y < last; ++y) {
        demosaic.row(y, r.data(), g.data(), b.data());
        float* rr = r.data();
        float* gg = g.data();
        float* bb = b.data();
        for (int x = 0; x < width; ++x) {
            const float r0 = rr[x], g0 = gg[x], b0 = bb[x];
            rr[x] = m[0] * r0 + m[1] * g0 + m[2] * b0;
            gg[x] = m[3] * r0 + m[4] * g0 + m[5] * b0;
            bb[x] = m[6] * r0 + m[7] * g0 + m[8] * b0;
        }
        if (vib != 0.0f) {
            for (int x = 0; x < width; ++x) {
                const float hi = std::max({rr[x], gg[x], bb[x]}), lo = std::min({rr[x], gg[x], bb[x]});
                const float chroma = hi > 0.0f ? (hi - lo) / hi : 0.0f;
                const float f = 1.0f + vib * (1.0f - chroma);
                const float Y = 0.299f * rr[x] + 0.587f * gg[x] + 0.114f * bb[x];
                rr[x] = Y + (rr[x] - Y) * f, gg[x] = Y + (gg[x] - Y) * f, bb[x] = Y + (bb[x] - Y) * f;
            }
        }
        for (int x = 0; x < width; ++x) {
            R[x] = static_cast<std::int32_t>(std::min(std::max(rr[x] + 0.5f, 0.0f), full));
            G[x] = static_cast<std::int32_t>(std::min(std::max(gg[x] + 0.5f, 0.0f), full));
            B[x] = static_cast<std::int32_t>(std::min(std::max(bb[x] + 0.5f, 0.0f), full));
        }
        put(nyxconv::storedRow(mode, y, height), R.data(), G.data(), B.data());
    }
}

// Runs the colour pipeline row by row and hands each row's data values
// (0..full, image order) to put(stored row, red, green, blue); row ranges
// may run on helper threads at the same time.
template <class Put>
void convertColor(Converter& c, int mode, int pattern, int width, int height, const WORD* source, Put put) {
    nyxconv::forRows(height, static_cast<std::size_t>(width) * height, [&](int first, int last) {
        convertColorRows(c, mode, pattern, width, height, source, first, last, put);
    });
}

}  // namespace

NYX_CONV_API INT NYX_Convert16TOCOL(void* converter, INT mode, INT pattern, INT width, INT height,
                                    const WORD* source, BYTE* destination) {
    if (badArgs(converter, width, height, source, destination)) return CONV_ERR_ARGUMENT;
    nyxconv::trace("NYX_Convert16TOCOL", converter);
    Converter& c = *static_cast<Converter*>(converter);
    std::lock_guard<std::mutex> lk(c.lock);
    nyxconv::refresh(c);
    const int rowBytes = ((width * 3) + 3) & ~3;
    const std::uint8_t* lut = c.lutData8.data();
    for (int y = 0; y < height; ++y)
        std::memset(destination + static_cast<std::size_t>(y) * rowBytes + width * 3, 0,
                    static_cast<std::size_t>(rowBytes - width * 3));
    const bool mirror = (mode & 2) != 0;
    convertColor(c, mode, pattern, width, height, source,
                 [lut, destination, rowBytes, mirror, width](int row, const int* R, const int* G, const int* B) {
        BYTE* out = destination + static_cast<std::size_t>(row) * rowBytes;
        for (int x = 0; x < width; ++x) {
            BYTE* px = out + 3 * (mirror ? width - 1 - x : x);
            px[0] = lut[B[x]], px[1] = lut[G[x]], px[2] = lut[R[x]];
        }
    });
    return CONV_OK;
}

NYX_CONV_API INT NYX_Convert16TOCOL16(void* converter, INT mode, INT pattern, INT width, INT height,
                                      const WORD* source, WORD* destination) {
    if (badArgs(converter, width, height, source, destination)) return CONV_ERR_ARGUMENT;
    nyxconv::trace("NYX_Convert16TOCOL16", converter);
    if (nyxconv::failing("NYX_Convert16TOCOL16")) return CONV_ERR_MEMORY;
    Converter& c = *static_cast<Converter*>(converter);
    std::lock_guard<std::mutex> lk(c.lock);
    nyxconv::refresh(c);
    const std::uint16_t* lut = c.lutData16.data();
    const bool mirror = (mode & 2) != 0;
    convertColor(c, mode, pattern, width, height, source,
                 [lut, destination, mirror, width](int row, const int* R, const int* G, const int* B) {
        WORD* out = destination + static_cast<std::size_t>(row) * width * 3;
        for (int x = 0; x < width; ++x) {
            WORD* px = out + 3 * (mirror ? width - 1 - x : x);
            px[0] = lut[B[x]], px[1] = lut[G[x]], px[2] = lut[R[x]];
        }
    });
    return CONV_OK;
}

NYX_CONV_API INT NYX_GetWhiteBalance(void* converter, INT* colorTemp, INT* tint, INT flags, INT width, INT height,
                                     const WORD* image, INT x0, INT y0, INT x1, INT y1) {
    if (badArgs(converter, width, height, image, colorTemp) || !tint) return CONV_ERR_ARGUMENT;
    nyxconv::trace("NYX_GetWhiteBalance", converter);
    Converter& c = *static_cast<Converter*>(converter);
    int shift;
    {
        std::lock_guard<std::mutex> lk(c.lock);
        nyxconv::refresh(c);
        shift = c.shift;
    }
    x0 = std::clamp(x0, 0, width), x1 = std::clamp(x1, 0, width);
    y0 = std::clamp(y0, 0, height), y1 = std::clamp(y1, 0, height);
    if (x1 - x0 < 2 || y1 - y0 < 2) return CONV_ERR_ARGUMENT;
    // The pattern is that of the rectangle's first pixel.
    const int pattern = (flags & CONV_WB_PATTERN_MASK) >> CONV_WB_PATTERN_SHIFT;
    double sum[3] = {0, 0, 0};
    double count[3] = {0, 0, 0};
    for (int y = y0; y < y1; ++y) {
        const bool redRow = ((y - y0) & 1) == (pattern >> 1);
        const WORD* in = image + static_cast<std::size_t>(y) * width;
        for (int x = x0; x < x1; ++x) {
            const bool redCol = ((x - x0) & 1) == (pattern & 1);
            const int ch = redRow && redCol ? 0 : (!redRow && !redCol ? 2 : 1);
            sum[ch] += in[x] >> shift;
            count[ch] += 1.0;
        }
    }
    double kelvin, t;
    nyxconv::solveWhitePoint(sum[0] / count[0], sum[1] / count[1], sum[2] / count[2], &kelvin, &t);
    *colorTemp = static_cast<INT>(std::lround(kelvin));
    *tint = static_cast<INT>(std::lround(t));
    return CONV_OK;
}

#ifndef NYX_CONV_WITHOUT_COLOR_VALUES  // a test build lacking one entry
NYX_CONV_API INT NYX_GetColorValues(float* colorTemp, float* tint, INT red, INT green, INT blue) {
    if (!colorTemp || !tint || red <= 0 || green <= 0 || blue <= 0) return CONV_ERR_ARGUMENT;
    double kelvin, t;
    nyxconv::solveWhitePoint(red, green, blue, &kelvin, &t);
    *colorTemp = static_cast<float>(kelvin);
    *tint = static_cast<float>(t);
    return CONV_OK;
}
#endif

NYX_CONV_API INT NYX_GetMaxLimit(float* red, float* green, float* blue, float colorTemp, float tint, INT) {
    if (!red || !green || !blue) return CONV_ERR_ARGUMENT;
    double g[3];
    nyxconv::whitePointGains(colorTemp, tint, g);
    const double smallest = std::min({g[0], g[1], g[2]});
    *red = static_cast<float>(g[0] / smallest);
    *green = static_cast<float>(g[1] / smallest);
    *blue = static_cast<float>(g[2] / smallest);
    return CONV_OK;
}
