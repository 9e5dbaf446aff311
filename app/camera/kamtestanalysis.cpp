// Test analysis: noise and signal behaviour of the images of a running
// acquisition (runs on the acquisition thread, once per image).
#include "camera/kambase.h"
#include "os/hwnd.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>

namespace nyx::testanalysis {
namespace {
// The first six points are fixed by the measurement; the other 94 come from a
// fixed generator, so the set is the same in every run and every program.
constexpr std::array<SamplePoint, TEST_SAMPLE_COUNT> makePoints() {
    // Points lie in a 500 x 500 field, with coordinates 0 to 499, which TestAnalysis centres on
    // the image. The constexpr evaluation fixes them at compile time.
    std::array<SamplePoint, TEST_SAMPLE_COUNT> pts{};
    constexpr SamplePoint head[6] = {{392, 472}, {487, 102}, {269, 478}, {114, 24}, {482, 429}, {268, 254}};
    for (int i = 0; i < 6; ++i) pts[i] = head[i];
    std::uint32_t state = 0x4E595834u;
    for (int i = 6; i < TEST_SAMPLE_COUNT; ++i) {
        // Unsigned arithmetic wraps modulo 2^32 by definition, which keeps the sequence equal on
        // every platform. The shift drops the lowest bits, the least random ones of such a
        // generator. Drawing x before y is part of the sequence: swapping them changes the points.
        state = state * 1664525u + 1013904223u;
        const auto x = static_cast<std::int16_t>((state >> 8) % 500u);
        state = state * 1664525u + 1013904223u;
        const auto y = static_cast<std::int16_t>((state >> 8) % 500u);
        pts[i] = {x, y};
    }
    return pts;
}
constexpr auto kPoints = makePoints();
}  // namespace

// The list below must match TEST_SAMPLE_COUNT: an entry left out would silently become the point
// (0, 0), and one too many does not compile.
const SamplePoint kSamplePoints[TEST_SAMPLE_COUNT] = {
#define P(i) kPoints[i]
    P(0),  P(1),  P(2),  P(3),  P(4),  P(5),  P(6),  P(7),  P(8),  P(9),  P(10), P(11), P(12), P(13), P(14),
    P(15), P(16), P(17), P(18), P(19), P(20), P(21), P(22), P(23), P(24), P(25), P(26), P(27), P(28), P(29),
    P(30), P(31), P(32), P(33), P(34), P(35), P(36), P(37), P(38), P(39), P(40), P(41), P(42), P(43), P(44),
    P(45), P(46), P(47), P(48), P(49), P(50), P(51), P(52), P(53), P(54), P(55), P(56), P(57), P(58), P(59),
    P(60), P(61), P(62), P(63), P(64), P(65), P(66), P(67), P(68), P(69), P(70), P(71), P(72), P(73), P(74),
    P(75), P(76), P(77), P(78), P(79), P(80), P(81), P(82), P(83), P(84), P(85), P(86), P(87), P(88), P(89),
    P(90), P(91), P(92), P(93), P(94), P(95), P(96), P(97), P(98), P(99),
#undef P
};

}  // namespace nyx::testanalysis

namespace {

// Lines of the spectrum for measurement modes 0..9.
constexpr int kLineTable[10] = {1, 2, 4, 8, 16, 32, 8, 4, 2, 1};

// Distance by which upper-aligned pixels are moved down to plain counts. With 12 bits the shift is
// 4, so 0xFFF0 becomes 4095. The clamp keeps the shift valid for odd bit depths; data not aligned
// to the top stays as it is.
int pixelShift(int bitDepth, int alignUpper) {
    return alignUpper == 1 ? std::clamp(16 - bitDepth, 0, 15) : 0;
}

// Sums of two images in integers (exact, and a loop the compiler vectorises):
// v + p over the left and the right half of the columns, (v - p)^2 overall.
struct PairSums {
    std::uint64_t left = 0, right = 0, diff = 0;
};
// Both images must hold W * H pixels. With an odd width the extra column counts to the right half:
// 5 columns split into 2 and 3.
PairSums sumPair(const std::uint16_t* image, const std::uint16_t* prev, long long W, long long H, int shift) {
    PairSums s;
    const long long halfW = W / 2;
    auto run = [shift](const std::uint16_t* a, const std::uint16_t* b, long long n, std::uint64_t& sum,
                       std::uint64_t& diff) {
        std::uint64_t s0 = 0, d0 = 0;
        for (long long x = 0; x < n; ++x) {
            // Signed 64-bit values, because v - p may be negative and its square can reach 65535 *
            // 65535, beyond a signed 32-bit integer.
            const std::int64_t v = a[x] >> shift;
            const std::int64_t p = b[x] >> shift;
            s0 += static_cast<std::uint64_t>(v + p);
            d0 += static_cast<std::uint64_t>((v - p) * (v - p));
        }
        sum += s0;
        diff += d0;
    };
    for (long long y = 0; y < H; ++y) {
        const long long row = y * W;
        run(image + row, prev + row, halfW, s.left, s.diff);
        run(image + row + halfW, prev + row + halfW, W - halfW, s.right, s.diff);
    }
    return s;
}

}  // namespace

