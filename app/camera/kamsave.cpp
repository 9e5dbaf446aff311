// Single-image files: saving the current image by type code, loading a b16
// or TIFF file back, and moving the display settings between the converters
// and an image's information block.
#include "camera/cambuffer.h"
#include "camera/kambase.h"
#include "camera/kamfiles.h"
#include "formats/asciifile.h"
#include "formats/b16file.h"
#include "formats/bmpfile.h"
#include "formats/fileio.h"
#include "formats/fitsfile.h"
#include "formats/tiffreader.h"
#include "formats/tiffwriter.h"
#include "os/files.h"
#include "os/prompt.h"
#include "services/logfile.h"
#include "services/textcase.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <vector>

namespace {

// Moves single images between the camera object and disk. SaveImage picks a writer by type code:
// the raw formats write a copy that PrepareRawCopy builds from the current record, with
// ConvertToHeader storing the converters' settings in its information block, while the picture
// formats write the converted display bitmaps. In the other direction LoadRawImage resizes the
// frame to the file, whereas LoadRawImageFit, which replay uses through ReadFileImage, keeps the
// frame and centres the file in it; HeaderToConvert then takes the settings back out of the block.
// The image pointer and pixels are shared with other readers, so the loaders change them under
// csPixel. Failure texts are built from errno, which has to be cleared before a write and read
// before another call changes it.
constexpr std::int32_t kTimeStampArea = 1406;

// Extensions of the single-image types (index = type code).
const char* const kSaveExt[11] = {"", ".b16", ".fts", ".tif", ".tif", ".bmp", ".asc", "", "", ".jpg", ".jp2"};

// Row bytes of a display bitmap (padded to 4 bytes).
std::size_t dibStride(int width, int bytesPerPixel) {
    // Adding 3 and clearing the two low bits rounds up to a multiple of 4: 5 pixels of 3 bytes are
    // 15, 15 + 3 = 18, and 18 without its low bits is 16. A row of 4 bytes stays at 4.
    return (static_cast<std::size_t>(width) * static_cast<std::size_t>(bytesPerPixel) + 3) & ~std::size_t(3);
}

bool isB16Name(const std::string& name) {
    const std::size_t slash = name.find_last_of("/\\");
    const std::size_t dot = name.rfind('.');
    // A dot before the last slash belongs to a directory, so "run.b16/image" is not taken for a
    // b16 file.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    const std::string ext = velmora_text::LowerCase(name.substr(dot));
    return ext == ".b16";
}

}  // namespace

// Puts A and B between stem and extension: "shots/img.tif" gives "shots/imgA.tif" and
// "shots/imgB.tif". A name without an extension gets the letter at its end. Either output may be
// null.
void CKamBase::DoubleImageNames(const std::string& fileName, std::string* nameA, std::string* nameB) {
    const std::size_t slash = fileName.find_last_of("/\\");
    const std::size_t dot = fileName.rfind('.');
    // Behind a slash, a dot that opens the file name counts as part of the stem, so "dir/.tif"
    // becomes "dir/.tifA".
    const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    const std::string stem = hasExt ? fileName.substr(0, dot) : fileName;
    const std::string ext = hasExt ? fileName.substr(dot) : std::string();
    if (nameA) *nameA = stem + "A" + ext;
    if (nameB) *nameB = stem + "B" + ext;
}

