// Automatic exposure: polled single images, the 98 % level of their
// histogram, and a proportional exposure step until the level lies in the
// band of the data's bit depth.
#include "camera/kambase.h"
#include "os/clock.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

namespace {

// The first limit holds for one image, the second for the whole search. The budget is tested once
// at the end of a pass, so a running pass can exceed it.
constexpr DWORD kFrameWaitMs = 5000;
constexpr DWORD kBudgetMs = 24000;
// These limits stay in force where GetExposureRangeNs leaves its arguments unchanged.
constexpr std::int64_t kDefaultMinNs = 2'000'000;
constexpr std::int64_t kDefaultMaxNs = 2'000'000'000;

std::mutex g_hookLock;
CKamBase::TickSource g_tickSource;
CKamBase::BusyHook g_busyHook;

DWORD ticks() {
    // The hook is copied under the lock and called after its release, so a hook that calls the
    // setter itself does not deadlock.
    CKamBase::TickSource source;
    {
        std::lock_guard<std::mutex> lock(g_hookLock);
        source = g_tickSource;
    }
    return source ? source() : nyx::os::tickCount();
}

void busy(bool on) {
    CKamBase::BusyHook hook;
    {
        std::lock_guard<std::mutex> lock(g_hookLock);
        hook = g_busyHook;
    }
    if (hook) hook(on);
}

struct Band {
    int upper;
    int lower;
    int target;
};

// The levels are histogram bins in data units, after any upper alignment is divided out. Depths
// other than 10 and 14 share the last band.
Band bandFor(int bits) {
    switch (bits) {
    case 10: return {380, 300, 340};
    case 14: return {6000, 4800, 5800};
    default: return {1500, 1200, 1450};
    }
}

}  // namespace

// Swaps under the lock and hands back the former source, so the caller can put it back later.
CKamBase::TickSource CKamBase::SetAutoExposureTickSource(TickSource source) {
    std::lock_guard<std::mutex> lock(g_hookLock);
    std::swap(source, g_tickSource);
    return source;
}

CKamBase::BusyHook CKamBase::SetAutoExposureBusyHook(BusyHook hook) {
    std::lock_guard<std::mutex> lock(g_hookLock);
    std::swap(hook, g_busyHook);
    return hook;
}

