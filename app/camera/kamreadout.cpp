// Small image operations of the camera base: reference math, the work image,
// image statistics, orientation copies for saving, the readout under the
// cursor, re-reading the camera's settings and a stopwatch.
#include "camera/imagekernels.h"
#include "camera/kambase.h"
#include "os/bitmap.h"
#include "os/clock.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Helpers around the current image, most of them sized by iActWidth and iActHeight, where a size
// that is not positive counts as zero pixels. Reference subtraction, the work image, statistics
// and the shown copy take csPixel themselves; that mutex is not recursive, so their callers must
// not hold it. The cursor getters store a position in ptCursor, let UpdatePixelValue refresh the
// cached value or colour, and return the cache. ReloadSettings reads the camera's settings into
// stActRoi and can write them back with the caller's trigger, while GetLapTime measures the time
// between calls.
std::size_t pixelCount(int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

}  // namespace

void CKamBase::SubtractReference() {
    if (!stRefImage.pixels || !stActImage.pixels) return;
    // The reference may have been taken at another size: never read past it.
    const std::size_t n = std::min(pixelCount(iActWidth, iActHeight),
                                   pixelCount(stRefImage.info.iWidth, stRefImage.info.iHeight));
    std::lock_guard<std::mutex> lock(csPixel);
    nyx::camera::SubtractReferencePixels(stActImage.pixels, stRefImage.pixels, n, iMathFunction, iMathOffset);
}

void CKamBase::PrepareWorkImage() {
    // Recording, single images and preview need the buffer only with image processing on; running
    // average, averaging and compression need it regardless.
    const bool needed = ((bRecord || bOneImage || bPreview) && bProcessImages) || bRunAvg || iAvgCount > 1 ||
                        iCompressionMode != 0;
    std::lock_guard<std::mutex> lock(csPixel);
    FreePixels(stWorkImage.pixels);
    // Reset before allocating, so that the count never describes a buffer that is gone or could
    // not be allocated.
    nWorkPixels = 0;
    if (needed) {
        stWorkImage.pixels = AllocPixels(pixelCount(iActWidth, iActHeight));
        if (stWorkImage.pixels) nWorkPixels = pixelCount(iActWidth, iActHeight);
    }
}

void CKamBase::WorkImageFollows() {
    // Both records may point to the same block; memcpy must not be given overlapping memory, and
    // there would be nothing to copy.
    if (!stWorkImage.pixels || !stActImage.pixels || stWorkImage.pixels == stActImage.pixels) return;
    // The current size may have changed since PrepareWorkImage ran, so the copy stops at the
    // smaller of the two.
    const std::size_t n = std::min(nWorkPixels, pixelCount(iActWidth, iActHeight));
    std::memcpy(stWorkImage.pixels, stActImage.pixels, n * 2);
    stWorkImage.info = stActImage.info;
}

void CKamBase::GetMeanAndRms(std::uint16_t* mean, double* rms, int half) {
    std::lock_guard<std::mutex> lock(csPixel);
    std::size_t n = pixelCount(iActWidth, iActHeight);
    const std::uint16_t* p = ShownRecord().pixels;
    if (!p) n = 0;
    if (bDoubleImage) {
        // Only bit 0 of half counts, and only for double images: 0 takes the first half of the
        // block, 1 the second.
        if (half & 1) p += n / 2;
        n /= 2;
    }
    // Weight of one count in upper-aligned data: 14 bits give 1 << 2 = 4, while 16 bits or
    // lower-aligned data give 1.
    const int s = iAlignUpper == 1 && iBitDepth > 0 && iBitDepth <= 16 ? 1 << (16 - iBitDepth) : 1;
    const nyx::camera::MeanRms r = nyx::camera::MeanAndRms(p, n, s);
    if (mean) {
        *mean = r.mean;
        if (rms) *rms = r.rms;
    }
}

// Pixels, size and layout are taken under one lock, so they belong to the same image. The result
// owns its pixels and stays valid when the camera's buffers change; null means there is nothing to
// show.
std::shared_ptr<const ShownImage> CKamBase::CopyShownImage() {
    std::lock_guard<std::mutex> lock(csPixel);
    const ImageRecord& shown = ShownRecord();
    const std::size_t n = pixelCount(iActWidth, iActHeight);
    if (!shown.pixels || n == 0) return nullptr;
    auto copy = std::make_shared<ShownImage>();
    copy->pixels.assign(shown.pixels, shown.pixels + n);
    copy->width = iActWidth;
    copy->height = iActHeight;
    copy->doubleLayout = IsDoubleLayout();
    return copy;
}

