// The 896-byte image information block that travels with every image and is
// stored unchanged in b16 files, TIFF tag 50495 and multi-image files. Its
// layout is a file format: every offset is pinned below.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 4)

// Capture date and time, each field a uint16 (Windows SYSTEMTIME layout).
struct ImageTime {
    std::uint16_t wYear;
    std::uint16_t wMonth;
    std::uint16_t wDayOfWeek;
    std::uint16_t wDay;
    std::uint16_t wHour;
    std::uint16_t wMinute;
    std::uint16_t wSecond;
    std::uint16_t wMilliseconds;
};

// Ten display ranges; used twice in ImageInfo and once in the b16 header.
struct DisplayRanges {
    std::int32_t iBWMin;
    std::int32_t iBWMax;
    std::int32_t iBWReserved;
    std::int32_t iRedMin;
    std::int32_t iRedMax;
    std::int32_t iGreenMin;
    std::int32_t iGreenMax;
    std::int32_t iBlueMin;
    std::int32_t iBlueMax;
    std::int32_t iColReserved;
};

// The camera's per-image metadata (offsets 312 to 351 of ImageInfo).
struct CameraMetaData {
    std::uint16_t wMetaValid;
    std::uint16_t wConvFactor;
    std::uint16_t wMetaValue1;
    std::uint16_t wDarkOffset;
    std::uint8_t bImageCounterBcd[4];
    std::uint8_t bTimeMicroBcd[3];
    std::uint8_t bTimeStatus;
    std::uint16_t wExposureTimebase;
    std::int16_t sSensorTemp;
    std::uint32_t dwExposure;
    std::uint32_t dwFrameRateMilliHz;
    std::uint8_t bBinningX;
    std::uint8_t bBinningY;
    std::uint8_t bTriggerMode;
    std::uint8_t bCameraSyncMode;
    std::uint32_t dwReadoutFrequency;
    std::uint32_t dwMetaValue2;
};

struct ImageInfo {
    static constexpr std::int32_t kCurrentVersion = 308;

    ImageTime stCaptureTime;
    std::int32_t iImageNumber;
    std::int32_t iWidth;
    std::int32_t iHeight;
    char szText[40];
    std::uint8_t bDoubleImage;
    std::uint8_t bReserved1[3];
    DisplayRanges stRangesA;
    std::int32_t iColor;
    std::int32_t iVersion;
    DisplayRanges stRangesB;
    std::uint8_t bAlignUpper;
    std::uint8_t bReserved2[3];
    double dGamma[4];
    std::int32_t iColorPattern;
    std::int32_t iBitDepth;
    double dSaturation;
    std::int32_t iSaturation;
    std::int32_t iVibrance;
    std::int32_t iColorTemp;
    std::int32_t iTint;
    std::int32_t iContrast;
    std::int32_t iGammaLut;
    double dColorMatrix[9];
    std::int32_t iTimeStampArea;
    CameraMetaData stMeta;
    std::uint8_t bReserved3[4];   // never written; kept by the upgrade
    std::uint8_t bReserved4[76];
    std::int32_t iCompression;
    std::int32_t iCompressionSet;
    std::int32_t iReserved5;
    std::int32_t iCompressionParam;
    std::int32_t iCompressionValue;
    std::uint8_t bReserved6[444];  // always zero

    // Brings the block from its iVersion up to 308. alignRule applies only to
    // blocks older than 200 (0/1 lower, 2 upper, else unchanged); bitDepth is
    // stored into blocks up to version 300 (0 = the default 14).
    void Upgrade(int alignRule, int bitDepth);
    // Upgrade with the registry values "NoRebuildAlignUpper" and "NoRebuildBitRes".
    void Rebuild();
};

#pragma pack(pop)

// The 16-bit pixels of an image with its information block. The pixels are
// owned by whoever made the record; the file functions never allocate, free
// or move them.
struct ImageRecord {
    std::uint16_t* pixels;
    ImageInfo info;
};

static_assert(sizeof(ImageTime) == 16);
static_assert(sizeof(DisplayRanges) == 40);
static_assert(sizeof(CameraMetaData) == 40);
static_assert(sizeof(ImageInfo) == 896);
static_assert(sizeof(ImageRecord) == 904);