// Reads all four converters (B/W and colour, for halves A and B) and writes their settings into
// the record's information block. Pixels, width, height and the time stamp marker are left as they
// are; a null record does nothing.
void CKamBase::ConvertToHeader(ImageRecord* record) {
    if (!record) return;
    for (int h = 0; h < 2; ++h) {
        stConvBW[h].ReadFromConverter(hConvBW[h]);
        stConvColor[h].ReadFromConverter(hConvColor[h]);
    }
    ImageInfo& info = record->info;
    auto ranges = [&](DisplayRanges& r, int h) {
        const ConvertDisplay& bw = stConvBW[h].stRead.stDisplay;
        const ConvertDisplay& col = stConvColor[h].stRead.stDisplay;
        r.iBWMin = bw.iMin;
        r.iBWMax = bw.iMax;
        r.iBWReserved = 0;
        // The colour converter has one range for all channels, so red, green and blue get the same
        // pair. HeaderToConvert relies on this when it reads back the green pair alone.
        r.iRedMin = r.iGreenMin = r.iBlueMin = col.iMin;
        r.iRedMax = r.iGreenMax = r.iBlueMax = col.iMax;
        r.iColReserved = 0;
    };
    ranges(info.stRangesA, 0);
    ranges(info.stRangesB, 1);
    const ConvertDisplay& bwA = stConvBW[0].stRead.stDisplay;
    const ConvertDisplay& colA = stConvColor[0].stRead.stDisplay;
    // The order is A B/W, A colour, B B/W, B colour. SaveImage moves entries 2 and 3 to 0 and 1
    // when it writes half B as a file of its own.
    info.dGamma[0] = bwA.iGamma;
    info.dGamma[1] = colA.iGamma;
    info.dGamma[2] = stConvBW[1].stRead.stDisplay.iGamma;
    info.dGamma[3] = stConvColor[1].stRead.stDisplay.iGamma;
    info.iSaturation = colA.iSaturation;
    info.dSaturation = colA.iSaturation;
    info.iVibrance = colA.iVibrance;
    info.iColorTemp = colA.iColorTemp;
    info.iTint = colA.iTint;
    // The block has one contrast and one table gamma, so the image's colour flag decides which
    // converter of half A supplies them.
    const bool colour = iColor > 0;
    info.iContrast = colour ? colA.iContrast : bwA.iContrast;
    info.iGammaLut = colour ? colA.iGamma : bwA.iGamma;
    static const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::memcpy(info.dColorMatrix, colour ? stConvColor[0].stRead.stSensor.dColorMatrix : identity,
                sizeof info.dColorMatrix);
    // The colour converter's dark offset; a value that does not fit the
    // word is stored as none (0xFFFF).
    const std::int32_t dark = stConvColor[0].stRead.stSensor.iSensorParam;
    info.stMeta.wDarkOffset = dark >= 0 && dark < 0xFFFF ? static_cast<std::uint16_t>(dark) : 0xFFFF;
    info.iColor = iColor;
    info.iColorPattern = wColorPattern;
    info.bAlignUpper = iAlignUpper == 1 ? 1 : 0;
    std::memset(info.bReserved2, 0, sizeof info.bReserved2);
    std::memset(info.szText, 0, sizeof info.szText);
    // One byte less than the smaller array is copied, so the last byte of szText stays 0 from the
    // memset and the text is always terminated.
    std::memcpy(info.szText, strOverlay, std::min(sizeof strOverlay, sizeof info.szText) - 1);
    // The flag is cleared here, so a caller that saves a double image has to set it after this
    // call, as PrepareRawCopy does.
    info.bDoubleImage = 0;
    std::memset(info.bReserved1, 0, sizeof info.bReserved1);
    info.iBitDepth = iBitDepth;
    // HeaderToConvert corrects blocks up to version 304; with 308 a block written here is taken as
    // it stands.
    info.iVersion = 308;
    std::memset(info.bReserved6, 0, sizeof info.bReserved6);
}

// Copies a block's settings into the applied settings of both halves' converters, after filling in
// what older block versions lack. It changes the block itself on the way, and also sets
// rcTimeStamp and wColorPattern. The result is 0 even for a null record.
int CKamBase::HeaderToConvert(ImageRecord* record) {
    if (!record) return 0;
    ImageInfo& info = record->info;
    const int v = info.iVersion;
    // Blocks before version 304 get colour temperature and tint worked out from their three
    // channel maxima. Without the converter function, or when it fails, the block's own values
    // stay. The casts below cut off the fraction.
    if (v < 304 && stConvFn.GetColorValues) {
        float temp = 0, tint = 0;
        if (stConvFn.GetColorValues(&temp, &tint, info.stRangesA.iRedMax, info.stRangesA.iGreenMax,
                                    info.stRangesA.iBlueMax) == 0) {
            info.iColorTemp = static_cast<std::int32_t>(temp);
            info.iTint = static_cast<std::int32_t>(tint);
        }
    }
    // This also covers version 304, which the step above leaves out: a colour image takes the
    // camera's matrix, and a gamma of 0 or less becomes 100.
    if (v <= 304) {
        if (info.iColor) std::memcpy(info.dColorMatrix, dCamColorMatrix, sizeof info.dColorMatrix);
        if (info.iGammaLut <= 0) info.iGammaLut = 100;
    }
    if (info.iTimeStampArea == kTimeStampArea) {
        // These models have the stamp two pixels further right; the width is 275 in both cases
        // (291 - 16 and 293 - 18).
        const bool shifted = iCamModel == 4864 || iCamModel == 4866 || iCamModel == 4880 || iCamModel == 4896;
        rcTimeStamp.left = shifted ? 18 : 16;
        rcTimeStamp.right = shifted ? 293 : 291;
        rcTimeStamp.top = 0;
        rcTimeStamp.bottom = std::min(9, info.iHeight);
        // The area is cut to the image. At a width of 200 it runs from 16 to 200; at a width of 10
        // the right edge falls left of the start, so left becomes 9 and one column remains.
        rcTimeStamp.right = std::min(rcTimeStamp.right, info.iWidth);
        if (rcTimeStamp.right < rcTimeStamp.left) rcTimeStamp.left = rcTimeStamp.right - 1;
    } else {
        // SaveImage writes the time stamp marker when rcTimeStamp.left is not 0, so the area of an
        // earlier image must not stay behind.
        rcTimeStamp = KamRect{};
    }
    static const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int h = 0; h < 2; ++h) {
        wColorPattern = info.iColorPattern;
        ConvertSettings& col = stConvColor[h];
        col.ReadFromConverter(hConvColor[h]);
        ConvertDisplay& d = col.stApplied.stDisplay;
        // Green stands for all three channels, because the converter takes a single range.
        d.iMin = info.stRangesA.iGreenMin;
        d.iMax = info.stRangesA.iGreenMax;
        d.iContrast = info.iContrast;
        d.iGamma = info.iGammaLut;
        d.iSaturation = info.iSaturation;
        d.iVibrance = info.iVibrance;
        d.iColorTemp = info.iColorTemp;
        d.iTint = info.iTint;
        std::memcpy(col.stApplied.stSensor.dColorMatrix, info.iColor ? info.dColorMatrix : identity,
                    sizeof info.dColorMatrix);
        const std::uint16_t dark = info.stMeta.wDarkOffset;
        // Only 1 to 100 is accepted as a dark offset. The stored "none" (0xFFFF) and 0 fall
        // outside, and the setting then keeps its present value.
        if (info.iColor && dark >= 1 && dark <= 100) col.stApplied.stSensor.iSensorParam = dark;
        ConvertSettings& bw = stConvBW[h];
        bw.ReadFromConverter(hConvBW[h]);
        bw.stApplied.stDisplay.iMin = info.stRangesA.iBWMin;
        bw.stApplied.stDisplay.iMax = info.stRangesA.iBWMax;
        bw.stApplied.stDisplay.iContrast = info.iContrast;
        bw.stApplied.stDisplay.iGamma = info.iGammaLut;
    }
    return 0;
}