// Null means either that no orientation is set or that no copy could be made, so the caller has to
// be ready to go on with the original. The copy is not kept here and belongs to the caller.
std::uint16_t* CKamBase::MakeOrientedCopy(const std::uint16_t* pixels) {
    if ((!bMirror && !bFlip) || !pixels) return nullptr;
    const std::size_t n = pixelCount(iActWidth, iActHeight);
    std::uint16_t* copy = n ? AllocPixels(n) : nullptr;
    if (copy) nyx::camera::OrientedCopy(copy, pixels, iActWidth, iActHeight, bMirror, bFlip);
    return copy;
}

void CKamBase::ShiftOrientedCopy(std::uint16_t* copy) {
    if (copy) nyx::camera::ShiftOriented(copy, iActWidth, iActHeight, bMirror, bFlip);
}

void CKamBase::UpdatePixelValue(std::uint8_t rgb, std::uint8_t value) {
    // The size and the pointers are read together, under the lock their
    // writers hold: a block and the size it is read at belong together.
    std::unique_lock<std::mutex> lock(csPixel);
    const int W = iActWidth, H = iActHeight;
    if (W <= 0 || H <= 0) return;
    // The clamped position is written back to ptCursor, so the colour part below works from it
    // too.
    ptCursor.x = std::clamp(ptCursor.x, 0, W - 1);
    ptCursor.y = std::clamp(ptCursor.y, 0, H - 1);
    const bool doubleLayout = bDoubleImage || (bFileImage && bFileDoubleImage);
    const bool halfB = ptCursor.half == 1 && doubleLayout;
    if (value) {
        const long long row = ptCursor.y + (halfB ? H / 2 : 0);
        // y is limited to the full height, so adding half of it can pass the end: W = 100, H =
        // 200, y = 150 in half B gives row 250, and the index is held at 19999.
        const long long index = std::clamp<long long>(row * W + ptCursor.x, 0, 1LL * W * H - 1);
        const int s = iAlignUpper == 1 && iBitDepth > 0 && iBitDepth <= 16 ? 1 << (16 - iBitDepth) : 1;
        const std::uint16_t* src = ShownRecord().pixels;
        const int v = src ? src[index] : 0;
        // Removes the upper alignment: a stored 4000 at 14 bits reads as 1000.
        iCursorValue = v / s;
    }
    lock.unlock();
    if (rgb) {
        nyx::Bitmap* bitmap = doubleLayout ? (ptCursor.half == 1 ? hDibColorB : hDibColorA) : hDibColor;
        // Without a 24-bit bitmap the last colour stays in iCursorRGB.
        if (!bitmap || bitmap->isNull() || bitmap->bitsPerPixel() != 24) return;
        const int rows = bitmap->height();
        const int x = std::min(ptCursor.x, bitmap->width() - 1);
        const int y = std::min(ptCursor.y, rows - 1);
        // Rows are stored bottom-up, so y = 0 of a 480-row bitmap is row 479 in memory; the bytes
        // of a pixel run blue, green, red.
        const std::uint8_t* px = bitmap->bits() + static_cast<std::size_t>(rows - 1 - y) * bitmap->stride() +
                                 static_cast<std::size_t>(x) * 3;
        iCursorRGB[0] = px[2];
        iCursorRGB[1] = px[1];
        iCursorRGB[2] = px[0];
    }
}

int CKamBase::GetPixelValue(int x, int y, int half) {
    // While the buffer is busy the previous reading is returned and the cursor stays where it was.
    if (!bBufferBusy) {
        const int W = iActWidth, H = iActHeight;
        if (bMirror) x = W - x - 1;
        // A double image flips within its half: with H = 1000, y = 10 becomes 489, not 989.
        if (bFlip) y = (bDoubleImage ? H / 2 : H) - y - 1;
        ptCursor = CursorPos{x, y, half};
        UpdatePixelValue(0, 1);
    }
    return iCursorValue;
}

