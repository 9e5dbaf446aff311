// The area noise measurement without a widget: the mean, the RMS deviation,
// DSNU and PRNU over a rectangle of an image given in percent, optionally
// after a 5 x 5 high-pass that removes gradual variations. Results that
// cannot be computed (an empty area, a tiny image, a negative radicand) are
// empty optionals, shown as "n/a".
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace areanoise {

struct Borders {
    int left = 0, right = 100, top = 0, bottom = 100;
    // Borders in the wrong order are reset to the whole width or height.
    void Normalise();
};

// The working copy of an image (values already shifted down when upper-aligned).
struct Image {
    std::vector<int> pixels;
    int width = 0, height = 0;
    int at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

void CopyImage(Image& img, const std::uint16_t* pixels, int width, int height, int bits, bool upperAligned);

struct Mean {
    double value = 0;   // sum / count
    int integer = 0;    // truncated
    long long count = 0;
};
// The mean over the area (no frame left out); empty when it holds no pixel.
std::optional<Mean> AreaMean(const Image& img, const Borders& b);

// Each pixel 2 or more away from every border becomes pixel + m - (5 x 5 sum) / 25;
// the border rows and columns repeat their neighbours. Images below 5 x 5 are
// left as they are.
Image HighPass(const Image& img, int m);

struct VarianceResult {
    std::optional<double> variance;  // S / N of the second pass
    int beyond5 = 0, beyond6 = 0;
    std::optional<double> firstRms;  // the first pass's sqrt(S / N)
};
VarianceResult Variance(const Image& img, const Borders& b, int m, bool includeExtremes);

// The measurement state that lives between presses.
struct State {
    double dsnuReference = 0;
    int darkOffset = 0;
    Borders borders;
    bool includeExtremes = false;
    bool highPass = true;

    std::optional<double> mean, rms, dsnu, prnu;
    int beyond5 = 0, beyond6 = 0;
};

enum class Kind { None = 0, Dsnu = 1, Prnu = 2 };

// One measurement on the working copy (which the high-pass replaces).
void Measure(State& s, Image& img, Kind kind);

}  // namespace areanoise