// Returns 0 when the level settled, 101 or 102 when the exposure could no longer change with the
// level at or below, or above, the target, and otherwise an error code. The early returns lie
// before busy(true), so they need no matching busy(false).
int CKamBase::AutoExposure() {
    // 1. Band, histogram divisor, settings of an open dialog.
    const Band band = bandFor(iBitDepth);
    const int bits = iBitDepth >= 1 && iBitDepth <= 16 ? iBitDepth : 16;
    // With 12 bits aligned to the top the divisor is 16, and the stored 65520 lands in the last of
    // 4096 bins. A depth outside 1 to 16 is handled as 16.
    const unsigned divisor = iAlignUpper == 1 ? 1u << (16 - bits) : 1u;
    GetDialogCam();

    // 2. Lorvanta cameras only of models 2 and 7.
    if (iKamType == KAM_LORVA && iCamModel != 2 && iCamModel != 7) return static_cast<std::int32_t>(0x80104006u);

    // 3. Histogram, busy indication, exposure range, start tick.
    std::vector<std::uint32_t> histogram;
    try {
        histogram.assign(std::size_t{1} << bits, 0);
    } catch (const std::bad_alloc&) {
        return KAM_ERR_NO_MEMORY;
    }
    busy(true);
    std::int64_t minimum = kDefaultMinNs, maximum = kDefaultMaxNs;
    GetExposureRangeNs(&minimum, &maximum);
    const DWORD start = ticks();

    // One polled single image; true when its wait ran out.
    auto takeImage = [this]() {
        PreStartCam(0x40, 0, 0, 1);
        StartCam();
        const DWORD waitStart = ticks();
        DWORD last = waitStart;
        for (;;) {
            int number = 0;
            std::uint8_t repeat = 0;
            const int r = CamReady(&number, 0, 1, &repeat);
            last = ticks();
            // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to
            // 0x10 is 32. The return below tests the time again, so an image that came only after
            // the limit counts as timed out too.
            if (r != 0 || last - waitStart >= kFrameWaitMs) break;
            nyx::os::yieldThread();
        }
        StopCam(nullptr);
        return last - waitStart >= kFrameWaitMs;
    };

    std::int32_t error = 0;
    int result = 0;
    bool resultSet = false;
    std::int64_t exposure = 0, previous = 0;
    double exposureD = 0.0;
    std::size_t N = 0, skip = 0;
    int settle = 0;
    int level = 0;
    bool firstPass = true;
    for (;;) {
        // The outcome of this first image is ignored and the second one is measured, so a pass
        // costs two exposures and up to two full waits.
        takeImage();
        if (firstPass) {
            exposure = previous = GetExposureTimeNs();
            exposureD = static_cast<double>(exposure);
            N = iActWidth > 0 && iActHeight > 0 ? std::size_t(iActWidth) * std::size_t(iActHeight) : 0;
            // In double-image mode only the first half of the buffer is measured.
            if (bDoubleImage) N /= 2;
            // Two percent of the pixels may lie above the level: with 1,000,000 pixels, the level
            // is the highest bin with more than 20,000 pixels in it or above it.
            skip = N / 50;
            firstPass = false;
        }
        if (takeImage()) {
            error = KAM_ERR_TIMEOUT;
        } else {
            std::fill(histogram.begin(), histogram.end(), 0u);
            const std::uint16_t* p = stActImage.pixels;
            const std::size_t top = histogram.size() - 1;
            if (p) {
                for (std::size_t i = 0; i < N; ++i) {
                    const std::size_t b = p[i] / divisor;
                    ++histogram[b < top ? b : top];
                }
            }
            std::size_t sum = 0;
            level = 0;
            for (std::size_t b = histogram.size(); b-- > 0;) {
                sum += histogram[b];
                if (sum > skip) {
                    level = static_cast<int>(b);
                    break;
                }
            }
            if (level > band.lower && level < band.upper) break;
            // Keeps the division below from meeting zero; a black image then asks for a large
            // step, 1450 / 10 = 145 times.
            if (level < 1) level = 10;
            const double ratio = static_cast<double>(band.target) / level;
            // Counts only passes close to the target, not necessarily in a row. With target 1450,
            // a level of 1550 misses the band but gives 0.935, and the third such pass ends the
            // search.
            if (ratio > 0.9 && ratio < 1.1 && ++settle >= 3) break;
            exposureD *= ratio;
            exposure = static_cast<std::int64_t>(exposureD + 0.5);
            // Rounding can leave a small correction without effect, so the exposure is nudged in
            // the wanted direction.
            if (exposure == previous) {
                if (ratio > 1.0001) {
                    exposureD += 1000.0;
                    exposure += 1;
                } else if (ratio < 0.9999) {
                    exposureD -= 1000.0;
                    exposure -= 1;
                }
            }
            if (exposure > maximum) {
                exposure = maximum;
                exposureD = static_cast<double>(maximum);
            } else if (exposure <= minimum) {
                exposure = minimum;
                exposureD = static_cast<double>(minimum);
            }
            // Still the same after nudge and clamping, so a further pass would gain nothing.
            if (exposure == previous) {
                result = level > band.target ? 102 : 101;
                resultSet = true;
            }
            previous = exposure;
        }
        // 4.5 to 4.7, also after an error of this pass.
        if (exposure >= maximum) exposure = (maximum - minimum) / 2;
        else if (exposure <= minimum) exposure = minimum;
        std::int64_t delay = 0;
        if (SetExposureDelayNs(&delay, &exposure) != 0) error = -2;
        if (ticks() - start > kBudgetMs) error = -2;
        if (error != 0 || resultSet) break;
        // The test further up leaves out the band's edges, this one includes them: a level of
        // exactly 1500 gets one more correction and then ends the search without another image.
        if (level <= band.upper && level >= band.lower) break;
    }

    // 5. The final exposure (the delay always written as 0), the display
    // range, the busy indication off.
    histogram.clear();
    histogram.shrink_to_fit();
    std::int64_t delay = 0;
    // The call stands first in the condition, so the exposure is written even after an error,
    // while the earlier error code is kept.
    if (SetExposureDelayNs(&delay, &exposure) != 0 && error == 0) error = -2;
    // Half -1 addresses both halves and 3 asks for both the black-and-white and the colour range.
    SetConvertRange(100, band.target + 200, -1, 3);
    // the converters take the new range now: the display shows it at once,
    // and the settings stored at the close are the ones shown
    ApplyChangedSettings();
    Convert(nullptr, 0);
    busy(false);
    return error != 0 ? error : result;
}
