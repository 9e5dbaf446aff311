// Pixel kernels of the image pipeline: averaging sums, running average,
// reference subtraction, orientation copies and image statistics. They work
// on plain pixel arrays so the camera base and the benchmarks share them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nyx::camera {

// sum[i] += pixels[i]; 32-bit sums never wrap for up to 65,537 images.
void AddToSum32(std::uint32_t* sum, const std::uint16_t* pixels, std::size_t count);
// out[i] = sum[i] / n (integer division); n 0 writes zeros.
void DivideSum32(std::uint16_t* out, const std::uint32_t* sum, std::size_t count, std::uint32_t n);
// avg[i] = (pixels[i] + avg[i]) >> 1, then pixels[i] = avg[i].
void RunningAverageStep(std::uint16_t* avg, std::uint16_t* pixels, std::size_t count);
// function 0: image = reference + offset - image; function 1: image =
// image + offset - reference; results clamped to 0..65535. Other functions
// change nothing.
void SubtractReferencePixels(std::uint16_t* image, const std::uint16_t* reference, std::size_t count,
                             int function, int offset);
// dst = src turned like the display: both flags turn by 180 degrees, mirror
// reverses each row, flip reverses the row order.
void OrientedCopy(std::uint16_t* dst, const std::uint16_t* src, int width, int height, bool mirror, bool flip);
// In place: mirror moves each row one pixel left (the last pixel repeats its
// left neighbour); flip moves each row one up (the last row repeats the row
// above it).
void ShiftOriented(std::uint16_t* pixels, int width, int height, bool mirror, bool flip);
// Mean (integer, sum / (scale x count), 0 for a zero divisor) and RMS
// deviation of pixel / scale from that mean.
struct MeanRms {
    std::uint16_t mean;
    double rms;
};
MeanRms MeanAndRms(const std::uint16_t* pixels, std::size_t count, int scale);

}  // namespace nyx::camera
