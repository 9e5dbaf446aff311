// CKamBase: display conversion of images into the display bitmaps, the
// change sums that carry settings to the converters, the 48-bit export image
// and the rectangle mapping between display and image coordinates.
#include "camera/kambase.h"

#include "os/bitmap.h"
#include "services/logfile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char kConvertError[] = "Try/catch error in convert (KamBase::Convert)!\r\n";
// The cast gives a negative number, so callers that test the result against 0 see a failure.
constexpr std::int32_t kErrBadPointer = static_cast<std::int32_t>(0x800A3006u);

// Releases the busy flag however Convert leaves.
struct BusyRelease {
    std::atomic_flag& flag;
    ~BusyRelease() { flag.clear(); }
};

// The bits of a display bitmap when it holds a w x h image of bpp bytes a
// pixel, else null (a size the bitmap was not made for is never written).
std::uint8_t* bitsFor(nyx::Bitmap* bitmap, std::uint8_t* bits, int w, int h, int bpp) {
    // The cached bits pointer must still be the bitmap's own; after the bitmap was replaced, the
    // old pointer would lead to foreign memory.
    if (!bitmap || !bits || bitmap->isNull() || bits != bitmap->bits()) return nullptr;
    // The width must match exactly because the row stride follows from it, while spare rows do no
    // harm: a 1024 x 1024 bitmap accepts a 1024 x 512 image.
    if (bitmap->bytesPerPixel() != bpp || bitmap->width() != w || bitmap->height() < h) return nullptr;
    return bits;
}

}  // namespace

// One guarded library call: a missing destination or source raises the
// pointer error, and a failure of either kind writes the log line and clears
// the destination; the source image is never touched.
int CKamBase::ConvertCall(const std::function<int()>& call, void* destination) {
    // Only an exception counts as a failure; the value returned by the call itself is dropped.
    // Clearing the destination is left to the callers, which do it when the result is not 0.
    try {
        if (!destination) throw kErrBadPointer;
        call();
        return 0;
    } catch (...) {
        g_LogFile.WriteText(kConvertError);
        return kErrBadPointer;
    }
}

// Finds changed settings by comparing sums with those of the last run, so unchanged converters are
// not written for every image. In iConvCheck, entries 0-1 hold the BW sums of the two halves, 2-3
// the colour sums, 4-5 the sums of both minima and 6-7 the sums of both maxima.
void CKamBase::ApplyChangedSettings() {
    // The flags are not reset between the halves, so a change found in half 0 also rewrites the
    // converters of half 1.
    bool bwChanged = false, colourChanged = false;
    for (int h = 0; h < 2; ++h) {
        const ConvertDisplay& bw = stConvBW[h].stApplied.stDisplay;
        const ConvertDisplay& col = stConvColor[h].stApplied.stDisplay;
        const int bwSum = bw.iMin + bw.iMax + bw.iGamma + bw.iContrast;
        if (bwSum != iConvCheck[h]) {
            iConvCheck[h] = bwSum;
            bwChanged = true;
        }
        // The first matrix element is scaled before it is cut to an integer, so that its decimals
        // count: 1.25 adds 125.
        const int colSum = col.iMin + col.iMax + col.iGamma + col.iContrast + col.iSaturation + col.iVibrance +
                           col.iColorTemp + col.iTint +
                           static_cast<int>(100.0 * stConvColor[h].stApplied.stSensor.dColorMatrix[0]);
        if (colSum != iConvCheck[2 + h]) {
            iConvCheck[2 + h] = colSum;
            colourChanged = true;
        }
        // Minimum and maximum are also checked apart, since opposite moves cancel in the sums
        // above: 0 to 10 and 255 to 245 leave bwSum as it was, but raise minSum by 10.
        const int minSum = bw.iMin + col.iMin;
        const int maxSum = bw.iMax + col.iMax;
        if (minSum != iConvCheck[4 + h] || maxSum != iConvCheck[6 + h]) {
            iConvCheck[4 + h] = minSum;
            iConvCheck[6 + h] = maxSum;
            bwChanged = colourChanged = true;
        }
        // The dialog shows one half at a time, so it is updated only for the active one. The
        // pseudo colour converter takes the BW settings, as it has none of its own here.
        if (bwChanged) {
            if (bConvDlgOpenBW && h == iActiveHalf && hConvDlgBW) stConvBW[h].SetToDialog(hConvDlgBW);
            if (hConvBW[h]) stConvBW[h].ApplyToConverter(hConvBW[h]);
            if (hConvPseudo[h]) stConvBW[h].ApplyToConverter(hConvPseudo[h]);
        }
        if (colourChanged && iColor > 0) {
            if (bConvDlgOpenColor && h == iActiveHalf && hConvDlgColor) stConvColor[h].SetToDialog(hConvDlgColor);
            if (hConvColor[h]) stConvColor[h].ApplyToConverter(hConvColor[h]);
        }
    }
}