// This implementation takes no commands: it returns 0 and leaves the reply buffer unwritten, so a
// caller must not read an answer from it.
int CKamBase::ControlCommandCall(const void* /*telegram*/, int /*length*/, void* /*reply*/, int /*replySize*/) {
    return 0;
}

// The table goes to the pseudo converters of both halves. KAM_ERR_FILE comes back when the
// converter library offers no such function.
int CKamBase::LoadLut(int tableType, const std::string& fileName) {
    if (!stConvFn.LoadPseudoLut) return KAM_ERR_FILE;
    stConvFn.LoadPseudoLut(hConvPseudo[0], tableType, fileName.c_str());
    return stConvFn.LoadPseudoLut(hConvPseudo[1], tableType, fileName.c_str());
}

// Builds the record that the raw writers use. The copy shares the live pixels unless the transfer
// image or a flipped or mirrored copy replaces them. A buffer returned in *oriented belongs to the
// caller, who frees it with FreePixels; it is null when no turning was needed.
int CKamBase::PrepareRawCopy(int type, std::uint32_t options, ImageRecord* copy, std::uint16_t** oriented) {
    stActImage.info.iWidth = iActWidth;
    stActImage.info.iHeight = iActHeight;
    ConvertToHeader(&stActImage);
    // Both flags are set after ConvertToHeader, which overwrites them. Type 1 keeps the camera's
    // alignment, while the other types take the export option.
    stActImage.info.bDoubleImage = bFileImage ? bFileDoubleImage : bDoubleImage;
    stActImage.info.bAlignUpper = type == 1 ? (iAlignUpper == 1 ? 1 : 0) : bExportOption1;
    *copy = stActImage;
    *oriented = nullptr;
    if ((options & 0x1000) && pTransferImage) copy->pixels = pTransferImage;
    if ((bFlip || bMirror) && copy->pixels) {
        *oriented = MakeOrientedCopy(copy->pixels);
        // *oriented is null here, so the caller can return without freeing anything.
        if (!*oriented) return KAM_ERR_NO_MEMORY;
        if (iColor == 1) ShiftOrientedCopy(*oriented);
        copy->pixels = *oriented;
    }
    return 0;
}

// Runs one conversion with only the wanted channel switched on, then puts the two show flags back
// so the user's choice of display is unchanged.
void CKamBase::ConvertForSave(int colour) {
    const std::uint8_t showBW = bShowBW, showColor = bShowColor;
    bShowBW = colour ? 0 : 1;
    bShowColor = colour ? 1 : 0;
    ConvertImage(nullptr);
    bShowBW = showBW;
    bShowColor = showColor;
}

// Gives the size of the whole picture as displayed and the bytes its bitmap needs, 0 for an empty
// frame. Padding is per row, so turning can change the total: 5 x 4 in colour is 16 * 4 = 64
// bytes, turned to 4 x 5 it is 12 * 5 = 60.
std::size_t CKamBase::WholeDisplaySize(int colour, int* width, int* height) const {
    const bool rotated = bRotLeft || bRotRight;
    // A double image is the two halves one above the other, never rotated.
    const bool fileDouble = bDoubleImage || bFileDoubleImage;
    *width = fileDouble || !rotated ? iActWidth : iActHeight;
    *height = fileDouble || !rotated ? iActHeight : iActWidth;
    if (*width <= 0 || *height <= 0) return 0;
    return dibStride(*width, colour ? 3 : 1) * static_cast<std::size_t>(*height);
}

