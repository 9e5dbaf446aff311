// The result record of the test analysis. Each analysed image fills the
// camera object's record; WM_KAM_TEST carries a copy of it by value.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::uint32_t WM_KAM_TEST = 0x8000 + 140;

constexpr int TEST_SAMPLE_COUNT = 100;    // sample points besides the centre pixel
constexpr int TEST_SPECTRUM_SIZE = 5000;  // values of a spectrum line

struct TestResult {
    double dDarkMean;
    double dDarkRms;
    double dMean;        // mean of this and the previous image
    double dMeanLeft;    // the same over the left half of the columns
    double dMeanRight;   // over the right half
    double dNoiseVar;    // temporal noise variance of one image
    double dNoiseRms;    // its root; -0.1 when the dark subtraction made it negative
    double dGain;        // (dMean - dDarkMean) / dNoiseVar
    double dTemp[3];     // the camera's three temperatures
    std::int32_t iLineLength;  // length of a spectrum line
    std::int32_t iFullScale;   // 2^bit depth - 1
    std::int32_t iPixelRate;   // Hz
    std::int32_t iFftSize;     // transform size (0 or -1 when none)
    double dMedianRms;         // median of the per-pixel noise
    double dMeanRms;           // root of the mean per-pixel variance
    std::int32_t iPixelStatCount;  // images in the per-pixel statistics
    std::uint8_t reserved[4];
    double dSpectrum[TEST_SPECTRUM_SIZE];
    // [0] the centre pixel, [1..100] the sample points, [101] their average
    double dSampleMean[TEST_SAMPLE_COUNT + 2];
    double dSampleVar[TEST_SAMPLE_COUNT + 2];
    std::int32_t iHistogram[65536];  // grey values of the last image (median mode)
};
static_assert(offsetof(TestResult, dTemp) == 64);
static_assert(offsetof(TestResult, iLineLength) == 88);
static_assert(offsetof(TestResult, iFftSize) == 100);
static_assert(offsetof(TestResult, dMedianRms) == 104);
static_assert(offsetof(TestResult, iPixelStatCount) == 120);
static_assert(offsetof(TestResult, dSpectrum) == 128);
static_assert(offsetof(TestResult, dSampleMean) == 40128);
static_assert(offsetof(TestResult, dSampleVar) == 40944);
static_assert(offsetof(TestResult, iHistogram) == 41760);
static_assert(sizeof(TestResult) == 303904);

namespace nyx::testanalysis {
// The fixed sample points (x, y), each 0..499, shared by the analysis and
// the pixel files.
struct SamplePoint {
    std::int16_t x;
    std::int16_t y;
};
extern const SamplePoint kSamplePoints[TEST_SAMPLE_COUNT];
}  // namespace nyx::testanalysis