// Redraws the time stamp in pure black and white from the raw pixels, so that it stays readable
// whatever range or gamma the conversion used. A left edge of 0 means that there is no stamp.
void CKamBase::RepaintTimeStamp(const ImageRecord& record, std::uint8_t* bits, int width, int height) {
    if (rcTimeStamp.left == 0 || !bits || !record.pixels) return;
    const int b = std::clamp(record.info.iBitDepth > 0 ? record.info.iBitDepth : iBitDepth, 1, 16);
    // Half of full scale separates ink from background. For 14 bits that is 16383 / 2 = 8191; with
    // upper alignment the full scale is first shifted by 2 to 65532, which gives 32766.
    int threshold = (1 << b) - 1;
    if (iAlignUpper == 1) threshold <<= (16 - b);
    threshold /= 2;
    const int left = std::clamp(rcTimeStamp.left, 0, width);
    const int right = std::clamp(rcTimeStamp.right, left, width);
    const int bottom = std::clamp(rcTimeStamp.bottom, 0, height);
    const int stride = DibStride(width, 3);
    // Image row 0 lies in the last row of the bits unless flipped. With height 1024 and bottom 16
    // the stamp fills rows 1023 down to 1008, or 15 down to 0 when flipped. Rows run the same way
    // in both cases, so the text is moved but not turned over.
    const int r0 = bFlip ? bottom - 1 : height - 1;
    // Mirroring moves the stamp to the other side without reversing its columns: width 1000 and
    // right 200 start it at column 800.
    const int first = bMirror ? width - right : left;
    for (int r = 0; r < bottom; ++r) {
        std::uint8_t* out = bits + static_cast<std::size_t>(r0 - r) * stride + first * 3;
        const std::uint16_t* in = record.pixels + static_cast<std::size_t>(r) * width + left;
        // The last two rows of the stamp are black whatever the raw pixels hold.
        const std::uint8_t g = r >= bottom - 2 ? 0 : 255;
        for (int i = 0; i < right - left; ++i) {
            const std::uint8_t v = in[i] < threshold ? 0 : g;
            out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = v;
        }
    }
}

// A call that arrives while another conversion runs returns at once and is not made up for later.
// Without a given record the active image is converted.
void CKamBase::Convert(ImageRecord* given, int /*ignored*/) {
    if (bConvertBusy.test_and_set()) return;
    BusyRelease release{bConvertBusy};

    ImageRecord& record = given ? *given : stActImage;
    // The record is a reference, so an out-of-range pattern is corrected in the caller's image too
    // and not just for this run.
    if (record.info.iColorPattern < 0 || record.info.iColorPattern > 3) record.info.iColorPattern = 0;
    const int pattern = record.info.iColorPattern;
    const std::uint16_t* source = record.pixels;
    // While averaging during a recording, the pixels come from the recorder's current entry, but
    // size, depth and pattern still come from the record. The entry must therefore have the same
    // dimensions.
    if (iAvgCount > 1 && bRecord && (iKamType & 0xff) != KAM_VQ4) {
        const RecorderDesc& d = stRecDesc[REC_DESC_ACTIVE];
        if (d.ppEntries && iActIndex >= 0 && iActIndex < d.iEntryCount && d.ppEntries[iActIndex])
            source = d.ppEntries[iActIndex]->pixels;
    }
    const int mode = ConversionMode();
    // Changed settings have to reach the converters before the image does, or it would be shown
    // with the old ones.
    ApplyChangedSettings();
    if (IsDoubleLayout())
        ConvertDouble(record, source, given != nullptr, mode, pattern);
    else
        ConvertSingle(record, source, given != nullptr, mode, pattern);
}

namespace {

struct Target {
    nyx::Bitmap* bitmap;
    std::uint8_t* bits;
};

}  // namespace