// Hands out a pointer into the object's own bitmap, not a copy, so the caller must not free it.
// For a double image the whole bitmap is first overwritten with its two halves. A missing bitmap
// gives KAM_ERR_FILE with *data null.
int CKamBase::WholeDisplayBits(int colour, const std::uint8_t** data, int* width, int* height) {
    *data = nullptr;
    WholeDisplaySize(colour, width, height);
    std::uint8_t* const whole = colour ? pBitsColor : pBitsBW;
    if (!(bDoubleImage || bFileDoubleImage)) {
        *data = whole;
        return whole ? 0 : KAM_ERR_FILE;
    }
    // Image A above image B: the bitmaps are bottom-up, so B's rows come
    // first in the whole picture's bits.
    const std::uint8_t* const a = colour ? pBitsColorA : pBitsBWA;
    const std::uint8_t* const b = colour ? pBitsColorB : pBitsBWB;
    if (!whole || !a || !b || !(colour ? hDibColor : hDibBW)) return KAM_ERR_FILE;
    // The stride uses the unturned width because double images are never rotated. With an odd
    // height the division drops a row: 1041 gives 520 rows for each half.
    const std::size_t half = dibStride(iActWidth, colour ? 3 : 1) * static_cast<std::size_t>(iActHeight / 2);
    std::memcpy(whole, b, half);
    std::memcpy(whole + half, a, half);
    *data = whole;
    return 0;
}

// Returns either pRgb16 itself or a pointer into turned, so the caller has to keep the vector
// alive and unchanged while it uses the result. Null means there is no 16-bit colour image.
const std::uint16_t* CKamBase::Rgb16AsDisplayed(std::vector<std::uint16_t>& turned, int* width, int* height) const {
    *width = iColor16Width;
    *height = iColor16Height;
    if (!pRgb16 || *width < 1 || *height < 1) return nullptr;
    // A double image stays one picture of its two halves, as in the 8-bit
    // export of the whole display.
    if (!(bRotLeft || bRotRight) || bDoubleImage || bFileDoubleImage) return pRgb16;
    turned.resize(static_cast<std::size_t>(*width) * static_cast<std::size_t>(*height) * 3);
    // A pixel is moved as 6 bytes, three 16-bit samples. RotatePacked gets the source's width and
    // height, so they are swapped only afterwards.
    RotatePacked(reinterpret_cast<const std::uint8_t*>(pRgb16), *width, *height, 6,
                 reinterpret_cast<std::uint8_t*>(turned.data()), bRotRight != 0);
    std::swap(*width, *height);
    return turned.data();
}