static_assert(offsetof(ImageInfo, stCaptureTime) == 0);
static_assert(offsetof(ImageInfo, iImageNumber) == 16);
static_assert(offsetof(ImageInfo, iWidth) == 20);
static_assert(offsetof(ImageInfo, iHeight) == 24);
static_assert(offsetof(ImageInfo, szText) == 28);
static_assert(offsetof(ImageInfo, bDoubleImage) == 68);
static_assert(offsetof(ImageInfo, stRangesA) == 72);
static_assert(offsetof(ImageInfo, iColor) == 112);
static_assert(offsetof(ImageInfo, iVersion) == 116);
static_assert(offsetof(ImageInfo, stRangesB) == 120);
static_assert(offsetof(ImageInfo, bAlignUpper) == 160);
static_assert(offsetof(ImageInfo, dGamma) == 164);
static_assert(offsetof(ImageInfo, iColorPattern) == 196);
static_assert(offsetof(ImageInfo, iBitDepth) == 200);
static_assert(offsetof(ImageInfo, dSaturation) == 204);
static_assert(offsetof(ImageInfo, iSaturation) == 212);
static_assert(offsetof(ImageInfo, iVibrance) == 216);
static_assert(offsetof(ImageInfo, iColorTemp) == 220);
static_assert(offsetof(ImageInfo, iTint) == 224);
static_assert(offsetof(ImageInfo, iContrast) == 228);
static_assert(offsetof(ImageInfo, iGammaLut) == 232);
static_assert(offsetof(ImageInfo, dColorMatrix) == 236);
static_assert(offsetof(ImageInfo, iTimeStampArea) == 308);
static_assert(offsetof(ImageInfo, stMeta) == 312);
static_assert(offsetof(ImageInfo, stMeta) + offsetof(CameraMetaData, wConvFactor) == 314);
static_assert(offsetof(ImageInfo, stMeta) + offsetof(CameraMetaData, wMetaValue1) == 316);
static_assert(offsetof(ImageInfo, stMeta) + offsetof(CameraMetaData, wDarkOffset) == 318);
static_assert(offsetof(ImageInfo, stMeta) + offsetof(CameraMetaData, bImageCounterBcd) == 320);
static_assert(offsetof(ImageInfo, stMeta) + offsetof(CameraMetaData, bTimeMicroBcd) == 324);
static_assert(offsetof(ImageInfo, stMeta) + offsetof(CameraMetaData, bTimeStatus) == 327);
static_assert(offsetof(ImageInfo, stMeta) + offsetof(CameraMetaData, wExposureTimebase) == 328);
static_assert(offsetof(ImageInfo, stMeta) + offsetof(CameraMetaData, sSensorTemp) == 330);
static_assert(offsetof(ImageInfo, stMeta) + offsetof(CameraMetaData, dwExposure) == 332);
static_assert(offsetof(ImageInfo, stMeta) + offsetof(CameraMetaData, dwFrameRateMilliHz) == 336);
static_assert(offsetof(ImageInfo, stMeta) + offsetof(CameraMetaData, bBinningX) == 340);
static_assert(offsetof(ImageInfo, stMeta) + offsetof(CameraMetaData, bBinningY) == 341);
static_assert(offsetof(ImageInfo, stMeta) + offsetof(CameraMetaData, bTriggerMode) == 342);
static_assert(offsetof(ImageInfo, stMeta) + offsetof(CameraMetaData, bCameraSyncMode) == 343);
static_assert(offsetof(ImageInfo, stMeta) + offsetof(CameraMetaData, dwReadoutFrequency) == 344);
static_assert(offsetof(ImageInfo, stMeta) + offsetof(CameraMetaData, dwMetaValue2) == 348);
static_assert(offsetof(ImageInfo, bReserved3) == 352);
static_assert(offsetof(ImageInfo, bReserved4) == 356);
static_assert(offsetof(ImageInfo, iCompression) == 432);
static_assert(offsetof(ImageInfo, iCompressionSet) == 436);
static_assert(offsetof(ImageInfo, iReserved5) == 440);
static_assert(offsetof(ImageInfo, iCompressionParam) == 444);
static_assert(offsetof(ImageInfo, iCompressionValue) == 448);
static_assert(offsetof(ImageInfo, bReserved6) == 452);
