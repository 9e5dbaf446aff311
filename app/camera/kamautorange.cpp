// CKamBase: display range statistics (histogram, sampled estimate, user
// rectangle), white balance, the range state and the display gain step.
#include "camera/kambase.h"

#include <algorithm>
#include <vector>

namespace {

struct Scale {
    int s;     // alignment factor
    int full;  // 2^bits - 1
    int top;   // full x s: the highest stored value of the data
};

// For 12 bits aligned to the top this gives s = 16, full = 4095 and top = 65520; without alignment
// s is 1 and top equals full.
Scale scaleOf(int bitDepth, int alignUpper) {
    const int bits = std::clamp(bitDepth, 1, 16);
    Scale sc{};
    sc.s = alignUpper == 1 ? 1 << (16 - bits) : 1;
    sc.full = (1 << bits) - 1;
    sc.top = sc.full * sc.s;
    return sc;
}

// Maximum: the first bin from top down to 1 at which the running sum exceeds
// the cut (0 when none); minimum: the first from 0 up (top when none).
void searchHistogram(const std::vector<std::int32_t>& hist, int top, long long cut, int& minimum, int& maximum) {
    // The sum must exceed the cut, not just reach it. With 3 pixels in bin 5, 1 in bin 9 and a cut
    // of 1, the lone pixel is skipped and both limits become 5, which is why callers run
    // finalAdjust afterwards.
    maximum = 0;
    long long sum = 0;
    for (int v = top; v >= 1; --v) {
        sum += hist[v];
        if (sum > cut) {
            maximum = v;
            break;
        }
    }
    minimum = top;
    sum = 0;
    for (int v = 0; v < top; ++v) {
        sum += hist[v];
        if (sum > cut) {
            minimum = v;
            break;
        }
    }
}

// Turns stored values into data units, then pulls an equal pair apart by one. 300 and 300 become
// 300 and 301; at full scale the maximum has no room, so at 12 bits 4095 and 4095 become 4094 and
// 4095.
void finalAdjust(int& minimum, int& maximum, const Scale& sc) {
    minimum /= sc.s;
    maximum /= sc.s;
    if (maximum > sc.full) maximum = sc.full;
    if (maximum < 0) maximum = 1;
    if (minimum >= maximum) {
        if (minimum == sc.full)
            minimum = sc.full - 1;
        else
            maximum = minimum + 1;
    }
}

}  // namespace

// Splits the buffer at its middle index and measures both parts even for a single image; AutoRange
// then merges the two results.
void CKamBase::MinMaxFromHistogram(int minimum[2], int maximum[2], std::uint8_t crop) {
    const ImageRecord& image = StatisticsImage();
    const Scale sc = scaleOf(iBitDepth, iAlignUpper);
    const long long W = image.info.iWidth, H = image.info.iHeight;
    const long long total = W * H, halfA = total / 2;
    std::vector<std::int32_t> hist(65536);
    for (int h = 0; h < 2; ++h) {
        std::fill(hist.begin(), hist.end(), 0);
        if (image.pixels) {
            const long long begin = h == 0 ? 0 : halfA, end = h == 0 ? halfA : total;
            for (long long i = begin; i < end; ++i) {
                // IsPixelCounted is asked only for the first half; in the second one each pixel
                // counts.
                if (h == 0 && !IsPixelCounted(static_cast<int>(i))) continue;
                ++hist[image.pixels[i]];
            }
        }
        // The cut is 5 % of the whole image, thus 10 % of one half, at either end: of 1,000,000
        // pixels, up to 50,000 are passed over at the dark end and as many at the bright end.
        if (crop) {
            searchHistogram(hist, sc.top, total / 20, minimum[h], maximum[h]);
        } else {
            // Highest non-empty bin down to 1, lowest non-empty bin below top.
            searchHistogram(hist, sc.top, 0, minimum[h], maximum[h]);
        }
        finalAdjust(minimum[h], maximum[h], sc);
    }
}

// The cheap estimate for live images: total / 32 samples at a distance of 16 pixels span half an
// image. IsPixelCounted is not consulted here.
void CKamBase::MinMaxSampled(int minimum[2], int maximum[2], std::uint8_t crop) {
    const ImageRecord& image = StatisticsImage();
    const Scale sc = scaleOf(iBitDepth, iAlignUpper);
    const long long W = image.info.iWidth, H = image.info.iHeight;
    const long long total = W * H, samples = total / 32;
    std::vector<std::int32_t> hist(65536);
    for (int h = 0; h < 2; ++h) {
        std::fill(hist.begin(), hist.end(), 0);
        // Half A skips its first 8 rows (the camera's time stamp lies there).
        const long long start = h == 0 ? 8 * W : total / 2;
        if (image.pixels) {
            for (long long n = 0, i = start; n < samples && i < total; ++n, i += 16) ++hist[image.pixels[i]];
        }
        // Without crop the cut is 1, so a single outlying sample cannot set a limit. With crop it
        // is 2.5 % of the samples: at 2048 x 2048 that is 3276 of 131,072.
        searchHistogram(hist, sc.top, crop ? total / 1280 : 1, minimum[h], maximum[h]);
        finalAdjust(minimum[h], maximum[h], sc);
    }
}