// Saves the current image and returns 0 or an error code; a type the switch does not know writes
// nothing and returns 0. Option 0x1 asks for a file per half, 0x800 is passed on to the 16-bit
// colour conversion, and 0x1000 takes the transfer image for raw formats. Failures caught after
// the write step are shown in a box or, inside a NoSaveBoxScope, logged.
int CKamBase::SaveImage(int type, int /*ignored*/, int colour, const std::string& fileName,
                        std::uint32_t options) {
    strSaveError.clear();
    // 1. One file or two.
    const bool twoFiles = (options & 0x1) != 0;

    // 2. Names of the two files.
    std::string nameA, nameB;
    // The range test comes before the table is indexed, since type 515 lies far beyond its 11
    // entries. The table only tells whether the type has an extension; the names keep the one in
    // fileName.
    if (twoFiles && type >= 0 && type <= 10 && kSaveExt[type][0]) DoubleImageNames(fileName, &nameA, &nameB);

    // 3. A fresh display conversion of the channel being saved.
    if (bConvertOnSave) ConvertForSave(colour);

    const bool fileDouble = bDoubleImage || bFileDoubleImage;
    std::int32_t result = 0;
    std::uint16_t* oriented = nullptr;

    // 4. The raw formats write a private copy of the current record.
    ImageRecord copy{};
    if (type >= 1 && type <= 3) {
        const int r = PrepareRawCopy(type, options, &copy, &oriented);
        if (r != 0) return r;
    }
    // Clears errno so that an old value is not taken for this write's reason. A refusal is worded
    // here with the name actually written, A or B; the general text at the end knows only
    // fileName.
    auto writeRaw = [&](const std::string& name) {
        errno = 0;
        const std::int32_t r = type == 1 ? WriteB16(name.c_str(), &copy) : WriteTif16(name.c_str(), &copy, iAlignUpper);
        // what sat at the name and was refused is told, not guessed at
        if (r != 0 && (errno == ELOOP || errno == EMLINK || errno == EISDIR || errno == ENXIO || errno == EINVAL ||
                       errno == EBUSY))
            strSaveError = nyx::camera::WriteFailureReason(name, errno);
        return r;
    };

    // The display bitmaps of the colour or B/W channel: whole, A, B.
    nyx::Bitmap* dib[3] = {colour ? hDibColor : hDibBW, colour ? hDibColorA : hDibBWA, colour ? hDibColorB : hDibBWB};
    // This has the same order as dib (whole, A, B): writeDib finds the bitmap for a still-image
    // export by comparing the data pointer with these entries.
    std::uint8_t* bits[3] = {colour ? pBitsColor : pBitsBW, colour ? pBitsColorA : pBitsBWA,
                             colour ? pBitsColorB : pBitsBWB};
    auto writeDib = [&](const std::string& name, int w, int h, const std::uint8_t* data) -> std::int32_t {
        if (!data) return KAM_ERR_FILE;
        if (type == 4)
            return colour ? WriteTif24(name.c_str(), w, h, 1, data) : WriteTif8(name.c_str(), w, h, 0, data);
        if (type == 5) return WriteBmp(name.c_str(), w, h, colour ? 1 : 0, data);
        // JPEG and JPEG 2000: the still-image export of the bitmap holding these bits.
        for (int i = 0; i < 3; ++i)
            if (data == bits[i] && dib[i]) return SaveStillImage(dib[i], name);
        return KAM_ERR_FILE;
    };

    // 5. Write by code.
    errno = 0;
    switch (type) {
    case 1:
    case 3:
        if (copy.info.bDoubleImage && twoFiles) {
            // Each file describes one half: a double image 2080 rows high becomes two single
            // images of 1040. The edits touch only the private copy, not the live record.
            copy.info.iHeight = iActHeight / 2;
            copy.info.bDoubleImage = 0;
            if (rcTimeStamp.left != 0) copy.info.iTimeStampArea = kTimeStampArea;
            // The writer gives a single image's block its ranges A twice:
            // keep image B's before writing image A.
            DisplayRanges rangesB = copy.info.stRangesB;
            const double gammaB[2] = {copy.info.dGamma[2], copy.info.dGamma[3]};
            result = writeRaw(nameA);
            // The pointer counts 16-bit pixels, so width times half the height steps exactly over
            // image A.
            copy.pixels += static_cast<std::size_t>(iActWidth) * static_cast<std::size_t>(iActHeight / 2);
            rangesB.iBWReserved = rangesB.iColReserved = 0;
            // Image B is alone in its file, and a reader takes a single image's ranges from place
            // A (see HeaderToConvert), so B's ranges and gammas move there.
            copy.info.stRangesA = rangesB;
            copy.info.stRangesB = rangesB;
            copy.info.dGamma[0] = gammaB[0];
            copy.info.dGamma[1] = gammaB[1];
            // B is written only after A succeeded. If B fails, A's file stays on disk and the
            // error is returned.
            if (result == 0) result = writeRaw(nameB);
        } else {
            if (rcTimeStamp.left != 0) copy.info.iTimeStampArea = kTimeStampArea;
            result = writeRaw(fileName);
        }
        break;
    case 2: {
        const int upper = iAlignUpper != 0 ? 1 : 0;
        if (fileDouble && twoFiles) {
            const int half = iActHeight / 2;
            result = WriteFits(nameA.c_str(), iActWidth, half, 0, copy.pixels, upper);
            if (result == 0)
                result = WriteFits(nameB.c_str(), iActWidth, half, 0,
                                   copy.pixels + static_cast<std::size_t>(iActWidth) * half, upper);
        } else {
            result = WriteFits(fileName.c_str(), iActWidth, iActHeight, 0, copy.pixels, upper);
        }
        break;
    }
    case 4:
    case 5:
    case 9:
    case 10:
        if (fileDouble && twoFiles) {
            result = writeDib(nameA, iActWidth, iActHeight / 2, bits[1]);
            if (result == 0) result = writeDib(nameB, iActWidth, iActHeight / 2, bits[2]);
        } else {
            const std::uint8_t* data = nullptr;
            int w = 0, h = 0;
            result = WholeDisplayBits(colour, &data, &w, &h);
            if (result == 0) result = writeDib(fileName, w, h, data);
        }
        break;
    case 6:
        // Alignment goes into the upper 16 bits and bit depth into the lower: alignment 1 with 14
        // bits gives 65536 + 14 = 65550. The pixels come from the live record, so flip, mirror and
        // the transfer image have no effect, and one file is written even for a double image.
        result = WriteAscii(fileName.c_str(), iActWidth, iActHeight, iOptionValue,
                            static_cast<std::uint32_t>(iAlignUpper) * 65536u + static_cast<std::uint32_t>(iBitDepth),
                            stActImage.pixels);
        break;
    case 515: {
        // Here 0 means failure, the reverse of the writers' results. The conversion has to run
        // before Rgb16AsDisplayed hands out its buffer.
        if (ConvertToColor16((options & 0x800) ? 1 : 0) == 0) {
            g_LogFile.WriteText(nyx::camera::kColor16Failed);
            strSaveError = nyx::camera::kColor16FailedReason;
            result = KAM_ERR_FILE;
            break;
        }
        std::vector<std::uint16_t> turned;
        int w = 0, h = 0;
        const std::uint16_t* rgb = Rgb16AsDisplayed(turned, &w, &h);
        if (!rgb) {
            strSaveError = nyx::camera::kColor16FailedReason;
            result = KAM_ERR_FILE;
            break;
        }
        errno = 0;
        result = WriteTif48(fileName.c_str(), w, h, 1, rgb);
        if (result != 0) strSaveError = nyx::camera::WriteFailureReason(fileName, errno);
        break;
    }
    default:
        break;
    }

    // 6. 7.
    if (oriented) FreePixels(oriented);
    // the system's reason for a writer that gave none of its own
    if (result != 0 && strSaveError.empty()) strSaveError = nyx::camera::WriteFailureReason(fileName, errno);
    if (result != 0) {
        if (nyx::camera::NoSaveBoxScope::Active()) {
            char line[400];
            std::snprintf(line, sizeof line, "Error saving file!! 0x%08X %s\r\n", static_cast<unsigned>(result),
                          fileName.c_str());
            g_LogFile.WriteText(line);
        } else {
            // the reason, where one is known, goes in the box: the log is off by default
            const std::string shown =
                strSaveError.empty() ? std::string("Error saving file!!") : "Error saving file!!\n" + strSaveError;
            nyx::os::messageBox(shown, "", nyx::os::MB_OK | nyx::os::MB_ICONERROR);
        }
    }
    return result;
}

