// CKamVQ4: the HD-SDI video output of the cameras that have one (switching
// it, replay from camera memory onto it, the colour settings of its
// conversion) and the display conversion in front of the camera base's.
#include "drivers/vq4/kamvq4.h"

#include "camera/rawdecompress.h"
#include "drivers/vq4/vq4_rules.h"

#include <algorithm>
#include <cstring>

namespace {

// Set in iCompression once the pixels are expanded, while the lower bits keep the value the image
// came with: 1 becomes 0x80000001, which compressedNotExpanded() no longer accepts. An image is
// thus not expanded twice.
constexpr std::uint32_t kExpandedMark = 0x80000000u;

// True only for a non-zero value without the mark; 0 stands for an image that needs no expansion.
bool compressedNotExpanded(const ImageInfo& info) {
    return info.iCompression != 0 && !(static_cast<std::uint32_t>(info.iCompression) & kExpandedMark);
}

void markExpanded(ImageInfo& info) {
    info.iCompression = static_cast<std::int32_t>(static_cast<std::uint32_t>(info.iCompression) | kExpandedMark);
}

}  // namespace

// Reads the format in force first and returns when it is already the wanted one, so the camera is
// armed again only on a real change. A refused mode shows in wHdSdiFormat, which drops to 0;
// HandleHDSDIInterface() relies on that.
int CKamVQ4::SetHDSDIInterface(bool on) {
    if (iHdSdiKind != 1) return 0;
    auto& f = SdkFunctions;
    WORD kind = static_cast<WORD>(iHdSdiKind), current = 0, r1 = 0, r2 = 0;
    NYX_ErrorCode r = f.NYX_GetInterfaceOutputFormat(hCamera, &kind, &current, &r1, &r2);
    if (r != 0) return static_cast<int>(r);
    const WORD wanted = on ? wHdSdiFormat : 0;
    if (wanted == current) return 0;
    r = f.NYX_SetInterfaceOutputFormat(hCamera, static_cast<WORD>(iHdSdiKind), wanted, 0, 0);
    if (r != 0) {
        // A mode the camera does not take is told to the user, once: the
        // output stays off until another mode is chosen in the camera setup.
        const bool refused = wanted != 0;
        ReportError(static_cast<int>(r), "Error in SetHDSDIInterface!\r\n", refused ? 1 : 0);
        if (refused) wHdSdiFormat = 0;
    }
    r = f.NYX_ArmCamera(hCamera);
    if (r != 0) ReportError(static_cast<int>(r), "Error in SetHDSDIInterface!\r\n", 0);
    return static_cast<int>(r);
}

// Brings the output in line with wHdSdiFormat, but only while recording, previewing or replaying.
// In a replay it also starts the camera playing its segment onto the output.
int CKamVQ4::HandleHDSDIInterface() {
    if (iHdSdiKind != 1 || !(bRecord || bPreview || bReplay)) return 0;
    if (wHdSdiFormat == 0) {
        SetHDSDIInterface(false);
        return 0;
    }
    SetHDSDIInterface(true);
    if (wHdSdiFormat == 0) return 0;  // the camera refused the mode: the images come as without it
    bTransferImages = 0;  // the images leave through the output
    // Called for its side effect alone: the override below sends the colour settings to the camera
    // when they differ from the last ones it took.
    int r = GetConvertSettings(0, nullptr, nullptr, nullptr, nullptr);
    if (r != 0) ReportError(r, "Error in HandleHDSDIInterface!\r\n", 0);
    if (!bReplay) return r;

    const int step = iReplayStep;
    int speed = 0;
    WORD mode = 0;
    // A positive step is the speed itself, with mode 1 forwards or 2 in reverse. Zero or a
    // negative step is divided by -10 and uses mode 3 or 4: -50 gives speed 5.
    if (step > 0) {
        speed = step;
        mode = bReverse ? 2 : 1;
    } else {
        speed = step / -10;
        mode = bReverse ? 4 : 3;
    }
    if (!bOneShot) mode |= 0x100;
    // Integer division gives 0 for steps from 0 down to -9; the slowest speed sent is 1.
    if (speed == 0) speed = 1;
    const RecorderDesc& rd = stRecDesc[REC_DESC_ACTIVE];
    // A first index of 0 is sent as image 1, so 0 and 1 start at the same place. The last index
    // goes out unchanged.
    const DWORD start = rd.iFirstIndex == 0 ? 1u : static_cast<DWORD>(rd.iFirstIndex);
    const DWORD stop = static_cast<DWORD>(rd.iLastIndex);
    return static_cast<int>(SdkFunctions.NYX_PlayImagesFromSegmentHDSDI(hCamera, ActiveSegment,
                                                                        static_cast<WORD>(iHdSdiKind), mode,
                                                                        static_cast<WORD>(speed), start, stop, start));
}