// Converts an image whose two halves lie one above the other: half A is rows 0 to h - 1, half B
// the next h rows. With H = 2048, B starts at row 1024; the last row of an odd height is left out.
void CKamBase::ConvertDouble(const ImageRecord& record, const std::uint16_t* source, bool givenRecord, int mode,
                             int pattern) {
    const int W = record.info.iWidth, H = record.info.iHeight, h = H / 2;
    if (W < 1 || h < 1) return;
    const bool rotate = bRotLeft || bRotRight;
    const std::uint16_t* pixels = givenRecord ? record.pixels : source;
    const std::size_t halfPixels = static_cast<std::size_t>(W) * h;

    // The destination of one half: the rotation buffer, or the bitmap itself.
    auto destination = [&](const Target& t, RotateBuffer& rot, int bpp) -> std::uint8_t* {
        // A rotated picture needs a bitmap with width and height exchanged, so the check is made
        // against h x W.
        std::uint8_t* bits = rotate ? bitsFor(t.bitmap, t.bits, h, W, bpp) : bitsFor(t.bitmap, t.bits, W, h, bpp);
        if (!bits) return nullptr;
        if (!rotate) return bits;
        // Both halves share one rotation buffer, so each half must be finished, that is rotated
        // into its bitmap, before the next one is converted.
        return rot.Allocate(W, h, bpp) ? rot.pixels : nullptr;
    };
    auto finish = [&](const Target& t, RotateBuffer& rot, int bpp, std::uint8_t* dest, bool ok) {
        if (!dest) return;
        if (!ok) {
            std::memset(dest, 0, static_cast<std::size_t>(DibStride(W, bpp)) * h);
            return;
        }
        if (rotate) RotateDib(rot.pixels, W, h, bpp, t.bits, bRotRight != 0);
    };

    if (hDibBWA && hDibBWB && bShowBW) {
        const Target targets[2] = {{hDibBWA, pBitsBWA}, {hDibBWB, pBitsBWB}};
        for (int half = 0; half < 2; ++half) {
            // A null destination is passed on as well: ConvertCall turns it into the logged error,
            // and finish then does nothing.
            std::uint8_t* dest = destination(targets[half], stRotBW, 1);
            const std::uint16_t* src = source ? source + half * halfPixels : nullptr;
            const int r = ConvertCall([&] {
                if (!src) throw kErrBadPointer;
                return stConvFn.Convert16TO8(hConvBW[half], mode, 0, W, h, src, dest);
            }, dest);
            finish(targets[half], stRotBW, 1, dest, r == 0);
        }
        // The dialog gets the raw pixels of the active half together with the picture made from
        // them, so this has to follow the loop that fills the bitmaps.
        if (bConvDlgOpenBW && hConvDlgBW && stConvFn.SetDataToDialog && pixels) {
            const std::uint8_t* display = iActiveHalf == 1 ? pBitsBWB : (bDoubleImage ? pBitsBWA : pBitsBW);
            stConvFn.SetDataToDialog(hConvDlgBW, W, h, pixels + (iActiveHalf == 1 ? halfPixels : 0), display);
        }
    }
    if (hDibColorA && hDibColorB && bShowColor) {
        const Target targets[2] = {{hDibColorA, pBitsColorA}, {hDibColorB, pBitsColorB}};
        const bool colourSensor = iColor > 0;
        for (int half = 0; half < 2; ++half) {
            std::uint8_t* dest = destination(targets[half], stRotColor, 3);
            const std::uint16_t* src = source ? source + half * halfPixels : nullptr;
            const int r = ConvertCall([&] {
                if (!src) throw kErrBadPointer;
                return colourSensor ? stConvFn.Convert16TOCOL(hConvColor[half], mode, pattern, W, h, src, dest)
                                    : stConvFn.Convert16TOPSEUDO(hConvPseudo[half], mode, pattern, W, h, src, dest);
            }, dest);
            // The stamp lies in the top rows of the whole image, hence in half A only. It is
            // painted before finish, so that it is rotated with the picture.
            if (r == 0 && colourSensor && half == 0) {
                ImageRecord first = record;
                // The cast only fits the record's pointer type; RepaintTimeStamp reads these
                // pixels and writes to the bits alone.
                first.pixels = const_cast<std::uint16_t*>(src);
                RepaintTimeStamp(first, dest, W, h);
            }
            finish(targets[half], stRotColor, 3, dest, r == 0);
        }
        if (colourSensor && bConvDlgOpenColor && hConvDlgColor && stConvFn.SetDataToDialog && pixels) {
            const std::uint8_t* display =
                iActiveHalf == 1 ? pBitsColorB : (bDoubleImage ? pBitsColorA : pBitsColor);
            stConvFn.SetDataToDialog(hConvDlgColor, W, h, pixels + (iActiveHalf == 1 ? halfPixels : 0), display);
        }
    }
}