namespace {

// Fits a w x h source into the zeroed W x H target, centred; double images
// keep their halves apart.
void fitImage(std::uint16_t* dst, int W, int H, const std::uint16_t* src, int w, int h, bool doubleImage) {
    // A double image has its spare rows split in four, so each half is centred in its own part.
    // With h = 80 and H = 120, firstRow is 10: A fills rows 10 to 49, the jump of 20 puts B at 70
    // to 109, and 10 rows stay free below.
    const int d = doubleImage ? 4 : 2;
    int firstRow = 0, rowOffset = 0, firstCol = 0, colOffset = 0;
    if (h < H) firstRow = (H - h) / d;
    else rowOffset = (h - H) / d;
    if (w < W) firstCol = (W - w) / 2;
    else colOffset = (w - W) / 2;
    int s = 0;
    for (int t = firstRow; t < H && s < h; ++t, ++s) {
        if (doubleImage) {
            if (h < H && t == h / 2 + firstRow && firstRow > 0) {
                t += 2 * firstRow;
                if (t >= H) break;
            } else if (h >= H && t == H / 2) {
                // Tripling the offset skips A's lower and B's upper margin. With h = 120 and H =
                // 80 it starts at 10, so A shows source rows 10 to 49; from target row 40 on it is
                // 30, and B shows rows 70 to 109.
                rowOffset *= 3;
            }
        }
        const int sr = s + rowOffset;
        if (sr < 0 || sr >= h) break;
        // A narrow source is copied whole and a wide one is cut to the target: w = 60 in W = 100
        // starts at column 20 and copies min(80, 60) = 60 pixels.
        const int n = std::min(W - firstCol, w - colOffset);
        if (n > 0)
            std::memcpy(dst + static_cast<std::size_t>(t) * W + firstCol,
                        src + static_cast<std::size_t>(sr) * w + colOffset, static_cast<std::size_t>(n) * 2);
    }
}

}  // namespace

// Only the area covered by the source is written, so the caller has to zero dst first. The two
// buffers must not overlap, since rows are copied with memcpy.
void nyx::camera::FitImage(std::uint16_t* dst, int W, int H, const std::uint16_t* src, int w, int h,
                           bool doubleImage) {
    fitImage(dst, W, H, src, w, h, doubleImage);
}