// The base fills the caller's values and its result is returned, unless colour settings had to be
// sent; then the camera's answer takes its place. Nothing is sent for other channels or with no
// output mode chosen.
int CKamVQ4::GetConvertSettings(int channel, int* minimum, int* maximum, int* zero, int* gamma) {
    const int result = CKamBase::GetConvertSettings(channel, minimum, maximum, zero, gamma);
    if (wHdSdiFormat == 0 || channel != 0) return result;
    const ConvertDisplay& d = stConvColor[0].stApplied.stDisplay;
    if (!stColorSet.IsDifferent(d.iContrast, d.iSaturation, d.iTint, d.iVibrance, d.iColorTemp, d.iGamma, d.iMax,
                                d.iMin))
        return result;
    // Starting from the last accepted record keeps every field that is not assigned below as it
    // was.
    ColorSettings next = stColorSet;
    next.wSize = sizeof(ColorSettings);
    next.sSaturation = static_cast<SHORT>(d.iSaturation);
    next.sVibrance = static_cast<SHORT>(d.iVibrance);
    next.wColorTemp = static_cast<WORD>(d.iColorTemp);
    next.sTint = static_cast<SHORT>(d.iTint);
    next.wMin = static_cast<WORD>(d.iMin);
    next.wMax = static_cast<WORD>(d.iMax);
    next.sContrast = static_cast<SHORT>(d.iContrast);
    next.wGamma = static_cast<WORD>(d.iGamma);
    // The record is handed over as raw bytes, so both structures need the same layout. The
    // assertion catches a difference in size, not a changed field order.
    static_assert(sizeof(NYX_ColorSet) == sizeof(ColorSettings));
    NYX_ColorSet sent;
    std::memcpy(&sent, &next, sizeof sent);
    const NYX_ErrorCode r = SdkFunctions.NYX_SetColorSettings(hCamera, &sent);
    // Only what the camera took counts as sent: a refused record goes out
    // again with the next conversion.
    if (r == 0) stColorSet = next;
    return static_cast<int>(r);
}

// The base settles the step first, then a running replay is started anew at that speed. The answer
// is the step in force, which need not be the one asked for.
int CKamVQ4::SetDisplayRate(int rate, int step) {
    CKamBase::SetDisplayRate(rate, step);
    if (iHdSdiKind == 1) HandleHDSDIInterface();
    return iReplayStep;
}