// Note the argument order: both x values, then both y values. The right and bottom edges are
// exclusive.
void CKamBase::AutoRangeRect(int x0, int x1, int y0, int y1, int* minimum, int* maximum, std::uint8_t narrow,
                             int half) {
    // Stored before TransformRect changes the arguments, as AutoRange feeds this rectangle back in
    // and it is then transformed anew.
    rcAutoRange = KamRect{x0, y0, x1, y1};
    TransformRect(&x0, &y0, &x1, &y1, half);
    const ImageRecord& image = StatisticsImage();
    const Scale sc = scaleOf(iBitDepth, iAlignUpper);
    const int W = image.info.iWidth;
    const int H = image.info.iHeight;
    int lo = 65535, hi = 0;
    if (image.pixels) {
        for (int y = std::max(y0, 0); y < std::min(y1, H); ++y) {
            for (int x = std::max(x0, 0); x < std::min(x1, W); ++x) {
                const int index = y * W + x;
                if (!IsPixelCounted(index)) continue;
                lo = std::min<int>(lo, image.pixels[index]);
                hi = std::max<int>(hi, image.pixels[index]);
            }
        }
    }
    lo /= sc.s;
    hi /= sc.s;
    // Takes a tenth of the span off both ends: 100 to 1100 becomes 200 to 1000.
    if (narrow) {
        const int d = static_cast<int>((hi - lo) / 10.0);
        lo += d;
        hi -= d;
    }
    // A uniform area would give an empty range, so it is widened by one: 500 and 500 become 499
    // and 500, while 0 and 0 become 0 and 1.
    if (lo == hi) {
        if (lo >= 1)
            lo -= 1;
        else
            hi += 1;
    }
    if (minimum) *minimum = lo;
    if (maximum) *maximum = hi;
}

// Picks the source in this order: the stored rectangle if it has a width, the sampled estimate
// while running with continuous ranging, else the full histogram. Returns 2 when a remembered
// maximum lies at or above 2^bits, 1 when a minimum comes within one of it, and 0 otherwise.
int CKamBase::AutoRange(std::uint8_t crop, std::uint8_t bothHalves) {
    int mn[2] = {0, 0}, mx[2] = {0, 0};
    if (rcAutoRange.right - rcAutoRange.left > 0) {
        const KamRect rc = rcAutoRange;
        AutoRangeRect(rc.left, rc.right, rc.top, rc.bottom, &mn[0], &mx[0], crop, 0);
        // Only a double image has a second half to measure; otherwise both entries carry the same
        // limits.
        mn[1] = mn[0];
        mx[1] = mx[0];
        if (bDoubleImage) AutoRangeRect(rc.left, rc.right, rc.top, rc.bottom, &mn[1], &mx[1], crop, 1);
    } else if (bContAutoRange && bRunning) {
        MinMaxSampled(mn, mx, crop);
    } else {
        MinMaxFromHistogram(mn, mx, crop);
    }
    // Outside the double layout both halves must share one range, so the wider span wins: 100 to
    // 900 and 80 to 1000 give 80 to 1000.
    if (!IsDoubleLayout()) {
        mn[0] = mn[1] = std::min(mn[0], mn[1]);
        mx[0] = mx[1] = std::max(mx[0], mx[1]);
    }
    const int active = iActiveHalf == 1 ? 1 : 0;
    SetChannelRange(active, mn[active], mx[active], 3);
    if (bothHalves) SetChannelRange(1 - active, mn[1 - active], mx[1 - active], 3);

    // Has to follow the SetChannelRange calls, which refresh dLastMaxBW for the halves they set.
    const double over = static_cast<double>(1 << std::clamp(iBitDepth, 1, 16));
    if (dLastMaxBW[0] >= over || dLastMaxBW[1] >= over) return 2;
    if (mn[0] + 1 >= dLastMaxBW[0] || mn[1] + 1 >= dLastMaxBW[1]) return 1;
    return 0;
}