int CKamBase::GetPixelRGB(int x, int y, int half, int* red, int* green, int* blue) {
    if (!bBufferBusy) {
        ptCursor = CursorPos{x, y, half};
        UpdatePixelValue(1, 0);
    }
    if (red) *red = iCursorRGB[0];
    if (green) *green = iCursorRGB[1];
    if (blue) *blue = iCursorRGB[2];
    return 0;
}

int CKamBase::ReloadSettings(std::uint8_t writeBack, int* triggerIn, int* triggerOut) {
    int mode = 0, trigger = 0, x0 = 0, x1 = 0, y0 = 0, y1 = 0, binH = 0, binV = 0, gain = 0, v11 = 0, v12 = 0;
    char timing[CamSettingSet::kTimingSize] = {};
    int result = getsettings(&mode, &trigger, &x0, &x1, &y0, &y1, &binH, &binV, timing, &gain, &v11, &v12);
    // On failure neither stActRoi nor the caller's triggers have been touched.
    if (result < 0) return result;
    timing[sizeof timing - 1] = '\0';
    int callerTrigger = triggerIn ? *triggerIn : 0;

    // Brevisto cameras report the trigger with bit 0 inverted.
    if (iKamType == KAM_QORUM) {
        trigger = (trigger & 1) ? 0 : 1;
        callerTrigger ^= 1;
    }

    // The region is kept both times 32 and as reported. Starts count from one: x0 = 1 and x1 = 40
    // give 0 and 1280.
    stActRoi[0] = static_cast<std::int16_t>((x0 - 1) * 32);
    stActRoi[1] = x0;
    stActRoi[2] = static_cast<std::int16_t>(x1 * 32);
    stActRoi[3] = x1;
    stActRoi[4] = static_cast<std::int16_t>((y0 - 1) * 32);
    stActRoi[5] = y0;
    stActRoi[6] = static_cast<std::int16_t>(y1 * 32);
    stActRoi[7] = y1;
    stActRoi[8] = binH;
    stActRoi[9] = binV;

    // Lorvanta cameras in these modes keep the trigger as the third number
    // of the timing text.
    if (iKamType == KAM_LORVA && (mode & 5) == 5) {
        int a = 0, b = 0, c = 0;
        if (std::sscanf(timing, "%d,%d,%d", &a, &b, &c) == 3) {
            // Finds the third comma, so that what follows the three numbers is kept. With a caller
            // trigger of 1, "10,20,3,7" becomes "10,20,1,7", 3 is reported as the trigger and the
            // separate trigger argument becomes 0.
            const char* rest = std::strchr(timing, ',');
            if (rest) rest = std::strchr(rest + 1, ',');
            if (rest) rest = std::strchr(rest + 1, ',');
            char rebuilt[CamSettingSet::kTimingSize];
            std::snprintf(rebuilt, sizeof rebuilt, "%d,%d,%d%s", a, b, callerTrigger, rest ? rest : "");
            std::memcpy(timing, rebuilt, sizeof timing);
            trigger = c;
            callerTrigger = 0;
        }
    }
    if (triggerIn) *triggerIn = callerTrigger;
    if (triggerOut) *triggerOut = trigger;
    // Writes back what was just read, except for the trigger, which comes from the caller; the two
    // results are added.
    if (writeBack) result += setcoc(mode, callerTrigger, x0, x1, y0, y1, binH, binV, timing, gain, v11, v12);
    return result;
}

double CKamBase::GetLapTime(int timer) {
    if (timer < 0 || timer > 9) return -1.0;
    const std::int64_t now = nyx::os::perfCounter();
    // The first call on any timer fetches the frequency and returns 0, as there is no earlier
    // start to measure from.
    if (qwLapFrequency == 0) {
        qwLapFrequency = nyx::os::perfFrequency();
        qwLapStart[timer] = now;
        return 0.0;
    }
    // At 10,000,000 ticks per second a difference of 2,500,000 gives 0.25 s; each call also starts
    // the next lap.
    const double seconds = static_cast<double>(now - qwLapStart[timer]) / static_cast<double>(qwLapFrequency);
    qwLapStart[timer] = now;
    return seconds;
}