void CKamVQ4::Convert(ImageRecord* /*record*/, int flags) {
    // While images are averaged, stWorkImage holds the processed result; this flag chooses it as
    // the source and keeps the expansion from overwriting it.
    const bool processing = bRunAvg || iAvgCount > 1;
    // This case returns before the expansion, so bit 0 of flags has no effect here.
    if ((bRecord || bPreview) && (processing || bContAutoRange) && stWorkImage.pixels) {
        CKamBase::Convert(&stWorkImage, 0);
        return;
    }
    ImageRecord& current = stActImage;
    if (compressedNotExpanded(current.info)) {
        const int width = iActWidth, height = iActHeight;
        if (width <= 0 || height <= 0 || !current.pixels) return;
        const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
        // Made on first need; again when a larger image comes.
        const ImageInfo& made = stDecompImage.info;
        // The buffer is kept for images of the same or a smaller size. Negative dimensions count
        // as 0, since cast to an unsigned size they would look huge and keep a buffer that is too
        // small. The allocation below depends on FreePixels() leaving the pointer null.
        if (stDecompImage.pixels &&
            static_cast<std::size_t>(std::max(made.iWidth, 0)) * static_cast<std::size_t>(std::max(made.iHeight, 0)) <
                pixels)
            FreePixels(stDecompImage.pixels);
        if (!stDecompImage.pixels) {
            stDecompImage.pixels = AllocPixels(pixels);
            if (!stDecompImage.pixels) return;
            stDecompImage.info = current.info;
            stDecompImage.info.iWidth = width;
            stDecompImage.info.iHeight = height;
        }
        RawDecompressTables& tables = stDecompTables;
        const std::int32_t seed = current.info.iCompressionParam;
        // The tables belong to one seed, which travels with the image; they are built again only
        // when the seed changes.
        if (!tables.HasTables(seed)) tables.Build(seed);
        auto expandInto = [&](ImageRecord& target) {
            // A local copy for each call, because the expansion gets its address; the image's own
            // value stays usable for another expansion.
            std::uint32_t offset = static_cast<std::uint32_t>(current.info.iCompressionValue);
            ::DecompressImage(width, height, target.pixels, current.pixels, tables.pLut, tables.pRandom, &offset);
            // The copied info still describes a compressed image of the source's size, so size and
            // mark are set after the copy.
            target.info = current.info;
            target.info.iWidth = width;
            target.info.iHeight = height;
            markExpanded(target.info);
        };
        if (stWorkImage.pixels) {
            if (!processing) expandInto(stWorkImage);
            // With bit 0 set the caller wants only the expanded pixels, and the display conversion
            // is left out.
            if (flags & 1) return;
            CKamBase::Convert(&stWorkImage, 0);
        } else {
            expandInto(stDecompImage);
            if (flags & 1) return;
            CKamBase::Convert(&stDecompImage, 0);
        }
        return;
    }
    // Runs with each conversion, so a colour change reaches the camera without a separate call;
    // unchanged settings cost only the comparison.
    if (wHdSdiFormat != 0) {
        const int r = GetConvertSettings(0, nullptr, nullptr, nullptr, nullptr);
        if (r != 0) ReportError(r, "Error in Convert/GetLutSettings!\r\n", 0);
    }
    if (bRecord && processing && stWorkImage.pixels) {
        CKamBase::Convert(&stWorkImage, 0);
    } else {
        CKamBase::Convert(nullptr, 0);
    }
}

int CKamVQ4::ConvertImage(ImageRecord* record) {
    // Only an image that came compressed gets the expansion back.
    const bool compressed = compressedNotExpanded(stActImage.info);
    // bExpandInPlace serves as the flags: with bit 0 set, Convert() stops after the expansion of a
    // compressed image.
    Convert(record, bExpandInPlace);
    if (bExpandInPlace && compressed && record && stActImage.pixels) {
        // The same choice of buffer as in Convert(). The mark is checked as well, because
        // Convert() can return without having expanded anything.
        const ImageRecord& expanded = stWorkImage.pixels ? stWorkImage : stDecompImage;
        if (expanded.pixels && (static_cast<std::uint32_t>(expanded.info.iCompression) & kExpandedMark)) {
            record->info.iCompression = 0;
            // Two bytes per pixel. Both infos get compression 0, so a later Convert() takes the
            // pixels as plain data instead of expanding them again.
            std::memcpy(stActImage.pixels, expanded.pixels,
                        static_cast<std::size_t>(iActWidth) * static_cast<std::size_t>(iActHeight) * 2);
            stActImage.info.iCompression = 0;
        }
    }
    return 0;
}