// Bit 1 of flags sets the black-and-white range, bit 2 the colour range, the latter only when
// iColor is 1. Both records are read from their converters first, even if only one is to change.
int CKamBase::SetChannelRange(int half, int minimum, int maximum, int flags) {
    if (half < 0 || half > 1) return KAM_ERR_CONV_NAME;
    ConvertSettings& bw = stConvBW[half];
    bw.ReadFromConverter(hConvBW[half]);
    if (flags & 1) {
        bw.Commit();
        bw.LimitRange(minimum, maximum, false);
        // Remembers the maximum as it stands after LimitRange, not the one asked for.
        dLastMaxBW[half] = bw.stApplied.stDisplay.iMax;
        if (half == iActiveHalf && bConvDlgOpenBW && hConvDlgBW) {
            const int r = bw.SetToDialog(hConvDlgBW);
            // A failing dialog update leaves here, before the colour record is touched.
            if (r != 0) return r;
        }
    }
    ConvertSettings& col = stConvColor[half];
    const int r2 = col.ReadFromConverter(hConvColor[half]);
    if (!((flags & 2) && iColor == 1)) return r2;
    col.Commit();
    col.LimitRange(minimum, maximum, true);
    dLastMaxColor[half] = col.stApplied.stDisplay.iMax;
    if (half == iActiveHalf && bConvDlgOpenColor && hConvDlgColor) return col.SetToDialog(hConvDlgColor);
    return r2;
}

// For half -1 the second half is set even if the first fails; the first error is the one returned.
int CKamBase::SetConvertRange(int minimum, int maximum, int half, int flags) {
    if (half != -1) return SetChannelRange(half, minimum, maximum, flags);
    const int a = SetChannelRange(0, minimum, maximum, flags);
    const int b = SetChannelRange(1, minimum, maximum, flags);
    return a != 0 ? a : b;
}

int CKamBase::AutoWhiteBalance(int x0, int y0, int x1, int y1, int half) {
    if (half < 0 || half > 1 || !hConvColor[half] || !stConvFn.GetWhiteBalance) return KAM_ERR_CONV_NAME;
    const ImageRecord& image = StatisticsImage();
    const int W = image.info.iWidth, H = image.info.iHeight;
    // Four zeros stand for the whole image.
    if (x0 == 0 && y0 == 0 && x1 == 0 && y1 == 0) {
        x1 = W;
        y1 = H;
    }
    TransformRect(&x0, &y0, &x1, &y1, half);
    int pattern = stActImage.info.iColorPattern;
    if (pattern < 0 || pattern > 3) pattern = 0;
    // The pattern has to match the rectangle's corner, so this must follow TransformRect. An odd
    // column flips bit 0 and an odd row bit 1: pattern 0 at corner (3, 5) becomes 1 and then 3.
    pattern ^= x0 & 1;
    if (y0 & 1) pattern ^= 2;
    // The pattern has a field of its own: OR-ed onto the mode bits it
    // would be corrupted by them.
    int flags = ConversionMode() | (pattern << CONV_WB_PATTERN_SHIFT);
    if (iColorInterpolation >= 2) flags |= 0x1000;
    // Modes 2 and up set 0x1000 and count from zero again: mode 1 adds 0x10, mode 3 adds 0x1010.
    flags |= 16 * (iColorInterpolation >= 2 ? iColorInterpolation - 2 : iColorInterpolation);

    INT kelvin = 0, tint = 0;
    const int r = stConvFn.GetWhiteBalance(hConvColor[half], &kelvin, &tint, flags, W, H, image.pixels, x0, y0, x1,
                                           y1);
    if (r != 0) return r;
    // The handle points at the converter's parameters. The result is written there first, so that
    // the read that follows brings it into the settings record.
    auto* params = static_cast<ConvertParams*>(hConvColor[half]);
    params->stDisplay.iColorTemp = kelvin;
    params->stDisplay.iTint = tint;
    ConvertSettings& col = stConvColor[half];
    col.ReadFromConverter(hConvColor[half]);
    col.Commit();
    col.LimitRange(col.stApplied.stDisplay.iMin, col.stApplied.stDisplay.iMax, true);
    ApplyChangedSettings();
    if (bConvDlgOpenColor && hConvDlgColor) return col.SetToDialog(hConvDlgColor);
    return 0;
}

// Judges half 0 completely before half 1, so its finding takes precedence. Returns 2 for a maximum
// at or above 2^bits - 1, 1 for one at most one above the minimum, else 0.
int CKamBase::RangeState(ConvertSettings* records, void* dialog, std::uint8_t open, double* lastMax) {
    const int full = (1 << std::clamp(iBitDepth, 1, 16)) - 1;
    const int active = iActiveHalf == 1 ? 1 : 0;
    if (open && dialog) {
        records[active].GetFromDialog(dialog);
        // After a gain step the flag holds back the dialog's whole-number maximum once, so the
        // fractional value kept by ChangeMasterGain survives.
        if (bConvertPending)
            bConvertPending = 0;
        else
            lastMax[active] = records[active].stApplied.stDisplay.iMax;
    }
    for (int h = 0; h < 2; ++h) {
        if (lastMax[h] >= full) return 2;
        if (lastMax[h] <= records[h].stApplied.stDisplay.iMin + 1) return 1;
    }
    return 0;
}