// Converts the whole image, once for BW and once for colour, through one shared sequence: choose
// the destination, convert, do the follow-up work, rotate. Without rotation the library writes
// straight into the display bitmap.
void CKamBase::ConvertSingle(const ImageRecord& record, const std::uint16_t* source, bool givenRecord, int mode,
                             int pattern) {
    const int W = record.info.iWidth, H = record.info.iHeight;
    if (W < 1 || H < 1) return;
    const bool rotate = bRotLeft || bRotRight;
    const std::uint16_t* pixels = givenRecord ? record.pixels : source;

    auto run = [&](nyx::Bitmap* bitmap, std::uint8_t* bits, RotateBuffer& rot, int bpp,
                   const std::function<int(std::uint8_t*)>& call, const std::function<void(std::uint8_t*)>& after) {
        std::uint8_t* target = rotate ? bitsFor(bitmap, bits, H, W, bpp) : bitsFor(bitmap, bits, W, H, bpp);
        // A null destination covers both a bitmap of the wrong size and a rotation buffer that
        // could not be allocated; either way ConvertCall logs it and the bitmap is not written.
        std::uint8_t* dest = target && rotate ? (rot.Allocate(W, H, bpp) ? rot.pixels : nullptr) : target;
        const int r = ConvertCall([&] {
            if (!source) throw kErrBadPointer;
            return call(dest);
        }, dest);
        if (!dest) return;
        if (r != 0) {
            std::memset(dest, 0, static_cast<std::size_t>(DibStride(W, bpp)) * H);
            return;
        }
        // This must come before the rotation: the dialog is told W x H, which dest still has at
        // this point, and the repainted stamp has to turn with the picture.
        after(dest);
        if (rotate) RotateDib(rot.pixels, W, H, bpp, bits, bRotRight != 0);
    };

    if (bShowBW && hDibBW) {
        run(hDibBW, pBitsBW, stRotBW, 1,
            [&](std::uint8_t* dest) { return stConvFn.Convert16TO8(hConvBW[0], mode, 0, W, H, source, dest); },
            [&](std::uint8_t* dest) {
                if (bConvDlgOpenBW && hConvDlgBW && stConvFn.SetDataToDialog && pixels)
                    stConvFn.SetDataToDialog(hConvDlgBW, W, H, pixels, dest);
            });
    }
    if (bShowColor && hDibColor) {
        const bool colourSensor = iColor > 0;
        run(hDibColor, pBitsColor, stRotColor, 3,
            [&](std::uint8_t* dest) {
                return colourSensor
                           ? stConvFn.Convert16TOCOL(hConvColor[0], mode, pattern, W, H, source, dest)
                           : stConvFn.Convert16TOPSEUDO(hConvPseudo[0], mode + 16, pattern, W, H, source, dest);
            },
            [&](std::uint8_t* dest) {
                // Pseudo colour gets neither the stamp nor the colour dialog's data; both belong
                // to colour sensors.
                if (!colourSensor) return;
                ImageRecord shown = record;
                shown.pixels = const_cast<std::uint16_t*>(source);
                RepaintTimeStamp(shown, dest, W, H);
                if (bConvDlgOpenColor && hConvDlgColor && stConvFn.SetDataToDialog && pixels)
                    stConvFn.SetDataToDialog(hConvDlgColor, W, H, pixels, dest);
            });
    }
}

// Sends the open dialogs the raw pixels and the display bits as they stand, without a new
// conversion. The working image is preferred to the active one, and the result is 0 in every case.
int CKamBase::PushToConvertDialogs() {
    if (!stConvFn.SetDataToDialog) return 0;
    const ImageRecord& image = stWorkImage.pixels ? stWorkImage : stActImage;
    if (!image.pixels) return 0;
    const int W = image.info.iWidth > 0 ? image.info.iWidth : iActWidth;
    const int H = image.info.iHeight > 0 ? image.info.iHeight : iActHeight;
    if (W < 1 || H < 1) return 0;
    const std::uint16_t* secondHalf = image.pixels + static_cast<std::size_t>(W) * (H / 2);
    auto push = [&](void* dialog, std::uint8_t* whole, std::uint8_t* halfA, std::uint8_t* halfB) {
        // The active half is tested first: half B wins over bDoubleImage, and the full height H is
        // sent only when neither applies.
        if (iActiveHalf == 1)
            stConvFn.SetDataToDialog(dialog, W, H / 2, secondHalf, halfB);
        else if (bDoubleImage)
            stConvFn.SetDataToDialog(dialog, W, H / 2, image.pixels, halfA);
        else
            stConvFn.SetDataToDialog(dialog, W, H, image.pixels, whole);
    };
    if (bConvDlgOpenBW && hConvDlgBW) push(hConvDlgBW, pBitsBW, pBitsBWA, pBitsBWB);
    if (bConvDlgOpenColor && hConvDlgColor) push(hConvDlgColor, pBitsColor, pBitsColorA, pBitsColorB);
    return 0;
}