// Frees the buffers and zeroes their pixel counts together, since the counts are what later calls
// compare with the image size.
void CKamBase::DropTestBuffers(bool previous, bool statistics) {
    if (previous) {
        pPrevImage.reset();
        nPrevPixels = 0;
    }
    if (statistics) {
        pPixelMean.reset();
        pPixelVar.reset();
        nStatPixels = 0;
    }
}

// Keeps a copy of the image for comparison with the next one, reusing the buffer while the size
// stays the same. If memory runs out it returns false with no buffer and a count of 0, so the next
// call tries again.
bool CKamBase::StorePrevImage(const std::uint16_t* image, std::size_t n) {
    if (!pPrevImage || nPrevPixels != n) {
        pPrevImage.reset(new (std::nothrow) std::uint16_t[n]);
        nPrevPixels = pPrevImage ? n : 0;
        if (!pPrevImage) return false;
    }
    std::memcpy(pPrevImage.get(), image, n * sizeof(std::uint16_t));
    return true;
}

// Updates the running statistics of the sample points, then measures either the dark values
// (bTestMode) or noise and gain against the previous image, adds temperatures and the optional
// spectrum, and posts the result. An image without pixels is ignored and not counted.
int CKamBase::TestAnalysis(std::uint16_t* image) {
    const int W = iActWidth;
    const int H = iActHeight;
    if (!image || W <= 0 || H <= 0) return 0;
    const long long total = static_cast<long long>(W) * H;
    const int shift = pixelShift(iBitDepth, iAlignUpper);
    TestResult& r = stTestResult;

    // Corner of the centred 500 x 500 field. In a 1000 x 1000 image it is (250, 250), so the point
    // {392, 472} reads column 642 of row 722. Images under 500 pixels give a negative corner.
    const int x0 = W / 2 - 250;
    const int y0 = H / 2 - 250;
    r.iFullScale = (1 << std::clamp(iBitDepth, 0, 16)) - 1;
    // Number of images before this one. At 0 the old means and variances are multiplied by zero,
    // so a new run needs only the counter reset.
    const double n = iTestImageCount;
    const double darkVar = bDarkSubtract ? dDarkRms * dDarkRms : 0.0;
    // Slot 0 is the image centre, slots 1 to TEST_SAMPLE_COUNT are the sample points.
    for (int k = 0; k <= TEST_SAMPLE_COUNT; ++k) {
        long long index;
        if (k == 0) {
            index = static_cast<long long>(H / 2) * W + W / 2;
        } else {
            const auto& pt = nyx::testanalysis::kSamplePoints[k - 1];
            index = x0 + pt.x + static_cast<long long>(y0 + pt.y) * W;
        }
        // Keeps the read inside small images. It limits the linear index, not row and column, so a
        // point beyond the side edge lands in a neighbouring row.
        index = std::clamp(index, 0LL, total - 1);
        const double v = image[index] >> shift;
        const double mean = (r.dSampleMean[k] * n + v) / (n + 1);
        const double d = v - mean;
        r.dSampleMean[k] = mean;
        // Running mean of the squared distance from the mean just updated, less the dark variance
        // when bDarkSubtract is set. The first image has distance 0, so only later ones show
        // noise.
        r.dSampleVar[k] = (r.dSampleVar[k] * n + d * d - darkVar) / (n + 1);
    }
    ++iTestImageCount;
    double sumMean = 0.0, sumVar = 0.0;
    for (int k = 1; k <= TEST_SAMPLE_COUNT; ++k) {
        sumMean += r.dSampleMean[k];
        sumVar += r.dSampleVar[k];
    }
    // The slot after the last point holds the average over all points; the centre in slot 0 is
    // left out.
    r.dSampleMean[TEST_SAMPLE_COUNT + 1] = sumMean / TEST_SAMPLE_COUNT;
    r.dSampleVar[TEST_SAMPLE_COUNT + 1] = sumVar / TEST_SAMPLE_COUNT;

    if (bTestMode) {
        // Dark values are kept in the members and used by later runs. Only one of NoiseOfTwoImages
        // and WriteMedianFile may run per image: both replace pPrevImage, so the second would
        // compare the image with itself.
        NoiseOfTwoImages(image, bFirstTestImage, &dDarkMean, &dDarkRms);
        r.dMean = r.dNoiseVar = r.dNoiseRms = r.dGain = 0.0;
    }
    r.dDarkMean = dDarkMean;
    r.dDarkRms = dDarkRms;
    if (!bTestMode) WriteMedianFile(image, bFirstTestImage, &r);

    int state = 0, t1 = 0, t2 = 0, t3 = 0;
    GetStatus(&state, &t1, &t2, &t3);
    // This camera type's readings are divided by ten: 253 becomes 25.3. Others are taken
    // unchanged.
    const double scale = (iKamType & 0xFF) == KAM_VQ4 ? 10.0 : 1.0;
    r.dTemp[0] = t1 / scale;
    r.dTemp[1] = t2 / scale;
    r.dTemp[2] = t3 / scale;

    // Runs before the posting so that the spectrum belongs to the same image as the other results.
    if (bFftOn) AddLineSpectrum(image, W, H);
    PostTestResult();
    return 0;
}