int CKamBase::GetConvertRangeStateBW() { return RangeState(stConvBW, hConvDlgBW, bConvDlgOpenBW, dLastMaxBW); }

int CKamBase::GetConvertRangeStateColor() {
    return RangeState(stConvColor, hConvDlgColor, bConvDlgOpenColor, dLastMaxColor);
}

// Reads the converter afresh on each call. An invalid half also gives 0, which cannot be told from
// a real minimum of 0.
int CKamBase::GetConvertMin(int half) {
    if (half < 0 || half > 1) return 0;
    stConvBW[half].ReadFromConverter(hConvBW[half]);
    return stConvBW[half].stRead.stDisplay.iMin;
}

int CKamBase::GetConvertMax(int half) {
    if (half < 0 || half > 1) return 0;
    stConvBW[half].ReadFromConverter(hConvBW[half]);
    return stConvBW[half].stRead.stDisplay.iMax;
}

// Null pointers are skipped, so a caller can ask for single values; zero is reported as 0 in all
// cases.
int CKamBase::GetConvertSettings(int half, int* minimum, int* maximum, int* zero, int* gamma) {
    if (half < 0 || half > 1) return KAM_ERR_CONV_NAME;
    ConvertSettings& bw = stConvBW[half];
    bw.ReadFromConverter(hConvBW[half]);
    bw.Commit();
    if (minimum) *minimum = bw.stApplied.stDisplay.iMin;
    if (maximum) *maximum = bw.stApplied.stDisplay.iMax;
    if (zero) *zero = 0;
    if (gamma) *gamma = bw.stApplied.stDisplay.iGamma;
    return 0;
}

// Unlike SetChannelRange this stores the limits as given, without LimitRange, so the caller is
// responsible for a sensible pair.
int CKamBase::SetConvertSettings(int half, int minimum, int maximum, int /*ignored*/, int gamma) {
    if (half < 0 || half > 1) return KAM_ERR_CONV_NAME;
    ConvertSettings& bw = stConvBW[half];
    bw.Commit();
    bw.stApplied.stDisplay.iMin = minimum;
    bw.stApplied.stDisplay.iMax = maximum;
    bw.stApplied.stDisplay.iGamma = gamma;
    bw.ApplyToConverter(hConvBW[half]);
    dLastMaxBW[half] = maximum;
    if (half == iActiveHalf && bConvDlgOpenBW && hConvDlgBW) return bw.SetToDialog(hConvDlgBW);
    return 0;
}

// Gain up lowers the display maximum, which brightens the picture: 1000 becomes 794 going up and
// 1258 going down. A false result means that at least one record reached its limit; the step is
// carried out all the same.
bool CKamBase::ChangeMasterGain(std::uint8_t up) {
    constexpr double k = 1.258925411794;  // 2 dB
    const int full = (1 << std::clamp(iBitDepth, 1, 16)) - 1;
    bool result = true;
    auto step = [&](ConvertSettings& record, void* converter, double& last) {
        record.ReadFromConverter(converter);
        if (up) {
            // The remembered maximum stays a fraction and is not clamped, so a step up followed by
            // a step down leads back to the same value; only the copy in iMax is cut to an
            // integer.
            last /= k;
            if (last < record.stRead.stDisplay.iMin || last <= 1.0) result = false;
        } else {
            last *= k;
            if (last >= full) result = false;
        }
        record.Commit();
        ConvertDisplay& d = record.stApplied.stDisplay;
        int m = static_cast<int>(last);
        m = std::min(m, full);
        // Applied last, so a maximum above the minimum takes precedence over the full-scale limit.
        m = std::max(m, d.iMin + 1);
        d.iMax = m;
    };
    for (int h = 0; h < 2; ++h) {
        step(stConvBW[h], hConvBW[h], dLastMaxBW[h]);
        if (iColor > 0) {
            step(stConvColor[h], hConvColor[h], dLastMaxColor[h]);
        } else {
            stConvColor[h].ReadFromConverter(hConvColor[h]);
        }
    }
    // Tells the next RangeState call with an open dialog not to replace the stepped maximum by the
    // dialog's.
    bConvertPending = 1;
    return result;
}