// Index n counts from 0 and may equal iLastValid; anything outside, or an empty entry, is ignored.
void CKamBase::ShowRecorderImage(int n, int /*value*/, int /*flags*/) {
    const RecorderDesc& d = stRecDesc[REC_DESC_ACTIVE];
    if (n < 0 || n > d.iLastValid) return;
    // Files as the recorder's source come with the file-source support.
    if (d.szSourceFile[0] || d.pFileNames) return;
    if (!d.ppEntries || n >= d.iEntryCount || !d.ppEntries[n]) return;
    // Convert without a record works on stActImage, so the recorder's entry takes its place for
    // the call and the former record is put back afterwards.
    const ImageRecord saved = stActImage;
    stActImage = *d.ppEntries[n];
    // Ranging comes before Convert, which passes changed settings to the converters ahead of the
    // image.
    if (bContAutoRange) AutoRange(1, 1);
    Convert(nullptr, 0);
    stActImage = saved;
}

// Fills pRgb16 with three 16-bit values a pixel and returns 1, or returns 0 when there is nothing
// valid to export.
int CKamBase::ConvertToColor16(std::uint8_t refresh) {
    const int mode = ConversionMode();
    if (stActImage.info.iColorPattern < 0 || stActImage.info.iColorPattern > 3) stActImage.info.iColorPattern = 0;
    const int pattern = stActImage.info.iColorPattern;
    const int W = stActImage.info.iWidth, H = stActImage.info.iHeight;
    if (!stActImage.pixels || W < 1 || H < 1 || !stConvFn.Convert16TOCOL16) {
        g_LogFile.WriteText(kConvertError);
        return 0;
    }
    if (!pRgb16 || W != iColor16Width || H != iColor16Height) {
        std::free(pRgb16);
        // Six bytes a pixel: a 2048 x 2048 image takes 25165824 bytes. The buffer is kept while
        // the size stays the same.
        pRgb16 = static_cast<std::uint16_t*>(std::calloc(static_cast<std::size_t>(W) * H, 6));
        // The stored size is zeroed before the null check, so that a failed allocation never
        // leaves a size without a buffer.
        iColor16Width = iColor16Height = 0;
        if (!pRgb16) return 0;
        stColor16Info = stActImage.info;
        iColor16Width = W;
        iColor16Height = H;
    }
    // Converter A's settings are copied to the export converter, with the slot of half B serving
    // as carrier.
    if (refresh && hConvColor[0] && hConvColor16) {
        stConvColor[0].ReadFromConverter(hConvColor[0]);
        stConvColor[0].Commit();
        if (bExportOption2) {
            ConvertDisplay& d = stConvColor[0].stApplied.stDisplay;
            d.iMin = 0;
            // The full range of the sensor, e.g. 16383 for 14 bits, replaces the range set for the
            // display; the gamma of 100 below stands for 1.0.
            d.iMax = (1 << std::clamp(stConvColor[0].stApplied.stSensor.iBitDepth, 1, 16)) - 1;
            d.iColorTemp = 6500;
            d.iTint = d.iSaturation = d.iVibrance = d.iContrast = 0;
            d.iGamma = 100;
        }
        stConvColor[1].stRead = stConvColor[0].stRead;
        stConvColor[1].stApplied = stConvColor[0].stApplied;
        stConvColor[1].ApplyToConverter(hConvColor16);
        // The colour options word follows converter A's.
        std::memcpy(reinterpret_cast<std::uint8_t*>(hConvColor16) + 1056,
                    reinterpret_cast<const std::uint8_t*>(hConvColor[0]) + 1056, 8);
        // Both settings slots were altered for the export, so they are read back from the display
        // converters. This must come last, after the export converter has been written.
        for (int h = 0; h < 2; ++h) {
            if (!hConvColor[h]) continue;
            stConvColor[h].ReadFromConverter(hConvColor[h]);
            stConvColor[h].Commit();
        }
    }
    const int b = std::clamp(stActImage.info.iBitDepth > 0 ? stActImage.info.iBitDepth : iBitDepth, 1, 16);
    int threshold = (1 << b) - 1;
    if (iAlignUpper == 1) threshold <<= (16 - b);

    if (stConvFn.Convert16TOCOL16(hConvColor16, mode, pattern, W, H, stActImage.pixels, pRgb16) != 0) {
        // Never hand on the pixels of an earlier image as this one's.
        g_LogFile.WriteText(kConvertError);
        return 0;
    }

    if (rcTimeStamp.left != 0) {
        const int left = std::clamp(rcTimeStamp.left, 0, W);
        const int right = std::clamp(rcTimeStamp.right, left, W);
        const int bottom = std::clamp(rcTimeStamp.bottom, 0, H);
        const int r0 = bFlip ? bottom - 1 : H - 1;
        const int first = bMirror ? W - right : left;
        for (int r = 0; r < bottom; ++r) {
            // Rows here are packed, W * 3 values each without padding, unlike the display bitmaps
            // with their DIB stride.
            std::uint16_t* out = pRgb16 + (static_cast<std::size_t>(r0 - r) * W + first) * 3;
            const std::uint16_t* in = stActImage.pixels + static_cast<std::size_t>(r) * W + left;
            const std::uint16_t g = r >= bottom - 2 ? 0 : 65535;
            for (int i = 0; i < right - left; ++i) {
                const std::uint16_t v = in[i] < threshold ? 0 : g;
                out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = v;
            }
        }
    }
    return 1;
}