// Loads a b16 (1) or TIFF (3) file and lets the frame take the file's size; other types return 0
// without loading. *flags becomes 16 for a double image, else 0. A nonzero keepDisplay skips the
// display resize and the automatic range.
int CKamBase::LoadRawImage(int type, int keepDisplay, int /*ignored*/, const std::string& fileName, int* flags) {
    if (type != 1 && type != 3) return 0;
    ConvertToHeader(&stActImage);
    {
        std::lock_guard<std::mutex> lock(csPixel);
        // The file is read into camera buffer 0, so the current image is moved off any recorder
        // block it may point to.
        if (iKamType != KAM_VQ4 && pCamBuf[0] && pCamBuf[0]->pPixels)
            pImageBase = static_cast<std::uint16_t*>(pCamBuf[0]->pPixels);
        stActImage.pixels = pImageBase;
    }

    int w = 0, h = 0, dbl = 0;
    const int sizeResult = type == 1 ? ReadB16Size(fileName.c_str(), &w, &h, &dbl)
                                     : ReadTifSize(fileName.c_str(), &w, &h, &dbl);
    if (flags) *flags = sizeResult == 0 && dbl ? 16 : 0;
    if (sizeResult == 0 && (w != iActWidth || h != iActHeight)) {
        iActWidth = w;
        iActHeight = h;
        bRecorderDirty = 1;
        // Resizing can replace the buffers, so the pixel pointer is fetched again afterwards. It
        // runs without csPixel, which is locked only for the pointer change.
        ResizeBuffers(0);
        std::lock_guard<std::mutex> lock(csPixel);
        if (iKamType != KAM_VQ4 && pCamBuf[0] && pCamBuf[0]->pPixels)
            pImageBase = static_cast<std::uint16_t*>(pCamBuf[0]->pPixels);
        stActImage.pixels = pImageBase;
    }
    if (!stActImage.pixels) return KAM_ERR_FILE;
    // Never read more pixels than camera buffer 0 holds.
    if (pCamBuf[0] && stActImage.pixels == pCamBuf[0]->pPixels && pCamBuf[0]->iUsableSize > 0 &&
        static_cast<long long>(iActWidth) * iActHeight * 2 > pCamBuf[0]->iUsableSize)
        return KAM_ERR_FILE;
    stActImage.info.iWidth = iActWidth;
    stActImage.info.iHeight = iActHeight;
    std::int32_t result;
    {
        std::lock_guard<std::mutex> lock(csPixel);
        result = type == 1 ? ReadB16(fileName.c_str(), &stActImage)
                           : ReadTif(fileName.c_str(), &stActImage, iAlignUpper);
    }
    if (result == 0) {
        bFileDoubleImage = dbl ? 1 : 0;
        if (bDemo) bDoubleImage = bFileDoubleImage;
        if (!keepDisplay) {
            ResizeBuffers(1);
            AutoRange(0, 1);
        }
        // This comes after AutoRange, so the ranges from the file's block are the last ones put
        // into the settings.
        HeaderToConvert(&stActImage);
    }
    return result;
}

// Loads a file without changing the frame size: a file of the same size is read straight into the
// camera's image, another is read into a buffer of its own and centred or cropped. Unlike
// LoadRawImage it returns an error for an unknown type and stops as soon as the size cannot be
// read.
int CKamBase::LoadRawImageFit(int type, int, int, const std::string& fileName, int* flags) {
    if (type != 1 && type != 3) return KAM_ERR_FILE;
    {
        // the camera's own image: never a recorder block the current image may lie in
        // (moved, and its information changed, under the lock its readers take)
        std::lock_guard<std::mutex> lock(csPixel);
        ConvertToHeader(&stActImage);
        stActImage.pixels = pImageBase;
        stActImage.info.iWidth = iActWidth;
        stActImage.info.iHeight = iActHeight;
    }
    int w = 0, h = 0, dbl = 0;
    // A b16 file is opened once for its size and its pixels (a replay reads
    // one file per image).
    const nyx::formats::FileSource b16(type == 1 ? fileName.c_str() : nullptr);
    std::int32_t result = type == 1 ? (b16.valid() ? ReadB16SizeFrom(b16, &w, &h, &dbl) : FILE_ERROR)
                                    : ReadTifSize(fileName.c_str(), &w, &h, &dbl);
    if (flags) *flags = result == 0 && dbl ? 16 : 0;
    if (result != 0) return result;
    if (!pImageBase || iActWidth <= 0 || iActHeight <= 0) return KAM_ERR_FILE;

    auto readInto = [&](ImageRecord* record) {
        return type == 1 ? ReadB16From(b16, record) : ReadTif(fileName.c_str(), record, iAlignUpper);
    };
    if (w == iActWidth && h == iActHeight) {
        std::lock_guard<std::mutex> lock(csPixel);
        result = readInto(&stActImage);
    } else {
        // Starts from the current information block but with its own pixels and the file's size,
        // so the reader never writes past the smaller frame.
        ImageRecord file = stActImage;
        file.info.iWidth = w;
        file.info.iHeight = h;
        file.pixels = static_cast<std::uint16_t*>(std::calloc(static_cast<std::size_t>(w) * h, 2));
        if (!file.pixels) return -1;
        // The slow file read happens outside csPixel, and a failed one leaves the current pixels
        // as they were.
        result = readInto(&file);
        if (result == 0) {
            std::lock_guard<std::mutex> lock(csPixel);
            // fitImage leaves the borders unwritten; without this the previous image would show
            // around a smaller one.
            std::memset(pImageBase, 0, static_cast<std::size_t>(iActWidth) * iActHeight * 2);
            fitImage(pImageBase, iActWidth, iActHeight, file.pixels, w, h, dbl != 0);
            stActImage.info = file.info;
            // The block now comes from the file, but the pixels have the frame's size, so that
            // size is put back.
            stActImage.info.iWidth = iActWidth;
            stActImage.info.iHeight = iActHeight;
        }
        std::free(file.pixels);
    }
    const RecorderDesc& active = stRecDesc[REC_DESC_ACTIVE];
    // Settings are taken from the file only when the recorder shows no file or file list. During a
    // replay the display settings therefore stay as they are from image to image.
    if (result == 0 && !active.szSourceFile[0] && !active.pFileNames) {
        bFileDoubleImage = dbl ? 1 : 0;
        if (bDemo) bDoubleImage = bFileDoubleImage;
        HeaderToConvert(&stActImage);
    }
    return result;
}