// Takes evenly spaced columns or rows and either transforms each one for an averaged spectrum or
// averages the lines first and transforms once. The caller guarantees positive W and H.
void CKamBase::AddLineSpectrum(const std::uint16_t* image, int W, int H) {
    TestResult& r = stTestResult;
    const bool columns = bFftColumns != 0;
    const int extent = columns ? W : H;
    const int mode = std::clamp(iMeasureMode, 0, 9);
    int lines, step;
    if (mode <= 5) {
        lines = kLineTable[mode];
        step = extent / (lines + 1);
    } else {
        // From mode 6 the table gives a spacing instead. Mode 6 with extent 1000 gives 1000 / 8 -
        // 1 = 124 lines at step 8, from 8 to 992. An extent too small for one line leaves lines at
        // 0 or below and the loop idle.
        lines = extent / kLineTable[mode] - 1;
        step = lines > 0 ? extent / lines : 0;
    }
    const int length = columns ? H : W;
    // pFftInput and dSpectrum hold 5000 values: longer lines use their first 5000.
    const int used = std::min(length, TEST_SPECTRUM_SIZE);
    // Allocated once, at full size, and kept for later images, so changing line lengths need no
    // new buffer.
    if (!pFftInput) pFftInput = new double[TEST_SPECTRUM_SIZE]();
    const int size = fftHelper.Plan(pFftInput, r.dSpectrum, used, 1);
    r.iLineLength = length;
    r.iFftSize = size;
    r.iPixelRate = iPixelRate;
    if (size <= 0) return;

    const int shift = pixelShift(iBitDepth, iAlignUpper);
    const bool average = bFftAverageLines != 0;
    const bool hann = bHannWindow != 0;
    auto window = [&] {
        if (!hann) return;
        // Hann weights fade the line ends, which reduces leakage between frequencies. For a length
        // of 1000 the weight is 0 at p = 0, 0.5 at 250 and 1 at 500.
        for (int p = 0; p < used; ++p) pFftInput[p] *= 0.5 * (1.0 - std::cos(2.0 * M_PI * p / length));
    };
    std::fill(pFftInput, pFftInput + used, 0.0);
    int taken = 0;
    for (int i = 1; i <= lines; ++i) {
        const long long l = static_cast<long long>(i) * step;
        if (l >= extent) break;  // a step that divides the extent would pass the last line
        for (int p = 0; p < used; ++p) {
            // Consecutive pixels of a column are W apart, those of a row are neighbours.
            const long long index = columns ? l + static_cast<long long>(p) * W : l * W + p;
            const double v = image[index] >> shift;
            pFftInput[p] = average ? pFftInput[p] + v : v;
        }
        if (!average) {
            window();
            // The flag is true for the first line only; the averaged branch below makes a single
            // call and so passes 1.
            fftHelper.AddSpectrum(taken == 0);
        }
        ++taken;
    }
    // Small images may yield no line: extent 4 in mode 8 gives one line at step 4, already
    // outside. Leaving here also avoids a division by zero.
    if (taken == 0) return;
    if (average) {
        for (int p = 0; p < used; ++p) pFftInput[p] /= taken;
        window();
        fftHelper.AddSpectrum(1);
    }
    fftHelper.GetAverage(r.dSpectrum);
}