// Turns a display rectangle into image coordinates in place; all four pointers are required. The
// final limits ensure 0 <= x0 <= x1 <= W, and the same for rows, so a rectangle wholly outside
// shrinks to an empty one: columns 1200 to 1300 at W = 1000 become 1000 to 1000.
void CKamBase::TransformRect(int* x0, int* y0, int* x1, int* y1, int half) {
    const int W = stActImage.info.iWidth > 0 ? stActImage.info.iWidth : iActWidth;
    const int H = stActImage.info.iHeight > 0 ? stActImage.info.iHeight : iActHeight;
    const bool dbl = IsDoubleLayout();
    // The rectangle ends before x1 and y1: display column x shows image
    // column W - 1 - x when mirrored, so [x0, x1) is [W - x1, W - x0) in the
    // image (the same for rows when flipped).
    if (bMirror) {
        const int a = W - *x1, b = W - *x0;
        *x0 = a, *x1 = b;
    }
    if (bFlip) {
        // In a double image each half is flipped within itself. With H = 2048, rows 10 to 50
        // become 974 to 1014, and for half 1 the offset added below makes them 1998 to 2038.
        const int span = bDoubleImage ? H / 2 : H;
        const int a = span - *y1, b = span - *y0;
        *y0 = a, *y1 = b;
    }
    if (dbl) {
        if (half == 1) {
            *y0 += H / 2;
            *y1 += H / 2;
            *y0 = std::max(*y0, H / 2);
        } else {
            *y1 = std::min(*y1, H / 2);
        }
    }
    *x0 = std::max(*x0, 0);
    *x1 = std::max(*x1, *x0);
    *x1 = std::min(*x1, W);
    *x0 = std::min(*x0, *x1);
    *y0 = std::max(*y0, 0);
    *y1 = std::max(*y1, *y0);
    *y1 = std::min(*y1, H);
    *y0 = std::min(*y0, *y1);
}

// Switching colour off for the call spares its conversion, and the former setting is restored
// after it. The member bitmap itself is returned, not a copy, so a later Convert can change its
// content.
nyx::Bitmap* CKamBase::GetBitmapBW(int kind, std::uint8_t convertFirst) {
    if (convertFirst) {
        const std::uint8_t showColor = bShowColor;
        bShowColor = 0;
        Convert(nullptr, 0);
        bShowColor = showColor;
    }
    return kind == 1 ? hDibBWA : kind == 2 ? hDibBWB : hDibBW;
}

// The counterpart for colour, with BW switched off meanwhile. Kind 1 is half A, 2 is half B, and
// any other value the whole image.
nyx::Bitmap* CKamBase::GetBitmapColor(int kind, std::uint8_t convertFirst) {
    if (convertFirst) {
        const std::uint8_t showBW = bShowBW;
        bShowBW = 0;
        Convert(nullptr, 0);
        bShowBW = showBW;
    }
    return kind == 1 ? hDibColorA : kind == 2 ? hDibColorB : hDibColor;
}
