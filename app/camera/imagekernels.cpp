/*
 * Runs the arithmetic on raw 16-bit pixel arrays that the caller owns and sizes. AddToSum32
 * collects images into 32-bit sums that DivideSum32 later turns into their average, while
 * RunningAverageStep keeps its state in one 16-bit image. The other kernels subtract a reference,
 * orient or shift an image, or measure it. Nothing is remembered between calls, so sums and
 * averages live in the caller's buffers.
 */
#include "camera/imagekernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// The per-frame kernels get an AVX2 variant besides the baseline one; the
// loader picks the one the processor runs.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(NYX_SANITIZE_ADDRESS) && \
    !defined(NYX_SANITIZE_THREAD)
#define NYX_PIXEL_KERNEL __attribute__((target_clones("avx2", "default")))
#else
#define NYX_PIXEL_KERNEL
#endif

namespace nyx::camera {

// __restrict is a promise by the caller that the arrays do not overlap; the compiler may vectorise
// the loop on the strength of it.
NYX_PIXEL_KERNEL void AddToSum32(std::uint32_t* __restrict sum, const std::uint16_t* __restrict pixels, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) sum[i] += pixels[i];
}

NYX_PIXEL_KERNEL void DivideSum32(std::uint16_t* __restrict out, const std::uint32_t* __restrict sum, std::size_t count,
                 std::uint32_t n) {
    if (n == 0) {
        std::memset(out, 0, count * sizeof *out);
        return;
    }
    // A power of two has a single bit set, so n & (n - 1) is 0: for n = 8 the shift is 3. Shifts
    // vectorise well, integer division does not. Zero has to be handled before this, as
    // __builtin_ctz(0) is undefined.
    if ((n & (n - 1)) == 0) {
        const unsigned shift = static_cast<unsigned>(__builtin_ctz(n));
        for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::uint16_t>(sum[i] >> shift);
        return;
    }
    // The result fits 16 bits as long as the sums hold no more than n images.
    for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::uint16_t>(sum[i] / n);
}

NYX_PIXEL_KERNEL void RunningAverageStep(std::uint16_t* __restrict avg, std::uint16_t* __restrict pixels, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        // Added in 32 bits so the carry is kept. The newest image weighs one half and older ones
        // fade by half per step: from 100, two images of 200 give 150 and then 175.
        const auto v = static_cast<std::uint16_t>((static_cast<std::uint32_t>(pixels[i]) + avg[i]) >> 1);
        avg[i] = v;
        pixels[i] = v;
    }
}

NYX_PIXEL_KERNEL void SubtractReferencePixels(std::uint16_t* __restrict image, const std::uint16_t* __restrict reference,
                             std::size_t count, int function, int offset) {
    if (function != 0 && function != 1) return;
    // Beyond +-131071 every result is clamped the same way, so the sum stays
    // in 32 bits whatever the offset.
    const std::int32_t o = std::clamp(offset, -131071, 131071);
    // The choice is made outside the loops to keep them free of branches. With image 1200,
    // reference 200 and offset 50, function 0 gives -950, clamped to 0, and function 1 gives 1050.
    if (function == 0) {
        for (std::size_t i = 0; i < count; ++i) {
            const std::int32_t v = std::int32_t{reference[i]} + o - std::int32_t{image[i]};
            image[i] = static_cast<std::uint16_t>(std::clamp(v, 0, 65535));
        }
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            const std::int32_t v = std::int32_t{image[i]} + o - std::int32_t{reference[i]};
            image[i] = static_cast<std::uint16_t>(std::clamp(v, 0, 65535));
        }
    }
}

// Source and target must not overlap: the rows are written while others are still to be read.
void OrientedCopy(std::uint16_t* dst, const std::uint16_t* src, int width, int height, bool mirror, bool flip) {
    const std::size_t w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
    const std::size_t n = w * h;
    if (mirror && flip) {
        // Reading the whole image backwards is the same as a half turn: in a 3 x 2 image dst[0]
        // comes from src[5].
        for (std::size_t i = 0; i < n; ++i) dst[i] = src[n - 1 - i];
    } else if (mirror) {
        for (std::size_t y = 0; y < h; ++y) std::reverse_copy(src + y * w, src + (y + 1) * w, dst + y * w);
    } else if (flip) {
        for (std::size_t y = 0; y < h; ++y) std::memcpy(dst + y * w, src + (h - 1 - y) * w, w * sizeof *dst);
    } else {
        std::memcpy(dst, src, n * sizeof *dst);
    }
}

// A row 1 2 3 4 becomes 2 3 4 4 under mirror. The flip step then works on the rows already
// shifted. The moves overlap, hence memmove; a single column or row has no neighbour and stays as
// it is.
void ShiftOriented(std::uint16_t* pixels, int width, int height, bool mirror, bool flip) {
    const std::size_t w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
    if (w == 0 || h == 0) return;
    if (mirror && w > 1) {
        for (std::size_t y = 0; y < h; ++y) {
            std::uint16_t* row = pixels + y * w;
            std::memmove(row, row + 1, (w - 1) * sizeof *row);
            row[w - 1] = row[w - 2];
        }
    }
    if (flip && h > 1) {
        std::memmove(pixels, pixels + w, (h - 1) * w * sizeof *pixels);
        std::memcpy(pixels + (h - 1) * w, pixels + (h - 2) * w, w * sizeof *pixels);
    }
}

// Needs two passes, as the deviation is taken from the mean after its cut to an integer. Pixels 10
// and 13 at scale 1 give mean 11 and RMS sqrt((1 + 4) / 2), about 1.58. A scale of zero or less
// counts as 1.
MeanRms MeanAndRms(const std::uint16_t* pixels, std::size_t count, int scale) {
    MeanRms r{0, 0.0};
    if (count == 0 || !pixels) return r;
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += pixels[i];
    const std::uint64_t divisor = static_cast<std::uint64_t>(scale > 0 ? scale : 1) * count;
    r.mean = static_cast<std::uint16_t>(sum / divisor);
    const double s = scale > 0 ? scale : 1;
    const double m = r.mean;
    double acc = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const double d = pixels[i] / s - m;
        acc += d * d;
    }
    r.rms = std::sqrt(acc / static_cast<double>(count));
    return r;
}

}  // namespace nyx::camera