// Compares the image with the stored one, then stores it for the next call. The first image of a
// run or of a new size has no partner, so mean and noise stay unchanged.
int CKamBase::NoiseOfTwoImages(std::uint16_t* image, std::uint8_t restart, double* mean, double* noise) {
    const long long W = iActWidth, H = iActHeight;
    if (!image || W <= 0 || H <= 0) return 0;
    const auto n = static_cast<std::size_t>(W * H);
    if (restart || nPrevPixels != n) DropTestBuffers(true, false);
    if (pPrevImage) {
        const PairSums s = sumPair(image, pPrevImage.get(), W, H, pixelShift(iBitDepth, iAlignUpper));
        if (mean) *mean = static_cast<double>(s.left + s.right) / (2.0 * n);
        // The difference cancels the fixed pattern but carries the noise of both images, hence the
        // 2 in the divisor. Pixels 10 and 12 against 12 and 10 give 8 / 4 = 2, a noise of about
        // 1.41.
        if (noise) *noise = std::sqrt(static_cast<double>(s.diff) / (2.0 * n));
    }
    return StorePrevImage(image, n) ? 0 : KAM_ERR_NO_MEMORY;
}

// Measures noise, gain and optional per-pixel statistics against the previous image. The first
// image of a run is only stored.
int CKamBase::WriteMedianFile(std::uint16_t* image, std::uint8_t restart, TestResult* result) {
    const long long W = iActWidth, H = iActHeight;
    if (!image || !result || W <= 0 || H <= 0) return 0;
    const auto N = static_cast<std::size_t>(W * H);
    // A new image size restarts the comparison like a new run.
    if (restart || nPrevPixels != N) {
        std::fill(std::begin(result->iHistogram), std::end(result->iHistogram), 0);
        DropTestBuffers(true, true);
    }
    if (!pPrevImage) return StorePrevImage(image, N) ? 0 : KAM_ERR_NO_MEMORY;

    const int shift = pixelShift(iBitDepth, iAlignUpper);
    if (bMedianMode) {
        // Cleared for every image in this mode, so the histogram describes the current image
        // alone.
        std::fill(std::begin(result->iHistogram), std::end(result->iHistogram), 0);
        for (std::size_t i = 0; i < N; ++i) ++result->iHistogram[image[i] >> shift];
    }

    bool stats = bPixelStats != 0;
    double k = 0.0;
    if (stats) {
        if (!pPixelMean || !pPixelVar || nStatPixels != N) {
            pPixelMean.reset(new (std::nothrow) double[N]());
            pPixelVar.reset(new (std::nothrow) double[N]());
            nStatPixels = N;
            // New arrays start a new average; the old count would give the zeroed contents weight.
            iPixelStatCount = 0;
        }
        if (!pRmsHistogram) pRmsHistogram.reset(new (std::nothrow) std::int32_t[65536]);
        if (!pPixelMean || !pPixelVar || !pRmsHistogram) {
            // Without memory for the statistics only they are given up; the two-image noise below
            // is still calculated.
            DropTestBuffers(false, true);
            pRmsHistogram.reset();
            stats = false;
        } else {
            // Rebuilt for every image, since each one changes the variance of the pixels.
            std::fill(pRmsHistogram.get(), pRmsHistogram.get() + 65536, 0);
            k = iPixelStatCount;
            ++iPixelStatCount;
        }
    }
    if (!stats) {
        DropTestBuffers(false, true);
        pRmsHistogram.reset();
        iPixelStatCount = 0;
        result->dMedianRms = 0.0;
        result->dMeanRms = 0.0;
    }

    const std::uint16_t* prev = pPrevImage.get();
    const PairSums sums = sumPair(image, prev, W, H, shift);
    double varSum = 0.0;
    if (stats) {
        const double inv = 1.0 / (k + 1);  // one division per image, not two per pixel
        for (std::size_t i = 0; i < N; ++i) {
            const double v = image[i] >> shift;
            double& mean = pPixelMean[i];
            double& var = pPixelVar[i];
            // Values 10 and then 14 give a mean of 12, a distance of 2 and a variance of (0 + 4) /
            // 2 = 2.
            mean = (mean * k + v) * inv;
            const double d = v - mean;
            var = (var * k + d * d) * inv;
            varSum += var;
            const double bin = std::sqrt(var) * 100.0;
            // Bins are hundredths of a count: an rms of 2.375 falls into bin 237. The limit is
            // tested before the cast, and the last bin collects everything from 655.35 up.
            ++pRmsHistogram[bin >= 65535.0 ? 65535 : static_cast<int>(bin)];
        }
    }
    const double left = static_cast<double>(sums.left);
    const double right = static_cast<double>(sums.right);
    const double total = left + right;
    const double diff = static_cast<double>(sums.diff);

    if (stats) {
        const double meanVar = varSum / static_cast<double>(N);
        double median = 0.0;
        long long cumulative = 0;
        for (int m = 0; m < 65536; ++m) {
            cumulative += pRmsHistogram[m];
            // Bin 0 is counted but cannot be the median itself. For rms values 0, 1.25, 1.25 and 3
            // the total reaches N / 2 = 2 at bin 125, giving 1.25.
            if (m >= 1 && cumulative >= static_cast<long long>(N / 2)) {
                median = m / 100.0;
                break;
            }
        }
        if (bWriteMedianFile) {
            // Cleared first, so one request writes one file. A request made while statistics are
            // off waits here until they run.
            bWriteMedianFile = 0;
            WriteMedianText(median, meanVar);
        }
        result->iPixelStatCount = iPixelStatCount;
        result->dMedianRms = median;
        result->dMeanRms = std::sqrt(meanVar);
    } else {
        result->iPixelStatCount = 0;
    }

    const double Nd = static_cast<double>(N);
    // Each half has about N / 2 pixels in two images, so dividing by N gives its mean.
    result->dMeanLeft = left / Nd;
    result->dMeanRight = right / Nd;
    result->dMean = total / (2.0 * Nd);
    double q = diff / (2.0 * Nd);
    // Independent variances add, so squares are subtracted, not rms values: 25 less a dark rms of
    // 3 leaves 16, an rms of 4.
    if (bDarkSubtract) q -= dDarkRms * dDarkRms;
    // A negative variance has no root; -0.1 marks that case, as a real rms cannot be below zero.
    result->dNoiseRms = q < 0 ? -0.1 : std::sqrt(q);
    result->dNoiseVar = result->dNoiseRms * result->dNoiseRms;
    // Signal above dark per unit of variance: a mean of 1100, dark 100 and variance 500 give 2.
    // With zero variance the earlier dGain stays.
    if (result->dNoiseVar > 0) result->dGain = (result->dMean - dDarkMean) / result->dNoiseVar;

    WritePixelVarFile(result->dMean, image, prev, static_cast<int>(W), static_cast<int>(H), iBitDepth);
    WritePixelDiffFile(result->dMean, image, prev, static_cast<int>(W), static_cast<int>(H), iBitDepth);
    // Must come after the two file writers, which still need the old image through prev. The
    // buffer already has N pixels, so nothing is allocated.
    StorePrevImage(image, N);
    return 0;
}

// Sends the result to hWndMain, or to the program's main window when none is set. iCamIndex tells
// the receiver which camera it belongs to.
void CKamBase::PostTestResult() {
    HWND target = hWndMain.load() ? hWndMain.load() : nyx::os::mainWindow();
    nyx::os::postMessage(target, WM_KAM_TEST, 0, iCamIndex, nyx::os::WndMessage::makePayload(stTestResult));
}