// Loads the image at iActIndex from what the recorder shows: a list with one file per image, or
// one file holding many. With neither there is nothing to load and the result is 0.
int CKamBase::ReadFileImage() {
    RecorderDesc& active = stRecDesc[REC_DESC_ACTIVE];
    if (active.pFileNames) {
        if (iActIndex < 0 || iActIndex >= active.iEntryCount) return KAM_ERR_FILE;
        // The extra zero byte ends a name that fills its whole entry and so has no terminator.
        char name[RecorderDesc::kFileNameSize + 1] = {};
        std::memcpy(name, active.pFileNames[iActIndex], RecorderDesc::kFileNameSize);
        // Any name that does not end in .b16 is read as TIFF.
        return LoadRawImageFit(isB16Name(name) ? 1 : 3, 0, 0, name, nullptr);
    }
    if (active.szSourceFile[0]) {
        int count = 0;
        // iActIndex counts from the start of the shown part, so the part's first index is added:
        // image 3 of a part starting at 10 is image 13 in the file.
        const int first = stRecDesc[REC_DESC_FILES].iFirstIndex;
        return ReadMultiAndFit(active.szSourceFile, 0, 0x4, 0, iActIndex + first, &count);
    }
    return 0;
}

bool nyx::camera::IsB16FileName(const std::string& name) { return isB16Name(name); }

namespace {
// A counter rather than a flag, so nested scopes work: the box returns only when the outermost one
// ends. Being thread-local, it does not silence saves on other threads.
thread_local int t_noSaveBox = 0;
}  // namespace

std::string nyx::camera::KeptNote(const std::string& fileName) {
    // A writer never leaves an unfinished file at the name: a file there is
    // the one that was there before.
    struct stat st {};
    // lstat does not follow a symbolic link, so a link at the name, like a directory, gives no
    // note. The text starts with a space because it is appended to a sentence.
    if (::lstat(fileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    return " The file there before is kept as it was.";
}

namespace {

// These errors mean that the name itself could not be written to, so they are worded by
// refusalText instead of the system's error text.
bool isRefusal(int error) {
    return error == ELOOP || error == EMLINK || error == EISDIR || error == ENXIO || error == EINVAL || error == EBUSY ||
           error == EEXIST;
}

// What failed, after "<file>: " (lead false) or as a sentence of its own.
std::string failureText(const std::string& fileName, int error, bool lead) {
    std::string text;
    // An error of 0 means that no system call reported a reason, which is read as a short write.
    // For ENOSPC with lead set, the text begins "The disk is full (" and goes on with the system's
    // wording.
    if (error == ENOSPC || error == EDQUOT) text = std::string("the disk is full (") + std::strerror(error) + ")";
    else if (error != 0) text = std::strerror(error);
    else text = "the disk took only a part of the file (it may be full)";
    if (lead && !text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text + "; nothing was written." + nyx::camera::KeptNote(fileName);
}

}  // namespace

// Leaves out the file name for callers that show it themselves; WriteFailureReason puts it in
// front. Both need the errno of the failed write, saved before any other call.
std::string nyx::camera::FailureCause(const std::string& fileName, int error) {
    if (isRefusal(error)) return "Not written: " + nyx::os::refusalText(error) + ".";
    return failureText(fileName, error, true);
}

std::string nyx::camera::WriteFailureReason(const std::string& fileName, int error) {
    if (isRefusal(error)) return fileName + " was not written: " + nyx::os::refusalText(error) + ".";
    return fileName + ": " + failureText(fileName, error, false);
}

nyx::camera::NoSaveBoxScope::NoSaveBoxScope() { ++t_noSaveBox; }
nyx::camera::NoSaveBoxScope::~NoSaveBoxScope() { --t_noSaveBox; }
bool nyx::camera::NoSaveBoxScope::Active() { return t_noSaveBox > 0; }
